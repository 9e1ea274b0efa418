// Built-ins reached from macro text: argument evaluation, recorded lower
// bounds, Range over the active sheet, WorksheetFunction routing, Err.Number.
#include <gtest/gtest.h>

#include "vm_harness.h"

namespace quorvel {
namespace {

using testing::run_source;
using testing::var_text;

// Wraps the statements in a Sub called main, the name run_source runs by default. A body of
// several statements brings its own newlines.
std::string sub(std::string_view body) { return "Sub main()\n" + std::string(body) + "\nEnd Sub\n"; }

struct RunCase {
  std::string body;     // assigns r
  std::string want;     // debug text of r, or the run's failure
  // When set, want is compared with the text run_source returns and r is not read.
  bool fails = false;
};

TEST(BuiltinsRun, Table) {
  const RunCase cases[] = {
      {"r = Range(\"A1:B2\")", "[Integer(1), Integer(2), Empty, Empty]"},
      {"r = Range(\"B2:A1\")", "[Integer(1), Integer(2), Empty, Empty]"},
      {"r = Range(\"B1\")", "Integer(2)"},
      {"r = Range(\"B1\") + 1", "Integer(3)"},
      {"r = Range(\"C1\")", "Empty"},
      {"r = Range(\"A1:A1\")", "Integer(1)"},
      {"r = Range(\"ZZ\")", "Range: invalid address 'ZZ'", true},
      {"r = WorksheetFunction.Sum(Range(\"A1:B2\"))", "Integer(3)"},
      {"r = Application.WorksheetFunction.CountBlank(Range(\"A1:B2\"))", "Integer(2)"},
      {"r = WorksheetFunction.VLookup(1, 2, 3)", "WorksheetFunction.vlookup is not implemented", true},
      {"Dim a(1 To 3)\nr = LBound(a) & \",\" & UBound(a)", "Str(\"1,3\")"},
      {"Dim a(1 To 3)\nr = UBound(Array(a))", "Integer(0)"},
      {"r = LEFT(\"abc\", 2) & Mid(\"abc\", 3)", "Str(\"abc\")"},
      {"r = Foo(1 / 0)", "Division by zero", true},
      {"r = Foo(1)", "Unknown VBA function: 'foo'", true},
      {"On Error Resume Next\nr = Round(1, -1)\nr = Err.Number", "Integer(5)"},
      {"On Error Resume Next\nr = CInt(Null)\nr = Err.Number", "Integer(94)"},
      {"On Error Resume Next\nr = Space(10 ^ 30)\nr = Err.Number & \" \" & Err.Description",
       "Str(\"1004 Space: a text of 18446744073709551615 bytes exceeds the limit of 67108864 bytes\")"},
      {"r = TypeName(Date) & TypeName(Now) & TypeName(Time)", "Str(\"DateDoubleDouble\")"},
  };
  for (const RunCase& c : cases) {
    // A fresh Vm for each row keeps variables and Err from leaking between cases. A1 holds 1 and
    // B1 holds 2 while A2 and B2 stay empty, so A1:B2 reads row by row as 1, 2, Empty, Empty and
    // sums to 3.
    Vm vm;
    EXPECT_TRUE(vm.wb.set_cell(1, 1, CellContent{std::nullopt, Variant(1)}));
    EXPECT_TRUE(vm.wb.set_cell(1, 2, CellContent{std::nullopt, Variant(2)}));
    std::string err = run_source(vm, sub(c.body));
    if (c.fails) {
      EXPECT_EQ(err, c.want) << c.body;
    } else {
      EXPECT_EQ(err, "") << c.body;
      // If the run failed before r was assigned, this shows "<absent>" next to the error reported
      // above.
      EXPECT_EQ(var_text(vm, "r"), c.want) << c.body;
    }
  }
}

}  // namespace
}  // namespace quorvel
