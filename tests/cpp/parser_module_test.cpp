/*
 * Runs whole modules through parse_with_span and compares the outcome as text or field by field.
 * On success the result holds subs, functions, types and declarations along with options, warnings
 * and line starts; on failure it holds a message and its place. The helpers module and warnings
 * flatten such a result to one string so that most checks can be tables of source and expected
 * text. Positions throughout are character offsets from the start of the module, with the end
 * exclusive.
 */
#include <gtest/gtest.h>

#include "parser/parser.h"
#include "parser_tree_print.h"

namespace quorvel::vba {
namespace {

using testing::print;

// Subs, Functions and Types of a module in one line, or "error: message @start..end".
std::string module(std::string_view src) {
  auto r = parse_with_span(src);
  if (!r) {
    return "error: " + r.error().message + " @" + std::to_string(r.error().span.start) + ".." +
           std::to_string(r.error().span.end);
  }
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += "; ";
  };
  // names and types run in parallel, with an empty string for a parameter without a type; at(i)
  // throws if the type list is the shorter one.
  auto params = [](const std::vector<std::string>& names, const std::vector<std::string>& types) {
    std::string p;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) p += ", ";
      p += names[i];
      if (!types.at(i).empty()) p += " As " + types[i];
    }
    return p;
  };
  // The output is grouped by kind, not by source order: subs, functions, types, then declarations.
  // This is why a Dim above a Sub is expected behind it in the tables below.
  for (const SubDef& s : r->subs) {
    sep();
    out += "Sub " + s.name + "(" + params(s.params, s.param_types) + ") " + testing::list(s.body);
  }
  for (const FuncDef& f : r->functions) {
    sep();
    out += "Function " + f.name + "(" + params(f.params, f.param_types) + ")";
    if (!f.return_type.empty()) out += " As " + f.return_type;
    out += " " + testing::list(f.body);
  }
  for (const TypeDef& t : r->types) {
    sep();
    out += "Type " + t.name + " [";
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (i) out += ", ";
      out += t.fields[i].field_name + " As " + t.fields[i].type_name;
    }
    out += "]";
  }
  if (!r->declarations.empty()) {
    sep();
    out += "Dim " + testing::list(r->declarations);
  }
  return out;
}

struct Case {
  std::string source;
  std::string result;
};

// ByVal, ByRef and Optional are modifiers only when a name follows, so byval As Long declares a
// parameter called byval. Likewise end alone on a line inside a Type is a field, and the block
// closes at End Type. A field without a type, or with array bounds, is recorded as variant. An
// array bound given as a single number leaves the lower one open, shown as Dim(-, 3), while 1 To 3
// gives Dim(1, 3).
TEST(ModuleParser, Definitions) {
  const Case cases[] = {
      {"", ""},
      {"' only a comment\n\nOption Explicit\nAttribute VB_Name = \"M\"\n", ""},
      {"Public Sub Main()\nEnd Sub", "Sub main() []"},
      {"Private Sub Main()\nEnd Sub", "Sub main() []"},
      {"Sub Main() ' note\n x = 1\nEnd Sub\n\n", "Sub main() [Assign(x, 1)]"},
      {"Sub f(a, b As Long, c)\nEnd Sub", "Sub f(a, b As long, c) []"},
      {"Sub f(a b)\nEnd Sub", "Sub f(a, b) []"},
      {"Sub f(ByVal x As Long, ByRef y, Optional z)\nEnd Sub", "Sub f(x As long, y, z) []"},
      {"Sub f(Optional ByVal x As Variant)\nEnd Sub", "Sub f(x As variant) []"},
      {"Sub f(byval As Long)\nEnd Sub", "Sub f(byval As long) []"},
      {"Function F(x) As Long\nF = x\nEnd Function", "Function f(x) As long [Assign(f, x)]"},
      {"Function G()\nEnd Function", "Function g() []"},
      {"Type T\n a As Integer\n b\n c(5) As String\nEnd Type", "Type t [a As integer, b As variant, c As variant]"},
      {"Type T\n end\nEnd Type", "Type t [end As variant]"},
      {"Public Type P\n x As Double\nEnd Type\nSub s()\nEnd Sub", "Sub s() []; Type p [x As double]"},
      {"Dim y As Long\nPublic x As Long\nSub s()\nEnd Sub", "Sub s() []; Dim [Kept(Dim(y, long)), Kept(Dim(x, long))]"},
      {"Dim total\nDim a, b(1 To 3)\nSub s()\nEnd Sub",
       "Sub s() []; Dim [Kept(Dim(total)), DimList([Kept(Dim(a)), Kept(DimArray(b, [Dim(1, 3)]))])]"},
      // Public and Private declare as Dim does; other declarations after them are skipped
      {"Public x, a(3)\nPrivate cnt As Long\nPrivate p As Pt\nSub s()\nEnd Sub",
       "Sub s() []; Dim [DimList([Kept(Dim(x)), Kept(DimArray(a, [Dim(-, 3)]))]), Kept(Dim(cnt, long)), Kept(DimAs(p, pt))]"},
      {"Private Dim d()\nPublic Enum E\nPrivate Declare Function F Lib \"k\" (ByVal a As Long, b)\n"
       "Private WithEvents w As Application\nPublic Property Get P()\nSub s()\nEnd Sub",
       "Sub s() []; Dim [Kept(DimArray(d, []))]"},
      // a line that reads as no declaration is skipped, as before
      {"Dim c As New Collection\nDim d(\nSub s()\nEnd Sub", "Sub s() []"},
      {"Sub Maß()\nEnd Sub\nSub Ma()\nEnd Sub", "Sub maß() []; Sub ma() []"},
  };
  for (const Case& c : cases) EXPECT_EQ(module(c.source), c.result) << c.source;
}

// The span belongs to the token that did not fit. In "Sub Main\nEnd Sub" the missing parenthesis
// is noticed at the line break, 8 to 9; a missing End Sub is reported at the end of the text with
// an empty span, 18 to 18. Default values and array parameters are not accepted in a parameter
// list.
TEST(ModuleParser, Failures) {
  const Case cases[] = {
      {"Sub Main\nEnd Sub", "error: expected LParen, got Newline @8..9"},
      {"Sub f(x As Long = 5)\nEnd Sub", "error: expected identifier, got Eq @16..17"},
      {"Sub f(arr() As Long)\nEnd Sub", "error: expected identifier, got LParen @9..10"},
      {"Sub f(Optional x = 1)\nEnd Sub", "error: expected identifier, got Eq @17..18"},
      {"Function F(x) As Long()\nEnd Function", "error: expected newline, got LParen @21..22"},
      {"Sub S() As Long\nEnd Sub", "error: expected newline, got Ident(\"as\") @8..10"},
      {"Sub Main()\n x = 1\n", "error: expected 'end', got Eof @18..18"},
      {"Sub ()\nEnd Sub", "error: expected identifier, got LParen @4..5"},
      {"Type\nEnd Type", "error: expected identifier, got Newline @4..5"},
      {"Type T\n a As\nEnd Type", "error: expected identifier, got Newline @12..13"},
  };
  for (const Case& c : cases) EXPECT_EQ(module(c.source), c.result) << c.source;
}

TEST(ModuleParser, OptionBaseAndName) {
  struct OptCase {
    std::string source;
    int64_t base;
    std::optional<std::string> name;
  };
  // A later setting replaces an earlier one, so 7 then 2 gives 2. A value of the wrong kind is
  // passed over without a warning and leaves the previous state: -1 starts with a minus token, so
  // the base stays 0, and a VB_Name of 5 keeps "A".
  const OptCase cases[] = {
      {"Option Base 1\n", 1, std::nullopt},
      {"Option Base -1\n", 0, std::nullopt},
      {"Option Base 7\nOption Base 2\n", 2, std::nullopt},
      {"Attribute VB_Name = \"Module1\"\n", 0, "Module1"},
      {"Attribute VB_Name = \"A\"\nAttribute VB_Name = \"B\"\n", 0, "B"},
      {"Attribute VB_Name = \"A\"\nAttribute VB_Name = 5\n", 0, "A"},
  };
  for (const OptCase& c : cases) {
    auto r = parse_with_span(c.source);
    ASSERT_TRUE(r) << c.source;
    EXPECT_EQ(r->option_base, c.base) << c.source;
    EXPECT_EQ(r->vb_name, c.name) << c.source;
    EXPECT_TRUE(r->warnings.empty()) << c.source;
  }
}

// Warnings do not stop the parse, so they are read from a successful result, one per line in
// source order.
std::string warnings(std::string_view src) {
  auto r = parse_with_span(src);
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const Warning& w : r->warnings) {
    out += std::to_string(w.span.start) + ".." + std::to_string(w.span.end) + " " + w.message + "\n";
  }
  return out;
}

TEST(ModuleParser, Warnings) {
  // Ends in a line break because warnings() appends one to each message.
  const std::string kConst =
      "Module-level 'Const' is not evaluated (module-level constants aren't supported outside a Sub/Function) and "
      "was skipped\n";
  // A warning's span runs from the first skipped token to the start of the next one that counts,
  // so the blank line and the comment after the indented Const are covered: 2 to 19. Public Static
  // Sub is skipped silently as a whole line; its body is then read at module level, and x and End
  // each draw a warning of their own.
  const Case cases[] = {
      {"Public Const X = 1\nSub s()\nEnd Sub", "0..19 " + kConst},
      {"  Const X = 1\n\n' c\nSub s()\nEnd Sub", "2..19 " + kConst},
      {"Global z = 1\n", "0..13 Module-level statement starting with 'global' is not recognized and was skipped\n"},
      {"5 x\n", "0..4 Module-level statement is not recognized and was skipped\n"},
      {"Public Static Sub Main()\nx = 1\nEnd Sub\n",
       "25..31 Module-level statement starting with 'x' is not recognized and was skipped\n"
       "31..39 Module-level statement starting with 'end' is not recognized and was skipped\n"},
      {"Private Declare Function F Lib \"k\" ()\nEnum E\n", "38..45 Module-level statement starting with 'enum' is not recognized and was skipped\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings(c.source), c.result) << c.source;
}

TEST(ModuleParser, DateLiteralsAreRefused) {
  // The span covers the literal with both # signs: eight characters for the first line and four
  // for "d = " put the start at 12, and ten more the end at 22. Text inside strings and comments
  // is not searched. Since a lone # is dropped, #If VBA7 Then reads as an ordinary If block.
  const Case cases[] = {
      {"Sub s()\nd = #1/2/2020#\nEnd Sub", "error: date literals are not supported @12..22"},
      {"Sub s()\nd = #2020-01-02#\nEnd Sub", "error: date literals are not supported @12..24"},
      {"Sub s()\nd = #12:30 PM#\nEnd Sub", "error: date literals are not supported @12..22"},
      {"Sub s()\nd = #Jan 5, 2020#\nEnd Sub", "error: date literals are not supported @12..25"},
      // An earlier failure wins.
      {"Sub s(\nd = #1/2/2020#\nEnd Sub", "error: expected identifier, got Newline @6..7"},
      // Other # characters are dropped.
      {"Sub s()\nx% = 1#\nEnd Sub", "Sub s() [Assign(x, 1)]"},
      {"Sub s()\n#If VBA7 Then\n#End If\nEnd Sub", "Sub s() [If(vba7, [], [])]"},
      {"Sub s()\nd = \"#1/2/2020#\" ' #3/4/2020#\nEnd Sub", "Sub s() [Assign(d, \"#1/2/2020#\")]"},
  };
  for (const Case& c : cases) EXPECT_EQ(module(c.source), c.result) << c.source;
}

// A parameter written ByRef keeps its name and where its ByRef stands; ByRef
// as the parameter's own name is no modifier.
TEST(ModuleParser, ByRefParametersAreNoted) {
  auto r = parse_with_span(
      "Sub f(ByVal a, ByRef b As Long, Optional ByRef c, d)\nEnd Sub\n"
      "Function g(byref)\nEnd Function\nFunction h(ByRef x)\nEnd Function");
  ASSERT_TRUE(r);
  // The offset is that of the word ByRef itself, so for Optional ByRef c it is 41 and not 32,
  // where Optional begins. Neither a, written ByVal, nor d, written with no modifier, is listed.
  EXPECT_EQ(r->subs[0].byref, (std::vector<ByRefParam>{{"b", 15}, {"c", 41}}));
  EXPECT_TRUE(r->functions[0].byref.empty());
  // Offsets do not restart with each procedure: 103 counts from the start of the module.
  EXPECT_EQ(r->functions[1].byref, (std::vector<ByRefParam>{{"x", 103}}));
}

// A failure names the line it stands on, the columns of its token there
// (in characters) and the line's text; at the end of the text, the place
// after the last line's text.
TEST(ModuleParser, FailuresNameTheirPlace) {
  struct PlaceCase {
    std::string source;
    uint32_t line, column, end_column;
    std::string text;
  };
  const PlaceCase cases[] = {
      {"Sub s()\nx = (1 + )\nEnd Sub", 2, 10, 11, "x = (1 + )"},
      {"Sub s()\r\n  y = \"é\" + )\r\nEnd Sub", 2, 13, 14, "  y = \"é\" + )"},
      {"Sub s(\nEnd Sub", 1, 7, 0, "Sub s("},
      {"Sub s()\nd = #1/2/2020#\nEnd Sub", 2, 5, 15, "d = #1/2/2020#"},
      {"Sub s()\nx = 1\n\n", 2, 6, 0, "x = 1"},
      {"Sub s()\nx = \"a\nb\" + )\nEnd Sub", 3, 6, 7, "b\" + )"},
  };
  for (const PlaceCase& c : cases) {
    auto r = parse_with_span(c.source);
    ASSERT_FALSE(r) << c.source;
    const ParseError& e = r.error();
    EXPECT_EQ(e.line, c.line) << c.source;
    EXPECT_EQ(e.column, c.column) << c.source;
    EXPECT_EQ(e.end_column, c.end_column) << c.source;
    EXPECT_EQ(e.line_text, c.text) << c.source;
  }
}

TEST(ModuleParser, SpansCountCharacters) {
  auto plain = parse_with_span("' a\nSub s()\nx = 1\nEnd Sub");
  auto wide = parse_with_span("' é\nSub s()\nx = 1\nEnd Sub");
  ASSERT_TRUE(plain && wide);
  // The statement's span includes its line break, hence 18 and not 17. With byte offsets the é
  // would shift the second result to 13 and 19.
  EXPECT_EQ(plain->subs[0].body[0].span, (SourceSpan{12, 18}));
  EXPECT_EQ(wide->subs[0].body[0].span, (SourceSpan{12, 18}));
}

// Every line break counts, inside strings, comments and continuations too,
// so a statement's line is the line it stands on in the source.
TEST(ModuleParser, LineStartsCountEveryLineBreak) {
  auto r = parse_with_span("Sub s()\r\nx = \"a\nb\" ' c\rd = 1 + _\n 2\n\né = 3\nEnd Sub");
  ASSERT_TRUE(r);
  // A \r\n counts as one break and a lone \r as one too. The string opened at 13 continues on the
  // line starting at 16, and the continued sum on the one starting at 33.
  EXPECT_EQ(r->line_starts, (std::vector<uint32_t>{0, 9, 16, 23, 33, 36, 37, 43}));
  const Body& body = r->subs[0].body;
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(source_line(r->line_starts, body[0].span.start), 2u);
  EXPECT_EQ(source_line(r->line_starts, body[1].span.start), 4u);
  EXPECT_EQ(source_line(r->line_starts, body[2].span.start), 7u);
  EXPECT_EQ(source_line(r->line_starts, 0), 1u);
  // Even an empty module has one line, so source_line always has a start to find.
  EXPECT_EQ(parse_with_span("")->line_starts, (std::vector<uint32_t>{0}));
}

TEST(ModuleParser, ProgramCopiesDeeply) {
  auto r = parse_with_span("Sub s()\nFor i = 1 To 3\n If i > 1 Then x = f(i) Else y = -i\nNext\nEnd Sub\nType T\n a\nEnd Type");
  ASSERT_TRUE(r);
  Program copy = *r;
  // Emptying the original shows that the copy owns its statements; had the two shared a body, the
  // copy would be empty as well. The nested If, with its branches and call arguments, is then
  // printed from the copy to check that the inner nodes came along.
  r->subs[0].body.clear();
  ASSERT_EQ(copy.subs[0].body.size(), 1u);
  EXPECT_EQ(print(copy.subs[0].body[0].stmt),
            "For(i, 1, 3, -, [If(Gt(i, 1), [Assign(x, Call(f, [i]))], [Assign(y, Neg(i))])])");
  EXPECT_EQ(copy.types[0].fields[0].type_name, "variant");
}

}  // namespace
}  // namespace quorvel::vba
