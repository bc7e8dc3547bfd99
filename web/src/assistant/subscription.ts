// The "subscription" provider: one turn through Claude Code on this computer,
// which brings its own tools from the companion's MCP server. The turn shows
// the tool's texts and tool calls as steps, adds its token counts and keeps
// the tool's session id for the next turn's --resume.
import { runClaudeCode } from "./claudeCode";
import type { StreamItem } from "./stream";
import { throwIfStopped, type AssistantDef, type StepHandler, type TurnControl, type TurnSettings } from "./types";

const detailLength = 2000;
const resultLength = 600;
const traceLength = 200;

const compactJson = (v: unknown): string => JSON.stringify(v) ?? "null";

// The parts of the assistant and its settings a subscription turn reads.
export type SubscriptionAssistant = Pick<AssistantDef, "name" | "system" | "trace"> & { subscriptionNote?: string };
export type SubscriptionSettings = Pick<TurnSettings, "model">;

export async function runSubscriptionTurn(
  assistant: SubscriptionAssistant,
  settings: SubscriptionSettings,
  session: string,
  userText: string,
  context: string,
  onStep: StepHandler,
  control: TurnControl,
): Promise<string> {
  throwIfStopped(control.signal);
  let system = assistant.system(assistant.name, context);
  if (assistant.subscriptionNote) system += "\n" + assistant.subscriptionNote;

  const calls = new Map<string, { name: string; detail: string; start: number }>();
  const onItem = (item: StreamItem) => {
    switch (item.kind) {
      case "text":
        onStep({ role: "assistant", text: item.text });
        break;
      case "tool": {
        const detail = (JSON.stringify(item.input, null, 2) ?? "null").slice(0, detailLength);
        calls.set(item.id, { name: item.name, detail, start: Date.now() });
        onStep({ role: "tool", id: item.id, text: item.name, detail, status: "running" });
        assistant.trace(`assistant (subscription) tool ${item.name} ${compactJson(item.input).slice(0, traceLength)}`);
        break;
      }
      case "result": {
        const call = calls.get(item.id);
        onStep({
          role: "tool",
          id: item.id,
          text: call?.name ?? "tool",
          detail: call?.detail ?? "",
          status: item.error ? "failed" : "done",
          ...(call ? { ms: Date.now() - call.start } : {}),
          result: item.content.slice(0, resultLength),
        });
        break;
      }
      case "done":
        control.usage.input += item.usage.input;
        control.usage.output += item.usage.output;
        break;
      case "session":
        break;
    }
  };
  return runClaudeCode(
    { prompt: userText, system, model: settings.model, ...(session !== "" ? { resume: session } : {}) },
    onItem,
    control.signal,
  );
}
