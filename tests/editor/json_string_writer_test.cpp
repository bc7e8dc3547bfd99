// The framework's JSON string writer (which the Linux web view runs over every
// script it hands to its process) against its former one-character-at-a-time
// form: byte for byte the same text for every escape class, control
// characters, characters of every UTF-8 length, malformed UTF-8, long runs and
// random mixes of all of them, in both of its encodings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/json_string_reference.h"
#include "tests/support/var_helpers.h"

namespace {

using Encoding = juce::JSON::Encoding;

// The bytes exactly as given, malformed or not (copied, never re-encoded).
juce::String raw(const std::string& bytes) { return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())); }

juce::String written(const juce::String& s, Encoding encoding) {
    return juce::JSON::toString(juce::var(s), juce::JSON::FormatOptions{}.withEncoding(encoding));
}

void expectSameAsBefore(const juce::String& s, const std::string& what) {
    for (const auto encoding : {Encoding::utf8, Encoding::ascii}) {
        const auto before = orvtest::jsonStringAsBefore(s, encoding);
        const auto now = written(s, encoding);
        // Compared as bytes: a difference in the text's own encoding counts too.
        EXPECT_EQ(std::string(now.toRawUTF8()), std::string(before.toRawUTF8()))
            << what << (encoding == Encoding::ascii ? " (ascii)" : " (utf8)");
    }
}

std::string allAscii() {
    std::string s;
    for (int c = 1; c < 128; ++c) s += static_cast<char>(c);
    return s;
}

TEST(JsonStringWriter, WritesEveryCaseAsBefore) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"plain ASCII", "window.__JUCE__.backend.emitByBackend"},
        {"quote and backslash", "\"\\"},
        {"named escapes", "\b\f\t\r\n"},
        {"escapes at both ends of a run", "\"abc\\def\n"},
        {"adjacent escapes", "\\\\\"\"\n\n"},
        {"every ASCII character", allAscii()},
        {"control characters and DEL", "\x01\x02\x0b\x0e\x1b\x1f\x7f x"},
        {"two-byte UTF-8", "B\xc3\xa4sse"},
        {"three-byte UTF-8", "\xe2\x9c\x93 \xe2\x82\xac \xee\x80\x80 \xef\xbf\xbd"},
        {"four-byte UTF-8", "a\xf0\x9f\x98\x80z\xf4\x8f\xbf\xbf"},
        {"non-ASCII next to escapes", "\"\xc3\xa4\\\xe2\x9c\x93\n\xf0\x9f\x98\x80\""},
        {"lone continuation byte", "a\x80z"},
        {"overlong encoding", "a\xc0\xafz"},
        {"encoded surrogate", "a\xed\xa0\x80z"},
        {"beyond U+10FFFF", "a\xf4\x90\x80\x80z"},
        {"truncated sequence at the end", "abc\xe2\x82"},
        {"invalid lead byte", "a\xffz\xfe"},
        {"a script as the editor sends it",
         "window.__JUCE__.backend.emitByBackend(\"orvellineMeters\", '{\"lufsM\":-14.2,\"name\":\"B\\\\u00e4sse\","
         "\"it\\'s\":null,\"wave\":\"AAAAP8zMzD4=\"}')"},
    };
    for (const auto& [what, bytes] : cases) expectSameAsBefore(raw(bytes), what);

    // A run much longer than the stream's first block, with escapes among it.
    std::string longRun;
    for (int i = 0; i < 20000; ++i) longRun += i % 997 == 0 ? "\"\\\n\xc3\xa4" : "AbZ+/09=";
    expectSameAsBefore(raw(longRun), "a long run");
}

TEST(JsonStringWriter, WritesRandomMixesAsBefore) {
    // Pieces of every class, strung together at random.
    const std::vector<std::string> pieces = {
        "a", "Zz09", "+/=", " ", "~", "\x7f", "\"", "\\", "'", "\b", "\f", "\t", "\r", "\n", "\x01", "\x1f",
        "\xc3\xa4", "\xe2\x9c\x93", "\xf0\x9f\x98\x80", "\x80", "\xc0", "\xed\xa0\x80", "\xff"};
    std::mt19937 rng(20261226);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1), length(0, 40);
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        for (size_t i = length(rng); i > 0; --i) s += pieces[piece(rng)];
        expectSameAsBefore(raw(s), "mix " + std::to_string(n));
        if (HasFailure()) return;
    }
}

TEST(JsonStringWriter, EscapesKeysValuesAndEscapeStringAsBefore) {
    const auto text = raw("q\"b\\n\n\xc3\xa4\x01 end");
    // Inside a command object as the web view sends it, as key and as value.
    const auto command = orvtest::object({{"cmd", "evaluateJavascript"},
                                          {"params", orvtest::object({{"script", text}, {"requireCallback", true}})}});
    EXPECT_TRUE(juce::JSON::toString(command).contains(orvtest::jsonStringAsBefore(text, Encoding::utf8)));
    auto* keyed = new juce::DynamicObject();
    keyed->setProperty(juce::Identifier(text), 1);
    EXPECT_TRUE(juce::JSON::toString(juce::var(keyed)).contains(orvtest::jsonStringAsBefore(text, Encoding::utf8)));
    // escapeString: the ASCII encoding without the quotes.
    const auto quoted = orvtest::jsonStringAsBefore(text, Encoding::ascii);
    EXPECT_EQ(juce::JSON::escapeString(text), quoted.substring(1, quoted.length() - 1));
}

}  // namespace

// The framework's parser (which reads every message from the web view):
// within its nesting limit as before, past it an error, where it used to
// recurse until the stack ran out.
TEST(FrameworkJsonParser, RefusesNestingPastItsLimit) {
    for (const int depth : {512, 513, 100000}) {
        const std::string text = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
        juce::var parsed;
        EXPECT_EQ(juce::JSON::parse(juce::String(text), parsed).wasOk(), depth <= 512) << depth;
    }
    EXPECT_TRUE(juce::JSON::fromString(std::string(100000, '[')).isVoid());
}
