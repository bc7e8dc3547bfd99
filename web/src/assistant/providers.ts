// Which provider carries a turn. A history belongs to one provider and is
// never converted: switching provider starts the model's side afresh.
//
// emptyHistory(provider) → the empty ProviderHistory ("anthropic" for
//   anything that is neither "openai" nor "subscription").
// runAssistantTurn(assistant, settings, history, userText, context, onStep,
//   control, options) → the new ProviderHistory; options points the web
//   providers' loops elsewhere (tests only).
import { runAnthropicTurn } from "./anthropic";
import { runOpenAITurn } from "./openai";
import { runSubscriptionTurn } from "./subscription";
import type { AssistantDef, ProviderHistory, ProviderOptions, StepHandler, TurnControl, TurnSettings } from "./types";

export function emptyHistory(provider: string): ProviderHistory {
  if (provider === "subscription") return { provider: "subscription", session: "" };
  if (provider === "openai") return { provider: "openai", messages: [] };
  return { provider: "anthropic", messages: [] };
}

export async function runAssistantTurn(
  assistant: AssistantDef,
  settings: TurnSettings,
  history: ProviderHistory,
  userText: string,
  context: string,
  onStep: StepHandler,
  control: TurnControl,
  options: ProviderOptions = {},
): Promise<ProviderHistory> {
  if (settings.provider === "subscription") {
    const session = history.provider === "subscription" ? history.session : "";
    return { provider: "subscription", session: await runSubscriptionTurn(assistant, settings, session, userText, context, onStep, control) };
  }
  if (settings.provider === "openai") {
    const messages = history.provider === "openai" ? history.messages : [];
    return { provider: "openai", messages: await runOpenAITurn(assistant, settings, messages, userText, context, onStep, control, options.openai) };
  }
  const messages = history.provider === "anthropic" ? history.messages : [];
  return {
    provider: "anthropic",
    messages: await runAnthropicTurn(assistant, settings, messages, userText, context, onStep, control, options.anthropic),
  };
}
