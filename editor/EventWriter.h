#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Writers for the page events. Both events are written once, by functions
// templated on the writer, so the two forms below always carry the same keys
// and values:
//
// - JsonEventWriter writes the script the web view runs for an event,
//   window.__JUCE__.backend.emitByBackend("<id>", '<JSON>'), as the
//   framework's emit writes it (its JSON, with backslashes and single quotes
//   escaped once more for the quoted literal), except that characters beyond
//   ASCII travel as \u escapes (see escaped()). Its buffer is kept between
//   events: once it has grown, writing an event allocates nothing.
// - VarEventWriter builds the same event as a framework value, for the tests
//   and tools that read an event as an object.
//
// Every value call takes the key it is stored under (nullptr inside arrays and
// for the outermost object).
//
// A JsonEventWriter may be told to mark repeats (markRepeats): a float array
// of the outermost object whose bytes equal what the writer last wrote under
// that key then goes as the text "=" (never a Base64 text, whose length is a
// multiple of four), which the page reads as "the same as the last value under
// this key". Every so many events, and for a while after forgetRepeats (a new
// page, an event that could not be delivered), every array goes in full.
namespace orvelline {

class JsonEventWriter {
public:
    JsonEventWriter() = default;

    // Starts a new script for the event id (the buffer is reused).
    void begin(const char* eventId);
    // Closes the script; text() is then complete.
    void end();

    void object(const char* key);
    void endObject();
    void array(const char* key);
    void endArray();

    void number(const char* key, double value);  // null when not finite
    void integer(const char* key, int64_t value);
    void boolean(const char* key, bool value);
    void string(const char* key, const juce::String& value);
    void text(const char* key, const char* utf8);
    // Standard Base64 of the little-endian bytes of count float32 values.
    void floats(const char* key, const float* values, size_t count);
    // An array of numbers (each float widened to a double).
    void numbers(const char* key, const float* values, size_t count);
    // Any framework value (objects, arrays, strings, numbers, booleans).
    void value(const char* key, const juce::var& v);

    // Marks repeated arrays from now on, with every fullEvery-th event whole
    // (fullEvery 0: never marks, as at the start).
    void markRepeats(int fullEvery);
    // The next events events go whole (the receiver may have lost what was
    // sent before).
    void forgetRepeats(int events = 1);
    // Whether the event being written carries every array whole (always so
    // without markRepeats).
    bool carriesWhole() const noexcept { return fullEvery == 0 || whole; }
    // The mark a repeated array goes as.
    static constexpr const char* kRepeatMark = "=";

    const char* data() const noexcept { return buffer.data(); }
    size_t size() const noexcept { return length; }
    // The script as the framework's text (this copies it).
    juce::String script() const;
    // The event's JSON alone, with the literal's escapes undone (for tests).
    juce::String json() const;

private:
    char* room(size_t n);
    void put(char c) { *room(1) = c; ++length; }
    void put(const char* s, size_t n);
    void put(const char* s);
    void separator(const char* key);
    void escaped(const char* utf8, size_t n);

    std::vector<char> buffer;
    size_t length = 0;
    // The last bytes written under each key of the outermost object.
    struct Sent {
        const char* key;
        std::vector<unsigned char> bytes;
    };
    std::vector<Sent> sent;
    int fullEvery = 0;
    int sinceFull = 0;
    int wholeEvents = 0;
    bool whole = true;  // this event carries every array whole
    size_t prefixLength = 0;
    static constexpr int kMaxDepth = 32;
    bool first[kMaxDepth] = {};
    int depth = 0;
};

class VarEventWriter {
public:
    void begin(const char*) { stack.clear(); result = juce::var(); }
    void end() {}

    void object(const char* key);
    void endObject() { close(); }
    void array(const char* key);
    void endArray() { close(); }

    void number(const char* key, double value) { add(key, value); }
    void integer(const char* key, int64_t value);
    void boolean(const char* key, bool value) { add(key, value); }
    void string(const char* key, const juce::String& value) { add(key, value); }
    void text(const char* key, const char* utf8) { add(key, juce::String::fromUTF8(utf8)); }
    void floats(const char* key, const float* values, size_t count);
    void numbers(const char* key, const float* values, size_t count);
    void value(const char* key, const juce::var& v) { add(key, v); }

    const juce::var& get() const noexcept { return result; }

private:
    struct Open {
        juce::var value;
        const char* key;
    };
    void add(const char* key, const juce::var& v);
    void close();

    std::vector<Open> stack;
    juce::var result;
};

}  // namespace orvelline
