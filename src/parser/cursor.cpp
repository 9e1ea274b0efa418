/*
 * Moves the parser's cursor over the token list and turns mismatches into errors. The tests look
 * ahead from pos without moving it, the expect and consume helpers step over a token only once it
 * has matched, and the skip helpers run on to a line or statement end. Keywords are plain Ident
 * tokens, so keyword tests compare lower-case text.
 */
#include "parser/parse_internal.h"

#include "types/stack_guard.h"

namespace quorvel::vba {

namespace {
const Tok kEof{TokKind::Eof};
}

const Tok& Parser::peek(size_t k) const {
  size_t i = pos + k;
  return i < tokens.size() ? tokens[i] : kEof;
}

SourceSpan Parser::current_span() const { return pos < spans.size() ? spans[pos] : spans.back(); }

const Tok& Parser::advance() {
  if (pos >= tokens.size()) return kEof;
  return tokens[pos++];
}

void Parser::skip_nl() {
  while (at(TokKind::Newline)) ++pos;
}

bool Parser::is_ident(std::string_view text) const { return is_ident_at(0, text); }

bool Parser::is_ident_at(size_t k, std::string_view text) const {
  const Tok& t = peek(k);
  return t.kind == TokKind::Ident && t.text == text;
}

// Both spellings count. A Newline or Colon between the words is a token of its own, so an Else
// followed by an If on the next line does not match.
bool Parser::is_elseif() const {
  return is_ident("elseif") || (is_ident("else") && is_ident_at(1, "if"));
}

bool Parser::is_end_kw() const { return is_ident("end") && is_ident_at(1, "select"); }

Result<void> Parser::expect_tok(const Tok& t) {
  if (peek() == t) {
    advance();
    return {};
  }
  return fail("expected " + tok_debug(t) + ", got " + tok_debug(peek()));
}

Result<void> Parser::expect_ident(std::string_view keyword) {
  if (is_ident(keyword)) {
    advance();
    return {};
  }
  return fail("expected '" + std::string(keyword) + "', got " + tok_debug(peek()));
}

// A token that is not the one expected stays at the cursor, so the
// failure's place is the token it names.
Result<std::string> Parser::consume_ident() {
  const Tok& t = peek();
  if (t.kind != TokKind::Ident) return fail("expected identifier, got " + tok_debug(t));
  return advance().text;
}

Result<std::string> Parser::consume_str() {
  const Tok& t = peek();
  if (t.kind != TokKind::Str) return fail("expected string literal, got " + tok_debug(t));
  return advance().text;
}

Result<void> Parser::consume_end_kw(std::string_view keyword) {
  QV_TRY_VOID(expect_ident("end"));
  return expect_ident(keyword);
}

// Eof is accepted but left in place, so enclosing blocks still see it. A run of colons is taken as
// one end; a Newline after it stays.
Result<void> Parser::eat_stmt_end() {
  switch (peek().kind) {
    case TokKind::Eof: return {};
    case TokKind::Newline: advance(); return {};
    case TokKind::Colon:
      while (at(TokKind::Colon)) advance();
      return {};
    default: return fail("expected newline, got " + tok_debug(peek()));
  }
}

void Parser::skip_to_eol() {
  while (!at(TokKind::Eof)) {
    if (advance().kind == TokKind::Newline) return;
  }
}

bool Parser::at_stmt_end() const {
  return at(TokKind::Colon) || at(TokKind::Newline) || at(TokKind::Eof) ||
         (single_line_if > 0 && is_ident("else"));
}

void Parser::skip_to_stmt_end() {
  while (!at_stmt_end()) advance();
}

Result<Expr> check_depth(Expr e) {
  if (e.depth > kMaxExprDepth) return fail(std::string(kExprTooDeep));
  return e;
}

// A node's depth is known only once it is built; this check stops deep recursion before that.
Result<void> expr_stack_check() {
  if (stack_exhausted()) return fail(std::string(kExprTooDeep));
  return {};
}

}  // namespace quorvel::vba
