// The formula texts a macro's writes leave in cells: a formula written to a
// range moves its references cell by cell, a value write of "=..." is a
// formula, "" clears.
#include <gtest/gtest.h>

#include <string>

#include "types/cell_map.h"
#include "vm/core/vm.h"
#include "vm_harness.h"

namespace quorvel {
namespace {

// "R1C4:=C1*2 R2C4:=C2*2" for every formula cell of the active sheet.
std::string formulas(const Vm& vm) {
  std::string out;
  for (const auto& [k, c] : vm.wb.cells_as_stored()) {
    if (!c.formula) continue;
    if (!out.empty()) out += ' ';
    out += "R" + std::to_string(k.row) + "C" + std::to_string(k.col) + ":" + *c.formula;
  }
  return out;
}

struct Case {
  const char* body;
  const char* formulas;
};

TEST(FormulaFill, TextsStoredInCells) {
  const Case cases[] = {
      {"Range(\"D1:D3\").Formula = \"=C1*2\"", "R1C4:=C1*2 R2C4:=C2*2 R3C4:=C3*2"},
      {"Range(\"B2:C3\").Formula = \"=sum(a1:a2) & \"\"A1\"\"\"",
       "R2C2:=sum(a1:a2) & \"A1\" R2C3:=sum(B1:B2) & \"A1\" R3C2:=sum(A2:A3) & \"A1\" R3C3:=sum(B2:B3) & \"A1\""},
      {"Range(\"A1:A2\").Value = \"=B1\"", "R1C1:=B1 R2C1:=B2"},
      {"Cells(1, 1).Value = \"=B1\"", "R1C1:=B1"},
      {"Range(\"A1:A2\").Formula = \"=1\"\nRange(\"A1\").Formula = \"\"", "R2C1:=1"},
      {"Range(\"A4294967295:B4294967295\").Formula = \"=A4294967295\"",
       "R4294967295C1:=A4294967295 R4294967295C2:=B4294967295"},
      {"Range(\"A4294967294:A4294967295\").Formula = \"=A4294967295\"",
       "R4294967294C1:=A4294967295 R4294967295C1:=#REF!"},
  };
  for (const Case& c : cases) {
    Vm vm;
    EXPECT_EQ(testing::run_source(vm, "Sub main()\n" + std::string(c.body) + "\nEnd Sub\n"), "") << c.body;
    EXPECT_EQ(formulas(vm), c.formulas) << c.body;
  }
}

}  // namespace
}  // namespace quorvel
