#include <gtest/gtest.h>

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

TEST(Lexer, SpansCountCodePoints) {
  Tokens t = tokenize("x = 1\r\n\r\n' note\n");
  ASSERT_EQ(t.spans.size(), 5u);
  EXPECT_EQ(t.spans[3], (SourceSpan{5, 7}));
  EXPECT_EQ(t.spans[4], (SourceSpan{16, 16}));
  Tokens u = tokenize("é\ny");
  EXPECT_EQ(u.spans[2], (SourceSpan{2, 3}));
}

TEST(Cursor, FailureTexts) {
  Tokens t = tokenize("a, 5");
  Parser p{std::move(t.tokens), std::move(t.spans)};
  p.advance();
  auto r = p.expect_tok(TokKind::RParen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected RParen, got Comma");
  EXPECT_EQ(p.pos, 1u);
  p.advance();
  auto id = p.consume_ident();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "expected identifier, got Int(5)");
  EXPECT_EQ(p.pos, 3u);
}

}  // namespace
}  // namespace quorvel::vba
