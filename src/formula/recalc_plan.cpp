// The planner of recalculation: the dependency order (Kahn's method), who
// reads what, the formulas a set of writes reaches, and the order of one pass.
#include "formula/recalc_plan.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "formula/dispatch.h"
#include "formula/eval_state.h"
#include "formula/reach.h"
#include "formula/read_audit.h"
#include "formula/recalc_pass.h"
#include "types/interrupt.h"

namespace quorvel::formula {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

FormulaIndex::FormulaIndex(const std::vector<FormulaEntry>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  cell_.reserve(n);
  for (const FormulaEntry& e : entries) cell_.push_back(pack_cell(e.row, e.col));
  // At most half the slots taken; a cell met twice keeps its first entry.
  size_t slots = 2;
  while (slots < 2 * size_t{n}) slots *= 2;
  mask_ = slots - 1;
  shift_ = static_cast<unsigned>(64 - std::countr_zero(slots));
  slot_key_.assign(slots, 0);
  slot_entry_.assign(slots, kNoEntry);
  for (uint32_t i = 0; i < n; ++i) {
    size_t k = slot_of(cell_[i]);
    while (slot_entry_[k] != kNoEntry && slot_key_[k] != cell_[i]) k = (k + 1) & mask_;
    if (slot_entry_[k] != kNoEntry) continue;
    slot_key_[k] = cell_[i];
    slot_entry_[k] = i;
  }
  // Lines of one direction: the entries ordered by (line, place along it).
  auto lines_of = [&](Lines& lines, auto line, auto along) {
    auto less = [&](uint32_t a, uint32_t b) {
      return line(a) < line(b) || (line(a) == line(b) && along(a) < along(b));
    };
    lines.order.resize(n);
    for (uint32_t i = 0; i < n; ++i) lines.order[i] = i;
    if (!std::is_sorted(lines.order.begin(), lines.order.end(), less)) {
      std::sort(lines.order.begin(), lines.order.end(), less);
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t at = line(lines.order[k]);
      if (lines.at.empty() || lines.at.back() != at) {
        lines.at.push_back(at);
        lines.start.push_back(k);
      }
    }
    lines.start.push_back(n);
  };
  const auto row_of = [&](uint32_t i) { return static_cast<uint32_t>(cell_[i] >> 32); };
  const auto col_of = [&](uint32_t i) { return static_cast<uint32_t>(cell_[i]); };
  // Entries arrive in map order, row-major: the rows need no sorting.
  lines_of(rows_, row_of, col_of);
  lines_of(cols_, col_of, row_of);
}

namespace {

// Whether a function's way of reading cells makes its formula run on every
// pass.
bool every_pass(Reads reads) {
  switch (reads) {
    case Reads::Named: return false;
    case Reads::Anywhere:
    case Reads::Clock: return true;
  }
  return true;
}

// What the planner reads of each entry's tree, in one walk of it: the
// rectangles it refers to (formula_refs), and whether it runs on every pass.
struct PlanRefs {
  std::vector<Rect> rects;      // entry i's: rects[start[i]] .. rects[start[i + 1] - 1]
  std::vector<uint32_t> start;
  std::vector<uint8_t> every_pass;

  std::span<const Rect> of(uint32_t i) const { return {rects.data() + start[i], rects.data() + start[i + 1]}; }
};

PlanRefs plan_refs(const std::vector<FormulaEntry>& entries) {
  PlanRefs out;
  out.start.reserve(entries.size() + 1);
  out.every_pass.reserve(entries.size());
  std::vector<const FormulaExpr*> stack;
  for (const FormulaEntry& entry : entries) {
    out.start.push_back(static_cast<uint32_t>(out.rects.size()));
    bool always = false;
    for_each_node(entry.tree, stack, [&](const FormulaExpr& e) {
      if (auto* r = e.get_if<FormulaExpr::CellRef>()) {
        out.rects.push_back(Rect{r->row, r->col, r->row, r->col});
      } else if (auto* g = e.get_if<FormulaExpr::Range>()) {
        out.rects.push_back(Rect{std::min(g->row1, g->row2), std::min(g->col1, g->col2), std::max(g->row1, g->row2),
                                 std::max(g->col1, g->col2)});
      } else if (auto* c = e.get_if<FormulaExpr::Call>(); c && !always) {
        auto id = find_function(c->name);
        const FuncSpec* spec = id ? func_spec(*id) : nullptr;
        always = spec && every_pass(spec->reads.how);
      }
    });
    out.every_pass.push_back(always);
  }
  out.start.push_back(static_cast<uint32_t>(out.rects.size()));
  return out;
}

FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries, const PlanRefs& refs,
                            const FormulaIndex& index);

}  // namespace

std::vector<uint32_t> topo_sort_formulas(const std::vector<FormulaEntry>& entries, bool* too_many) {
  FormulaGraph graph = order_formulas(entries);
  if (too_many) *too_many = graph.too_many;
  return std::move(graph.order);
}

FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries) {
  return order_formulas(entries, plan_refs(entries), FormulaIndex(entries));
}

namespace {

FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries, const PlanRefs& refs,
                            const FormulaIndex& index) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  FormulaGraph graph;

  // Edges (referenced j -> referring i), appended in ascending i; a formula
  // that names a cell twice links to it once.
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(std::min(refs.rects.size(), kMaxFormulaLinks));
  std::vector<uint32_t> in_degree(n, 0);
  std::vector<uint32_t> seen_by(n, kNone);
  // Formulas whose ranges all hold each other make the link count grow with
  // the square of the formula count; past the cap the pass is refused.
  bool over = false;
  for (uint32_t i = 0; i < n && !over; ++i) {
    for (const Rect& r : refs.of(i)) {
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

}  // namespace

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

namespace {

// Areas at most this many columns wide are filed under each column.
constexpr uint64_t kNarrowCols = 16;
constexpr size_t kMaxNarrowLinks = 2'000'000;

void build_readers(RecalcPlan& plan, const PlanRefs& refs) {
  FormulaReaders& rd = plan.readers;
  rd = FormulaReaders{};
  const uint32_t n = static_cast<uint32_t>(plan.entries.size());
  rd.rank.assign(n, 0);
  for (uint32_t k = 0; k < n; ++k) rd.rank[plan.graph.order[k]] = k;
  for (uint32_t i = 0; i < n; ++i) {
    const FormulaEntry& e = plan.entries[i];
    bool always = rd.rank[i] >= plan.graph.placed || refs.every_pass[i];
    for (const Rect& r : refs.of(i)) {
      if (r.first_row <= e.row && e.row <= r.last_row && r.first_col <= e.col && e.col <= r.last_col) always = true;
      if (r.first_row == r.last_row && r.first_col == r.last_col) {
        rd.points.emplace_back(pack_cell(r.first_row, r.first_col), i);
        continue;
      }
      const uint32_t area = static_cast<uint32_t>(rd.areas.size());
      rd.areas.push_back(r);
      rd.area_entry.push_back(i);
      const uint64_t width = uint64_t{r.last_col} - r.first_col + 1;
      if (width <= kNarrowCols && rd.narrow.size() + width <= kMaxNarrowLinks) {
        for (uint64_t c = r.first_col; c <= r.last_col; ++c) rd.narrow.emplace_back(pack_cell(static_cast<uint32_t>(c), r.first_row), area);
      } else {
        rd.wide.push_back(area);
      }
    }
    if (always) rd.always.push_back(i);
  }
  // Formulas often read the cells just before them: points arrive sorted.
  if (!std::is_sorted(rd.points.begin(), rd.points.end())) std::sort(rd.points.begin(), rd.points.end());
  std::sort(rd.narrow.begin(), rd.narrow.end());
  rd.built = true;
}

}  // namespace

// Links between formula cells a plan keeps for following writes (32 MiB).
constexpr size_t kMaxKeptLinks = 8'000'000;

void keep_written(RecalcPlan& plan, uint32_t row, uint32_t col, std::string_view text, FormulaExpr&& tree) {
  plan.written.push_back(WrittenFormula{CellKey{row, col}, std::string(text), std::move(tree)});
}

void build_plan(RecalcPlan& plan, const CellMap& cells) {
  // The trees of formulas written since the last pass, by cell, the last
  // write of a cell last.
  std::vector<WrittenFormula> written = std::move(plan.written);
  auto by_cell = [](const WrittenFormula& a, const WrittenFormula& b) { return a.at < b.at; };
  if (!std::is_sorted(written.begin(), written.end(), by_cell)) {
    std::stable_sort(written.begin(), written.end(), by_cell);
  }
  plan = RecalcPlan{};
  plan.sheet = &cells;
  size_t count = 0;
  for (const auto& [key, content] : cells) count += content.formula.has_value();
  plan.keys.reserve(count);
  plan.texts.reserve(count);
  plan.slots.reserve(count);
  plan.entries.reserve(count);
  plan.entry_cell.reserve(count);
  size_t w = 0;
  for (const auto& [key, content] : cells) {
    if (!content.formula) continue;
    plan.keys.push_back(key);
    plan.texts.push_back(*content.formula);
    plan.slots.push_back(&content);
    while (w < written.size() && written[w].at < key) ++w;
    while (w + 1 < written.size() && written[w + 1].at == key) ++w;
    if (w < written.size() && written[w].at == key && written[w].text == *content.formula) {
      plan.entries.push_back(FormulaEntry{key.row, key.col, std::move(written[w].tree)});
    } else {
      auto tree = parse_formula(*content.formula);
      if (!tree) continue;  // an unparsable formula keeps its value
      plan.entries.push_back(FormulaEntry{key.row, key.col, std::move(*tree)});
    }
    plan.entry_cell.push_back(static_cast<uint32_t>(plan.keys.size() - 1));
  }
  if (plan.entries.empty()) return;
  const PlanRefs refs = plan_refs(plan.entries);
  // Kept for the passes, which find the formula cells they reach in it.
  plan.index = std::make_unique<FormulaIndex>(plan.entries);
  plan.graph = order_formulas(plan.entries, refs, *plan.index);
  plan.names_later = names_later_in(plan.graph, plan.graph.order);
  if (plan.graph.succ.size() > kMaxKeptLinks) {
    // Too many links to keep between passes: every pass is a whole one.
    plan.whole_only = true;
    std::vector<uint32_t>().swap(plan.graph.succ);
    std::vector<uint32_t>().swap(plan.graph.start);
    return;
  }
  // Built with the plan, so the first recalculation after a write costs what
  // the write reaches, as every later one does.
  if (recalc_quick_path && !plan.graph.too_many) build_readers(plan, refs);
}


FollowedWrites::FollowedWrites(RecalcPlan& plan)
    : plan_(plan),
      marked_(plan.entries.size(), 0),
      // Checks of a written cell against the areas that may hold it; past
      // the budget a whole pass costs about as much.
      budget_(size_t{8} * plan.entries.size() + 4096) {
  if (!plan.readers.built) build_readers(plan, plan_refs(plan.entries));
  queue_ = plan.readers.always;
  for (uint32_t i : queue_) marked_[i] = 1;
}

PassReason FollowedWrites::note(const CellMap& cells, uint32_t row, uint32_t col) {
  const FormulaReaders& rd = plan_.readers;
  auto mark = [&](uint32_t i) {
    if (!marked_[i]) {
      marked_[i] = 1;
      queue_.push_back(i);
    }
  };
  const CellKey key{row, col};
  auto it = cells.find(key);
  const CellContent* now = it == cells.end() ? nullptr : &it->second;
  auto k = std::lower_bound(plan_.keys.begin(), plan_.keys.end(), key);
  if (k != plan_.keys.end() && *k == key) {
    const size_t at = static_cast<size_t>(k - plan_.keys.begin());
    if (!now || !now->formula || *now->formula != plan_.texts[at]) return PassReason::FormulaChanged;
    // The same text written again: its value is the write's, so it runs.
    plan_.slots[at] = now;
    auto e = std::lower_bound(plan_.entry_cell.begin(), plan_.entry_cell.end(), static_cast<uint32_t>(at));
    if (e != plan_.entry_cell.end() && *e == at) mark(static_cast<uint32_t>(e - plan_.entry_cell.begin()));
  } else if (now && now->formula) {
    return PassReason::FormulaWritten;
  }
  const uint64_t p = pack_cell(row, col);
  auto pt = std::lower_bound(rd.points.begin(), rd.points.end(), std::pair<uint64_t, uint32_t>{p, 0});
  for (; pt != rd.points.end() && pt->first == p; ++pt) {
    if (budget_-- == 0) return PassReason::WritesReachFar;
    mark(pt->second);
  }
  auto holds = [&](uint32_t area) {
    const Rect& r = rd.areas[area];
    if (r.first_row <= row && row <= r.last_row && r.first_col <= col && col <= r.last_col) {
      mark(rd.area_entry[area]);
    }
  };
  // The column's areas by first row: those starting below the write end it.
  auto nr = std::lower_bound(rd.narrow.begin(), rd.narrow.end(), std::pair<uint64_t, uint32_t>{pack_cell(col, 0), 0});
  for (; nr != rd.narrow.end() && nr->first <= pack_cell(col, row); ++nr) {
    if (budget_-- == 0) return PassReason::WritesReachFar;
    holds(nr->second);
  }
  for (uint32_t area : rd.wide) {
    if (budget_-- == 0) return PassReason::WritesReachFar;
    holds(area);
  }
  return PassReason::FollowsWrites;
}

std::vector<uint32_t> FollowedWrites::take() {
  const uint32_t n = static_cast<uint32_t>(plan_.entries.size());
  const FormulaGraph& graph = plan_.graph;
  const bool learned = !plan_.learned.order.empty();
  // Whatever reads a formula that runs runs too.
  for (size_t head = 0; head < queue_.size(); ++head) {
    const uint32_t j = queue_[head];
    for (uint32_t k = graph.start[j]; k < graph.start[j + 1]; ++k) {
      const uint32_t i = graph.succ[k];
      if (!marked_[i]) {
        marked_[i] = 1;
        queue_.push_back(i);
      }
    }
  }
  std::vector<uint32_t> out;
  if (queue_.size() < n / 16) {
    out = std::move(queue_);
    const std::vector<uint32_t>& rank = learned ? plan_.learned.rank : plan_.readers.rank;
    std::sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
  } else {
    // Many run: a walk of the order beats sorting them. Each entry marked
    // is queued once.
    out.resize(queue_.size());
    size_t k = 0;
    for (uint32_t i : learned ? plan_.learned.order : graph.order) {
      if (marked_[i]) out[k++] = i;
    }
  }
  return out;
}

// --- One pass's order ---

namespace {

// An entry's state in the running pass (RecalcPlan::pass_state): its phase,
// and whether it names a formula cell the order places after it.
enum : uint8_t {
  kNotDue = 0,  // not in this pass: its value stands
  kDue,         // in this pass, not evaluated yet
  kWaiting,     // on the work stack: being evaluated, or waiting for others
  kDone,        // evaluated in this pass
  kPhase = 3,
  kNamesLater = 4,
};

// The read watch of a pass (tl_cell_read_watch): a value read of a watched
// formula is a reach of the area read.
void watched_read(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  EvalState* s = eval_state_if_any();
  if (!s || !s->run) return;
  s->run->reach(cells, Rect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)});
}

}  // namespace

PassRun::PassRun(RecalcPlan& plan, const CellMap& cells, std::span<const uint32_t> run, OrderView order, bool learn)
    : plan_(plan),
      cells_(cells),
      run_(run),
      names_later_(order.names_later),
      learn_(learn),
      wait_budget_(max_waits(plan)) {
  if (plan.pass_state.size() != plan.entries.size()) plan.pass_state.assign(plan.entries.size(), kNotDue);
  state_ = plan.pass_state.data();
  for (uint32_t i : names_later_) state_[i] = kNamesLater;
  for (uint32_t i : run) state_[i] |= kDue;
  outer_ = std::exchange(eval_state().run, this);
  outer_watch_ = std::exchange(tl_cell_read_watch, nullptr);
}

PassRun::~PassRun() {
  for (uint32_t i : run_) state_[i] = kNotDue;
  for (uint32_t i : names_later_) state_[i] = kNotDue;
  eval_state().run = outer_;
  tl_cell_read_watch = outer_watch_;
}

const FormulaIndex& PassRun::index() {
  if (!plan_.index) plan_.index = std::make_unique<FormulaIndex>(plan_.entries);
  return *plan_.index;
}

void PassRun::watch() {
  watched_ = true;
  tl_cell_read_watch = watched_read;
}

std::optional<uint32_t> PassRun::next() {
  if (frames_.empty()) {
    // The next entry of the order: the formula cells it names have had
    // their turn, unless the order places one after it.
    while (cursor_ < run_.size() && (state_[run_[cursor_]] & kPhase) != kDue) ++cursor_;
    if (cursor_ == run_.size()) return std::nullopt;
    current_ = run_[cursor_++];
    uint8_t& state = state_[current_];
    state = static_cast<uint8_t>((state & ~kPhase) | kWaiting);
    watched_ = false;
    if (state & kNamesLater) watch();
    return current_;
  }
  Frame& f = frames_.back();
  while (f.at < f.wait.size() && (state_[f.wait[f.at]] & kPhase) != kDue) ++f.at;
  if (f.at == f.wait.size()) {
    f.wait.clear();
    f.at = 0;
    current_ = f.entry;
    watched_ = false;
    if (f.watched) watch();
    return current_;
  }
  // Taken out of the order: the formula cells it names may not have had
  // their turn.
  current_ = f.wait[f.at++];
  state_[current_] = static_cast<uint8_t>((state_[current_] & ~kPhase) | kWaiting);
  frames_.push_back(Frame{current_, true, {}, 0});
  watch();
  return current_;
}

void PassRun::learn(uint32_t first, uint32_t then) {
  if (!learn_ || wait_budget_ == 0) return;
  --wait_budget_;
  waits_.emplace_back(first, then);
}

bool PassRun::wait_for_reached() {
  blocked_ = false;
  if (frames_.empty() || frames_.back().entry != current_) frames_.push_back(Frame{current_, watched_, {}, 0});
  Frame& f = frames_.back();
  for (uint32_t j : reached_) learn(j, current_);
  f.wait = std::exchange(reached_, {});
  f.at = 0;
  return true;
}

void PassRun::done() {
  state_[current_] = static_cast<uint8_t>((state_[current_] & ~kPhase) | kDone);
  if (!frames_.empty() && frames_.back().entry == current_) frames_.pop_back();
}

bool PassRun::reach(const CellMap& cells, const Rect& area) {
  // Once blocked, the evaluation is discarded: what it reaches after that
  // may rest on a value it could not have yet.
  if (blocked_) return false;
  if (&cells != &cells_) return true;
  uint64_t seen = 0;
  index().visit(area, [&](uint32_t j) {
    ++seen;
    const uint8_t phase = state_[j] & kPhase;
    if (phase == kDue) {
      reached_.push_back(j);
    } else if (phase == kWaiting && j != current_) {
      met_cycle_ = true;  // j waits for this formula: read as it stands
    }
  });
  charge_interrupt(seen);
  if (reached_.empty()) return true;
  blocked_ = true;
  return false;
}

bool reach_area(const CellMap& cells, const Rect& area) {
  EvalState* s = eval_state_if_any();
  if (!s) return true;
#ifdef QUORVEL_READ_AUDIT
  audit_reach(*s, cells, area);
#endif
  return !s->run || s->run->reach(cells, area);
}

Result<Variant> not_reached() { return fail("formula cell not evaluated yet"); }

}  // namespace quorvel::formula
