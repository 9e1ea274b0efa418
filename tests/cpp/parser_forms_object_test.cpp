// Set object expressions, With blocks and dotted statements, and the depth
// guards of these forms.
#include "parser_forms_cases.h"

namespace quorvel::vba::forms_test {
namespace {

// Builds the printed notice for a skipped Set. The variable appears twice, once in the message and
// once as the notice's second argument, so the node still records which variable was being set.
std::string set_notice(std::string_view v) {
  return "Notice(\"'Set " + std::string(v) + " = ...' targets an unmodeled object expression and was skipped\", " +
         std::string(v) + ")";
}

// A Set has three outcomes. A modelled expression gives SetObject, an expression outside the model
// gives a notice and the rest of that statement is skipped, and malformed syntax inside a modelled
// form is an error. The rows ending in ": x = 1" check that skipping stops at the colon, so the
// following statement survives.
TEST(FormsObject, Set) {
  const std::string ws_notice = set_notice("ws");
  const std::string r_notice = set_notice("r");
  // One unmodelled part turns the whole Set into a notice: Selection inside a Union is enough, and
  // so is .Resize after Cells. Sheet lookups need a literal name or number, so Sheets(i) is not
  // modelled. SpecialCells is modelled for 12 and xlCellTypeVisible, which print the same. A plain
  // variable followed by an unknown member behaves differently: in "ws.Range" the variable is
  // accepted and the dot is then an error.
  const Case cases[] = {
      {"Set r = Range(\"a1:b2\")", "SetObject(r, Range(\"A1:B2\"))"},
      {"Set r = Nothing", "SetObject(r, Var(nothing))"},
      {"Set ws = ActiveSheet", "SetObject(ws, Var(activesheet))"},
      {"Set r = Union(Range(\"A1\"), rng2).Areas(1)", "SetObject(r, Areas(Union([Range(\"A1\"), Var(rng2)]), 1))"},
      {"Set r = Union(Union(Range(\"a1\"), Range(\"b2\")), x)",
       "SetObject(r, Union([Union([Range(\"A1\"), Range(\"B2\")]), Var(x)]))"},
      {"Set r = rng.SpecialCells(12)", "SetObject(r, VisibleCells(Var(rng)))"},
      {"Set r = rng.SpecialCells(xlCellTypeVisible)", "SetObject(r, VisibleCells(Var(rng)))"},
      {"Set r = Range(\"A1:D9\").SpecialCells(xlCellTypeVisible).Areas(n + 1)",
       "SetObject(r, Areas(VisibleCells(Range(\"A1:D9\")), Add(n, 1)))"},
      {"Set r = rng.SpecialCells(xlCellTypeBlanks)", r_notice},
      {"Set r = rng.SpecialCells(xlCellTypeConstants, xlNumbers)", r_notice},
      {"Set r = rng.SpecialCells(xlCellTypeBlanks): x = 1", r_notice + "; Assign(x, 1)"},
      {"Set ws = Worksheets(\"Data\")", "SetObject(ws, Sheet(\"Data\"))"},
      {"Set ws = Sheets(2): x = 1", "SetObject(ws, Sheet(2)); Assign(x, 1)"},
      {"Set ws = Sheets(i)", ws_notice},
      {"Set ws = Worksheets(\"Data\").Next", ws_notice},
      {"Set c = Cells(1, 1)", "SetObject(c, Cells(1, 1, -))"},
      {"Set c = Cells(i + 1, 2).Areas(1)", "SetObject(c, Areas(Cells(Add(i, 1), 2, -), 1))"},
      {"Set c = Sheets(\"Data\").Cells(2, 3)", "SetObject(c, Cells(2, 3, \"Data\"))"},
      {"Set c = Worksheets(2).Cells(2, 3)", "SetObject(c, Cells(2, 3, 2))"},
      {"Set c = Sheets(\"Data\").Range(\"A1\")", set_notice("c")},
      {"Set c = Sheets(i).Cells(2, 3)", set_notice("c")},
      {"Set c = ActiveCell", set_notice("c")},
      {"Set r = Selection.Areas(1)", r_notice},
      {"Set r = Union(Range(\"A1\"), Cells(2, 2))", "SetObject(r, Union([Range(\"A1\"), Cells(2, 2, -)]))"},
      {"Set r = Union(Range(\"A1\"), Selection)", r_notice},
      {"Set c = Cells(1)", "error: expected Comma, got RParen"},
      {"Set c = Cells(1, 1).Resize(2, 2): x = 1", set_notice("c") + "; Assign(x, 1)"},
      {"Set c = Sheets(\"A\").Cells(1, 1).EntireRow", set_notice("c")},
      {"Set c = Cells(1, 1).Areas(1).Offset(1, 0)", set_notice("c")},
      {"Set d = CreateObject(\"x\")", set_notice("d")},
      {"Set r = 5", r_notice},
      {"Set r = Intersect(a, b): x = 1", r_notice + "; Assign(x, 1)"},
      {"Set r = ws.Range(\"A1\")", "error: expected newline, got Dot"},
      {"Set ws = ThisWorkbook.Worksheets(\"A\")", "error: expected newline, got Dot"},
      {"Set r = Range(\"A\" & i)", "error: expected RParen, got Amp"},
      {"Set r = Union(Range(\"A1\") Range(\"B1\"))", "error: expected RParen, got Ident(\"range\")"},
      {"Set r = rng.Areas(1", "error: expected RParen, got Newline"},
      {"Set r", "error: expected Eq, got Newline"},
  };
  run_cases(cases);
}

// A target outside the model prints as Unmodelled, but its body is still parsed, so the dotted
// statements inside are kept and block nesting stays intact. Sheets with a literal name gets its
// own WithSheet node.
TEST(FormsObject, WithTargets) {
  // The forms accepted here differ from those of Set. Sheets(1) is an error, because a string is
  // required, and bare Cells prints without the trailing sheet slot. A member after a Range or
  // Cells call can be an error, as with .Font, where the same member after a plain name such as
  // Selection gives Unmodelled. The row without End With fails at Eof, beyond the End Sub that
  // parse_body appends.
  const Case cases[] = {
      {"With Range(\"a1\")\n.Value = 5\nEnd With", "With(Object(Range(\"A1\")), [WithAssign(Path([value]), 5)])"},
      {"With Union(Range(\"a1\"), r)\nEnd With", "With(Object(Union([Range(\"A1\"), Var(r)])), [])"},
      {"With Cells(2, 3)\n.Value = 1\nEnd With", "With(Cells(2, 3), [WithAssign(Path([value]), 1)])"},
      {"With ws\n.Name = \"x\"\nEnd With", "With(Var(ws), [WithAssign(Path([name]), \"x\")])"},
      {"With Sheets(\"Data\")\n.Cells(1, 1).Value = 2\nEnd With",
       "WithSheet(\"Data\", [WithAssign(Cells(1, 1, [value]), 2)])"},
      {"With Worksheets(\"ÄB\")\nEnd With", "WithSheet(\"ÄB\", [])"},
      {"With Selection\n.Value = 1\nEnd With", "With(Unmodelled, [WithAssign(Path([value]), 1)])"},
      {"With ActiveCell\nEnd With", "With(Unmodelled, [])"},
      {"With Selection.Font\n.Bold = True\nEnd With", "With(Unmodelled, [WithAssign(Path([bold]), True)])"},
      {"With ws.Range(\"A1\")\n.Value = 1\nEnd With", "With(Unmodelled, [WithAssign(Path([value]), 1)])"},
      {"With rng.Areas(2)\nEnd With", "With(Unmodelled, [])"},
      {"With Sheets\nEnd With", "With(Unmodelled, [])"},
      {"With Union(Range(\"A1\"), Cells(1, 1))\nEnd With", "With(Object(Union([Range(\"A1\"), Cells(1, 1, -)])), [])"},
      {"With Union(Range(\"A1\"), ActiveCell)\nEnd With", "With(Unmodelled, [])"},
      {"With Range(\"a1\").SpecialCells(xlCellTypeBlanks)\nEnd With", "With(Unmodelled, [])"},
      {"With 5\nEnd With", "With(Unmodelled, [])"},
      {"With Range(\"a1\").Areas(1)\nEnd With", "With(Object(Areas(Range(\"A1\"), 1)), [])"},
      {"With Range(\"A1\").Font\nEnd With", "error: expected newline, got Dot"},
      {"With Cells(1, 1).Interior\nEnd With", "error: expected newline, got Dot"},
      {"With Worksheets(\"A\").Range(\"A1\")\nEnd With", "error: expected newline, got Dot"},
      {"With Sheets(1)\nEnd With", "error: expected string literal, got Int(1)"},
      {"With ws\n.Value = 1", "error: expected 'end', got Eof"},
      {"With Range(\"a1\")\nx = 1\nEnd With\ny = 2",
       "With(Object(Range(\"A1\")), [Assign(x, 1)]); Assign(y, 2)"},
      {"With ws\nWith .Range(\"A1\")\n.Value = 1\nEnd With\nEnd With",
       "With(Var(ws), [With(Unmodelled, [WithAssign(Path([value]), 1)])])"},
      {"with = 1", "Assign(with, 1)"},
  };
  run_cases(cases);
}

// One-line blocks: a modelled or plain-name target, and a target outside the
// model, both read the statements after the colon.
TEST(FormsObject, WithOnOneLine) {
  // The body may start after the colon and carry on over later lines, as the .Size row shows. The
  // last row fixes a limit: a colon directly after End With is not consumed, so a further
  // statement on that line is an error.
  const Case cases[] = {
      {"With Selection: .Value = 1: End With", "With(Unmodelled, [WithAssign(Path([value]), 1)])"},
      {"With ws: .Value = 1: End With", "With(Var(ws), [WithAssign(Path([value]), 1)])"},
      {"With Range(\"a1\"): .Value = 1: End With", "With(Object(Range(\"A1\")), [WithAssign(Path([value]), 1)])"},
      {"With Selection.Font: .Bold = True: End With", "With(Unmodelled, [WithAssign(Path([bold]), True)])"},
      {"With ws.Range(\"A1\"): End With", "With(Unmodelled, [])"},
      {"With Sheets(\"A\"): .Cells(1, 1).Value = 1: End With",
       "WithSheet(\"A\", [WithAssign(Cells(1, 1, [value]), 1)])"},
      {"With Selection.Font: .Bold = True\n.Size = 9\nEnd With",
       "With(Unmodelled, [WithAssign(Path([bold]), True), WithAssign(Path([size]), 9)])"},
      {"With ws: .Value = 1: End With: x = 1", "error: unexpected token starting statement: Colon"},
  };
  run_cases(cases);
}

// These rows have no With around them, which shows that the parser accepts dotted statements
// anywhere and leaves the question of a target to later stages.
TEST(FormsObject, DottedStatements) {
  // The target kind says where the member path starts: Path is the With object itself, while Cells
  // and Range start from a cell or address inside it. An empty path, as in ".Cells(i, j) = 3",
  // means that no member was named. Without an assignment the statement becomes a notice and its
  // arguments are skipped. Bare .Activate and .Select are exceptions: they give SheetActivate,
  // where the dash means that no sheet was named and the flag is true for Select.
  const Case cases[] = {
      {".Value = 5", "WithAssign(Path([value]), 5)"},
      {".Font.Bold = True", "WithAssign(Path([font, bold]), True)"},
      {".Cells(1, 2).Value = 3", "WithAssign(Cells(1, 2, [value]), 3)"},
      {".Cells(i, j) = 3", "WithAssign(Cells(i, j, []), 3)"},
      {".Range(\"b2\") = 4", "WithAssign(Range(\"b2\", []), 4)"},
      {".Range(\"b2\").Font.Size = 4", "WithAssign(Range(\"b2\", [font, size]), 4)"},
      {"x = .Value + .Font.Size", "Assign(x, Add(WithRead([value]), WithRead([font, size])))"},
      {".ClearContents", "Notice(\"With-block '.clearcontents' read without assignment has no effect\")"},
      {".Sort Key1:=Range(\"A1\"), Order1:=xlAscending",
       "Notice(\"With-block '.sort' read without assignment has no effect\")"},
      {".Font.Bold", "Notice(\"With-block '.font.bold' read without assignment has no effect\")"},
      {".Range(\"A1\").Offset(1, 0).Value = 5",
       "Notice(\"With-block '.range' read without assignment has no effect\")"},
      {".Cells(1, 1).Clear", "Notice(\"With-block '.cells' read without assignment has no effect\")"},
      {". = 5", "Notice(\"With-block dotted statement is not recognized and was skipped\")"},
      {".(1) = 2", "Notice(\"With-block dotted statement is not recognized and was skipped\")"},
      {".Activate", "SheetActivate(-, false)"},
      {".Select: x = 1", "SheetActivate(-, true); Assign(x, 1)"},
      {".Select Replace:=False", "Notice(\"With-block '.select' read without assignment has no effect\")"},
      {".Name = \"Report\"", "WithAssign(Path([name]), \"Report\")"},
      {".ClearContents: x = 1",
       "Notice(\"With-block '.clearcontents' read without assignment has no effect\"); Assign(x, 1)"},
      {".Range(a) = 1", "error: expected string literal, got Ident(\"a\")"},
      {".Cells(1) = 1", "error: expected Comma, got RParen"},
      {".Value = ", "error: unexpected token in expression: Newline"},
      {"If x Then .Value = 1 Else .Value = 2",
       "If(x, [WithAssign(Path([value]), 1)], [WithAssign(Path([value]), 2)])"},
  };
  run_cases(cases);
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  // Reserving once avoids repeated reallocation. The largest input below is 100000 copies of a
  // 20-character line, about 2 MB.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Two limits with separate messages are exercised: one on expression depth, which also covers
// object expressions, and one on nested blocks. The moderate cases come first, so a limit set too
// low fails here as well as a missing one.
TEST(FormsObject, DepthGuards) {
  // Moderate depth parses.
  {
    std::string src = "Set r = " + repeat("Union(", 50) + "x" + repeat(")", 50);
    std::string got = parse_body(src);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means that
    // the text begins with this prefix. The message is cut to 80 characters to keep a failure
    // readable.
    EXPECT_EQ(got.rfind("SetObject(r, Union([Union([", 0), 0u) << got.substr(0, 80);
    std::string with = repeat("With ws\n", 50) + repeat("End With\n", 50);
    EXPECT_EQ(parse_body(with).rfind("With(Var(ws), [With(Var(ws)", 0), 0u);
    // The suffixes stand side by side in the source, but each wraps the object before it, so 200
    // of them make a tree about 200 levels deep.
    std::string chain = "Set r = x" + repeat(".Areas(1)", 200);
    EXPECT_EQ(parse_body(chain).rfind("SetObject(r, Areas(Areas(", 0), 0u);
  }
  // Extreme depth fails with a parse error, never a crash.
  const size_t n = 100000;
  EXPECT_EQ(parse_body("Set r = " + repeat("Union(", n) + "x" + repeat(")", n)),
            "error: expression too deeply nested");
  // Sends the same nested Union through the With target, which must report the error rather than
  // fall back to Unmodelled.
  EXPECT_EQ(parse_body("With " + repeat("Union(", n) + "x" + repeat(")", n) + "\nEnd With"),
            "error: expression too deeply nested");
  // Suffix chains need a guard of their own: no bracket stays open between links, so counting open
  // brackets would not notice the growing tree. Both suffix kinds are tried.
  EXPECT_EQ(parse_body("Set r = x" + repeat(".SpecialCells(12)", n)), "error: expression too deeply nested");
  EXPECT_EQ(parse_body("Set r = x" + repeat(".Areas(1)", n)), "error: expression too deeply nested");
  // The three block inputs differ in their target, giving a variable, an unmodelled object and a
  // sheet. Each kind must count towards the block limit.
  EXPECT_EQ(parse_body(repeat("With ws\n", n) + repeat("End With\n", n)), "error: blocks too deeply nested");
  EXPECT_EQ(parse_body(repeat("With Selection.Font\n", n) + repeat("End With\n", n)),
            "error: blocks too deeply nested");
  EXPECT_EQ(parse_body(repeat("With Sheets(\"a\")\n", n) + repeat("End With\n", n)),
            "error: blocks too deeply nested");
}

// Which addresses keep their case and which are upper-cased.
TEST(FormsObject, AddressCase) {
  // Writes, copies and pastes keep the address as typed, and so does .Range inside a With block.
  // Reads, Set and both directions of Offset upper-case it. Sheet names keep their case everywhere
  // in the table. Upper-casing goes beyond ASCII and can lengthen the text: "straße" becomes
  // "STRASSE" and "é1" becomes "É1".
  const Case cases[] = {
      {"Range(\"ab1\").Value = 1", "RangeWrite(\"ab1\", 1, false)"},
      {"Range(\"ab1\").Copy Destination:=Range(\"c2\")", "RangeCopy(\"ab1\", \"c2\")"},
      {"Range(\"ab1\").Offset(0, 1).Value = 1", "RangeOffsetWrite(\"AB1\", 0, 1, 1)"},
      {"x = Range(\"straße\").Value", "Assign(x, RangeRead(\"STRASSE\"))"},
      {"x = Range(\"ab1\").Offset(0, 1).Value", "Assign(x, RangeOffsetRead(\"AB1\", 0, 1))"},
      {"Sheets(\"sé\").Range(\"ab1\").Value = 1", "SheetRangeWrite(\"sé\", \"ab1\", false, 1)"},
      {"x = Sheets(\"sé\").Range(\"ab1\").Value", "Assign(x, SheetRangeRead(\"sé\", \"AB1\"))"},
      {"Sheets(\"x\").Paste Destination:=Range(\"b2\")", "SheetPaste(\"x\", \"b2\")"},
      {"Set r = Range(\"é1\")", "SetObject(r, Range(\"É1\"))"},
      {".Range(\"b2\").Value = 1", "WithAssign(Range(\"b2\", [value]), 1)"},
      {"With Sheets(\"ÉTÉ\")\nEnd With", "WithSheet(\"ÉTÉ\", [])"},
  };
  run_cases(cases);
}

// Notices inside a single-line If end at Else, so the Else branch is kept.
TEST(FormsObject, NoticesInSingleLineIf) {
  // The same stop applies to statements that are modelled but ignore or pick out arguments.
  // Sheets.Add drops its After argument and Protect keeps its UserInterfaceOnly value, and in both
  // cases the scan must leave Else to the enclosing If.
  const Case cases[] = {
      {"If a Then Range(\"A1\").Select Else x = 1",
       "If(a, [Notice(\"Range property/method 'select' is not implemented\")], [Assign(x, 1)])"},
      {"If a Then Sheets.Add After:=Sheets(1) Else x = 1", "If(a, [SheetsAdd], [Assign(x, 1)])"},
      {"If a Then .ClearContents Else x = 1",
       "If(a, [Notice(\"With-block '.clearcontents' read without assignment has no effect\")], [Assign(x, 1)])"},
      {"If a Then Set r = Cells(1, 1) Else x = 1", "If(a, [SetObject(r, Cells(1, 1, -))], [Assign(x, 1)])"},
      {"If a Then Set r = ActiveCell Else x = 1", "If(a, [" + set_notice("r") + "], [Assign(x, 1)])"},
      {"If a Then Sheets(1).Select Else x = 1", "If(a, [SheetActivate(1, true)], [Assign(x, 1)])"},
      {"If a Then Sheets(1).Protect UserInterfaceOnly:=True Else x = 1",
       "If(a, [SheetProtect(1, true, True)], [Assign(x, 1)])"},
  };
  run_cases(cases);
}

// Statement spans run to the token after the statement's end; failures
// carry the span of the token at the cursor.
TEST(FormsObject, Spans) {
  // The header line "Sub T()" and its newline take 8 characters, so the With statement starts at
  // offset 8. The blank line is there to show how far a span stretches.
  std::string src = "Sub T()\nWith ws: .A = 1: End With\n\nx = 1\nEnd Sub\n";
  auto r = parse_with_span(src);
  ASSERT_TRUE(r);
  // The block's End With stops at 33, but its span runs on over both newlines to 35, where x
  // begins. Likewise x = 1 stops at 40 and its span reaches 41, the start of End Sub.
  EXPECT_EQ(testing::print_spanned(r->subs[0].body), "8..35 With(Var(ws), [WithAssign(Path([a]), 1)])\n35..41 Assign(x, 1)\n");
  ASSERT_EQ(r->subs[0].body.size(), 2u);
  const auto& inner = r->subs[0].body[0].stmt.as<Stmt::With>().body;
  ASSERT_EQ(inner.size(), 1u);
  // The text .A = 1 covers 17 to 23, and the span continues past the colon and space to 25, where
  // End With starts. The extra parentheses keep the comma inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(inner[0].span, (SourceSpan{17, 25}));

  struct {
    std::string_view body;
    std::string_view message;
    // For most rows this is the offending token itself. "Exit Property" differs: the word is
    // consumed before it is checked, so the cursor already stands on the newline at 13..14.
    uint32_t start, end;  // offsets within the body line
  } failures[] = {
      {"Range(addr).Value = 1", "expected string literal, got Ident(\"addr\")", 6, 10},
      {"Range(\"A1\").Delete Shift:=xlUp", "expected newline, got Ident(\"shift\")", 19, 24},
      {"Sheets(i).Delete", "expected a sheet name or index, got Ident(\"i\")", 7, 8},
      {"Exit Property", "unknown exit target: property", 13, 14},
  };
  for (const auto& f : failures) {
    std::string text = "Sub T()\n" + std::string(f.body) + "\nEnd Sub\n";
    auto e = parse_with_span(text);
    // This must be an ASSERT, since reading error() below is valid only when parsing has failed.
    ASSERT_FALSE(e) << f.body;
    EXPECT_EQ(e.error().message, f.message);
    // Adding 8 moves the offsets past the "Sub T()" line, so addr at 6..10 in the body is expected
    // at 14..18 in the text.
    EXPECT_EQ(e.error().span, (SourceSpan{8 + f.start, 8 + f.end})) << f.body;
  }
}

}  // namespace
}  // namespace quorvel::vba::forms_test
