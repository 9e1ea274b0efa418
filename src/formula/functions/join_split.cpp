// Joining values into one text and cutting a text at a delimiter.
#include <algorithm>
#include <optional>
#include <vector>

#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kJoinSplit[] = {
    {"CONCAT", 0, kManyArgs, Reads::Named, "CONCATENATE"},
    {"CONCATENATE", 0, kManyArgs, Reads::Named},
    {"TEXTAFTER", 2, kManyArgs, Reads::Named},
    {"TEXTBEFORE", 2, kManyArgs, Reads::Named},
    {"TEXTJOIN", 3, kManyArgs, Reads::Named},
    {"TEXTSPLIT", 2, kManyArgs, Reads::Named},
};

const FuncTable kJoinSplitFuncs = kJoinSplit;

namespace {

// Past this length a delimiter is sought with a border table, so that a
// search never costs text length times delimiter length.
constexpr size_t kShortNeedle = 16;

Result<bool> arg_flag(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return is_truthy(v);
}

// One occurrence of the delimiter, as byte offsets into the unchanged text.
struct Cut {
  size_t begin = 0;
  size_t end = 0;
};

// Walks the delimiter's occurrences from left to right without overlap.
// Folding searches lower-cased copies and maps each hit back onto the text,
// whole characters only, so no cut splits a character or passes the end.
struct CutScanner {
  std::string_view text;
  bool fold = false;
  LoweredText lowered;  // the folded haystack
  std::string needle;
  std::vector<size_t> border;  // for a long needle: longest proper border of each prefix
  size_t at = 0;               // where the next search starts in the haystack
  size_t last_end = 0;         // end of the previous cut in the text
  bool done = false;

  std::string_view hay() const { return fold ? std::string_view(lowered.text) : text; }

  size_t find_from(std::string_view h) const {
    if (needle.size() <= kShortNeedle) return h.find(needle, at);
    size_t k = 0;
    for (size_t i = at; i < h.size(); ++i) {
      while (k > 0 && h[i] != needle[k]) k = border[k - 1];
      if (h[i] == needle[k]) ++k;
      if (k == needle.size()) return i + 1 - k;
    }
    return std::string_view::npos;
  }

  std::optional<Cut> next() {
    if (done) return std::nullopt;
    const std::string_view h = hay();
    const size_t hit = needle.empty() ? std::string_view::npos : find_from(h);
    if (hit == std::string_view::npos) {
      done = true;
      return std::nullopt;
    }
    at = hit + needle.size();
    Cut c{hit, at};
    if (fold) {
      c.begin = std::max(lowered.source_offset(hit, false), last_end);
      c.end = std::max(lowered.source_offset(at, true), c.begin);
    }
    last_end = c.end;
    return c;
  }
};

CutScanner scan_cuts(std::string_view text, std::string_view delim, bool fold) {
  CutScanner s;
  s.text = text;
  s.fold = fold;
  if (fold) {
    s.lowered = to_lower_mapped(text);
    s.needle = to_lower(delim);
  } else {
    s.needle = std::string(delim);
  }
  const std::string& p = s.needle;
  if (p.size() > kShortNeedle) {
    s.border.assign(p.size(), 0);
    for (size_t i = 1; i < p.size(); ++i) {
      size_t k = s.border[i - 1];
      while (k > 0 && p[i] != p[k]) k = s.border[k - 1];
      if (p[i] == p[k]) ++k;
      s.border[i] = k;
    }
  }
  return s;
}

// The n-th cut from the start (1-based), if there are that many.
std::optional<Cut> nth_cut(std::string_view text, std::string_view delim, bool fold, uint64_t n) {
  CutScanner s = scan_cuts(text, delim, fold);
  for (uint64_t i = 1;; ++i) {
    auto c = s.next();
    if (!c || i == n) return c;
  }
}

uint64_t count_cuts(std::string_view text, std::string_view delim, bool fold) {
  CutScanner s = scan_cuts(text, delim, fold);
  uint64_t n = 0;
  while (s.next()) ++n;
  return n;
}

// The cut an occurrence number chooses: from the start when positive, from
// the end when negative; zero and numbers beyond the count choose none.
std::optional<Cut> chosen_cut(std::string_view text, std::string_view delim, bool fold, int64_t k) {
  if (k > 0) return nth_cut(text, delim, fold, static_cast<uint64_t>(k));
  if (k == 0) return std::nullopt;
  const uint64_t back = 0 - static_cast<uint64_t>(k);  // |k|, INT64_MIN included
  const uint64_t count = count_cuts(text, delim, fold);
  if (back > count) return std::nullopt;
  return nth_cut(text, delim, fold, count - back + 1);
}

}  // namespace

// CONCAT(value, ...) and CONCATENATE: the values' texts in order, an Array's
// items one after another.
Result<Variant> func_concatenate(Args args, const CellMap& cells) {
  std::string out;
  for (const FormulaExpr& a : args) {
    QV_TRY(Variant v, evaluate(a, cells));
    std::vector<Variant> items;
    append_items(items, std::move(v));
    for (const Variant& item : items) {
      const std::string piece = to_str(item);
      if (piece.size() > kMaxTextBytes - out.size()) return fail(text_too_long("CONCATENATE"));
      out += piece;
    }
  }
  return Variant(std::move(out));
}

// TEXTJOIN(delimiter, skip_empty, value or range, ...): the texts joined by the delimiter.
Result<Variant> func_textjoin(Args args, const CellMap& cells) {
  QV_TRY(std::string delim, arg_text(args[0], cells));
  QV_TRY(bool skip_empty, arg_flag(args[1], cells));
  // Every argument is read (and every range checked) before any text is built.
  std::vector<CollectedView> views;
  views.reserve(args.size() - 2);
  for (size_t i = 2; i < args.size(); ++i) {
    QV_TRY(CollectedView v, view_values(args[i], cells));
    views.push_back(std::move(v));
  }
  std::string out;
  bool first = true;
  bool too_long = false;
  for (const CollectedView& view : views) {
    walk_values(view, cells, [&](size_t, const Variant& v) {
      if (too_long) return;
      std::string piece = to_str(v);
      if (skip_empty && piece.empty()) return;
      const size_t sep = first ? 0 : delim.size();
      const size_t room = kMaxTextBytes - out.size();
      if (sep > room || piece.size() > room - sep) {
        too_long = true;
        return;
      }
      if (!first) out += delim;
      out += piece;
      first = false;
    });
    if (too_long) return fail(text_too_long("TEXTJOIN"));
  }
  return Variant(std::move(out));
}

// TEXTSPLIT(text, delimiter, [unused], [skip_empty], [ignore_case]): the pieces between delimiters.
Result<Variant> func_textsplit(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  QV_TRY(std::string delim, arg_text(args[1], cells));
  if (delim.empty()) return fail("TEXTSPLIT: delimiter cannot be empty");
  bool skip_empty = false;
  bool fold = false;
  if (args.size() >= 4) {
    QV_TRY(skip_empty, arg_flag(args[3], cells));
  }
  if (args.size() >= 5) {
    QV_TRY(fold, arg_flag(args[4], cells));
  }

  std::vector<Variant> pieces;
  uint64_t count = 0;
  auto add = [&](size_t from, size_t to) {
    if (skip_empty && from == to) return;
    if (++count <= kMaxResultValues) pieces.emplace_back(text.substr(from, to - from));
  };
  CutScanner s = scan_cuts(text, delim, fold);
  size_t from = 0;
  while (auto c = s.next()) {
    add(from, c->begin);
    from = c->end;
  }
  add(from, text.size());
  if (count > kMaxResultValues) return fail(result_too_large("TEXTSPLIT", count));
  // The pieces stand in a row.
  const uint64_t n = pieces.size();
  return shaped_result(std::move(pieces), 1, n);
}

// TEXTBEFORE/TEXTAFTER(text, delimiter, [instance], [ignore_case], [unused], [if_not_found]):
// the text before or after the chosen occurrence.
Result<Variant> text_before_after(Args args, const CellMap& cells, TextSide side, std::string_view name) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  QV_TRY(std::string delim, arg_text(args[1], cells));
  if (delim.empty()) return fail(std::string(name) + ": delimiter cannot be empty");
  int64_t k = 1;
  if (args.size() >= 3) {
    QV_TRY(double d, arg_number(args[2], cells));
    k = saturate<int64_t>(d);
  }
  bool fold = false;
  if (args.size() >= 4) {
    QV_TRY(fold, arg_flag(args[3], cells));
  }

  if (auto c = chosen_cut(text, delim, fold, k)) {
    if (side == TextSide::Before) return Variant(text.substr(0, c->begin));
    return Variant(text.substr(c->end));
  }
  if (args.size() >= 6) return evaluate(args[5], cells);
  return Variant(ExcelError::NA);
}

}  // namespace quorvel::formula
