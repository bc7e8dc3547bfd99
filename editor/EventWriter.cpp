/*
 * Turns one event into either the script text a web view runs or a tree of framework values. In
 * the script writer, begin() lays down the call's prefix, every value then passes through
 * separator() for its comma and key and is appended at length, and end() closes the literal, which
 * json() relies on. The depth counter and its first[] flags decide where commas go. The value
 * writer instead keeps a stack of open containers and hands each to its parent when it closes.
 */
#include "editor/EventWriter.h"

#include "editor/MetersEvent.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstring>

namespace orvelline {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value, so three bytes take two
// lookups.
struct PairTable {
    char pairs[4096][2];
    PairTable() {
        for (int v = 0; v < 4096; ++v) {
            // v stays below 4096, so v >> 6 is a valid index without a mask. For example v = 64
            // gives "BA".
            pairs[v][0] = kBase64[v >> 6];
            pairs[v][1] = kBase64[v & 63];
        }
    }
};
// The table is filled on the first call and shared from then on.
const PairTable& pairTable() {
    static const PairTable table;
    return table;
}

// Base64 of n bytes into out (4 * ceil(n / 3) characters).
size_t base64(const unsigned char* in, size_t n, char* out) {
    const auto& t = pairTable().pairs;
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Packs three bytes into 24 bits, read as two 12-bit halves: 4D 61 6E gives 4D6 and 16E,
        // which are "TW" and "Fu".
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, t[v >> 12], 2);
        std::memcpy(o + 2, t[v & 4095], 2);
        o += 4;
    }
    // One or two bytes are left over. A lone 4D becomes "TQ==": the missing bytes count as zero
    // bits and each missing character is '='.
    if (i < n) {
        const bool two = i + 1 < n;
        const uint32_t v = (uint32_t(in[i]) << 16) | (two ? uint32_t(in[i + 1]) << 8 : 0u);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = two ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

// ---------------------------------------------------------------------------
// JsonEventWriter

char* JsonEventWriter::room(size_t n) {
    // At least doubling keeps repeated small puts cheap. Growing may move the buffer, so a pointer
    // from an earlier room() call must not be used after a later one. length is left alone: the
    // caller adds what it really wrote.
    if (length + n > buffer.size()) buffer.resize(std::max(buffer.size() * 2, length + n + 4096));
    return buffer.data() + length;
}

void JsonEventWriter::put(const char* s, size_t n) {
    std::memcpy(room(n), s, n);
    length += n;
}

void JsonEventWriter::put(const char* s) { put(s, std::strlen(s)); }

void JsonEventWriter::markRepeats(int every) {
    fullEvery = std::max(every, 0);
    sinceFull = 0;
    // The receiver has no agreed earlier values yet, so the next event goes whole.
    forgetRepeats();
}

// A longer run already pending wins: asking for 2 while 5 are due leaves 5.
void JsonEventWriter::forgetRepeats(int events) { wholeEvents = std::max(wholeEvents, std::max(events, 1)); }

void JsonEventWriter::begin(const char* eventId) {
    if (fullEvery > 0) {
        // While whole events are owed, the short circuit leaves sinceFull uncounted. With
        // fullEvery 3, a whole event is followed by two that may carry marks, then the third is
        // whole again.
        whole = wholeEvents > 0 || ++sinceFull >= fullEvery;
        if (whole) sinceFull = 0;
        if (wholeEvents > 0) --wholeEvents;
    }
    length = 0;
    depth = 0;
    first[0] = true;
    put("window.__JUCE__.backend.emitByBackend(\"");
    put(eventId);
    put("\", '");
    // json() starts reading here, just after the opening quote of the literal.
    prefixLength = length;
}

void JsonEventWriter::end() { put("');"); }

void JsonEventWriter::separator(const char* key) {
    // The flag belongs to the current level, so a nested container's values don't affect the
    // commas of its parent.
    if (!first[depth]) put(',');
    first[depth] = false;
    if (key != nullptr) {
        put('"');
        escaped(key, std::strlen(key));
        put("\":", 2);
    }
}

// A JSON string's content (as the framework escapes it), then escaped again
// for the single-quoted script literal: every backslash doubled, ' as \'.
// Characters beyond ASCII are written as \uXXXX escapes (UTF-16 units), so
// the script is plain ASCII. (The framework's pipe to the web view on Linux
// used to send a text's character count as its byte count and cut any message
// holding other characters short; scripts/juce-patches/webview-pipe-utf8.patch
// mends that, and the escapes keep the events whole on a JUCE without it.)
void JsonEventWriter::escaped(const char* s, size_t n) {
    // Room is reserved once for the worst case, because the code below writes through o without
    // checking. length moves only at the end, by what was used.
    char* o = room(7 * n);  // the longest form of one byte is \\u00XX (a 4-byte character: 14 for 4)
    char* const start = o;
    static constexpr char hex[] = "0123456789abcdef";
    auto unit = [&o](uint32_t u) {
        std::memcpy(o, "\\\\u", 3);
        o[3] = hex[(u >> 12) & 15];
        o[4] = hex[(u >> 8) & 15];
        o[5] = hex[(u >> 4) & 15];
        o[6] = hex[u & 15];
        o += 7;
    };
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // One UTF-8 sequence (the framework's texts are valid UTF-8).
            const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            uint32_t cp = c & (len == 4 ? 0x07u : len == 3 ? 0x0Fu : 0x1Fu);
            size_t k = 1;
            for (; k < len && i + k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
            // Skips the bytes consumed, less the one the loop itself adds. A sequence cut off by
            // the end of the text stops at n.
            i += k - 1;
            if (cp >= 0x10000) {
                // Beyond 16 bits a character needs a surrogate pair: 1F600 less 10000 is F600,
                // which splits into D83D and DE00.
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
            continue;
        }
        switch (c) {
            // The script literal reduces the two backslashes to one, which then escapes the quote
            // for the JSON parser.
            case '"': *o++ = '\\'; *o++ = '\\'; *o++ = '"'; break;
            case '\\': std::memcpy(o, "\\\\\\\\", 4); o += 4; break;
            // Only the literal needs this escape, since JSON has none for a single quote; hence
            // one backslash, not two.
            case '\'': *o++ = '\\'; *o++ = '\''; break;
            case '\b': std::memcpy(o, "\\\\b", 3); o += 3; break;
            case '\f': std::memcpy(o, "\\\\f", 3); o += 3; break;
            case '\t': std::memcpy(o, "\\\\t", 3); o += 3; break;
            case '\r': std::memcpy(o, "\\\\r", 3); o += 3; break;
            case '\n': std::memcpy(o, "\\\\n", 3); o += 3; break;
            default:
                if (c < 32) {
                    std::memcpy(o, "\\\\u00", 5);
                    o[5] = hex[c >> 4];
                    o[6] = hex[c & 15];
                    o += 7;
                } else {
                    *o++ = static_cast<char>(c);
                }
        }
    }
    length += static_cast<size_t>(o - start);
}

void JsonEventWriter::object(const char* key) {
    separator(key);
    put('{');
    // depth indexes first[], so nesting has to stay below kMaxDepth.
    jassert(depth + 1 < kMaxDepth);
    first[++depth] = true;
}

void JsonEventWriter::endObject() {
    // The parent's flag was cleared when this object opened, so its next value gets a comma.
    --depth;
    put('}');
}

void JsonEventWriter::array(const char* key) {
    separator(key);
    put('[');
    jassert(depth + 1 < kMaxDepth);
    first[++depth] = true;
}

void JsonEventWriter::endArray() {
    --depth;
    put(']');
}

void JsonEventWriter::number(const char* key, double value) {
    separator(key);
    // JSON has no form for NaN or infinity, which to_chars would write as words.
    if (!std::isfinite(value)) {
        put("null", 4);
        return;
    }
    char* o = room(32);
    // Writes the shortest text that reads back as the same double, at most 24 characters.
    const auto r = std::to_chars(o, o + 32, value);
    length += static_cast<size_t>(r.ptr - o);
}

void JsonEventWriter::integer(const char* key, int64_t value) {
    separator(key);
    char* o = room(24);
    const auto r = std::to_chars(o, o + 24, value);
    length += static_cast<size_t>(r.ptr - o);
}

void JsonEventWriter::boolean(const char* key, bool value) {
    separator(key);
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

void JsonEventWriter::string(const char* key, const juce::String& value) {
    separator(key);
    put('"');
    const auto utf8 = value.toUTF8();  // the text's own bytes: no copy
    // sizeInBytes() counts the terminating zero, which must not reach the script.
    escaped(utf8.getAddress(), utf8.sizeInBytes() - 1);
    put('"');
}

void JsonEventWriter::text(const char* key, const char* utf8) {
    separator(key);
    put('"');
    escaped(utf8, std::strlen(utf8));
    put('"');
}

void JsonEventWriter::floats(const char* key, const float* values, size_t count) {
    separator(key);
    put('"');
    if (values != nullptr && count > 0) {
        const size_t bytes = count * sizeof(float);
        // Entries in sent are told apart by key alone, so only the outermost object's arrays take
        // part; a nested object could reuse a key. The key's pointer is kept, so its text must
        // live as long as the writer.
        if (fullEvery > 0 && depth == 1 && key != nullptr) {
            auto it = std::find_if(sent.begin(), sent.end(),
                                   [key](const Sent& s) { return std::strcmp(s.key, key) == 0; });
            if (it == sent.end()) it = sent.insert(sent.end(), Sent{key, {}});
            const auto* b = reinterpret_cast<const unsigned char*>(values);
            // Compares bits, not numbers: equal NaN patterns count as a repeat, while 0 and -0
            // differ.
            if (!whole && it->bytes.size() == bytes && std::memcmp(it->bytes.data(), b, bytes) == 0) {
                put(kRepeatMark);
                put('"');
                return;
            }
            it->bytes.assign(b, b + bytes);  // reuses its room once grown
        }
        // One float is 4 bytes and takes 8 characters with padding; three floats are 12 bytes and
        // take 16 without.
        char* o = room(4 * ((bytes + 2) / 3));
        if constexpr (juce::ByteOrder::isBigEndian()) {
            // Three floats (12 bytes, 16 characters) at a time, swapped.
            size_t done = 0;
            unsigned char chunk[12];
            // Twelve bytes divide evenly by three, so padding can only arise in the last chunk.
            for (size_t i = 0; i < count; i += 3) {
                const size_t take = std::min<size_t>(3, count - i);
                for (size_t k = 0; k < take; ++k) {
                    uint32_t bits;
                    std::memcpy(&bits, values + i + k, 4);
                    bits = juce::ByteOrder::swap(bits);
                    std::memcpy(chunk + 4 * k, &bits, 4);
                }
                done += base64(chunk, 4 * take, o + done);
            }
            length += done;
        } else {
            length += base64(reinterpret_cast<const unsigned char*>(values), bytes, o);
        }
    }
    put('"');
}

void JsonEventWriter::numbers(const char* key, const float* values, size_t count) {
    array(key);
    for (size_t i = 0; i < count; ++i) number(nullptr, static_cast<double>(values[i]));
    endArray();
}

void JsonEventWriter::value(const char* key, const juce::var& v) {
    if (v.isString()) {
        string(key, v.toString());
    } else if (v.isBool()) {
        boolean(key, static_cast<bool>(v));
    } else if (v.isInt() || v.isInt64()) {
        integer(key, static_cast<int64_t>(static_cast<juce::int64>(v)));
    } else if (v.isDouble()) {
        number(key, static_cast<double>(v));
    } else if (const auto* list = v.getArray()) {
        array(key);
        for (const auto& item : *list) value(nullptr, item);
        endArray();
    } else if (auto* object = v.getDynamicObject()) {
        // The local variable hides the method of the same name, hence this->.
        this->object(key);
        for (const auto& property : object->getProperties()) {
            const auto& name = property.name.toString();
            value(name.toRawUTF8(), property.value);
        }
        endObject();
    } else if (v.isUndefined()) {
        separator(key);
        put("undefined", 9);
    } else {
        separator(key);
        put("null", 4);
    }
}

juce::String JsonEventWriter::script() const { return juce::String::fromUTF8(buffer.data(), static_cast<int>(length)); }

juce::String JsonEventWriter::json() const {
    // Between the prefix and the closing "');".
    const size_t stop = length >= prefixLength + 3 ? length - 3 : prefixLength;
    juce::MemoryOutputStream out;
    for (size_t i = prefixLength; i < stop; ++i) {
        char c = buffer[i];
        // Removes one layer of escaping: a doubled backslash becomes single and \' becomes ',
        // leaving the JSON's own escapes in place.
        if (c == '\\' && i + 1 < stop) c = buffer[++i];
        out.writeByte(c);
    }
    return out.toUTF8();
}

// ---------------------------------------------------------------------------
// VarEventWriter

void VarEventWriter::add(const char* key, const juce::var& v) {
    // No container is open, so this is the outermost value and becomes the event itself.
    if (stack.empty()) {
        result = v;
        return;
    }
    auto& top = stack.back().value;
    if (auto* object = top.getDynamicObject())
        object->setProperty(juce::Identifier(key), v);
    else
        top.append(v);
}

// The key waits on the stack with the new object, which joins its parent only when closed.
void VarEventWriter::object(const char* key) { stack.push_back({juce::var(new juce::DynamicObject()), key}); }

void VarEventWriter::array(const char* key) { stack.push_back({juce::var(juce::Array<juce::var>()), key}); }

void VarEventWriter::close() {
    // Popped before add(), so that the top of the stack is the parent and not the container
    // itself. Needs a matching object() or array() call before it.
    Open open = std::move(stack.back());
    stack.pop_back();
    add(open.key, open.value);
}

void VarEventWriter::integer(const char* key, int64_t value) {
    // Values that fit are stored as int; 2147483648 is the first positive one stored as int64.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        add(key, static_cast<int>(value));
    else
        add(key, static_cast<juce::int64>(value));
}

void VarEventWriter::floats(const char* key, const float* values, size_t count) {
    add(key, floatsToBase64(values, count));
}

void VarEventWriter::numbers(const char* key, const float* values, size_t count) {
    juce::Array<juce::var> list;
    for (size_t i = 0; i < count; ++i) list.add(static_cast<double>(values[i]));
    add(key, list);
}

}  // namespace orvelline
