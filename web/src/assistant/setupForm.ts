// The settings form's rules and texts, apart from the view: which key a
// listing uses, what the model pickers offer, the notes and status lines.
import type { ClaudeCodeStatus } from "./claudeCode";
import type { SettingsChanges } from "./assistantSettings";
import type { ModelOption, Provider } from "./types";

export const setupProviders: readonly { id: Provider; label: string }[] = [
  { id: "subscription", label: "Claude subscription" },
  { id: "anthropic", label: "Claude API key" },
  { id: "openai", label: "OpenAI" },
];

export const setupLead =
  "The Assistant works on your Claude subscription (through Claude Code on this computer), or on Claude or OpenAI with your own key, kept on this computer.";
export const readingSettings = "Reading the settings…";

// A key this short cannot be a real one: nothing is asked with it.
export const minimumKeyLength = 20;
export const listingDelayMs = 700;

// The key a listing uses (trimmed; none for the subscription) and the list it refreshes.
export function listingKey(provider: Provider, apiKey: string, openaiKey: string): string {
  if (provider === "subscription") return "";
  return (provider === "openai" ? openaiKey : apiKey).trim();
}
export const listedProvider = (provider: Provider): "anthropic" | "openai" => (provider === "openai" ? "openai" : "anthropic");
export const canList = (key: string): boolean => key.length >= minimumKeyLength;

export const notListed = "Not in this key's list";

// The list with the current id put first when the list lacks it.
export function withCurrent(list: readonly ModelOption[], id: string): ModelOption[] {
  if (id === "" || list.some((m) => m.id === id)) return [...list];
  return [{ id, label: id, hint: notListed }, ...list];
}

// The OpenAI picker: while a custom id is typed the current id is not put
// first, and the picker shows the current id when offered, else the first.
export function openaiPicker(list: readonly ModelOption[], openaiModel: string, customId: string): { options: ModelOption[]; value: string } {
  const options = customId !== "" ? [...list] : withCurrent(list, openaiModel);
  const value = options.some((m) => m.id === openaiModel) ? openaiModel : (options[0]?.id ?? "");
  return { options, value };
}

// The custom id a form starts with: empty when the list has the saved model.
export const initialCustomId = (list: readonly ModelOption[], openaiModel: string): string =>
  list.some((m) => m.id === openaiModel) ? "" : openaiModel;

export interface Note {
  text: string;
  warn: boolean;
}

export const askingNote: Note = { text: "Asking for the models on this key…", warn: false };

export function listingNote(result: readonly ModelOption[] | Error): Note {
  if (result instanceof Error) return { text: `Couldn't list the models: ${result.message}`, warn: true };
  if (result.length === 0) return { text: "The provider listed no models for this key.", warn: true };
  return { text: `${result.length} ${result.length === 1 ? "model" : "models"} on this key.`, warn: false };
}

// The subscription's status line: while asking ("looking"), without the
// plug-in (null), or what the runner found.
export function claudeCodeLine(status: "looking" | ClaudeCodeStatus | null): Note {
  if (status === "looking") return { text: "Looking for Claude Code…", warn: false };
  if (status === null) return { text: "Works inside the plug-in: it runs Claude Code on this computer.", warn: false };
  if (!status.found)
    return {
      text: "Claude Code isn't installed. Install it and sign in once with your Claude account (run claude in a terminal).",
      warn: true,
    };
  if (!status.mcp)
    return {
      text: `Found Claude Code (${status.path}), but it doesn't have Tallisk's MCP server yet: add it with claude mcp add, as in Tallisk's README.`,
      warn: true,
    };
  return { text: `Uses Claude Code (${status.path}) as you are signed in to it, with Tallisk's tools. No key is stored here.`, warn: false };
}

export const keyHelp = (path: string): string => `Kept on this computer${path !== "" ? ` at ${path}` : ""}. Never saved in the Live set.`;

export const setupFooter = (provider: Provider): string =>
  (provider === "subscription"
    ? "Counts against your Claude plan's usage. The steps show as usual; what it changes in Live isn't drawn as cards with Undo on this provider."
    : "Usage is billed to your own account with the provider.") + " Switching provider starts a new conversation.";

export interface SetupValues {
  provider: Provider;
  apiKey: string;
  model: string;
  openaiKey: string;
  // what the OpenAI picker shows
  openaiPicked: string;
  customId: string;
}

// What Save sends: the keys trimmed, the custom OpenAI id when one is typed.
export const setupChanges = (f: SetupValues): SettingsChanges => ({
  provider: f.provider,
  apiKey: f.apiKey.trim(),
  model: f.model,
  openaiKey: f.openaiKey.trim(),
  openaiModel: f.customId.trim() !== "" ? f.customId.trim() : f.openaiPicked,
});
