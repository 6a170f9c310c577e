/*
 * Turns arbitrary bytes into valid UTF-8 and back without loss. The forward pass moves by whole
 * characters, copying valid ones and escaping other bytes singly; the backward pass replaces each
 * escape and copies the rest byte by byte. Both share one escape test, so text that already looks
 * like an escape survives the round trip.
 */
#include "util/shown_bytes.h"

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte a "\xNN" at shown[i] stands for, or -1 where it stands for itself.
int escaped_byte(const std::string &shown, size_t i)
{
    if (i + 4 > shown.size() || shown[i] != '\\' || shown[i + 1] != 'x') return -1;
    const int h = hex_digit(shown[i + 2]), l = hex_digit(shown[i + 3]);
    if (h < 0 || l < 0) return -1;
    const int b = h * 16 + l;
    // Other values stay literal: "\x41" remains four characters, not "A".
    return b >= 0x80 || b == 0x5c || b == 0 ? b : -1;
}

void append_escaped(std::string &out, unsigned char b)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
}

}  // namespace

size_t utf8_char_length(const std::string &text, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned c = at(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    // Narrowed below for four lead bytes: e0 80 80 is refused because e0 needs a0 or more next.
    unsigned lo = 0x80, hi = 0xbf;  // the second byte's range
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    // Must precede the reads of the following bytes; a final c2 gives 0.
    if (i + n > text.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; k++)
        if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
    return n;
}

std::string shown_bytes(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8_char_length(bytes, i);
        // NUL counts as a character of length 1, so it needs its own test.
        if (n == 0 || bytes[i] == '\0') {
            append_escaped(out, static_cast<unsigned char>(bytes[i++]));
            continue;
        }
        // Only the backslash is replaced: the four characters \xff become \x5cxff, which reads
        // back as \xff.
        if (escaped_byte(bytes, i) >= 0)
            append_escaped(out, '\\');
        else
            out.append(bytes, i, n);
        i += n;
    }
    return out;
}

std::string bytes_from_shown(const std::string &shown)
{
    std::string out;
    for (size_t i = 0; i < shown.size();) {
        const int b = escaped_byte(shown, i);
        if (b < 0) {
            out += shown[i++];
            continue;
        }
        out += static_cast<char>(b);
        i += 4;
    }
    return out;
}
