// Block statements: If, For, For Each, Do, While and Select Case.
#include "parser/parse_internal.h"
#include "types/unicode.h"

namespace quorvel::vba {

namespace {

constexpr std::string_view kBranchNotice = "single-line 'If ... Then ...' branch isn't a recognized statement shape";

// Counts an open single-line If around the cursor, where Else ends statements.
struct SingleLineScope {
  Parser& p;
  // A counter rather than a flag, because single-line Ifs nest: when the inner one closes, Else
  // must still end statements for the outer one.
  explicit SingleLineScope(Parser& parser) : p(parser) { ++p.single_line_if; }
  ~SingleLineScope() { --p.single_line_if; }
  SingleLineScope(const SingleLineScope&) = delete;
  SingleLineScope& operator=(const SingleLineScope&) = delete;
};

// Raises block_depth for as long as the scope lives. The owner may raise added later along with
// block_depth, and the destructor takes the whole sum off again, also when QV_TRY returns early.
struct DepthScope {
  Parser& p;
  uint32_t added;
  DepthScope(Parser& parser, uint32_t n) : p(parser), added(n) { p.block_depth += n; }
  ~DepthScope() { p.block_depth -= added; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

// Unlike at_stmt_end, this does not stop at Else. It tells a block If from a single-line one; a
// Colon after Then counts as a line end, so it opens a block.
bool at_line_end(const Parser& p) {
  return p.at(TokKind::Colon) || p.at(TokKind::Newline) || p.at(TokKind::Eof);
}

// Declared ahead because the functions call each other in a ring: list, branch, nested If, rest,
// and list again.
Result<Body> parse_single_line_if_branch_list(Parser& p);

// The branches after "If c Then" on one line; no statement end eaten.
Result<Stmt> parse_single_line_if_rest(Parser& p, Expr cond) {
  SingleLineScope scope(p);
  QV_TRY(Body then_body, parse_single_line_if_branch_list(p));
  Body else_body;
  // The innermost If gets here first and takes the Else. In "If a Then If b Then x Else y" the y
  // belongs to the If on b; a second Else would go to the If on a.
  if (p.is_ident("else")) {
    p.advance();
    QV_TRY(else_body, parse_single_line_if_branch_list(p));
  }
  return Stmt::If{std::move(cond), std::move(then_body), std::move(else_body)};
}

// "If c Then s" nested in a single-line branch.
Result<Stmt> parse_nested_single_line_if(Parser& p) {
  QV_TRY_VOID(p.expect_ident("if"));
  QV_TRY(Expr cond, parse_expr(p));
  QV_TRY_VOID(p.expect_ident("then"));
  if (at_line_end(p)) return fail("a block If cannot follow Then on the same line");
  return parse_single_line_if_rest(p, std::move(cond));
}

Result<SpannedStmt> parse_single_line_if_branch(Parser& p) {
  const uint32_t start = p.current_span().start;
  BlockGuard guard(p);
  QV_TRY_VOID(enter_block_check(p));
  Stmt s;
  // Must come before the general Ident test, since "if" is an Ident token as well.
  if (p.is_ident("if")) {
    QV_TRY(s, parse_nested_single_line_if(p));
  } else if (p.at(TokKind::Ident)) {
    QV_TRY(s, parse_simple_stmt_no_eol(p));
  } else if (p.at(TokKind::Dot)) {
    QV_TRY(s, parse_with_dot_stmt(p));
  } else {
    // A branch that starts with any other token does not fail the parse. It is skipped up to the
    // next Colon, Newline, Eof or Else and kept as a Notice, so a following Else is still read.
    p.skip_to_stmt_end();
    s = Stmt::Notice{std::string(kBranchNotice)};
  }
  // The end is the start of the token now at the cursor, so the span takes in blanks before it.
  return SpannedStmt{std::move(s), SourceSpan{start, p.current_span().start}};
}

Result<Body> parse_single_line_if_branch_list(Parser& p) {
  Body body;
  QV_TRY(SpannedStmt first, parse_single_line_if_branch(p));
  body.push_back(std::move(first));
  while (p.at(TokKind::Colon)) {
    while (p.at(TokKind::Colon)) p.advance();
    // A trailing colon adds no statement: in "x: Else y" the list ends here and leaves Else to the
    // caller.
    if (p.at(TokKind::Newline) || p.at(TokKind::Eof) || p.is_ident("else")) break;
    QV_TRY(SpannedStmt next, parse_single_line_if_branch(p));
    body.push_back(std::move(next));
  }
  return body;
}

// One link of an ElseIf chain before it is nested into its parent.
struct ElseIfLink {
  uint32_t start;
  Expr cond;
  Body then_body;
};

// ElseIf ... [ElseIf ...] [Else ...], up to (not including) End If; read
// with a loop so that long chains take no stack.
Result<Body> parse_elseif_chain(Parser& p) {
  std::vector<ElseIfLink> links;
  Body else_body;
  // Starts at zero and grows by one with each link, so every way out of the function takes off
  // exactly the levels that were added.
  DepthScope depth(p, 0);
  while (p.is_elseif()) {
    // Every link nests one level deeper in the tree.
    ++p.block_depth;
    ++depth.added;
    QV_TRY_VOID(enter_block_check(p));
    // Taken before the keyword is consumed, so a link's span starts at its ElseIf.
    const uint32_t start = p.current_span().start;
    if (p.is_ident("elseif")) {
      p.advance();
    } else {
      p.advance();
      p.advance();
    }
    QV_TRY(Expr cond, parse_expr(p));
    QV_TRY_VOID(p.expect_ident("then"));
    QV_TRY_VOID(p.eat_stmt_end());
    QV_TRY(Body then_body, parse_stmts(p, BlockEnd::ThenBody));
    links.push_back(ElseIfLink{start, std::move(cond), std::move(then_body)});
  }
  if (p.is_ident("else")) {
    p.advance();
    QV_TRY_VOID(p.eat_stmt_end());
    QV_TRY(else_body, parse_stmts(p, BlockEnd::ElseBody));
  }
  const uint32_t end = p.current_span().start;
  // Folds the chain from its last link outwards. With links b and c and Else body d, the first
  // round makes else_body [If c, else d] and the second [If b, else [If c, else d]], which becomes
  // the else body of the If that opened the block. Without an Else the innermost else body is
  // empty. All nested Ifs share the same end, where the cursor stood after the chain.
  while (!links.empty()) {
    ElseIfLink link = std::move(links.back());
    links.pop_back();
    Body nested;
    nested.push_back(SpannedStmt{Stmt::If{std::move(link.cond), std::move(link.then_body), std::move(else_body)},
                                 SourceSpan{link.start, end}});
    else_body = std::move(nested);
  }
  return else_body;
}

// A statement end after a block's header line.
Result<LoopCond> parse_do_cond(Parser& p) {
  // Callers have already checked that the word is While or Until, so anything but Until means
  // While. It is read before advance moves past it.
  bool until = p.is_ident("until");
  p.advance();
  QV_TRY(Expr cond, parse_expr(p));
  return LoopCond{until, std::move(cond)};
}

Result<CaseMatch> parse_case_match(Parser& p) {
  // Tested before parse_expr, which would read the word as a name. "Is > 5" gives Is with Gt and
  // 5.
  if (p.is_ident("is")) {
    p.advance();
    BinOp op;
    switch (p.peek().kind) {
      case TokKind::Eq: op = BinOp::Eq; break;
      case TokKind::Ne: op = BinOp::Ne; break;
      case TokKind::Lt: op = BinOp::Lt; break;
      case TokKind::Le: op = BinOp::Le; break;
      case TokKind::Gt: op = BinOp::Gt; break;
      case TokKind::Ge: op = BinOp::Ge; break;
      default: return fail("expected comparison operator, got " + tok_debug(p.peek()));
    }
    p.advance();
    QV_TRY(Expr value, parse_expr(p));
    return CaseMatch::Is{op, std::move(value)};
  }
  // parse_expr stops in front of "to" because that word is no binary operator. "1 To 10" gives a
  // Range from 1 to 10, and a lone "5" gives a Value.
  QV_TRY(Expr e, parse_expr(p));
  if (p.is_ident("to")) {
    p.advance();
    QV_TRY(Expr high, parse_expr(p));
    return CaseMatch::Range{std::move(e), std::move(high)};
  }
  return CaseMatch::Value{std::move(e)};
}

Result<std::vector<CaseMatch>> parse_case_match_list(Parser& p) {
  // Keeps source order and holds at least one match: "1, 3 To 5, Is > 9" gives a Value, a Range
  // and an Is.
  std::vector<CaseMatch> matches;
  QV_TRY(CaseMatch first, parse_case_match(p));
  matches.push_back(std::move(first));
  while (p.at(TokKind::Comma)) {
    p.advance();
    QV_TRY(CaseMatch next, parse_case_match(p));
    matches.push_back(std::move(next));
  }
  return matches;
}

}  // namespace

// If c Then s [Else s] | If c Then NL body {ElseIf ...} [Else NL body] End If
Result<Stmt> parse_if(Parser& p) {
  QV_TRY_VOID(p.expect_ident("if"));
  QV_TRY(Expr cond, parse_expr(p));
  QV_TRY_VOID(p.expect_ident("then"));
  if (!at_line_end(p)) {
    QV_TRY(Stmt s, parse_single_line_if_rest(p, std::move(cond)));
    // The statement end is eaten once, by the outermost If. Nested single-line Ifs leave it at the
    // cursor.
    QV_TRY_VOID(p.eat_stmt_end());
    return s;
  }
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body then_body, parse_stmts(p, BlockEnd::ThenBody));
  Body else_body;
  // The two-word form also begins with "else", so it has to be tested before the plain Else.
  if (p.is_elseif()) {
    QV_TRY(else_body, parse_elseif_chain(p));
  } else if (p.is_ident("else")) {
    p.advance();
    QV_TRY_VOID(p.eat_stmt_end());
    QV_TRY(else_body, parse_stmts(p, BlockEnd::ElseBody));
  }
  // The ElseIf chain and the Else body both stop in front of End If, so one check serves every
  // block form.
  QV_TRY_VOID(p.consume_end_kw("if"));
  p.skip_nl();
  return Stmt::If{std::move(cond), std::move(then_body), std::move(else_body)};
}

// For v = a To b [Step s] NL body Next [v]
Result<Stmt> parse_for(Parser& p) {
  QV_TRY_VOID(p.expect_ident("for"));
  QV_TRY(std::string var, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::Eq));
  QV_TRY(Expr start, parse_expr(p));
  QV_TRY_VOID(p.expect_ident("to"));
  QV_TRY(Expr end, parse_expr(p));
  std::optional<Expr> step;
  if (p.is_ident("step")) {
    p.advance();
    QV_TRY(step, parse_expr(p));
  }
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, parse_stmts(p, BlockEnd::Next));
  QV_TRY_VOID(p.expect_ident("next"));
  // The name after Next is optional. The Newline token in between keeps the first word of the next
  // line from being taken for it.
  if (p.at(TokKind::Ident)) p.advance();
  p.skip_nl();
  return Stmt::For{std::move(var), std::move(start), std::move(end), std::move(step), std::move(body)};
}

// For Each v In (Range("a") | name) NL body Next [v]
Result<Stmt> parse_for_each(Parser& p) {
  QV_TRY_VOID(p.expect_ident("for"));
  QV_TRY_VOID(p.expect_ident("each"));
  QV_TRY(std::string var, p.consume_ident());
  QV_TRY_VOID(p.expect_ident("in"));
  std::string address;
  std::string collection;
  // Either address or collection is filled and the other stays empty. Any name other than "range"
  // is taken as a collection.
  if (p.is_ident("range")) {
    p.advance();
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    QV_TRY(std::string text, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    // The lexer keeps the case of string literals, so the address is brought to one form here:
    // "a1:b2" becomes "A1:B2".
    address = to_upper(text);
  } else {
    QV_TRY(collection, p.consume_ident());
  }
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, parse_stmts(p, BlockEnd::Next));
  QV_TRY_VOID(p.expect_ident("next"));
  if (p.at(TokKind::Ident)) p.advance();
  p.skip_nl();
  return Stmt::ForEach{std::move(var), std::move(address), std::move(body), std::move(collection)};
}

// Do [While|Until c] NL body Loop [While|Until c]
Result<Stmt> parse_do_loop(Parser& p) {
  QV_TRY_VOID(p.expect_ident("do"));
  // The two conditions are independent: either, both or neither may be present.
  std::optional<LoopCond> pre, post;
  if (p.is_ident("while") || p.is_ident("until")) {
    QV_TRY(pre, parse_do_cond(p));
  }
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, parse_stmts(p, BlockEnd::Loop));
  QV_TRY_VOID(p.expect_ident("loop"));
  if (p.is_ident("while") || p.is_ident("until")) {
    QV_TRY(post, parse_do_cond(p));
  }
  p.skip_nl();
  return Stmt::Loop{std::move(pre), std::move(post), std::move(body)};
}

// While c NL body Wend
Result<Stmt> parse_while_wend(Parser& p) {
  QV_TRY_VOID(p.expect_ident("while"));
  QV_TRY(Expr cond, parse_expr(p));
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, parse_stmts(p, BlockEnd::Wend));
  QV_TRY_VOID(p.expect_ident("wend"));
  p.skip_nl();
  // Builds the same node as "Do While c ... Loop": a condition tested first, with until false, and
  // none after the body.
  return Stmt::Loop{LoopCond{false, std::move(cond)}, std::nullopt, std::move(body)};
}

// Select Case e NL { Case list NL body } [Case Else NL body] End Select
Result<Stmt> parse_select_case(Parser& p) {
  QV_TRY_VOID(p.expect_ident("select"));
  QV_TRY_VOID(p.expect_ident("case"));
  QV_TRY(Expr subject, parse_expr(p));
  QV_TRY_VOID(p.eat_stmt_end());
  p.skip_nl();
  Stmt::SelectCase node{std::move(subject), {}, {}};
  while (true) {
    // Eof takes this path too, so that a Select without its End Select fails in consume_end_kw
    // instead of looping on.
    if (p.is_end_kw() || p.at(TokKind::Eof)) {
      QV_TRY_VOID(p.consume_end_kw("select"));
      p.skip_nl();
      return Stmt(std::move(node));
    }
    if (!p.is_ident("case")) return fail("expected 'Case' in Select Case, got " + tok_debug(p.peek()));
    p.advance();
    // Tested before the match list, where "else" would be read as a name. The loop then goes on to
    // the next Case or End Select.
    if (p.is_ident("else")) {
      p.advance();
      QV_TRY_VOID(p.eat_stmt_end());
      QV_TRY(node.else_body, parse_stmts(p, BlockEnd::Case));
      continue;
    }
    QV_TRY(std::vector<CaseMatch> matches, parse_case_match_list(p));
    QV_TRY_VOID(p.eat_stmt_end());
    QV_TRY(Body body, parse_stmts(p, BlockEnd::Case));
    node.cases.push_back(CaseClause{std::move(matches), std::move(body)});
  }
}

}  // namespace quorvel::vba
