// The subscription provider: a turn through Claude Code on this computer.
//
// runSubscriptionTurn(assistant, settings, session, userText, context,
//   onStep, control) → the new Claude Code session id.
import type { AssistantDef, StepHandler, TurnControl, TurnSettings } from "./types";

export const subscriptionMissing = "The Claude subscription provider is not part of this page yet: choose Claude API key or OpenAI in Settings.";

export async function runSubscriptionTurn(
  _assistant: AssistantDef,
  _settings: TurnSettings,
  _session: string,
  _userText: string,
  _context: string,
  _onStep: StepHandler,
  _control: TurnControl,
): Promise<string> {
  throw new Error(subscriptionMissing);
}
