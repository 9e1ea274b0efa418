// Finding text inside text and putting new text in place of old.
#include <algorithm>
#include <vector>

#include "formula/functions/functions.h"
#include "types/text_replace.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kSearchReplace[] = {
    {"FIND", 2, 3},
    {"REPLACE", 4, 4},
    {"SEARCH", 2, 3},
    {"SUBSTITUTE", 3, 4},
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

// Whether some leading part of rest matches the whole pattern; one row of
// the match table is kept at a time.
bool wildcard_prefix_match(std::u32string_view rest, std::u32string_view p) {
  const size_t m = p.size();
  std::vector<char> prev(m + 1, 0), cur(m + 1, 0);
  prev[0] = 1;
  for (size_t j = 1; j <= m; ++j) prev[j] = prev[j - 1] && p[j - 1] == U'*';
  if (prev[m]) return true;
  for (size_t i = 1; i <= rest.size(); ++i) {
    cur[0] = 0;
    bool any = false;
    for (size_t j = 1; j <= m; ++j) {
      const char32_t pc = p[j - 1];
      if (pc == U'*') {
        cur[j] = prev[j] || cur[j - 1];
      } else if (pc == U'?') {
        cur[j] = prev[j - 1];
      } else {
        cur[j] = prev[j - 1] && rest[i - 1] == pc;
      }
      any = any || cur[j];
    }
    if (cur[m]) return true;
    if (!any) return false;  // an all-false row stays all false
    std::swap(prev, cur);
  }
  return false;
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
  const bool wild = p.find_first_of(U"?*") != std::u32string::npos;
  const bool star_only = p == U"*";
  for (uint64_t g = f.skip; g <= w.size(); ++g) {
    const size_t at = static_cast<size_t>(g);
    const bool hit = !wild      ? starts_with_at(w, at, p)
                     : star_only ? true
                                 : wildcard_prefix_match(std::u32string_view(w).substr(at), p);
    if (hit) return Variant(static_cast<int64_t>(g + 1));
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
  if (args.size() == 3) return Variant(replace_all(text, old_part, new_part));
  QV_TRY(double d, arg_number(args[3], cells));
  const uint64_t n = to_count(d);
  if (n == 0) return Variant(std::move(text));
  uint64_t seen = 0;
  for (size_t at = text.find(old_part); at != std::string::npos; at = text.find(old_part, at + 1)) {
    if (++seen == n) {
      text.replace(at, old_part.size(), new_part);
      break;
    }
  }
  return Variant(std::move(text));
}

}  // namespace quorvel::formula
