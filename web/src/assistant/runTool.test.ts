import { describe, expect, it } from "vitest";
import { cutResult, runTool } from "./runTool";
import { stepLog, testAssistant, tool } from "./testSupport";
import type { ChangeRecord, ToolStep } from "./types";

const big = (n: number) => ({ text: "x".repeat(n) });

describe("runTool", () => {
  it("numbers its calls, cuts detail, step result and model result, and says where a result was cut", async () => {
    const a = testAssistant([tool("song_pass", async () => big(20000))]);
    const log = stepLog();
    const input = { note: "n".repeat(3000) };
    const out = await runTool(a, a.tools(), "song_pass", input, log.onStep);
    const [running, done] = log.steps as ToolStep[];
    expect(running.id).toMatch(/^call\d+$/);
    expect(done.id).toBe(running.id);
    expect(running.detail).toBe(JSON.stringify(input, null, 2).slice(0, 2000));
    expect(done.result).toHaveLength(600);
    const whole = JSON.stringify(big(20000));
    expect(out).toEqual({ content: `${whole.slice(0, 12000)} [cut: 12000 of ${whole.length} characters]`, error: false });
    expect(a.traces[0]).toBe(`assistant tool song_pass ${JSON.stringify(input).slice(0, 200)}`);

    const second = stepLog();
    await runTool(a, a.tools(), "song_pass", {}, second.onStep);
    expect(Number((second.steps[0] as ToolStep).id.slice(4))).toBe(Number(running.id.slice(4)) + 1);
  });

  it.each([
    [11999, false],
    [12000, false],
    [12001, true],
  ])("a %i-character result is cut: %s", (n, cut) => {
    const text = "y".repeat(n);
    expect(cutResult(text)).toBe(cut ? `${"y".repeat(12000)} [cut: 12000 of ${n} characters]` : text);
  });

  it.each([
    ["undefined", async () => undefined, "null"],
    ["a function", async () => () => 1, "null"],
    ["a list", async () => [1, "a"], '[1,"a"]'],
  ])("a tool answering %s gives the model %s", async (_what, run, content) => {
    const a = testAssistant([tool("t", run)]);
    expect((await runTool(a, a.tools(), "t", undefined, () => {})).content).toBe(content);
  });

  it("brackets the call for change recording and carries its records only when there are any", async () => {
    const calls: string[] = [];
    let records: ChangeRecord[] = [];
    const a = testAssistant([tool("eq"), tool("get_mix")], {
      start: (name) => calls.push(`start ${name}`),
      finish: () => {
        calls.push("finish");
        return records;
      },
    });
    const log = stepLog();
    records = [{ id: "m1", place: "Pads · EQ Eight", tool: "eq", changes: [], ok: true }];
    await runTool(a, a.tools(), "eq", { track: "Pads" }, log.onStep);
    records = [];
    await runTool(a, a.tools(), "get_mix", {}, log.onStep);
    await runTool(a, a.tools(), "missing", {}, log.onStep);
    expect(calls).toEqual(["start eq", "finish", "start get_mix", "finish", "start missing", "finish"]);
    const finished = log.steps.filter((s) => s.role === "tool" && s.status !== "running") as ToolStep[];
    expect(finished.map((s) => s.writes?.map((w) => w.id))).toEqual([["m1"], undefined, undefined]);
    expect(finished.map((s) => s.status)).toEqual(["done", "done", "failed"]);
  });

  it("cuts a failure's trace line to 200 characters and gives the model the whole message", async () => {
    const long = `Live said no: ${"z".repeat(400)}`;
    const a = testAssistant([
      tool("mixer", async () => {
        throw new Error(long);
      }),
    ]);
    const out = await runTool(a, a.tools(), "mixer", {}, () => {});
    expect(out).toEqual({ content: `Error: ${long}`, error: true });
    expect(a.traces).toEqual([`assistant tool mixer failed: ${long.slice(0, 200)}`]);
  });

  it("on a stop, aborts the tool's signal, reports the step stopped with its records, and drops the tool's late answer", async () => {
    let signal: AbortSignal | null = null;
    let answer: (v: unknown) => void = () => {};
    const a = testAssistant(
      [
        tool("mix_fix", (_input, s) => {
          signal = s;
          return new Promise((resolve) => (answer = resolve));
        }),
      ],
      { start: () => {}, finish: () => [{ id: "m7", place: "Kick", tool: "mix_fix", changes: [], ok: true }] },
    );
    const stop = new AbortController();
    const log = stepLog();
    const call = runTool(a, a.tools(), "mix_fix", {}, log.onStep, stop.signal);
    await new Promise((r) => setTimeout(r, 10));
    stop.abort();
    await expect(call).rejects.toMatchObject({ name: "AbortError", message: "Stopped" });
    expect(signal!.aborted).toBe(true);
    answer({ late: true });
    await new Promise((r) => setTimeout(r, 10));
    expect(log.steps.map((s) => s.role === "tool" && [s.status, s.result, s.writes?.map((w) => w.id)])).toEqual([
      ["running", undefined, undefined],
      ["failed", "Stopped.", ["m7"]],
    ]);
    expect(a.traces).toEqual([]);
  });
});
