// Character and length functions.
#include <algorithm>
#include <iterator>

#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kTextChars[] = {
    {"ASC", 1, 1, Reads::Named},
    {"CHAR", 1, 1, Reads::Named},
    {"CODE", 1, 1, Reads::Named},
    {"EXACT", 2, 2, Reads::Named},
    {"JIS", 1, 1, Reads::Named},
    {"LEFT", 1, 2, Reads::Named},
    {"LEFTB", 1, 2, Reads::Named},
    {"LEN", 1, 1, Reads::Named},
    {"LENB", 1, 1, Reads::Named},
    {"LOWER", 1, 1, Reads::Named},
    {"MID", 3, 3, Reads::Named},
    {"MIDB", 3, 3, Reads::Named},
    {"PROPER", 1, 1, Reads::Named},
    {"REPT", 2, 2, Reads::Named},
    {"RIGHT", 1, 2, Reads::Named},
    {"RIGHTB", 1, 2, Reads::Named},
    {"TRIM", 1, 1, Reads::Named},
    {"UNICHAR", 1, 1, Reads::Named, "CHAR"},
    {"UNICODE", 1, 1, Reads::Named, "CODE"},
    {"UPPER", 1, 1, Reads::Named},
};

const FuncTable kTextCharsFuncs = kTextChars;

namespace {

// Text and an optional count (default 1) of LEFT/RIGHT and their width forms.
Result<std::pair<std::string, uint64_t>> text_and_count(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  uint64_t n = 1;
  if (args.size() == 2) {
    QV_TRY(double d, arg_number(args[1], cells));
    n = to_count(d);
  }
  return std::pair{std::move(text), n};
}

// Text, start and count of MID and MIDB; the start becomes a count to skip.
struct MidArgs {
  std::string text;
  uint64_t skip = 0;
  uint64_t count = 0;
};

Result<MidArgs> mid_args(Args args, const CellMap& cells) {
  MidArgs m;
  QV_TRY(m.text, arg_text(args[0], cells));
  QV_TRY(double start, arg_number(args[1], cells));
  QV_TRY(double count, arg_number(args[2], cells));
  const uint64_t s = to_count(start);
  m.skip = s == 0 ? 0 : s - 1;
  m.count = to_count(count);
  return m;
}

uint64_t width(char32_t cp) { return cp < 128 ? 1 : 2; }

// Full-width katakana that ASC maps, in the order of their half-width forms.
constexpr char32_t kKatakana[45] = {
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7,
    0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};

}  // namespace

// LEFT(text, [count = 1]): the first count characters.
Result<Variant> func_left(Args args, const CellMap& cells) {
  QV_TRY(auto tn, text_and_count(args, cells));
  std::string& text = tn.first;
  if (tn.second >= text.size()) return Variant(std::move(text));  // never more characters than bytes
  text.resize(utf8_offset(text, static_cast<size_t>(tn.second)));
  return Variant(std::move(text));
}

// RIGHT(text, [count = 1]): the last count characters.
Result<Variant> func_right(Args args, const CellMap& cells) {
  QV_TRY(auto tn, text_and_count(args, cells));
  const size_t len = utf8_length(tn.first);
  if (tn.second >= len) return Variant(std::move(tn.first));
  return Variant(tn.first.substr(utf8_offset(tn.first, len - static_cast<size_t>(tn.second))));
}

// MID(text, start, count): count characters from the start-th.
Result<Variant> func_mid(Args args, const CellMap& cells) {
  QV_TRY(MidArgs m, mid_args(args, cells));
  const size_t len = utf8_length(m.text);
  if (m.skip >= len) return Variant(std::string());
  const size_t from = utf8_offset(m.text, static_cast<size_t>(m.skip));
  const uint64_t take = std::min<uint64_t>(m.count, len - m.skip);
  const size_t to = utf8_offset(m.text, static_cast<size_t>(m.skip + take));
  return Variant(m.text.substr(from, to - from));
}

// LEN(text): Integer count of characters.
Result<Variant> func_len(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  return Variant(static_cast<int64_t>(utf8_length(text)));
}

// LENB(text): Integer width, ASCII 1 and every other character 2.
Result<Variant> func_lenb(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  int64_t total = 0;
  for (size_t i = 0; i < text.size();) total += static_cast<int64_t>(width(utf8_next(text, i)));
  return Variant(total);
}

// LEFTB(text, [width]): whole characters from the start within the width.
Result<Variant> func_leftb(Args args, const CellMap& cells) {
  QV_TRY(auto tn, text_and_count(args, cells));
  const std::string& text = tn.first;
  uint64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    total += width(utf8_next(text, next));
    if (total > tn.second) break;
    i = next;
  }
  return Variant(text.substr(0, i));
}

// RIGHTB(text, [width]): whole characters ending at the last one.
Result<Variant> func_rightb(Args args, const CellMap& cells) {
  QV_TRY(auto tn, text_and_count(args, cells));
  std::u32string cps = to_u32(tn.first);
  uint64_t total = 0;
  size_t first = cps.size();
  while (first > 0) {
    total += width(cps[first - 1]);
    if (total > tn.second) break;
    --first;
  }
  return Variant(from_u32(std::u32string_view(cps).substr(first)));
}

// MIDB(text, start, width): whole characters from width position start.
Result<Variant> func_midb(Args args, const CellMap& cells) {
  QV_TRY(MidArgs m, mid_args(args, cells));
  std::string out;
  uint64_t p = 0, taken = 0;
  for (size_t i = 0; i < m.text.size();) {
    const size_t at = i;
    const char32_t cp = utf8_next(m.text, i);
    const uint64_t w = width(cp);
    if (p >= m.skip) {
      if (taken + w > m.count) break;
      out.append(m.text, at, i - at);
      taken += w;
    }
    p += w;
  }
  return Variant(std::move(out));
}

// UPPER(text): full upper-case mapping.
Result<Variant> func_upper(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  return Variant(to_upper(text));
}

// LOWER(text): full lower-case mapping.
Result<Variant> func_lower(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  return Variant(to_lower(text));
}

// PROPER(text): words capitalised, one character out for each character in.
Result<Variant> func_proper(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  std::string out;
  bool word_start = true;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = utf8_next(text, i);
    utf8_append(out, word_start ? upper_first(cp) : lower_first(cp));
    word_start = !is_alphabetic(cp) && !is_number_char(cp);
  }
  return Variant(std::move(out));
}

// TRIM(text): words split at white space, joined by single spaces.
Result<Variant> func_trim(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  std::string out;
  bool pending_space = false;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t cp = utf8_next(text, i);
    if (is_white_space(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text, at, i - at);
  }
  return Variant(std::move(out));
}

// EXACT(text1, text2): TRUE when the texts are byte for byte equal.
Result<Variant> func_exact(Args args, const CellMap& cells) {
  QV_TRY(std::string a, arg_text(args[0], cells));
  QV_TRY(std::string b, arg_text(args[1], cells));
  return Variant(a == b);
}

// REPT(text, count): text repeated, its size capped before anything is built.
Result<Variant> func_rept(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  QV_TRY(double d, arg_number(args[1], cells));
  const int64_t n = saturate<int64_t>(d);
  if (n < 0) return Variant(ExcelError::Value);
  if (text.empty() || n == 0) return Variant(std::string());
  if (static_cast<uint64_t>(n) > kMaxTextBytes / text.size()) {
    return fail(text_too_long("REPT"));
  }
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += text;
  return Variant(std::move(out));
}

// CHAR(code) and UNICHAR: the character of a code point.
Result<Variant> func_char(Args args, const CellMap& cells) {
  QV_TRY(double d, arg_number(args[0], cells));
  const uint32_t code = saturate<uint32_t>(d);
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return fail("CHAR: invalid code " + format_int(code));
  std::string out;
  utf8_append(out, static_cast<char32_t>(code));
  return Variant(std::move(out));
}

// CODE(text) and UNICODE: the first character's code point.
Result<Variant> func_code(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  if (text.empty()) return fail("CODE: empty string");
  size_t i = 0;
  return Variant(static_cast<int64_t>(utf8_next(text, i)));
}

// ASC(text): full-width forms to half-width.
Result<Variant> func_asc(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = utf8_next(text, i);
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      cp -= 0xFEE0;
    } else if (cp == 0x3000) {
      cp = 0x20;
    } else if (const char32_t* k = std::find(std::begin(kKatakana), std::end(kKatakana), cp); k != std::end(kKatakana)) {
      cp = 0xFF71 + static_cast<char32_t>(k - std::begin(kKatakana));
    }
    utf8_append(out, cp);
  }
  return Variant(std::move(out));
}

// JIS(text): half-width ASCII and space to full-width.
Result<Variant> func_jis(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = utf8_next(text, i);
    if (cp >= 0x21 && cp <= 0x7E) {
      cp += 0xFEE0;
    } else if (cp == 0x20) {
      cp = 0x3000;
    }
    utf8_append(out, cp);
  }
  return Variant(std::move(out));
}

}  // namespace quorvel::formula
