// Sheets / Worksheets / Workbooks forms, Application, WorksheetFunction and
// MsgBox.
#include "parser_forms_cases.h"

namespace quorvel::vba::forms_test {
namespace {

TEST(FormsSheet, SheetStatements) {
  // Flags in the expected text: SheetRangeWrite has true for .Formula and false for .Value;
  // SheetActivate has true for Select and false for Activate; SheetProtect has true for Protect
  // and false for Unprotect, then the UserInterfaceOnly expression or - when it is absent. The
  // password and the other named arguments are dropped. A sheet key must be a string or a whole
  // number literal, so i, -1 and 1.5 each fail on their first token.
  const Case cases[] = {
      {"Worksheets(\"Data\").Cells(2, 3).Value = 7", "SheetCellWrite(\"Data\", 2, 3, 7)"},
      {"ThisWorkbook.Worksheets(\"Data\").Cells(2, 3).Value = 7", "SheetCellWrite(\"Data\", 2, 3, 7)"},
      {"ActiveWorkbook.Sheets(\"Data\").Cells(2, 3).Value = 7", "SheetCellWrite(\"Data\", 2, 3, 7)"},
      {"wb.Worksheets(\"Data\").Cells(2, 3).Value = 7", "SheetCellWrite(\"Data\", 2, 3, 7)"},
      {"Sheets(2).Range(\"a1\").Value = 1", "SheetRangeWrite(2, \"a1\", false, 1)"},
      {"ws.Range(\"B2\").Formula = \"=A1*2\"", "SheetRangeWrite(WorksheetMember(ws), \"B2\", true, \"=A1*2\")"},
      {"ws.Cells(1, 2).Value = 3", "SheetCellWrite(WorksheetMember(ws), 1, 2, 3)"},
      {"ActiveSheet.Cells(1, 2).Value = 3", "SheetCellWrite(ActiveSheet, 1, 2, 3)"},
      {"Workbooks(\"Book1.xlsx\").Sheets(1).Cells(1, 1).Value = 0",
       "SheetCellWrite(WorkbookRef(\"Book1.xlsx\", 1), 1, 1, 0)"},
      {"Workbooks(1).Worksheets(\"A\").Range(\"c3\").Value = 2",
       "SheetRangeWrite(WorkbookRef(1, \"A\"), \"c3\", false, 2)"},
      {"Workbooks(\"Book1.xlsx\").Close",
       "Notice(\"Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)\")"},
      {"Workbooks(\"Book1.xlsx\").Close SaveChanges:=False: x = 1",
       "Notice(\"Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)\"); Assign(x, 1)"},
      {"Sheets(\"A\").Paste Destination:=Range(\"b2\")", "SheetPaste(\"A\", \"b2\")"},
      {"Sheets(\"A\").Paste", "error: expected 'destination', got Newline"},
      {"Sheets(\"A\").Delete", "SheetDelete(\"A\")"},
      {"Sheets(\"A\").Delete True", "error: expected newline, got Ident(\"true\")"},
      {"ActiveSheet.Protect Password:=\"pw\", UserInterfaceOnly:=True", "SheetProtect(ActiveSheet, true, True)"},
      {"Sheets(1).Unprotect \"pw\"", "SheetProtect(1, false, -)"},
      {"Sheets(1).Protect \"pw\", DrawingObjects:=False, UserInterfaceOnly:=x: y = 1",
       "SheetProtect(1, true, x); Assign(y, 1)"},
      {"ActiveSheet.Name = \"X\"", "SheetRename(ActiveSheet, \"X\")"},
      {"Sheets(1).Name = \"R\" & n: x = 1", "SheetRename(1, Concat(\"R\", n)); Assign(x, 1)"},
      {"ws.Name = \"X\"", "MemberAssign(ws, name, \"X\")"},
      {"Sheets(\"A\").Name", "error: expected Eq, got Newline"},
      {"Sheets(\"A\").Select", "SheetActivate(\"A\", true)"},
      {"Sheets(\"A\").Select Replace:=False", "SheetActivate(\"A\", true)"},
      {"Sheets(\"A\").Activate: x = 1", "SheetActivate(\"A\", false); Assign(x, 1)"},
      {"Worksheets(2).Activate", "SheetActivate(2, false)"},
      {"ActiveSheet.Select", "SheetActivate(ActiveSheet, true)"},
      {"ThisWorkbook.Sheets(\"A\").Activate", "SheetActivate(\"A\", false)"},
      {"Sheets(\"A\").Visible = False", "Notice(\"Sheets(...).visible is not implemented\")"},
      {"Sheets(\"A\").Range(\"A1\").ClearContents", "error: unexpected property after Range(...): clearcontents"},
      {"Sheets(\"A\").Cells(1, 1).Formula = 1", "error: expected 'value', got Ident(\"formula\")"},
      {"Sheets.Add After:=Sheets(Sheets.Count)", "SheetsAdd"},
      {"Worksheets.Add.Name = \"New\"", "SheetsAdd(\"New\")"},
      {"Sheets.Add.Name = \"R\" & n: x = 1", "SheetsAdd(Concat(\"R\", n)); Assign(x, 1)"},
      {"Sheets.Add(After:=Sheets(Sheets.Count)).Name = s", "SheetsAdd(s)"},
      {"Sheets.Add(Count:=2)", "SheetsAdd"},
      {"Sheets.Add(After:=Sheets(1)", "SheetsAdd"},
      {"Sheets.Add.Visible = True", "SheetsAdd"},
      {"Sheets.Add: x = 1", "SheetsAdd; Assign(x, 1)"},
      {"Sheets.Count", "Notice(\"Sheets.count is not implemented\")"},
      {"Sheets(i).Delete", "error: expected a sheet name or index, got Ident(\"i\")"},
      {"Sheets(-1).Delete", "error: expected a sheet name or index, got Minus"},
      {"Sheets(1.5).Delete", "error: expected a sheet name or index, got Float(1.5)"},
      {"Sheets(\"A\")", "error: expected Dot, got Newline"},
  };
  // Rows that end in ": x = 1" or ": y = 1" check that a form stops at its statement end, even
  // when it throws arguments away. In Close SaveChanges:=False: x = 1 the := is a token of its
  // own, so skipping runs past it and halts at the plain colon, and the assignment survives.
  run_cases(cases);
}

// A read normalizes the address, so "a1" arrives as "A1", whereas the write forms keep the text as
// typed. Code that compares the addresses of both kinds of node has to allow for that.
TEST(FormsSheet, SheetReads) {
  // In an expression an unsupported member is an error, not a Notice: Sheets.Count as a statement
  // is noted, but n = Sheets.Count fails at the dot because a sheet key in parentheses must
  // follow. Value is the property these reads accept after Range; Formula, which can be written,
  // is refused here.
  const Case cases[] = {
      {"x = Sheets(2).Range(\"a1\").Value", "Assign(x, SheetRangeRead(2, \"A1\"))"},
      {"x = Worksheets(\"D\").Cells(1, 2).Value", "Assign(x, SheetCellRead(\"D\", 1, 2))"},
      {"x = ThisWorkbook.Sheets(\"D\").Cells(1, 2).Value", "Assign(x, SheetCellRead(\"D\", 1, 2))"},
      {"x = ws.Range(\"b2\").Value", "Assign(x, SheetRangeRead(WorksheetMember(ws), \"B2\"))"},
      {"x = ActiveSheet.Cells(1, 1).Value", "Assign(x, SheetCellRead(ActiveSheet, 1, 1))"},
      {"x = Workbooks(\"B\").Worksheets(1).Range(\"a1\").Value",
       "Assign(x, SheetRangeRead(WorkbookRef(\"B\", 1), \"A1\"))"},
      {"x = Workbooks(1).Name", "error: expected Worksheets(...)/Sheets(...) after Workbooks(...), got Ident(\"name\")"},
      {"x = ActiveSheet.Name", "error: unexpected property after sheet reference: name"},
      {"x = Sheets(1).Range(\"a1\").Formula", "error: expected 'value', got Ident(\"formula\")"},
      {"n = Sheets.Count", "error: expected LParen, got Dot"},
  };
  run_cases(cases);
}

// A worksheet function becomes an ordinary Call whose name is lower-cased and prefixed with wsf_,
// with or without Application in front. Used as a statement, its result is assigned to the name _.
// The parentheses are required even without arguments: Pi() gives an empty list, a bare Sum fails.
TEST(FormsSheet, ApplicationAndWorksheetFunction) {
  // Calculation wants an identifier on its right side, and of the three names tried
  // xlCalculationManual alone turns the flag to true. The numeric form is refused at its minus
  // sign. ScreenUpdating and StatusBar take a full expression and keep the property name in lower
  // case.
  const Case cases[] = {
      {"Application.Calculation = xlCalculationManual", "SetCalculation(true)"},
      {"Application.Calculation = xlCalculationAutomatic", "SetCalculation(false)"},
      {"Application.Calculation = xlCalculationSemiautomatic", "SetCalculation(false)"},
      {"Application.Calculation = -4135", "error: expected identifier, got Minus"},
      {"Application.ScreenUpdating = False", "ApplicationSet(screenupdating, False)"},
      {"Application.StatusBar = \"n=\" & n", "ApplicationSet(statusbar, Concat(\"n=\", n))"},
      {"Application.Calculate", "error: expected Eq, got Newline"},
      {"x = Application.Max(1, 2)", "error: expected 'worksheetfunction', got Ident(\"max\")"},
      {"s = WorksheetFunction.Sum(1, 2)", "Assign(s, Call(wsf_sum, [1, 2]))"},
      {"s = Application.WorksheetFunction.VLookup(k, t, 2, False)",
       "Assign(s, Call(wsf_vlookup, [k, t, 2, False]))"},
      {"s = WorksheetFunction.Pi()", "Assign(s, Call(wsf_pi, []))"},
      {"WorksheetFunction.Sum(1, 2)", "Assign(_, Call(wsf_sum, [1, 2]))"},
      {"Application.WorksheetFunction.Sum(1)", "Assign(_, Call(wsf_sum, [1]))"},
      {"Application.WorksheetFunction.Sum 1, 2", "error: expected LParen, got Int(1)"},
      {"s = WorksheetFunction.Sum", "error: expected LParen, got Newline"},
  };
  run_cases(cases);
}

// The statement form keeps the prompt alone; buttons and title are parsed as expressions and then
// dropped, which is why an empty argument between two commas fails. A parenthesis right after the
// statement's name encloses one expression, so a comma inside it is an error. Within an assignment
// MsgBox is a normal call and keeps its arguments.
TEST(FormsSheet, MsgBox) {
  const Case cases[] = {
      {"MsgBox \"a\", vbOKOnly, \"Title\"", "MsgBox(\"a\")"},
      {"MsgBox(\"Done\")", "MsgBox(\"Done\")"},
      {"MsgBox \"n=\" & n: x = 1", "MsgBox(Concat(\"n=\", n)); Assign(x, 1)"},
      {"MsgBox \"a\", , \"Title\"", "error: unexpected token in expression: Comma"},
      {"MsgBox(\"a\", vbOKOnly)", "error: expected RParen, got Comma"},
      {"x = MsgBox(\"Continue?\", vbYesNo)", "Assign(x, Call(msgbox, [\"Continue?\", vbyesno]))"},
      {"MsgBox", "error: unexpected token in expression: Newline"},
  };
  run_cases(cases);
}

}  // namespace
}  // namespace quorvel::vba::forms_test
