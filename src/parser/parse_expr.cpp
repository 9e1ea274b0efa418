// Expression parser: binary operators by precedence climbing over one
// priority table; primaries and the object-model words that open them.
#include <algorithm>
#include <iterator>

#include "parser/parse_internal.h"

namespace quorvel::vba {

namespace {

Result<Expr> binop(BinOp op, Expr lhs, Expr rhs) {
  return check_depth(Expr::BinOp{op, std::move(lhs), std::move(rhs)});
}

// Binding strength of each binary operator, indexed by BinOp (ORDER BinOp).
// An operator joins the expression being read while its left priority is
// above the caller's limit; its right operand is read with the right priority
// as the limit. Equal sides make every operator left-associative.
struct Priority {
  uint8_t left;
  uint8_t right;
};
constexpr Priority kPriority[] = {
    {7, 7},    // Add
    {7, 7},    // Sub
    {10, 10},  // Mul
    {10, 10},  // Div
    {8, 8},    // Mod
    {9, 9},    // IntDiv
    {12, 12},  // Pow
    {5, 5},    // Eq
    {5, 5},    // Ne
    {5, 5},    // Lt
    {5, 5},    // Le
    {5, 5},    // Gt
    {5, 5},    // Ge
    {6, 6},    // Concat
    {3, 3},    // And
    {2, 2},    // Or
    {1, 1},    // Xor
};
static_assert(std::size(kPriority) == static_cast<size_t>(BinOp::Xor) + 1);

// "Not" sits between the comparisons and "And". It opens an operand only
// where an And operand may start; after a comparison or a tighter operator
// the word is read as a plain name.
constexpr uint8_t kNotPriority = 4;
// Unary minus binds tighter than "*" and looser than "^"; as the right
// operand of "^" it takes only a signed primary.
constexpr uint8_t kNegPriority = 11;

std::optional<BinOp> binop_at(const Parser& p) {
  const Tok& t = p.peek();
  switch (t.kind) {
    case TokKind::Plus: return BinOp::Add;
    case TokKind::Minus: return BinOp::Sub;
    case TokKind::Star: return BinOp::Mul;
    case TokKind::Slash: return BinOp::Div;
    case TokKind::Backslash: return BinOp::IntDiv;
    case TokKind::Caret: return BinOp::Pow;
    case TokKind::Amp: return BinOp::Concat;
    case TokKind::Eq: return BinOp::Eq;
    case TokKind::Ne: return BinOp::Ne;
    case TokKind::Lt: return BinOp::Lt;
    case TokKind::Le: return BinOp::Le;
    case TokKind::Gt: return BinOp::Gt;
    case TokKind::Ge: return BinOp::Ge;
    case TokKind::Ident:
      if (t.text == "mod") return BinOp::Mod;
      if (t.text == "and") return BinOp::And;
      if (t.text == "or") return BinOp::Or;
      if (t.text == "xor") return BinOp::Xor;
      return std::nullopt;
    default: return std::nullopt;
  }
}

Result<Expr> subexpr(Parser& p, uint8_t limit);

// operand -> "not" subexpr | "-" subexpr | primary [ "is" "nothing" ]
Result<Expr> parse_operand(Parser& p, uint8_t limit) {
  if (limit <= kNotPriority && p.is_ident("not")) {
    p.advance();
    QV_TRY(Expr operand, subexpr(p, kNotPriority));
    return check_depth(Expr::Not{std::move(operand)});
  }
  if (p.at(TokKind::Minus)) {
    p.advance();
    QV_TRY(Expr operand, subexpr(p, std::max(limit, kNegPriority)));
    return check_depth(Expr::Neg{std::move(operand)});
  }
  QV_TRY(Expr e, parse_primary(p));
  if (limit <= kNotPriority && e.is<Expr::Var>() && p.is_ident("is") && p.is_ident_at(1, "nothing")) {
    p.advance();
    p.advance();
    return Expr(Expr::IsNothing{std::move(e.as<Expr::Var>().name)});
  }
  return e;
}

// subexpr -> operand { binop subexpr }   (operators above `limit` only)
Result<Expr> subexpr(Parser& p, uint8_t limit) {
  QV_TRY_VOID(expr_stack_check());
  QV_TRY(Expr lhs, parse_operand(p, limit));
  while (auto op = binop_at(p)) {
    const Priority prio = kPriority[static_cast<size_t>(*op)];
    if (prio.left <= limit) break;
    p.advance();
    QV_TRY(Expr rhs, subexpr(p, prio.right));
    QV_TRY(lhs, binop(*op, std::move(lhs), std::move(rhs)));
  }
  return lhs;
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
    QV_TRY(std::vector<std::string> path, parse_member_path(p));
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

// expr -> subexpr, every binary operator allowed
Result<Expr> parse_expr(Parser& p) { return subexpr(p, 0); }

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
      QV_TRY(std::vector<std::string> path, parse_member_path(p));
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

// path -> name chain
Result<std::vector<std::string>> parse_member_path(Parser& p) {
  std::vector<std::string> path;
  QV_TRY(std::string first, p.consume_ident());
  path.push_back(std::move(first));
  parse_dot_field_chain(p, path);
  return path;
}

// chain -> { "." name }
void parse_dot_field_chain(Parser& p, std::vector<std::string>& path) {
  while (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
    p.advance();
    path.push_back(p.advance().text);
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
