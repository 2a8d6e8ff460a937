#include "platform/text.h"
#include <cstdint>

namespace {

// A byte that is not part of valid UTF-8 travels as the lone surrogate U+DC80 + (byte - 0x80):
// no valid text holds one, so the way back knows it stands for a byte. (Bytes below 0x80 are
// always valid.)
constexpr uint32_t ESCAPE_FIRST = 0xDC80;
constexpr uint32_t ESCAPE_LAST = 0xDCFF;

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 when the bytes there
// are not one (a stray continuation byte, a cut-off, overlong or surrogate sequence, or a value
// past U+10FFFF).
size_t decodeOne(const std::string& text, size_t at, uint32_t& c) {
    auto b = static_cast<unsigned char>(text[at]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    static const uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < lowest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c >= ESCAPE_FIRST && c <= ESCAPE_LAST) {
            out += static_cast<char>(c - ESCAPE_FIRST + 0x80);
            continue;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c = 0;
        size_t length = decodeOne(text, i, c);
        if (length == 0) {
            out += static_cast<wchar_t>(ESCAPE_FIRST + static_cast<unsigned char>(text[i]) - 0x80);
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
            i += length;
        }
    }
    return out;
}
