// A stop request from the host ends a run whatever its error handling, and
// formulas cannot turn it into a value.
#include <gtest/gtest.h>

#include <string>

#include "formula/formula.h"
#include "types/interrupt.h"
#include "vm/objects/formula_cells.h"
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
  EXPECT_TRUE(vm.wb.cells().empty());
}

TEST_F(Interrupt, NoCheckNeverStops) {
  set_interrupt_check(nullptr);
  Vm vm;
  EXPECT_EQ(run_source(vm, sub("For i = 1 To 20000\n x = i\nNext")), "");
  EXPECT_EQ(var_text(vm, "x"), "Integer(20000)");
}
