// Macros run through the parser and the interpreter, and the cells, failures
// and object state they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.h"
#include "types/variant.h"
#include "vm/core/vm.h"

namespace quorvel {
namespace {

// Runs `body` as Sub t; returns "" on success or the failure message.
std::string run(Vm& vm, const std::string& body) {
  // The body gets lines of its own, so a table can join statements with newlines. Vm state
  // outlives the call: sheets, protection and object variables left by one run are there for the
  // next run on the same Vm.
  auto program = vba::parse_with_span("Sub t()\n" + body + "\nEnd Sub\n");
  if (!program) return "parse: " + program.error().message;
  auto r = run_sub(vm, *program, "t");
  return r ? "" : r.error();
}

// The stored non-Empty cells of a sheet as "R1C1=Integer(3)" items, row-major.
std::string dump(const Vm& vm, const std::string& sheet = "") {
  // An empty name picks the active sheet. A null result for a named sheet is turned into text, so
  // a comparison fails readably.
  const CellMap* cells = sheet.empty() ? &vm.wb.cells_as_stored() : vm.wb.sheet_cells_as_stored(sheet);
  if (!cells) return "<no sheet>";
  std::string out;
  for (const auto& [k, c] : *cells) {
    // A cell can stay stored with Empty in it; leaving it out makes the dump show only cells that
    // hold something.
    if (c.value.is_empty()) continue;
    if (!out.empty()) out += ' ';
    out += "R" + std::to_string(k.row) + "C" + std::to_string(k.col) + "=" + debug_text(c.value);
  }
  return out;
}

struct Case {
  const char* body;
  const char* cells;  // dump of the active sheet afterwards
  const char* error;  // "" for success
};

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A fresh Vm for each row keeps sheets, names and protection from leaking into the next.
    Vm vm;
    std::string err = run(vm, c.body);
    EXPECT_EQ(err, c.error) << c.body;
    EXPECT_EQ(dump(vm), c.cells) << c.body;
  }
}

TEST(ObjectStatements, CellAndRangeWrites) {
  // Odd numbers are treated differently by place. Cells refuses 0 and 2.5 but holds row 5000000000
  // at the last row, 4294967295, while Offset cuts 1.9 down to 1 and so turns B2 into row 3,
  // column 2. The failing rows expect no cells at all, so address, offset and size must be checked
  // before the first write. A direct write takes a single area, defined names match in any letter
  // case, and reversed corners such as B3:A1 cover the whole block.
  run_table({
      {"Range(\"A1\").Value = 1 + 2", "R1C1=Integer(3)", ""},
      {"Cells(2, 3).Value = \"x\"", "R2C3=Str(\"x\")", ""},
      {"Range(\"A1:B2\").Value = 7", "R1C1=Integer(7) R1C2=Integer(7) R2C1=Integer(7) R2C2=Integer(7)", ""},
      {"Range(\"A1,B2\").Value = 7", "", "RangeWrite: invalid address 'A1,B2'"},
      {"Range(\"A1:B1\").Name = \"data\"\nRange(\"DATA\").Value = 1", "R1C1=Integer(1) R1C2=Integer(1)", ""},
      {"Cells(0, 1).Value = 1", "", "Cell row must be a positive integer, got 0"},
      {"Cells(1, 2.5).Value = 1", "", "Cell col must be a positive integer, got 2.5"},
      {"Cells(5000000000, 1).Value = 1", "R4294967295C1=Integer(1)", ""},
      {"Range(\"B2\").Offset(1, 1).Value = 5", "R3C3=Integer(5)", ""},
      {"Range(\"B2\").Offset(1.9, 0).Value = 5", "R3C2=Integer(5)", ""},
      {"Range(\"A1\").Offset(-1, 0).Value = 5", "", "RangeOffsetWrite: offset (-1, 0) from 'A1' leaves the sheet"},
      {"Range(\"A4294967295\").Offset(1, 0).Value = 5", "",
       "RangeOffsetWrite: offset (1, 0) from 'A4294967295' leaves the sheet"},
      {"Range(\"A1:B2\").Value = 1\nRange(\"B3:A1\").Value = 2", "R1C1=Integer(2) R1C2=Integer(2) R2C1=Integer(2) R2C2=Integer(2) R3C1=Integer(2) R3C2=Integer(2)", ""},
      {"Range(\"A1:ZZZ99999\").Value = 1", "", "RangeWrite: range has more than 4194304 cells"},
      {"Range(\"A1:ZZZZZZZ4294967295\").Value = 1", "", "RangeWrite: range has more than 4194304 cells"},
      {"Sheets(\"Data\").Range(\"A1:A1000000000\").Value = 1", "",
       "SheetRangeWrite: range has more than 4194304 cells"},
  });
}

TEST(ObjectStatements, ClearDeleteInsert) {
  // Column A holds 1 to 5 and column D the negatives, on either side of the columns B:C that the
  // delete names.
  const char* fill = "For r = 1 To 5\nCells(r, 1).Value = r\nCells(r, 4).Value = -r\nNext\n";
  // Delete and Insert act on whole rows whatever columns the address names: deleting B2:C3 drops
  // rows 2 and 3, so row 4 moves up to row 2 in columns A and D alike, and inserting at B2 moves
  // A2 to A3. Inserting 9 rows above row 4294967290 would need row 4294967299, so it fails with
  // the cell unmoved. The c_str() pointers belong to temporary strings that live until the
  // run_table call ends; a table kept in a variable would be left with dangling pointers.
  run_table({
      {"Range(\"A1:B2\").Value = 1\nRange(\"A1:A2\").ClearContents", "R1C2=Integer(1) R2C2=Integer(1)", ""},
      {"Range(\"A1\").Value = 1\nRange(\"C3:A1\").Clear", "", ""},
      {(std::string(fill) + "Range(\"B2:C3\").Delete").c_str(),
       "R1C1=Integer(1) R1C4=Integer(-1) R2C1=Integer(4) R2C4=Integer(-4) R3C1=Integer(5) R3C4=Integer(-5)", ""},
      {"Range(\"A1\").Value = 1\nRange(\"A2\").Value = 2\nRange(\"B2\").Insert",
       "R1C1=Integer(1) R3C1=Integer(2)", ""},
      {"Range(\"A4294967290\").Value = 1\nRange(\"A1:A9\").Insert", "R4294967290C1=Integer(1)",
       "RangeInsert: inserting 9 rows would move cells past row 4294967295"},
      {"Range(\"A1\").Value = 1\nRange(\"A4294967295\").Value = 2\nRange(\"A4294967295\").Delete",
       "R1C1=Integer(1)", ""},
      {"Range(\"A1\").Value = 1\nRange(\"A1,\").Delete", "R1C1=Integer(1)", "RangeDelete: invalid address 'A1,'"},
  });
}

TEST(ObjectStatements, Sort) {
  // Each row pairs a letter with a number, so the dump shows whether a sort on column B carries
  // column A along.
  const char* fill =
      "Range(\"A1\").Value = \"a\": Range(\"B1\").Value = 1\n"
      "Range(\"A2\").Value = \"b\": Range(\"B2\").Value = 3\n"
      "Range(\"A3\").Value = \"c\": Range(\"B3\").Value = 2\n";
  // Row 5 of the mixed case has a blank key in column A and so comes first, taking its 1 in column
  // B to R1C2. The text "9" became a number when it was written, which is why it sorts ahead of 10
  // as Integer(9). Without Order1 the sort ascends.
  run_table({
      {(std::string(fill) + "Range(\"A1:B3\").Sort Key1:=Range(\"B1\"), Order1:=xlDescending").c_str(),
       "R1C1=Str(\"b\") R1C2=Integer(3) R2C1=Str(\"c\") R2C2=Integer(2) R3C1=Str(\"a\") R3C2=Integer(1)", ""},
      {(std::string(fill) + "Range(\"A1:B3\").Sort Key1:=Range(\"B1\")").c_str(),
       "R1C1=Str(\"a\") R1C2=Integer(1) R2C1=Str(\"c\") R2C2=Integer(2) R3C1=Str(\"b\") R3C2=Integer(3)", ""},
      // Mixed kinds: Empty, numbers, texts, Booleans; equal keys keep their order.
      {"Range(\"A1\").Value = \"b\": Range(\"A2\").Value = True: Range(\"A3\").Value = 10\n"
       "Range(\"A4\").Value = \"9\": Range(\"B5\").Value = 1: Range(\"A6\").Value = 10.5\n"
       "Range(\"A1:B6\").Sort Key1:=Range(\"A1\")",
       "R1C2=Integer(1) R2C1=Integer(9) R3C1=Integer(10) R4C1=Float(10.5) R5C1=Str(\"b\") R6C1=Boolean(true)", ""},
      {"Range(\"A1:A5000000\").Sort", "", "RangeSort: range has more than 4194304 cells"},
  });
}

TEST(ObjectStatements, Sheets) {
  Vm vm;
  // Sheets.Add makes sheet2 the active one; writing to the unknown name Data creates that sheet
  // without switching to it. Worksheets(2) then counts in sheet order and finds sheet2.
  EXPECT_EQ(run(vm, "Sheets.Add\nSheets(\"Data\").Cells(2, 3).Value = 7\nWorksheets(2).Range(\"A1\").Value = 1"), "");
  // Sheets keep the order they were added in and the spelling written; the
  // added sheet is active.
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"sheet1", "sheet2", "Data"}));
  EXPECT_EQ(vm.active(), "sheet2");
  EXPECT_EQ(dump(vm, "data"), "R2C3=Integer(7)");
  EXPECT_EQ(dump(vm, "sheet2"), "R1C1=Integer(1)");
  EXPECT_EQ(dump(vm, "sheet1"), "");
  // An index past the end is a failure, whereas an unknown name in a cell write makes a new sheet.
  EXPECT_EQ(run(vm, "Worksheets(4).Range(\"A1\").Value = 1"), "Sheet index 4 not found");
  EXPECT_EQ(run(vm, "Workbooks(\"Book1.xlsx\").Worksheets(\"Sheet1\").Cells(1, 1).Value = 1"),
            "Workbook 'Book1.xlsx' not found");
  // Protection is found in any letter case and lasts into the next runs; the message repeats the
  // spelling of the failing statement.
  EXPECT_EQ(run(vm, "Sheets(\"Data\").Protect\nSheets(\"data\").Cells(1, 1).Value = 1"),
            "Cannot edit: sheet 'data' is protected");
  EXPECT_EQ(run(vm, "Sheets(\"DATA\").Cells(1, 1).Value = 1"), "Cannot edit: sheet 'DATA' is protected");
  EXPECT_EQ(run(vm, "Sheets(\"Data\").Delete"), "Cannot edit: sheet 'Data' is protected");
  // UserInterfaceOnly leaves the sheet open to macro writes, so the same write now passes.
  EXPECT_EQ(run(vm, "Sheets(\"Data\").Unprotect\nSheets(\"Data\").Protect UserInterfaceOnly:=True\n"
                    "Sheets(\"Data\").Cells(1, 1).Value = 1"),
            "");
  EXPECT_EQ(run(vm, "Sheets(\"Nope\").Protect"), "Sheet 'Nope' not found");
  // The active sheet is still sheet2. Deleting the active sheet reports no failure and leaves it
  // in place, so only sheet1 goes.
  EXPECT_EQ(run(vm, "Sheets(\"sheet2\").Delete\nSheets(\"sheet1\").Delete"), "");
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"sheet2", "Data"}));
}

TEST(ObjectStatements, WithSheetSwitchesBackAndGuardsItsReturn) {
  Vm vm;
  // Inside the block the target is the active sheet, so the Range without a dot also writes to
  // Data; End With brings sheet1 back.
  EXPECT_EQ(run(vm, "With Sheets(\"Data\")\nRange(\"A1\").Value = 1\n.Cells(2, 1).Value = 2\nEnd With"), "");
  EXPECT_EQ(vm.active(), "sheet1");
  EXPECT_EQ(dump(vm, "data"), "R1C1=Integer(1) R2C1=Integer(2)");
  // The switch back has to happen on the failure path too, or later statements would write to
  // Data.
  EXPECT_EQ(run(vm, "With Sheets(\"Data\")\nx = 1 / 0\nEnd With"), "Division by zero");
  EXPECT_EQ(vm.active(), "sheet1");
  // Deleting the sheet a block returns to would leave End With nothing to activate, so it is
  // refused. In the nested case below, b is the return sheet of the inner block.
  EXPECT_EQ(run(vm, "With Sheets(\"Data\")\nSheets(\"sheet1\").Delete\nEnd With"),
            "Cannot delete sheet 'sheet1': an enclosing With block returns to it");
  EXPECT_EQ(run(vm, "With Sheets(\"b\")\nWith Sheets(\"c\")\nSheets(\"b\").Delete\nEnd With\nEnd With"),
            "Cannot delete sheet 'b': an enclosing With block returns to it");
  EXPECT_EQ(vm.active(), "sheet1");
  // The first Delete meets b while it is active and leaves it; the second runs after End With and
  // removes it. Sheet c remains from the failed nested run above.
  EXPECT_EQ(run(vm, "With Sheets(\"b\")\nSheets(\"b\").Delete\nEnd With\nSheets(\"b\").Delete"), "");
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"sheet1", "Data", "c"}));
}

// Activate and Select switch the active sheet; Name renames a sheet, and
// what the interpreter holds by sheet key follows it.
TEST(ObjectStatements, SheetSwitchesAndNames) {
  Vm vm;
  // The write creates Data, and Select then finds it as data; active() gives the lower-case key,
  // not the stored spelling.
  EXPECT_EQ(run(vm, "Sheets(\"Data\").Cells(1, 1).Value = 0\nSheets(\"data\").Select\nRange(\"A1\").Value = 1"), "");
  EXPECT_EQ(vm.active(), "data");
  EXPECT_EQ(dump(vm, "data"), "R1C1=Integer(1)");
  // The variable ws stays bound to sheet1 while Sheets(2) is activated, so ws.Select returns
  // there. A later run on this Vm still uses this ws.
  EXPECT_EQ(run(vm, "Worksheets(1).Activate\nSet ws = ActiveSheet\nSheets(2).Activate\nws.Select\nActiveSheet.Select"), "");
  EXPECT_EQ(vm.active(), "sheet1");
  // Switching to an unknown name does not create the sheet, and the failed switch leaves the
  // active one alone.
  EXPECT_EQ(run(vm, "Sheets(\"Nope\").Activate"), "Subscript out of range");
  EXPECT_EQ(run(vm, "Sheets(3).Select"), "Subscript out of range");
  EXPECT_EQ(vm.active(), "sheet1");
  // Several holders of a sheet must follow its rename: rg and the With target on Data, which
  // becomes Input, and ws on the active sheet, which becomes Main. The writes of 3, 2 and 9 have
  // to land on the renamed sheets; a holder left with the old key would miss them.
  EXPECT_EQ(run(vm, "Set rg = Sheets(\"Data\").Cells(2, 2)\nWith Sheets(\"Data\")\n.Name = \"Input\"\n"
                    ".Cells(3, 3).Value = 3\nEnd With\nrg.Value = 2\nws.Name = \"Main\"\nRange(\"A9\").Value = 9"),
            "");
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"Main", "Input"}));
  EXPECT_EQ(vm.active(), "main");
  EXPECT_EQ(dump(vm, "input"), "R1C1=Integer(1) R2C2=Integer(2) R3C3=Integer(3)");
  EXPECT_EQ(dump(vm), "R9C1=Integer(9)");
  EXPECT_EQ(run(vm, "Sheets(\"Input\").Name = \"MAIN\""), "Cannot name sheet 'MAIN': that name is already taken");
  EXPECT_EQ(run(vm, "Sheets(\"Input\").Name = \"a/b\""),
            "Sheet name 'a/b' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]");
  EXPECT_EQ(run(vm, "Sheets(\"a:b\").Cells(1, 1).Value = 1"),
            "Sheet name 'a:b' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]");
  // A sheet does not clash with itself, so a change of letter case alone is accepted and replaces
  // the stored spelling.
  EXPECT_EQ(run(vm, "ActiveSheet.Name = \"MAIN\""), "");
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"MAIN", "Input"}));
  // A switch inside a With-sheet block stands after it.
  EXPECT_EQ(run(vm, "With Sheets(\"Input\")\n.Activate\nEnd With\nRange(\"A5\").Value = 5"), "");
  EXPECT_EQ(vm.active(), "input");
  // Input is active when the block opens, which makes it the return sheet.
  EXPECT_EQ(run(vm, "With Sheets(\"Main\")\nSheets(\"Input\").Delete\nEnd With"),
            "Cannot delete sheet 'Input': an enclosing With block returns to it");
  // Select inside the block makes Main the sheet to stay on, so the block no longer returns to
  // Input and its deletion is allowed.
  EXPECT_EQ(run(vm, "With Sheets(\"Main\")\n.Select\nSheets(\"Input\").Delete\nEnd With"), "");
  EXPECT_EQ(vm.wb.sheet_names(), (std::vector<std::string>{"MAIN"}));
  EXPECT_EQ(vm.active(), "main");
}

TEST(ObjectStatements, WithMembersAndFormattingMembers) {
  // Formatting members are accepted without touching cell values. Cells(3, 3) may reach past the
  // With range, here A1:B2, and assigning to it without a member name writes the value.
  run_table({
      {"With Range(\"A1:B1\")\n.Value = 5\n.Font.Bold = True\n.NumberFormat = \"0.00\"\nEnd With",
       "R1C1=Integer(5) R1C2=Integer(5)", ""},
      {"With Range(\"A1:B2\")\n.Cells(1, 1).Value = 3\n.Cells(2, 2).Font.Bold = True\n"
       ".Range(\"C1:D1\").Value = 0\n.Range(\"E1\").Interior.Color = 255\n.Cells(3, 3) = 9\n"
       ".Range(\"F1\").Value2 = 4\nEnd With",
       "R1C1=Integer(3) R1C3=Integer(0) R1C4=Integer(0) R1C6=Integer(4) R3C3=Integer(9)", ""},
      {"With Range(\"A1\")\n.Cells(0, 1).Value = 1\nEnd With", "", "Cell row must be a positive integer, got 0"},
      {"With Range(\"A1\")\n.Range(\"A1:\").Value = 1\nEnd With", "", "Invalid range address 'A1:'"},
      {".Value = 1", "", "Object variable or With block variable not set"},
      // A member the model does not keep runs nothing of its statement.
      {"With Range(\"A1\")\n.Font.Bold = 1 / 0\n.Cells(0, 1).Interior.Color = x\nEnd With", "", ""},
      {"With Selection\n.Value = 1 / 0\nEnd With", "", ""},
  });
}

TEST(ObjectStatements, ApplicationSetLeavesNoPendingRaise) {
  Vm vm;
  std::string src =
      "Function f()\nErr.Raise 5\nEnd Function\n"
      "Sub t()\nApplication.ScreenUpdating = f()\nOn Error Resume Next\nx = 1 / 0\nn = Err.Number\nEnd Sub\n";
  auto program = vba::parse_with_span(src);
  ASSERT_TRUE(program);
  ASSERT_TRUE(run_sub(vm, *program, "t"));
  // The division's error number is 11; a 5 here would mean that the raise from f had leaked into a
  // later statement.
  EXPECT_EQ(debug_text(*vm.vars.find("n")), "Integer(11)");
  EXPECT_FALSE(vm.pending_raise.has_value());
  // A failure in the assigned value does not fail the Application setting.
  EXPECT_EQ(run(vm, "Application.ScreenUpdating = 1 / 0"), "");
}

TEST(ObjectReads, Table) {
  struct ReadCase {
    const char* body;
    const char* x;  // debug text of x, or the failure
  };
  // Reads are more lenient than writes: an offset off the sheet or a missing sheet gives Empty,
  // and a Find with no match gives 0. Find goes row by row, so C2 wins over B3. A block reads as
  // one flat array in row order. With rows 1 to 3 and 5 filled, End(xlDown) from row 1 stops at 3,
  // before the gap, and End(xlUp) from row 10 stops at 5. In an empty column xlDown ends at
  // 1048576, not at 4294967295, the last row that a write accepts.
  const ReadCase cases[] = {
      {"Range(\"A1\").Value = 1: Range(\"B2\").Value = 4\nx = Range(\"A1:B2\").Value",
       "[Integer(1), Empty, Empty, Integer(4)]"},
      {"x = Range(\"B3:A1\").Value", "[Empty, Empty, Empty, Empty, Empty, Empty]"},
      {"x = Range(\"B2\").Offset(-1, -1).Value", "Empty"},
      {"Range(\"A1\").Value = 3\nx = Range(\"B2\").Offset(-1, -1).Value", "Integer(3)"},
      {"x = Range(\"A1\").Offset(-1, 0).Value", "Empty"},
      {"Range(\"B3\").Value = 5: Range(\"C2\").Value = 5\nx = Cells.Find(What:=5).Row", "Integer(2)"},
      {"x = Cells.Find(What:=5).Column", "Integer(0)"},
      {"x = Sheets(\"Missing\").Cells(1, 1).Value", "Empty"},
      {"x = Range(\"A1:A5000000\").Value", "RangeRead: range has more than 4194304 cells"},
      {"x = Range(\"A1,B2\").Value", "RangeRead: invalid address 'A1,B2'"},
      {"x = Workbooks(1).Worksheets(1).Cells(1, 1).Value", "Workbook '1' not found"},
      {"x = Cells(Rows.Count, 1).End(xlUp).Row", "Integer(1)"},
      {"x = Cells(1, 1).End(xlDown).Row", "Integer(1048576)"},
      {"For r = 1 To 3: Cells(r, 1).Value = r: Next\nCells(5, 1).Value = 5\nx = Cells(1, 1).End(xlDown).Row",
       "Integer(3)"},
      {"For r = 1 To 3: Cells(r, 1).Value = r: Next\nCells(5, 1).Value = 5\nx = Cells(10, 1).End(xlUp).Row",
       "Integer(5)"},
      {"Cells(2, 1).Value = 1: Cells(2, 2).Value = 1\nx = Cells(2, 1).End(xlToRight).Column", "Integer(2)"},
      {"Cells(2, 4).Value = 1\nx = Cells(2, 9).End(xlToLeft).Column", "Integer(4)"},
      // With reads follow a range variable's; reads of nothing fail.
      {"Range(\"A1\").Value = 2\nWith Range(\"A1\")\nx = .Formula\nEnd With", "Str(\"2\")"},
      {"Range(\"A1\").Value = 2\nWith Cells(1, 1)\nx = .Value2\nEnd With", "Integer(2)"},
      {"With Range(\"A1\")\nx = .Text\nEnd With", "Range property 'text' is not supported"},
      {"With Selection\nx = .Value\nEnd With", "With-block '.value' reads a With target that is not modelled"},
      {"x = ActiveCell.Row", "'activecell.row' reads the active cell, which is not modelled"},
  };
  for (const ReadCase& c : cases) {
    Vm vm;
    std::string err = run(vm, c.body);
    const Variant* x = vm.vars.find("x");
    EXPECT_EQ(err.empty() ? (x ? debug_text(*x) : "<unset>") : err, c.x) << c.body;
  }
}

TEST(ObjectVariables, SetUnionAreasSpecialCells) {
  struct SetCase {
    const char* body;
    const char* x;
  };
  // Areas counts from 1 and cuts 1.9 down to 1. Union keeps overlapping areas apart, so A1:B2 and
  // B2:C3 stay two. A range remembers the sheet it was set on: after End With, r still writes to
  // b, and once b is deleted the write passes without a failure and the macro goes on. A variable
  // that was not Set compares as Nothing, but calling Range on it fails.
  const SetCase cases[] = {
      {"Set r = Range(\"A1:B2,D4\")\nx = r.Areas.Count", "Integer(2)"},
      {"Range(\"D4\").Value = 9\nSet r = Range(\"A1:B2,D4\")\nSet s = r.Areas(2)\nx = s.Value", "Integer(9)"},
      {"Range(\"A1\").Value = 9\nSet r = Range(\"A1:B2,D4\").Areas(1.9)\nx = r.Areas.Count", "Integer(1)"},
      {"Set r = Range(\"A1:B2,D4\").Areas(3)", "Areas: index 3 out of range (range has 2 areas)"},
      {"Set r = Range(\"A1\").Areas(0)", "Areas: index 0 out of range (range has 1 area)"},
      {"Set r = Range(\"A1,\")", "Range: invalid address 'A1,'"},
      {"Set r = Range(\"A1, C3\")\nx = r.Areas.Count", "Integer(2)"},
      {"Set r = Range(\"A1,C3\")\nx = r.Value",
       "Range.Value: multi-area range has no single .Value \u2014 read through .Areas(n) instead"},
      {"Set r = Range(\"A1,C3\")\nr.Value = 1",
       "Range.Value: multi-area range has no single .Value \u2014 write through .Areas(n) instead"},
      {"Set r = Union(Range(\"A1:B2\"), Range(\"B2:C3\"))\nx = r.Areas.Count", "Integer(2)"},
      {"With Sheets(\"b\")\nSet r = Range(\"A1\")\nEnd With\nSet u = Union(r, Range(\"B1\"))",
       "Union: all ranges must be on the same sheet"},
      {"Set ws = ActiveSheet\nSet u = Union(ws, Range(\"A1\"))",
       "Union: expected a Range object, got a Worksheet reference"},
      {"Set r = q", "<unset>"},
      {"Set r = Nothing\nx = r Is Nothing", "Boolean(true)"},
      {"x = r Is Nothing", "Boolean(true)"},
      {"Set r = Range(\"A1\")\nx = r Is Nothing", "Boolean(false)"},
      {"Set r = Nothing\nWith r\nEnd With", "Object variable or With block variable not set"},
      {"Set ws = ThisWorkbook\nws.Range(\"A1\").Value = 1",
       "'ws' is a Workbook object \u2014 use 'ws.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly"},
      {"Set r = Range(\"A1\")\nr.Range(\"A1\").Value = 1", "'r' is a Range object, not a Worksheet"},
      {"zz.Range(\"A1\").Value = 1", "'zz' is Nothing \u2014 Set was never called"},
      {"Set ws = ActiveSheet\nws.Range(\"B1\").Value = 2\nx = ws.Range(\"B1\").Value", "Integer(2)"},
      {"Set r = Range(\"A1:B1\")\nr.Value = 7\nx = Range(\"B1\").Value", "Integer(7)"},
      {"With Sheets(\"b\")\nSet r = Range(\"A1\")\nEnd With\nr.Value = 3\nx = Sheets(\"b\").Range(\"A1\").Value",
       "Integer(3)"},
      {"With Sheets(\"b\")\nSet r = Range(\"A1\")\nEnd With\nSheets(\"b\").Delete\nr.Value = 3\nx = 1", "Integer(1)"},
      {"Set r = Range(\"B3:A1\").SpecialCells(xlCellTypeVisible)\nx = r.Areas.Count", "Integer(1)"},
      {"Set r = Range(\"A1:B5\").SpecialCells(xlCellTypeVisible)\nx = r.Areas.Count", "Integer(1)"},
  };
  for (const SetCase& c : cases) {
    Vm vm;
    std::string err = run(vm, c.body);
    const Variant* x = vm.vars.find("x");
    EXPECT_EQ(err.empty() ? (x ? debug_text(*x) : "<unset>") : err, c.x) << c.body;
  }
}

TEST(ObjectVariables, SpecialCellsSkipsHiddenRuns) {
  Vm vm;
  // Rows 2 to 3, the last row and column 2 are hidden. Of A1:C5 this leaves rows 1 and 4-5 and
  // columns 1 and 3, whose pairings make four areas, listed by row run and then by column run. The
  // run at 4294967295 checks that stepping past a hidden end does not wrap to row 0.
  vm.wb.set_visibility("sheet1", SheetVisibility{{{2, 3}, {4294967295u, 4294967295u}}, {{2, 2}}});
  ASSERT_EQ(run(vm, "Set r = Range(\"A1:C5\").SpecialCells(xlCellTypeVisible)"), "");
  const auto& ref = std::get<ObjectRef::Range>(vm.object_vars.at("r").data).range;
  EXPECT_EQ(ref.areas, (std::vector<Rect>{{1, 1, 1, 1}, {1, 3, 1, 3}, {4, 1, 5, 1}, {4, 3, 5, 3}}));
  ASSERT_EQ(run(vm, "Set r = Range(\"A4294967290:A4294967295\").SpecialCells(12)"), "");
  const auto& tail = std::get<ObjectRef::Range>(vm.object_vars.at("r").data).range;
  EXPECT_EQ(tail.areas, (std::vector<Rect>{{4294967290u, 1, 4294967294u, 1}}));
  // Both rows of the range are hidden, which is a failure and not a range without areas.
  EXPECT_EQ(run(vm, "Set r = Range(\"A2:C3\").SpecialCells(xlCellTypeVisible)"),
            "SpecialCells: no visible cells were found (Error 1004)");
}

// Calls set the caller's objects aside in their map nodes and put them back
// however they end; the checked builds watch those nodes move. Each module
// leaves x, and rg and c in the object map.
TEST(ObjectVariables, ACallPutsBackTheCallersObjects) {
  struct CallCase {
    const char* module;
    const char* x;  // or the failure
    const char* rg;  // the address rg names afterwards, on sheet `sheet`
    const char* sheet;
  };
  const char* cells = "Sub Fill()\nFor r = 1 To 3\nCells(r, 1).Value = r\nNext\nEnd Sub\n";
  // Each level of W sets its own rg and c. W(3) gives "3", W(2) gives "232", and W(1) wraps that
  // in 1s to make "12321"; the closing digit is read from c after the inner call, so c must be
  // back by then. Bad fails two calls below t with a loop open in each of them, and rg must again
  // be t's A1. In the last module the sheet is renamed while t's rg is set aside, and rg must
  // still follow it to main.
  const CallCase cases[] = {
      {"Function W(n)\ny = \"\"\nSet rg = Cells(n, 1)\nFor Each c In Range(\"A1:A3\")\n"
       "If c.Value = n And n < 3 Then y = y & W(n + 1) & c.Value\nNext\nW = rg.Value & y\nEnd Function\n"
       "Sub t()\nFill\nSet rg = Range(\"A3\")\nx = W(1)\nEnd Sub",
       "Str(\"12321\")", "C1R3", "sheet1"},
      {"Sub Bad()\nSet rg = Range(\"B5\")\nFor Each c In Range(\"B1:B2\")\nx = 1 / 0\nNext\nEnd Sub\n"
       "Sub Mid()\nSet rg = Range(\"B4\")\nBad\nEnd Sub\n"
       "Sub t()\nSet rg = Range(\"A1\")\nFor Each c In Range(\"A2:A3\")\nMid\nNext\nEnd Sub",
       "Division by zero", "C1R1", "sheet1"},
      {"Sub S()\nSet rg = Range(\"B1\")\nSheets(\"sheet1\").Name = \"Main\"\nEnd Sub\n"
       "Sub t()\nFill\nSet rg = Range(\"A2\")\nS\nx = rg.Value\nEnd Sub",
       "Integer(2)", "C1R2", "main"},
  };
  for (const CallCase& c : cases) {
    Vm vm;
    auto program = vba::parse_with_span(std::string(cells) + c.module);
    ASSERT_TRUE(program) << c.module;
    auto r = run_sub(vm, *program, "t");
    const Variant* x = vm.vars.find("x");
    EXPECT_EQ(r ? (x ? debug_text(*x) : "<unset>") : r.error(), c.x) << c.module;
    // Anything left here would mean that a call ended without giving back its caller's objects.
    EXPECT_TRUE(vm.objects_aside.empty()) << c.module;
    const auto& rg = std::get<ObjectRef::Range>(vm.object_vars.at("rg").data).range;
    const Rect& a = rg.areas.at(0);
    EXPECT_EQ("C" + std::to_string(a.first_col) + "R" + std::to_string(a.first_row), c.rg) << c.module;
    EXPECT_EQ(rg.sheet, c.sheet) << c.module;
  }
}

}  // namespace
}  // namespace quorvel
