// The plain Live command function every assistant tool speaks through: one
// Remote Script command by the Live native's "command" action, its result, or
// a failure whose message is a sentence for the model.
//
// LiveCommand     (type, params {}) → the command's result.
// commandOver(request) → a LiveCommand over a request function that answers
//   as the plug-in does ({ok, rttMs, error, result}, or null when the plug-in
//   gave no reply); tests hand it one that speaks to the fake Live.
// liveCommand     the page's own, over the Live native.
import { liveRequest, type LiveReply } from "../backend/backend";

export type LiveCommand = (type: string, params?: Record<string, unknown>) => Promise<unknown>;
export type LiveRequest = (type: string, params: Record<string, unknown>) => Promise<LiveReply | null>;

export const notConnectedText = "Orvelline is not connected to Live (Settings → Live).";

export const commandOver =
  (request: LiveRequest): LiveCommand =>
  async (type, params = {}) => {
    const reply = await request(type, params);
    if (reply === null) throw new Error(notConnectedText);
    if (!reply.ok) throw new Error(reply.error !== "" ? reply.error : `${type} failed`);
    return reply.result;
  };

export const liveCommand: LiveCommand = commandOver(liveRequest);
