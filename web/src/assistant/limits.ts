// What both web providers' loops share: the limits of a turn and the texts a
// turn ends with when it stops at one.
export const maxRequests = 24;
export const maxTokens = 4000;

// The answer kept for a tool call the turn did not run, so the history stays
// one the provider accepts.
export const notRunText = "Not run: the turn ended.";
export const limitText = `I stopped here: this turn reached its limit of ${maxRequests} requests, and what I was about to do next was not run. Say go on and I'll pick it up.`;
