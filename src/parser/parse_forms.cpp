// Interim bodies for the declaration, jump and object-model forms.
#include "parser/parse_internal.h"

namespace quorvel::vba {

namespace {
// Makes the shared error for the parse bodies below. The Result<void> is only a carrier: its
// success value is not used, and each caller takes out .error() and wraps it again, because the
// same error has to travel in results of different value types (Stmt, Expr, ArrayDim and others).
Result<void> not_yet(std::string_view form) {
  // A string_view cannot be joined to a literal with +, so the name is copied into a std::string
  // first. not_yet("parse_dim") carries the text "parse_dim: form not supported yet".
  return fail(std::string(form) + ": form not supported yet");
}
}  // namespace

// The parser parameter is unnamed because no token is read: the error comes back with the cursor
// still on the first word of the statement. The same holds for the other bodies here, so a caller
// cannot count on progress after a failure.
Result<Stmt> parse_dim(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_dim").error());
}

Result<Stmt> parse_dim_declarator(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_dim_declarator").error());
}

Result<ArrayDim> parse_array_dim(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_array_dim").error());
}

// A plain bool leaves no room for an error, so this one answers false for each name instead of
// failing. A caller that branches on it takes the path for a type that is not built in.
bool is_vba_builtin_type(std::string_view /*name*/) { return false; }

Result<Stmt> parse_redim(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_redim").error());
}

Result<Stmt> parse_const(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_const").error());
}

Result<Stmt> parse_erase(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_erase").error());
}

Result<Stmt> parse_on_error(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_on_error").error());
}

Result<Stmt> parse_err_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_err_stmt").error());
}

Result<Stmt> parse_exit(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_exit").error());
}

Result<Stmt> parse_call_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_call_stmt").error());
}

Result<Stmt> parse_goto(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_goto").error());
}

Result<Stmt> parse_resume(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_resume").error());
}

Result<Stmt> parse_range_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_range_stmt").error());
}

Result<Stmt> parse_cell_write_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_cell_write_stmt").error());
}

Result<Expr> parse_range_expr(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_range_expr").error());
}

Result<Expr> parse_cells_expr(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_cells_expr").error());
}

// The node is taken by value, so a caller that moved its expression in does not get it back with
// the error.
Result<Expr> parse_rows_cols_count(Parser& /*p*/, std::string_view /*keyword*/, Expr /*node*/) {
  return std::unexpected(not_yet("parse_rows_cols_count").error());
}

Result<Expr> parse_sheet_key(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_sheet_key").error());
}

Result<Stmt> parse_sheets_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_sheets_stmt").error());
}

Result<Stmt> parse_sheet_property_write(Parser& /*p*/, Expr /*designator*/) {
  return std::unexpected(not_yet("parse_sheet_property_write").error());
}

Result<Expr> parse_sheet_cell_read(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_sheet_cell_read").error());
}

Result<Expr> parse_sheet_property_read(Parser& /*p*/, Expr /*designator*/) {
  return std::unexpected(not_yet("parse_sheet_property_read").error());
}

Result<Stmt> parse_workbook_qualified_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_workbook_qualified_stmt").error());
}

Result<Expr> parse_workbook_qualified_read(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_workbook_qualified_read").error());
}

Result<Stmt> parse_application_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_application_stmt").error());
}

Result<Expr> parse_application_wsf_expr(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_application_wsf_expr").error());
}

Result<Expr> parse_wsf_expr(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_wsf_expr").error());
}

Result<Stmt> parse_wsf_call_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_wsf_call_stmt").error());
}

Result<Stmt> parse_msgbox(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_msgbox").error());
}

// Fails with an error and not with an empty optional. The two differ for callers: an empty
// optional is a successful parse of an object outside the model, which parse_with turns into an
// unmodelled block, while an error ends the parse of the statement.
Result<std::optional<ObjectExpr>> parse_object_expr(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_object_expr").error());
}

Result<std::optional<ObjectExpr>> parse_object_suffix(Parser& /*p*/, ObjectExpr /*object*/) {
  return std::unexpected(not_yet("parse_object_suffix").error());
}

Result<Stmt> parse_with(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_with").error());
}

// The error is returned before the block body is looked at, so the statements up to End With
// remain unread.
Result<Stmt> finish_with(Parser& /*p*/, WithTarget /*target*/) {
  return std::unexpected(not_yet("finish_with").error());
}

Result<Stmt> parse_with_dot_stmt(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_with_dot_stmt").error());
}

Result<std::vector<std::string>> parse_dot_field_chain(Parser& /*p*/) {
  return std::unexpected(not_yet("parse_dot_field_chain").error());
}

Result<Stmt> finish_with_dot(Parser& /*p*/, WithMember /*member*/, std::string /*display*/) {
  return std::unexpected(not_yet("finish_with_dot").error());
}

}  // namespace quorvel::vba
