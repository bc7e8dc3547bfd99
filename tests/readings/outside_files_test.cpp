// The outside reader's JSON checks and the framework parser's nesting limit.
// (Hostile files themselves: test_hostile_entries.py.)
#include <gtest/gtest.h>

#include <string>

#include "readings/OutsideFiles.h"

using namespace orvelline;

TEST(OutsideJson, DepthIsCountedOutsideStringsOnly) {
    const std::string deepString = "{\"a\": \"" + std::string(200, '[') + "\"}";
    const std::string quoted = "{\"a\": \"\\\"" + std::string(200, '{') + "\"}";
    const std::string singleQuoted = "['" + std::string(200, '[') + "']";
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"[[[\"a\"]]]", true},
        {deepString, true},    // brackets in a string
        {quoted, true},        // after an escaped quote, still in the string
        {singleQuoted, true},  // the framework reads '...' as a string too
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
        {std::string(1000000, '['), false},
        {"", false},
        {"   ", false},
        {"nope", false},
    };
    for (const auto& c : cases) {
        const auto r = parseOutsideJson(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size())));
        EXPECT_EQ(r.ok, c.ok) << c.text.substr(0, 80);
        if (!c.ok && c.text.size() > 64) EXPECT_EQ(r.problem, "it is nested more than 64 levels deep");
    }
}

TEST(OutsideJson, NulEscapesAreReportedAndReadAsReplacementCharacters) {
    const auto nul = parseOutsideJson(R"({"a": "x\u0000y", "b": 'z\u0000'})");
    ASSERT_TRUE(nul.ok);
    EXPECT_TRUE(nul.holdsNul);
    EXPECT_EQ(nul.value["a"].toString(), juce::String("x") + juce::String::charToString(0xFFFD) + "y");
    // An escaped backslash followed by "u0000" is text, not a NUL.
    const auto text = parseOutsideJson(R"({"a": "x\\u0000y"})");
    ASSERT_TRUE(text.ok);
    EXPECT_FALSE(text.holdsNul);
    EXPECT_EQ(text.value["a"].toString(), "x\\u0000y");
}

TEST(FrameworkJson, RefusesNestingPastItsLimit) {
    // The framework's own parser: within its limit as before, past it an error
    // (it used to recurse until the stack ran out).
    for (const int depth : {512, 513, 100000}) {
        const std::string text = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
        juce::var parsed;
        const auto result = juce::JSON::parse(juce::String(text), parsed);
        EXPECT_EQ(result.wasOk(), depth <= 512) << depth;
    }
    EXPECT_TRUE(juce::JSON::fromString(std::string(100000, '[')).isVoid());
}
