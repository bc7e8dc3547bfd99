// The depth-limited JSON reader: what it takes, what it refuses, and how deep
// a text may nest before it stops.
#include <gtest/gtest.h>

#include <string>

#include "readings/JsonParse.h"

namespace {

using orvelline::JsonParse;
using orvelline::parseJson;

// Repeats open and close the same number of times around inner, so depth is the exact count of
// containers. nested(2, "[", "1", "]") gives [[1]], and an opener such as {"a": puts each level in
// as the value of the one before.
std::string nested(int depth, const char* open, const char* inner, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(JsonParse, CasesAgainstStrictJson) {
    struct Row {
        // A std::string rather than a char pointer, because one row holds a real NUL byte and
        // passes its length of 10 to keep the text after it.
        std::string text;
        JsonParse outcome;
        const char* asJson;  // the value written back by the framework, when ok
    };
    // The limit is inclusive: 64 levels parse, 65 do not. 100000 unclosed brackets give tooDeep,
    // not invalid, so the depth stop comes before the missing ends are noticed. Numbers are uneven
    // at the extremes: 1e-400 sinks to 0.0, while 1e400 is refused.
    const std::vector<Row> rows = {
        {R"( {"a": [1, -2, 3.5, true, false, null], "b": {"c": "d"}} )", JsonParse::ok,
         R"({"a": [1, -2, 3.5, true, false, null], "b": {"c": "d"}})"},
        {R"({"a": 1, "a": 2})", JsonParse::ok, R"({"a": 2})"},
        {R"("tab\tquote\"slash\/back\\")", JsonParse::ok, R"("tab\tquote\"slash/back\\")"},
        {"\"B\xc3\xa4sse \\u20ac \\ud83c\\udfb8\"", JsonParse::ok, "\"B\xc3\xa4sse \xe2\x82\xac \xf0\x9f\x8e\xb8\""},
        {R"("a\u0000b")", JsonParse::ok, "\"a\xef\xbf\xbd" "b\""},
        {R"("\ud800 \udc00")", JsonParse::ok, "\"\xef\xbf\xbd \xef\xbf\xbd\""},
        {"[2147483647, 2147483648, -9223372036854775808, 1e2, 1E-2, -0.0, 1e-400]", JsonParse::ok,
         "[2147483647, 2147483648, -9223372036854775808, 100.0, 0.01, -0.0, 0.0]"},
        {"99999999999999999999", JsonParse::ok, "1.0e20"},
        {nested(64, "[", "1", "]"), JsonParse::ok, nullptr},
        {nested(65, "[", "1", "]"), JsonParse::tooDeep, nullptr},
        {nested(100000, "[", "", "]"), JsonParse::tooDeep, nullptr},
        {nested(100000, R"({"a": )", "1", "}"), JsonParse::tooDeep, nullptr},
        {std::string(100000, '['), JsonParse::tooDeep, nullptr},
        {"", JsonParse::invalid, nullptr},
        {R"({"a": 1,})", JsonParse::invalid, nullptr},
        {"[1,]", JsonParse::invalid, nullptr},
        {R"({"a": 1} {"b": 2})", JsonParse::invalid, nullptr},
        {R"({"a": 1}})", JsonParse::invalid, nullptr},
        {"{'a': 1}", JsonParse::invalid, nullptr},
        {"[NaN]", JsonParse::invalid, nullptr},
        {"[Infinity]", JsonParse::invalid, nullptr},
        {"[1e400]", JsonParse::invalid, nullptr},
        {"[-1e999]", JsonParse::invalid, nullptr},
        {"[" + std::string(400, '9') + "]", JsonParse::invalid, nullptr},
        {"[01]", JsonParse::invalid, nullptr},
        {"[1.]", JsonParse::invalid, nullptr},
        {"[+1]", JsonParse::invalid, nullptr},
        {"[tru]", JsonParse::invalid, nullptr},
        {R"({"": 1})", JsonParse::invalid, nullptr},
        {"\"raw\nline\"", JsonParse::invalid, nullptr},
        {std::string("\"nul\0byte\"", 10), JsonParse::invalid, nullptr},
        {"\"\xff\"", JsonParse::invalid, nullptr},
        {"\"\xc0\xaf\"", JsonParse::invalid, nullptr},          // an overlong "/"
        {"\"\xed\xa0\x80\"", JsonParse::invalid, nullptr},      // a surrogate in UTF-8
        {"\"\xe2\x82\"", JsonParse::invalid, nullptr},          // cut short
        {R"("\x41")", JsonParse::invalid, nullptr},
        {R"("\u12G4")", JsonParse::invalid, nullptr},
        {R"("unterminated)", JsonParse::invalid, nullptr},
    };
    for (const auto& row : rows) {
        // Cut to 80 characters because the deepest rows run to hundreds of thousands.
        SCOPED_TRACE(row.text.substr(0, 80));
        // A fresh marker for each row, so a refused text that still wrote part of a result would
        // show.
        juce::var value("untouched");
        const auto outcome = parseJson(std::string_view(row.text), value);
        EXPECT_EQ(outcome, row.outcome);
        if (outcome != JsonParse::ok) {
            EXPECT_EQ(value.toString(), "untouched");
        } else if (row.asJson != nullptr) {
            // Comparing text also tells number kinds apart: 1e2 must come back as 100.0, not 100.
            EXPECT_EQ(juce::JSON::toString(value, true).toStdString(), row.asJson);
        }
    }
}

TEST(JsonParse, NumberKindsAndTheNulFlag) {
    juce::var v;
    // 3000000000 is above the 32-bit maximum of 2147483647, so it needs the 64-bit kind.
    ASSERT_EQ(parseJson(std::string_view("[7, 3000000000, 2.5]"), v), JsonParse::ok);
    EXPECT_TRUE(v[0].isInt());
    EXPECT_TRUE(v[1].isInt64());
    EXPECT_TRUE(v[2].isDouble());

    // Starts as true so that the check for false proves the call cleared it.
    bool nul = true;
    ASSERT_EQ(parseJson(std::string_view(R"({"a": "b"})"), v, orvelline::kJsonMaxDepth, &nul), JsonParse::ok);
    EXPECT_FALSE(nul);
    // The raw literal hands the parser a six-character escape, not a NUL byte. The flag is false
    // from the call before, so true can only come from this one.
    ASSERT_EQ(parseJson(juce::String(R"({"a": "b\u0000"})"), v, orvelline::kJsonMaxDepth, &nul), JsonParse::ok);
    EXPECT_TRUE(nul);

    // A limit of the caller's own.
    EXPECT_EQ(parseJson(std::string_view(R"({"a": {"b": 1}})"), v, 1), JsonParse::tooDeep);
    // The outer object is level 1 and the inner one level 2, so a limit of 2 just admits this
    // text.
    EXPECT_EQ(parseJson(std::string_view(R"({"a": {"b": 1}})"), v, 2), JsonParse::ok);
}

}  // namespace
