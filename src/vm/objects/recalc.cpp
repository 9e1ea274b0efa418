// Recalculation: collect the formula cells, order them by their references
// (Kahn's method), evaluate each once.
#include "vm/objects/recalc.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "formula/recalc_pass.h"
#include "types/interrupt.h"
#include "vm/core/vm.h"

namespace quorvel {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

uint64_t pack(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }

// Formula cells by position, by row and by column, so a range reference finds
// the formula cells inside it without visiting its empty coordinates.
class FormulaIndex {
 public:
  explicit FormulaIndex(const std::vector<FormulaEntry>& entries) : entries_(entries) {
    at_.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const FormulaEntry& e = entries[i];
      at_.emplace(pack(e.row, e.col), i);
      by_row_[e.row].push_back(i);
      by_col_[e.col].push_back(i);
    }
    // Entries arrive row-major, so each row's list is ascending by column;
    // a column's list needs sorting by row only when the walk was unordered.
    for (auto& [row, list] : by_row_) {
      rows_.push_back(row);
      sort_by(list, [&](uint32_t i) { return entries_[i].col; });
    }
    for (auto& [col, list] : by_col_) {
      cols_.push_back(col);
      sort_by(list, [&](uint32_t i) { return entries_[i].row; });
    }
    std::sort(rows_.begin(), rows_.end());
    std::sort(cols_.begin(), cols_.end());
  }

  // Calls f(entry) for every formula cell inside the rectangle.
  template <class F>
  void visit(const Rect& r, F&& f) const {
    if (r.first_row == r.last_row && r.first_col == r.last_col) {
      auto it = at_.find(pack(r.first_row, r.first_col));
      if (it != at_.end()) f(it->second);
      return;
    }
    auto [row_lo, row_hi] = span_of(rows_, r.first_row, r.last_row);
    auto [col_lo, col_hi] = span_of(cols_, r.first_col, r.last_col);
    // Walk along whichever direction crosses fewer lines holding formulas.
    if (row_hi - row_lo <= col_hi - col_lo) {
      for (auto it = row_lo; it != row_hi; ++it) {
        scan(by_row_.at(*it), r.first_col, r.last_col, [&](uint32_t i) { return entries_[i].col; }, f);
      }
    } else {
      for (auto it = col_lo; it != col_hi; ++it) {
        scan(by_col_.at(*it), r.first_row, r.last_row, [&](uint32_t i) { return entries_[i].row; }, f);
      }
    }
  }

 private:
  using Lines = std::vector<uint32_t>;

  template <class Key>
  static void sort_by(std::vector<uint32_t>& list, Key key) {
    if (!std::is_sorted(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); })) {
      std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    }
  }

  static std::pair<Lines::const_iterator, Lines::const_iterator> span_of(const Lines& lines, uint32_t lo,
                                                                         uint32_t hi) {
    return {std::lower_bound(lines.begin(), lines.end(), lo), std::upper_bound(lines.begin(), lines.end(), hi)};
  }

  template <class Key, class F>
  static void scan(const std::vector<uint32_t>& list, uint32_t lo, uint32_t hi, Key key, F& f) {
    auto it = std::lower_bound(list.begin(), list.end(), lo, [&](uint32_t i, uint32_t v) { return key(i) < v; });
    for (; it != list.end() && key(*it) <= hi; ++it) f(*it);
  }

  const std::vector<FormulaEntry>& entries_;
  std::unordered_map<uint64_t, uint32_t> at_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_row_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_col_;
  Lines rows_;
  Lines cols_;
};

}  // namespace

std::vector<uint32_t> topo_sort_formulas(const std::vector<FormulaEntry>& entries, bool* too_many) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  if (too_many) *too_many = false;
  FormulaIndex index(entries);

  // Edges (referenced j -> referring i), appended in ascending i; a formula
  // that names a cell twice links to it once.
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint32_t> in_degree(n, 0);
  std::vector<uint32_t> seen_by(n, kNone);
  // Formulas whose ranges all hold each other make the link count grow with
  // the square of the formula count; past the cap the pass is refused.
  bool over = false;
  for (uint32_t i = 0; i < n && !over; ++i) {
    for (const Rect& r : formula::formula_refs(entries[i].tree)) {
      index.visit(r, [&](uint32_t j) {
        if (over || j == i || seen_by[j] == i) return;
        if (edges.size() >= kMaxFormulaLinks) {
          over = true;
          return;
        }
        seen_by[j] = i;
        edges.emplace_back(j, i);
        ++in_degree[i];
      });
      if (over) break;
    }
  }
  if (over) {
    if (too_many) *too_many = true;
    return {};
  }

  // Successor lists in one array, each list keeping the order of `edges`.
  std::vector<uint32_t> start(size_t{n} + 1, 0);
  for (const auto& e : edges) ++start[e.first + 1];
  for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> succ(edges.size());
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& e : edges) succ[fill[e.first]++] = e.second;
  }

  std::vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (in_degree[i] == 0) order.push_back(i);
  }
  // `order` doubles as the queue: its unread tail is the queue's contents.
  for (size_t head = 0; head < order.size(); ++head) {
    const uint32_t j = order[head];
    for (uint32_t k = start[j]; k < start[j + 1]; ++k) {
      if (--in_degree[succ[k]] == 0) order.push_back(succ[k]);
    }
  }
  if (order.size() < n) {
    std::vector<uint8_t> placed(n, 0);
    for (uint32_t i : order) placed[i] = 1;
    for (uint32_t i = 0; i < n; ++i) {
      if (!placed[i]) order.push_back(i);
    }
  }
  return order;
}

namespace {

// Collects the sheet's formula cells into slots (map order). True when their
// cells and texts are the plan's, one for one.
bool plan_matches(const RecalcPlan& plan, const CellMap& cells, std::vector<const CellContent*>& slots) {
  slots.clear();
  if (plan.sheet != &cells) return false;
  size_t k = 0;
  for (const auto& [key, content] : cells) {
    if (!content.formula) continue;
    if (k == plan.keys.size() || plan.keys[k] != key || plan.texts[k] != *content.formula) return false;
    slots.push_back(&content);
    ++k;
  }
  return k == plan.keys.size();
}

void build_plan(RecalcPlan& plan, const CellMap& cells, std::vector<const CellContent*>& slots) {
  plan = RecalcPlan{};
  plan.sheet = &cells;
  slots.clear();
  for (const auto& [key, content] : cells) {
    if (!content.formula) continue;
    plan.keys.push_back(key);
    plan.texts.push_back(*content.formula);
    slots.push_back(&content);
    auto tree = formula::parse_formula(*content.formula);
    if (!tree) continue;  // an unparsable formula keeps its value
    plan.entries.push_back(FormulaEntry{key.row, key.col, std::move(*tree)});
    plan.entry_cell.push_back(static_cast<uint32_t>(plan.keys.size() - 1));
  }
  if (!plan.entries.empty()) plan.order = topo_sort_formulas(plan.entries, &plan.too_many);
}

}  // namespace

Result<void> recalculate_all(Vm& vm) {
  vm.written_since_recalc = false;
  const CellMap& cells = vm.wb.cells();
  RecalcPlan& plan = vm.recalc_plan;
  std::vector<const CellContent*> slots;
  if (!plan_matches(plan, cells, slots)) build_plan(plan, cells, slots);
  if (plan.entries.empty()) return {};
  if (plan.too_many)
    return fail("Recalculation: formula cells refer to each other more than " + std::to_string(kMaxFormulaLinks) +
                " times");
  bool changed = false;
  // Lookups of one table and reads of one column from many formulas share
  // what this pass keeps.
  formula::RecalcPass pass;
  for (uint32_t i : plan.order) {
    const FormulaEntry& entry = plan.entries[i];
    const formula::CallingCell calling(entry.row, entry.col);
    auto value = formula::evaluate(entry.tree, cells);
    if (!value) return fail(std::move(value.error()));
    if (interrupt_pending()) return fail(std::string(kInterrupted));
    if (!changed) {
      vm.wb.mark_index_stale();
      changed = true;
    }
    // The map is the workbook's own (non-const) store; only its value
    // changes, so the node and its formula text stay put.
    const_cast<CellContent*>(slots[plan.entry_cell[i]])->value = std::move(*value);
    formula::recalc_pass_cell_written(entry.row, entry.col);
  }
  return {};
}

Result<void> set_calc_mode(Vm& vm, bool manual) {
  const CalcMode previous = vm.calc_mode;
  vm.calc_mode = manual ? CalcMode::Manual : CalcMode::Automatic;
  if (!manual && previous == CalcMode::Manual) return recalculate_all(vm);
  return {};
}

}  // namespace quorvel
