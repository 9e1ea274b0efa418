/*
 * Parses short VBA fragments, prints the resulting syntax tree as text and compares it with an
 * expected string. Most tables go through stmts(), which returns either the printed statements or
 * the parse error behind an "error: " prefix, so good and bad input can share a table. The tests
 * on unclosed blocks, spans and copying call parse_with_span directly, since they need the error's
 * span, the node spans or the Program itself. Expected strings follow testing::print to the
 * letter, so a change in that printer breaks them too.
 */
#include <gtest/gtest.h>

#include "parser/parser.h"
#include "parser_tree_print.h"

namespace quorvel::vba {
namespace {

// The statements of `body` inside a Sub, joined by "; ", or "error: message".
std::string stmts(std::string_view body) {
  // The newline before End Sub ends the last statement of the body, which is why "x = " is
  // expected to fail on Newline and not on the End that follows.
  std::string src = "Sub t()\n" + std::string(body) + "\nEnd Sub\n";
  auto r = parse_with_span(src);
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const SpannedStmt& s : r->subs.at(0).body) {
    if (!out.empty()) out += "; ";
    out += testing::print(s.stmt);
  }
  return out;
}

// One table row. In MissingTerminatorsFailAtEof the source is a whole program and tree holds the
// bare error message, without the prefix that stmts() adds.
struct Case {
  std::string source;
  std::string tree;
};

// Builds the printed Notice for a word skipped as a bare statement. Pass the name in lower case,
// as the parser reports it: End gives 'end'.
std::string bare(const char* name) {
  return std::string("Notice(\"'") + name +
         "' as a bare statement (no Call keyword or parentheses) is not supported and was skipped\")";
}

// Identifiers come out in lower case, so Foo() prints as Call(foo, []). Words such as do and
// select are plain variables when = follows, and on: is a label, but in rg.Select: x = 1 the colon
// separates two statements. A skipped statement stops at the colon, so the assignment after it
// must still appear.
TEST(StmtParser, SimpleStatements) {
  const Case cases[] = {
      {"x = 1 : y = 2", "Assign(x, 1); Assign(y, 2)"},
      {"do = 1", "Assign(do, 1)"},
      {"select = 2", "Assign(select, 2)"},
      {"arr(1, 2) = 5", "ArrayAssign(arr, [1, 2], 5)"},
      {"items(0).Name = \"a\"", "IndexedMemberAssign(items, [0], name, \"a\")"},
      {"items(0).Name", "Notice(\"'items(...).name' read without assignment has no effect\")"},
      {"Foo()", "Call(foo, [])"},
      {"Foo(1, 2)", "Call(foo, [1, 2])"},
      {"rec.Inner.Value = 3", "NestedMemberAssign(rec, [inner, value], 3)"},
      {"rec.Value = 3", "MemberAssign(rec, value, 3)"},
      {"Err.Number = 5", "MemberAssign(err, number, 5)"},
      {"Err.Description", "Notice(\"'err.description' read without assignment has no effect\")"},
      {"ws.Activate", "SheetActivate(WorksheetMember(ws), false)"},
      {"rg.Select: x = 1", "SheetActivate(WorksheetMember(rg), true); Assign(x, 1)"},
      {"rg.Select Replace:=False", "Notice(\"'rg.select' read without assignment has no effect\")"},
      {"ThisWorkbook.Activate", "Notice(\"'thisworkbook.activate' read without assignment has no effect\")"},
      {"wb.Close False", "Notice(\"'wb.close' read without assignment has no effect\")"},
      {"ActiveCell.Value = 1",
       "Notice(\"'activecell.value' acts on the active cell, which is not modelled, and was skipped\")"},
      {"ActiveCell.Offset(1, 0).Select: x = 1",
       "Notice(\"'activecell.offset' acts on the active cell, which is not modelled, and was skipped\"); Assign(x, 1)"},
      {"Selection.Copy", "Notice(\"'selection.copy' acts on the selection, which is not modelled, and was skipped\")"},
      {"Selection.Font.Bold = True",
       "Notice(\"'selection.font.bold' acts on the selection, which is not modelled, and was skipped\")"},
      {"selection = 1", "Assign(selection, 1)"},
      {"v.Copy Destination:=Range(\"b1\")", "ObjectCopy(v, \"b1\")"},
      {"v.Copy", "ObjectCopy(v, -)"},
      {"Again: x = x + 1", "Label(again); Assign(x, Add(x, 1))"},
      {"on: x = 1", "Label(on); Assign(x, 1)"},
      {"Debug.Print x: y = 1", "Notice(\"Debug.Print/Debug.Assert has no effect (no-op)\"); Assign(y, 1)"},
      {"Static n As Long", "Kept(Dim(n, long))"},
      {"Public total As Long", "NoOp"},
      {"End If", bare("end")},
      {"Next", bare("next")},
      {"Loop", bare("loop")},
      {"End", bare("end")},
      {"x = 1 ' note", "Assign(x, 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// DoWork alone is a call and DoWork: is a label. Arguments that do not form a comma-separated list
// turn the statement into a notice, so DoWork 1 2 is skipped and does not fail the parse.
TEST(StmtParser, BareProcedureCalls) {
  const Case cases[] = {
      {"DoWork 1, 2", "Call(dowork, [1, 2])"},
      {"DoWork", "Call(dowork, [])"},
      {"DoWork x + 1, \"a\"", "Call(dowork, [Add(x, 1), \"a\"])"},
      {"DoWork: x = 1", "Label(dowork); Assign(x, 1)"},
      {"DoWork 1: DoMore", "Call(dowork, [1]); Call(domore, [])"},
      {"Let x = 1", "Assign(x, 1)"},
      {"Open f For Output As #1", bare("open")},
      {"Close #1", bare("close")},
      {"DoWork 1 2", bare("dowork")},
      {"Beep", bare("beep")},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// Foo (a), b fails because the brackets are taken as the complete argument list, which leaves the
// comma over. The last row is the contrast to Set x 1: with = straight after it, Set is a variable
// name and the parse succeeds.
TEST(StmtParser, Failures) {
  const Case cases[] = {
      {"10 x = 1", "error: unexpected token starting statement: Int(10)"},
      {": x = 1", "error: unexpected token starting statement: Colon"},
      {"Foo(1) + 2", "error: expected newline, got Plus"},
      {"Foo (a), b", "error: expected newline, got Comma"},
      {"x.5 = 1", "error: expected identifier, got Int(5)"},
      {"v.Copy Range(\"B1\")", "error: expected newline, got Ident(\"range\")"},
      {"x = ", "error: unexpected token in expression: Newline"},
      {"Set x 1", "error: expected Eq, got Int(1)"},
      {"Set = 1", "Assign(set, 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// An ElseIf becomes an If nested in the else list, and Else If on one line gives the same shape
// with a single End If. On one line, Else belongs to the nearest If: in If a Then If b Then c = 1
// Else d = 2 the second assignment lands in the inner If and the outer else list stays empty.
TEST(StmtParser, IfForms) {
  const Case cases[] = {
      {"If x > 1 Then y = 2 Else y = 3", "If(Gt(x, 1), [Assign(y, 2)], [Assign(y, 3)])"},
      {"If x Then a = 1: b = 2 Else c = 3", "If(x, [Assign(a, 1), Assign(b, 2)], [Assign(c, 3)])"},
      {"If x Then a = 1:", "If(x, [Assign(a, 1)], [])"},
      {"If x Then y = 1 Else",
       "If(x, [Assign(y, 1)], [Notice(\"single-line 'If ... Then ...' branch isn't a recognized statement shape\")])"},
      {"If x Then 5", "If(x, [Notice(\"single-line 'If ... Then ...' branch isn't a recognized statement shape\")], [])"},
      // A notice or bare call in a branch ends at Else.
      {"If x Then DoWork Else y = 1", "If(x, [Call(dowork, [])], [Assign(y, 1)])"},
      {"If x Then Debug.Print 1 Else y = 1",
       "If(x, [Notice(\"Debug.Print/Debug.Assert has no effect (no-op)\")], [Assign(y, 1)])"},
      {"If x Then ws.Activate Else y = 1", "If(x, [SheetActivate(WorksheetMember(ws), false)], [Assign(y, 1)])"},
      {"If x Then wb.Close Else y = 1",
       "If(x, [Notice(\"'wb.close' read without assignment has no effect\")], [Assign(y, 1)])"},
      {"If x Then DoWork: y = 1 Else Stop", "If(x, [Call(dowork, []), Assign(y, 1)], [" + bare("stop") + "])"},
      {"If a Then If b Then c = 1", "If(a, [If(b, [Assign(c, 1)], [])], [])"},
      {"If a Then If b Then c = 1 Else d = 2", "If(a, [If(b, [Assign(c, 1)], [Assign(d, 2)])], [])"},
      {"If a Then For i = 1 To 3", bare("for").insert(0, "If(a, [").append("], [])")},
      {"If c Then\n a = 1\nElseIf d Then\n b = 2\nElse\n e = 3\nEnd If",
       "If(c, [Assign(a, 1)], [If(d, [Assign(b, 2)], [Assign(e, 3)])])"},
      {"If c Then\nElse If d Then\n b = 2\nEnd If", "If(c, [], [If(d, [Assign(b, 2)], [])])"},
      {"If c Then\nElse: b = 2\nEnd If", "If(c, [], [Assign(b, 2)])"},
      {"If c Then : x = 1\nEnd If", "If(c, [Assign(x, 1)], [])"},
      {"If a Then x = 1 ElseIf b Then y = 2", "error: expected newline, got Ident(\"elseif\")"},
      {"If c Then\nElse y = 2\nEnd If", "error: expected newline, got Ident(\"y\")"},
      {"If a Then\nEnd If: x = 1", "error: unexpected token starting statement: Colon"},
      {"If a = Not b Then x = 1", "error: expected 'then', got Ident(\"b\")"},
      {"If a Then If b Then\nx = 1\nEnd If", "error: a block If cannot follow Then on the same line"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// Loop prints the condition before the body, then the one after it, so Do While a with Loop Until
// b fills both slots. A For Each over something other than a literal range prints an empty
// address. Inside an open Do, the word loop closes the block even when = follows, which leaves the
// = to start a statement.
TEST(StmtParser, Loops) {
  const Case cases[] = {
      {"For i = 1 To 3: s = s + i: Next i", "For(i, 1, 3, -, [Assign(s, Add(s, i))])"},
      {"For i = 10 To 1 Step -1\nNext", "For(i, 10, 1, Neg(1), [])"},
      {"Do: n = n + 1: Loop Until n > 3", "Loop(-, Until(Gt(n, 3)), [Assign(n, Add(n, 1))])"},
      {"Do While a\nLoop Until b", "Loop(While(a), Until(b), [])"},
      {"Do Until x > 3\nLoop", "Loop(Until(Gt(x, 3)), -, [])"},
      {"Do\nLoop x = 1", "Loop(-, -, []); Assign(x, 1)"},
      {"While i < 3\n i = i + 1\nWend", "Loop(While(Lt(i, 3)), -, [Assign(i, Add(i, 1))])"},
      {"For Each c In Range(\"a1:b2\")\nNext", "ForEach(c, \"A1:B2\", [])"},
      {"For Each v In arr\nNext v", "ForEach(v, \"\", [])"},
      {"For Each ws In Worksheets\nNext", "ForEach(ws, \"\", [])"},
      {"For Each c In Range(addr)\nNext", "error: expected string literal, got Ident(\"addr\")"},
      {"For Each c In Sheets(\"x\").Range(\"A1\")\nNext", "error: expected newline, got LParen"},
      {"For i = 1 To 2\nNext i: x = 1", "error: unexpected token starting statement: Colon"},
      {"For i = 1 To 2\nNext i, j", "error: unexpected token starting statement: Comma"},
      {"For i = 1 3\nNext", "error: expected 'to', got Int(3)"},
      {"For i 1 To 3\nNext", "error: expected Eq, got Int(1)"},
      {"Do\nx = 1\nloop = 1", "error: unexpected token starting statement: Eq"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// One Case line can hold several matches, printed as one list in source order. Case Else is kept
// out of the clauses and fills the last slot.
TEST(StmtParser, SelectCase) {
  const Case cases[] = {
      {"Select Case x\nCase 1, 3 To 5, Is >= 10\n y = 1\nCase Else\n y = 2\nEnd Select",
       "SelectCase(x, [Case([Value(1), Range(3, 5), Is(Ge, 10)], [Assign(y, 1)])], [Assign(y, 2)])"},
      {"Select Case x\nCase Is > 7\nEnd Select", "SelectCase(x, [Case([Is(Gt, 7)], [])], [])"},
      {"Select Case x\n y = 1\nEnd Select", "error: expected 'Case' in Select Case, got Ident(\"y\")"},
      {"Select Case x\nCase Is 5\nEnd Select", "error: expected comparison operator, got Int(5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.source), c.tree) << c.source;
}

// End Sub does not close an open block: the error is expected at the end of the input, not at that
// line.
TEST(StmtParser, MissingTerminatorsFailAtEof) {
  const Case cases[] = {
      {"Sub t()\nDo\nEnd Sub\n", "expected 'loop', got Eof"},
      {"Sub t()\nFor i = 1 To 2\nEnd Sub\n", "expected 'next', got Eof"},
      {"Sub t()\nWhile x\nEnd Sub\n", "expected 'wend', got Eof"},
      {"Sub t()\nIf x Then\nEnd Sub\n", "expected 'end', got Eof"},
      {"Sub t()\nSelect Case x\nCase 1\nEnd Sub\n", "expected 'end', got Eof"},
  };
  for (const Case& c : cases) {
    auto r = parse_with_span(c.source);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().message, c.tree) << c.source;
    // The error span is empty and sits one past the last character; in the first row 8 + 3 + 8
    // characters give 19..19.
    uint32_t n = static_cast<uint32_t>(c.source.size());
    EXPECT_EQ(r.error().span, (SourceSpan{n, n})) << c.source;
  }
}

// In a block, a span runs up to the next statement or closing keyword and takes in comments, blank
// lines and indentation. The text x = 1 covers 10 to 15, but its span ends at 23, where If begins.
TEST(StmtParser, Spans) {
  std::string src = "Sub t()\n  x = 1 ' c\n\n  If a Then\n    y = 2\n  ElseIf b Then\n    z = 3\n  End If\nEnd Sub\n";
  auto r = parse_with_span(src);
  ASSERT_TRUE(r);
  const Body& body = r->subs[0].body;
  EXPECT_EQ(testing::print_spanned(body),
            "10..23 Assign(x, 1)\n"
            "23..78 If(a, [Assign(y, 2)], [If(b, [Assign(z, 3)], [])])\n");
  const auto& outer = body[1].stmt.as<Stmt::If>();
  EXPECT_EQ(outer.then_body[0].span, (SourceSpan{37, 45}));
  EXPECT_EQ(outer.else_body[0].span, (SourceSpan{45, 71}));
  // On a single line the span stops at the colon (23), at Else (31) or at the line break (41),
  // with the separator left out.
  auto one = parse_with_span("Sub t()\nIf x Then a = 1: b = 2 Else c = 3\nEnd Sub");
  ASSERT_TRUE(one);
  const auto& single = one->subs[0].body[0].stmt.as<Stmt::If>();
  EXPECT_EQ(single.then_body[0].span, (SourceSpan{18, 23}));
  EXPECT_EQ(single.then_body[1].span, (SourceSpan{25, 31}));
  EXPECT_EQ(single.else_body[0].span, (SourceSpan{36, 41}));
}

// Nesting this deep must end in an error message, not in a stack overflow. ElseIf chains count
// too, because each branch sits in the else list of the one before. ifs and fors are left
// unclosed, so the depth error has to come before a missing terminator is noticed.
TEST(StmtParser, DeepBlocksFailCleanly) {
  const size_t n = 100000;
  std::string ifs, fors, elseifs = "If a Then\n", single = "If a Then ";
  for (size_t i = 0; i < n; ++i) {
    ifs += "If a Then\n";
    fors += "For i = 1 To 2\n";
    elseifs += "ElseIf a Then\n";
    single += "If a Then ";
  }
  elseifs += "End If\n";
  single += "x = 1\n";
  for (const std::string* s : {&ifs, &fors, &elseifs, &single}) {
    // Builds with large frames may reach the stack guard inside a condition.
    std::string r = stmts(*s);
    EXPECT_TRUE(r == "error: blocks too deeply nested" || r == "error: expression too deeply nested") << r;
  }
}

TEST(StmtParser, ModerateNestingWorks) {
  std::string src, elseifs = "If a Then\n";
  for (int i = 0; i < 100; ++i) src += "If a Then\n";
  src += "x = 1\n";
  for (int i = 0; i < 100; ++i) src += "End If\n";
  for (int i = 0; i < 300; ++i) elseifs += "ElseIf b Then\nx = 1\n";
  elseifs += "End If";
  auto deep = parse_with_span("Sub t()\n" + src + "End Sub");
  ASSERT_TRUE(deep);
  Program copy = *deep;  // deep copy
  EXPECT_EQ(testing::print(copy.subs[0].body[0].stmt), testing::print(deep->subs[0].body[0].stmt));
  // With position 0, rfind can match at the start alone, so this checks that the result begins
  // with If( and is not an error text.
  EXPECT_NE(stmts(elseifs).rfind("If(", 0), std::string::npos);
}

}  // namespace
}  // namespace quorvel::vba
