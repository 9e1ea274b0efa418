// Filtering, sorting and uniqueness: FILTER keeps the rows of a data range
// that a mask selects; SORT and SORTBY reorder values (numbers, then texts,
// Booleans and errors); UNIQUE drops repeats under formula equality. Results
// are flat, row-major: FILTER's the kept rows of its range, and those of the
// others a row when they read one row.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formula/functions/functions.h"
#include "types/numtext.h"
#include "types/unicode.h"

namespace quorvel::formula {

namespace {

constexpr FuncSpec kFilterSort[] = {
    {"FILTER", 2, kManyArgs, Reads::Named},
    {"SORT", 1, kManyArgs, Reads::Named, {}, "SORT requires 1 argument"},
    {"SORTBY", 2, kManyArgs, Reads::Named},
    {"UNIQUE", 1, kManyArgs, Reads::Named, {}, "UNIQUE requires 1 argument"},
};

}  // namespace

const FuncTable kFilterSortFuncs = kFilterSort;

namespace {

// FILTER's include mask, one flag per value of the include argument.
Result<std::vector<bool>> include_mask(const FormulaExpr& include, const CellMap& cells) {
  std::vector<bool> mask;
  if (include.is<FormulaExpr::Range>()) {
    QV_TRY(std::vector<Variant> values, collect_values(include, cells));
    mask.reserve(values.size());
    for (const Variant& v : values) mask.push_back(is_truthy(v));
    return mask;
  }
  if (const auto* bin = include.get_if<FormulaExpr::Binary>()) {
    QV_TRY(std::vector<Variant> left, collect_values(*bin->left, cells));
    if (left.size() >= 2) {
      QV_TRY(Variant right, evaluate(*bin->right, cells));
      mask.reserve(left.size());
      for (const Variant& v : left) mask.push_back(compare_element(bin->op, v, right));
      return mask;
    }
  }
  QV_TRY(std::vector<Variant> values, collect_values(include, cells));
  mask.reserve(values.size());
  for (const Variant& v : values) mask.push_back(is_truthy(v));
  return mask;
}

// A value's place in SORT and SORTBY. Classes in ascending order: numbers
// (numeric texts by their number), other texts without regard to case,
// Booleans (FALSE first), errors; Empty and NaN stand after everything in
// either direction. A text's number is its rank among the lower-cased texts,
// so the sort itself compares plain numbers.
struct SortKey {
  enum class Group : uint8_t { Number, Text, Boolean, Error, Last };
  Group group = Group::Last;
  double number = 0;
  size_t at = 0;  // position in the input: equal keys keep their order
};

// A text to rank, ordered as its lower-cased form (to_lower) orders by
// bytes. An ASCII text is lower-cased byte by byte as it is compared, so
// only a text with other characters is copied (its full mapping may change
// its length); ASCII folding leaves such a copy as it is.
struct TextKey {
  uint64_t head = 0;      // the form's first eight bytes, big-endian, zero-padded
  std::string_view form;  // the text when ASCII, else its lower-cased copy
  size_t at = 0;          // position in the input
};

bool is_ascii_text(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

uint64_t folded_head(std::string_view form) {
  uint64_t head = 0;
  const size_t n = std::min<size_t>(form.size(), 8);
  for (size_t i = 0; i < n; ++i) head |= uint64_t{static_cast<unsigned char>(ascii_lower(form[i]))} << (56 - 8 * i);
  return head;
}

// Three-way byte comparison of two forms, ASCII letters folded.
int compare_folded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Most pairs differ in their heads. Equal heads of two forms of at most
// eight bytes mean the shorter is the longer's start (its padding matched
// zero bytes), so their sizes decide.
int compare_texts(const TextKey& a, const TextKey& b) {
  if (a.head != b.head) return a.head < b.head ? -1 : 1;
  if (a.form.size() <= 8 && b.form.size() <= 8)
    return a.form.size() < b.form.size() ? -1 : (a.form.size() > b.form.size() ? 1 : 0);
  return compare_folded(a.form, b.form);
}

// The key of `v` at position `at`; a text that reads as no number is left
// for `texts` to rank, its lower-cased copy (when it needs one) kept in
// `copies` until the ranking is done.
SortKey sort_key(const Variant& v, size_t at, std::vector<TextKey>& texts, std::vector<std::string>& copies) {
  using Group = SortKey::Group;
  auto numbered = [at](double d) { return SortKey{std::isnan(d) ? Group::Last : Group::Number, d, at}; };
  switch (v.kind()) {
    case Kind::Integer: return numbered(static_cast<double>(v.as<int64_t>()));
    case Kind::Float: return numbered(v.as<double>());
    case Kind::Date: return numbered(static_cast<double>(v.as<Date>().serial));
    case Kind::Str: {
      const std::string& s = v.as<std::string>();
      // read_number_text reads the grammar of parse_float_text.
      if (may_be_float_text(s))
        if (auto d = read_number_text(s)) return numbered(*d);
      if (is_ascii_text(s)) {
        texts.push_back(TextKey{folded_head(s), s, at});
      } else {
        // The view is set once every copy is made: the vector may move them.
        texts.push_back(TextKey{0, {}, at});
        copies.push_back(to_lower(s));
      }
      return SortKey{Group::Text, 0, at};
    }
    case Kind::Boolean: return SortKey{Group::Boolean, v.as<bool>() ? 1.0 : 0.0, at};
    case Kind::Error:
    case Kind::Array:
    case Kind::Record: return SortKey{Group::Error, 0, at};
    case Kind::Empty:
    case Kind::Null: return SortKey{Group::Last, 0, at};
  }
  return SortKey{Group::Last, 0, at};
}

// Gives each text key its rank among the texts (equal forms share one) as
// its number.
void rank_texts(std::vector<SortKey>& keys, std::vector<TextKey>& texts, const std::vector<std::string>& copies) {
  size_t copy = 0;
  for (TextKey& t : texts) {
    if (t.form.data() != nullptr) continue;  // no copy wanted
    t.form = copies[copy++];
    t.head = folded_head(t.form);
  }
  std::sort(texts.begin(), texts.end(), [](const TextKey& a, const TextKey& b) { return compare_texts(a, b) < 0; });
  double rank = 0;
  for (size_t t = 0; t < texts.size(); ++t) {
    if (t > 0 && compare_texts(texts[t - 1], texts[t]) != 0) ++rank;
    keys[texts[t].at].number = rank;
  }
}

// The key as one unsigned number compared in ascending order: class (the
// direction folded in; the Last group stays last), the number's
// order-preserving bits, then the input position, so equal keys keep their
// order. Positions fit in the low 56 bits.
using PlainKey = unsigned __int128;

PlainKey plain_key(const SortKey& k, bool descending) {
  using Group = SortKey::Group;
  uint64_t cls = UINT8_MAX;
  uint64_t number = 0;
  if (k.group != Group::Last) {
    const uint64_t group = static_cast<uint8_t>(k.group);
    cls = descending ? UINT8_MAX - 1 - group : group;
    double d = descending ? -k.number : k.number;
    if (d == 0) d = 0;  // -0 and 0 are one key
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    number = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  }
  return (PlainKey{cls} << 120) | (PlainKey{number} << 56) | PlainKey{k.at};
}

// The order argument: negative sorts descending; absent means ascending.
Result<bool> descending_arg(Args args, const CellMap& cells) {
  if (args.size() < 3) return false;
  QV_TRY(double order, arg_number(args[2], cells));
  return saturate<int64_t>(order) < 0;
}

// The values in the order of the keys of `by` at the same positions, equal
// keys keeping their input order. `by` may be `values` itself.
std::vector<Variant> sorted_by(std::vector<Variant>& values, const std::vector<Variant>& by, bool descending) {
  std::vector<SortKey> keys;
  keys.reserve(by.size());
  std::vector<TextKey> texts;
  std::vector<std::string> copies;
  for (size_t i = 0; i < by.size(); ++i) keys.push_back(sort_key(by[i], i, texts, copies));
  rank_texts(keys, texts, copies);
  std::vector<PlainKey> plain;
  plain.reserve(keys.size());
  for (const SortKey& key : keys) plain.push_back(plain_key(key, descending));
  std::sort(plain.begin(), plain.end());
  std::vector<Variant> out;
  out.reserve(plain.size());
  constexpr PlainKey kAtMask = (PlainKey{1} << 56) - 1;
  for (const PlainKey key : plain) out.push_back(std::move(values[static_cast<size_t>(key & kAtMask)]));
  return out;
}

// The values already taken by UNIQUE, by the classes formula equality
// compares. Equality is not transitive across kinds (Integer 1 equals both
// Float 1 and Date 1, which differ), so each kind keeps its own set and a
// value is looked up in every set its kind can equal.
struct TakenValues {
  std::unordered_set<int64_t> ints;
  std::unordered_set<double> ints_as_float;  // the floats that taken Integers equal
  std::unordered_set<double> floats;         // never NaN; -0 stored as +0
  std::unordered_set<int64_t> dates;
  std::unordered_set<std::string> texts;     // ASCII upper-cased
  bool bools[2] = {false, false};

  // Room for every value of each kind, so the sets never rehash as they grow.
  explicit TakenValues(const std::vector<Variant>& values) {
    size_t counts[static_cast<size_t>(Kind::Record) + 1] = {};
    for (const Variant& v : values) ++counts[static_cast<size_t>(v.kind())];
    ints.reserve(counts[static_cast<size_t>(Kind::Integer)]);
    ints_as_float.reserve(counts[static_cast<size_t>(Kind::Integer)]);
    floats.reserve(counts[static_cast<size_t>(Kind::Float)]);
    dates.reserve(counts[static_cast<size_t>(Kind::Date)]);
    texts.reserve(counts[static_cast<size_t>(Kind::Str)]);
  }

  // True when `v` equals no taken value; it is then taken.
  bool take(const Variant& v) {
    switch (v.kind()) {
      case Kind::Integer: {
        const int64_t i = v.as<int64_t>();
        const double f = static_cast<double>(i);
        if (ints.contains(i) || dates.contains(i) || floats.contains(f)) return false;
        ints.insert(i);
        ints_as_float.insert(f);
        return true;
      }
      case Kind::Float: {
        const double f = v.as<double>();
        if (std::isnan(f)) return true;  // equals nothing, itself included
        const double key = f + 0.0;      // one zero
        if (floats.contains(key) || ints_as_float.contains(key)) return false;
        floats.insert(key);
        return true;
      }
      case Kind::Date: {
        const int64_t s = v.as<Date>().serial;
        if (ints.contains(s) || dates.contains(s)) return false;
        dates.insert(s);
        return true;
      }
      case Kind::Str: return texts.insert(ascii_upper(v.as<std::string>())).second;
      case Kind::Boolean: {
        bool& seen = bools[v.as<bool>() ? 1 : 0];
        if (seen) return false;
        seen = true;
        return true;
      }
      case Kind::Empty: return false;  // removed before this point
      case Kind::Error:
      case Kind::Null:
      case Kind::Array:
      case Kind::Record: return true;  // equal to nothing
    }
    return true;
  }
};

// FILTER over a value that is no range: its items (an Array's, or the one
// value) stand in one column, a row each.
Result<Variant> filter_list(Args args, const CellMap& cells, const std::vector<bool>& mask) {
  QV_TRY(std::vector<Variant> values, collect_values(args[0], cells));
  if (values.size() != mask.size()) {
    return fail("FILTER: data has " + format_int(static_cast<int64_t>(values.size())) + " rows but include has " +
                format_int(static_cast<int64_t>(mask.size())) + " elements");
  }
  std::vector<Variant> out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (mask[i]) out.push_back(std::move(values[i]));
  }
  if (out.empty()) {
    if (args.size() >= 3) return evaluate(args[2], cells);
    return Variant(ExcelError::NA);
  }
  return list_result(std::move(out));
}

}  // namespace

// FILTER(array, include, [if_empty]): the rows of a data range whose mask
// entry is true, flat.
Result<Variant> func_filter(Args args, const CellMap& cells) {
  QV_TRY(std::vector<bool> mask, include_mask(args[1], cells));
  const auto* r = args[0].get_if<FormulaExpr::Range>();
  if (!r) return filter_list(args, cells, mask);
  // Corners are put in order, as the collectors do.
  const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
  const uint32_t top = rect.first_row;
  const uint32_t left = rect.first_col;
  const uint64_t rows = uint64_t{rect.last_row} - top + 1;
  const uint64_t width = uint64_t{rect.last_col} - left + 1;
  if (rows != mask.size()) {
    return fail("FILTER: data has " + format_int(static_cast<int64_t>(rows)) + " rows but include has " +
                format_int(static_cast<int64_t>(mask.size())) + " elements");
  }
  // Output row of each kept data row.
  constexpr size_t kDropped = std::numeric_limits<size_t>::max();
  std::vector<size_t> out_row(mask.size(), kDropped);
  size_t kept = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i]) out_row[i] = kept++;
  }
  if (kept == 0) {
    if (args.size() >= 3) return evaluate(args[2], cells);
    return Variant(ExcelError::NA);
  }
  QV_TRY(size_t size, result_size("FILTER", static_cast<unsigned __int128>(kept) * width));
  std::vector<Variant> out(size);
  visit_grid<false>(cells, rect, rect, every_cell, [&](uint32_t row, uint32_t col, const Variant& v) {
    const size_t at = out_row[row - top];
    if (at != kDropped) out[at * width + (col - left)] = v;
  });
  return shaped_result(std::move(out), kept, width);
}

namespace {

// The result of SORT, SORTBY and UNIQUE: a row when the values came in one.
Variant line_result(std::vector<Variant> values, const GridValues& from) {
  if (from.height != 1) return list_result(std::move(values));
  const uint64_t n = values.size();
  return shaped_result(std::move(values), 1, n);
}

}  // namespace

// SORT(array, [sort_index], [sort_order]): values by key, stable; the index
// argument is never evaluated.
Result<Variant> func_sort(Args args, const CellMap& cells) {
  QV_TRY(GridValues grid, collect_grid(args[0], cells));
  QV_TRY(bool descending, descending_arg(args, cells));
  return line_result(sorted_by(grid.values, grid.values, descending), grid);
}

// SORTBY(array, by_array, [sort_order]): array values in the order of the
// by_array keys at the same positions.
Result<Variant> func_sortby(Args args, const CellMap& cells) {
  QV_TRY(GridValues grid, collect_grid(args[0], cells));
  QV_TRY(std::vector<Variant> by, collect_values(args[1], cells));
  QV_TRY(bool descending, descending_arg(args, cells));
  if (grid.values.size() != by.size()) return fail("SORTBY: data and sort-by arrays must have equal length");
  return line_result(sorted_by(grid.values, by, descending), grid);
}

// UNIQUE(array): the non-Empty values not equal to an earlier kept one, in
// first-seen order. Hash sets keep it linear.
Result<Variant> func_unique(Args args, const CellMap& cells) {
  QV_TRY(GridValues grid, collect_grid(args[0], cells));
  TakenValues taken(grid.values);
  std::vector<Variant> out;
  for (Variant& v : grid.values) {
    if (v.is_empty()) continue;
    if (taken.take(v)) out.push_back(std::move(v));
  }
  return line_result(std::move(out), grid);
}

}  // namespace quorvel::formula
