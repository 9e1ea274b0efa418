// Recalculation: collect the formula cells, order them by their references
// (Kahn's method), evaluate each once.
#include "vm/objects/recalc.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "formula/dispatch.h"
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
  FormulaGraph graph = order_formulas(entries);
  if (too_many) *too_many = graph.too_many;
  return std::move(graph.order);
}

FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  FormulaGraph graph;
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
    graph.too_many = true;
    return graph;
  }

  // Successor lists in one array, each list keeping the order of `edges`.
  std::vector<uint32_t>& start = graph.start;
  start.assign(size_t{n} + 1, 0);
  for (const auto& e : edges) ++start[e.first + 1];
  for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t>& succ = graph.succ;
  succ.resize(edges.size());
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& e : edges) succ[fill[e.first]++] = e.second;
  }
  std::vector<std::pair<uint32_t, uint32_t>>().swap(edges);

  std::vector<uint32_t>& order = graph.order;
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
  graph.placed = static_cast<uint32_t>(order.size());
  if (order.size() < n) {
    std::vector<uint8_t> placed(n, 0);
    for (uint32_t i : order) placed[i] = 1;
    for (uint32_t i = 0; i < n; ++i) {
      if (!placed[i]) order.push_back(i);
    }
  }
  return graph;
}

namespace {

// Collects the sheet's formula cells into the plan's slots (map order). True
// when their cells and texts are the plan's, one for one.
bool plan_matches(RecalcPlan& plan, const CellMap& cells) {
  plan.slots.clear();
  if (plan.sheet != &cells) return false;
  size_t k = 0;
  for (const auto& [key, content] : cells) {
    if (!content.formula) continue;
    if (k == plan.keys.size() || plan.keys[k] != key || plan.texts[k] != *content.formula) return false;
    plan.slots.push_back(&content);
    ++k;
  }
  return k == plan.keys.size();
}

void build_readers(RecalcPlan& plan);

// Links between formula cells a plan keeps for following writes (32 MiB).
constexpr size_t kMaxKeptLinks = 8'000'000;

void build_plan(RecalcPlan& plan, const CellMap& cells) {
  plan = RecalcPlan{};
  plan.sheet = &cells;
  for (const auto& [key, content] : cells) {
    if (!content.formula) continue;
    plan.keys.push_back(key);
    plan.texts.push_back(*content.formula);
    plan.slots.push_back(&content);
    auto tree = formula::parse_formula(*content.formula);
    if (!tree) continue;  // an unparsable formula keeps its value
    plan.entries.push_back(FormulaEntry{key.row, key.col, std::move(*tree)});
    plan.entry_cell.push_back(static_cast<uint32_t>(plan.keys.size() - 1));
  }
  if (plan.entries.empty()) return;
  plan.graph = order_formulas(plan.entries);
  if (plan.graph.succ.size() > kMaxKeptLinks) {
    // Too many links to keep between passes: every pass is a whole one.
    plan.whole_only = true;
    std::vector<uint32_t>().swap(plan.graph.succ);
    std::vector<uint32_t>().swap(plan.graph.start);
    return;
  }
  // Built with the plan, so the first recalculation after a write costs what
  // the write reaches, as every later one does.
  if (formula::recalc_quick_path && !plan.graph.too_many) build_readers(plan);
}

// A function whose cells are known only as it runs, or whose value changes
// with no cell written.
bool reads_unknown_cells(formula::FuncId id) {
  using formula::FuncId;
  switch (id) {
    case FuncId::RAND:
    case FuncId::RANDARRAY:
    case FuncId::RANDBETWEEN:
    case FuncId::NOW:
    case FuncId::TODAY:
    case FuncId::INDIRECT:
    case FuncId::OFFSET:
    case FuncId::CELL:   // reads A1 when given no reference
      return true;
    default:
      return false;
  }
}

bool calls_unknown_cells(const formula::FormulaExpr& expr) {
  bool found = false;
  formula::for_each_node(expr, [&](const formula::FormulaExpr& e) {
    if (auto* c = e.get_if<formula::FormulaExpr::Call>(); c && !found) {
      auto id = formula::find_function(c->name);
      found = id && reads_unknown_cells(*id);
    }
  });
  return found;
}

// Areas at most this many columns wide are filed under each column.
constexpr uint64_t kNarrowCols = 16;
constexpr size_t kMaxNarrowLinks = 2'000'000;

void build_readers(RecalcPlan& plan) {
  FormulaReaders& rd = plan.readers;
  rd = FormulaReaders{};
  const uint32_t n = static_cast<uint32_t>(plan.entries.size());
  rd.rank.assign(n, 0);
  for (uint32_t k = 0; k < n; ++k) rd.rank[plan.graph.order[k]] = k;
  for (uint32_t i = 0; i < n; ++i) {
    const FormulaEntry& e = plan.entries[i];
    bool always = rd.rank[i] >= plan.graph.placed || calls_unknown_cells(e.tree);
    for (const Rect& r : formula::formula_refs(e.tree)) {
      if (r.first_row <= e.row && e.row <= r.last_row && r.first_col <= e.col && e.col <= r.last_col) always = true;
      if (r.first_row == r.last_row && r.first_col == r.last_col) {
        rd.points.emplace_back(pack(r.first_row, r.first_col), i);
        continue;
      }
      const uint32_t area = static_cast<uint32_t>(rd.areas.size());
      rd.areas.push_back(r);
      rd.area_entry.push_back(i);
      const uint64_t width = uint64_t{r.last_col} - r.first_col + 1;
      if (width <= kNarrowCols && rd.narrow.size() + width <= kMaxNarrowLinks) {
        for (uint64_t c = r.first_col; c <= r.last_col; ++c) rd.narrow.emplace_back(pack(static_cast<uint32_t>(c), r.first_row), area);
      } else {
        rd.wide.push_back(area);
      }
    }
    if (always) rd.always.push_back(i);
  }
  std::sort(rd.points.begin(), rd.points.end());
  std::sort(rd.narrow.begin(), rd.narrow.end());
  rd.built = true;
}

// The entries to evaluate after the journal's writes, in evaluation order.
// False when the writes changed the plan itself (a formula written, moved or
// erased) or reach too far for following them to pay: a whole pass then.
bool entries_to_evaluate(RecalcPlan& plan, const Workbook& wb, const CellMap& cells, std::vector<uint32_t>& out) {
  const uint32_t n = static_cast<uint32_t>(plan.entries.size());
  if (!plan.readers.built) build_readers(plan);
  const FormulaReaders& rd = plan.readers;
  std::vector<uint8_t> marked(n, 0);
  std::vector<uint32_t> queue;
  auto mark = [&](uint32_t i) {
    if (!marked[i]) {
      marked[i] = 1;
      queue.push_back(i);
    }
  };
  for (uint32_t i : rd.always) mark(i);
  // Checks of a written cell against the areas that may hold it; past the
  // budget a whole pass costs about as much.
  size_t budget = size_t{8} * n + 4096;
  for (const Workbook::CellWrite& w : wb.journal()) {
    if (w.sheet != &cells) continue;
    const CellKey key{w.row, w.col};
    auto it = cells.find(key);
    const CellContent* now = it == cells.end() ? nullptr : &it->second;
    auto k = std::lower_bound(plan.keys.begin(), plan.keys.end(), key);
    if (k != plan.keys.end() && *k == key) {
      const size_t at = static_cast<size_t>(k - plan.keys.begin());
      if (!now || !now->formula || *now->formula != plan.texts[at]) return false;
      // The same text written again: its value is the write's, so it runs.
      plan.slots[at] = now;
      auto e = std::lower_bound(plan.entry_cell.begin(), plan.entry_cell.end(), static_cast<uint32_t>(at));
      if (e != plan.entry_cell.end() && *e == at) mark(static_cast<uint32_t>(e - plan.entry_cell.begin()));
    } else if (now && now->formula) {
      return false;
    }
    const uint64_t p = pack(w.row, w.col);
    auto pt = std::lower_bound(rd.points.begin(), rd.points.end(), std::pair<uint64_t, uint32_t>{p, 0});
    for (; pt != rd.points.end() && pt->first == p; ++pt) {
      if (budget-- == 0) return false;
      mark(pt->second);
    }
    auto holds = [&](uint32_t area) {
      const Rect& r = rd.areas[area];
      if (r.first_row <= w.row && w.row <= r.last_row && r.first_col <= w.col && w.col <= r.last_col) {
        mark(rd.area_entry[area]);
      }
    };
    // The column's areas by first row: those starting below the write end it.
    auto nr = std::lower_bound(rd.narrow.begin(), rd.narrow.end(), std::pair<uint64_t, uint32_t>{pack(w.col, 0), 0});
    for (; nr != rd.narrow.end() && nr->first <= pack(w.col, w.row); ++nr) {
      if (budget-- == 0) return false;
      holds(nr->second);
    }
    for (uint32_t area : rd.wide) {
      if (budget-- == 0) return false;
      holds(area);
    }
  }
  // Whatever reads a formula that runs runs too.
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t j = queue[head];
    for (uint32_t k = plan.graph.start[j]; k < plan.graph.start[j + 1]; ++k) mark(plan.graph.succ[k]);
  }
  if (queue.size() < n / 16) {
    out = std::move(queue);
    std::sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) { return rd.rank[a] < rd.rank[b]; });
  } else {
    // Many run: a walk of the order beats sorting them.
    out.clear();
    out.reserve(queue.size());
    for (uint32_t i : plan.graph.order) {
      if (marked[i]) out.push_back(i);
    }
  }
  return true;
}

}  // namespace

namespace {

Result<void> run_pass(Vm& vm) {
  const CellMap& cells = vm.wb.cells();
  RecalcPlan& plan = vm.recalc_plan;
  std::vector<uint32_t> some;
  const bool follow = formula::recalc_quick_path && plan.current && !plan.whole_only && plan.sheet == &cells &&
                      !vm.wb.journal_lost() && entries_to_evaluate(plan, vm.wb, cells, some);
  // Until this pass runs to its end, the next one is a whole pass.
  plan.current = false;
  if (!follow && !plan_matches(plan, cells)) build_plan(plan, cells);
  if (plan.entries.empty()) return {};
  if (plan.graph.too_many)
    return fail("Recalculation: formula cells refer to each other more than " + std::to_string(kMaxFormulaLinks) +
                " times");
  const std::vector<uint32_t>& run = follow ? some : plan.graph.order;
  // Lookups of one table and reads of one column from many formulas share
  // what this pass keeps.
  formula::RecalcPass pass;
  for (uint32_t i : run) {
    const FormulaEntry& entry = plan.entries[i];
    const formula::CallingCell calling(entry.row, entry.col);
    auto value = formula::evaluate(entry.tree, cells);
    if (!value) return fail(std::move(value.error()));
    if (interrupt_pending()) return fail(std::string(kInterrupted));
    QV_TRY_VOID(vm.wb.store_result(entry.row, entry.col, *plan.slots[plan.entry_cell[i]], std::move(*value)));
    formula::recalc_pass_cell_written(entry.row, entry.col);
  }
  if (formula::recalc_quick_path && !plan.whole_only) {
    plan.current = true;
    vm.wb.open_journal(std::max<size_t>(4096, 2 * plan.entries.size()));
  }
  return {};
}

}  // namespace

Result<void> recalculate_all(Vm& vm) {
  vm.wb.begin_recalc();
  Result<void> r = run_pass(vm);
  // A pass the host stopped leaves formula cells behind: the next read
  // follows the writes again.
  if (!r && interrupt_pending()) vm.wb.recalc_stopped();
  return r;
}

Result<void> set_calc_mode(Vm& vm, bool manual) {
  const CalcMode previous = vm.calc_mode;
  vm.calc_mode = manual ? CalcMode::Manual : CalcMode::Automatic;
  if (!manual && previous == CalcMode::Manual) return recalculate_all(vm);
  return {};
}

}  // namespace quorvel
