// The fake Live (fake_live/fake_host.py, running the real Remote Script) as a
// child process, for the page's tests and benchmarks: it listens on a free
// loopback port, and this module speaks to it twice over, as the app does and
// as a test does.
//
// startFakeLive({set, delayMs, python}) → FakeLive
//   set       a set description (fake_live/sets/*.json, Live.fill_song) given
//             to the song before anything else, or the fake's own set
//   delayMs   a pause added before each command is sent (a slower link)
// live.request(type, params) → the orvellineLive command reply the plug-in
//   gives the page ({ok, rttMs, error, result}), sent to the script over one
//   loopback connection, one command at a time, as the Live bridge sends them
// live.word(line) → the host's answer line ("ok", "error …"); live.user(line)
//   plays the user in Live (a host word that must answer "ok")
// live.setSet(description), live.dump() → the song as the fake holds it
// live.commands: the command types sent so far, in order
// live.stop() ends the process.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const fakeHost = path.join(here, "fake_live", "fake_host.py");
export const mixSet = () => JSON.parse(readFileSync(path.join(here, "fake_live", "sets", "mix.json"), "utf8"));

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Lines from a stream, handed out one per read in arrival order.
function lineReader(stream) {
  const lines = [];
  const waiting = [];
  let rest = "";
  let ended = false;
  stream.setEncoding("utf8");
  stream.on("data", (chunk) => {
    rest += chunk;
    let at;
    while ((at = rest.indexOf("\n")) >= 0) {
      const line = rest.slice(0, at);
      rest = rest.slice(at + 1);
      if (waiting.length > 0) waiting.shift().resolve(line);
      else lines.push(line);
    }
  });
  stream.on("end", () => {
    ended = true;
    for (const w of waiting.splice(0)) w.reject(new Error("The fake Live ended."));
  });
  return () =>
    lines.length > 0
      ? Promise.resolve(lines.shift())
      : ended
        ? Promise.reject(new Error("The fake Live ended."))
        : new Promise((resolve, reject) => waiting.push({ resolve, reject }));
}

export async function startFakeLive({ set, delayMs = 0, python = process.env.ORVELLINE_PYTHON ?? "python3" } = {}) {
  const port = await freePort();
  const child = spawn(python, [fakeHost], {
    env: { ...process.env, ORVELLINE_LIVE_PORT: String(port), PYTHONDONTWRITEBYTECODE: "1" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const readLine = lineReader(child.stdout);
  const ready = await readLine();
  if (ready !== `ready ${port}`) {
    child.kill("SIGKILL");
    throw new Error(`The fake Live did not start (${ready}).`);
  }

  // The host reads its input one line at a time; its answers come in order.
  let hostQueue = Promise.resolve();
  const word = (line) => {
    const answer = hostQueue.then(() => {
      child.stdin.write(`${line}\n`);
      return readLine();
    });
    hostQueue = answer.catch(() => {});
    return answer;
  };

  // One connection to the script, as the bridge keeps one; a reply is one
  // JSON object, complete when it parses.
  const socket = createConnection({ host: "127.0.0.1", port });
  await new Promise((resolve, reject) => {
    socket.once("connect", resolve);
    socket.once("error", reject);
  });
  socket.setEncoding("utf8");
  let pending = "";
  let answer = null;
  socket.on("data", (chunk) => {
    pending += chunk;
    try {
      const reply = JSON.parse(pending);
      pending = "";
      answer?.(reply);
    } catch {
      // not whole yet
    }
  });
  const commands = [];
  let commandQueue = Promise.resolve();
  const request = (type, params = {}) => {
    const run = commandQueue.then(async () => {
      if (delayMs > 0) await wait(delayMs);
      commands.push(type);
      const started = performance.now();
      const reply = await new Promise((resolve) => {
        answer = resolve;
        socket.write(JSON.stringify({ type, params }));
      });
      answer = null;
      const rttMs = Math.round(performance.now() - started);
      return reply.status === "success"
        ? { ok: true, rttMs, error: "", result: reply.result }
        : { ok: false, rttMs, error: String(reply.message ?? ""), result: null };
    });
    commandQueue = run.catch(() => {});
    return run;
  };

  const expectOk = async (line) => {
    const said = await word(line);
    if (said !== "ok") throw new Error(`The fake Live refused ${line.slice(0, 60)}: ${said}`);
  };

  const live = {
    port,
    commands,
    request,
    word,
    setSet: (description) => expectOk(`set ${JSON.stringify(description)}`),
    user: expectOk,
    dump: async () => JSON.parse(await word("dump")),
    stop: async () => {
      socket.destroy();
      child.stdin.end("quit\n");
      const ended = new Promise((resolve) => child.once("exit", resolve));
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await ended;
      clearTimeout(timer);
    },
  };
  if (set !== undefined) await live.setSet(set);
  return live;
}
