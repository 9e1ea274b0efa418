/*
 * Checks how source text turns into tokens and how the Parser cursor walks over them. tokenize
 * fills two parallel lists, tokens and spans, ending with an Eof token; the cursor tests move both
 * into a Parser and then step through it by its index pos. The text that tok_debug gives for a
 * token also stands in the parser's error messages, so a change to that text alters the messages
 * as well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "parser/lexer.h"
#include "parser/parse_internal.h"

namespace quorvel::vba {
namespace {

std::string debug_all(const Tokens& t) {
  std::string out;
  for (const Tok& tok : t.tokens) {
    if (!out.empty()) out += ' ';
    out += tok_debug(tok);
  }
  return out;
}

struct LexCase {
  const char* source;
  const char* tokens;
};

// Identifiers are folded to lower case, É included. A run of line breaks and comments gives one
// Newline. An underscore continues a line only when it stands apart from the word before it: "b +
// _" joins, "a_" is a name. A decimal point needs digits on both sides, so .5 and 1. fall apart,
// and 1e3 reads as Int(1) and a name. The largest 64-bit integer stays Int; one more becomes
// Float.
TEST(Lexer, TokenStreams) {
  const LexCase cases[] = {
      {"", "Eof"},
      {"x = 1\r\n\r\n' note\n", "Ident(\"x\") Eq Int(1) Newline Eof"},
      {"s = \"say \"\"hi\"\"\"", "Ident(\"s\") Eq Str(\"say \\\"hi\\\"\") Eof"},
      {"\"open", "Str(\"open\") Eof"},
      {"a = b + _\nc", "Ident(\"a\") Eq Ident(\"b\") Plus Ident(\"c\") Eof"},
      {"a_\nb", "Ident(\"a_\") Newline Ident(\"b\") Eof"},
      {"9223372036854775807", "Int(9223372036854775807) Eof"},
      {"9223372036854775808", "Float(9.223372036854776e18) Eof"},
      {"0.00001 3.0 1.5", "Float(1e-5) Float(3.0) Float(1.5) Eof"},
      {"Dim x As Long", "Ident(\"dim\") Ident(\"x\") Ident(\"as\") Ident(\"long\") Eof"},
      {".5 1. 1e3", "Dot Int(5) Int(1) Dot Int(1) Ident(\"e3\") Eof"},
      {"x% &H1F", "Ident(\"x\") Amp Ident(\"h1f\") Eof"},
      {"a<>b<=c>=d:=e:f", "Ident(\"a\") Ne Ident(\"b\") Le Ident(\"c\") Ge Ident(\"d\") ColonEq Ident(\"e\") Colon Ident(\"f\") Eof"},
      {"\nx", "Newline Ident(\"x\") Eof"},
      {"Maß Ma", "Ident(\"maß\") Ident(\"ma\") Eof"},
      {"ÉTÉ = 1", "Ident(\"été\") Eq Int(1) Eof"},
  };
  for (const LexCase& c : cases) {
    EXPECT_EQ(debug_all(tokenize(c.source)), c.tokens) << c.source;
  }
}

TEST(Lexer, DebugTexts) {
  struct DebugCase {
    Tok tok;
    std::string text;
  };
  const DebugCase cases[] = {
      {Tok::make_ident("x"), "Ident(\"x\")"},
      {Tok::make_int(42), "Int(42)"},
      {Tok::make_float(2.0), "Float(2.0)"},
      {Tok::make_float(0.25), "Float(0.25)"},
      {Tok::make_float(1e16), "Float(1e16)"},
      {Tok::make_float(0.0), "Float(0.0)"},
      {Tok::make_str("A1"), "Str(\"A1\")"},
      {Tok::make_str("a\\b\t\r\n'"), "Str(\"a\\\\b\\t\\r\\n'\")"},
      {Tok::make_str(std::string("\0\x01\x7f", 3)), "Str(\"\\0\\u{1}\\u{7f}\")"},
      {Tok::make_str("e\xCC\x81 \xC2\xA0\xE2\x80\x8B"), "Str(\"e\\u{301} \\u{a0}\\u{200b}\")"},
      {Tok::make_str("\xC3\xA9\xF0\x9F\x98\x80"), "Str(\"\xC3\xA9\xF0\x9F\x98\x80\")"},
      {TokKind::RParen, "RParen"},
      {TokKind::ColonEq, "ColonEq"},
      {TokKind::Newline, "Newline"},
      {TokKind::Eof, "Eof"},
      {TokKind::Backslash, "Backslash"},
  };
  for (const DebugCase& c : cases) EXPECT_EQ(tok_debug(c.tok), c.text);
  // Four hundred nines exceed the range of a double, and the literal becomes infinity rather than
  // a lexer failure.
  EXPECT_EQ(tok_debug(tokenize(std::string(400, '9')).tokens[0]), "Float(inf)");
}

// Tokens are equal when both kind and value agree, so Int(1) differs from Float(1.0) and a name
// from a string with the same text. Floats follow the usual floating-point rules: NaN is unequal
// to itself, and 0.0 equals -0.0.
TEST(Lexer, TokenEquality) {
  EXPECT_EQ(Tok::make_int(1), Tok::make_int(1));
  EXPECT_FALSE(Tok::make_int(1) == Tok::make_float(1.0));
  EXPECT_FALSE(Tok::make_float(std::nan("")) == Tok::make_float(std::nan("")));
  EXPECT_EQ(Tok::make_float(0.0), Tok::make_float(-0.0));
  EXPECT_FALSE(Tok::make_ident("x") == Tok::make_str("x"));
  EXPECT_EQ(Tok(TokKind::Comma), Tok(TokKind::Comma));
}

TEST(Lexer, SpansCountCodePoints) {
  Tokens t = tokenize("x = 1\r\n\r\n' note\n");
  ASSERT_EQ(t.spans.size(), 5u);
  // The folded Newline spans the first \r\n alone, 5 to 7, although it stands for the blank line
  // and the comment too. Eof is the empty span at the text's length, 16.
  EXPECT_EQ(t.spans[3], (SourceSpan{5, 7}));
  EXPECT_EQ(t.spans[4], (SourceSpan{16, 16}));
  Tokens u = tokenize("é\ny");
  // Counted in bytes, y would start at 3, because é takes two bytes in UTF-8.
  EXPECT_EQ(u.spans[2], (SourceSpan{2, 3}));
}

TEST(Cursor, FailureTexts) {
  Tokens t = tokenize("a, 5");
  Parser p{std::move(t.tokens), std::move(t.spans)};
  p.advance();
  auto r = p.expect_tok(TokKind::RParen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected RParen, got Comma");
  // A failed expectation leaves pos where it was, so the caller can try another form or report
  // this token.
  EXPECT_EQ(p.pos, 1u);
  p.advance();
  auto id = p.consume_ident();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "expected identifier, got Int(5)");
  EXPECT_EQ(p.pos, 2u);
}

Parser cursor(std::string_view src) {
  Tokens t = tokenize(src);
  return Parser{std::move(t.tokens), std::move(t.spans)};
}

// The tokens are a, two colons, Newline, b and Eof. Looking or moving beyond the end yields Eof
// instead of reading out of range, and current_span then falls back to the span of Eof, 7 to 7.
TEST(Cursor, Operations) {
  Parser p = cursor("a : :\nb");
  EXPECT_TRUE(p.is_ident("a"));
  EXPECT_TRUE(p.is_ident_at(3, "b") == false);
  EXPECT_EQ(p.peek(99).kind, TokKind::Eof);
  p.advance();
  ASSERT_TRUE(p.eat_stmt_end());
  EXPECT_TRUE(p.at(TokKind::Newline));  // both colons eaten, not the line break
  ASSERT_TRUE(p.eat_stmt_end());
  EXPECT_TRUE(p.is_ident("b"));
  auto nl = p.eat_stmt_end();
  ASSERT_FALSE(nl);
  EXPECT_EQ(nl.error(), "expected newline, got Ident(\"b\")");
  p.advance();
  EXPECT_TRUE(p.eat_stmt_end());  // at Eof: nothing to eat
  EXPECT_EQ(p.advance().kind, TokKind::Eof);
  p.pos = 100;
  EXPECT_EQ(p.current_span(), (SourceSpan{7, 7}));

  // skip_to_stmt_end stops in front of the line break, skip_to_eol goes past it; with no break
  // left, the latter halts at Eof.
  Parser q = cursor("x y z\nw");
  q.skip_to_stmt_end();
  EXPECT_TRUE(q.at(TokKind::Newline));
  q.pos = 0;
  q.skip_to_eol();
  EXPECT_TRUE(q.is_ident("w"));
  q.skip_to_eol();
  EXPECT_TRUE(q.at(TokKind::Eof));

  // Else followed by If counts as ElseIf, so the test needs one token of lookahead: index 1
  // passes, index 3 (Else x) does not. End Select at 5 is an end keyword for is_end_kw, End If at
  // 7 is not.
  Parser e = cursor("ElseIf Else If Else x End Select End If");
  EXPECT_TRUE(e.is_elseif());
  e.advance();
  EXPECT_TRUE(e.is_elseif());
  e.advance();
  e.advance();
  EXPECT_FALSE(e.is_elseif());
  e.pos = 5;
  EXPECT_TRUE(e.is_end_kw());
  e.pos = 7;
  EXPECT_FALSE(e.is_end_kw());
  auto end = e.consume_end_kw("select");
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), "expected 'select', got Ident(\"if\")");
  // Unlike expect_tok, consume_end_kw has already taken End when the second word fails, so pos
  // moves from 7 to 8.
  EXPECT_EQ(e.pos, 8u);
}

TEST(Cursor, ExpectAndConsume) {
  Parser p = cursor("x \"s\" 5");
  auto kw = p.expect_ident("then");
  ASSERT_FALSE(kw);
  EXPECT_EQ(kw.error(), "expected 'then', got Ident(\"x\")");
  EXPECT_EQ(p.pos, 0u);
  EXPECT_EQ(p.consume_ident().value(), "x");
  EXPECT_EQ(p.consume_str().value(), "s");
  // A token that is not the one asked for stays, so a failure names its place.
  auto s = p.consume_str();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "expected string literal, got Int(5)");
  EXPECT_TRUE(p.at(TokKind::Int));
  p.advance();
  auto eof = p.consume_ident();
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error(), "expected identifier, got Eof");
  EXPECT_TRUE(p.at(TokKind::Eof));
}

}  // namespace
}  // namespace quorvel::vba
