// Lookup functions: find a value in a table column, a table row or a list and
// give its position or the value beside it. Text is found by equality only
// (no wildcards). In ordered matching an Empty item takes no part, so empty
// rows below a sorted column never win an approximate search.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/functions/functions.h"
#include "formula/lookup_pass.h"
#include "formula/recalc_pass.h"
#include "types/unicode.h"

namespace quorvel::formula {

namespace {

constexpr FuncSpec kLookup[] = {
    {"HLOOKUP", 3, 4, Reads::Named},
    {"LOOKUP", 2, 3, Reads::Named},
    {"MATCH", 2, 3, Reads::Named},
    {"VLOOKUP", 3, 4, Reads::Named},
    {"XLOOKUP", 3, 6, Reads::Named},
    {"XMATCH", 2, 4, Reads::Named},
};

}  // namespace

const FuncTable kLookupFuncs = kLookup;

namespace {

// A searched list: a rectangle's positions row by row on the grid of the
// range it lies in (grid.h; the range itself, or the table a lookup line is
// part of), absent positions Empty; an Array value's items; or one evaluated
// value. Positions are 0-based.
struct List {
  const CellMap* cells = nullptr;
  bool is_range = false;
  bool is_items = false;
  Rect grid{};  // the range whose grid the rectangle is read from
  uint32_t top = 0;
  uint32_t left = 0;
  uint32_t bottom = 0;
  uint32_t right = 0;
  Variant single;
  std::vector<Variant> items;
  uint64_t size = 1;

  uint64_t width() const { return uint64_t{right} - left + 1; }
  uint64_t height() const { return uint64_t{bottom} - top + 1; }

  Variant item(uint64_t pos) const {
    if (is_items) return items[static_cast<size_t>(pos)];
    if (!is_range) return single;
    const uint64_t w = width();
    return grid_value(*cells, grid, static_cast<uint32_t>(top + pos / w), static_cast<uint32_t>(left + pos % w));
  }

  // Calls f(pos, value) for every position holding something, in position
  // order (every item of an Array, the one value otherwise); f returns false
  // to stop.
  template <class F>
  void walk(F&& f) const {
    if (is_items) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (!f(uint64_t{i}, items[i])) return;
      }
      return;
    }
    if (!is_range) {
      f(uint64_t{0}, single);
      return;
    }
    const uint64_t w = width();
    visit_grid<false>(*cells, grid, Rect{top, left, bottom, right}, every_cell,
                      [&](uint32_t row, uint32_t col, const Variant& v) {
                        return f((uint64_t{row} - top) * w + (col - left), v);
                      });
  }
};

// The rectangle top..bottom, left..right read on the grid of `grid`.
List rect_list(const CellMap& cells, const Rect& grid, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
  List l;
  l.cells = &cells;
  l.is_range = true;
  l.grid = grid;
  l.top = top;
  l.left = left;
  l.bottom = bottom;
  l.right = right;
  l.size = (uint64_t{bottom} - top + 1) * (uint64_t{right} - left + 1);
  return l;
}

// A list argument, under the collector's cell cap and with its failures.
Result<List> list_arg(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(CollectedView view, view_values(arg, cells));
  if (const auto* r = view.range) {
    const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
    return rect_list(cells, rect, rect.first_row, rect.first_col, rect.last_row, rect.last_col);
  }
  List l;
  l.cells = &cells;
  if (view.spread) {
    l.is_items = true;
    l.items = std::move(view.items);
    l.size = l.items.size();
    return l;
  }
  l.single = std::move(view.value);
  return l;
}

// An item's number in ordered matching; none for Empty, for a value that does
// not convert, and for NaN, which orders against nothing.
std::optional<double> order_number(const Variant& v) {
  if (v.is_empty()) return std::nullopt;
  if (auto* i = v.get_if<int64_t>()) return static_cast<double>(*i);
  if (auto* d = v.get_if<double>()) return std::isnan(*d) ? std::nullopt : std::optional<double>(*d);
  auto d = to_float(v);
  if (!d || std::isnan(*d)) return std::nullopt;
  return *d;
}

// The sought value's number in ordered matching: to_float's (Empty is 0);
// none when it does not convert or is NaN.
std::optional<double> value_number(const Variant& v) {
  auto d = to_float(v);
  if (!d || std::isnan(*d)) return std::nullopt;
  return *d;
}

enum class Order : uint8_t {
  LastAtMost,       // the last item <= value
  LastAtLeast,      // the last item >= value
  LargestAtMost,    // the largest item <= value, first among equals
  SmallestAtLeast,  // the smallest item >= value, first among equals
};

// --- Indexes for a recalculation pass ---

// First position of every value a list holds, by the classes of variant_eq.
struct ExactIndex {
  std::unordered_map<int64_t, uint64_t> ints;
  std::unordered_map<double, uint64_t> ints_as_float;
  std::unordered_map<double, uint64_t> floats;  // NaN equals nothing: left out
  std::unordered_map<int64_t, uint64_t> dates;
  std::unordered_map<std::string, uint64_t> texts;  // ASCII upper-cased
  std::optional<uint64_t> bools[2];
  std::optional<uint64_t> first_empty;

  void add(uint64_t at, const Variant& v) {
    switch (v.kind()) {
      case Kind::Integer:
        ints.try_emplace(v.as<int64_t>(), at);
        ints_as_float.try_emplace(static_cast<double>(v.as<int64_t>()), at);
        break;
      case Kind::Float:
        if (!std::isnan(v.as<double>())) floats.try_emplace(v.as<double>(), at);
        break;
      case Kind::Date: dates.try_emplace(v.as<Date>().serial, at); break;
      case Kind::Str: texts.try_emplace(ascii_upper(v.as<std::string>()), at); break;
      case Kind::Boolean: {
        auto& slot = bools[v.as<bool>() ? 1 : 0];
        if (!slot) slot = at;
        break;
      }
      case Kind::Empty:
        if (!first_empty) first_empty = at;
        break;
      case Kind::Error:
      case Kind::Null:
      case Kind::Array:
      case Kind::Record: break;
    }
  }

  template <class M, class K>
  static void take(const M& map, const K& key, std::optional<uint64_t>& best) {
    auto it = map.find(key);
    if (it != map.end() && (!best || it->second < *best)) best = it->second;
  }

  std::optional<uint64_t> find(const Variant& value) const {
    std::optional<uint64_t> best;
    switch (value.kind()) {
      case Kind::Integer: {
        const int64_t i = value.as<int64_t>();
        take(ints, i, best);
        take(dates, i, best);
        take(floats, static_cast<double>(i), best);
        return best;
      }
      case Kind::Float: {
        const double d = value.as<double>();
        if (std::isnan(d)) return std::nullopt;
        take(floats, d, best);
        take(ints_as_float, d, best);
        return best;
      }
      case Kind::Date:
        take(ints, value.as<Date>().serial, best);
        take(dates, value.as<Date>().serial, best);
        return best;
      case Kind::Str: take(texts, ascii_upper(value.as<std::string>()), best); return best;
      case Kind::Boolean: return bools[value.as<bool>() ? 1 : 0];
      case Kind::Empty: return first_empty;
      case Kind::Error:
      case Kind::Null:
      case Kind::Array:
      case Kind::Record: return std::nullopt;
    }
    return std::nullopt;
  }
};

// The items that take part in ordered matching, with running extremes from
// each item to the end and a copy sorted by number (then position).
struct OrderIndex {
  std::vector<uint64_t> pos;
  std::vector<double> suffix_min;  // non-decreasing
  std::vector<double> suffix_max;  // non-increasing
  std::vector<std::pair<double, uint64_t>> by_number;

  std::optional<uint64_t> find(double v, Order how) const {
    if (std::isnan(v) || pos.empty()) return std::nullopt;
    switch (how) {
      case Order::LastAtMost: {
        auto n = std::partition_point(suffix_min.begin(), suffix_min.end(), [&](double m) { return m <= v; });
        if (n == suffix_min.begin()) return std::nullopt;
        return pos[static_cast<size_t>(n - suffix_min.begin()) - 1];
      }
      case Order::LastAtLeast: {
        auto n = std::partition_point(suffix_max.begin(), suffix_max.end(), [&](double m) { return m >= v; });
        if (n == suffix_max.begin()) return std::nullopt;
        return pos[static_cast<size_t>(n - suffix_max.begin()) - 1];
      }
      case Order::SmallestAtLeast: {
        auto it = std::partition_point(by_number.begin(), by_number.end(), [&](const auto& e) { return e.first < v; });
        if (it == by_number.end()) return std::nullopt;
        return it->second;
      }
      case Order::LargestAtMost: {
        auto it = std::partition_point(by_number.begin(), by_number.end(), [&](const auto& e) { return e.first <= v; });
        if (it == by_number.begin()) return std::nullopt;
        const double m = std::prev(it)->first;
        auto first = std::partition_point(by_number.begin(), it, [&](const auto& e) { return e.first < m; });
        return first->second;
      }
    }
    return std::nullopt;
  }
};

ExactIndex build_exact(const List& l) {
  ExactIndex ix;
  uint64_t next = 0;
  l.walk([&](uint64_t at, const Variant& v) {
    if (at > next && !ix.first_empty) ix.first_empty = next;  // an absent cell
    ix.add(at, v);
    next = at + 1;
    return true;
  });
  if (next < l.size && !ix.first_empty) ix.first_empty = next;
  return ix;
}

OrderIndex build_order(const List& l) {
  OrderIndex ix;
  std::vector<double> nums;
  l.walk([&](uint64_t at, const Variant& v) {
    if (auto n = order_number(v)) {
      ix.pos.push_back(at);
      nums.push_back(*n);
    }
    return true;
  });
  const size_t n = nums.size();
  ix.suffix_min.resize(n);
  ix.suffix_max.resize(n);
  for (size_t i = n; i-- > 0;) {
    ix.suffix_min[i] = i + 1 < n ? std::min(nums[i], ix.suffix_min[i + 1]) : nums[i];
    ix.suffix_max[i] = i + 1 < n ? std::max(nums[i], ix.suffix_max[i + 1]) : nums[i];
  }
  ix.by_number.reserve(n);
  for (size_t i = 0; i < n; ++i) ix.by_number.emplace_back(nums[i], ix.pos[i]);
  std::sort(ix.by_number.begin(), ix.by_number.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
  });
  return ix;
}

// A list's rectangle and the range whose grid it is read from: a write
// anywhere in that range may change what the list reads.
struct RectKey {
  const CellMap* cells = nullptr;
  Rect grid;
  uint32_t top = 0;
  uint32_t left = 0;
  uint32_t bottom = 0;
  uint32_t right = 0;
  bool operator==(const RectKey&) const = default;
};

struct RectKeyHash {
  size_t operator()(const RectKey& k) const {
    uint64_t h = reinterpret_cast<uintptr_t>(k.cells);
    for (uint32_t x : {k.grid.first_row, k.grid.first_col, k.grid.last_row, k.grid.last_col, k.top, k.left, k.bottom,
                       k.right}) {
      h = (h ^ x) * 0x100000001b3ULL;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

RectKey key_of(const List& l) { return RectKey{l.cells, l.grid, l.top, l.left, l.bottom, l.right}; }

// What a pass keeps of one list; a write inside its range drops all of it
// while it is tracked.
struct PassEntry {
  uint32_t exact_searches = 0;
  uint32_t order_searches = 0;
  std::unique_ptr<ExactIndex> exact;
  std::unique_ptr<OrderIndex> order;
  bool tracked = false;
};

// Lists searched once are only counted; these caps bound what one pass keeps.
constexpr size_t kMaxTrackedLists = 4096;
constexpr size_t kMaxIndexes = 64;

}  // namespace

struct LookupPassState {
  std::unordered_map<RectKey, PassEntry, RectKeyHash> entries;
  std::vector<RectKey> indexed;
};

namespace {

LookupPassState* pass_state() {
  EvalState* s = eval_state_if_any();
  return s ? s->lookup.get() : nullptr;
}

PassEntry* pass_entry(const List& l) {
  LookupPassState* pass = pass_state();
  if (!pass || !l.is_range || !pass_answers_for_areas()) return nullptr;
  // An index answers for the list's cells without reading them.
  audit_cell_read(*l.cells, l.grid.first_row, l.grid.first_col, l.grid.last_row, l.grid.last_col);
  const RectKey key = key_of(l);
  auto it = pass->entries.find(key);
  if (it != pass->entries.end()) return &it->second;
  if (pass->entries.size() >= kMaxTrackedLists) return nullptr;
  return &pass->entries[key];
}

// Lets the entry keep something, so writes inside its rectangle reach it;
// false past the cap on kept lists.
bool track(PassEntry& e, const List& l) {
  if (e.tracked) return true;
  LookupPassState* pass = pass_state();
  if (pass->indexed.size() >= kMaxIndexes) return false;
  pass->indexed.push_back(key_of(l));
  e.tracked = true;
  return true;
}

// Indexes a list on its second search in the pass.
bool may_index(uint32_t& searches, PassEntry& e, const List& l) { return ++searches >= 2 && track(e, l); }

const ExactIndex* exact_index(const List& l) {
  PassEntry* e = pass_entry(l);
  if (!e) return nullptr;
  if (!e->exact && may_index(e->exact_searches, *e, l)) e->exact = std::make_unique<ExactIndex>(build_exact(l));
  return e->exact.get();
}

const OrderIndex* order_index(const List& l) {
  PassEntry* e = pass_entry(l);
  if (!e) return nullptr;
  if (!e->order && may_index(e->order_searches, *e, l)) e->order = std::make_unique<OrderIndex>(build_order(l));
  return e->order.get();
}

// --- Searches ---

// The first (or last) position whose item equals the value; absent cells
// are Empty items.
std::optional<uint64_t> find_exact(const List& l, const Variant& value, bool last) {
  if (!last) {
    if (const ExactIndex* ix = exact_index(l)) return ix->find(value);
  }
  std::optional<uint64_t> found;
  if (value.is_empty()) {
    uint64_t next = 0;
    l.walk([&](uint64_t at, const Variant& v) {
      if (at > next) {
        found = last ? at - 1 : next;
        if (!last) return false;
      }
      if (v.is_empty()) {
        found = at;
        if (!last) return false;
      }
      next = at + 1;
      return true;
    });
    if (next < l.size && (last || !found)) found = last ? l.size - 1 : next;
    return found;
  }
  l.walk([&](uint64_t at, const Variant& v) {
    if (!variant_eq(v, value)) return true;
    found = at;
    return last;
  });
  return found;
}

std::optional<uint64_t> find_ordered(const List& l, double v, Order how) {
  if (const OrderIndex* ix = order_index(l)) return ix->find(v, how);
  std::optional<uint64_t> found;
  double best = 0;
  l.walk([&](uint64_t at, const Variant& item) {
    auto n = order_number(item);
    if (!n) return true;
    switch (how) {
      case Order::LastAtMost:
        if (*n <= v) found = at;
        break;
      case Order::LastAtLeast:
        if (*n >= v) found = at;
        break;
      case Order::LargestAtMost:
        if (*n <= v && (!found || *n > best)) {
          found = at;
          best = *n;
        }
        break;
      case Order::SmallestAtLeast:
        if (*n >= v && (!found || *n < best)) {
          found = at;
          best = *n;
        }
        break;
    }
    return true;
  });
  return found;
}

Variant position(uint64_t at) { return Variant(static_cast<int64_t>(at + 1)); }

// VLOOKUP and HLOOKUP: the table's corners are used as written. `vertical`
// searches the first column down its rows, otherwise the first row across.
Result<Variant> table_lookup(Args args, const CellMap& cells, bool vertical, std::string_view name) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  const auto* t = args[1].get_if<FormulaExpr::Range>();
  if (!t) return fail(std::string(name) + ": table argument must be a range");
  QV_TRY(double index_f, arg_number(args[2], cells));
  const uint32_t index = saturate<uint32_t>(index_f);
  if (index == 0) return Variant(ExcelError::Value);
  bool approximate = true;
  if (args.size() == 4) {
    QV_TRY(Variant mode, evaluate(args[3], cells));
    approximate = is_truthy(mode);
  }
  const uint32_t first = vertical ? t->row1 : t->col1;
  const uint32_t last = vertical ? t->row2 : t->col2;
  const uint32_t line = vertical ? t->col1 : t->row1;
  const uint32_t line_end = vertical ? t->col2 : t->row2;
  // A table written corner-reversed puts the target past its far edge.
  const uint64_t target = uint64_t{line} + index - 1;
  if (target > line_end) return Variant(ExcelError::Ref);
  if (first > last) return Variant(ExcelError::NA);
  // The table's cells are read on its grid.
  const Rect grid = vertical ? Rect{first, line, last, line_end} : Rect{line, first, line_end, last};
  auto read = [&](uint32_t along, uint32_t across) {
    return vertical ? grid_value(cells, grid, along, across) : grid_value(cells, grid, across, along);
  };

  std::optional<uint32_t> found;
  if (approximate) {
    // Bisection assuming an ascending line; a probe that does not order
    // (Empty, text, an error, NaN) counts as greater than the value.
    const std::optional<double> v = value_number(value);
    int64_t low = first;
    int64_t high = last;
    while (v && low <= high) {
      const int64_t middle = low + (high - low) / 2;
      const auto key = order_number(read(static_cast<uint32_t>(middle), line));
      if (key && *v >= *key) {
        found = static_cast<uint32_t>(middle);
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
  } else {
    const List l =
        vertical ? rect_list(cells, grid, first, line, last, line) : rect_list(cells, grid, line, first, line, last);
    if (auto at = find_exact(l, value, false)) found = static_cast<uint32_t>(first + *at);
  }
  if (!found) return Variant(ExcelError::NA);
  return read(*found, static_cast<uint32_t>(target));
}

// The position for XMATCH and XLOOKUP's match and search modes.
Result<std::optional<uint64_t>> x_position(const List& l, const Variant& value, int32_t match_mode,
                                           int32_t search_mode, std::string_view name) {
  switch (match_mode) {
    case 0: return find_exact(l, value, search_mode == -1);
    case -1:
    case 1: {
      QV_TRY(double v, to_float(value));
      return find_ordered(l, v, match_mode == -1 ? Order::LargestAtMost : Order::SmallestAtLeast);
    }
    default: return fail(std::string(name) + ": unsupported match_mode " + format_int(match_mode));
  }
}

Result<int32_t> mode_arg(Args args, size_t i, int32_t absent, const CellMap& cells) {
  if (args.size() <= i) return absent;
  QV_TRY(double d, arg_number(args[i], cells));
  return saturate<int32_t>(d);
}

// Rows and columns of a list; an Array's items stand in one column.
std::pair<uint64_t, uint64_t> list_shape(const List& l) {
  if (l.is_range) return {l.height(), l.width()};
  return {l.size, 1};
}

// XLOOKUP's result at a matched position: the row of a return area as tall
// as a vertical lookup list, the column of one as wide as a horizontal list
// (one value when that row or column holds one); any other size is #VALUE!.
Variant matched_line(const List& keys, const List& results, uint64_t found) {
  if (results.is_items && results.size == keys.size) return results.item(found);
  const auto [key_rows, key_cols] = list_shape(keys);
  const auto [rows, cols] = list_shape(results);
  std::vector<Variant> line;
  if (key_cols == 1 && rows == key_rows) {
    line.reserve(static_cast<size_t>(cols));
    for (uint64_t c = 0; c < cols; ++c) line.push_back(results.item(found * cols + c));
  } else if (key_rows == 1 && cols == key_cols) {
    line.reserve(static_cast<size_t>(rows));
    for (uint64_t r = 0; r < rows; ++r) line.push_back(results.item(r * cols + found));
  } else {
    return Variant(ExcelError::Value);
  }
  return list_result(std::move(line));
}

}  // namespace

// VLOOKUP(value, table, column index, [approximate]): the cell beside the match.
Result<Variant> func_vlookup(Args args, const CellMap& cells) { return table_lookup(args, cells, true, "VLOOKUP"); }

// HLOOKUP(value, table, row index, [approximate]): the cell below the match.
Result<Variant> func_hlookup(Args args, const CellMap& cells) { return table_lookup(args, cells, false, "HLOOKUP"); }

// LOOKUP(value, lookup list, [result list]): the item at the end of the
// leading run of items at most the value. One area of several rows and
// columns searches its first column and gives its last column (its first and
// last rows when it is wider than tall).
Result<Variant> func_lookup(Args args, const CellMap& cells) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  QV_TRY(List keys, list_arg(args[1], cells));
  std::optional<List> results;
  if (args.size() == 3) {
    QV_TRY(List r, list_arg(args[2], cells));
    results = std::move(r);
  }
  if (!results && keys.is_range && keys.width() > 1 && keys.height() > 1) {
    const List table = keys;
    const Rect& g = table.grid;
    if (table.width() > table.height()) {
      keys = rect_list(cells, g, table.top, table.left, table.top, table.right);
      results = rect_list(cells, g, table.bottom, table.left, table.bottom, table.right);
    } else {
      keys = rect_list(cells, g, table.top, table.left, table.bottom, table.left);
      results = rect_list(cells, g, table.top, table.right, table.bottom, table.right);
    }
  }
  const std::optional<double> v = value_number(value);
  if (!v) return Variant(ExcelError::NA);
  std::optional<uint64_t> found;
  uint64_t next = 0;
  keys.walk([&](uint64_t at, const Variant& item) {
    if (at != next) return false;  // an absent cell is Empty and ends the run
    auto n = order_number(item);
    if (!n || *n > *v) return false;
    found = at;
    next = at + 1;
    return true;
  });
  if (!found) return Variant(ExcelError::NA);
  const List& from = results ? *results : keys;
  if (*found >= from.size) return Variant(ExcelError::NA);
  return from.item(*found);
}

// MATCH(value, list, [match type]): 1-based position of the match.
Result<Variant> func_match_fn(Args args, const CellMap& cells) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  QV_TRY(List list, list_arg(args[1], cells));
  QV_TRY(int32_t type, mode_arg(args, 2, 1, cells));
  if (type < -1 || type > 1) return fail("MATCH: invalid match_type " + format_int(type));
  std::optional<uint64_t> found;
  if (type == 0) {
    found = find_exact(list, value, false);
  } else if (const auto v = value_number(value)) {
    found = find_ordered(list, *v, type == 1 ? Order::LastAtMost : Order::LastAtLeast);
  }
  if (!found) return Variant(ExcelError::NA);
  return position(*found);
}

// XMATCH(value, list, [match mode], [search mode]): 1-based position.
Result<Variant> func_xmatch(Args args, const CellMap& cells) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  QV_TRY(List list, list_arg(args[1], cells));
  QV_TRY(int32_t match_mode, mode_arg(args, 2, 0, cells));
  QV_TRY(int32_t search_mode, mode_arg(args, 3, 1, cells));
  QV_TRY(auto found, x_position(list, value, match_mode, search_mode, "XMATCH"));
  if (!found) return Variant(ExcelError::NA);
  return position(*found);
}

// XLOOKUP(value, lookup list, return list, [if not found], [match mode],
// [search mode]): the return list's row (or column) at the match's position.
Result<Variant> func_xlookup(Args args, const CellMap& cells) {
  QV_TRY(Variant value, evaluate(args[0], cells));
  QV_TRY(List keys, list_arg(args[1], cells));
  QV_TRY(List results, list_arg(args[2], cells));
  std::optional<Variant> if_not_found;
  if (args.size() >= 4) {
    QV_TRY(Variant v, evaluate(args[3], cells));
    if_not_found = std::move(v);
  }
  QV_TRY(int32_t match_mode, mode_arg(args, 4, 0, cells));
  QV_TRY(int32_t search_mode, mode_arg(args, 5, 1, cells));
  QV_TRY(auto found, x_position(keys, value, match_mode, search_mode, "XLOOKUP"));
  if (!found) return if_not_found ? std::move(*if_not_found) : Variant(ExcelError::NA);
  return matched_line(keys, results, *found);
}

void LookupPassFree::operator()(LookupPassState* p) const { delete p; }

void lookup_pass_open(EvalState& s) { s.lookup.reset(new LookupPassState()); }

void lookup_pass_cell_written(EvalState& s, uint32_t row, uint32_t col) {
  LookupPassState* pass = s.lookup.get();
  if (!pass) return;
  auto& indexed = pass->indexed;
  for (size_t i = indexed.size(); i-- > 0;) {
    const RectKey& k = indexed[i];
    if (row < k.grid.first_row || row > k.grid.last_row || col < k.grid.first_col || col > k.grid.last_col) continue;
    PassEntry& e = pass->entries[k];
    e.exact.reset();
    e.order.reset();
    e.tracked = false;
    indexed[i] = indexed.back();
    indexed.pop_back();
  }
}

}  // namespace quorvel::formula
