// Sheets / Worksheets / Workbooks forms, Application statements and reads,
// WorksheetFunction calls and MsgBox.
#include "parser/parse_forms.h"
#include "types/unicode.h"

namespace quorvel::vba {

namespace {

// Turns the sheet, workbook, Application, WorksheetFunction and MsgBox forms into Stmt and Expr
// nodes. The sheet routines first read what names the sheet, a literal key or a workbook and sheet
// pair, then hand it to parse_sheet_property_write or parse_sheet_property_read, which read the
// member after the dot and build the node. The shared state is the cursor in Parser, so each
// routine must start on the token where the one before it stopped. A failed step returns at once.
// Statements can answer an unsupported member with a Notice and let the parse go on, while reads
// fail.
enum class SheetMember : uint8_t { Activate, Cells, Delete, Name, Paste, Protect, Range, Select, Unprotect };

constexpr WordTable<SheetMember, 9> kSheetMembers = {{
    {"activate", SheetMember::Activate},
    {"cells", SheetMember::Cells},
    {"delete", SheetMember::Delete},
    {"name", SheetMember::Name},
    {"paste", SheetMember::Paste},
    {"protect", SheetMember::Protect},
    {"range", SheetMember::Range},
    {"select", SheetMember::Select},
    {"unprotect", SheetMember::Unprotect},
}};
// A new member goes in at its alphabetical place, in lower case, with the table size raised to
// match; an entry out of order stops the build here.
static_assert(words_sorted(kSheetMembers));

constexpr std::string_view kWorkbooksNotice =
    "Workbooks(...) is only supported followed by .Worksheets(...)/.Sheets(...)";

// "(" key ")"
Result<Expr> paren_key(Parser& p) {
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(Expr key, parse_sheet_key(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  return key;
}

// "(" r "," c ")" "." "Value"
Result<RowCol> cells_value(Parser& p) {
  QV_TRY(RowCol cell, paren_row_col(p));
  // The .Value must be spelled out, for reads and writes alike: Cells(1, 2) with nothing after it
  // fails here.
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY_VOID(p.expect_ident("value"));
  return cell;
}

// "Workbooks" "(" k1 ")" "." [ ("Worksheets" | "Sheets") "(" k2 ")" ]: the
// designator, or none when another member follows the dot.
Result<std::optional<Expr>> workbook_ref(Parser& p) {
  QV_TRY_VOID(p.expect_ident("workbooks"));
  QV_TRY(Expr book, paren_key(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  // An empty optional is not a failure. The cursor stays on the word after the dot, so a statement
  // can skip from there and a read can name that token in its message.
  if (!p.is_ident("worksheets") && !p.is_ident("sheets")) return std::optional<Expr>{};
  p.advance();
  QV_TRY(Expr sheet, paren_key(p));
  return std::optional<Expr>{Expr::WorkbookRef{std::move(book), std::move(sheet)}};
}

// add -> "Add" [ "(" args ")" ] [ "." "Name" "=" e ] | "Add" args
// Before:=, After:= and Count:= are dropped.
Result<Stmt> sheets_add(Parser& p) {
  if (p.at(TokKind::LParen)) {
    // Counts parentheses so that a nested call does not end the skip early: for (After:=Sheets(1))
    // depth goes 1, 2, 1, 0 and the loop stops just past the outer parenthesis. The first token is
    // known to be an opening one, so depth is 1 before a closing one can lower it. Newline and Eof
    // end the loop when a parenthesis is left open.
    size_t depth = 0;
    do {
      if (p.at(TokKind::LParen)) ++depth;
      else if (p.at(TokKind::RParen)) --depth;
      p.advance();
    } while (depth > 0 && !p.at(TokKind::Newline) && !p.at(TokKind::Eof));
  }
  // Looks at all three tokens before consuming one, so a .Name without an equals sign falls
  // through to the plain form below.
  if (p.at(TokKind::Dot) && p.is_ident_at(1, "name") && p.at(TokKind::Eq, 2)) {
    p.advance();
    p.advance();
    p.advance();
    QV_TRY(Expr name, parse_expr(p));
    return Stmt::SheetsAdd{std::move(name)};
  }
  // Covers the arguments written without parentheses as well as whatever else is left of the
  // statement.
  p.skip_to_stmt_end();
  return Stmt::SheetsAdd{};
}

}  // namespace

// key -> integer | string
Result<Expr> parse_sheet_key(Parser& p) {
  // Literal keys alone are accepted, so a variable or a computed name fails. Nothing is consumed
  // on failure, and t is still the current token when the message is built.
  const Tok& t = p.peek();
  if (t.kind == TokKind::Int) return Expr::Int{p.advance().int_value};
  if (t.kind == TokKind::Str) return Expr::Str{p.advance().text};
  return fail("expected a sheet name or index, got " + tok_debug(t));
}

// sheets_stmt -> ("Sheets" | "Worksheets") ( "." member ... | "(" key ")" sheet_write )
Result<Stmt> parse_sheets_stmt(Parser& p) {
  // The keyword is passed over unchecked: the caller must already have seen Sheets or Worksheets
  // here.
  p.advance();
  if (p.at(TokKind::Dot)) {
    p.advance();
    QV_TRY(std::string member, p.consume_ident());
    if (member == "add") return sheets_add(p);
    p.skip_to_stmt_end();
    return Stmt::Notice{"Sheets." + member + " is not implemented"};
  }
  QV_TRY(Expr key, paren_key(p));
  return parse_sheet_property_write(p, std::move(key));
}

// sheet_write -> "." ( Cells(r, c).Value = e | Range(a).Value|Formula = e
//                    | Paste Destination:=Range(a) | Delete | [Un]Protect args
//                    | Activate | Select args | Name = e )
Result<Stmt> parse_sheet_property_write(Parser& p, Expr designator) {
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string member, p.consume_ident());
  // An unknown member becomes a Notice and the rest of the statement is skipped, but a known
  // member with bad syntax after it fails the parse.
  std::optional<SheetMember> m = find_word(kSheetMembers, member);
  if (!m) {
    p.skip_to_stmt_end();
    return Stmt::Notice{"Sheets(...)." + member + " is not implemented"};
  }
  switch (*m) {
    case SheetMember::Cells: {
      QV_TRY(auto cell, cells_value(p));
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(Expr value, parse_expr(p));
      return Stmt::SheetCellWrite{std::move(designator), std::move(cell.row), std::move(cell.col), std::move(value)};
    }
    case SheetMember::Range: {
      QV_TRY_VOID(p.expect_tok(TokKind::LParen));
      QV_TRY(std::string address, p.consume_str());
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      QV_TRY_VOID(p.expect_tok(TokKind::Dot));
      QV_TRY(std::string property, p.consume_ident());
      if (property != "value" && property != "formula") {
        return fail("unexpected property after Range(...): " + property);
      }
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(Expr value, parse_expr(p));
      // The flag tells the two properties apart: true for .Formula, false for .Value.
      return Stmt::SheetRangeWrite{std::move(designator), std::move(address), property == "formula",
                                   std::move(value)};
    }
    case SheetMember::Paste: {
      // The argument must be named and its range given as a string literal, as in Paste
      // Destination:=Range("B2").
      QV_TRY_VOID(p.expect_ident("destination"));
      QV_TRY_VOID(p.expect_tok(TokKind::ColonEq));
      QV_TRY_VOID(p.expect_ident("range"));
      QV_TRY_VOID(p.expect_tok(TokKind::LParen));
      QV_TRY(std::string destination, p.consume_str());
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      return Stmt::SheetPaste{std::move(designator), std::move(destination)};
    }
    case SheetMember::Delete:
      return Stmt::SheetDelete{std::move(designator)};
    case SheetMember::Activate:
      return Stmt::SheetActivate{std::move(designator), false};
    case SheetMember::Select:
      // Replace:= changes nothing with one sheet selected at a time.
      p.skip_to_stmt_end();
      // Select shares its node with Activate; the flag is true for Select.
      return Stmt::SheetActivate{std::move(designator), true};
    case SheetMember::Name: {
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(Expr name, parse_expr(p));
      return Stmt::SheetRename{std::move(designator), std::move(name)};
    }
    case SheetMember::Protect:
    case SheetMember::Unprotect: {
      // Stays empty unless the scan finds UserInterfaceOnly, the one argument kept from the list.
      std::optional<Expr> ui_only;
      QV_TRY_VOID(scan_args_keeping(p, "userinterfaceonly", ui_only));
      return Stmt::SheetProtect{std::move(designator), *m == SheetMember::Protect, std::move(ui_only)};
    }
  }
  // Each enumerator has a case that returns, so this line just closes the function; a new
  // enumerator needs its own case above.
  return fail("unreachable sheet member");
}

// sheet_read -> ("Sheets" | "Worksheets") "(" key ")" sheet_property_read
Result<Expr> parse_sheet_cell_read(Parser& p) {
  p.advance();
  QV_TRY(Expr key, paren_key(p));
  return parse_sheet_property_read(p, std::move(key));
}

// sheet_property_read -> "." ( Cells(r, c).Value | Range(a).Value )
Result<Expr> parse_sheet_property_read(Parser& p, Expr designator) {
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string member, p.consume_ident());
  if (member == "cells") {
    QV_TRY(auto cell, cells_value(p));
    return Expr::SheetCellRead{std::move(designator), std::move(cell.row), std::move(cell.col)};
  }
  if (member == "range") {
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    QV_TRY(std::string address, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    QV_TRY_VOID(p.expect_tok(TokKind::Dot));
    QV_TRY_VOID(p.expect_ident("value"));
    // Upper case makes "b2:c3" and "B2:C3" give the same address in the node.
    return Expr::SheetRangeRead{std::move(designator), to_upper(address)};
  }
  return fail("unexpected property after sheet reference: " + member);
}

// workbook_stmt -> "Workbooks" "(" key ")" "." ( ("Worksheets" | "Sheets") "(" key ")" sheet_write | other )
Result<Stmt> parse_workbook_qualified_stmt(Parser& p) {
  QV_TRY(std::optional<Expr> designator, workbook_ref(p));
  if (!designator) {
    p.skip_to_stmt_end();
    return Stmt::Notice{std::string(kWorkbooksNotice)};
  }
  return parse_sheet_property_write(p, std::move(*designator));
}

// Reads the same designator as the statement form, but fails where that one gives a Notice,
// because an expression has to yield a value.
Result<Expr> parse_workbook_qualified_read(Parser& p) {
  QV_TRY(std::optional<Expr> designator, workbook_ref(p));
  if (!designator) {
    return fail("expected Worksheets(...)/Sheets(...) after Workbooks(...), got " + tok_debug(p.peek()));
  }
  return parse_sheet_property_read(p, std::move(*designator));
}

// application_stmt -> "Application" "." ( "Calculation" "=" word | "WorksheetFunction" wsf | prop "=" expr )
Result<Stmt> parse_application_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_ident("application"));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string property, p.consume_ident());
  if (property == "calculation") {
    QV_TRY_VOID(p.expect_tok(TokKind::Eq));
    QV_TRY(std::string mode, p.consume_ident());
    // The flag is true for modes without "automatic" in their name: xlcalculationmanual gives
    // true, while xlcalculationautomatic and xlcalculationsemiautomatic give false.
    return Stmt::SetCalculation{mode.find("automatic") == std::string::npos};
  }
  if (property == "worksheetfunction") return parse_wsf_call_stmt(p);
  // Other properties are taken by name without a check, but they must be assignments; a method
  // call fails here for want of the equals sign.
  QV_TRY_VOID(p.expect_tok(TokKind::Eq));
  QV_TRY(Expr value, parse_expr(p));
  return Stmt::ApplicationSet{std::move(property), std::move(value)};
}

// application_read -> "Application" "." "WorksheetFunction" wsf
Result<Expr> parse_application_wsf_expr(Parser& p) {
  QV_TRY_VOID(p.expect_ident("application"));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY_VOID(p.expect_ident("worksheetfunction"));
  return parse_wsf_expr(p);
}

// wsf -> [ "WorksheetFunction" ] "." name "(" [ args ] ")"
Result<Expr> parse_wsf_expr(Parser& p) {
  // The word is optional because the Application forms have already consumed it, while a form
  // without that prefix still has it at the cursor.
  if (p.is_ident("worksheetfunction")) p.advance();
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string name, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(std::vector<Expr> args, parse_arg_list(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  // The prefix keeps these names apart from plain calls: WorksheetFunction.Sum(1, 2) becomes a
  // call of wsf_sum with two arguments.
  return Expr::Call{"wsf_" + name, std::move(args)};
}

// As a statement the result goes to the variable "_".
Result<Stmt> parse_wsf_call_stmt(Parser& p) {
  QV_TRY(Expr call, parse_wsf_expr(p));
  return Stmt::Assign{"_", std::move(call), {}};
}

// msgbox -> "MsgBox" prompt { "," expr }
Result<Stmt> parse_msgbox(Parser& p) {
  QV_TRY_VOID(p.expect_ident("msgbox"));
  QV_TRY(Expr prompt, parse_expr(p));
  // Further arguments are parsed in full and then dropped, so commas inside a nested call stay
  // with that call and a malformed argument still fails. MsgBox "hi", 4, "t" goes round twice and
  // keeps "hi".
  while (p.at(TokKind::Comma)) {
    p.advance();
    QV_TRY(Expr dropped, parse_expr(p));
    (void)dropped;
  }
  return Stmt::MsgBox{std::move(prompt)};
}

}  // namespace quorvel::vba
