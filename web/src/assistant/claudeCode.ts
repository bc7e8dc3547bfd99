// The page's side of the Claude Code runner: the status query, the runner's
// events and one run of the tool, followed through its events to its end.
import { callNative, hasBackend } from "../backend/bridge";
import { onBackendEvent } from "../backend/feeds";
import { parseStreamLine, type StreamItem } from "./stream";
import { isObject, stoppedError } from "./types";

export interface ClaudeCodeStatus {
  found: boolean;
  path: string;
  mcp: boolean;
}

// {id, line} for each output line of a run; {id, done: true, code} at its end.
export interface ClaudeCodeEvent {
  id: string;
  line?: string;
  done?: boolean;
  code?: number;
}

export interface ClaudeCodeRequest {
  prompt: string;
  system: string;
  model?: string;
  resume?: string;
}

export const noNativeSide = "The Claude subscription works inside the plug-in, through Claude Code on this computer.";
export const couldNotStart = "Claude Code could not start.";

export async function claudeCodeStatus(): Promise<ClaudeCodeStatus | null> {
  if (!hasBackend()) return null;
  const v = await callNative("vornClaudeCode", { action: "status" });
  if (!isObject(v)) return null;
  return { found: v.found === true, path: typeof v.path === "string" ? v.path : "", mcp: v.mcp === true };
}

export function onClaudeCodeEvent(listener: (event: ClaudeCodeEvent) => void): { remove(): void } {
  const leave = onBackendEvent("vornClaudeCode", (payload) => {
    if (isObject(payload) && typeof payload.id === "string") listener(payload as unknown as ClaudeCodeEvent);
  });
  return { remove: leave };
}

let runCounter = 0;

// "cc" + the time in ms + "-" + a counter of the page's lifetime.
export function nextRunId(now = Date.now()): string {
  runCounter += 1;
  return `cc${now}-${runCounter}`;
}

// The most of the tool's other output kept for an error text.
const tailLength = 600;

// Runs the tool once; every item of its output goes to onItem as it comes.
// Resolves with the session id once the run ends with a result that is not
// an error and exit code 0; fails with the result's error text, else the last
// of the tool's other output, else the exit code; fails with "Stopped" once
// the signal aborts (the run is stopped then).
export function runClaudeCode(
  request: ClaudeCodeRequest,
  onItem: (item: StreamItem) => void,
  signal?: AbortSignal,
): Promise<string> {
  if (!hasBackend()) return Promise.reject(new Error(noNativeSide));
  if (signal?.aborted) return Promise.reject(stoppedError());
  const id = nextRunId();
  let session = request.resume ?? "";
  let gotDone = false;
  let doneError = false;
  let tail = "";

  return new Promise<string>((resolve, reject) => {
    let settled = false;
    const onAbort = () => {
      void Promise.resolve(callNative("vornClaudeCode", { action: "stop" })).catch(() => undefined);
    };
    const finish = () => {
      settled = true;
      subscription.remove();
      signal?.removeEventListener("abort", onAbort);
    };
    const subscription = onClaudeCodeEvent((event) => {
      if (settled || event.id !== id) return;
      if (typeof event.line === "string") {
        const items = parseStreamLine(event.line);
        if (items.length === 0 && !event.line.startsWith("{")) tail = (tail + "\n" + event.line).slice(-tailLength);
        for (const item of items) {
          if (item.kind === "session") session = item.session;
          if (item.kind === "done") {
            gotDone = true;
            if (item.error) {
              doneError = true;
              if (item.text !== "") tail = item.text;
            }
          }
          onItem(item);
        }
        return;
      }
      if (event.done === true) {
        finish();
        const code = typeof event.code === "number" ? event.code : -1;
        if (signal?.aborted) reject(stoppedError());
        // A result marked as an error fails the turn whatever the exit code.
        else if (!gotDone || doneError || code !== 0)
          reject(new Error(tail.trim() !== "" ? tail.trim() : `Claude Code stopped (exit ${code}).`));
        else resolve(session);
      }
    });
    signal?.addEventListener("abort", onAbort, { once: true });

    const run = { action: "run", id, prompt: request.prompt, system: request.system, model: request.model ?? "", resume: request.resume ?? "" };
    Promise.resolve(callNative("vornClaudeCode", run)).then(
      (reply) => {
        if (settled) return;
        if (isObject(reply) && reply.ok === true) return;
        finish();
        const error = isObject(reply) && typeof reply.error === "string" && reply.error !== "" ? reply.error : couldNotStart;
        reject(new Error(error));
      },
      (e: unknown) => {
        if (settled) return;
        finish();
        reject(new Error(e instanceof Error && e.message !== "" ? e.message : couldNotStart));
      },
    );
  });
}
