// Range(...) and Cells(...) statements and reads, Rows.Count / Columns.Count,
// the named-argument scan and the Sort key reader.
#include <algorithm>

#include "parser/parse_forms.h"
#include "types/address.h"
#include "types/unicode.h"

namespace quorvel::vba {

namespace {

// The members that parse_range_stmt has a case for. A new one needs an enumerator, a row in
// kRangeMembers with its size raised, and a case in the switch.
enum class RangeMember : uint8_t {
  Clear, ClearContents, Copy, Delete, EntireColumn, EntireRow, Formula, Insert, Name, Offset,
  Paste, PasteSpecial, Sort, Value,
};

// The size is written out, and it guards the table: with a row too many the initializer does not
// compile, and with one too few the last entry has an empty word, which fails the order check
// below.
constexpr WordTable<RangeMember, 14> kRangeMembers = {{
    {"clear", RangeMember::Clear},
    {"clearcontents", RangeMember::ClearContents},
    {"copy", RangeMember::Copy},
    {"delete", RangeMember::Delete},
    {"entirecolumn", RangeMember::EntireColumn},
    {"entirerow", RangeMember::EntireRow},
    {"formula", RangeMember::Formula},
    {"insert", RangeMember::Insert},
    {"name", RangeMember::Name},
    {"offset", RangeMember::Offset},
    {"paste", RangeMember::Paste},
    {"pastespecial", RangeMember::PasteSpecial},
    {"sort", RangeMember::Sort},
    {"value", RangeMember::Value},
}};
// find_word does a binary search and would miss words in an unsorted table. The comparison is
// strict, so a word listed twice is refused too.
static_assert(words_sorted(kRangeMembers));

// Sorted by word, not by number, which is why 0 comes last. The numbers are stored in CellEnd as
// they are, so changing one changes what readers of that node see.
constexpr WordTable<uint8_t, 4> kDirections = {{
    {"xldown", 1},
    {"xltoleft", 2},
    {"xltoright", 3},
    {"xlup", 0},
}};
static_assert(words_sorted(kDirections));

// "(" string ")": the address as written.
Result<std::string> paren_address(Parser& p) {
  // The case of the address is left alone. Callers that need upper case apply to_upper themselves,
  // and parse_range_expr also keeps the written form for its error message.
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(std::string address, p.consume_str());
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  return address;
}

// Sort's arguments: Key1:=Range("x") gives the key column, Order1:=word
// the order; every other value is parsed and dropped.
Result<Stmt> parse_sort_args(Parser& p, std::string address) {
  // Column 1 and ascending order hold unless an argument changes them. The callback writes into
  // sort by reference, which works because scan_named_args has finished with it before sort is
  // returned.
  Stmt::RangeSort sort{std::move(address), 1, false};
  QV_TRY_VOID(scan_named_args(p, [&](const std::string& name) -> Result<void> {
    // Only a key written as Range("...") is read this way. Another kind of value falls through to
    // the general expression below and key_col keeps its value.
    if (name == "key1" && p.is_ident("range")) {
      p.advance();
      QV_TRY(std::string key, paren_address(p));
      // Quotes around the address inside the string are cut off. For the text "C1" with its
      // quotes, first is 1 and last is 2, so substr(1, 2) gives C1 and the key column is 3. If the
      // text is empty or all quotes, first is npos and bare stays empty; an address that does not
      // parse leaves key_col as it was.
      size_t first = key.find_first_not_of('"');
      size_t last = key.find_last_not_of('"');
      std::string_view bare;
      if (first != std::string::npos) bare = std::string_view(key).substr(first, last - first + 1);
      if (auto cell = parse_sort_key_addr(bare)) sort.key_col = cell->first;
      return {};
    }
    // One word is taken and searched for "descend", so xldescending sets the flag and xlascending
    // clears it. If Order1 is written twice, the later one counts.
    if (name == "order1" && p.at(TokKind::Ident)) {
      sort.descending = p.advance().text.find("descend") != std::string::npos;
      return {};
    }
    // A value that is not wanted must still be parsed: the scan goes on from the token after it,
    // and a syntax error inside it is still reported.
    QV_TRY(Expr dropped, parse_expr(p));
    (void)dropped;
    if (name == "order1") sort.descending = false;
    return {};
  }));
  return sort;
}

// end_tail -> "(" dir ")" "." member   (after "End")
Result<Expr> parse_end_tail(Parser& p, Expr row, Expr col) {
  // Shared by Range(...).End and Cells(...).End, which differ only in where the starting row and
  // column come from. The caller has already read the word End.
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(std::string dir, p.consume_ident());
  std::optional<uint8_t> direction = find_word(kDirections, dir);
  if (!direction) return fail("unknown xl_dir: " + dir);
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string part, p.consume_ident());
  // The last field is false for `.Row` and true for another member such as `.Column`. The flag of
  // CellsFind runs the other way, being true for `.Row`.
  return Expr::CellEnd{std::move(row), std::move(col), *direction, part != "row"};
}

}  // namespace

// Reads both parentheses and the two expressions between them. It serves Cells(r, c) and Offset(r,
// c) alike, so for Offset the pair holds distances and not a position.
Result<RowCol> paren_row_col(Parser& p) {
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(Expr row, parse_expr(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Comma));
  QV_TRY(Expr col, parse_expr(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  return RowCol{std::move(row), std::move(col)};
}

// Values are parsed whether or not they are kept, so the scan stays in step with the tokens. If
// the argument is not written, kept is left untouched, and a caller that passes an empty optional
// can tell that it was absent.
Result<void> scan_args_keeping(Parser& p, std::string_view special, std::optional<Expr>& kept) {
  return scan_named_args(p, [&](const std::string& name) -> Result<void> {
    QV_TRY(Expr value, parse_expr(p));
    if (name == special) kept = std::move(value);
    return {};
  });
}

// Both halves of the pair are uint32_t, so mixing up the order would compile without a warning: C7
// gives first = 3 (column) and second = 7 (row).
std::optional<std::pair<uint32_t, uint32_t>> parse_sort_key_addr(std::string_view text) {
  auto cell = parse_cell_addr(text);
  if (!cell) return std::nullopt;
  return std::pair{cell->col, cell->row};
}

// range_stmt -> "Range" "(" string ")" "." member ...
Result<Stmt> parse_range_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_ident("range"));
  QV_TRY(std::string address, paren_address(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string member, p.consume_ident());
  std::optional<RangeMember> m = find_word(kRangeMembers, member);
  // An unknown member becomes a Notice and not an error. The rest of its statement is skipped, so
  // parsing goes on with the next one.
  if (!m) {
    p.skip_to_stmt_end();
    return Stmt::Notice{"Range property/method '" + member + "' is not implemented"};
  }
  switch (*m) {
    case RangeMember::Value:
    case RangeMember::Formula: {
      // As statements, Value and Formula are accepted only with an assignment. Both give a
      // RangeWrite, and its last field tells them apart.
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(Expr value, parse_expr(p));
      return Stmt::RangeWrite{std::move(address), std::move(value), *m == RangeMember::Formula};
    }
    case RangeMember::Copy: {
      // With no Destination the node holds nullopt for the target. A named destination has to be a
      // Range with a string literal, since its address is stored as text and not as an expression.
      if (!p.is_ident("destination")) return Stmt::RangeCopy{std::move(address), std::nullopt};
      p.advance();
      QV_TRY_VOID(p.expect_tok(TokKind::ColonEq));
      QV_TRY_VOID(p.expect_ident("range"));
      QV_TRY(std::string destination, paren_address(p));
      return Stmt::RangeCopy{std::move(address), std::move(destination)};
    }
    case RangeMember::Paste:
      return Stmt::RangePaste{std::move(address), std::nullopt};
    case RangeMember::PasteSpecial: {
      std::optional<Expr> transpose;
      // Transpose is kept as an expression and not evaluated here; nullopt means the argument was
      // not written.
      QV_TRY_VOID(scan_args_keeping(p, "transpose", transpose));
      return Stmt::RangePaste{std::move(address), std::move(transpose)};
    }
    case RangeMember::Clear:
    case RangeMember::ClearContents:
      return Stmt::RangeClear{std::move(address), *m == RangeMember::ClearContents};
    case RangeMember::Delete:
      return Stmt::RangeDelete{std::move(address)};
    case RangeMember::Insert:
      // Shift:=, CopyOrigin:= are dropped; the statement after a colon is kept.
      p.skip_to_stmt_end();
      return Stmt::RangeInsert{std::move(address)};
    case RangeMember::Offset: {
      QV_TRY(RowCol offset, paren_row_col(p));
      QV_TRY_VOID(p.expect_tok(TokKind::Dot));
      QV_TRY_VOID(p.expect_ident("value"));
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(Expr value, parse_expr(p));
      // This node gets the address in upper case, while the other statements in this switch store
      // it as written.
      return Stmt::RangeOffsetWrite{to_upper(address), std::move(offset.row), std::move(offset.col),
                                    std::move(value)};
    }
    case RangeMember::EntireRow:
    case RangeMember::EntireColumn: {
      QV_TRY_VOID(p.expect_tok(TokKind::Dot));
      QV_TRY(std::string action, p.consume_ident());
      if (action == "clear" || action == "clearcontents") {
        return Stmt::RangeClear{std::move(address), action == "clearcontents"};
      }
      if (action == "delete") return Stmt::RangeDelete{std::move(address)};
      // Skips only to the end of this statement, so one that follows a colon on the same line is
      // still parsed.
      p.skip_to_stmt_end();
      return Stmt::Notice{"EntireRow/EntireColumn." + action + " is not implemented"};
    }
    case RangeMember::Sort:
      return parse_sort_args(p, std::move(address));
    case RangeMember::Name: {
      QV_TRY_VOID(p.expect_tok(TokKind::Eq));
      QV_TRY(std::string name, p.consume_str());
      return Stmt::RangeName{std::move(address), std::move(name)};
    }
  }
  // Each case above returns, so this is reached only if m holds a value outside the enum; it also
  // gives the function a result on that path.
  return fail("unreachable Range member");
}

// cell_write -> "Cells" "(" r "," c ")" "." "Value" "=" expr
Result<Stmt> parse_cell_write_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_ident("cells"));
  QV_TRY(RowCol cell, paren_row_col(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY_VOID(p.expect_ident("value"));
  QV_TRY_VOID(p.expect_tok(TokKind::Eq));
  QV_TRY(Expr value, parse_expr(p));
  return Stmt::CellWrite{std::move(cell.row), std::move(cell.col), std::move(value)};
}

// range_expr -> "Range" "(" string ")" [ "." ( "Value" | "End" end_tail
//                 | "Offset" "(" r "," c ")" "." "Value" ) ]
Result<Expr> parse_range_expr(Parser& p) {
  QV_TRY_VOID(p.expect_ident("range"));
  QV_TRY(std::string written, paren_address(p));
  // The nodes made here carry the upper-case address, while the written one is kept for the error
  // message of End.
  std::string address = to_upper(written);
  // With no member the range stands for itself, for example as a function argument, and becomes a
  // call named range with the address as its one string argument.
  if (!p.at(TokKind::Dot)) {
    std::vector<Expr> args;
    args.push_back(Expr::Str{std::move(address)});
    return Expr::Call{"range", std::move(args)};
  }
  p.advance();
  QV_TRY(std::string member, p.consume_ident());
  if (member == "value") return Expr::RangeRead{std::move(address)};
  if (member == "end") {
    // End starts from the range's top-left cell.
    auto corners = parse_range_addr(address);
    if (!corners) return fail("Range(\"" + written + "\").End needs a cell address");
    // The minimum is taken for each axis on its own, because opposite corners can be given in any
    // order. For C2:B5 the row is min(2, 5) = 2 and the column is min(3, 2) = 2, so the start is
    // B2.
    const uint32_t row = std::min(corners->first.row, corners->second.row);
    const uint32_t col = std::min(corners->first.col, corners->second.col);
    // The corner is wrapped in Int expressions, so parse_end_tail gets the same kind of input as
    // from Cells(r, c).End.
    return parse_end_tail(p, Expr::Int{row}, Expr::Int{col});
  }
  if (member != "offset") return fail("unexpected property after Range(...): " + member);
  QV_TRY(RowCol offset, paren_row_col(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY_VOID(p.expect_ident("value"));
  return Expr::RangeOffsetRead{std::move(address), std::move(offset.row), std::move(offset.col)};
}

// cells_expr -> "Cells" "(" r "," c ")" "." ( "Value" | "End" "(" dir ")" "." member )
//             | "Cells" "." "Find" "(" { name ":=" expr [","] } ")" "." member
Result<Expr> parse_cells_expr(Parser& p) {
  QV_TRY_VOID(p.expect_ident("cells"));
  // A dot straight after Cells means the whole-sheet Find form; otherwise a row and column pair
  // has to follow.
  if (p.at(TokKind::Dot)) {
    p.advance();
    QV_TRY_VOID(p.expect_ident("find"));
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    Expr what = Expr::Str{""};
    // Stopping at Eof keeps an unclosed argument list from looping on; the missing parenthesis is
    // then reported by the check after the loop. Values of arguments other than What are parsed
    // and dropped.
    while (!p.at(TokKind::RParen) && !p.at(TokKind::Eof)) {
      QV_TRY(std::string name, p.consume_ident());
      QV_TRY_VOID(p.expect_tok(TokKind::ColonEq));
      QV_TRY(Expr value, parse_expr(p));
      if (name == "what") what = std::move(value);
      if (p.at(TokKind::Comma)) p.advance();
    }
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    QV_TRY_VOID(p.expect_tok(TokKind::Dot));
    QV_TRY(std::string member, p.consume_ident());
    return Expr::CellsFind{std::move(what), member == "row"};
  }
  QV_TRY(RowCol cell, paren_row_col(p));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY(std::string member, p.consume_ident());
  if (member == "value") return Expr::CellRead{std::move(cell.row), std::move(cell.col)};
  if (member != "end") return fail("unexpected property after Cells(...): " + member);
  return parse_end_tail(p, std::move(cell.row), std::move(cell.col));
}

// rows_cols -> ( "Rows" | "Columns" ) "." "Count"
Result<Expr> parse_rows_cols_count(Parser& p, std::string_view keyword, Expr node) {
  // Only checks the words. The result is the node that the caller built beforehand, returned
  // unchanged, so one function serves both Rows.Count and Columns.Count and the caller decides
  // which count each one stands for.
  QV_TRY_VOID(p.expect_ident(keyword));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  QV_TRY_VOID(p.expect_ident("count"));
  return node;
}

}  // namespace quorvel::vba
