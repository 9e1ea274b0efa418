/*
 * Walks UTF-8 text one code point at a time and builds counting, conversion, trimming and quoting
 * on that walk. A malformed sequence yields U+FFFD and moves on by a single byte, so each walk
 * ends and forward and backward steps agree. Case mapping takes an ASCII shortcut and otherwise
 * goes through ICU, giving the text back unchanged when ICU fails. Lowering with a map also
 * records anchors, by which offsets in the lowered text lead back to the source.
 */
#include "types/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>

namespace quorvel {

// Needs i < s.size(). The first byte fixes the length, its payload bits and the smallest code
// point that length may hold; continuation bytes then add six bits each.
char32_t utf8_next(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  // C0, C1 and F5 upwards are left out because they could start only overlong forms or values past
  // U+10FFFF; they keep len 0, as a stray continuation byte does.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  // A sequence cut off by the end of the text gives one U+FFFD for each byte left, as only one
  // byte is consumed at a time.
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + static_cast<size_t>(k));
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80, which decodes to 0 although three bytes must hold at
  // least 0x800, and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

// Needs i > 0. Steps back over continuation bytes, at most four bytes in all, then decodes
// forwards from there.
char32_t utf8_prev(std::string_view s, size_t& i) {
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t next = start;
  char32_t cp = utf8_next(s, next);
  // The decoded sequence must end exactly at i. For "A" followed by a stray 80, the walk back
  // reaches "A", which ends one byte short, so the stray byte alone is taken as U+FFFD.
  if (next != i) {
    --i;
    return 0xFFFD;
  }
  i = start;
  return cp;
}

void utf8_append(std::string& out, char32_t cp) {
  // Surrogates and values past the range become U+FFFD, so what is appended is well-formed UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Each malformed byte counts as one character, in step with utf8_next.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      utf8_next(s, i);
    }
    ++n;
  }
  return n;
}

// Byte offset of the n-th code point; a count past the end gives s.size().
size_t utf8_offset(std::string_view s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    utf8_next(s, i);
    --n;
  }
  return i;
}

bool utf8_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t cp = utf8_next(s, i);
    // A genuine U+FFFD in the text takes three bytes starting with EF, while a decoding failure
    // advances by one; the width tells them apart.
    if (cp == 0xFFFD && !(i - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF)) return false;
  }
  return true;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // The byte count is an upper bound, since each code point consumes at least one byte.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
  return out;
}

// Appends UTF-16 bytes as UTF-8. An odd last byte is dropped by the halving; on failure `out`
// keeps just what it held before.
bool utf16_append_utf8(std::string& out, std::string_view bytes, bool big_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto a = static_cast<unsigned char>(bytes[2 * i]);
    auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  }
  // Keeps three times the unit count within the int32_t that ICU takes for lengths.
  if (units.size() > static_cast<size_t>(INT32_MAX / 3)) return false;
  // Three UTF-8 bytes at most for each unit (a pair gives four for two).
  const size_t start = out.size();
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  out.resize_and_overwrite(start + 3 * units.size(), [&](char* p, size_t n) {
    u_strToUTF8(p + start, static_cast<int32_t>(n - start), &written, units.data(),
                static_cast<int32_t>(units.size()), &status);
    // Returning start on failure cuts off whatever was partly written.
    return U_SUCCESS(status) ? start + static_cast<size_t>(written) : start;
  });
  return U_SUCCESS(status);
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8_append(out, c);
  return out;
}

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Opened once per thread and closed when the thread ends; null if ICU could not open it. The empty
// locale name means ICU's root locale, so results do not follow the host's language settings.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(U_SUCCESS(status) ? m : nullptr);
  }();
  return map.get();
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Runs an ICU mapping into a buffer with room for some growth. If that is too small, ICU reports
// the length needed and the second attempt uses it; any other failure returns the source text.
template <class Fn>
std::string map_case(std::string_view s, Fn fn) {
  UCaseMap* map = root_case_map();
  if (!map || s.size() > static_cast<size_t>(INT32_MAX / 4)) return std::string(s);
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

std::string to_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_upper(s);
  return map_case(s, ucasemap_utf8ToUpper);
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  return map_case(s, ucasemap_utf8ToLower);
}

LoweredText to_lower_mapped(std::string_view s) {
  LoweredText out;
  out.source_size = s.size();
  if (is_ascii(s)) {
    out.text = ascii_lower(s);
    return out;
  }
  if (s.size() > static_cast<size_t>(INT32_MAX / 4)) {
    out.text = std::string(s);  // as to_lower leaves a text too long to map
    return out;
  }
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out.text);
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, &edits, status);
  if (U_FAILURE(status)) {
    out.text = std::string(s);
    return out;
  }
  // Only characters whose length changed need anchors of their own; the
  // stretches between them map byte for byte.
  bool any_resized = false;
  bool in_kept = false;
  icu::Edits::Iterator it = edits.getFineIterator();
  while (it.next(status)) {
    const auto low = static_cast<size_t>(it.destinationIndex());
    const auto src = static_cast<size_t>(it.sourceIndex());
    // Neighbouring stretches that keep their byte lengths share one anchor, which is enough since
    // offsets inside them differ by a constant.
    if (!it.hasChange() || it.oldLength() == it.newLength()) {
      if (!in_kept) out.anchors.push_back({low, src, false});
      in_kept = true;
      continue;
    }
    // In "aİb" the İ grows from two bytes to three, so the anchors (low, src) are 0,0 kept; 1,1
    // resized; 4,3 kept; and the end, 5,4.
    out.anchors.push_back({low, src, true});
    any_resized = true;
    in_kept = false;
  }
  // With no resized character, offsets are equal on both sides, and source_offset takes empty
  // anchors to mean that.
  if (U_FAILURE(status) || !any_resized) {
    out.anchors.clear();
    return out;
  }
  // The end anchor gives a resized last character a following anchor to round up to.
  out.anchors.push_back({out.text.size(), s.size(), false});
  return out;
}

// Finds the last anchor at or before `low`. Kept stretches add the distance from it; an offset
// inside a resized character has no exact source place and goes to that character's start or end.
// With the "aİb" anchors, 2 gives 1, or 3 when rounding up.
size_t LoweredText::source_offset(size_t low, bool round_up) const {
  if (anchors.empty()) return std::min(low, source_size);
  if (low >= text.size()) return source_size;
  auto next = std::upper_bound(anchors.begin(), anchors.end(), low,
                               [](size_t v, const Anchor& a) { return v < a.low; });
  if (next == anchors.begin()) return 0;
  const Anchor& at = *std::prev(next);
  if (!at.resized) return std::min(at.src + (low - at.low), source_size);
  if (low == at.low || next == anchors.end()) return at.src;
  return round_up ? next->src : at.src;
}

namespace {

// The first code point of cp's text mapped by `map`, or cp when that is empty.
char32_t first_of_mapped(char32_t cp, std::string (*map)(std::string_view)) {
  // A mapping may give several characters, and just the first is kept: ß in upper case is "SS",
  // which gives S.
  std::string one;
  utf8_append(one, cp);
  std::string mapped = map(one);
  size_t i = 0;
  return mapped.empty() ? cp : utf8_next(mapped, i);
}

}  // namespace

char32_t upper_first(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(ascii_upper(static_cast<char>(cp)));
  return first_of_mapped(cp, to_upper);
}

char32_t lower_first(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(ascii_lower(static_cast<char>(cp)));
  return first_of_mapped(cp, to_lower);
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }
bool is_alphabetic(char32_t cp) { return u_isUAlphabetic(static_cast<UChar32>(cp)); }
// Takes in the whole number category: decimal digits, letter numbers such as Roman numerals, and
// others such as ½.
bool is_number_char(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0; }

namespace {

// Printable ASCII is never white space: the common edge needs one test.
bool plain_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x80;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view s) {
  size_t begin = 0;
  if (!s.empty() && plain_byte(s.front())) return s;
  while (begin < s.size()) {
    size_t next = begin;
    // A malformed byte reads as U+FFFD, which is not white space, so trimming stops there.
    if (!is_white_space(utf8_next(s, next))) break;
    begin = next;
  }
  return s.substr(begin);
}

std::string_view trim_white_space_end(std::string_view s) {
  size_t end = s.size();
  if (!s.empty() && plain_byte(s.back())) return s;
  while (end > 0) {
    size_t start = end;
    if (!is_white_space(utf8_prev(s, start))) break;
    end = start;
  }
  return s.substr(0, end);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim_white_space(std::string_view s) {
  if (!s.empty() && plain_byte(s.front()) && plain_byte(s.back())) return s;
  return trim_white_space_end(trim_white_space_start(s));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

namespace {

bool needs_unicode_escape(char32_t c) {
  if (c < 0x20 || c == 0x7f) return true;
  if (c < 0x7f) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_GENERAL_OTHER_TYPES:  // unassigned
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    // The ordinary space has already returned false above, so this catches the others, such as the
    // no-break space.
    case U_SPACE_SEPARATOR:
      return true;
    default:
      break;
  }
  // Combining marks would attach to the character before them, even the opening quote, and be hard
  // to read.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = utf8_next(s, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (needs_unicode_escape(c)) {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c), 16);
      // to_chars writes no terminating zero, so r.ptr marks the end; a code point needs six hex
      // digits at most.
      out += "\\u{";
      out.append(buf, r.ptr);
      out += '}';
    } else {
      utf8_append(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel
