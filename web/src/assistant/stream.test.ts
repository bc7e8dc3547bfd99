import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parseStreamLine } from "./stream";

// Lines the real tool (2.1.358) printed here for this argument vector, with no
// sign-in and no network: tests/fixtures/claude-code-2.1.358-*.txt.
const realLines = (name: string): string[] =>
  readFileSync(new URL(`../../tests/fixtures/claude-code-2.1.358-${name}.txt`, import.meta.url), "utf8")
    .split("\n")
    .filter((l) => l !== "");

describe("parseStreamLine", () => {
  it.each([
    ["init", `{"type":"system","subtype":"init","session_id":"s-1","tools":[]}`, [{ kind: "session", session: "s-1" }]],
    ["init without a string id", `{"type":"system","subtype":"init","session_id":7}`, []],
    ["another system line", `{"type":"system","subtype":"compact_boundary","session_id":"s-1"}`, []],
    [
      "texts trimmed, blank ones dropped, tool names without the companion's prefix",
      JSON.stringify({
        type: "assistant",
        message: {
          content: [
            { type: "text", text: "  Reading the mix.\n" },
            { type: "text", text: " \n " },
            { type: "tool_use", id: "toolu_1", name: "mcp__tallisk__mixer", input: { track: "Bass" } },
            { type: "tool_use", id: 42, name: "other_tool" },
            { type: "thinking", thinking: "..." },
          ],
        },
      }),
      [
        { kind: "text", text: "Reading the mix." },
        { kind: "tool", id: "toolu_1", name: "mixer", input: { track: "Bass" } },
        { kind: "tool", id: "42", name: "other_tool", input: {} },
      ],
    ],
    [
      "tool results: a list of blocks, plain text, none, an error",
      JSON.stringify({
        type: "user",
        message: {
          content: [
            { type: "tool_result", tool_use_id: "toolu_1", content: [{ type: "text", text: "a" }, { type: "image" }, { type: "text", text: "b" }] },
            { type: "tool_result", tool_use_id: "toolu_2", content: "plain", is_error: true },
            { type: "tool_result", tool_use_id: "toolu_3" },
            { type: "text", text: "not a result" },
          ],
        },
      }),
      [
        { kind: "result", id: "toolu_1", content: "a\nb", error: false },
        { kind: "result", id: "toolu_2", content: "plain", error: true },
        { kind: "result", id: "toolu_3", content: "", error: false },
      ],
    ],
    ["a user line whose content is text", `{"type":"user","message":{"content":"the prompt"}}`, []],
    [
      "result with every count",
      `{"type":"result","is_error":false,"result":"Done.","usage":{"input_tokens":10,"cache_read_input_tokens":200,"cache_creation_input_tokens":3,"output_tokens":5}}`,
      [{ kind: "done", text: "Done.", error: false, usage: { input: 213, output: 5 } }],
    ],
    [
      "result with null and missing counts and no text",
      `{"type":"result","is_error":true,"usage":{"input_tokens":null,"cache_read_input_tokens":4,"output_tokens":null}}`,
      [{ kind: "done", text: "", error: true, usage: { input: 4, output: 0 } }],
    ],
    ["result without usage", `{"type":"result","result":["x"]}`, [{ kind: "done", text: "", error: false, usage: { input: 0, output: 0 } }]],
    ["not JSON", "Error: Input must be provided", []],
    ["broken JSON", `{"type":"result",`, []],
    ["JSON that is not an object", `["type","result"]`, []],
    ["no message", `{"type":"assistant"}`, []],
  ])("%s", (_name, line, items) => {
    expect(parseStreamLine(line)).toEqual(items);
  });

  it("reads the real tool's lines for a run it could not sign in for", () => {
    const items = realLines("not-signed-in").flatMap(parseStreamLine);
    expect(items).toEqual([
      { kind: "session", session: "d15c17c9-1ab7-441b-949f-c5c54a74cab8" },
      { kind: "text", text: "Not logged in · Please run /login" },
      { kind: "done", text: "Not logged in · Please run /login", error: true, usage: { input: 0, output: 0 } },
    ]);
  });

  it("reads the real tool's lines for a session it cannot resume", () => {
    const lines = realLines("resume-not-found");
    expect(parseStreamLine(lines[0])).toEqual([]);
    expect(parseStreamLine(lines[1])).toEqual([{ kind: "done", text: "", error: true, usage: { input: 0, output: 0 } }]);
  });
});
