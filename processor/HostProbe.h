#pragma once

class OrvellineAudioProcessor;

// Support for the plug-in host tests. When the environment variable
// ORVELLINE_HOST_PROBE names a file, every processor appends one JSON line
// there when it is reset, releases its resources or is destroyed: the wrapper it ran in, its registry entry and the
// peers it saw, its reference choice and the latest block's reference source,
// the reference meters, the host transport it copied and its beat log.
// Without the variable nothing is written.
namespace orvelline::hostProbe {

// Whether the variable was set; read once, at the first call (the
// processor's constructor makes that call on the message thread).
bool enabled();

// From reset, releaseResources and the destructor; nothing at all when the
// probe is off.
void instanceEnding(OrvellineAudioProcessor& processor);

}  // namespace orvelline::hostProbe
