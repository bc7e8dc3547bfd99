// Claude Code's stream-json output, one JSON object a line, read into the
// items the subscription turn shows: the session id, texts, tool calls and
// their results, and the closing result with its token counts.
import { count, isObject } from "./types";

export type StreamItem =
  | { kind: "session"; session: string }
  | { kind: "text"; text: string }
  | { kind: "tool"; id: string; name: string; input: unknown }
  | { kind: "result"; id: string; content: string; error: boolean }
  | { kind: "done"; text: string; error: boolean; usage: { input: number; output: number } };

type Obj = Record<string, unknown>;

// A value as text: strings as they are, numbers and booleans in their text
// form, anything else empty.
function textOf(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  return "";
}

const toolPrefix = "mcp__tallisk__";

function resultContent(content: unknown): string {
  if (Array.isArray(content))
    return content
      .filter((b): b is Obj => isObject(b) && typeof b.text === "string")
      .map((b) => b.text as string)
      .join("\n");
  if (content === undefined || content === null) return "";
  return typeof content === "string" ? content : JSON.stringify(content);
}

// The items of one output line; none when the line is not JSON or not of
// interest.
export function parseStreamLine(line: string): StreamItem[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(line);
  } catch {
    return [];
  }
  if (!isObject(parsed)) return [];
  const message = isObject(parsed.message) ? parsed.message : {};
  const content = Array.isArray(message.content) ? message.content.filter(isObject) : [];
  const items: StreamItem[] = [];
  switch (parsed.type) {
    case "system":
      if (parsed.subtype === "init" && typeof parsed.session_id === "string")
        items.push({ kind: "session", session: parsed.session_id });
      break;
    case "assistant":
      for (const block of content) {
        if (block.type === "text" && typeof block.text === "string" && block.text.trim() !== "")
          items.push({ kind: "text", text: block.text.trim() });
        else if (block.type === "tool_use") {
          const name = textOf(block.name);
          items.push({
            kind: "tool",
            id: textOf(block.id),
            name: name.startsWith(toolPrefix) ? name.slice(toolPrefix.length) : name,
            input: block.input ?? {},
          });
        }
      }
      break;
    case "user":
      for (const block of content)
        if (block.type === "tool_result")
          items.push({
            kind: "result",
            id: textOf(block.tool_use_id),
            content: resultContent(block.content),
            error: block.is_error === true,
          });
      break;
    case "result": {
      const usage = isObject(parsed.usage) ? parsed.usage : {};
      items.push({
        kind: "done",
        text: typeof parsed.result === "string" ? parsed.result : "",
        error: parsed.is_error === true,
        usage: {
          input: count(usage.input_tokens) + count(usage.cache_read_input_tokens) + count(usage.cache_creation_input_tokens),
          output: count(usage.output_tokens),
        },
      });
      break;
    }
  }
  return items;
}
