// Range(...) and Cells(...) statements and reads, Rows.Count / Columns.Count
// and the Sort key reader.
#include "parser_forms_cases.h"

#include "parser/parse_forms.h"

namespace quorvel::vba::forms_test {
namespace {

// Members outside the model become notices, while a modelled member with the wrong shape is an
// error. Range and cells are special only when a parenthesis follows, as "range = 5" still assigns
// to a variable.
TEST(FormsRange, Statements) {
  // The trailing flags separate forms that share a node: RangeWrite prints true for .Formula, and
  // RangeClear prints true for .ClearContents. EntireRow and EntireColumn leave no trace in the
  // tree, so "2:2" with or without .EntireRow gives the same RangeDelete. PasteSpecial keeps just
  // the Transpose value, and the last one wins when it is repeated. Insert reads and drops its
  // arguments, whereas Delete accepts none.
  const Case cases[] = {
      {"Range(\"a1:b2\").Value = 1", "RangeWrite(\"a1:b2\", 1, false)"},
      {"Range(\"b1\").Formula = \"=A1*2\"", "RangeWrite(\"b1\", \"=A1*2\", true)"},
      {"Range(\"a1\").Copy", "RangeCopy(\"a1\", -)"},
      {"Range(\"a1\").Copy Destination:=Range(\"b1\")", "RangeCopy(\"a1\", \"b1\")"},
      {"Range(\"A1\").Copy Range(\"B1\")", "error: expected newline, got Ident(\"range\")"},
      {"Range(\"A1\").Copy Destination:=Range(x)", "error: expected string literal, got Ident(\"x\")"},
      {"Range(\"a1\").Paste", "RangePaste(\"a1\", -)"},
      {"Range(\"A1\").PasteSpecial", "RangePaste(\"A1\", -)"},
      {"Range(\"A1\").PasteSpecial xlPasteValues, Transpose:=True", "RangePaste(\"A1\", True)"},
      {"Range(\"A1\").PasteSpecial Transpose:=False, Transpose:=x + 1", "RangePaste(\"A1\", Add(x, 1))"},
      {"Range(\"A1\").PasteSpecial Paste:=xlPasteValues, Operation:=xlNone", "RangePaste(\"A1\", -)"},
      {"Range(\"a1\").Clear", "RangeClear(\"a1\", false)"},
      {"Range(\"a1\").ClearContents", "RangeClear(\"a1\", true)"},
      {"Range(\"2:2\").Delete", "RangeDelete(\"2:2\")"},
      {"Range(\"2:2\").EntireRow.Delete", "RangeDelete(\"2:2\")"},
      {"Range(\"B:B\").EntireColumn.Clear", "RangeClear(\"B:B\", false)"},
      {"Range(\"a1\").EntireRow.ClearContents", "RangeClear(\"a1\", true)"},
      {"Range(\"A1\").EntireRow.Hidden = True", "Notice(\"EntireRow/EntireColumn.hidden is not implemented\")"},
      {"Range(\"A1:A3\").Insert Shift:=xlDown", "RangeInsert(\"A1:A3\")"},
      {"Range(\"A1:A3\").Insert Shift:=xlDown, CopyOrigin:=xlFormatFromLeftOrAbove", "RangeInsert(\"A1:A3\")"},
      {"Range(\"A1:A3\").Delete Shift:=xlUp", "error: expected newline, got Ident(\"shift\")"},
      {"Range(\"a1\").Offset(1, 0).Value = 1", "RangeOffsetWrite(\"A1\", 1, 0, 1)"},
      {"Range(\"a1\").Offset(1, 0).Formula = 1", "error: expected 'value', got Ident(\"formula\")"},
      {"Range(\"a1\").Offset(1).Value = 1", "error: expected Comma, got RParen"},
      {"Range(\"A1\").Name = \"Total\"", "RangeName(\"A1\", \"Total\")"},
      {"Range(\"A1\").Name = n", "error: expected string literal, got Ident(\"n\")"},
      {"Range(\"A1\").Select", "Notice(\"Range property/method 'select' is not implemented\")"},
      {"Range(\"A1\").AutoFit", "Notice(\"Range property/method 'autofit' is not implemented\")"},
      {"Range(\"A1\").Font.Bold = True", "Notice(\"Range property/method 'font' is not implemented\")"},
      {"Range(\"A\" & i).Value = 1", "error: expected RParen, got Amp"},
      {"Range(addr).Value = 1", "error: expected string literal, got Ident(\"addr\")"},
      {"Range(\"A1\", \"B2\").Value = 1", "error: expected RParen, got Comma"},
      {"Range(\"A1\").Value", "error: expected Eq, got Newline"},
      {"Range(\"A1\") = 5", "error: expected Dot, got Eq"},
      {"Range(\"A1\").5", "error: expected identifier, got Int(5)"},
      {"range = 5", "Assign(range, 5)"},
      {"Cells(2, 3).Value = x * 2", "CellWrite(2, 3, Mul(x, 2))"},
      {"Cells(1, 1) = 5", "error: expected Dot, got Eq"},
      {"Cells(1, 1).Formula = 1", "error: expected 'value', got Ident(\"formula\")"},
      {"cells = 5", "Assign(cells, 5)"},
  };
  run_cases(cases);
}

// RangeSort holds the address, the key column counted from A = 1, and a descending flag. Without
// usable arguments these default to column 1 and ascending.
TEST(FormsRange, Sort) {
  // Arguments may come in any order, the last duplicate wins, and those with no place in the node
  // are read and dropped. The key must be a single cell address: "B1" gives 2 and "aa5" gives 27,
  // but "B1:B9" and "B$$1" do not parse as one and fall back to 1. A variable as the key also
  // falls back to 1.
  const Case cases[] = {
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B1\"), Order1:=xlDescending, Header:=xlYes",
       "RangeSort(\"A1:C9\", 2, true)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B1:B9\")", "RangeSort(\"A1:C9\", 1, false)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"C1\"), Order1:=2", "RangeSort(\"A1:C9\", 3, false)"},
      {"Range(\"A1:C9\").Sort Order1:=xlDescending, Order1:=xlAscending", "RangeSort(\"A1:C9\", 1, false)"},
      {"Range(\"A1:C9\").Sort", "RangeSort(\"A1:C9\", 1, false)"},
      {"Range(\"A1:C9\").Sort Key1:=rng, Order1:=xlDescending", "RangeSort(\"A1:C9\", 1, true)"},
      // A key that is not Range("...") is read as an expression, where Cells needs .Value.
      {"Range(\"A1:C9\").Sort Key1:=Cells(1, 2)", "error: expected Dot, got Newline"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B1\"), Key1:=Range(\"aa5\")", "RangeSort(\"A1:C9\", 27, false)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"$B$1\")", "RangeSort(\"A1:C9\", 2, false)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B$$1\")", "RangeSort(\"A1:C9\", 1, false)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(b)", "error: expected string literal, got Ident(\"b\")"},
      {"Range(\"A1:C9\").Sort xlYes, Key2:=Range(\"C1\"), MatchCase:=False", "RangeSort(\"A1:C9\", 1, false)"},
      {"Range(\"A1:C9\").Sort Key1:=Range(\"B1\"), Header:=", "error: unexpected token in expression: Newline"},
  };
  run_cases(cases);
}

// The argument scans stop at a colon: the statement after it is parsed.
TEST(FormsRange, StatementAfterColonIsParsed) {
  // The scan can tell the separator from a named argument because := is a single token, so Key1:=
  // does not end it. Else ends it too, as the last row shows.
  const Case cases[] = {
      {"Range(\"A1:B9\").Sort Key1:=Range(\"A1\") : MsgBox \"x\"", "RangeSort(\"A1:B9\", 1, false); MsgBox(\"x\")"},
      {"Range(\"A1\").PasteSpecial Paste:=xlPasteValues: Application.CutCopyMode = False",
       "RangePaste(\"A1\", -); ApplicationSet(cutcopymode, False)"},
      {"Range(\"A1:A3\").Insert Shift:=xlDown: x = 1", "RangeInsert(\"A1:A3\"); Assign(x, 1)"},
      {"Range(\"A1\").Select: x = 1",
       "Notice(\"Range property/method 'select' is not implemented\"); Assign(x, 1)"},
      {"Range(\"A1\").EntireRow.Hidden = True: x = 1",
       "Notice(\"EntireRow/EntireColumn.hidden is not implemented\"); Assign(x, 1)"},
      {"If a Then Range(\"A1:B2\").Sort Key1:=Range(\"B1\") Else x = 1",
       "If(a, [RangeSort(\"A1:B2\", 2, false)], [Assign(x, 1)])"},
  };
  run_cases(cases);
}

// Range and Cells reads need a member after them, with one exception: a bare Range("B2") is kept
// as an ordinary call, its address upper-cased. Rows and Columns are accepted just as .Count, so
// they cannot serve as variable names in an expression.
TEST(FormsRange, Reads) {
  // CellEnd prints row, column, direction and a flag that is false for .Row and true for .Column.
  // Directions are 0 up, 1 down, 2 left and 3 right. Range(...).End is reduced to the same node
  // through the smallest row and column of its corners: "$C$4:B9" has rows 4 and 9 and columns 3
  // and 2, so it starts at row 4, column 2. CellsFind holds the What value, an empty string when
  // it is absent, and a flag that is true for .Row.
  const Case cases[] = {
      {"x = Range(\"a1:b2\").Value", "Assign(x, RangeRead(\"A1:B2\"))"},
      {"y = Range(\"B2\")", "Assign(y, Call(range, [\"B2\"]))"},
      {"y = Range(\"straße\")", "Assign(y, Call(range, [\"STRASSE\"]))"},
      {"x = Range(\"a1\").Offset(r + 1, 0).Value", "Assign(x, RangeOffsetRead(\"A1\", Add(r, 1), 0))"},
      {"x = Range(\"a1\").Text", "error: unexpected property after Range(...): text"},
      {"x = Range(\"a1\").Offset(1, 0)", "error: expected Dot, got Newline"},
      {"x = Cells(i, 2).Value + 1", "Assign(x, Add(CellRead(i, 2), 1))"},
      {"x = Cells(1, 1)", "error: expected Dot, got Newline"},
      {"x = Cells(1, 1).Text", "error: unexpected property after Cells(...): text"},
      {"n = Cells(Rows.Count, 1).End(xlUp).Row", "Assign(n, CellEnd(RowsCount, 1, 0, false))"},
      {"n = Cells(1, Columns.Count).End(xlToLeft).Column", "Assign(n, CellEnd(1, ColumnsCount, 2, true))"},
      {"n = Cells(1, 1).End(xlToRight).Column", "Assign(n, CellEnd(1, 1, 3, true))"},
      {"n = Cells(1, 1).End(xlDown).Row", "Assign(n, CellEnd(1, 1, 1, false))"},
      {"n = Cells(1, 1).End(xlUp).Address", "Assign(n, CellEnd(1, 1, 0, true))"},
      {"n = Range(\"a3\").End(xlDown).Row", "Assign(n, CellEnd(3, 1, 1, false))"},
      {"n = Range(\"$C$4:B9\").End(xlToRight).Column", "Assign(n, CellEnd(4, 2, 3, true))"},
      {"n = Range(\"x\").End(xlDown).Row", "error: Range(\"x\").End needs a cell address"},
      {"n = Cells(1, 1).End(xlLeft).Row", "error: unknown xl_dir: xlleft"},
      {"n = Cells(1, 1).End(3).Row", "error: expected identifier, got Int(3)"},
      {"r = Cells.Find(What:=\"x\", LookIn:=xlValues).Row", "Assign(r, CellsFind(\"x\", true))"},
      {"c = Cells.Find(LookAt:=xlWhole).Column", "Assign(c, CellsFind(\"\", false))"},
      {"c = Cells.Find(What:=1 What:=2).Row", "Assign(c, CellsFind(2, true))"},
      {"c = Cells.Find(\"x\").Row", "error: expected identifier, got Str(\"x\")"},
      {"c = Cells.Count", "error: expected 'find', got Ident(\"count\")"},
      {"n = Rows.Count", "Assign(n, RowsCount)"},
      {"n = Columns.Count", "Assign(n, ColumnsCount)"},
      {"n = rows + 1", "error: expected Dot, got Plus"},
      {"n = Rows.Item", "error: expected 'count', got Ident(\"item\")"},
  };
  run_cases(cases);
}

// Checks the address reader behind the sort key. The result is column first, then row, the reverse
// of the order in CellEnd.
TEST(FormsRange, SortKeyAddr) {
  struct {
    std::string_view text;
    bool some;
    // Column letters count in base 26 with A as 1, so AA is 26 + 1 = 27 and XFD is 24 * 676 + 6 *
    // 26 + 4 = 16384. The row has to fit in 32 bits: 4294967295 is accepted and 4294967296 is not,
    // while 0 passes. Outer whitespace is ignored, and one $ may precede the letters and one the
    // digits. Both fields are unused when some is false.
    uint32_t col, row;
  } cases[] = {
      {"b3", true, 2, 3},      {" AA10 ", true, 27, 10}, {"A0", true, 1, 0},
      {"XFD1048576", true, 16384, 1048576},               {"A4294967295", true, 1, 4294967295u},
      {"A4294967296", false, 0, 0}, {"12", false, 0, 0},  {"B", false, 0, 0},
      {"B1:B2", false, 0, 0},  {"", false, 0, 0},         {"\t c7\n", true, 3, 7},
      {"$C$4", true, 3, 4},    {"c$4", true, 3, 4},      {"$C4", true, 3, 4},
      {"C$$4", false, 0, 0},   {"$$C4", false, 0, 0},    {"C4$", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto got = parse_sort_key_addr(c.text);
    // Stops the test when presence differs from the expectation, so the comparison below runs only
    // for rows that expect a value.
    ASSERT_EQ(got.has_value(), c.some) << c.text;
    if (got) {
      // The parentheses are needed because the preprocessor would otherwise split the argument at
      // the comma inside the braces.
      EXPECT_EQ(*got, (std::pair{c.col, c.row})) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvel::vba::forms_test
