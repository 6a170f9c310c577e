// Names in any bytes as a window shows them: UTF-8 text that reads back as
// the bytes it stands for, so that a file name that is not UTF-8 can be
// shown, edited and used.
#ifndef VEL_UTIL_SHOWN_BYTES_H
#define VEL_UTIL_SHOWN_BYTES_H

#include <cstddef>
#include <string>

// The length of the UTF-8 character at text[i], or 0 where none begins (a
// stray byte, a cut one, an over-long form, a surrogate, beyond U+10FFFF).
size_t utf8_char_length(const std::string &text, size_t i);

// The text as UTF-8: a byte that begins no character, and NUL, as "\xNN"
// (two lower-case hex digits); a backslash that would read as such an
// escape as "\x5c"; everything else as it stands.
std::string shown_bytes(const std::string &bytes);

// The bytes a shown text stands for: "\xNN" (either case) where NN is a
// byte shown_bytes escapes (NUL, 5c, 80 to ff) is that byte, anything else
// itself, so bytes_from_shown(shown_bytes(b)) == b.
std::string bytes_from_shown(const std::string &shown);

#endif
