// The token cursor and the parse routines shared by the front-end files.
// Routines take the cursor, leave it on the first token they did not use and
// return a node or a failure message; none of the statement routines eats the
// statement end unless it says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.h"
#include "parser/lexer.h"
#include "types/result.h"

namespace quorvel::vba {

inline constexpr std::string_view kExprTooDeep = "expression too deeply nested";
inline constexpr std::string_view kBlocksTooDeep = "blocks too deeply nested";

struct Parser {
  std::vector<Tok> tokens;        // the last one is Eof
  std::vector<SourceSpan> spans;  // one per token; never empty
  size_t pos = 0;
  uint32_t block_depth = 0;  // statements open around the cursor
  // Single-line If branches open around the cursor: there the word Else
  // also ends a statement.
  uint32_t single_line_if = 0;

  // Token at pos + k; Eof beyond the end.
  const Tok& peek(size_t k = 0) const;
  bool at(TokKind kind, size_t k = 0) const { return peek(k).kind == kind; }
  // Span at pos; the last span beyond the end.
  SourceSpan current_span() const;
  // The current token (Eof beyond the end), then moves on.
  const Tok& advance();
  void skip_nl();
  bool is_ident(std::string_view text) const;
  bool is_ident_at(size_t k, std::string_view text) const;
  bool is_elseif() const;
  bool is_end_kw() const;  // "end" followed by "select"

  // "expected {}, got {}"; nothing consumed on failure.
  Result<void> expect_tok(const Tok& t);
  // "expected '{}', got {}"; nothing consumed on failure.
  Result<void> expect_ident(std::string_view keyword);
  // "expected identifier, got {}"; the token is consumed all the same.
  Result<std::string> consume_ident();
  // "expected string literal, got {}"; the token is consumed all the same.
  Result<std::string> consume_str();
  Result<void> consume_end_kw(std::string_view keyword);
  // Eof: nothing; Newline: one; Colon: the run of colons. Else
  // "expected newline, got {}".
  Result<void> eat_stmt_end();
  void skip_to_eol();        // up to and including the next Newline
  // Up to, not including, Colon / Newline / Eof (and Else inside a
  // single-line If branch).
  void skip_to_stmt_end();
  // At Colon / Newline / Eof (or Else inside a single-line If branch).
  bool at_stmt_end() const;
};

// Counts one statement open around the cursor while it lives.
struct BlockGuard {
  Parser& p;
  explicit BlockGuard(Parser& parser) : p(parser) { ++p.block_depth; }
  ~BlockGuard() { --p.block_depth; }
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;
};

// Fails with kExprTooDeep when `e` is deeper than kMaxExprDepth.
Result<Expr> check_depth(Expr e);
// For recursive expression routines: fails with kExprTooDeep when the stack
// runs low.
Result<void> expr_stack_check();

// ---- expressions (parse_expr.cpp) ----
Result<Expr> parse_expr(Parser& p);
Result<Expr> parse_primary(Parser& p);
// A name and the `.name` members after it: `a.b.c` gives {a, b, c}.
Result<std::vector<std::string>> parse_member_path(Parser& p);
// Appends the `.name` members at the cursor to `path`.
void parse_dot_field_chain(Parser& p, std::vector<std::string>& path);
// Expressions separated by commas, up to (not including) a closing
// parenthesis; empty when RParen is current.
Result<std::vector<Expr>> parse_arg_list(Parser& p);

// ---- statements (parse_stmt.cpp, parse_block.cpp) ----

// Fails with kBlocksTooDeep when statements nest deeper than kMaxBlockDepth
// or the stack runs low.
Result<void> enter_block_check(const Parser& p);

// Where a block body stops (the terminator is left for the caller).
enum class BlockEnd : uint8_t {
  Loop,      // "loop"; Eof
  Next,      // "next"; Eof
  ThenBody,  // Eof; "elseif"; "else"; "end" "if"
  ElseBody,  // "end" "if"; Eof
  Case,      // "end" "select"; "case"; Eof
  With,      // "end" "with"; Eof
  Wend,      // "wend"; Eof
};

// One statement at the cursor with its statement end where the form eats one.
Result<Stmt> parse_stmt(Parser& p);
// Statements with spans up to the token that ends the block.
Result<Body> parse_stmts(Parser& p, BlockEnd end);
// A statement that begins with an identifier, without its statement end.
Result<Stmt> parse_simple_stmt_no_eol(Parser& p);
Result<Stmt> parse_ident_stmt(Parser& p);
Result<Stmt> parse_set(Parser& p);

// Block statements (parse_block.cpp); each reads its own terminator.
Result<Stmt> parse_if(Parser& p);
Result<Stmt> parse_for(Parser& p);
Result<Stmt> parse_for_each(Parser& p);
Result<Stmt> parse_do_loop(Parser& p);
Result<Stmt> parse_while_wend(Parser& p);
Result<Stmt> parse_select_case(Parser& p);

// ---- forms of parse_forms*.cpp ----

// Declarations. `kept` marks those of Static and of the module level, whose
// arrays and records outlive the call and the run.
Result<Stmt> parse_dim(Parser& p, bool kept = false);
// The declarators after Dim, Static, Public or Private, as Dim gives them.
Result<Stmt> parse_declarators(Parser& p, bool kept = false);
Result<Stmt> parse_dim_declarator(Parser& p, bool kept = false);
Result<ArrayDim> parse_array_dim(Parser& p);
bool is_vba_builtin_type(std::string_view name);
Result<Stmt> parse_redim(Parser& p);
Result<Stmt> parse_const(Parser& p);
Result<Stmt> parse_erase(Parser& p);

// Error, exit and jump statements. parse_goto and parse_resume are entered at
// their keyword.
Result<Stmt> parse_on_error(Parser& p);
Result<Stmt> parse_err_stmt(Parser& p);
Result<Stmt> parse_exit(Parser& p);
Result<Stmt> parse_call_stmt(Parser& p);
Result<Stmt> parse_goto(Parser& p);
Result<Stmt> parse_resume(Parser& p);

// Range and Cells forms.
struct RowCol {
  Expr row;
  Expr col;
};
// "(" r "," c ")"
Result<RowCol> paren_row_col(Parser& p);
Result<Stmt> parse_range_stmt(Parser& p);
Result<Stmt> parse_cell_write_stmt(Parser& p);
Result<Expr> parse_range_expr(Parser& p);
Result<Expr> parse_cells_expr(Parser& p);
// keyword "rows" or "columns"; node is returned once ".Count" is read.
Result<Expr> parse_rows_cols_count(Parser& p, std::string_view keyword, Expr node);

// Sheets, Workbooks, Application, WorksheetFunction and MsgBox forms.
Result<Expr> parse_sheet_key(Parser& p);
Result<Stmt> parse_sheets_stmt(Parser& p);
// Entered at the Dot after the sheet.
Result<Stmt> parse_sheet_property_write(Parser& p, Expr designator);
Result<Expr> parse_sheet_cell_read(Parser& p);
// Entered at the Dot after the sheet.
Result<Expr> parse_sheet_property_read(Parser& p, Expr designator);
Result<Stmt> parse_workbook_qualified_stmt(Parser& p);
Result<Expr> parse_workbook_qualified_read(Parser& p);
Result<Stmt> parse_application_stmt(Parser& p);
Result<Expr> parse_application_wsf_expr(Parser& p);
Result<Expr> parse_wsf_expr(Parser& p);
Result<Stmt> parse_wsf_call_stmt(Parser& p);
Result<Stmt> parse_msgbox(Parser& p);

// Set object expressions and With blocks. An empty optional is the
// unmodelled mark.
Result<std::optional<ObjectExpr>> parse_object_expr(Parser& p);
Result<std::optional<ObjectExpr>> parse_object_suffix(Parser& p, ObjectExpr object);
// Entered at "with"; returns the block with its End With.
Result<Stmt> parse_with(Parser& p);
Result<Stmt> finish_with(Parser& p, WithTarget target);
// Entered at the Dot that begins a statement; no statement end eaten.
Result<Stmt> parse_with_dot_stmt(Parser& p);
Result<Stmt> finish_with_dot(Parser& p, WithMember member, std::string display);

}  // namespace quorvel::vba
