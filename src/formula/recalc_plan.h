// The planner of recalculation: one sheet's formula cells, their evaluation
// order and which formulas read which cells, kept between recalculations;
// the formulas that a set of writes reaches; and the order of one pass, in
// which a formula cell reached while running is evaluated before the formula
// that reached it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/formula.h"

namespace quorvel::formula {

// One formula cell of a recalculation pass.
struct FormulaEntry {
  uint32_t row = 0;
  uint32_t col = 0;
  FormulaExpr tree;
};

// Evaluation order of `entries` (every index once): a referenced formula cell
// before the cells that refer to it; cells on or behind a cycle come last, by
// index. Time follows the entries plus the formula cells their ranges hold.
// Past kMaxFormulaLinks links between formula cells it gives up: the result is
// empty and *too_many (when given) is set.
inline constexpr size_t kMaxFormulaLinks = 50'000'000;
std::vector<uint32_t> topo_sort_formulas(const std::vector<FormulaEntry>& entries, bool* too_many = nullptr);

// topo_sort_formulas with the links it found: the entries that refer to
// entry j are succ[start[j]] .. succ[start[j + 1] - 1], and the first
// `placed` entries of the order are those on no cycle and behind none.
struct FormulaGraph {
  std::vector<uint32_t> order;
  std::vector<uint32_t> start;
  std::vector<uint32_t> succ;
  uint32_t placed = 0;
  bool too_many = false;
};
FormulaGraph order_formulas(const std::vector<FormulaEntry>& entries);

// Formula cells by position, by row and by column, so a range finds the
// formula cells inside it without visiting its empty coordinates. It keeps
// the positions it needs, so a plan holding one may move.
class FormulaIndex {
 public:
  explicit FormulaIndex(const std::vector<FormulaEntry>& entries);

  // Calls f(entry) for every formula cell inside the rectangle (corners in
  // order).
  template <class F>
  void visit(const Rect& r, F&& f) const;

 private:
  // The formula cells of one direction, line by line (rows, or columns).
  struct Lines {
    std::vector<uint32_t> at;     // the lines holding formulas, ascending
    std::vector<uint32_t> start;  // line k: order[start[k]] .. order[start[k + 1] - 1]
    std::vector<uint32_t> order;  // entries line by line, along the line
  };
  template <class Key, class F>
  static void scan(const Lines& lines, size_t k, uint32_t lo, uint32_t hi, Key key, F& f);

  // The entry at a cell: an open-addressed table of pack_cell keys, probed
  // from their hash onwards; kNoEntry marks a free slot.
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  uint32_t at(uint64_t key) const {
    for (size_t k = slot_of(key);; k = (k + 1) & mask_) {
      if (slot_entry_[k] == kNoEntry || slot_key_[k] == key) return slot_entry_[k];
    }
  }
  size_t slot_of(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_); }

  std::vector<uint64_t> cell_;  // each entry's position, pack_cell(row, col)
  std::vector<uint64_t> slot_key_;
  std::vector<uint32_t> slot_entry_;
  size_t mask_ = 0;
  unsigned shift_ = 63;
  Lines rows_;
  Lines cols_;
};

// Which formulas read a cell: built from the plan's trees with the plan (or
// on the first recalculation that follows writes), and kept with it.
struct FormulaReaders {
  bool built = false;
  std::vector<std::pair<uint64_t, uint32_t>> points;  // (cell, entry), sorted
  std::vector<Rect> areas;                            // ranges of more than one cell
  std::vector<uint32_t> area_entry;
  // (column and first row, area) of the narrow areas, once per column, sorted
  std::vector<std::pair<uint64_t, uint32_t>> narrow;
  std::vector<uint32_t> wide;                         // the other areas
  // Formulas evaluated on every pass: those calling a function whose row
  // says Reads::Anywhere or Reads::Clock, those that read their own cell,
  // and those on or behind a cycle.
  std::vector<uint32_t> always;
  std::vector<uint32_t> rank;  // each entry's position in the order
};

// An evaluation order of a plan's entries, and those of them that name a
// formula cell the order puts after them (on or behind a cycle of the
// text). A pass that comes to any other entry in order has evaluated every
// formula cell it names already; it watches the values those read (PassRun).
struct OrderView {
  std::span<const uint32_t> order;
  std::span<const uint32_t> names_later;
};

// The order of quick passes once passes had to wait: a formula that reached,
// or read, a formula cell due in the pass and not evaluated yet waited for
// it, and the next passes evaluate that cell first. The text's links and
// every wait found, cycles of the two together ordered by the waits inside
// them alone; made again when passes found new waits and paid enough for
// them (remember_waits), and dropped with the plan when formulas change. A wait that no longer holds costs order,
// never a result: a pass still waits where it must. Where values form no
// cycle, every order gives the same results. A cycle of values has none to
// settle on: which of its cells is read as it stands follows where the order
// meets it, so once a pass meets one the plan keeps the text's order, as the
// plain path does.
struct LearnedOrder {
  std::vector<std::pair<uint32_t, uint32_t>> waits;  // (first, then) entries, sorted
  std::vector<uint32_t> order;                       // empty until a pass waits
  std::vector<uint32_t> rank;                        // each entry's position in it
  std::vector<uint32_t> names_later;
  size_t waited = 0;     // waits passes met since the order was made
  bool behind = false;   // waits kept that the order does not follow yet
  bool stopped = false;  // a pass met a cycle of values
};

// Why a recalculation evaluates every formula instead of only those the
// cells written since the last one reach. Decided in one place
// (whole_pass_reason, vm/objects/recalc.cpp).
enum class PassReason : uint8_t {
  FollowsWrites,       // not a whole pass: the writes' readers, and theirs
  FirstPass,           // no pass has run over the sheet's formulas yet
  SheetChanged,        // the active sheet is not the one the last pass planned
  PlainPath,           // the quick path is off (the plain twin)
  AfterPlainPath,      // the last pass ran on the plain path, which follows nothing
  TooManyLinks,        // the plan keeps no links to follow writes by
  LastPassUnfinished,  // the last pass failed or was stopped
  JournalLost,         // cells changed other than one by one (a load, a removed sheet, raw access)
  JournalFull,         // more cells written than the journal holds
  FormulaWritten,      // a formula written where the plan has none
  FormulaChanged,      // a formula of the plan rewritten, moved, erased or turned into a value
  WritesReachFar,      // the writes meet so many readers that following them would not pay
};

// A formula written to a cell since the plan was built, with the tree its
// write parsed (set_cell_formula parses each to evaluate it).
struct WrittenFormula {
  CellKey at;
  std::string text;
  FormulaExpr tree;
};

// The parsed formulas of one sheet and their evaluation order, kept between
// recalculations. A tree depends only on its text and the order only on the
// trees and their cells, so the plan is reused exactly while the sheet holds
// the same formula texts at the same cells; any formula write, erase or
// formula-to-value change is seen by comparing them, or in the journal.
struct RecalcPlan {
  const CellMap* sheet = nullptr;
  // Every formula cell in map order, parsable or not, with its text.
  std::vector<CellKey> keys;
  std::vector<std::string> texts;
  std::vector<const CellContent*> slots;  // each key's node, as last seen
  std::vector<FormulaEntry> entries;      // the parsable ones, in map order
  std::vector<uint32_t> entry_cell;       // position in keys of each entry
  FormulaGraph graph;
  std::vector<uint32_t> names_later;  // of the text's order (OrderView)
  FormulaReaders readers;
  bool whole_only = false;  // too many links kept: no pass follows writes
  // FollowsWrites when the last pass over this plan ran to its end on the
  // quick path and opened the workbook's write journal: while the journal is
  // not lost it names every change since, and only the formulas reading what
  // it names (and theirs) need a pass. Otherwise why the next is whole.
  PassReason next = PassReason::FirstPass;
  // Why the last recalculation ran as it did.
  PassReason reason = PassReason::FirstPass;
  // Quick passes' order, once a pass had to wait (the plain path keeps the
  // text's order and learns nothing).
  LearnedOrder learned;
  // Formula cells by position, made when a pass first needs them (PassRun).
  std::unique_ptr<FormulaIndex> index;
  // Each entry's state in the running pass (PassRun); all 0 between passes.
  std::vector<uint8_t> pass_state;
  // Formulas written since the last pass, whose trees the next build takes
  // where the cell still holds the same text instead of parsing it again (a
  // tree depends only on its text). Every pass drops them.
  std::vector<WrittenFormula> written;
};

// Keeps a written formula's tree for the next build.
void keep_written(RecalcPlan& plan, uint32_t row, uint32_t col, std::string_view text, FormulaExpr&& tree);

// Collects the sheet's formula cells into the plan's slots (map order). True
// when their cells and texts are the plan's, one for one.
bool plan_matches(RecalcPlan& plan, const CellMap& cells);
// Parses and orders the sheet's formula cells afresh.
void build_plan(RecalcPlan& plan, const CellMap& cells);

// The text's order (the plain path's), and the order of quick passes: the
// learned one when a pass had to wait, else the text's (pass_order.cpp).
OrderView text_order(const RecalcPlan& plan);
OrderView quick_order(const RecalcPlan& plan);
// The entries of `order` that name a formula cell it puts after them.
std::vector<uint32_t> names_later_in(const FormulaGraph& graph, std::span<const uint32_t> order);
// Waits a plan keeps, and a pass finds, beyond which passes learn no more.
size_t max_waits(const RecalcPlan& plan);

// Takes in the waits a quick pass found, (reached entry, entry that waited);
// orders the next quick passes by them when one is new. After a pass that
// met a cycle of values, the text's order again, for good.
void remember_waits(RecalcPlan& plan, std::vector<std::pair<uint32_t, uint32_t>> waits, bool met_cycle);

// The formulas to evaluate after writes, gathered one written cell at a time:
// those reading a written cell, those run on every pass, and every formula
// reading one of them.
class FollowedWrites {
 public:
  explicit FollowedWrites(RecalcPlan& plan);
  // Takes in a written cell of the plan's sheet. FollowsWrites, or why a
  // whole pass must run instead (the write changed the plan, or the writes
  // reach too far for following them to pay).
  PassReason note(const CellMap& cells, uint32_t row, uint32_t col);
  // The entries to evaluate, in evaluation order.
  std::vector<uint32_t> take();

 private:
  RecalcPlan& plan_;
  std::vector<uint8_t> marked_;
  std::vector<uint32_t> queue_;
  size_t budget_;
};

// The order of one recalculation pass over `run` (entries in the order
// `order` gives; every entry for a whole pass). A formula that reaches a
// formula cell of `run` not evaluated yet in this pass (reach_area), or reads
// the value of one while the cells it names may not be current (an entry
// that the order places before a cell it names, or one taken out of the
// order), is evaluated again after that cell, which is evaluated first. Only
// a value read counts: a cell that a formula only names (an anchor of
// OFFSET, ROW or CELL, an untaken IF branch) makes it wait for nothing. A
// cell met again while it waits (a cycle of values) is read as it stands.
// The work is an explicit stack, so a long chain of such reaches costs no C
// stack. While it lives it is this thread's recalculation order.
class PassRun {
 public:
  // `learn`: keep the waits found, for remember_waits.
  PassRun(RecalcPlan& plan, const CellMap& cells, std::span<const uint32_t> run, OrderView order, bool learn);
  ~PassRun();
  PassRun(const PassRun&) = delete;
  PassRun& operator=(const PassRun&) = delete;

  // The entry to evaluate next; none when the pass is done. Its value reads
  // are watched, when they must be, until retry().
  std::optional<uint32_t> next();
  // Right after evaluating next()'s entry: true when the evaluation reached
  // formula cells to evaluate first. Its result is then discarded, and
  // next() gives those cells, then the entry again.
  bool retry() {
    if (watched_) tl_cell_read_watch = nullptr;
    return blocked_ && wait_for_reached();
  }
  // The entry's value is stored (retry() said no).
  void done();
  // The waits found, when learning: (reached entry, entry that waited).
  std::vector<std::pair<uint32_t, uint32_t>> take_waits() { return std::exchange(waits_, {}); }
  // Whether a formula read a cell that waited for it (a cycle of values).
  bool met_cycle() const { return met_cycle_; }

  // reach_area during the pass, and the value reads it watches.
  bool reach(const CellMap& cells, const Rect& area);

 private:
  struct Frame {
    uint32_t entry = 0;
    bool watched = false;        // its value reads are watched
    std::vector<uint32_t> wait;  // entries to evaluate before it
    size_t at = 0;
  };
  const FormulaIndex& index();
  void watch();
  bool wait_for_reached();
  void learn(uint32_t first, uint32_t then);

  RecalcPlan& plan_;
  const CellMap& cells_;
  std::span<const uint32_t> run_;
  std::span<const uint32_t> names_later_;
  uint8_t* state_ = nullptr;            // plan_.pass_state
  size_t cursor_ = 0;
  uint32_t current_ = 0;  // the entry next() gave
  bool watched_ = false;  // whether current_'s value reads are watched (till retry())
  // Entries taken out of the order, and the one that waits for them; an
  // entry of the order gets a frame only when it has to wait.
  std::vector<Frame> frames_;
  std::vector<uint32_t> reached_;
  bool blocked_ = false;
  bool learn_ = false;
  bool met_cycle_ = false;
  size_t wait_budget_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> waits_;
  PassRun* outer_ = nullptr;
  CellReadHook outer_watch_ = nullptr;
};

// --- FormulaIndex::visit ---

inline uint64_t pack_cell(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }

template <class F>
void FormulaIndex::visit(const Rect& r, F&& f) const {
  const auto row_of = [&](uint32_t i) { return static_cast<uint32_t>(cell_[i] >> 32); };
  const auto col_of = [&](uint32_t i) { return static_cast<uint32_t>(cell_[i]); };
  auto span_of = [](const std::vector<uint32_t>& at, uint32_t lo, uint32_t hi) {
    return std::pair{static_cast<size_t>(std::lower_bound(at.begin(), at.end(), lo) - at.begin()),
                     static_cast<size_t>(std::upper_bound(at.begin(), at.end(), hi) - at.begin())};
  };
  if (r.first_row == r.last_row && r.first_col == r.last_col) {
    const uint32_t i = at(pack_cell(r.first_row, r.first_col));
    if (i != kNoEntry) f(i);
    return;
  }
  auto [row_lo, row_hi] = span_of(rows_.at, r.first_row, r.last_row);
  auto [col_lo, col_hi] = span_of(cols_.at, r.first_col, r.last_col);
  // Walk along whichever direction crosses fewer lines holding formulas.
  if (row_hi - row_lo <= col_hi - col_lo) {
    for (size_t k = row_lo; k != row_hi; ++k) scan(rows_, k, r.first_col, r.last_col, col_of, f);
  } else {
    for (size_t k = col_lo; k != col_hi; ++k) scan(cols_, k, r.first_row, r.last_row, row_of, f);
  }
}

template <class Key, class F>
void FormulaIndex::scan(const Lines& lines, size_t k, uint32_t lo, uint32_t hi, Key key, F& f) {
  const auto first = lines.order.begin() + lines.start[k];
  const auto last = lines.order.begin() + lines.start[k + 1];
  auto it = std::lower_bound(first, last, lo, [&](uint32_t i, uint32_t v) { return key(i) < v; });
  for (; it != last && key(*it) <= hi; ++it) f(*it);
}

}  // namespace quorvel::formula
