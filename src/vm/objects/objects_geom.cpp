/*
 * Turns A1 address texts into rectangles, finds the visible stretches between hidden rows or
 * columns, and orders cell values for sorting. A comma list goes piece by piece through the
 * single-range parser, so every area has its corners in order. Sorting takes two steps: each value
 * is first reduced to a SortKey, then indices are permuted by comparing those keys, which stay
 * where they are. Nothing is kept between calls.
 */
#include "vm/objects/objects_geom.h"

#include <algorithm>

#include "types/address.h"

namespace quorvel {

std::optional<Rect> parse_rect(std::string_view text) {
  auto p = parse_range_addr(text);
  if (!p) return std::nullopt;
  // Corners in either order name the same cells.
  return Rect{std::min(p->first.row, p->second.row), std::min(p->first.col, p->second.col),
              std::max(p->first.row, p->second.row), std::max(p->first.col, p->second.col)};
}

std::optional<std::vector<Rect>> parse_multi_area_addr(std::string_view text) {
  std::vector<Rect> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto r = parse_rect(piece);
    if (!r) return std::nullopt;
    out.push_back(*r);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

Result<void> check_rect_cells(const Rect& r, std::string_view what) {
  // The count is 128-bit, so a full sheet cannot wrap to a small number and pass; a void rectangle
  // counts 0 cells and passes.
  if (rect_cells(r) > kMaxRangeCells) {
    return fail(std::string(what) + ": range has more than " + std::to_string(kMaxRangeCells) + " cells");
  }
  return {};
}

// The hidden runs may be unsorted, overlap or reach outside the span. With lo 1, hi 10 and hidden
// 3-4, 4-6, 9-20, the last is clipped to 9-10 and the result is 1-2 and 7-8.
std::vector<Interval> visible_runs(uint32_t lo, uint32_t hi, const std::vector<Interval>& hidden) {
  std::vector<Interval> out;
  if (lo > hi) return out;
  std::vector<Interval> clipped;
  for (const Interval& h : hidden) {
    Interval c{std::max(h.first, lo), std::min(h.last, hi)};
    if (c.last >= c.first) clipped.push_back(c);
  }
  std::sort(clipped.begin(), clipped.end(), [](const Interval& a, const Interval& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
  });
  // 64-bit cursor: a hidden run ending at the last row must not wrap it to 0
  // and report that row as visible.
  uint64_t cursor = lo;
  for (const Interval& c : clipped) {
    if (cursor < c.first) out.push_back({static_cast<uint32_t>(cursor), c.first - 1});
    // The max keeps the cursor from moving back when a run lies inside an earlier, longer one.
    cursor = std::max<uint64_t>(cursor, uint64_t{c.last} + 1);
    if (cursor > hi) break;
  }
  if (cursor <= hi) out.push_back({static_cast<uint32_t>(cursor), hi});
  return out;
}

}  // namespace quorvel

#include <cmath>
#include <numeric>

#include "types/unicode.h"
#include "types/variant.h"

namespace quorvel {

namespace {

// The order of these enumerators is the sort order across kinds, since ranks are compared before
// any value.
enum SortRank : uint8_t { kEmpty, kNumber, kText, kBool, kDate, kError, kNull, kArray, kRecord, kNaN };

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Exact comparison of an integer with a finite double.
int cmp_int_double(int64_t i, double d) {
  // Both range checks must precede the cast, which is undefined for a double outside int64_t.
  // Comparing as integers keeps 9007199254740993 above 9007199254740992.0, where converting the
  // integer to double would make them equal.
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  double t = std::trunc(d);
  int64_t ti = static_cast<int64_t>(t);
  if (i != ti) return i < ti ? -1 : 1;
  // Reached when the whole parts match: -2 against -2.5 leaves -0.5, so the integer is the larger.
  double frac = d - t;
  return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

}  // namespace

SortKey sort_key(const Variant& v) {
  SortKey k;
  switch (v.kind()) {
    case Kind::Empty: k.rank = kEmpty; break;
    case Kind::Integer:
      k.rank = kNumber;
      k.is_int = true;
      k.i = v.as<int64_t>();
      break;
    case Kind::Float:
      k.d = v.as<double>();
      // NaN is neither below nor above any number, so under kNumber it would tie with all of them
      // and break the ordering the sort relies on.
      k.rank = std::isnan(k.d) ? kNaN : kNumber;
      break;
    case Kind::Str:
      k.rank = kText;
      k.text = to_lower(v.as<std::string>());
      break;
    case Kind::Boolean:
      k.rank = kBool;
      k.i = v.as<bool>() ? 1 : 0;
      k.is_int = true;
      break;
    case Kind::Date:
      k.rank = kDate;
      k.i = v.as<Date>().serial;
      k.is_int = true;
      break;
    case Kind::Error:
      k.rank = kError;
      k.i = static_cast<int64_t>(v.as<ExcelError>());
      k.is_int = true;
      break;
    case Kind::Null: k.rank = kNull; break;
    case Kind::Array:
      k.rank = kArray;
      k.text = to_lower(display_text(v));
      break;
    case Kind::Record:
      k.rank = kRecord;
      k.text = to_lower(display_text(v));
      break;
  }
  return k;
}

int compare_sort_keys(const SortKey& a, const SortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  switch (a.rank) {
    case kNumber:
      if (a.is_int && b.is_int) return three_way(a.i, b.i);
      if (a.is_int) return cmp_int_double(a.i, b.d);
      if (b.is_int) return -cmp_int_double(b.i, a.d);
      return three_way(a.d, b.d);
    case kText:
    case kArray:
    case kRecord: {
      int c = a.text.compare(b.text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case kBool:
    case kDate:
    case kError: return three_way(a.i, b.i);
    // Empty, Null and NaN keys tie within their rank, so a stable sort keeps their input order.
    default: return 0;
  }
}

std::optional<std::vector<size_t>> stable_sort_order(const std::vector<SortKey>& keys, bool descending,
                                                     const std::function<bool(uint64_t)>& stop) {
  auto before = [&](size_t x, size_t y) {
    int c = compare_sort_keys(keys[x], keys[y]);
    // Descending flips the test instead of reversing the result, so equal keys keep their order:
    // 2, 1, 2 gives indices 0, 2, 1.
    return descending ? c > 0 : c < 0;
  };
  const size_t n = keys.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  // Blocks sorted one by one, then merged pairwise (a merge keeps the left
  // run's equal keys first): stable, with a question between any two steps.
  constexpr size_t kBlock = 16384;
  for (size_t lo = 0; lo < n; lo += kBlock) {
    if (stop && stop(kBlock)) return std::nullopt;
    std::stable_sort(order.begin() + static_cast<ptrdiff_t>(lo),
                     order.begin() + static_cast<ptrdiff_t>(std::min(n, lo + kBlock)), before);
  }
  std::vector<size_t> merged(n > kBlock ? n : 0);
  for (size_t width = kBlock; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      if (stop && stop(2 * width)) return std::nullopt;
      // Clamping to n lets a left run without a partner merge with an empty one, which copies it
      // into the buffer before the swap. With 40000 keys the third block is copied in the first
      // pass and merged in the second.
      const auto at = [&](size_t i) { return order.begin() + static_cast<ptrdiff_t>(std::min(n, i)); };
      std::merge(at(lo), at(lo + width), at(lo + width), at(lo + 2 * width),
                 merged.begin() + static_cast<ptrdiff_t>(lo), before);
    }
    order.swap(merged);
  }
  return order;
}

}  // namespace quorvel
