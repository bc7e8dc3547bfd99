// The Anthropic provider: one turn through the Messages API with the vendor's
// client library, and the models a key can use.
//
// runAnthropicTurn(assistant, settings, messages, userText, context, onStep,
//   control, options) → the new message list. Up to maxRequests requests of
//   at most 4000 tokens; the system text is rebuilt for every request and
//   never stored; tools run one after another, only when the reply stops for
//   them; a turn that ends with tool calls it did not run answers each with
//   notRunText, so the history stays one the API accepts.
import Anthropic, { APIError } from "@anthropic-ai/sdk";
import { limitText, maxRequests, maxTokens, notRunText } from "./limits";
import { runTool } from "./runTool";
import {
  count,
  isObject,
  stoppedError,
  throwIfStopped,
  type AnthropicMessage,
  type AssistantDef,
  type LoopOptions,
  type ModelOption,
  type StepHandler,
  type TurnControl,
  type TurnSettings,
} from "./types";

export const anthropicBase = "https://api.anthropic.com";
export const refusalText = "I can't help with that one.";
export const unreadableText = "Anthropic sent a reply the page cannot read.";

// The step that ends a turn whose last reply asked for tools it did not get.
export function endedBeforeToolsText(reason: string): string {
  if (reason === "max_tokens")
    return "I stopped here: the reply reached its length limit before its tool calls could run, so nothing was done. Say go on and I'll pick it up.";
  return `I stopped here: the reply ended (${reason || "no reason given"}) before its tool calls could run, so nothing was done. Say go on and I'll pick it up.`;
}

export function anthropicClient(apiKey: string, options: LoopOptions = {}): Anthropic {
  return new Anthropic({
    apiKey,
    authToken: null,
    baseURL: options.baseURL ?? anthropicBase,
    dangerouslyAllowBrowser: true,
    logLevel: "off",
    ...(options.fetch ? { fetch: options.fetch } : {}),
  });
}

type Block = Record<string, unknown>;
const blocks = (content: unknown): Block[] => (Array.isArray(content) ? content.filter(isObject) : []);
const toolUses = (content: unknown): Block[] => blocks(content).filter((b) => b.type === "tool_use");
const onlyToolResults = (content: unknown): boolean =>
  Array.isArray(content) && content.length > 0 && blocks(content).length === content.length && blocks(content).every((b) => b.type === "tool_result");

// The message list a turn starts from. A history that ends with the answers to
// an earlier turn's unrun calls takes the new text into that same user
// message, so user and assistant still take turns.
function startMessages(history: AnthropicMessage[], userText: string): AnthropicMessage[] {
  const last = history[history.length - 1];
  if (last && last.role === "user" && onlyToolResults(last.content))
    return [...history.slice(0, -1), { role: "user", content: [...(last.content as Block[]), { type: "text", text: userText }] }];
  return [...history, { role: "user", content: userText }];
}

const notRun = (uses: Block[]): AnthropicMessage => ({
  role: "user",
  content: uses.map((u) => ({ type: "tool_result", tool_use_id: u.id, content: notRunText, is_error: true })),
});

// A failed request: the stop; the library's own message for what the API or
// the connection answered; a plain sentence for a body the library could not
// read (cut short, or not JSON), whose parser's words mean nothing to a user.
function requestFailed(e: unknown, signal: AbortSignal): never {
  if (signal.aborted) throw stoppedError();
  if (e instanceof APIError || !(e instanceof SyntaxError || e instanceof TypeError)) throw e;
  throw new Error(unreadableText);
}

export async function runAnthropicTurn(
  assistant: AssistantDef,
  settings: TurnSettings,
  history: AnthropicMessage[],
  userText: string,
  context: string,
  onStep: StepHandler,
  control: TurnControl,
  options: LoopOptions = {},
): Promise<AnthropicMessage[]> {
  const { signal, usage } = control;
  const client = anthropicClient(settings.apiKey, options);
  const messages = startMessages(history, userText);
  const tools = assistant.tools();
  const definitions = tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.input_schema }));

  for (let request = 1; request <= maxRequests; ++request) {
    throwIfStopped(signal);
    const body = {
      model: settings.model,
      max_tokens: maxTokens,
      system: assistant.system(assistant.name, context),
      messages,
      ...(definitions.length > 0 ? { tools: definitions } : {}),
    };
    const response: unknown = await client.messages
      .create(body as Parameters<typeof client.messages.create>[0], { signal })
      .catch((e: unknown) => requestFailed(e, signal));
    throwIfStopped(signal);
    if (!isObject(response) || !Array.isArray(response.content)) throw new Error(unreadableText);

    const used = isObject(response.usage) ? response.usage : {};
    usage.input += count(used.input_tokens) + count(used.cache_read_input_tokens) + count(used.cache_creation_input_tokens);
    usage.output += count(used.output_tokens);

    const content = response.content;
    messages.push({ role: "assistant", content });
    const text = blocks(content)
      .filter((b) => b.type === "text" && typeof b.text === "string")
      .map((b) => b.text as string)
      .join("\n")
      .trim();
    if (text !== "") onStep({ role: "assistant", text });

    const reason = typeof response.stop_reason === "string" ? response.stop_reason : "";
    const uses = toolUses(content);
    if (reason === "refusal") {
      if (uses.length > 0) messages.push(notRun(uses));
      onStep({ role: "assistant", text: refusalText });
      break;
    }
    if (reason === "pause_turn") {
      if (request === maxRequests) onStep({ role: "assistant", text: limitText });
      continue;
    }
    if (uses.length === 0) break;
    if (reason !== "tool_use") {
      messages.push(notRun(uses));
      onStep({ role: "assistant", text: endedBeforeToolsText(reason) });
      break;
    }
    if (request === maxRequests) {
      messages.push(notRun(uses));
      onStep({ role: "assistant", text: limitText });
      break;
    }

    const results: Block[] = [];
    for (const use of uses) {
      throwIfStopped(signal);
      const out = await runTool(assistant, tools, String(use.name ?? ""), use.input ?? {}, onStep, signal);
      results.push({ type: "tool_result", tool_use_id: use.id, content: out.content, ...(out.error ? { is_error: true } : {}) });
    }
    messages.push({ role: "user", content: results });
  }
  return messages;
}

// The models the key can use, with the built-in hints.
export async function listAnthropicModels(key: string, hint: (id: string) => string, options: LoopOptions = {}): Promise<ModelOption[]> {
  const page = await anthropicClient(key, options).models.list({ limit: 100 });
  return page.data.map((m) => ({ id: m.id, label: m.display_name || m.id, hint: hint(m.id) }));
}
