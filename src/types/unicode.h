// UTF-8 handling and the Unicode properties the system needs (through ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Decodes the code point at s[i] and advances i; an ill-formed byte gives
// U+FFFD and advances by one.
char32_t utf8_next(std::string_view s, size_t& i);
// Decodes the code point that ends at s[i - 1] (i > 0) and steps i back to
// its first byte; bytes that are no whole code point give U+FFFD, one back.
char32_t utf8_prev(std::string_view s, size_t& i);
void utf8_append(std::string& out, char32_t cp);
// Number of code points (Unicode scalar values).
size_t utf8_length(std::string_view s);
// Byte offset of the code point with index `n` (clamped to the end).
size_t utf8_offset(std::string_view s, size_t n);
bool utf8_valid(std::string_view s);
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);

// UTF-16 text given as bytes (an even number, little- or big-endian code
// units) appended as UTF-8. False, `out` unchanged, when it holds an
// unpaired surrogate: a caller reading in pieces keeps a high surrogate that
// ends one piece for the next.
bool utf16_append_utf8(std::string& out, std::string_view bytes, bool big_endian);

// Full case mappings with the root locale (final sigma when lower-casing).
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// A lower-cased copy (as to_lower gives it) that can say where each of its
// byte offsets lies in the original, even where a character's lower form
// has another encoded length (U+0130, U+212A, U+023A).
struct LoweredText {
  // Where a stretch of the copy begins in each text; a stretch whose bytes
  // kept their length maps byte for byte, a resized one is one unit.
  struct Anchor {
    size_t low = 0;
    size_t src = 0;
    bool resized = false;
  };
  std::string text;
  std::vector<Anchor> anchors;  // empty: the offsets agree everywhere
  size_t source_size = 0;

  // Offset in the original of offset `low` of the copy. Inside a resized
  // character it gives that character's start, or its end when `round_up`.
  size_t source_offset(size_t low, bool round_up) const;
};
LoweredText to_lower_mapped(std::string_view s);

// First code point of the character's full mapping.
char32_t upper_first(char32_t cp);
char32_t lower_first(char32_t cp);

bool is_white_space(char32_t cp);  // White_Space property
bool is_alphabetic(char32_t cp);   // Alphabetic property
bool is_number_char(char32_t cp);  // general category N*

// Trims White_Space code points from both ends, the start or the end; a
// printable ASCII byte at the edge answers at once.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

// Debug text of a text: in double quotes, with backslash escapes for quote,
// backslash, tab, CR, LF and NUL, and `\u{hex}` for every other code point
// that would print invisibly or ambiguously (controls, format characters,
// separators, unassigned and private-use code points, combining marks).
std::string debug_quote(std::string_view s);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace quorvel
