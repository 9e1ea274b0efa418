// Expression parser: one routine per precedence level, loosest first.
#include "parser/parse_internal.h"

namespace quorvel::vba {

namespace {

Result<Expr> binop(BinOp op, Expr lhs, Expr rhs) {
  return check_depth(Expr::BinOp{op, std::move(lhs), std::move(rhs)});
}

std::optional<BinOp> comparison_at(const Parser& p) {
  switch (p.peek().kind) {
    case TokKind::Eq: return BinOp::Eq;
    case TokKind::Ne: return BinOp::Ne;
    case TokKind::Lt: return BinOp::Lt;
    case TokKind::Le: return BinOp::Le;
    case TokKind::Gt: return BinOp::Gt;
    case TokKind::Ge: return BinOp::Ge;
    default: return std::nullopt;
  }
}

Result<Expr> parse_or(Parser& p);
Result<Expr> parse_and(Parser& p);
Result<Expr> parse_not_level(Parser& p);
Result<Expr> parse_concat(Parser& p);
Result<Expr> parse_additive(Parser& p);
Result<Expr> parse_modop(Parser& p);
Result<Expr> parse_intdiv(Parser& p);
Result<Expr> parse_term(Parser& p);
Result<Expr> parse_unary(Parser& p);
Result<Expr> parse_pow_operand(Parser& p);

// parse_or -> parse_and { "or" parse_and }
Result<Expr> parse_or(Parser& p) {
  QV_TRY(Expr lhs, parse_and(p));
  while (p.is_ident("or")) {
    p.advance();
    QV_TRY(Expr rhs, parse_and(p));
    QV_TRY(lhs, binop(BinOp::Or, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_and -> parse_not_level { "and" parse_not_level }
Result<Expr> parse_and(Parser& p) {
  QV_TRY(Expr lhs, parse_not_level(p));
  while (p.is_ident("and")) {
    p.advance();
    QV_TRY(Expr rhs, parse_not_level(p));
    QV_TRY(lhs, binop(BinOp::And, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_not_level -> "not" parse_not_level
//                  | parse_concat [ "is" "nothing" ] { comparison parse_concat }
Result<Expr> parse_not_level(Parser& p) {
  if (p.is_ident("not")) {
    QV_TRY_VOID(expr_stack_check());
    p.advance();
    QV_TRY(Expr operand, parse_not_level(p));
    return check_depth(Expr::Not{std::move(operand)});
  }
  QV_TRY(Expr lhs, parse_concat(p));
  if (lhs.is<Expr::Var>() && p.is_ident("is") && p.is_ident_at(1, "nothing")) {
    p.advance();
    p.advance();
    lhs = Expr::IsNothing{std::move(lhs.as<Expr::Var>().name)};
  }
  while (auto op = comparison_at(p)) {
    p.advance();
    QV_TRY(Expr rhs, parse_concat(p));
    QV_TRY(lhs, binop(*op, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_concat -> parse_additive { "&" parse_additive }
Result<Expr> parse_concat(Parser& p) {
  QV_TRY(Expr lhs, parse_additive(p));
  while (p.at(TokKind::Amp)) {
    p.advance();
    QV_TRY(Expr rhs, parse_additive(p));
    QV_TRY(lhs, binop(BinOp::Concat, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_additive -> parse_modop { ("+" | "-") parse_modop }
Result<Expr> parse_additive(Parser& p) {
  QV_TRY(Expr lhs, parse_modop(p));
  while (p.at(TokKind::Plus) || p.at(TokKind::Minus)) {
    BinOp op = p.advance().kind == TokKind::Plus ? BinOp::Add : BinOp::Sub;
    QV_TRY(Expr rhs, parse_modop(p));
    QV_TRY(lhs, binop(op, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_modop -> parse_intdiv { "mod" parse_intdiv }
Result<Expr> parse_modop(Parser& p) {
  QV_TRY(Expr lhs, parse_intdiv(p));
  while (p.is_ident("mod")) {
    p.advance();
    QV_TRY(Expr rhs, parse_intdiv(p));
    QV_TRY(lhs, binop(BinOp::Mod, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_intdiv -> parse_term { "\" parse_term }
Result<Expr> parse_intdiv(Parser& p) {
  QV_TRY(Expr lhs, parse_term(p));
  while (p.at(TokKind::Backslash)) {
    p.advance();
    QV_TRY(Expr rhs, parse_term(p));
    QV_TRY(lhs, binop(BinOp::IntDiv, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_term -> parse_unary { ("*" | "/") parse_unary }
Result<Expr> parse_term(Parser& p) {
  QV_TRY(Expr lhs, parse_unary(p));
  while (p.at(TokKind::Star) || p.at(TokKind::Slash)) {
    BinOp op = p.advance().kind == TokKind::Star ? BinOp::Mul : BinOp::Div;
    QV_TRY(Expr rhs, parse_unary(p));
    QV_TRY(lhs, binop(op, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_unary -> "-" parse_unary | parse_pow_operand { "^" parse_pow_operand }
Result<Expr> parse_unary(Parser& p) {
  if (p.at(TokKind::Minus)) {
    QV_TRY_VOID(expr_stack_check());
    p.advance();
    QV_TRY(Expr operand, parse_unary(p));
    return check_depth(Expr::Neg{std::move(operand)});
  }
  QV_TRY(Expr lhs, parse_pow_operand(p));
  while (p.at(TokKind::Caret)) {
    p.advance();
    QV_TRY(Expr rhs, parse_pow_operand(p));
    QV_TRY(lhs, binop(BinOp::Pow, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

// parse_pow_operand -> "-" parse_pow_operand | parse_primary
Result<Expr> parse_pow_operand(Parser& p) {
  if (p.at(TokKind::Minus)) {
    QV_TRY_VOID(expr_stack_check());
    p.advance();
    QV_TRY(Expr operand, parse_pow_operand(p));
    return check_depth(Expr::Neg{std::move(operand)});
  }
  return parse_primary(p);
}

// name ( "(" args ")" [ "." member ] | "." member { "." member } )?
Result<Expr> parse_name_primary(Parser& p) {
  QV_TRY(std::string name, p.consume_ident());
  if (p.at(TokKind::LParen)) {
    p.advance();
    QV_TRY(std::vector<Expr> args, parse_arg_list(p));
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    if (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
      p.advance();
      QV_TRY(std::string member, p.consume_ident());
      return check_depth(Expr::IndexedMemberRead{std::move(name), std::move(args), std::move(member)});
    }
    return check_depth(Expr::Call{std::move(name), std::move(args)});
  }
  if (p.at(TokKind::Dot)) {
    if ((p.is_ident_at(1, "range") || p.is_ident_at(1, "cells")) && p.at(TokKind::LParen, 2)) {
      QV_TRY(Expr e, parse_sheet_property_read(p, Expr::WorksheetMember{std::move(name)}));
      return check_depth(std::move(e));
    }
    if ((p.is_ident_at(1, "worksheets") || p.is_ident_at(1, "sheets")) && p.at(TokKind::LParen, 2)) {
      p.advance();
      QV_TRY(Expr e, parse_sheet_cell_read(p));
      return check_depth(std::move(e));
    }
    p.advance();
    std::vector<std::string> path;
    QV_TRY(std::string first, p.consume_ident());
    path.push_back(std::move(first));
    while (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
      p.advance();
      QV_TRY(std::string next, p.consume_ident());
      path.push_back(std::move(next));
    }
    if (path.size() == 1) return Expr(Expr::MemberRead{std::move(name), std::move(path[0])});
    return Expr(Expr::NestedMemberRead{std::move(name), std::move(path)});
  }
  return Expr(Expr::Var{std::move(name)});
}

// The object-model words that open a primary of their own, or nothing.
Result<std::optional<Expr>> parse_reserved_primary(Parser& p) {
  const std::string& w = p.peek().text;
  if (w.empty()) return std::nullopt;
  auto some = [](Result<Expr> r) -> Result<std::optional<Expr>> {
    if (!r) return fail(std::move(r).error());
    QV_TRY(Expr e, check_depth(std::move(*r)));
    return std::optional<Expr>(std::move(e));
  };
  switch (w[0]) {
    case 'a':
      if (w == "application") return some(parse_application_wsf_expr(p));
      if (w == "activesheet" && p.at(TokKind::Dot, 1)) {
        p.advance();
        return some(parse_sheet_property_read(p, Expr::ActiveSheet{}));
      }
      if (w == "activeworkbook") break;
      return std::nullopt;
    case 'c':
      if (w == "cells") return some(parse_cells_expr(p));
      if (w == "columns") return some(parse_rows_cols_count(p, "columns", Expr::ColumnsCount{}));
      return std::nullopt;
    case 'e':
      if (w == "err" && (p.is_ident_at(2, "number") || p.is_ident_at(2, "description"))) {
        p.advance();
        QV_TRY_VOID(p.expect_tok(TokKind::Dot));
        if (p.is_ident("number")) {
          p.advance();
          return std::optional<Expr>(Expr::ErrNumber{});
        }
        QV_TRY_VOID(p.expect_ident("description"));
        return std::optional<Expr>(Expr::ErrDescription{});
      }
      return std::nullopt;
    case 'f':
      if (w == "false") {
        p.advance();
        return std::optional<Expr>(Expr::Bool{false});
      }
      return std::nullopt;
    case 'r':
      if (w == "range") return some(parse_range_expr(p));
      if (w == "rows") return some(parse_rows_cols_count(p, "rows", Expr::RowsCount{}));
      return std::nullopt;
    case 's':
      if (w == "sheets") return some(parse_sheet_cell_read(p));
      return std::nullopt;
    case 't':
      if (w == "true") {
        p.advance();
        return std::optional<Expr>(Expr::Bool{true});
      }
      if (w == "thisworkbook") break;
      return std::nullopt;
    case 'w':
      if (w == "worksheets") return some(parse_sheet_cell_read(p));
      if (w == "workbooks") return some(parse_workbook_qualified_read(p));
      if (w == "worksheetfunction") return some(parse_wsf_expr(p));
      return std::nullopt;
    default:
      return std::nullopt;
  }
  // thisworkbook / activeworkbook: the workbook word leaves no trace.
  if (!p.is_ident_at(2, "worksheets") && !p.is_ident_at(2, "sheets")) return std::nullopt;
  p.advance();
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  return some(parse_sheet_cell_read(p));
}

}  // namespace

// parse_expr -> parse_or { "xor" parse_or }
Result<Expr> parse_expr(Parser& p) {
  QV_TRY_VOID(expr_stack_check());
  QV_TRY(Expr lhs, parse_or(p));
  while (p.is_ident("xor")) {
    p.advance();
    QV_TRY(Expr rhs, parse_or(p));
    QV_TRY(lhs, binop(BinOp::Xor, std::move(lhs), std::move(rhs)));
  }
  return lhs;
}

Result<Expr> parse_primary(Parser& p) {
  const Tok& t = p.peek();
  switch (t.kind) {
    case TokKind::Int: return Expr(Expr::Int{p.advance().int_value});
    case TokKind::Float: return Expr(Expr::Float{p.advance().float_value});
    case TokKind::Str: return Expr(Expr::Str{p.advance().text});
    case TokKind::LParen: {
      p.advance();
      QV_TRY(Expr inner, parse_expr(p));
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      return inner;
    }
    case TokKind::Dot: {
      p.advance();
      std::vector<std::string> path;
      QV_TRY(std::string first, p.consume_ident());
      path.push_back(std::move(first));
      while (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
        p.advance();
        QV_TRY(std::string next, p.consume_ident());
        path.push_back(std::move(next));
      }
      return Expr(Expr::WithRead{std::move(path)});
    }
    case TokKind::Ident: {
      QV_TRY(std::optional<Expr> reserved, parse_reserved_primary(p));
      if (reserved) return std::move(*reserved);
      return parse_name_primary(p);
    }
    default:
      return fail("unexpected token in expression: " + tok_debug(t));
  }
}

Result<std::vector<Expr>> parse_arg_list(Parser& p) {
  std::vector<Expr> args;
  if (p.at(TokKind::RParen)) return args;
  QV_TRY(Expr first, parse_expr(p));
  args.push_back(std::move(first));
  while (p.at(TokKind::Comma)) {
    p.advance();
    QV_TRY(Expr next, parse_expr(p));
    args.push_back(std::move(next));
  }
  return args;
}

}  // namespace quorvel::vba
