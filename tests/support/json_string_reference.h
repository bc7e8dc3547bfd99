// JUCE 8.0.6's JSON string writer as it was before our change to it (see
// scripts/juce-patches/json-string-runs.patch), one character at a time. The
// tests check the framework's writer against it byte for byte, and the
// benchmark times the two side by side.
#pragma once

#include <juce_core/juce_core.h>

namespace orvtest {

inline void writeEscapedCharAsBefore(juce::OutputStream& out, const unsigned short value) {
    out << "\\u" << juce::String::toHexString((int)value).paddedLeft('0', 4);
}

inline void writeJsonStringAsBefore(juce::OutputStream& out, juce::String::CharPointerType t, juce::JSON::Encoding encoding) {
    using juce::CharacterFunctions;
    for (;;) {
        const auto c = t.getAndAdvance();
        switch (c) {
            case 0: return;
            case '\"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\t': out << "\\t"; break;
            case '\r': out << "\\r"; break;
            case '\n': out << "\\n"; break;
            default:
                if (CharacterFunctions::isAsciiControlCharacter(c)) {
                    writeEscapedCharAsBefore(out, (unsigned short)c);
                } else if (encoding == juce::JSON::Encoding::utf8 || CharacterFunctions::isAscii(c)) {
                    out << juce::String::charToString(c);
                } else if (CharacterFunctions::isPartOfBasicMultilingualPlane(c)) {
                    if (CharacterFunctions::isNonSurrogateCodePoint(c)) writeEscapedCharAsBefore(out, (unsigned short)c);
                } else {
                    juce::CharPointer_UTF16::CharType codeUnits[2] = {};
                    juce::CharPointer_UTF16 utf16(codeUnits);
                    utf16.write(c);
                    for (auto& codeUnit : codeUnits) writeEscapedCharAsBefore(out, (unsigned short)codeUnit);
                }
                break;
        }
    }
}

// A string value as JSON::toString wrote it: quoted, then turned into text.
inline juce::String jsonStringAsBefore(const juce::String& s, juce::JSON::Encoding encoding) {
    juce::MemoryOutputStream mo{1024};
    mo << '"';
    writeJsonStringAsBefore(mo, s.getCharPointer(), encoding);
    mo << '"';
    return mo.toUTF8();
}

}  // namespace orvtest
