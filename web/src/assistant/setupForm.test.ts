import { describe, expect, it } from "vitest";
import {
  canList,
  claudeCodeLine,
  initialCustomId,
  keyHelp,
  listingKey,
  listingNote,
  openaiPicker,
  setupChanges,
  setupFooter,
  withCurrent,
} from "./setupForm";
import type { ModelOption, Provider } from "./types";

const m = (id: string): ModelOption => ({ id, label: id.toUpperCase(), hint: "" });
const list = [m("gpt-5"), m("gpt-5-mini")];
const ids = (options: ModelOption[]) => options.map((o) => o.id);

describe("the key a listing uses", () => {
  it.each<[Provider, string]>([
    ["anthropic", "sk-ant-a"],
    ["openai", "sk-o"],
    ["subscription", ""],
  ])("%s", (provider, key) => expect(listingKey(provider, "  sk-ant-a ", " sk-o\n")).toBe(key));
  it.each([
    ["19 characters", "x".repeat(19), false],
    ["20 characters", "x".repeat(20), true],
    ["none", "", false],
  ])("%s can list: %s", (_what, key, ok) => expect(canList(key)).toBe(ok));
});

describe("the model pickers", () => {
  it.each<[string, string, string[]]>([
    ["a listed id", "gpt-5-mini", ["gpt-5", "gpt-5-mini"]],
    ["an unlisted id goes first", "gpt-4.1", ["gpt-4.1", "gpt-5", "gpt-5-mini"]],
    ["no id", "", ["gpt-5", "gpt-5-mini"]],
  ])("%s", (_what, id, expected) => expect(ids(withCurrent(list, id))).toEqual(expected));

  it("an unlisted current id is marked as such", () => {
    expect(withCurrent(list, "claude-old")[0]).toEqual({ id: "claude-old", label: "claude-old", hint: "Not in this key's list" });
  });

  it.each<[string, string, string, string[], string]>([
    ["a listed model", "gpt-5-mini", "", ["gpt-5", "gpt-5-mini"], "gpt-5-mini"],
    ["an unlisted model, no custom id", "gpt-4.1", "", ["gpt-4.1", "gpt-5", "gpt-5-mini"], "gpt-4.1"],
    ["while a custom id is typed", "gpt-5.1", "gpt-5.1", ["gpt-5", "gpt-5-mini"], "gpt-5"],
    ["a custom id beside a listed model", "gpt-5-mini", "gpt-5.1", ["gpt-5", "gpt-5-mini"], "gpt-5-mini"],
  ])("OpenAI: %s", (_what, model, custom, expected, shown) => {
    const picker = openaiPicker(list, model, custom);
    expect(ids(picker.options)).toEqual(expected);
    expect(picker.value).toBe(shown);
  });

  it.each([
    ["gpt-5", ""],
    ["gpt-5.1", "gpt-5.1"],
  ])("the form starts with %s: custom id %j", (model, custom) => expect(initialCustomId(list, model)).toBe(custom));
});

describe("notes and lines", () => {
  it.each<[string, ModelOption[] | Error, string, boolean]>([
    ["one model", [m("a")], "1 model on this key.", false],
    ["three models", [m("a"), m("b"), m("c")], "3 models on this key.", false],
    ["none", [], "The provider listed no models for this key.", true],
    ["a failure", new Error("invalid x-api-key"), "Couldn't list the models: invalid x-api-key", true],
  ])("listing: %s", (_what, result, text, warn) => expect(listingNote(result)).toEqual({ text, warn }));

  it.each<[string, Parameters<typeof claudeCodeLine>[0], string, boolean]>([
    ["asking", "looking", "Looking for Claude Code…", false],
    ["no plug-in", null, "Works inside the plug-in: it runs Claude Code on this computer.", false],
    [
      "found with the server",
      { found: true, path: "/home/u/.local/bin/claude", mcp: true },
      "Uses Claude Code (/home/u/.local/bin/claude) as you are signed in to it, with Tallisk's tools. No key is stored here.",
      false,
    ],
    [
      "found without it",
      { found: true, path: "/usr/bin/claude", mcp: false },
      "Found Claude Code (/usr/bin/claude), but it doesn't have Tallisk's MCP server yet: add it with claude mcp add, as in Tallisk's README.",
      true,
    ],
    [
      "not found",
      { found: false, path: "", mcp: true },
      "Claude Code isn't installed. Install it and sign in once with your Claude account (run claude in a terminal).",
      true,
    ],
  ])("Claude Code: %s", (_what, status, text, warn) => expect(claudeCodeLine(status)).toEqual({ text, warn }));

  it.each([
    ["", "Kept on this computer. Never saved in the Live set."],
    ["/h/.config/VornLabs/global/assistant.json", "Kept on this computer at /h/.config/VornLabs/global/assistant.json. Never saved in the Live set."],
  ])("key help with path %j", (path, text) => expect(keyHelp(path)).toBe(text));

  it("the footer names the subscription's own terms", () => {
    expect(setupFooter("subscription")).toMatch(/^Counts against your Claude plan's usage\. .* Switching provider starts a new conversation\.$/);
    expect(setupFooter("openai")).toBe("Usage is billed to your own account with the provider. Switching provider starts a new conversation.");
  });
});

describe("what Save sends", () => {
  const form = { provider: "openai" as Provider, apiKey: " sk-ant-a ", model: "claude-sonnet-5-5", openaiKey: "\tsk-o ", openaiPicked: "gpt-5-mini" };
  it.each([
    ["no custom id: the picked model", "", "gpt-5-mini"],
    ["a custom id, trimmed", " gpt-5.1 ", "gpt-5.1"],
    ["blanks only: the picked model", "   ", "gpt-5-mini"],
  ])("%s", (_what, customId, openaiModel) => {
    const sent = setupChanges({ ...form, customId });
    expect(Object.keys(sent)).toEqual(["provider", "apiKey", "model", "openaiKey", "openaiModel"]);
    expect(sent).toEqual({ provider: "openai", apiKey: "sk-ant-a", model: "claude-sonnet-5-5", openaiKey: "sk-o", openaiModel });
  });
});
