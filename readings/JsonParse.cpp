/*
 * Reads JSON by recursive descent into a juce::var, with one cursor, p, moving over the caller's
 * bytes. parseValue picks a reader from the first character, and parseObject and parseArray call
 * it again for what they hold, passing the nesting depth down. A reader that fails records the
 * reason through fail and returns false, and its callers pass that false straight up, so the first
 * problem met decides the outcome. The result grows in a local value and reaches the caller only
 * after the whole text has been consumed.
 */
#include "readings/JsonParse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orvelline {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Writes one code point in the shortest UTF-8 form: six low bits for each continuation byte, the
// rest in the lead byte. U+20AC gives E2 82 AC. It does no checking, so the caller must pass
// neither a surrogate nor a value past 0x10FFFF; parseString replaces lone surrogates first.
void appendUtf8(std::string& out, uint32_t c) {
    const auto u = (uint32_t)c;
    if (u < 0x80) {
        out.push_back((char)u);
    } else if (u < 0x800) {
        out.push_back((char)(0xC0 | (u >> 6)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back((char)(0xE0 | (u >> 12)));
        out.push_back((char)(0x80 | ((u >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | (u >> 18)));
        out.push_back((char)(0x80 | ((u >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((u >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    }
}

// Good for one run, as nothing sets p back to the start. It points into the caller's bytes without
// copying them, so they must outlive it.
class Parser {
public:
    Parser(std::string_view text, int limit, bool* nul) : p(text.data()), end(text.data() + text.size()), maxDepth(limit), nulSeen(nul) {}

    JsonParse run(juce::var& out) {
        juce::var value;
        skipSpace();
        if (!parseValue(value, 0)) return failure;
        skipSpace();
        // Anything left after the value makes the text invalid: "1 2" stops here with p on the 2.
        if (p != end) return JsonParse::invalid;
        out = std::move(value);
        return JsonParse::ok;
    }

private:
    // Always returns false, so a reader can record the reason and leave in one statement. Callers
    // of a failed reader must return false without calling this again, or tooDeep would be
    // overwritten by invalid.
    bool fail(JsonParse why = JsonParse::invalid) {
        failure = why;
        return false;
    }

    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }

    // Compares up to the end of the word and no further. In "truex" the x is left for the caller,
    // which finds neither a separator nor the end there and refuses it.
    bool literal(const char* word) {
        for (; *word != 0; ++word, ++p)
            if (p >= end || *p != *word) return fail();
        return true;
    }

    // depth counts the containers already open around this value. With a limit of 1, "[]" opens at
    // depth 1 and passes, while the inner bracket of "[[]]" reaches 2 and is tooDeep. Any
    // character that starts no other kind of value goes to parseNumber, which refuses it unless it
    // is a minus sign or a digit.
    bool parseValue(juce::var& out, int depth) {
        if (p >= end) return fail();
        switch (*p) {
            case '{': return parseObject(out, depth + 1);
            case '[': return parseArray(out, depth + 1);
            case '"': {
                std::string text;
                if (!parseString(text)) return false;
                out = juce::String::fromUTF8(text.data(), (int)text.size());
                return true;
            }
            case 't': out = true; return literal("true");
            case 'f': out = false; return literal("false");
            case 'n': out = juce::var(); return literal("null");
            default: return parseNumber(out);
        }
    }

    bool parseObject(juce::var& out, int depth) {
        if (depth > maxDepth) return fail(JsonParse::tooDeep);
        ++p;  // '{'
        // The var takes a counted reference at once, so the object is released on each early
        // return below. The raw pointer stays valid because out keeps holding the object while its
        // properties are read.
        auto* object = new juce::DynamicObject();
        out = juce::var(object);
        skipSpace();
        if (p < end && *p == '}') {
            ++p;
            return true;
        }
        for (;;) {
            skipSpace();
            // Also reached after a comma, so a trailing comma as in {"a":1,} fails here on the
            // closing brace.
            if (p >= end || *p != '"') return fail();
            std::string name;
            if (!parseString(name)) return false;
            if (name.empty()) return fail();
            skipSpace();
            if (p >= end || *p != ':') return fail();
            ++p;
            skipSpace();
            juce::var value;
            if (!parseValue(value, depth)) return false;
            object->setProperty(juce::Identifier(juce::String::fromUTF8(name.data(), (int)name.size())), value);
            skipSpace();
            if (p >= end) return fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                return true;
            }
            return fail();
        }
    }

    bool parseArray(juce::var& out, int depth) {
        if (depth > maxDepth) return fail(JsonParse::tooDeep);
        ++p;  // '['
        // Items gather here and move into out only at the closing bracket. A trailing comma fails
        // too: parseValue meets the bracket and parseNumber refuses it.
        juce::Array<juce::var> items;
        skipSpace();
        if (p < end && *p == ']') {
            ++p;
            out = juce::var(std::move(items));
            return true;
        }
        for (;;) {
            skipSpace();
            juce::var value;
            if (!parseValue(value, depth)) return false;
            items.add(std::move(value));
            skipSpace();
            if (p >= end) return fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                out = juce::var(std::move(items));
                return true;
            }
            return fail();
        }
    }

    // Reads four hexadecimal digits, or returns -1 and leaves p where it was. It does not call
    // fail, because a bad second half of a surrogate pair is first handled by going back.
    int hex4() {
        if (end - p < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar)(unsigned char)p[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        p += 4;
        return value;
    }

    // One UTF-8 sequence starting at p, checked (no overlong forms, no
    // surrogates, nothing past U+10FFFF) and copied.
    bool copyUtf8(std::string& out) {
        const auto b0 = (unsigned char)*p;
        int length;
        uint32_t least;
        if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, least = 0x80;
        else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, least = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, least = 0x10000;
        else return fail();
        if (end - p < length) return fail();
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        uint32_t c = b0 & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto b = (unsigned char)p[i];
            if ((b & 0xC0) != 0x80) return fail();
            c = (c << 6) | (b & 0x3F);
        }
        // The lead byte alone cannot rule these out. E0 80 80 decodes to 0, below the 0x800 that
        // three bytes must reach, and ED A0 80 decodes to the surrogate 0xD800.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail();
        out.append(p, (size_t)length);
        p += length;
        return true;
    }

    // Copies plain ASCII in runs and stops at each byte that needs a decision: the closing quote,
    // a control character (refused unescaped), a byte of a longer UTF-8 sequence or a backslash.
    // Property names come through here as well as values.
    bool parseString(std::string& out) {
        ++p;  // '"'
        for (;;) {
            const char* run = p;
            while (p < end && *p != '"' && *p != '\\' && (unsigned char)*p >= 0x20 && (unsigned char)*p < 0x80) ++p;
            out.append(run, (size_t)(p - run));
            if (p >= end) return fail();
            const auto c = (unsigned char)*p;
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20) return fail();
            if (c >= 0x80) {
                if (!copyUtf8(out)) return false;
                continue;
            }
            // a backslash
            if (++p >= end) return fail();
            const char e = *p++;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    const int unit = hex4();
                    if (unit < 0) return fail();
                    uint32_t code = (uint32_t)unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // a high surrogate: a low one must follow to make a pair
                        const char* back = p;
                        int low = -1;
                        if (end - p >= 2 && p[0] == '\\' && p[1] == 'u') {
                            p += 2;
                            low = hex4();
                        }
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D <<
                            // 10) + 0x200 = 0x1F600.
                            code = 0x10000 + (((uint32_t)unit - 0xD800) << 10) + ((uint32_t)low - 0xDC00);
                        } else {
                            p = back;
                            code = kReplacement;
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        code = kReplacement;
                    } else if (unit == 0) {
                        if (nulSeen != nullptr) *nulSeen = true;
                        code = kReplacement;
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return fail();
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand first, since from_chars alone would accept other forms, and
    // notes on the way what the range decision at the end needs.
    bool parseNumber(juce::var& out) {
        const char* start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p >= end || !isDigit(*p)) return fail();
        const char* digits = p;
        // A leading zero stands alone: "01" ends after the 0, and the caller then refuses the 1.
        if (*p == '0') {
            ++p;
        } else {
            while (p < end && isDigit(*p)) ++p;
        }
        const auto integerDigits = (int)(p - digits);
        bool whole = true;
        int leadingFractionZeros = 0;
        bool fractionAllZero = true;
        if (p < end && *p == '.') {
            whole = false;
            ++p;
            if (p >= end || !isDigit(*p)) return fail();
            const bool integerZero = integerDigits == 1 && *digits == '0';
            // Zeros directly after the point matter only when the integer part is 0, as they then
            // place the first significant digit.
            bool counting = integerZero;
            while (p < end && isDigit(*p)) {
                if (*p != '0') counting = false, fractionAllZero = false;
                else if (counting) ++leadingFractionZeros;
                ++p;
            }
        }
        long exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p >= end || !isDigit(*p)) return fail();
            while (p < end && isDigit(*p)) {
                // Stops growing at six digits, so a long exponent cannot overflow; 999999 is the
                // most it reaches. The remaining digits are still consumed.
                if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            if (negativeExponent) exponent = -exponent;
        }

        if (whole) {
            uint64_t magnitude = 0;
            bool fits = true;
            for (const char* d = digits; d < p; ++d) {
                const auto digit = (uint64_t)(*d - '0');
                // Tests for overflow before multiplying. An integer too big for 64 bits is not an
                // error; it falls through and is read as a double.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (fits && magnitude < (1ull << 31)) {
                out = negative ? -(int)magnitude : (int)magnitude;
                return true;
            }
            if (fits && (magnitude <= (uint64_t)std::numeric_limits<int64_t>::max() ||
                         (negative && magnitude == (uint64_t)std::numeric_limits<int64_t>::max() + 1))) {
                // The unsigned subtraction also covers the lowest int64, whose magnitude of 2^63
                // has no positive int64 to negate.
                out = negative ? (juce::int64)(0 - magnitude) : (juce::int64)magnitude;
                return true;
            }
        }

        double value = 0.0;
        const auto [at, error] = std::from_chars(start, p, value);
        if (error == std::errc::result_out_of_range) {
            // Too small for a double is zero; too large is refused. The
            // decimal exponent of the first significant digit tells them apart.
            const bool integerZero = integerDigits == 1 && *digits == '0';
            // Power of ten of the first significant digit before the exponent applies: 12.5 gives
            // 1 and 0.001 gives -3. So 1e-400 sums to -400 and becomes zero, while 12.5e400 sums
            // to 401 and is refused.
            const long scale = integerZero ? (fractionAllZero ? 0 : -(leadingFractionZeros + 1)) : integerDigits - 1;
            if (scale + exponent > 0) return fail();
            value = negative ? -0.0 : 0.0;
        } else if (error != std::errc() || at != p || !std::isfinite(value)) {
            return fail();
        }
        out = value;
        return true;
    }

    const char* p;
    const char* const end;
    const int maxDepth;
    bool* const nulSeen;
    JsonParse failure = JsonParse::invalid;
};

}  // namespace

JsonParse parseJson(std::string_view utf8, juce::var& out, int maxDepth, bool* nulSeen) {
    // Cleared before parsing, so a flag left over from an earlier call cannot show through. It may
    // be set even when the parse then fails.
    if (nulSeen != nullptr) *nulSeen = false;
    return Parser(utf8, maxDepth, nulSeen).run(out);
}

JsonParse parseJson(const juce::String& text, juce::var& out, int maxDepth, bool* nulSeen) {
    return parseJson(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), out, maxDepth, nulSeen);
}

}  // namespace orvelline
