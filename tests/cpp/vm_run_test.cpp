/*
 * Runs short macro sources through a Vm and compares two things: the text of the failure a run
 * ends with, empty for none, and the debug text of variables left behind. The tables feed one
 * checker that gives each case a new Vm, so cases do not depend on each other. Later tests keep
 * one Vm across several runs, where the order of the runs matters, to show which variables,
 * declarations and error states carry over. Others start runs on threads with small stacks and
 * read the result after joining the thread.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "types/interrupt.h"
#include "vm_harness.h"

using namespace quorvel;
using quorvel::testing::run_source;
using quorvel::testing::var_text;

namespace {

// A module run from Sub main: the failure it ends with ("" for none) and the
// debug texts of variables afterwards ("name=text", "<absent>" for none).
struct RunCase {
  const char* title;
  const char* source;
  const char* failure;
  std::vector<std::string> checks;
};

void check_case(const RunCase& c) {
  SCOPED_TRACE(c.title);
  Vm vm;
  EXPECT_EQ(run_source(vm, c.source), c.failure);
  for (const std::string& chk : c.checks) {
    // Splits at the first equals sign: a name holds none, while the text after it may. The rest
    // must be var_text's exact output, so a number and a text that look alike, Integer(1) and
    // Str("1"), differ.
    size_t eq = chk.find('=');
    EXPECT_EQ(var_text(vm, chk.substr(0, eq)), chk.substr(eq + 1)) << chk;
  }
}

// Callees share the caller's variables apart from their parameters and a Function's own name. In
// the first case f binds a to 1 and b to Empty; x and y outlive the call, while b goes back to 7
// and a is absent again. A handler catches one failure: with On Error GoTo h, the first 1 / 0
// leaves 11 in n, and the second, met inside the handler, ends the Sub. Err.Raise turns 2.5 into 2
// and 3.5 into 4, since halves go to the even number.
const RunCase kProcedures[] = {
    {"a missing argument leaves its parameter Empty and the outer variable as it was",
     "Sub main()\nb = 7\nOn Error Resume Next\nCall f(1)\nEnd Sub\nSub f(a, b)\nx = a\ny = b\nb = 9\nEnd Sub\n",
     "",
     {"x=Integer(1)", "y=Empty", "b=Integer(7)", "a=<absent>"}},
    {"function without assignment returns Empty; caller's variable of its name kept",
     "Function g()\nEnd Function\nSub main()\ng = 5\nr = g()\nEnd Sub\n",
     "",
     {"r=Empty", "g=Integer(5)"}},
    {"function result and callee variables stay",
     "Function sq(n)\ninner = 1\nsq = n * n\nEnd Function\nSub main()\nr = sq(4)\nEnd Sub\n",
     "",
     {"r=Integer(16)", "inner=Integer(1)", "n=<absent>"}},
    {"recursive function",
     "Function fact(n)\nIf n <= 1 Then\nfact = 1\nElse\nfact = n * fact(n - 1)\nEnd If\nEnd Function\n"
     "Sub main()\nr = fact(10)\nEnd Sub\n",
     "",
     {"r=Integer(3628800)"}},
    {"Exit Function keeps the value so far; Exit Sub ends a Function too",
     "Function f()\nf = 1\nExit Function\nf = 2\nEnd Function\nFunction g()\ng = 3\nExit Sub\ng = 4\nEnd Function\n"
     "Sub main()\na = f()\nb = g()\nEnd Sub\n",
     "",
     {"a=Integer(1)", "b=Integer(3)"}},
    {"GoTo into an If block is refused, naming the rule",
     "Sub main()\nGoTo inside\nIf True Then\ninside:\nx = 1\nEnd If\nEnd Sub\n",
     "GoTo: label 'inside' stands inside a block; GoTo and On Error GoTo reach only labels outside blocks",
     {}},
    {"GoTo as the last statement jumps back",
     "Sub main()\nn = 0\nagain:\nn = n + 1\nIf n < 3 Then GoTo again\nEnd Sub\n",
     "",
     {"n=Integer(3)"}},
    {"GoTo inside a For ends the loop at that pass",
     "Sub main()\nFor i = 1 To 10\nIf i = 4 Then GoTo done\nNext\ndone:\nx = i\nEnd Sub\n",
     "",
     {"x=Integer(4)"}},
    {"On Error GoTo: first failure handled, second ends the Sub",
     "Sub main()\nOn Error GoTo h\nx = 1 / 0\nx = 2\nh:\nn = Err.Number\nd = Err.Description\ny = 1 / 0\nEnd Sub\n",
     "Division by zero",
     {"n=Integer(11)", "d=Str(\"Division by zero\")", "x=<absent>"}},
    {"Resume Next inside a loop",
     "Sub main()\nc = 0\nOn Error Resume Next\nFor i = 1 To 3\nx = 1 / 0\nc = c + 1\nNext\nn = Err.Number\nCall nowhere()\nm = Err.Number\nEnd Sub\n",
     "",
     {"c=Integer(3)", "n=Integer(11)", "m=Integer(1004)"}},
    {"Err.Raise with a default description",
     "Sub main()\nOn Error GoTo h\nErr.Raise 9\nh:\nn = Err.Number\nd = Err.Description\nEnd Sub\n",
     "",
     {"n=Integer(9)", "d=Str(\"Subscript out of range\")"}},
    {"Err.Raise unhandled", "Sub main()\nErr.Raise 9\nEnd Sub\n", "Subscript out of range", {}},
    {"Err.Raise rounds half to even",
     "Sub main()\nOn Error Resume Next\nErr.Raise 2.5\na = Err.Number\nErr.Raise 3.5\nb = Err.Number\n"
     "Err.Raise 1000, \"src\", 42\nc = Err.Description\nd = Err.Number\nEnd Sub\n",
     "",
     {"a=Integer(2)", "b=Integer(4)", "c=Str(\"42\")", "d=Integer(1000)"}},
    {"Resume Next inside a handler goes on after it",
     "Sub main()\nOn Error GoTo h\nx = 1 / 0\nh:\nResume Next\ny = 1\nEnd Sub\n",
     "",
     {"y=Integer(1)"}},
    {"Resume outside a handler disarms it",
     "Sub main()\nOn Error GoTo h\nResume\nx = 1 / 0\nh:\ny = 1\nEnd Sub\n",
     "Division by zero",
     {"y=<absent>"}},
    {"Err.Clear",
     "Sub main()\nOn Error Resume Next\nx = 1 / 0\nErr.Clear\nn = Err.Number\nd = Err.Description\nEnd Sub\n",
     "",
     {"n=Integer(0)", "d=Str(\"\")"}},
    {"a callee without a handler fails into its caller's",
     "Sub main()\nOn Error GoTo h\nCall f()\nExit Sub\nh:\ne = Err.Number\nEnd Sub\nSub f()\nx = 1 / 0\nEnd Sub\n",
     "",
     {"e=Integer(11)", "x=<absent>"}},
    {"call of an unknown procedure", "Sub main()\nCall nowhere(1)\nEnd Sub\n", "Sub/Function 'nowhere' not found", {}},
    {"Sub called as a function goes to the built-ins",
     "Sub s()\nEnd Sub\nSub main()\nOn Error Resume Next\nx = s(1)\nn = Err.Number\nEnd Sub\n",
     "",
     {"n=Integer(1004)", "x=<absent>"}},
    {"MsgBox does nothing by default", "Sub main()\nMsgBox 1 + 1\nx = 1\nEnd Sub\n", "", {"x=Integer(1)"}},
};

// Not works on the bits of a whole number: Not 0 is -1, Not 5 is -6, and 1.5 is first rounded to
// 2, which gives -3. In the append case t starts as ab; the first pass makes ab-abq2 and adds A,
// the second reads those 8 characters in full, makes ab-abq2A-ab-abq2Aq8 and adds B. Each t on the
// right, Len(t) too, must see the text as it was before the statement, even if the text grows in
// place.
const RunCase kExpressions[] = {
    {"named constants and hiding",
     "Sub main()\na = \"a\" & vbCrLf & \"b\"\nu = xlUp\nm = xlCalculationManual\nvbCrLf = 1\nb = vbCrLf\nEnd Sub\n",
     "",
     {"a=Str(\"a\\r\\nb\")", "u=Integer(-4162)", "m=Integer(-4135)", "b=Integer(1)"}},
    {"undefined variable", "Sub main()\nx = xlUpp\nEnd Sub\n", "Undefined variable: 'xlupp'", {}},
    {"appends in place: a chain reads the text as it was, Chr's character goes on, a failure leaves the text",
     "Sub main()\nDim a(1 To 2)\na(1) = \"q\"\nt = \"ab\"\nFor i = 1 To 2\nt = t & \"-\" & t & a(1) & Len(t)\n"
     "t = t & Chr(64 + i)\nNext\nOn Error Resume Next\nt = t & \"x\" & (1 / 0)\nEnd Sub\n",
     "",
     {"t=Str(\"ab-abq2A-ab-abq2Aq8B\")"}},
    {"unary minus", "Sub main()\na = -5\nb = -2.5\nc = -Null\nEnd Sub\n", "",
     {"a=Integer(-5)", "b=Float(-2.5)", "c=Null"}},
    {"minus of a text", "Sub main()\nx = -\"5\"\nEnd Sub\n", "", {"x=Integer(-5)"}},
    {"minus of Empty", "Sub main()\nx = -y\nEnd Sub\n", "Undefined variable: 'y'", {}},
    {"Not", "Sub main()\na = Not True\nb = Not 0\nc = Not 5\nd = Not 1.5\nEnd Sub\n", "",
     {"a=Boolean(false)", "b=Integer(-1)", "c=Integer(-6)", "d=Integer(-3)"}},
    {"Not of a text", "Sub main()\nx = Not \"x\"\nEnd Sub\n", "Cannot convert 'x' to number", {}},
    {"function hides an array of the same name",
     "Function f(i)\nf = 100 + i\nEnd Function\nSub main()\nDim f(3)\nx = f(1)\nEnd Sub\n",
     "",
     {"x=Integer(101)"}},
    {"Err values", "Sub main()\na = Err.Number\nb = Err.Description\nEnd Sub\n", "",
     {"a=Integer(0)", "b=Str(\"\")"}},
    {"Rows.Count and Columns.Count", "Sub main()\nr = Rows.Count\nc = Columns.Count\nEnd Sub\n", "",
     {"r=Integer(1048576)", "c=Integer(16384)"}},
    {"Is Nothing of a name never Set", "Sub main()\nx = v Is Nothing\nEnd Sub\n", "", {"x=Boolean(true)"}},
};

// Dim a(3) has four elements, 0 to 3, unless Option Base 1 is set. An index is rounded with halves
// going to the even number: 2.5 and 1.5 both give 2, 0.5 gives 0 and the text 1.6 gives 2. The
// index is worked out before the bounds are checked, so when shrink() cuts a to 0 To 1 and returns
// 3 the read is out of range. Arrays of records differ: a lone upper bound is cut, not rounded,
// and counts from 0 even under Option Base 1, so b(2.7) runs from 0 to 2.
const RunCase kArrays[] = {
    {"lower bounds",
     "Sub main()\nDim a(1 To 3)\na(1) = 10\na(3) = 30\nx = a(1)\ny = a(3)\nOn Error Resume Next\nz = a(0)\nn = Err.Number\nEnd Sub\n",
     "",
     {"x=Integer(10)", "y=Integer(30)", "z=<absent>", "n=Integer(9)"}},
    {"index out of range", "Sub main()\nDim a(1 To 3)\nx = a(4)\nEnd Sub\n", "Subscript out of range", {}},
    {"index conversions",
     "Sub main()\nDim a(3)\na(2) = \"two\"\na(1) = \"one\"\nx = a(2.5)\ny = a(\"1\")\nz = a(1.5)\nw = a(0.5)\n"
     "v = a(\"1.6\")\nEnd Sub\n",
     "",
     {"x=Str(\"two\")", "y=Str(\"one\")", "z=Str(\"two\")", "w=Empty", "v=Str(\"two\")"}},
    {"Null index", "Sub main()\nDim a(3)\nx = a(Null)\nEnd Sub\n", "Invalid use of Null", {}},
    {"element reads in conditions, copies and index sums",
     "Sub main()\nDim a(1 To 3)\na(1) = 5\na(2) = \"t\"\nj = 1\nIf a(j) <= 5 Then x = 1\n"
     "Do While a(j + 1) <> \"t\"\nLoop\na(j + 2) = a(j)\na(3) = a(3) + 1\ny = a(2) & a(3)\nEnd Sub\n",
     "",
     {"x=Integer(1)", "y=Str(\"t6\")", "a=[Integer(5), Str(\"t\"), Integer(6)]"}},
    {"an index that resizes its own array",
     "Dim a\nFunction shrink()\nReDim a(1)\nshrink = 3\nEnd Function\nSub main()\nDim a(5)\nx = a(shrink())\nEnd Sub\n",
     "Subscript out of range", {}},
    {"an index that replaces its array",
     "Dim a\nFunction drop()\na = 1\ndrop = 0\nEnd Function\nSub main()\nDim a(5)\nIf a(drop()) = 1 Then x = 1\nEnd Sub\n",
     "'a' is not an array", {}},
    {"a Function of an array's name is called",
     "Function a(i)\na = i * 2\nEnd Function\nSub main()\nx = a(4)\nIf a(1) = 2 Then y = 1\nEnd Sub\n", "",
     {"x=Integer(8)", "y=Integer(1)"}},
    {"empty dimension", "Sub main()\nDim a(3 To 1)\nn = UBound(a) - LBound(a) + 1\nEnd Sub\n", "", {"a=[]"}},
    {"Option Base 1", "Option Base 1\nSub main()\nDim a(3)\na(1) = 7\nEnd Sub\n", "",
     {"a=[Integer(7), Empty, Empty]"}},
    {"Dim replaces, Dim of a scalar keeps",
     "Sub main()\nx = 5\nDim x\nDim a(1)\na(0) = 1\nDim a(1)\nEnd Sub\n",
     "",
     {"x=Integer(5)", "a=[Empty, Empty]"}},
    {"ReDim Preserve",
     "Sub main()\nDim a(2)\na(0) = 1\na(1) = 2\na(2) = 3\nReDim Preserve a(3)\nn = 5\nReDim Preserve n(1)\nEnd Sub\n",
     "",
     {"a=[Integer(1), Integer(2), Integer(3), Empty]", "n=[Empty, Empty]"}},
    {"assignment index rules",
     "Sub main()\nDim a(3)\na(2.5) = 1\nOn Error Resume Next\na(-1) = 1\nn = Err.Number\nx = 5\nx(0) = 1\nd = Err.Description\nEnd Sub\n",
     "",
     {"a=[Empty, Empty, Integer(1), Empty]", "n=Integer(9)", "d=Str(\"'x' is not an array\")"}},
    {"Erase keeps the length", "Sub main()\nDim a(1)\na(0) = 1\nErase a\nEnd Sub\n", "",
     {"a=[Empty, Empty]"}},
    {"array of records by position",
     "Type P\nName As String\nAge As Long\nEnd Type\nSub main()\nDim a(2) As P\na(0).Name = \"x\"\nn = a(0).Name\nm = a(1).Name\nEnd Sub\n",
     "",
     {"n=Str(\"x\")", "m=Str(\"\")"}},
    {"records of user Types",
     "Type Inner\nFlag As Boolean\nEnd Type\nType Person\nAge As Long\nName As String\nIn As Inner\nW As Double\nBorn As Date\nAny As Variant\nEnd Type\n"
     "Sub main()\nDim p As Person\nEnd Sub\n",
     "",
     {"p={\"age\": Integer(0), \"name\": Str(\"\"), \"in\": {\"flag\": Boolean(false)}, "
      "\"w\": Float(0.0), \"born\": Date(0), \"any\": Empty}"}},
    {"member assignment on a number replaces it",
     "Sub main()\np = 5\np.Age = 3\nq.a.b = 1\nr = q.a.b\nEnd Sub\n",
     "",
     {"p={\"age\": Integer(3)}", "r=Integer(1)"}},
    {"With over a variable",
     "Sub main()\nWith p\n.a = 1\n.b.c = 2\nx = .a\ny = .b.c\nz = .none\nEnd With\nEnd Sub\n",
     "",
     {"x=Integer(1)", "y=Integer(2)", "z=Empty"}},
    {"read of .x outside With", "Sub main()\nx = .a\nEnd Sub\n", "Object variable or With block variable not set", {}},
    {"a Static array keeps its elements between calls",
     "Function f()\nStatic h(1 To 2)\nh(1) = h(1) + 1\nf = h(1)\nEnd Function\nSub main()\na = f()\nb = f()\nc = f()\n"
     "lo = LBound(h)\nEnd Sub\n",
     "",
     {"a=Integer(1)", "b=Integer(2)", "c=Integer(3)", "lo=Integer(1)"}},
    {"a Static record keeps its fields between calls",
     "Type P\nn As Long\nEnd Type\nFunction f()\nStatic p As P, q(1) As P\np.n = p.n + 1\nq(1).n = q(1).n + 2\n"
     "f = p.n + q(1).n\nEnd Function\nSub main()\na = f()\nb = f()\nEnd Sub\n",
     "",
     {"a=Integer(3)", "b=Integer(6)"}},
    {"a Static array over a name holding no array makes it",
     "Sub main()\nh = 5\nStatic h(1)\nEnd Sub\n", "", {"h=[Empty, Empty]"}},
    {"an array of records from a lower bound",
     "Type P\nn As Long\nEnd Type\nSub main()\nDim a(1 To 3) As P\nc = 0\nFor k = LBound(a) To UBound(a)\na(k).n = k * 10\n"
     "c = c + 1\nNext\nx = a(1).n\ny = a(3).n\nOn Error Resume Next\nz = a(0).n\ne = Err.Number\nEnd Sub\n",
     "",
     {"c=Integer(3)", "x=Integer(10)", "y=Integer(30)", "z=<absent>", "e=Integer(9)"}},
    {"an array of records without a lower bound truncates its upper bound from 0",
     "Option Base 1\nType P\nn As Long\nEnd Type\nSub main()\nDim a(1 To 2) As P\nDim b(2.7) As P\n"
     "Dim c(3 To 2) As P\nlo = LBound(b)\nhi = UBound(b)\nn = UBound(c) - LBound(c) + 1\nEnd Sub\n",
     "",
     {"lo=Integer(0)", "hi=Integer(2)", "n=Integer(0)"}},
};

const RunCase kControl[] = {
    {"For counts", "Sub main()\nc = 0\nFor i = 1 To 3\nc = c + 1\nNext\nEnd Sub\n", "", {"i=Integer(4)", "c=Integer(3)"}},
    {"For that never runs", "Sub main()\ni = 9\nFor i = 3 To 1\nc = 1\nNext\nEnd Sub\n", "", {"i=Integer(3)", "c=<absent>"}},
    {"For with a fractional step",
     "Sub main()\ns = \"\"\nFor i = 1 To 2 Step 0.5\ns = s & i & \";\"\nNext\nEnd Sub\n",
     "",
     {"s=Str(\"1;1.5;2;\")", "i=Float(2.5)"}},
    {"For with step 0", "Sub main()\nFor i = 1 To 2 Step 0\nc = 1\nNext\nEnd Sub\n", "For loop: step cannot be zero", {}},
    {"a write to the counter counts",
     "Sub main()\nc = 0\nFor i = 1 To 3\nc = c + 1\ni = 100\nNext\nEnd Sub\n",
     "",
     {"c=Integer(1)", "i=Integer(101)"}},
    {"Do loops",
     "Sub main()\nb = 0: c = 0: d = 0: e = 0\nDo While False\na = 1\nLoop\nDo\nb = b + 1\nLoop While False\nDo\nc = c + 1\nLoop Until True\n"
     "While d < 5\nd = d + 1\nWend\nDo\ne = e + 1\nIf e = 4 Then Exit Do\nLoop\nEnd Sub\n",
     "",
     {"a=<absent>", "b=Integer(1)", "c=Integer(1)", "d=Integer(5)", "e=Integer(4)"}},
    {"Exit For inside a Do inside a For ends both",
     "Sub main()\nFor i = 1 To 5\nDo\nExit For\nLoop\nc = 1\nNext\nx = 1\nEnd Sub\n",
     "",
     {"i=Integer(1)", "c=<absent>", "x=Integer(1)"}},
    {"Select Case",
     "Sub main()\nSelect Case 5\nCase 1 To 4\nr = 1\nCase Is > 4\nr = 2\nCase Else\nr = 3\nEnd Select\n"
     "Select Case \"C\"\nCase \"b\" To \"d\"\ns = 1\nEnd Select\nSelect Case 9\nCase 1, 2\nt = 1\nCase Else\nt = 2\nEnd Select\nEnd Sub\n",
     "",
     {"r=Integer(2)", "s=Integer(1)", "t=Integer(2)"}},
    {"ElseIf chain",
     "Sub main()\nx = 2\nIf x = 1 Then\nr = \"a\"\nElseIf x = 2 Then\nr = \"b\"\nElse\nr = \"c\"\nEnd If\nEnd Sub\n",
     "",
     {"r=Str(\"b\")"}},
    {"For Each over a range, row by row",
     "Sub main()\nRange(\"A1\").Value = 1\nRange(\"B1\").Value = 2\nRange(\"A2\").Value = 3\ns = \"\"\n"
     "For Each c In Range(\"A1:B2\")\ns = s & c & \";\"\nc.Value = 0\nNext\nt = Range(\"A1\").Value\n"
     "For Each d In Range(\"B3:A1\")\nu = 1\nNext\nEnd Sub\n",
     "",
     {"s=Str(\"1;2;3;;\")", "t=Integer(0)", "u=Integer(1)"}},
    {"For Each over an array and over a range variable",
     "Sub main()\nDim a(2)\na(0) = 1\na(1) = 2\na(2) = 3\nt = 0\nFor Each x In a\nt = t + x\nIf x = 2 Then Exit For\nNext\n"
     "Range(\"C1\").Value = 5\nSet r = Range(\"C1:C2\")\nn = 0\nFor Each c In r\nn = n + 1\nv = c.Value\nNext\nEnd Sub\n",
     "",
     {"t=Integer(3)", "x=Integer(2)", "n=Integer(2)", "v=Empty"}},
    {"For Each over a name that holds nothing", "Sub main()\nFor Each x In nothing_here\nNext\nEnd Sub\n",
     "ForEach: invalid range ''", {}},
};

// An object variable lives apart from the values, which is why ws reads as absent and z = v fails
// though v.Value works. v.Value = 6 writes through to A1, so y reads 6. Nested With blocks form a
// stack: .v is 1 from q inside and 2 from p once the inner block ends. A failing statement in the
// body must still let the block give up its target; otherwise .a after End With would be read from
// p instead of failing with 91.
const RunCase kObjects[] = {
    {"Dim As Worksheet makes a Nothing object variable",
     "Sub main()\nDim ws As Worksheet\na = ws Is Nothing\nSet ws = ActiveSheet\nb = ws Is Nothing\nEnd Sub\n",
     "",
     {"a=Boolean(true)", "b=Boolean(false)", "ws=<absent>"}},
    {"nested With blocks read the innermost target",
     "Sub main()\nq.v = 1\np.v = 2\nWith p\nWith q\nx = .v\nEnd With\ny = .v\nEnd With\nEnd Sub\n",
     "",
     {"x=Integer(1)", "y=Integer(2)"}},
    {"object variables are no values",
     "Sub main()\nRange(\"A1\").Value = 4\nSet v = Range(\"A1\")\nx = v.Value\nv.Value = 6\ny = Range(\"A1\").Value\nz = v\nEnd Sub\n",
     "Undefined variable: 'v'",
     {"x=Integer(4)", "y=Integer(6)"}},
    {"member assignment through Nothing",
     "Sub main()\nSet v = Nothing\nOn Error Resume Next\nv.Value = 1\nn = Err.Number\nEnd Sub\n",
     "",
     {"n=Integer(91)"}},
    {"With over a range",
     "Sub main()\nWith Range(\"B2\")\n.Value = 3\nx = .Value\nEnd With\nEnd Sub\n",
     "",
     {"x=Integer(3)"}},
    {"With stack is emptied after a failing body",
     "Sub main()\nOn Error Resume Next\nWith p\n.a = 1 / 0\nEnd With\ny = .a\nn = Err.Number\nEnd Sub\n",
     "",
     {"n=Integer(91)", "y=<absent>"}},
};

// Mends: typed declarations start at their type's default; caps on sizes;
// self-containing Types refused.
const RunCase kMends[] = {
    {"typed declarations",
     "Sub main()\nDim a As Long\nDim b As Integer, c As Byte\nDim d As Double\nDim e As String\nDim f As Boolean\n"
     "Dim g As Date\nDim h As Variant\nDim i\nDim j As Currency\nDim k(1) As Long\nEnd Sub\n",
     "",
     {"a=Integer(0)", "b=Integer(0)", "c=Integer(0)", "d=Float(0.0)", "e=Str(\"\")", "f=Boolean(false)",
      "g=Date(0)", "h=Empty", "i=Empty", "j=Float(0.0)", "k=[Integer(0), Integer(0)]"}},
    {"huge Dim", "Sub main()\nDim a(1000000000000)\nEnd Sub\n",
     "Dim: array of 1000000000001 elements exceeds the limit of 16777216", {}},
    {"huge ReDim", "Sub main()\nn = 2 ^ 40\nReDim a(n)\nEnd Sub\n",
     "ReDim: array of 1099511627777 elements exceeds the limit of 16777216", {}},
    {"huge Dim of a Type", "Type T\nx As Long\nEnd Type\nSub main()\nDim a(1000000000000000000) As T\nEnd Sub\n",
     "Dim: array of 1000000000000000001 elements exceeds the limit of 16777216", {}},
    {"a Type that contains itself",
     "Type A\nb As B\nEnd Type\nType B\na As A\nEnd Type\nSub main()\nDim x As A\nEnd Sub\n",
     "Type 'a' contains itself", {}},
    {"unbounded recursion", "Sub main()\nmain\nEnd Sub\n", "Out of stack space", {}},
    {"unbounded function recursion", "Function f(n)\nf = f(n + 1)\nEnd Function\nSub main()\nx = f(1)\nEnd Sub\n",
     "Out of stack space", {}},
};

}  // namespace

TEST(VmRun, Procedures) {
  for (const RunCase& c : kProcedures) check_case(c);
}
TEST(VmRun, Expressions) {
  for (const RunCase& c : kExpressions) check_case(c);
}
TEST(VmRun, Arrays) {
  for (const RunCase& c : kArrays) check_case(c);
}
TEST(VmRun, ControlFlow) {
  for (const RunCase& c : kControl) check_case(c);
}
TEST(VmRun, Objects) {
  for (const RunCase& c : kObjects) check_case(c);
}
// An array's size must be checked before its elements are made: Dim a(1000000000000) counts from
// 0, so it has one element more than its bound, and 2 ^ 40 likewise gives 1099511627777. The limit
// of 16777216 is 2 to the power 24. Types a and b hold each other, so a default value for either
// would have no end, and recursion without an end has to stop with a message rather than a crash.
TEST(VmRun, Mends) {
  for (const RunCase& c : kMends) check_case(c);
}

TEST(VmRun, ErrNumberOfEachMessage) {
  // Some statements are there for what surrounds the failure. 1 + -Null yields Null without
  // failing, so 94 comes from CInt(Null). -9223372036854775807 - 1 is the lowest 64-bit integer,
  // and dividing it by -1 has no 64-bit result, hence 6.
  const std::pair<const char*, int64_t> cases[] = {
      {"x = \"a\" + 1", 13},        {"x = 1 / 0", 11},          {"x = 1 + -Null: y = CInt(Null)", 94},
      {"Dim a(1): x = a(5)", 9},    {"x = -9223372036854775807 - 1: y = x \\ -1", 6},
      {"x = undefinedname", 1004},  {"x = .a", 91},
  };
  for (const auto& [stmt, number] : cases) {
    SCOPED_TRACE(stmt);
    Vm vm;
    std::string src = std::string("Sub main()\nOn Error Resume Next\n") + stmt + "\nn = Err.Number\nEnd Sub\n";
    EXPECT_EQ(run_source(vm, src), "");
    EXPECT_EQ(var_text(vm, "n"), "Integer(" + std::to_string(number) + ")");
  }
  // The number is found from the message text, with 1004 for a text that has no number of its own,
  // the empty one included. The other way round, a number without a text of its own gets the
  // general description.
  EXPECT_EQ(vba_error_number("Invalid procedure call or argument"), 5);
  EXPECT_EQ(vba_error_number(""), 1004);
  EXPECT_EQ(default_description_for_vba_error_number(6), "Overflow");
  EXPECT_EQ(default_description_for_vba_error_number(1), "Application-defined or object-defined error");
}

TEST(VmRun, ErrRaiseDefaultDescriptionOfEachNumber) {
  const std::pair<int64_t, std::string_view> cases[] = {
      {5, "Invalid procedure call or argument"},
      {6, "Overflow"},
      {9, "Subscript out of range"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {91, "Object variable or With block variable not set"},
      {94, "Invalid use of Null"},
      {7, "Application-defined or object-defined error"},
      {1004, "Application-defined or object-defined error"},
  };
  for (const auto& [number, description] : cases) {
    SCOPED_TRACE(number);
    Vm vm;
    std::string src = "Sub main()\nOn Error Resume Next\nErr.Raise " + std::to_string(number) +
                      "\nn = Err.Number\nd = Err.Description\nEnd Sub\n";
    EXPECT_EQ(run_source(vm, src), "");
    EXPECT_EQ(var_text(vm, "n"), "Integer(" + std::to_string(number) + ")");
    // find gives a null pointer for an absent variable, and the next line follows it, so the test
    // stops here if d was not set.
    ASSERT_NE(vm.vars.find("d"), nullptr);
    EXPECT_EQ(vm.vars.find("d")->as<std::string>(), description);
    // The description read back as a failure's message gives the number again.
    if (number != 7 && number != 1004) {
      EXPECT_EQ(vba_error_number(description), number);
    }
  }
}

TEST(VmLifecycle, NewVmAndNames) {
  Vm vm;
  EXPECT_EQ(vm.wb.sheet_names(), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(vm.active(), "sheet1");
  EXPECT_TRUE(vm.vars.empty());
  // Names are matched without regard to case: DoIt and doit are one Sub, the later definition
  // wins, and a run asked for DOIT sets x to 2.
  EXPECT_EQ(run_source(vm, "Sub DoIt()\nx = 1\nEnd Sub\nSub doit()\nx = 2\nEnd Sub\n", "DOIT"), "");
  EXPECT_EQ(var_text(vm, "x"), "Integer(2)");
  EXPECT_EQ(run_source(vm, "Sub a()\nEnd Sub\n", "NoSuch"), "Sub 'NoSuch' not found");
}

TEST(VmLifecycle, WhatPersistsBetweenRuns) {
  Vm vm;
  // The run ends on purpose in a failure, after setting a variable and declaring a Type, so that
  // the next run shows what is kept from a run cut short.
  EXPECT_EQ(run_source(vm,
                       "Option Base 1\nType T\nv As Long\nEnd Type\nFunction f()\nf = 1\nEnd Function\n"
                       "Sub main()\nkeep = 42\nDim a(2)\nx = 1 / 0\nEnd Sub\n"),
            "Division by zero");
  // Variables and user Types carry over: keep is still 42 and T can still be declared. Err, Option
  // Base and procedures do not: Err starts at 0, the array bound counts from 0 and the call of f
  // fails with 1004. n is read first, before a statement of this run can fail.
  EXPECT_EQ(run_source(vm,
                       "Sub main()\nn = Err.Number\nk = keep\nDim t As T\nDim b(2)\nOn Error Resume Next\ny = f()\n"
                       "m = Err.Number\nEnd Sub\n"),
            "");
  EXPECT_EQ(var_text(vm, "n"), "Integer(0)");
  EXPECT_EQ(var_text(vm, "k"), "Integer(42)");
  EXPECT_EQ(var_text(vm, "t"), "{\"v\": Integer(0)}");
  EXPECT_EQ(var_text(vm, "b"), "[Empty, Empty, Empty]");  // Option Base 0 again
  EXPECT_EQ(var_text(vm, "m"), "Integer(1004)");                  // f is gone
}

// Arrays and records declared at module level or Static keep their contents
// and lower bounds from run to run; a procedure's Dim makes its array anew.
TEST(VmLifecycle, KeptDeclarationsOutliveTheRun) {
  // On the first run arr(3), cnt, rec.n and h(2) go from nothing to 1; on the second they go to 2.
  // local is made anew, so its element stands at 1 both times. dyn grows with cnt, from 1 To 1 to
  // 1 To 2, and Preserve keeps the 1 stored before, which gives [1, 2].
  const char* source =
      "Type P\nn As Long\nEnd Type\nDim arr(1 To 3)\nDim dyn()\nPrivate cnt As Long\nPublic rec As P\n"
      "Function f()\nStatic h(1 To 2)\nh(2) = h(2) + 1\nf = h(2)\nEnd Function\n"
      "Sub main()\narr(3) = arr(3) + 1\ncnt = cnt + 1\nrec.n = rec.n + 1\ns = f()\nDim local(1 To 2)\n"
      "local(2) = local(2) + 1\nReDim Preserve dyn(1 To cnt)\ndyn(cnt) = cnt\nlo = LBound(arr)\nEnd Sub\n";
  Vm vm;
  EXPECT_EQ(run_source(vm, source), "");
  EXPECT_EQ(run_source(vm, source), "");
  EXPECT_EQ(var_text(vm, "arr"), "[Empty, Empty, Integer(2)]");
  EXPECT_EQ(var_text(vm, "lo"), "Integer(1)");
  EXPECT_EQ(var_text(vm, "cnt"), "Integer(2)");
  EXPECT_EQ(var_text(vm, "rec"), "{\"n\": Integer(2)}");
  EXPECT_EQ(var_text(vm, "s"), "Integer(2)");
  EXPECT_EQ(var_text(vm, "local"), "[Empty, Integer(1)]");
  EXPECT_EQ(var_text(vm, "dyn"), "[Integer(1), Integer(2)]");
  // Another module's plain array of the same name is made anew, bound and all.
  EXPECT_EQ(run_source(vm, "Sub main()\nDim arr(2)\nlo = LBound(arr)\nEnd Sub\n"), "");
  // Three elements from 0: neither the old bound of 1 nor the 2 in arr(3) is left.
  EXPECT_EQ(var_text(vm, "arr"), "[Empty, Empty, Empty]");
  EXPECT_EQ(var_text(vm, "lo"), "Integer(0)");
}

// Mends: a run starts with no error handling and no pending Exit.
TEST(VmLifecycle, RunsStartClean) {
  Vm vm;
  // Exit For stands outside a loop, so it would leave a pending exit if the end of the run did not
  // clear it.
  EXPECT_EQ(run_source(vm, "Sub main()\nOn Error Resume Next\nExit For\nEnd Sub\n"), "");
  // The macro's error handling ends with its call.
  EXPECT_EQ(vm.on_error_mode, OnError::Propagate);
  EXPECT_EQ(vm.exit_kind, ExitKind::None);
  // Resume Next left over from the run before would swallow this failure and give an empty result.
  EXPECT_EQ(run_source(vm, "Sub main()\nx = 1\ny = 1 / 0\nEnd Sub\n"), "Division by zero");
  EXPECT_EQ(var_text(vm, "x"), "Integer(1)");
  EXPECT_EQ(run_source(vm, "Sub main()\nOn Error GoTo h\nExit Do\nh:\nEnd Sub\n"), "");
  EXPECT_EQ(run_source(vm, "Sub main()\nz = 1 / 0\nEnd Sub\n"), "Division by zero");
}

namespace {

// What a host hears of skipped statements: "line: text" each.
struct Reports {
  std::vector<std::string> seen;
  bool refuse = false;
};

// host is the pointer given to SkipReporter and must be a Reports. The text is stored before
// refuse is looked at, so a refused report is recorded as well.
Result<void> collect(void* host, std::string_view text, uint32_t line) {
  auto& r = *static_cast<Reports*>(host);
  r.seen.push_back(std::to_string(line) + ": " + std::string(text));
  if (r.refuse) return fail("refused");
  return {};
}

}  // namespace

// A statement that changes nothing is reported with its line, once per
// statement per run; a report the host refuses ends the run, whatever On
// Error says, and what ran before it stays.
TEST(VmLifecycle, SkippedStatementsAreReported) {
  Vm vm;
  Reports reports;
  vm.skip_reporter = SkipReporter{collect, &reports};
  const char* loop =
      "Sub main()\nFor i = 1 To 3\n  Range(\"A1\").Select: Beep\nNext\nSet ws = Worksheets(name)\nEnd Sub\n";
  EXPECT_EQ(run_source(vm, loop), "");
  const std::vector<std::string> once = {
      "3: Range property/method 'select' is not implemented",
      "3: 'beep' as a bare statement (no Call keyword or parentheses) is not supported and was skipped",
      "5: 'Set ws = ...' targets an unmodeled object expression and was skipped",
  };
  EXPECT_EQ(reports.seen, once);
  EXPECT_EQ(run_source(vm, loop), "");
  // Once per run, not once per Vm: three more reports make six.
  EXPECT_EQ(reports.seen.size(), 6u);
  // A skipped statement runs nothing of its own, so f is not called there;
  // a statement of a called procedure keeps its own line.
  reports.seen.clear();
  EXPECT_EQ(run_source(vm, "Function f()\nBeep\nf = 1\nEnd Function\nSub main()\n"
                           "With Selection\n.Value = f()\nEnd With\nx = f()\nEnd Sub\n"),
            "");
  EXPECT_EQ(reports.seen,
            (std::vector<std::string>{
                "7: With-block '.value' acts on a With target that is not modelled and was skipped",
                "2: 'beep' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"}));
  // The variable of a skipped Set is named when it is used.
  EXPECT_EQ(run_source(vm, "Sub main()\n\nSet ws = Worksheets(name)\nws.Range(\"A1\").Value = 1\nEnd Sub\n"),
            "'ws' is Nothing \u2014 Set was never called (its Set at line 3 was skipped)");
  EXPECT_EQ(run_source(vm, "Sub main()\nSet ws = Worksheets(name)\nws.Name = \"x\"\nEnd Sub\n"),
            "'ws' is Nothing \u2014 Set was never called (its Set at line 2 was skipped)");
  // This module has no Set of ws at all, and the note of a skipped Set from earlier runs is gone
  // with them.
  EXPECT_EQ(run_source(vm, "Sub main()\nws.Activate\nEnd Sub\n"), "'ws' is Nothing \u2014 Set was never called");
  reports.refuse = true;
  // A refusal passes through Resume Next, so x = 2 is not reached and x stays at 1.
  EXPECT_EQ(run_source(vm, "Sub main()\nOn Error Resume Next\nx = 1\nRange(\"A1\").Select\nx = 2\nEnd Sub\n"),
            "refused");
  EXPECT_EQ(var_text(vm, "x"), "Integer(1)");
  // The interrupt state is put back so that the next result comes from that run's own refusal.
  reset_interrupt();
  // A GoTo handler does not catch it either: x = 4 after h would show if it did. The 1 checked
  // below is the value kept from the run before.
  EXPECT_EQ(run_source(vm, "Sub main()\nOn Error GoTo h\nBeep\nx = 3\nh:\nx = 4\nEnd Sub\n"), "refused");
  EXPECT_EQ(var_text(vm, "x"), "Integer(1)");
  reset_interrupt();
  // With no host listening, nothing is reported and the run goes on.
  vm.skip_reporter = SkipReporter{};
  // reports.refuse is still set, so reaching x = 5 also shows that collect was not called.
  EXPECT_EQ(run_source(vm, "Sub main()\nBeep\nx = 5\nEnd Sub\n"), "");
  EXPECT_EQ(var_text(vm, "x"), "Integer(5)");
}

TEST(VmLifecycle, MsgBoxRaises) {
  Vm vm;
  // With this flag a MsgBox ends the run with its evaluated text, so 1 + 1 appears as 2; without
  // it, the Procedures table expects MsgBox to do nothing.
  vm.msgbox_raises = true;
  EXPECT_EQ(run_source(vm, "Sub main()\nMsgBox 1 + 1\nEnd Sub\n"), "MsgBox: 2");
}

// A failure puts the caller's values back as a return does, also when it
// ends the run; Resume Next catches it inside the callee, which then returns
// normally.
TEST(VmLifecycle, ParameterBindingsAfterFailure) {
  Vm vm;
  const char* callee = "Sub f(p)\nx = 1 / 0\nEnd Sub\n";
  // p is 2 while f runs; the failure leaves f without a normal return, and the host must still
  // find the 1 of main.
  EXPECT_EQ(run_source(vm, std::string("Sub main()\np = 1\nCall f(2)\nEnd Sub\n") + callee), "Division by zero");
  EXPECT_EQ(var_text(vm, "p"), "Integer(1)");
  // q copies p after the call, so it shows that the 1 was back while main was still running, not
  // merely at its end.
  EXPECT_EQ(run_source(vm, std::string("Sub main()\np = 1\nOn Error Resume Next\nCall f(2)\nq = p\nEnd Sub\n") + callee),
            "");
  EXPECT_EQ(var_text(vm, "q"), "Integer(1)");
}

// However calls end (returning, failing two calls deep into a handler or to
// the host, running out of stack), nothing stays aside and no name counts as
// bound but the module's own.
TEST(VmLifecycle, CallsLeaveNothingBound) {
  // The first module binds total twice, in the module and in A, and fails in B, two calls below
  // the handler in main. The second sets the object variable rg in a callee as well as in main and
  // fails out to the host. The third recurses until the stack guard stops it under Resume Next,
  // with many bindings of n open at once.
  const char* modules[] = {
      "Dim total\nSub A()\nDim total\ntotal = 1\nB\nEnd Sub\nSub B()\nq = 1 / 0\nEnd Sub\n"
      "Sub main()\nOn Error GoTo h\nq = 1\nA\nExit Sub\nh:\nq = Err.Number\nEnd Sub\n",
      "Sub A()\nSet rg = Range(\"B1\")\nq = 1 / 0\nEnd Sub\n"
      "Sub main()\nSet rg = Range(\"A1\")\nq = 2\nA\nEnd Sub\n",
      "Function F(n)\nF = F(n + 1)\nEnd Function\nSub main()\nOn Error Resume Next\nq = F(1)\nEnd Sub\n",
  };
  for (const char* module : modules) {
    Vm vm;
    (void)run_source(vm, module);
    EXPECT_TRUE(vm.set_aside.empty()) << module;
    EXPECT_TRUE(vm.objects_aside.empty()) << module;
    const uint32_t total = vm.vars.intern("total");
    for (uint32_t slot = 0; slot < vm.binders.size(); ++slot) {
      // A module-level Dim counts as one lasting binding, and the first module alone has one. The
      // 1 left for total is its own; a 2 would mean that A's Dim was not undone, and any other
      // name must be at 0.
      const uint32_t module_binds = std::string_view(module).starts_with("Dim total") && slot == total ? 1 : 0;
      EXPECT_EQ(vm.binders[slot], module_binds) << module << vm.vars.name_of(slot);
      EXPECT_EQ(vm.object_binders[slot], module_binds) << module << vm.vars.name_of(slot);
    }
    EXPECT_EQ(vm.running, nullptr) << module;
  }
}

namespace {
void* run_deep(void* out) {
  Vm vm;
  *static_cast<std::string*>(out) = run_source(vm, "Sub main()\nCall main()\nEnd Sub\n");
  return nullptr;
}
}  // namespace

// Mend: the stack guard holds on a thread with a small stack too.
TEST(VmLifecycle, RecursionOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 KiB is far below the usual 8 MiB of a main thread on Linux, so a guard that counted calls
  // or assumed the main thread's stack could come too late here.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t t;
  std::string out;
  ASSERT_EQ(pthread_create(&t, &attr, run_deep, &out), 0);
  // Joining comes first: until then the thread may still be writing out.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(out, "Out of stack space");
}

namespace {
// Carries the input to the thread and the outcome back. program is borrowed and must outlive the
// thread; result starts as a mark and is replaced by the failure text, empty if the run succeeded.
struct DeepRun {
  const vba::Program* program;
  std::string result;
};
void* run_program(void* arg) {
  auto* d = static_cast<DeepRun*>(arg);
  Vm vm;
  // Calls run_sub with a tree already parsed on the test's own thread, so the small stack is used
  // by the run and not by the parser.
  auto r = run_sub(vm, *d->program, "main");
  d->result = r ? "" : r.error();
  return nullptr;
}
}  // namespace

// Deeply nested blocks on a small stack end in a message, never a crash.
// Sanitizer frames are several times larger: the same depth needs more stack
// before the guard, rather than the tree copy, is what stops the run.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSmallStack = 256 * 1024;
#else
constexpr size_t kSmallStack = 128 * 1024;
#endif

TEST(VmLifecycle, DeepBlocksOnASmallStack) {
  std::string src = "Sub main()\n";
  // The depth comes from 300 blocks inside each other in one Sub, so the guard has to count nested
  // statements and not just nested calls.
  for (int i = 0; i < 300; ++i) src += "If True Then\n";
  src += "x = 1\n";
  for (int i = 0; i < 300; ++i) src += "End If\n";
  src += "End Sub\n";
  auto program = vba::parse_with_span(src);
  ASSERT_TRUE(program) << program.error().message;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t t;
  // The question mark is neither an expected failure nor the empty text of success, so it shows a
  // thread that wrote no result.
  DeepRun d{&*program, "?"};
  ASSERT_EQ(pthread_create(&t, &attr, run_program, &d), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(d.result, "Out of stack space");
}
