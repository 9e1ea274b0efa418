// A stop request from the host ends a run whatever its error handling, and
// formulas cannot turn it into a value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formula/formula.h"
#include "formula/recalc_pass.h"
#include "types/interrupt.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/recalc.h"
#include "vm_harness.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

int g_calls = 0;
int g_stop_after = 0;

// Reports a stop from the g_stop_after-th question on.
bool stop_later() { return ++g_calls >= g_stop_after; }

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_stop_after = 3;
    reset_interrupt();
    set_interrupt_check(stop_later);
  }
  void TearDown() override {
    set_interrupt_check(nullptr);
    reset_interrupt();
  }
};

std::string sub(std::string_view body) { return "Sub main()\n" + std::string(body) + "\nEnd Sub\n"; }

}  // namespace

TEST_F(Interrupt, EndlessMacrosStop) {
  const char* bodies[] = {
      "Do\nLoop",
      "top:\nGoTo top",
      "On Error Resume Next\nDo\n x = 1 / 0\nLoop",
      "On Error GoTo h\nDo\nLoop\nh:\nx = 1",
      "Do\n Range(\"A1\").Formula = \"=IFERROR(1/0, 1)\"\nLoop",
      "For Each c In Range(\"A1:XFD1048576\")\nNext",
  };
  for (const char* body : bodies) {
    SetUp();
    Vm vm;
    EXPECT_EQ(run_source(vm, sub(body)), "Interrupted") << body;
    EXPECT_EQ(var_text(vm, "x"), "<absent>") << body;
    EXPECT_EQ(g_calls, g_stop_after) << body;  // asked once per stride, never again once stopped
  }
}

TEST_F(Interrupt, FormulasKeepTheStop) {
  g_stop_after = 1;
  Vm vm;
  std::string chain = "=IFERROR(ISERROR(1";
  for (uint32_t i = 0; i < 2 * kInterruptStride; ++i) chain += "+1";
  chain += "), 0)";
  auto r = set_cell_formula(vm, 1, 1, chain);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Interrupted");
  EXPECT_TRUE(vm.wb.cells_as_stored().empty());
}

TEST_F(Interrupt, NoCheckNeverStops) {
  set_interrupt_check(nullptr);
  Vm vm;
  EXPECT_EQ(run_source(vm, sub("For i = 1 To 20000\n x = i\nNext")), "");
  EXPECT_EQ(var_text(vm, "x"), "Integer(20000)");
}

namespace {

// Host code run by the check: it evaluates formulas on a workbook of its own
// (made anew each time, so it may reuse a freed one's address), as a Python
// signal handler may. Counts the answers that differ from a plain evaluation.
int g_nested_calls = 0;
int g_nested_wrong = 0;

bool evaluate_elsewhere() {
  formula::PassStateSetAside aside;
  ++g_nested_calls;
  auto other = std::make_unique<Vm>();
  const uint32_t filled = static_cast<uint32_t>(g_nested_calls % 20) + 1;
  for (uint32_t row = 1; row <= filled; ++row) EXPECT_TRUE(other->wb.set_cell(row, 1, CellContent{std::nullopt, Variant(int64_t{row})}));
  const int64_t want = int64_t{filled} * (filled + 1) / 2;
  for (uint32_t col = 2; col <= 4; ++col) {
    if (!set_cell_formula(*other, 1, col, "=SUM(A1:A20)") || debug_text(other->wb.value_as_stored(1, col)) != debug_text(want))
      ++g_nested_wrong;
  }
  // The outer formula's LET names are not this formula's.
  if (!set_cell_formula(*other, 2, 2, "=ISERROR(outer)") || debug_text(other->wb.value_as_stored(2, 2)) != debug_text(true))
    ++g_nested_wrong;
  // A recalculation of its own, reaching its own formula cells while the
  // outer one waits with its own.
  if (!set_cell_formula(*other, 3, 2, "=INDIRECT(\"B5\")") || !set_cell_formula(*other, 5, 2, "=A1*7") ||
      !recalculate_all(*other) || debug_text(other->wb.value_as_stored(3, 2)) != debug_text(int64_t{7}))
    ++g_nested_wrong;
  return false;
}

}  // namespace

TEST(InterruptHost, CodeRunByTheCheckSeesNoneOfTheEvaluationsState) {
  g_nested_calls = 0;
  g_nested_wrong = 0;
  reset_interrupt();
  set_interrupt_check(evaluate_elsewhere);
  Vm vm;
  for (uint32_t row = 1; row <= 1000; ++row) {
    EXPECT_TRUE(vm.wb.set_cell(row, 1, CellContent{std::nullopt, Variant(int64_t{row % 10})}));
  }
  // Questions to the host come every couple of milliseconds: the pass runs
  // long enough for many, each COUNTIF asking its own question.
  for (uint32_t row = 1; row <= 20000; ++row) {
    auto r = set_cell_formula(vm, row, 2,
                              "=LET(outer, " + std::to_string(row) + ", COUNTIF(A1:A1000, outer) + SUM(A1:A20))");
    ASSERT_TRUE(r) << r.error();
  }
  // The pass reaches the last of them from the first row, out of its order.
  ASSERT_TRUE(set_cell_formula(vm, 1, 3, "=INDIRECT(\"B20000\")*2"));
  g_nested_calls = 0;
  ASSERT_TRUE(recalculate_all(vm));
  set_interrupt_check(nullptr);
  reset_interrupt();
  EXPECT_GT(g_nested_calls, 2);
  EXPECT_EQ(g_nested_wrong, 0);
  for (uint32_t row : {1u, 9u}) EXPECT_EQ(debug_text(vm.wb.value_as_stored(row, 2)), "Integer(190)") << row;
  for (uint32_t row : {10u, 20000u}) EXPECT_EQ(debug_text(vm.wb.value_as_stored(row, 2)), "Integer(90)") << row;
  EXPECT_EQ(debug_text(vm.wb.value_as_stored(1, 3)), "Integer(180)");
}
