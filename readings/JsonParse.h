#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// A JSON reader for text that comes from outside the process (a peer on a
// socket, a file another program wrote). The framework's own parser recurses
// once per nesting level with no limit, so a text of a few hundred kilobytes
// of "[" overflows the stack of whichever thread reads it; this one stops at
// a depth limit and reports it.
namespace orvelline {

// Deep enough for anything this program or its peers write (the deepest
// reply from Live nests 8 levels), shallow enough for any thread's stack.
inline constexpr int kJsonMaxDepth = 64;

enum class JsonParse { ok, invalid, tooDeep };

// Parses one JSON value from UTF-8 bytes, strictly as RFC 8259 has it: white
// space around the value and nothing else, no comments, no single quotes, no
// NaN or Infinity, valid UTF-8 only. Objects and arrays nest at most maxDepth
// levels. Numbers become what the framework's parser makes of them (int
// while it fits, then int64, then double); one too large for a double is
// invalid. An empty property name is invalid (the framework's objects cannot
// hold one); of repeated names the last one counts. "\u0000", which a
// framework string cannot hold, and an unpaired UTF-16 surrogate become
// U+FFFD; nulSeen, when given, says whether any "\u0000" was met. `out` is
// set only when the outcome is ok.
JsonParse parseJson(std::string_view utf8, juce::var& out, int maxDepth = kJsonMaxDepth, bool* nulSeen = nullptr);
JsonParse parseJson(const juce::String& text, juce::var& out, int maxDepth = kJsonMaxDepth, bool* nulSeen = nullptr);

}  // namespace orvelline
