// Column snapshots and running sums for one recalculation pass.
#include "formula/column_cache.h"

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/grid.h"
#include "formula/read_audit.h"

namespace quorvel::formula {

namespace {

// Caps on what one pass keeps; past them, reads walk the stored cells.
constexpr size_t kMaxColumns = 4096;
constexpr size_t kMaxHeld = 4'000'000;  // snapshot cells and running sums
constexpr size_t kMaxRunningSums = 16;  // per column

struct RunningSums {
  size_t start = 0;          // snapshot index of the range's first cell
  std::vector<double> sums;  // sums[k]: 0.0 plus the numbers of cells start..start+k
};

struct Snapshot {
  const CellMap* map = nullptr;
  uint32_t reads = 0;
  bool built = false;
  bool refused = false;  // would pass the caps: never kept
  uint32_t lo = 0;       // rows covered, once built
  uint32_t hi = 0;
  std::vector<uint32_t> rows;
  std::vector<const CellContent*> cells;
  std::vector<RunningSums> sums;
};

}  // namespace

struct ColumnPassState {
  std::unordered_map<uint32_t, std::vector<Snapshot>> by_col;
  size_t held = 0;
};

void ColumnPassFree::operator()(ColumnPassState* p) const { delete p; }

namespace {

ColumnPassState* pass_state() {
  EvalState* s = eval_state_if_any();
  return s ? s->columns.get() : nullptr;
}

Snapshot* snapshot_of(ColumnPassState& pass, const CellMap& cells, uint32_t col) {
  auto& by_col = pass.by_col;
  auto it = by_col.find(col);
  if (it == by_col.end()) {
    if (by_col.size() >= kMaxColumns) return nullptr;
    it = by_col.emplace(col, std::vector<Snapshot>{}).first;
  }
  for (Snapshot& s : it->second) {
    if (s.map == &cells) return s.refused ? nullptr : &s;
  }
  Snapshot& s = it->second.emplace_back();
  s.map = &cells;
  return &s;
}

void drop(ColumnPassState& pass, Snapshot& s) {
  pass.held -= s.rows.size();
  for (const RunningSums& r : s.sums) pass.held -= r.sums.size();
  const CellMap* map = s.map;
  s = Snapshot{};
  s.map = map;
  s.refused = true;
}

// Appends the stored cells of rows top..bottom, counted as held; false past
// the cap. The snapshot reaches past what a formula asked for: the formula's
// read is the range it asked for (pass_column).
bool read_rows(ColumnPassState& pass, Snapshot& s, uint32_t col, uint32_t top, uint32_t bottom,
               std::vector<uint32_t>& rows, std::vector<const CellContent*>& nodes) {
  bool fits = true;
  [[maybe_unused]] const UnauditedWalk own_walk{};
  visit_rect(*s.map, top, col, bottom, col, [&](uint32_t row, uint32_t, const CellContent& c) {
    if (pass.held >= kMaxHeld) return fits = false;
    rows.push_back(row);
    nodes.push_back(&c);
    ++pass.held;
    return true;
  });
  return fits;
}

// Makes the snapshot cover rows top..bottom; false when it is not kept.
bool cover(ColumnPassState& pass, Snapshot& s, uint32_t col, uint32_t top, uint32_t bottom) {
  if (!s.built) {
    // A column read once is walked as it is stored.
    if (++s.reads < 2) return false;
    s.built = true;
    s.lo = top;
    s.hi = bottom;
    if (!read_rows(pass, s, col, top, bottom, s.rows, s.cells)) {
      drop(pass, s);
      return false;
    }
    return true;
  }
  if (top < s.lo) {
    // Reach up at least as far again as the snapshot spans, so ranges
    // moving upwards rebuild it a logarithmic number of times.
    const uint64_t span = uint64_t{s.hi} - s.lo + 1;
    const uint32_t lo = static_cast<uint32_t>(std::min<uint64_t>(top, s.lo > span ? s.lo - span : 0));
    std::vector<uint32_t> rows;
    std::vector<const CellContent*> nodes;
    const bool fits = read_rows(pass, s, col, lo, s.lo - 1, rows, nodes);
    if (!fits) {
      pass.held -= rows.size();
      drop(pass, s);
      return false;
    }
    const size_t added = rows.size();
    rows.insert(rows.end(), s.rows.begin(), s.rows.end());
    nodes.insert(nodes.end(), s.cells.begin(), s.cells.end());
    s.rows = std::move(rows);
    s.cells = std::move(nodes);
    for (RunningSums& r : s.sums) r.start += added;
    s.lo = lo;
  }
  if (bottom > s.hi) {
    // Reach down as far again as the snapshot spans, so ranges growing one
    // row at a time (running totals) extend it a logarithmic number of times.
    const uint64_t span = uint64_t{s.hi} - s.lo + 1;
    const uint32_t hi = static_cast<uint32_t>(std::max<uint64_t>(bottom, std::min<uint64_t>(s.hi + span, UINT32_MAX)));
    if (!read_rows(pass, s, col, s.hi + 1, hi, s.rows, s.cells)) {
      drop(pass, s);
      return false;
    }
    s.hi = hi;
  }
  return true;
}

// The one addition of every sum of stored cells; it runs once per cell.
[[gnu::always_inline]] inline void add_number(double& sum, const Variant& v) {
  if (auto d = stored_number(v)) sum += *d;
}

std::pair<size_t, size_t> index_span(const Snapshot& s, uint32_t top, uint32_t bottom) {
  auto first = std::lower_bound(s.rows.begin(), s.rows.end(), top);
  auto last = std::upper_bound(first, s.rows.end(), bottom);
  return {static_cast<size_t>(first - s.rows.begin()), static_cast<size_t>(last - s.rows.begin())};
}

}  // namespace

std::optional<ColumnSlice> pass_column(const CellMap& cells, uint32_t col, uint32_t top, uint32_t bottom) {
  ColumnPassState* pass = pass_state();
  if (!pass) return std::nullopt;
  Snapshot* s = snapshot_of(*pass, cells, col);
  if (!s || !cover(*pass, *s, col, top, bottom)) return std::nullopt;
  audit_cell_read(cells, top, col, bottom, col);
  auto [first, last] = index_span(*s, top, bottom);
  return ColumnSlice{std::span<const uint32_t>(s->rows).subspan(first, last - first),
                     std::span<const CellContent* const>(s->cells).subspan(first, last - first)};
}

std::optional<double> pass_column_sum(const CellMap& cells, uint32_t col, uint32_t top, uint32_t bottom,
                                      bool no_arrays) {
  ColumnPassState* pass = pass_state();
  if (!pass || (!no_arrays && holds_array_cells(cells, Rect{top, col, bottom, col}) != false)) return std::nullopt;
  Snapshot* s = snapshot_of(*pass, cells, col);
  if (!s || !cover(*pass, *s, col, top, bottom)) return std::nullopt;
  audit_cell_read(cells, top, col, bottom, col);
  auto [first, last] = index_span(*s, top, bottom);
  if (first == last) return 0.0;
  RunningSums* run = nullptr;
  for (RunningSums& r : s->sums) {
    if (r.start == first) run = &r;
  }
  if (!run) {
    if (s->sums.size() >= kMaxRunningSums) return std::nullopt;
    run = &s->sums.emplace_back();
    run->start = first;
  }
  const size_t need = last - first;
  if (run->sums.size() < need) {
    if (pass->held + (need - run->sums.size()) > kMaxHeld) return std::nullopt;
    pass->held += need - run->sums.size();
    // The walk's additions, in the walk's order.
    double sum = run->sums.empty() ? 0.0 : run->sums.back();
    for (size_t k = first + run->sums.size(); k < last; ++k) {
      add_number(sum, s->cells[k]->value);
      run->sums.push_back(sum);
    }
  }
  return run->sums[need - 1];
}

double stored_sum(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, bool no_arrays) {
  if (c1 == c2) {
    if (auto sum = pass_column_sum(cells, c1, std::min(r1, r2), std::max(r1, r2), no_arrays)) return *sum;
  }
  double sum = 0.0;
  const Rect rect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  visit_grid(cells, rect, rect, every_cell,
             [&] [[gnu::always_inline]] (uint32_t, uint32_t, const Variant& v) { add_number(sum, v); });
  return sum;
}

void column_pass_open(EvalState& s) { s.columns.reset(new ColumnPassState()); }

void column_pass_cell_written(EvalState& state, uint32_t row, uint32_t col) {
  ColumnPassState* pass = state.columns.get();
  if (!pass) return;
  auto it = pass->by_col.find(col);
  if (it == pass->by_col.end()) return;
  for (Snapshot& s : it->second) {
    if (!s.built || row < s.lo || row > s.hi) continue;
    const auto pos = std::lower_bound(s.rows.begin(), s.rows.end(), row);
    const size_t at = static_cast<size_t>(pos - s.rows.begin());
    if (pos == s.rows.end() || *pos != row) {
      // A cell stored since the snapshot was taken (cells are never removed
      // while a pass is open) goes in at its row.
      auto node = s.map->find(CellKey{row, col});
      if (node == s.map->end()) continue;
      if (pass->held >= kMaxHeld) {
        drop(*pass, s);
        continue;
      }
      s.rows.insert(pos, row);
      s.cells.insert(s.cells.begin() + static_cast<std::ptrdiff_t>(at), &node->second);
      ++pass->held;
      for (RunningSums& r : s.sums) {
        if (at < r.start) ++r.start;
      }
    }
    // Sums through the written cell are dropped; those ending above it stay.
    for (RunningSums& r : s.sums) {
      if (at < r.start || r.sums.size() <= at - r.start) continue;
      pass->held -= r.sums.size() - (at - r.start);
      r.sums.resize(at - r.start);
    }
  }
}

}  // namespace quorvel::formula
