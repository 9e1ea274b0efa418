// Finding text inside text and putting new text in place of old.
#include <algorithm>
#include <vector>

#include "formula/functions/functions.h"
#include "formula/messages.h"
#include "formula/wildcard.h"
#include "types/text_replace.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kSearchReplace[] = {
    {"FIND", 2, 3, Reads::Named},
    {"REPLACE", 4, 4, Reads::Named},
    {"SEARCH", 2, 3, Reads::Named},
    {"SUBSTITUTE", 3, 4, Reads::Named},
};

const FuncTable kSearchReplaceFuncs = kSearchReplace;

namespace {

Result<std::u32string> arg_chars(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(arg, cells));
  return to_u32(text);
}

// Characters to pass over: a start of 1 or less passes none.
uint64_t start_skip(double d) {
  const uint64_t s = to_count(d);
  return s == 0 ? 0 : s - 1;
}

struct FindArgs {
  std::u32string needle;
  std::u32string hay;
  uint64_t skip = 0;
};

Result<FindArgs> find_args(Args args, const CellMap& cells) {
  FindArgs f;
  QV_TRY(f.needle, arg_chars(args[0], cells));
  QV_TRY(f.hay, arg_chars(args[1], cells));
  if (args.size() == 3) {
    QV_TRY(double d, arg_number(args[2], cells));
    f.skip = start_skip(d);
  }
  return f;
}

bool starts_with_at(std::u32string_view w, size_t g, std::u32string_view p) {
  return w.size() - g >= p.size() && w.substr(g, p.size()) == p;
}

// A result that grows past the text cap is refused before it is built.
Result<void> check_text_size(uint64_t result_bytes, uint64_t text_bytes) {
  if (result_bytes > text_bytes && result_bytes > msg::kMaxTextBytes) return fail(msg::text_too_long("SUBSTITUTE"));
  return {};
}

Result<void> check_substitute_size(const std::string& text, const std::string& old_part,
                                   const std::string& new_part) {
  if (new_part.size() <= old_part.size()) return {};
  uint64_t count = 0;
  for (size_t at = text.find(old_part); at != std::string::npos; at = text.find(old_part, at + old_part.size())) {
    ++count;
  }
  const unsigned __int128 grown = static_cast<unsigned __int128>(count) * (new_part.size() - old_part.size());
  if (grown > msg::kMaxTextBytes) return fail(msg::text_too_long("SUBSTITUTE"));
  return check_text_size(text.size() + static_cast<uint64_t>(grown), text.size());
}

}  // namespace

// FIND(find, within, [start]): Integer position of the exact, case-sensitive match.
Result<Variant> func_find(Args args, const CellMap& cells) {
  // An empty text to find gives the start when it lies within or just past
  // the text, as SEARCH does.
  QV_TRY(FindArgs f, find_args(args, cells));
  for (uint64_t g = f.skip; g <= f.hay.size(); ++g) {
    if (f.hay.size() - g < f.needle.size()) break;
    if (starts_with_at(f.hay, static_cast<size_t>(g), f.needle)) return Variant(static_cast<int64_t>(g + 1));
  }
  return fail("FIND: value not found");
}

// SEARCH(find, within, [start]): Integer position, case-insensitive with "?" and "*".
Result<Variant> func_search(Args args, const CellMap& cells) {
  QV_TRY(FindArgs f, find_args(args, cells));
  const std::u32string p = to_u32(to_upper(from_u32(f.needle)));
  std::u32string w = std::move(f.hay);
  for (char32_t& c : w) c = upper_first(c);
  if (p.find_first_of(U"?*") != std::u32string::npos) {
    if (f.skip <= w.size()) {
      auto g = wildcard_search(std::u32string_view(w), std::u32string_view(p), static_cast<size_t>(f.skip));
      if (g) return Variant(static_cast<int64_t>(*g + 1));
    }
    return fail("SEARCH: value not found");
  }
  for (uint64_t g = f.skip; g <= w.size(); ++g) {
    if (starts_with_at(w, static_cast<size_t>(g), p)) return Variant(static_cast<int64_t>(g + 1));
  }
  return fail("SEARCH: value not found");
}

// REPLACE(old, start, count, new): count characters from start replaced; past the end appends.
Result<Variant> func_replace(Args args, const CellMap& cells) {
  QV_TRY(std::u32string c, arg_chars(args[0], cells));
  QV_TRY(double start, arg_number(args[1], cells));
  QV_TRY(double count, arg_number(args[2], cells));
  QV_TRY(std::string fresh, arg_text(args[3], cells));
  const uint64_t s = std::min<uint64_t>(start_skip(start), c.size());
  const uint64_t n = to_count(count);
  const uint64_t e = n >= c.size() - s ? c.size() : s + n;
  std::string out = from_u32(std::u32string_view(c).substr(0, static_cast<size_t>(s)));
  out += fresh;
  out += from_u32(std::u32string_view(c).substr(static_cast<size_t>(e)));
  return Variant(std::move(out));
}

// SUBSTITUTE(text, old, new, [occurrence]): every or the n-th old text replaced.
Result<Variant> func_substitute(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  QV_TRY(const std::string old_part, arg_text(args[1], cells));
  QV_TRY(const std::string new_part, arg_text(args[2], cells));
  if (old_part.empty()) return Variant(std::move(text));
  // Whole UTF-8 sequences only ever match at character boundaries.
  if (args.size() == 3) {
    QV_TRY_VOID(check_substitute_size(text, old_part, new_part));
    return Variant(replace_all(text, old_part, new_part));
  }
  QV_TRY(double d, arg_number(args[3], cells));
  const uint64_t n = to_count(d);
  if (n == 0) return Variant(std::move(text));
  uint64_t seen = 0;
  for (size_t at = text.find(old_part); at != std::string::npos; at = text.find(old_part, at + 1)) {
    if (++seen == n) {
      QV_TRY_VOID(check_text_size(text.size() - old_part.size() + new_part.size(), text.size()));
      text.replace(at, old_part.size(), new_part);
      break;
    }
  }
  return Variant(std::move(text));
}

}  // namespace quorvel::formula
