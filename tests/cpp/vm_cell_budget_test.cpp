// The workbook's budget for arrays and long texts held in cells, met by
// formula results, macro writes, pastes and recalculation alike. The budget is
// lowered so the tests meet it with little memory.
#include <gtest/gtest.h>

#include <string>

#include "vm/objects/formula_cells.h"
#include "vm/objects/recalc.h"
#include "vm_harness.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr std::string_view kArrays = "Workbook budget: the cells of a workbook hold at most 100 array elements in all";
constexpr std::string_view kTexts = "Workbook budget: the cells of a workbook hold at most 2000 bytes of long text in all";

std::string sub(std::string_view body) { return "Sub main()\n" + std::string(body) + "\nEnd Sub\n"; }

struct BudgetCase {
  const char* name;
  const char* body;     // run on a Vm whose budget is 100 elements, 2000 bytes
  std::string_view error;
  const char* kept;     // a cell written before the failing write
  const char* missing;  // the cell of the failing write
};

const BudgetCase kCases[] = {
    {"formula arrays", "Range(\"A1:A5\").Formula = \"=SEQUENCE(5, 5)\"", kArrays, "A4", "A5"},
    {"formula texts", "Range(\"A1:A5\").Formula = \"=REPT(\"\"x\"\", 600)\"", kTexts, "A3",
     "A4"},
    {"written texts", "For i = 1 To 5\n Cells(i, 1).Value = String(600, \"y\")\nNext", kTexts, "A3", "A4"},
    {"pasted texts", "Range(\"A1\").Value = String(600, \"y\")\nRange(\"A1\").Copy\nRange(\"B1:B5\").Paste", kTexts, "B2",
     "B3"},
};

std::string cell_text(const Vm& vm, const char* addr) {
  const uint32_t col = static_cast<uint32_t>(addr[0] - 'A' + 1);
  const uint32_t row = static_cast<uint32_t>(addr[1] - '0');
  return debug_text(vm.wb.value_as_stored(row, col));
}

}  // namespace

TEST(CellBudget, WritesPastTheBudgetFailAndKeepWhatIsStored) {
  for (const BudgetCase& c : kCases) {
    Vm vm;
    vm.wb.set_budget(HeldCost{100, 2000});
    EXPECT_EQ(run_source(vm, sub(c.body)), c.error) << c.name;
    EXPECT_NE(cell_text(vm, c.kept), "Empty") << c.name;
    EXPECT_EQ(cell_text(vm, c.missing), "Empty") << c.name;
  }
}

TEST(CellBudget, RecalculationPastTheBudgetFailsAndKeepsTheOldValue) {
  Vm vm;
  vm.wb.set_budget(HeldCost{100, 2000});
  EXPECT_TRUE(vm.wb.set_cell(1, 1, CellContent{std::nullopt, Variant(int64_t{3})}));
  ASSERT_TRUE(set_cell_formula(vm, 1, 2, "=SEQUENCE(A1, 10)"));
  ASSERT_TRUE(set_cell_formula(vm, 1, 3, "=SEQUENCE(A1, 10)"));
  EXPECT_TRUE(vm.wb.set_cell(1, 1, CellContent{std::nullopt, Variant(int64_t{6})}));
  auto r = recalculate_all(vm);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kArrays);
  // B1 took its new 60 elements; C1 keeps its 30.
  EXPECT_EQ(vm.wb.held().elements, 90u);
  EXPECT_EQ(vm.wb.value_as_stored(1, 3).get_if<Array>()->size(), 30u);
  // Freeing room lets it through.
  EXPECT_TRUE(vm.wb.set_cell(1, 1, CellContent{std::nullopt, Variant(int64_t{5})}));
  EXPECT_TRUE(recalculate_all(vm));
  EXPECT_EQ(vm.wb.held().elements, 100u);
}

// Rows moved, inserted and deleted keep the counts: a Sort that swaps an
// array of 30 and one of 70 at the budget of 100 goes through (a cell at a
// time it would hold 140 half way), a deleted array frees its share, and an
// inserted row leaves the arrays counted where they moved.
TEST(CellBudget, RowOperationsKeepTheCounts) {
  struct Case {
    const char* name;
    const char* body;
    std::string_view error;
    uint64_t held;
  };
  const Case cases[] = {
      {"sort", "Range(\"B1\").Value = 2: Range(\"B2\").Value = 1\nRange(\"A1:B2\").Sort Key1:=Range(\"B1\")", "", 100},
      {"delete", "Range(\"A1\").Delete\nRange(\"C1\").Formula = \"=SEQUENCE(30)\"", "", 100},
      {"insert", "Range(\"A1\").Insert\nRange(\"A1\").Formula = \"=SEQUENCE(2)\"", kArrays, 100},
  };
  for (const Case& c : cases) {
    Vm vm;
    vm.wb.set_budget(HeldCost{100, 2000});
    ASSERT_TRUE(set_cell_formula(vm, 1, 1, "=SEQUENCE(30)")) << c.name;
    ASSERT_TRUE(set_cell_formula(vm, 2, 1, "=SEQUENCE(70)")) << c.name;
    EXPECT_EQ(run_source(vm, sub(c.body)), c.error) << c.name;
    EXPECT_EQ(vm.wb.held().elements, c.held) << c.name;
  }
  Vm sorted;
  sorted.wb.set_budget(HeldCost{100, 2000});
  ASSERT_TRUE(set_cell_formula(sorted, 1, 1, "=SEQUENCE(30)"));
  ASSERT_TRUE(set_cell_formula(sorted, 2, 1, "=SEQUENCE(70)"));
  ASSERT_EQ(run_source(sorted, sub(cases[0].body)), "");
  EXPECT_EQ(sorted.wb.value_as_stored(1, 1).get_if<Array>()->size(), 70u);
  EXPECT_EQ(sorted.wb.value_as_stored(2, 1).get_if<Array>()->size(), 30u);
}
