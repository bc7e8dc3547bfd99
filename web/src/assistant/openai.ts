// The OpenAI provider: one turn through Chat Completions with fetch, and the
// chat models a key can use.
//
// runOpenAITurn(assistant, settings, messages, userText, context, onStep,
//   control, options) → the new message list (never the system message, which
//   is rebuilt for every request). Up to maxRequests requests; tool calls run
//   one after another; a reply without text is kept with content "" and calls
//   left unrun at the limit are answered with notRunText, so every later
//   request is one the API accepts.
import { limitText, maxRequests, maxTokens, notRunText } from "./limits";
import { runTool } from "./runTool";
import {
  count,
  isObject,
  stoppedError,
  throwIfStopped,
  type AssistantDef,
  type Fetch,
  type LoopOptions,
  type ModelOption,
  type OpenAIMessage,
  type StepHandler,
  type TurnControl,
  type TurnSettings,
} from "./types";

export const openaiBase = "https://api.openai.com";
export const unreadableReply = "OpenAI sent a reply the page cannot read.";
const bodyCut = 300;

type Obj = Record<string, unknown>;

const fetchOf = (options: LoopOptions): Fetch => options.fetch ?? ((input, init) => fetch(input, init));

// A request that fails on the way (the stop, or the network) or answers with
// a body that cannot be read.
async function send(options: LoopOptions, path: string, init: RequestInit, signal?: AbortSignal): Promise<Response> {
  try {
    return await fetchOf(options)(`${options.baseURL ?? openaiBase}${path}`, { ...init, signal });
  } catch (e) {
    if (signal?.aborted) throw stoppedError();
    throw e;
  }
}

async function readText(response: Response, signal?: AbortSignal): Promise<string> {
  try {
    return await response.text();
  } catch {
    if (signal?.aborted) throw stoppedError();
    throw new Error(unreadableReply);
  }
}

const parse = (text: string): unknown => {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
};

const errorMessage = (body: unknown): string | null =>
  isObject(body) && isObject(body.error) && typeof body.error.message === "string" ? body.error.message : null;

// "OpenAI <status>: <the error's message, or the body's first 300 characters>".
export function openaiFailure(status: number, text: string): string {
  return `OpenAI ${status}: ${errorMessage(parse(text)) ?? text.slice(0, bodyCut)}`;
}

// A tool call's arguments: "{}" when empty, {} when not JSON.
export function toolArguments(text: unknown): unknown {
  const parsed = parse(typeof text === "string" && text !== "" ? text : "{}");
  return parsed ?? {};
}

export async function runOpenAITurn(
  assistant: AssistantDef,
  settings: TurnSettings,
  history: OpenAIMessage[],
  userText: string,
  context: string,
  onStep: StepHandler,
  control: TurnControl,
  options: LoopOptions = {},
): Promise<OpenAIMessage[]> {
  const { signal, usage } = control;
  const tools = assistant.tools();
  const definitions = tools.map((t) => ({ type: "function", function: { name: t.name, description: t.description, parameters: t.input_schema } }));
  const messages: OpenAIMessage[] = [...history, { role: "user", content: userText }];

  for (let request = 1; request <= maxRequests; ++request) {
    throwIfStopped(signal);
    const body = {
      model: settings.openaiModel,
      max_completion_tokens: maxTokens,
      messages: [{ role: "system", content: assistant.system(assistant.name, context) }, ...messages],
      ...(definitions.length > 0 ? { tools: definitions, tool_choice: "auto" } : {}),
    };
    const response = await send(
      options,
      "/v1/chat/completions",
      {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${settings.openaiKey}` },
        body: JSON.stringify(body),
      },
      signal,
    );
    const text = await readText(response, signal);
    throwIfStopped(signal);
    if (!response.ok) throw new Error(openaiFailure(response.status, text));
    const reply = parse(text);
    if (!isObject(reply)) throw new Error(unreadableReply);

    if (isObject(reply.usage)) {
      usage.input += count(reply.usage.prompt_tokens);
      usage.output += count(reply.usage.completion_tokens);
    }
    const choice = Array.isArray(reply.choices) ? reply.choices[0] : undefined;
    const message = isObject(choice) && isObject(choice.message) ? choice.message : null;
    if (message === null) break;

    const calls = Array.isArray(message.tool_calls) ? message.tool_calls.filter(isObject) : [];
    const content = typeof message.content === "string" ? message.content : calls.length > 0 ? null : "";
    messages.push({ role: "assistant", content, ...(calls.length > 0 ? { tool_calls: calls } : {}) });
    if (typeof content === "string" && content.trim() !== "") onStep({ role: "assistant", text: content.trim() });
    if (calls.length === 0) break;

    if (request === maxRequests) {
      for (const call of calls) messages.push({ role: "tool", tool_call_id: String(call.id ?? ""), content: notRunText });
      onStep({ role: "assistant", text: limitText });
      break;
    }
    for (const call of calls) {
      throwIfStopped(signal);
      const fn: Obj = isObject(call.function) ? call.function : {};
      const out = await runTool(assistant, tools, String(fn.name ?? ""), toolArguments(fn.arguments), onStep, signal);
      messages.push({ role: "tool", tool_call_id: String(call.id ?? ""), content: out.content });
    }
  }
  return messages;
}

// Chat models only: the ids of the GPT, o-series and ChatGPT families, none of
// the special-purpose ones.
const excluded = ["embedding", "whisper", "tts", "dall-e", "image", "audio", "realtime", "transcribe", "search", "moderation", "instruct", "codex"];
export const isChatModel = (id: string): boolean =>
  (id.startsWith("gpt-") || /^o\d/.test(id) || id.startsWith("chatgpt-")) && !excluded.some((word) => id.includes(word));

export const readableOpenAIName = (id: string): string =>
  id.replace(/^gpt-/, "GPT-").replace(/-mini/g, " mini").replace(/-nano/g, " nano");

export async function listOpenAIModels(key: string, builtIn: ModelOption[], options: LoopOptions = {}): Promise<ModelOption[]> {
  const response = await send(options, "/v1/models", { headers: { authorization: `Bearer ${key}` } });
  const text = await readText(response);
  const body = parse(text);
  if (!response.ok) throw new Error(errorMessage(body) ?? `OpenAI ${response.status}`);
  const data = isObject(body) && Array.isArray(body.data) ? body.data.filter(isObject) : [];
  return data
    .filter((m) => typeof m.id === "string" && isChatModel(m.id))
    .sort((a, b) => count(b.created) - count(a.created))
    .map((m) => {
      const id = m.id as string;
      const known = builtIn.find((o) => o.id === id);
      return { id, label: known?.label ?? readableOpenAIName(id), hint: known?.hint ?? "" };
    });
}
