// Object expressions of Set and With, With blocks and the statements inside
// them that begin with a dot.
#include "parser/parse_forms.h"
#include "types/unicode.h"

namespace quorvel::vba {

namespace {

// An object expression with the levels of nodes it holds, so that nested
// Unions and long suffix chains are refused before the tree gets deep.
struct Object {
  ObjectExpr expr;
  uint32_t depth = 1;
};

using ObjectResult = Result<std::optional<Object>>;

Result<void> check_object_depth(uint32_t depth) {
  if (depth > kMaxExprDepth) return fail(std::string(kExprTooDeep));
  return {};
}

// Steps over an unmodelled SpecialCells argument list: through the next ")",
// never past the end of the statement.
void skip_through_rparen(Parser& p) {
  while (!p.at_stmt_end()) {
    if (p.advance().kind == TokKind::RParen) return;
  }
}

// suffix -> { "." ( "Areas" "(" expr ")" | "SpecialCells" "(" arg ")" ) }
ObjectResult object_suffix(Parser& p, Object object) {
  while (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
    const bool areas = p.is_ident_at(1, "areas");
    if (!areas && !p.is_ident_at(1, "specialcells")) break;
    QV_TRY_VOID(check_object_depth(object.depth + 1));
    p.advance();
    p.advance();
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    if (areas) {
      QV_TRY(Expr index, parse_expr(p));
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      object.expr = ObjectExpr::Areas{std::move(object.expr), std::move(index)};
    } else {
      const Tok& arg = p.peek();
      const bool visible = (arg.kind == TokKind::Int && arg.int_value == 12) || p.is_ident("xlcelltypevisible");
      if (!visible) {
        skip_through_rparen(p);
        return std::optional<Object>{};
      }
      p.advance();
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      object.expr = ObjectExpr::VisibleCells{std::move(object.expr)};
    }
    ++object.depth;
  }
  return std::optional<Object>{std::move(object)};
}

// Sheets(k).Cells( or Worksheets(k).Cells( at the cursor, k a literal.
bool at_sheet_cells(const Parser& p) {
  return (p.is_ident("sheets") || p.is_ident("worksheets")) && p.at(TokKind::LParen, 1) &&
         (p.at(TokKind::Str, 2) || p.at(TokKind::Int, 2)) && p.at(TokKind::RParen, 3) && p.at(TokKind::Dot, 4) &&
         p.is_ident_at(5, "cells") && p.at(TokKind::LParen, 6);
}

// object -> "Range" "(" string ")" suffix | "Union" "(" object { "," object } ")" suffix
//         | [ ("Sheets" | "Worksheets") "(" key ")" "." ] "Cells" "(" r "," c ")" suffix
//         | ("Sheets" | "Worksheets") "(" key ")"
//         | name suffix
ObjectResult object_expr(Parser& p, uint32_t level) {
  if (!p.at(TokKind::Ident)) return std::optional<Object>{};
  if ((p.is_ident("cells") && p.at(TokKind::LParen, 1)) || at_sheet_cells(p)) {
    std::optional<Expr> sheet;
    if (!p.is_ident("cells")) {
      p.advance();
      p.advance();
      QV_TRY(sheet, parse_sheet_key(p));
      p.advance();
      p.advance();
    }
    p.advance();
    QV_TRY(RowCol cell, paren_row_col(p));
    QV_TRY(std::optional<Object> cells,
           object_suffix(p, Object{ObjectExpr::Cells{std::move(cell.row), std::move(cell.col), std::move(sheet)}, 1}));
    // Any other member (.Offset, .Resize, .EntireRow) is outside the model.
    if (p.at(TokKind::Dot)) return std::optional<Object>{};
    return cells;
  }
  // A sheet with no member after it; Sheets(k).Range(...) and the like are unmodelled.
  if ((p.is_ident("sheets") || p.is_ident("worksheets")) && p.at(TokKind::LParen, 1) &&
      (p.at(TokKind::Str, 2) || p.at(TokKind::Int, 2)) && p.at(TokKind::RParen, 3) && !p.at(TokKind::Dot, 4)) {
    p.advance();
    p.advance();
    QV_TRY(Expr key, parse_sheet_key(p));
    p.advance();
    return std::optional<Object>{Object{ObjectExpr::Sheet{std::move(key)}, 1}};
  }
  // No cursor is kept: the active cell and the selection are unmodelled.
  if (p.is_ident("activecell") || p.is_ident("selection")) return std::optional<Object>{};
  if (p.is_ident("range")) {
    p.advance();
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    QV_TRY(std::string address, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    return object_suffix(p, Object{ObjectExpr::Range{to_upper(address)}, 1});
  }
  if (p.is_ident("union")) {
    QV_TRY_VOID(check_object_depth(level + 1));
    QV_TRY_VOID(expr_stack_check());
    p.advance();
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    ObjectExpr::Union u;
    uint32_t depth = 1;
    while (true) {
      QV_TRY(std::optional<Object> item, object_expr(p, level + 1));
      if (!item) return std::optional<Object>{};
      depth = std::max(depth, item->depth + 1);
      QV_TRY_VOID(check_object_depth(depth));
      u.items.push_back(std::move(item->expr));
      if (!p.at(TokKind::Comma)) break;
      p.advance();
    }
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    return object_suffix(p, Object{std::move(u), depth});
  }
  std::string name = p.advance().text;
  // Cells(1, 1), Worksheets("Data"), Intersect(...) and other calls.
  if (p.at(TokKind::LParen)) return std::optional<Object>{};
  return object_suffix(p, Object{ObjectExpr::Var{std::move(name)}, 1});
}

Result<std::optional<ObjectExpr>> strip_depth(std::optional<Object> object) {
  if (!object) return std::optional<ObjectExpr>{};
  return std::optional<ObjectExpr>{std::move(object->expr)};
}

// Body and "End With" of a block whose statement end has been read.
Result<Body> with_body(Parser& p) {
  QV_TRY(Body body, parse_stmts(p, BlockEnd::With));
  QV_TRY_VOID(p.consume_end_kw("with"));
  p.skip_nl();
  return body;
}

// A target outside the model: only its own statement is skipped, so a body
// (and End With) after a colon on the same line is read.
Result<Stmt> finish_unmodelled_with(Parser& p) {
  p.skip_to_stmt_end();
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, with_body(p));
  return Stmt::With{WithTarget::Unmodelled{}, std::move(body)};
}

}  // namespace

Result<std::optional<ObjectExpr>> parse_object_expr(Parser& p) {
  QV_TRY(std::optional<Object> object, object_expr(p, 0));
  return strip_depth(std::move(object));
}

Result<std::optional<ObjectExpr>> parse_object_suffix(Parser& p, ObjectExpr object) {
  QV_TRY(std::optional<Object> result, object_suffix(p, Object{std::move(object), 1}));
  return strip_depth(std::move(result));
}

// with -> "With" target stmt_end body "End" "With"
Result<Stmt> parse_with(Parser& p) {
  QV_TRY_VOID(p.expect_ident("with"));
  if (p.is_ident("cells") && p.at(TokKind::LParen, 1)) {
    p.advance();
    QV_TRY(RowCol cell, paren_row_col(p));
    return finish_with(p, WithTarget::Cells{std::move(cell.row), std::move(cell.col)});
  }
  if (p.is_ident("range") || p.is_ident("union")) {
    QV_TRY(std::optional<ObjectExpr> object, parse_object_expr(p));
    if (!object) return finish_unmodelled_with(p);
    return finish_with(p, WithTarget::Object{std::move(*object)});
  }
  if (p.is_ident("sheets") || p.is_ident("worksheets")) {
    p.advance();
    if (!p.at(TokKind::LParen)) return finish_unmodelled_with(p);
    p.advance();
    QV_TRY(std::string name, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    QV_TRY_VOID(p.eat_stmt_end());
    QV_TRY(Body body, with_body(p));
    return Stmt::WithSheet{std::move(name), std::move(body)};
  }
  if (p.at(TokKind::Ident) &&
      (p.at(TokKind::Colon, 1) || p.at(TokKind::Newline, 1) || p.at(TokKind::Eof, 1))) {
    // `With ws: .Value = 1: End With` is a whole block on one line.
    std::string name = p.advance().text;
    if (name == "activecell" || name == "selection") return finish_with(p, WithTarget::Unmodelled{});
    return finish_with(p, WithTarget::Var{std::move(name)});
  }
  return finish_unmodelled_with(p);
}

Result<Stmt> finish_with(Parser& p, WithTarget target) {
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(Body body, with_body(p));
  return Stmt::With{std::move(target), std::move(body)};
}

// dot_stmt -> "." ( Range(x) chain | Cells(r, c) chain | name chain ) [ "=" expr ]
Result<Stmt> parse_with_dot_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  if (!p.at(TokKind::Ident)) {
    p.skip_to_stmt_end();
    return Stmt::Notice{"With-block dotted statement is not recognized and was skipped"};
  }
  if (p.is_ident("range") && p.at(TokKind::LParen, 1)) {
    p.advance();
    p.advance();
    QV_TRY(std::string address, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    std::vector<std::string> path;
    parse_dot_field_chain(p, path);
    return finish_with_dot(p, WithMember::Range{std::move(address), std::move(path)}, "range");
  }
  if (p.is_ident("cells") && p.at(TokKind::LParen, 1)) {
    p.advance();
    QV_TRY(RowCol cell, paren_row_col(p));
    std::vector<std::string> path;
    parse_dot_field_chain(p, path);
    return finish_with_dot(p, WithMember::Cells{std::move(cell.row), std::move(cell.col), std::move(path)}, "cells");
  }
  QV_TRY(std::vector<std::string> path, parse_member_path(p));
  std::string display = path[0];
  for (size_t i = 1; i < path.size(); ++i) display += "." + path[i];
  return finish_with_dot(p, WithMember::Path{std::move(path)}, std::move(display));
}

Result<Stmt> finish_with_dot(Parser& p, WithMember member, std::string display) {
  if (p.at(TokKind::Eq)) {
    p.advance();
    QV_TRY(Expr value, parse_expr(p));
    return Stmt::WithAssign{std::move(member), std::move(value)};
  }
  if (const auto* path = member.get_if<WithMember::Path>();
      path && path->path.size() == 1 && (path->path[0] == "activate" || path->path[0] == "select") &&
      p.at_stmt_end()) {
    return Stmt::SheetActivate{std::nullopt, path->path[0] == "select"};
  }
  p.skip_to_stmt_end();
  return Stmt::Notice{"With-block '." + display + "' read without assignment has no effect"};
}

}  // namespace quorvel::vba
