// Ordering of formula cells for recalculation, the order passes learn, and
// why a pass is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formula/recalc_pass.h"
#include "formula/recalc_plan.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/recalc.h"

namespace quorvel::formula {
namespace {

// Turns cells such as {"B5", "=2"} into entries with row 5 and column 2, keeping the list's order,
// since the expected orders in the tests are positions in that list. The column is read from the
// first character alone, so an address must have one capital letter, A being 1, followed by its
// row. Each text must parse, as its tree is moved into the entry.
std::vector<FormulaEntry> entries_of(const std::vector<std::pair<std::string, std::string>>& cells) {
  std::vector<FormulaEntry> out;
  for (const auto& [addr, text] : cells) {
    uint32_t col = addr[0] - 'A' + 1;
    uint32_t row = static_cast<uint32_t>(std::stoul(addr.substr(1)));
    auto tree = parse_formula(text);
    EXPECT_TRUE(tree.has_value()) << text;
    out.push_back(FormulaEntry{row, col, std::move(*tree)});
  }
  return out;
}

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> cells;
  std::vector<uint32_t> order;
};

TEST(TopoSort, OrderTable) {
  // A formula comes after the formulas it reads. In the last case A1 reads B1 and D1, and B1 reads
  // B5, so entries 2 and 3 come first, then 1, then 0. Formulas in a cycle, or behind one, never
  // become ready: they follow the sorted ones in list order, which puts C1 before A1 and B1 in the
  // two-cell cycle.
  const std::vector<OrderCase> cases = {
      {"chain written backwards", {{"A1", "=B1*2"}, {"B1", "=C1+1"}, {"C1", "=1"}}, {2, 1, 0}},
      {"independent keep their numbers", {{"A1", "=1"}, {"B1", "=2"}, {"C1", "=3"}}, {0, 1, 2}},
      {"self reference adds no edge", {{"A1", "=A1+1"}, {"B1", "=A1"}}, {0, 1}},
      {"two-cell cycle are leftovers", {{"A1", "=B1"}, {"B1", "=A1"}, {"C1", "=5"}}, {2, 0, 1}},
      {"a dependant of a cycle is a leftover", {{"A1", "=B1"}, {"B1", "=A1"}, {"C1", "=A1"}}, {0, 1, 2}},
      {"reversed range", {{"A1", "=SUM(C3:B2)"}, {"B2", "=1"}, {"C3", "=2"}}, {1, 2, 0}},
      {"duplicates count once", {{"A1", "=B1+B1+SUM(B1:B1)"}, {"B1", "=1"}}, {1, 0}},
      {"untaken IF branch counts", {{"A1", "=IF(TRUE,1,B1)"}, {"B1", "=1"}}, {1, 0}},
      {"row and column ranges",
       {{"A1", "=SUM(B1:F1)"}, {"B1", "=SUM(B2:B9)"}, {"B5", "=2"}, {"D1", "=3"}},
       {2, 3, 1, 0}},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(topo_sort_formulas(entries_of(c.cells)), c.order) << c.name;
  }
}

// A7 lies in the column range of B1 and so goes first, although the IF does not take that branch.
// C1's range spans 16384 columns and 4294967295 rows, the greatest row a uint32_t holds; it takes
// in A7, B1 and C1 itself, whose own link is left out, so C1 ends last. Listing that range cell by
// cell would take some 70 million million steps, so links have to be found from the formulas
// present.
TEST(TopoSort, WholeColumnRangeIsNotExpanded) {
  auto entries = entries_of({{"B1", "=IF(FALSE,SUM(A1:A1048576),0)"}, {"A7", "=1"}});
  auto huge = parse_formula("=SUM(A1:XFD4294967295)");
  ASSERT_TRUE(huge.has_value());
  entries.push_back(FormulaEntry{1, 3, std::move(*huge)});
  EXPECT_EQ(topo_sort_formulas(entries), (std::vector<uint32_t>{1, 0, 2}));
}

// The index finds exactly the formula cells inside a rectangle, whatever
// order its entries come in, for cells, lines and blocks.
TEST(FormulaIndex, VisitsWhatAWalkOfEveryEntryFinds) {
  uint64_t seed = 7;
  // Gives a number from 1 to n, so n must not be zero. The remainder is taken from the upper bits,
  // because the low bits of a generator that wraps at a power of two repeat after short cycles.
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((seed >> 33) % n) + 1;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<FormulaEntry> entries;
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    const uint32_t rows = next(30), cols = next(8), count = next(60);
    for (uint32_t k = 0; k < count; ++k) {
      const std::pair<uint32_t, uint32_t> at{next(rows), next(cols)};
      if (std::find(taken.begin(), taken.end(), at) != taken.end()) continue;
      taken.push_back(at);
      auto tree = parse_formula("=1");
      ASSERT_TRUE(tree.has_value());
      entries.push_back(FormulaEntry{at.first, at.second, std::move(*tree)});
    }
    // Even rounds give the index entries in row and then column order, odd rounds in the order
    // drawn, so that both kinds of input are tried.
    if (round % 2 == 0) {
      std::sort(entries.begin(), entries.end(), [](const FormulaEntry& a, const FormulaEntry& b) {
        return std::pair{a.row, a.col} < std::pair{b.row, b.col};
      });
    }
    const FormulaIndex index(entries);
    for (int q = 0; q < 40; ++q) {
      // Bounds may fall one row or column past the area filled, which gives rectangles that lie
      // partly or wholly in empty cells.
      uint32_t r1 = next(rows + 1), r2 = next(rows + 1), c1 = next(cols + 1), c2 = next(cols + 1);
      if (q % 4 == 0) r2 = r1, c2 = c1;
      const Rect rect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
      std::vector<uint32_t> want, got;
      for (uint32_t i = 0; i < entries.size(); ++i) {
        const FormulaEntry& e = entries[i];
        if (rect.first_row <= e.row && e.row <= rect.last_row && rect.first_col <= e.col && e.col <= rect.last_col) {
          want.push_back(i);
        }
      }
      index.visit(rect, [&](uint32_t i) { got.push_back(i); });
      // The order of the visits does not matter, so got is sorted before the comparison. Repeats
      // are kept, so an entry reported twice fails as surely as one missed.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "round " << round << " rows " << rect.first_row << ".." << rect.last_row << " cols "
                           << rect.first_col << ".." << rect.last_col;
    }
  }
}

}  // namespace
}  // namespace quorvel::formula

// --- Why a pass is whole ---------------------------------------------------

namespace quorvel {
namespace {

void put(Vm& vm, uint32_t row, uint32_t col, Variant v) { EXPECT_TRUE(vm.wb.set_cell(row, col, CellContent{std::nullopt, std::move(v)})); }

void formula(Vm& vm, uint32_t row, uint32_t col, std::string_view text) {
  ASSERT_TRUE(set_cell_formula(vm, row, col, text).has_value()) << text;
}

// A1:A3 inputs; B1 = SUM(A1:A3); C1 = B1*2; D1 = C1+A1; two passes run, so
// the next one may follow the writes.
void chain(Vm& vm) {
  // With 1, 2 and 3 as inputs, B1 is 6, C1 is 12 and D1 is 13, the value the table below starts
  // from.
  for (uint32_t r = 1; r <= 3; ++r) put(vm, r, 1, Variant(int64_t{r}));
  formula(vm, 1, 2, "=SUM(A1:A3)");
  formula(vm, 1, 3, "=B1*2");
  formula(vm, 1, 4, "=C1+A1");
  ASSERT_TRUE(recalculate_all(vm).has_value());
  ASSERT_TRUE(recalculate_all(vm).has_value());
  ASSERT_EQ(vm.recalc_plan.reason, PassReason::FollowsWrites);
}

struct ReasonCase {
  const char* name;
  std::function<void(Vm&)> change;  // after chain()
  PassReason reason;
  int64_t d1;                       // D1 after the recalculation
};

TEST(WholePassReason, EachChangeGivesItsReason) {
  // The d1 values follow from the chain. With A2 at 10, B1 is 14, C1 is 28 and D1 is 29; with C1
  // as =B1*3 it is 18 and D1 19; with C1 erased D1 is A1 alone, 1; with C1 as the value 5 it is 6.
  // Writing the very text a cell already holds counts as no change of formula.
  const ReasonCase cases[] = {
      {"nothing written", [](Vm&) {}, PassReason::FollowsWrites, 13},
      {"a value written", [](Vm& vm) { put(vm, 2, 1, Variant(int64_t{10})); }, PassReason::FollowsWrites, 29},
      {"a formula written again as it was", [](Vm& vm) { formula(vm, 1, 3, "=B1*2"); }, PassReason::FollowsWrites, 13},
      {"a formula written where none was", [](Vm& vm) { formula(vm, 5, 5, "=D1"); }, PassReason::FormulaWritten, 13},
      {"a formula rewritten", [](Vm& vm) { formula(vm, 1, 3, "=B1*3"); }, PassReason::FormulaChanged, 19},
      {"a formula erased", [](Vm& vm) { vm.wb.erase_cell(1, 3); }, PassReason::FormulaChanged, 1},
      {"a formula turned into a value", [](Vm& vm) { put(vm, 1, 3, Variant(int64_t{5})); }, PassReason::FormulaChanged,
       6},
      {"more writes than the journal holds",
       [](Vm& vm) {
         // Rows 1 and 2 are written in turn with 1 and 2, the values they already hold, so D1
         // stays 13 and the number of writes is what matters.
         for (int64_t i = 0; i < 5000; ++i) put(vm, 1 + static_cast<uint32_t>(i % 2), 1, Variant(i % 2 + 1));
       },
       PassReason::JournalFull, 13},
      {"a sheet removed",
       [](Vm& vm) {
         vm.wb.ensure_sheet("other");
         ASSERT_TRUE(vm.wb.remove_sheet("other"));
       },
       PassReason::JournalLost, 13},
  };
  for (const ReasonCase& c : cases) {
    Vm vm;
    chain(vm);
    c.change(vm);
    ASSERT_TRUE(recalculate_all(vm).has_value()) << c.name;
    EXPECT_EQ(vm.recalc_plan.reason, c.reason) << c.name;
    EXPECT_EQ(debug_text(vm.wb.value_as_stored(1, 4)), "Integer(" + std::to_string(c.d1) + ")") << c.name;
    // After any of them the next pass follows the writes again.
    ASSERT_TRUE(recalculate_all(vm).has_value()) << c.name;
    EXPECT_EQ(vm.recalc_plan.reason, PassReason::FollowsWrites) << c.name;
  }
}

TEST(WholePassReason, FirstPassSheetsAndThePlainPath) {
  Vm vm;
  formula(vm, 1, 1, "=1+1");
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::FirstPass);

  vm.wb.ensure_sheet("other");
  ASSERT_TRUE(vm.wb.set_active_sheet("other").has_value());
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::SheetChanged);
  ASSERT_TRUE(vm.wb.set_active_sheet("sheet1").has_value());
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::SheetChanged);

  // This switch is a global that other tests see too. It is set back before the first ASSERT that
  // could leave the test, and the result and reason are kept in locals until then; otherwise a
  // failure here would put later tests on the plain path.
  formula::recalc_quick_path = false;
  const auto plain = recalculate_all(vm);
  const PassReason while_plain = vm.recalc_plan.reason;
  formula::recalc_quick_path = true;
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(while_plain, PassReason::PlainPath);
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::AfterPlainPath);
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::FollowsWrites);
}

// C1 reaches B2 through the text in A1. Once A1 holds 5, INDIRECT has no address to read and the
// pass fails. Putting the text back does not let the next pass follow the writes: it has to be
// whole, because the failed one did not bring the cells up to date.
TEST(WholePassReason, AFailedPassMakesTheNextWhole) {
  Vm vm;
  put(vm, 1, 1, Variant(std::string("B2")));
  put(vm, 2, 2, Variant(int64_t{7}));
  formula(vm, 1, 3, "=INDIRECT(A1)");
  ASSERT_TRUE(recalculate_all(vm).has_value());
  put(vm, 1, 1, Variant(int64_t{5}));
  EXPECT_FALSE(recalculate_all(vm).has_value());
  put(vm, 1, 1, Variant(std::string("B2")));
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(vm.recalc_plan.reason, PassReason::LastPassUnfinished);
  EXPECT_EQ(debug_text(vm.wb.value_as_stored(1, 3)), "Integer(7)");
}

TEST(WholePassReason, LinksAndReachBeyondWhatFollowingPays) {
  {
    // Every formula's range holds every other formula: more links than a
    // plan keeps.
    Vm vm;
    // The 2900 in the formula text must match n. Each range then holds the other 2899 formulas,
    // about 8.4 million links in all. The IF does not take the branch with the SUM, so no value
    // depends on a cycle and B7 is simply 100 * 2.
    const uint32_t n = 2900;
    std::vector<FormulaWrite> writes;
    for (uint32_t r = 1; r <= n; ++r) {
      put(vm, r, 1, Variant(int64_t{r}));
      writes.push_back(FormulaWrite{r, 2, "=IF(FALSE,SUM(B1:B2900),A" + std::to_string(r) + "*2)"});
    }
    ASSERT_TRUE(set_cell_formulas(vm, writes).has_value());
    ASSERT_TRUE(recalculate_all(vm).has_value());
    put(vm, 7, 1, Variant(int64_t{100}));
    ASSERT_TRUE(recalculate_all(vm).has_value());
    EXPECT_EQ(vm.recalc_plan.reason, PassReason::TooManyLinks);
    EXPECT_EQ(debug_text(vm.wb.value_as_stored(7, 2)), "Integer(200)");
  }
  {
    // Ranges wider than a column's filing: each write is checked against all
    // of them, and a few writes use up what following may cost.
    Vm vm;
    std::vector<FormulaWrite> writes;
    for (uint32_t r = 1; r <= 600; ++r) writes.push_back(FormulaWrite{r, 30, "=SUM(A1:Z1)+" + std::to_string(r)});
    ASSERT_TRUE(set_cell_formulas(vm, writes).has_value());
    ASSERT_TRUE(recalculate_all(vm).has_value());
    put(vm, 1, 1, Variant(int64_t{1}));
    ASSERT_TRUE(recalculate_all(vm).has_value());
    EXPECT_EQ(vm.recalc_plan.reason, PassReason::FollowsWrites);
    // One write against 600 ranges was still followed; twenty make 12000 checks, which is past the
    // limit. A1:T1 then sum to 20, so row 600 gives 620.
    for (uint32_t c = 1; c <= 20; ++c) put(vm, 1, c, Variant(int64_t{1}));
    ASSERT_TRUE(recalculate_all(vm).has_value());
    EXPECT_EQ(vm.recalc_plan.reason, PassReason::WritesReachFar);
    EXPECT_EQ(debug_text(vm.wb.value_as_stored(600, 30)), "Integer(620)");
  }
}

}  // namespace
}  // namespace quorvel

// --- The order passes learn ------------------------------------------------

namespace quorvel::formula {
namespace {

CellMap formula_cells(const std::vector<std::pair<std::string, std::string>>& cells) {
  CellMap out;
  for (const auto& [addr, text] : cells) {
    const uint32_t col = static_cast<uint32_t>(addr[0] - 'A' + 1);
    out[CellKey{static_cast<uint32_t>(std::stoul(addr.substr(1))), col}] = CellContent{text, Variant()};
  }
  return out;
}

// The waits and the two expected lists hold positions in cells. A wait {1, 0} says that entry 1
// had to be evaluated before entry 0; names_later holds the formulas placed ahead of a cell their
// text names.
struct LearnCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> cells;  // entries in this order
  std::vector<std::pair<uint32_t, uint32_t>> waits;        // (first, then)
  std::vector<uint32_t> order;
  std::vector<uint32_t> names_later;
};

TEST(LearnedOrder, WaitsOrderTheTextsLinks) {
  const std::vector<LearnCase> cases = {
      {"reaches written in reverse",
       {{"A1", "=INDIRECT(\"A2\")"}, {"A2", "=INDIRECT(\"A3\")"}, {"A3", "=1"}},
       {{1, 0}, {2, 1}},
       {2, 1, 0},
       {}},
      // B1 = F1+1 and F1 only names B1: the text's cycle, ordered by the
      // wait; F1 still names a cell placed after it.
      {"a cell only named", {{"B1", "=F1+1"}, {"F1", "=OFFSET(B1,0,-1)"}}, {{1, 0}}, {1, 0}, {1}},
      // C1 reads the cycle and comes after it, in the text's order.
      {"behind a cycle of the text",
       {{"C1", "=A2+B2"}, {"A2", "=B2+ROW(A2)"}, {"B2", "=ROW(A2)"}},
       {{2, 1}},
       {2, 1, 0},
       {2}},
      // A wait against the text's link (one that no longer holds) orders
      // the cycle they make; B1, placed before the A1 it names, is watched.
      {"a wait against the text", {{"A1", "=1"}, {"B1", "=A1"}}, {{1, 0}}, {1, 0}, {1}},
  };
  for (const LearnCase& c : cases) {
    const CellMap cells = formula_cells(c.cells);
    RecalcPlan plan;
    build_plan(plan, cells);
    remember_waits(plan, c.waits, false);
    const OrderView order = quick_order(plan);
    EXPECT_EQ(std::vector<uint32_t>(order.order.begin(), order.order.end()), c.order) << c.name;
    EXPECT_EQ(std::vector<uint32_t>(order.names_later.begin(), order.names_later.end()), c.names_later) << c.name;
  }
}

TEST(LearnedOrder, AFewWaitsAmongManyFormulasWaitForMore) {
  // One wait a pass among 40 formulas: the order is made once the waits
  // passes met reach a sixteenth of the formulas (3 passes).
  std::vector<std::pair<std::string, std::string>> texts;
  for (int r = 1; r <= 40; ++r) texts.emplace_back("A" + std::to_string(r), "=1");
  const CellMap cells = formula_cells(texts);
  RecalcPlan plan;
  build_plan(plan, cells);
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_TRUE(plan.learned.order.empty()) << pass;
    // A sixteenth of 40 is 2.5: after one and two waits the order is still empty, and the third
    // makes it. The same wait met again counts again.
    remember_waits(plan, {{39, 0}}, false);
  }
  ASSERT_EQ(plan.learned.order.size(), 40u);
  // The texts hold no links and would leave entry 0 first; the wait alone moves entry 39 ahead of
  // it.
  EXPECT_LT(plan.learned.rank[39], plan.learned.rank[0]);
}

}  // namespace
}  // namespace quorvel::formula

namespace quorvel {
namespace {

// A{r} reaches A{r+1}, written later; A{n} holds a value.
void reversed_chain(Vm& vm, uint32_t n) {
  // INDIRECT takes its address as text, so the link shows up when the formula is evaluated. Every
  // formula adds 1 to the cell below, so A1 comes to the value of A{n} plus n - 1: with n = 6 and
  // A6 = 10 that is 15.
  std::vector<FormulaWrite> writes;
  for (uint32_t r = 1; r < n; ++r) writes.push_back(FormulaWrite{r, 1, "=INDIRECT(\"A" + std::to_string(r + 1) + "\")+1"});
  ASSERT_TRUE(set_cell_formulas(vm, writes).has_value());
  put(vm, n, 1, Variant(int64_t{1}));
}

TEST(LearnedOrder, KeptWithThePlanAndDroppedWithIt) {
  Vm vm;
  reversed_chain(vm, 6);
  ASSERT_TRUE(recalculate_all(vm).has_value());
  // The first pass waited for each reached cell; the next evaluate it first.
  const RecalcPlan& plan = vm.recalc_plan;
  EXPECT_EQ(plan.learned.order, (std::vector<uint32_t>{4, 3, 2, 1, 0}));
  put(vm, 6, 1, Variant(int64_t{10}));
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_EQ(plan.reason, PassReason::FollowsWrites);
  EXPECT_EQ(debug_text(vm.wb.value_as_stored(1, 1)), "Integer(15)");
  // Formulas written anew: a new plan, which learns from its own passes.
  std::vector<FormulaWrite> forward;
  // Now each formula reaches the cell above, which is evaluated before it in the order of the
  // texts, so the pass meets no wait and learns nothing.
  for (uint32_t r = 2; r <= 6; ++r) forward.push_back(FormulaWrite{r, 1, "=INDIRECT(\"A" + std::to_string(r - 1) + "\")+1"});
  put(vm, 1, 1, Variant(int64_t{1}));
  ASSERT_TRUE(set_cell_formulas(vm, forward).has_value());
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_TRUE(plan.learned.waits.empty());
  EXPECT_TRUE(plan.learned.order.empty());
  EXPECT_EQ(debug_text(vm.wb.value_as_stored(6, 1)), "Integer(6)");
}

TEST(LearnedOrder, ACycleOfValuesKeepsTheTextsOrder) {
  Vm vm;
  reversed_chain(vm, 4);
  // C1 and C2 reach each other while they are evaluated, so no order can satisfy both. Learning
  // stops for the whole plan, also for the A column's waits, though the pass itself succeeds and
  // A1 comes to 4.
  formula(vm, 1, 3, "=INDIRECT(\"C2\")+1");
  formula(vm, 2, 3, "=INDIRECT(\"C1\")+1");
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_TRUE(vm.recalc_plan.learned.stopped);
  EXPECT_TRUE(vm.recalc_plan.learned.order.empty());
  ASSERT_TRUE(recalculate_all(vm).has_value());
  EXPECT_TRUE(vm.recalc_plan.learned.order.empty());
  EXPECT_EQ(debug_text(vm.wb.value_as_stored(1, 1)), "Integer(4)");
}

}  // namespace
}  // namespace quorvel
