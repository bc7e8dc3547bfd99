// One tool call of a turn: the running step, the call inside the change
// recorder's brackets, the finished or failed step, the trace line, and the
// text the model gets back.
//
// runTool(assistant, tools, name, input, onStep, signal) →
//   {content, error}: content is the result as compact JSON cut to
//   resultLimit characters (a cut result says so at its end), or "Error: " and
//   the failure's message; error is true only for a failure. A failing tool
//   never ends the turn. A stop while the tool runs ends the call at once: the
//   step reads "Stopped." (with any changes it recorded), the tool's signal is
//   aborted and the call fails with the stop error.
import { errorText } from "../backend/backend";
import { stoppedError, throwIfStopped, type AssistantDef, type StepHandler, type ToolDef, type ToolStep } from "./types";

export const detailLimit = 2000;
export const stepResultLimit = 600;
export const resultLimit = 12000;
export const traceLimit = 200;

let calls = 0;

// A result longer than the model may see keeps its start and says how much was
// cut, so the model knows it holds part of the answer.
export function cutResult(text: string, limit = resultLimit): string {
  if (text.length <= limit) return text;
  return `${text.slice(0, limit)} [cut: ${limit} of ${text.length} characters]`;
}

// Compact JSON of a value, "null" when it has none.
const compact = (v: unknown): string => JSON.stringify(v) ?? "null";

export interface ToolOutcome {
  content: string;
  error: boolean;
}

export async function runTool(
  assistant: AssistantDef,
  tools: ToolDef[],
  name: string,
  input: unknown,
  onStep: StepHandler,
  signal: AbortSignal = new AbortController().signal,
): Promise<ToolOutcome> {
  throwIfStopped(signal);
  const tool = tools.find((t) => t.name === name);
  const args = input !== null && typeof input === "object" && !Array.isArray(input) ? (input as Record<string, unknown>) : {};
  const id = `call${++calls}`;
  const detail = (JSON.stringify(input ?? {}, null, 2) ?? "null").slice(0, detailLimit);
  const started = performance.now();
  const base: ToolStep = { role: "tool", id, text: name, detail, status: "running" };
  onStep(base);
  assistant.around.start(name);

  let settled = false;
  const finishStep = (status: "done" | "failed", result: string) => {
    settled = true;
    const writes = assistant.around.finish();
    const step: ToolStep = { ...base, status, ms: Math.round(performance.now() - started), result: result.slice(0, stepResultLimit) };
    if (writes.length > 0) step.writes = writes;
    onStep(step);
  };

  // The tool's own signal: aborted with the turn's, so a tool that listens
  // gives up; one that does not is raced below and left behind.
  const toolControl = new AbortController();
  let onAbort = () => {};
  const stopped = new Promise<never>((_, reject) => {
    onAbort = () => {
      toolControl.abort();
      if (!settled) finishStep("failed", "Stopped.");
      reject(stoppedError());
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
  stopped.catch(() => {});

  try {
    if (!tool) throw new Error(`No tool called ${name}`);
    const result = await Promise.race([tool.run(args, toolControl.signal), stopped]);
    const text = compact(result);
    finishStep("done", text);
    assistant.trace(`assistant tool ${name} ${compact(input ?? {}).slice(0, traceLimit)}`);
    return { content: cutResult(text), error: false };
  } catch (e) {
    if (signal.aborted) throw stoppedError();
    const message = errorText(e);
    finishStep("failed", message);
    assistant.trace(`assistant tool ${name} failed: ${message.slice(0, traceLimit)}`);
    return { content: `Error: ${message}`, error: true };
  } finally {
    signal.removeEventListener("abort", onAbort);
  }
}
