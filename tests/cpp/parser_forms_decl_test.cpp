// Declarations and the error, exit and jump statements.
#include "parser_forms_cases.h"

#include "parser/parse_internal.h"

namespace quorvel::vba::forms_test {
namespace {

// Declared types split into two node families: built-in names give Dim or DimArray, other names
// give DimAs or DimArrayAs. A single declarator prints bare, and several are wrapped in DimList in
// source order.
TEST(FormsDecl, Dim) {
  // A dash in a bound stands for an omitted lower bound: c(3) prints Dim(-, 3), while 1 To 3
  // prints Dim(1, 3). Empty parentheses give an array with no bounds. Static wraps each declarator
  // in Kept separately, so "Static n, a(3)" yields two Kept nodes inside one DimList.
  const Case cases[] = {
      {"Dim x", "Dim(x)"},
      {"Dim x As Long", "Dim(x, long)"},
      {"Dim o As Object", "Dim(o, object)"},
      {"Dim ws As Worksheet", "DimAs(ws, worksheet)"},
      {"Dim r As Range", "DimAs(r, range)"},
      {"Dim a, b As Long, c(3)", "DimList([Dim(a), Dim(b, long), DimArray(c, [Dim(-, 3)])])"},
      {"Dim m(1 To 3, 0 To 1)", "DimArray(m, [Dim(1, 3), Dim(0, 1)])"},
      {"Dim a() As String", "DimArray(a, [], string)"},
      {"Dim a()", "DimArray(a, [])"},
      {"Dim a(n + 1) As Double", "DimArray(a, [Dim(-, Add(n, 1))], double)"},
      {"Dim p(1 To 5) As Point", "DimArrayAs(p, [Dim(1, 5)], point)"},
      {"Dim g(2, 3) As Point", "DimArrayAs(g, [Dim(-, 2), Dim(-, 3)], point)"},
      {"Dim s As String * 10", "Dim(s, string)"},
      {"Dim n As Long = 5", "Dim(n, long)"},
      {"Dim a(3) As String * 10", "error: expected newline, got Star"},
      {"Dim c As New Collection", "error: expected newline, got Ident(\"collection\")"},
      {"Dim 5", "NoOp"},
      {"Dim", "NoOp"},
      {"Dim 5, x", "DimList([NoOp, Dim(x)])"},
      {"Dim x As", "error: expected identifier, got Newline"},
      {"Dim a(1", "error: expected RParen, got Newline"},
      {"Dim x: x = 1", "Dim(x); Assign(x, 1)"},
      {"Dim a As Long, b As Currency, c As LongLong, d As Decimal",
       "DimList([Dim(a, long), Dim(b, currency), Dim(c, longlong), Dim(d, decimal)])"},
      {"Private Dim x", "Dim(x)"},
      {"Public Const K = 1", "Assign(k, 1)"},
      {"Static x As Long", "Kept(Dim(x, long))"},
      {"Static n, a(3)", "DimList([Kept(Dim(n)), Kept(DimArray(a, [Dim(-, 3)]))])"},
      {"Static h(1 To 2) As Long, p As Point, q(2) As Point",
       "DimList([Kept(DimArray(h, [Dim(1, 2)], long)), Kept(DimAs(p, point)), Kept(DimArrayAs(q, [Dim(-, 2)], point))])"},
      {"Static", "NoOp"},
  };
  run_cases(cases);
}

// The flag after the ReDim bounds is true for Preserve, and an element type follows it when given.
// Unlike Dim, ReDim needs at least one bound and takes one array per statement. Const becomes a
// plain Assign with the type as an optional third part, so later stages see no separate constant
// node.
TEST(FormsDecl, ReDimConstErase) {
  const Case cases[] = {
      {"ReDim a(5)", "ReDim(a, [Dim(-, 5)], false)"},
      {"ReDim Preserve arr(1 To n)", "ReDim(arr, [Dim(1, n)], true)"},
      {"ReDim m(2, 1 To 3) As Long", "ReDim(m, [Dim(-, 2), Dim(1, 3)], false, long)"},
      {"ReDim a()", "error: unexpected token in expression: RParen"},
      {"ReDim a(1), b(2)", "error: expected newline, got Comma"},
      {"ReDim a", "error: expected LParen, got Newline"},
      {"Const Rate As Double = 0.5", "Assign(rate, 0.5, double)"},
      {"Const Name = \"x\" & \"y\"", "Assign(name, Concat(\"x\", \"y\"))"},
      {"Const A = 1, B = 2", "error: expected newline, got Comma"},
      {"Const A", "error: expected Eq, got Newline"},
      {"Erase a", "Erase(a)"},
      {"Erase a, b", "error: expected newline, got Comma"},
  };
  run_cases(cases);
}

// The lookup is exact on lower-case text: "long" matches and "Long" does not, so a caller has to
// pass a name that is already lower-cased. Object model classes such as range must stay out of the
// set, because that is what sends "Dim r As Range" to DimAs instead of Dim.
TEST(FormsDecl, BuiltinTypes) {
  for (std::string_view t : {"long", "date", "byte", "single", "double", "string", "object", "integer",
                             "boolean", "variant", "decimal", "longlong", "currency"}) {
    EXPECT_TRUE(is_vba_builtin_type(t)) << t;
  }
  for (std::string_view t : {"worksheet", "workbook", "range", "collection", "Long", "", "new"}) {
    EXPECT_FALSE(is_vba_builtin_type(t)) << t;
  }
}

// After On Error GoTo, a name sets a handler, while any other single token is consumed and read as
// switching handling off. That explains two error rows: in "GoTo -1" the minus is taken and Int(1)
// is left over, and with nothing after GoTo the newline itself is taken, so the complaint lands on
// x.
TEST(FormsDecl, OnErrorAndErr) {
  // ErrRaise prints number, source and description in that order, with a dash for each one
  // omitted. An empty slot between commas and a trailing comma both leave the argument absent
  // instead of failing. The arguments are positional, so Number:=5 stops at ColonEq.
  const Case cases[] = {
      {"On Error Resume Next", "OnErrorMode(true)"},
      {"On Error GoTo Handler", "OnErrorGoTo(handler)"},
      {"On Error GoTo 0", "OnErrorMode(false)"},
      {"On Error GoTo 5", "OnErrorMode(false)"},
      {"On Error GoTo -1", "error: expected newline, got Int(1)"},
      {"On Error GoTo\nx = 1", "error: expected newline, got Ident(\"x\")"},
      {"On Error Resume", "error: expected 'next', got Newline"},
      {"On Error Foo", "error: unexpected On Error action: Ident(\"foo\")"},
      {"On Error GoTo Fail: x = 1", "OnErrorGoTo(fail); Assign(x, 1)"},
      {"Err.Clear", "ErrClear"},
      {"Err.Raise 1000", "ErrRaise(1000, -, -)"},
      {"Err.Raise 1000, , \"Bad input\"", "ErrRaise(1000, -, \"Bad input\")"},
      {"Err.Raise 1000, \"Mod1\"", "ErrRaise(1000, \"Mod1\", -)"},
      {"Err.Raise 1000, \"Mod1\",", "ErrRaise(1000, \"Mod1\", -)"},
      {"Err.Raise 1000, \"Mod1\", \"d\"", "ErrRaise(1000, \"Mod1\", \"d\")"},
      {"Err.Raise vbObjectError + 1: x = 1", "ErrRaise(Add(vbobjecterror, 1), -, -); Assign(x, 1)"},
      {"Err.Raise Number:=5", "error: expected newline, got ColonEq"},
      {"Err.Raise", "error: unexpected token in expression: Newline"},
      {"Err.Number = 0", "MemberAssign(err, number, 0)"},
      {"Err.Description", "Notice(\"'err.description' read without assignment has no effect\")"},
      {"If bad Then Err.Raise 5", "If(bad, [ErrRaise(5, -, -)], [])"},
  };
  run_cases(cases);
}

// Exit reads an identifier first and checks it afterwards, so a wrong word and a missing word give
// different messages. Call insists on a plain name followed directly by parentheses, even for no
// arguments.
TEST(FormsDecl, ExitGoToResumeCallLabel) {
  // A name followed by a colon is a label, and the statement after the colon is parsed separately.
  // This holds for on and err, which otherwise begin statements, but not for exit, which goes on
  // to look for its target. Labels are names: a number is refused both as a label and as a GoTo
  // target.
  const Case cases[] = {
      {"Exit For", "ExitFor"},
      {"Exit Do", "ExitDo"},
      {"Exit Sub", "ExitSub"},
      {"Exit Function", "ExitFunction"},
      {"Exit Property", "error: unknown exit target: property"},
      {"Exit", "error: expected identifier, got Newline"},
      {"If n = 0 Then Exit Sub", "If(Eq(n, 0), [ExitSub], [])"},
      {"GoTo Fail", "GoTo(fail)"},
      {"GoTo 100", "error: expected identifier, got Int(100)"},
      {"If bad Then GoTo Fail", "If(bad, [GoTo(fail)], [])"},
      {"Resume", "Resume(false)"},
      {"Resume Next", "Resume(true)"},
      {"Resume Retry", "error: expected newline, got Ident(\"retry\")"},
      {"Call Report()", "Call(report, [])"},
      {"Call Report(1, x + 1)", "Call(report, [1, Add(x, 1)])"},
      {"Call Report", "error: expected LParen, got Newline"},
      {"Call ws.Activate", "error: expected LParen, got Dot"},
      {"Retry: n = n + 1", "Label(retry); Assign(n, Add(n, 1))"},
      {"10: n = 1", "error: unexpected token starting statement: Int(10)"},
      {"on: x = 1", "Label(on); Assign(x, 1)"},
      {"err: x = 1", "Label(err); Assign(x, 1)"},
      {"exit:", "error: expected identifier, got Colon"},
  };
  run_cases(cases);
}

}  // namespace
}  // namespace quorvel::vba::forms_test
