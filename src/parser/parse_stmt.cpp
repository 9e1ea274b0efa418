// Statement dispatch, the block reader and the statements that begin with an
// ordinary identifier.
#include "parser/parse_internal.h"
#include "types/name_table.h"
#include "types/stack_guard.h"

namespace quorvel::vba {

namespace {

// Words that keep the bare-statement notice instead of becoming procedure
// calls: block words out of place and statements that are not procedures.
constexpr std::string_view kNotCallable[] = {
    "appactivate", "attribute", "beep",     "case",       "chdir",     "chdrive", "close",  "declare",
    "do",          "doevents",  "each",     "else",       "elseif",    "end",     "enum",   "err",
    "event",       "filecopy",  "for",      "function",   "get",       "global",  "gosub",  "implements",
    "input",       "kill",      "let",      "line",       "load",      "lock",    "loop",   "lset",
    "mkdir",       "next",      "on",       "open",       "option",    "print",   "property", "put",
    "randomize",   "reset",     "return",   "rmdir",      "rset",      "select",  "sendkeys", "stop",
    "sub",         "then",      "type",     "unload",     "wend",      "while",   "with",   "write",
};
// Checked at compile time: a new word has to go in at its sorted place, in lower case like the
// rest, or the build stops here.
static_assert(names_sorted(kNotCallable));

bool is_not_callable(std::string_view name) { return find_name(kNotCallable, name).has_value(); }

// Words that open a statement form of their own.
enum class StmtWord : uint8_t {
  ActiveSheet, ActiveWorkbook, Application, Call, Cells, Const, Debug, Dim, Erase, Err, Exit, Goto,
  Modifier, MsgBox, On, Range, ReDim, Resume, Set, Sheets, ThisWorkbook, Workbooks, WorksheetFunction,
  Worksheets,
};
// One spelling and the form it opens. Several spellings may share a form, as the four modifiers
// do.
struct StmtWordEntry {
  std::string_view name;
  StmtWord word;
};
constexpr StmtWordEntry kStmtWords[] = {
    {"activesheet", StmtWord::ActiveSheet},
    {"activeworkbook", StmtWord::ActiveWorkbook},
    {"application", StmtWord::Application},
    {"call", StmtWord::Call},
    {"cells", StmtWord::Cells},
    {"const", StmtWord::Const},
    {"debug", StmtWord::Debug},
    {"dim", StmtWord::Dim},
    {"erase", StmtWord::Erase},
    {"err", StmtWord::Err},
    {"exit", StmtWord::Exit},
    {"friend", StmtWord::Modifier},
    {"goto", StmtWord::Goto},
    {"msgbox", StmtWord::MsgBox},
    {"on", StmtWord::On},
    {"private", StmtWord::Modifier},
    {"public", StmtWord::Modifier},
    {"range", StmtWord::Range},
    {"redim", StmtWord::ReDim},
    {"resume", StmtWord::Resume},
    {"set", StmtWord::Set},
    {"sheets", StmtWord::Sheets},
    {"static", StmtWord::Modifier},
    {"thisworkbook", StmtWord::ThisWorkbook},
    {"workbooks", StmtWord::Workbooks},
    {"worksheetfunction", StmtWord::WorksheetFunction},
    {"worksheets", StmtWord::Worksheets},
};
// find_name returns an index into this table, which parse_simple_stmt_no_eol turns back into the
// entry's word, so order matters here as it does for kNotCallable.
static_assert(names_sorted(kStmtWords));

Stmt bare_notice(const std::string& name) {
  return Stmt::Notice{"'" + name + "' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"};
}

// name args... : a procedure call without Call or parentheses; falls back to
// the bare-statement notice when the rest is not a plain argument list.
Result<Stmt> parse_bare_call(Parser& p, std::string name) {
  // Tested before anything is read as an argument, so a stray "loop" or "wend" becomes a notice
  // and never a call to a procedure of that name.
  if (is_not_callable(name)) {
    p.skip_to_stmt_end();
    return bare_notice(name);
  }
  if (p.at_stmt_end()) return Stmt::Call{std::move(name), {}};
  // Remembered so that a failed try at arguments can be undone. "foo 1, 2" gives a Call with two
  // arguments. "foo 1 2" stops after the 1 with no comma and no statement end, so the cursor
  // returns here and the whole rest is skipped as one notice.
  const size_t start = p.pos;
  std::vector<Expr> args;
  bool ok = true;
  while (true) {
    auto arg = parse_expr(p);
    if (!arg) {
      // Too deep an expression is a failure of the parse itself and is passed on. Any other
      // expression error only means that this is no argument list, and ends in the notice.
      if (arg.error() == kExprTooDeep) return fail(std::move(arg).error());
      ok = false;
      break;
    }
    args.push_back(std::move(*arg));
    if (!p.at(TokKind::Comma)) break;
    p.advance();
  }
  if (ok && p.at_stmt_end()) return Stmt::Call{std::move(name), std::move(args)};
  p.pos = start;
  p.skip_to_stmt_end();
  return bare_notice(name);
}

// ActiveCell and Selection: the model keeps no cursor, so a statement on
// either acts on nothing.
bool is_cursor_word(std::string_view name) { return name == "activecell" || name == "selection"; }

// The dotted statement at the cursor, skipped, as a notice naming it.
Stmt cursor_notice(Parser& p, const std::string& name) {
  // The path is collected before the rest is skipped, so the notice can name the members as well
  // as the first word.
  std::vector<std::string> path;
  parse_dot_field_chain(p, path);
  std::string shown = name;
  for (const std::string& m : path) shown += "." + m;
  p.skip_to_stmt_end();
  const char* what = name == "activecell" ? "the active cell" : "the selection";
  return Stmt::Notice{"'" + shown + "' acts on " + what + ", which is not modelled, and was skipped"};
}

// name "." member ... : member assignment, object copy or sheet statement.
Result<Stmt> parse_dotted_stmt(Parser& p, std::string name) {
  // Comes before the other forms, or a copy or assignment on the active cell would be taken for
  // one on a variable of that name.
  if (is_cursor_word(name)) return cursor_notice(p, name);
  // The name is already consumed and the cursor stands on the dot, so offset 1 is the member and
  // offset 2 what follows it. The two advances pass the dot and "copy".
  if (p.is_ident_at(1, "copy")) {
    p.advance();
    p.advance();
    // Without "destination" the copy has no target address, which nullopt records. With it, the
    // one form accepted is destination:=range("...") holding a string literal.
    if (!p.is_ident("destination")) return Stmt::ObjectCopy{std::move(name), std::nullopt};
    p.advance();
    QV_TRY_VOID(p.expect_tok(TokKind::ColonEq));
    QV_TRY_VOID(p.expect_ident("range"));
    QV_TRY_VOID(p.expect_tok(TokKind::LParen));
    QV_TRY(std::string address, p.consume_str());
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    return Stmt::ObjectCopy{std::move(name), std::move(address)};
  }
  // The parenthesis is required, so a plain member called range or cells, as in "rec.range = 1",
  // goes on to the member assignment below. The cursor stays on the dot, where the ActiveSheet
  // case also leaves it for this function.
  if ((p.is_ident_at(1, "range") || p.is_ident_at(1, "cells")) && p.at(TokKind::LParen, 2)) {
    return parse_sheet_property_write(p, Expr::WorksheetMember{std::move(name)});
  }
  if ((p.is_ident_at(1, "sheets") || p.is_ident_at(1, "worksheets")) && p.at(TokKind::LParen, 2)) {
    // Here the dot is passed, because parse_sheets_stmt starts at the word sheets or worksheets
    // itself. The qualifying name is dropped.
    p.advance();
    return parse_sheets_stmt(p);
  }
  p.advance();
  QV_TRY(std::vector<std::string> path, parse_member_path(p));
  if (p.at(TokKind::Eq)) {
    p.advance();
    QV_TRY(Expr value, parse_expr(p));
    // "a.b = 1" has a path of one and becomes a MemberAssign; "a.b.c = 1" keeps the path b, c in a
    // NestedMemberAssign.
    if (path.size() == 1) return Stmt::MemberAssign{std::move(name), std::move(path[0]), std::move(value)};
    return Stmt::NestedMemberAssign{std::move(name), std::move(path), std::move(value)};
  }
  // ws.Activate / ws.Select: what the variable holds decides when it runs.
  if (path.size() == 1 && (path[0] == "activate" || path[0] == "select") && p.at_stmt_end() &&
      name != "thisworkbook" && name != "activeworkbook") {
    // The flag is true for select and false for activate. The two workbook names are kept out and
    // end in the notice below.
    return Stmt::SheetActivate{Expr::WorksheetMember{std::move(name)}, path[0] == "select"};
  }
  p.skip_to_stmt_end();
  std::string shown = name;
  for (const std::string& m : path) shown += "." + m;
  return Stmt::Notice{"'" + shown + "' read without assignment has no effect"};
}

// Modifiers Public / Private / Static / Friend inside a procedure.
Result<Stmt> parse_modifier(Parser& p) {
  // Read before the advance, which moves the cursor off the modifier.
  const bool is_static = p.is_ident("static");
  p.advance();
  if (p.is_ident("dim")) return parse_dim(p);
  if (p.is_ident("const")) return parse_const(p);
  // Every variable outlives its procedure here, so Static declares as Dim
  // does, but keeps the array or record it finds.
  if (is_static && p.at(TokKind::Ident)) return parse_declarators(p, true);
  // Whatever else follows the modifier is dropped without a notice.
  p.skip_to_stmt_end();
  return Stmt::NoOp{};
}

// Only looks and never consumes: the closing words stay for whoever asked for the block. End of
// input closes every kind of block, so parse_stmts cannot loop on it, and the caller has to notice
// that the closing word is absent. "end" needs its second word, so an "end with" does not close an
// If branch.
bool block_ends(const Parser& p, BlockEnd end) {
  if (p.at(TokKind::Eof)) return true;
  switch (end) {
    case BlockEnd::Loop: return p.is_ident("loop");
    case BlockEnd::Next: return p.is_ident("next");
    case BlockEnd::ThenBody:
      return p.is_ident("elseif") || p.is_ident("else") || (p.is_ident("end") && p.is_ident_at(1, "if"));
    case BlockEnd::ElseBody: return p.is_ident("end") && p.is_ident_at(1, "if");
    case BlockEnd::Case: return p.is_ident("case") || p.is_end_kw();
    case BlockEnd::With: return p.is_ident("end") && p.is_ident_at(1, "with");
    case BlockEnd::Wend: return p.is_ident("wend");
  }
  return true;
}

}  // namespace

// Two limits on nesting: a fixed depth, which may be reached but not passed, and the stack really
// left. Either one turns deep nesting into a parse error instead of a crash.
Result<void> enter_block_check(const Parser& p) {
  if (p.block_depth > kMaxBlockDepth || stack_exhausted()) return fail(std::string(kBlocksTooDeep));
  return {};
}

Result<Stmt> parse_stmt(Parser& p) {
  BlockGuard guard(p);
  QV_TRY_VOID(enter_block_check(p));
  const Tok& t = p.peek();
  // A leading dot is a member of the object of an enclosing With.
  if (t.kind == TokKind::Dot) {
    QV_TRY(Stmt s, parse_with_dot_stmt(p));
    QV_TRY_VOID(p.eat_stmt_end());
    return s;
  }
  if (t.kind != TokKind::Ident) return fail("unexpected token starting statement: " + tok_debug(t));
  // Comes before the keyword tests, so a word directly followed by "=" is an assignment target
  // even if it is spelled like a keyword: "select = 1" assigns to select.
  if (p.at(TokKind::Eq, 1)) {
    QV_TRY(Stmt s, parse_ident_stmt(p));
    QV_TRY_VOID(p.eat_stmt_end());
    return s;
  }
  const std::string& w = t.text;
  // The block forms return directly, without eat_stmt_end here; the simple statements below leave
  // their end unread, and it is eaten after them.
  if (w == "do") return parse_do_loop(p);
  if (w == "if") return parse_if(p);
  if (w == "for") return p.is_ident_at(1, "each") ? parse_for_each(p) : parse_for(p);
  if (w == "with") return parse_with(p);
  if (w == "while") return parse_while_wend(p);
  if (w == "select") return parse_select_case(p);
  QV_TRY(Stmt s, parse_simple_stmt_no_eol(p));
  QV_TRY_VOID(p.eat_stmt_end());
  return s;
}

// Reads statements until the closing word of the given block, which it leaves unread. An empty
// block gives an empty Body, and the first failing statement ends the whole read.
Result<Body> parse_stmts(Parser& p, BlockEnd end) {
  Body body;
  while (true) {
    p.skip_nl();
    if (block_ends(p, end)) return body;
    // Taken after the blank lines, so the span begins at the statement's first token. It runs to
    // the start of the next unread token, and so takes in the separator between them.
    const uint32_t start = p.current_span().start;
    QV_TRY(Stmt s, parse_stmt(p));
    body.push_back(SpannedStmt{std::move(s), SourceSpan{start, p.current_span().start}});
  }
}

Result<Stmt> parse_simple_stmt_no_eol(Parser& p) {
  // Repeated from parse_stmt so that the rule also holds when this function is called directly.
  if (p.at(TokKind::Eq, 1)) return parse_ident_stmt(p);
  const std::optional<size_t> at = find_name(kStmtWords, p.peek().text);
  if (!at) return parse_ident_stmt(p);
  // A case that breaks has consumed nothing, so parse_ident_stmt below sees the statement from its
  // first word.
  switch (kStmtWords[*at].word) {
    case StmtWord::ActiveSheet:
      p.advance();
      return parse_sheet_property_write(p, Expr::ActiveSheet{});
    case StmtWord::ActiveWorkbook:
    case StmtWord::ThisWorkbook:
      // Offset 2 is the word after the dot. Other members, such as "thisworkbook.save", fall to
      // parse_dotted_stmt and end there in a notice or a member assignment.
      if (!p.is_ident_at(2, "worksheets") && !p.is_ident_at(2, "sheets")) break;
      p.advance();
      QV_TRY_VOID(p.expect_tok(TokKind::Dot));
      return parse_sheets_stmt(p);
    case StmtWord::Application: return parse_application_stmt(p);
    case StmtWord::Call: return parse_call_stmt(p);
    case StmtWord::Cells: return parse_cell_write_stmt(p);
    case StmtWord::Const: return parse_const(p);
    case StmtWord::Debug:
      p.skip_to_stmt_end();
      return Stmt::Notice{"Debug.Print/Debug.Assert has no effect (no-op)"};
    case StmtWord::Dim: return parse_dim(p);
    case StmtWord::Erase: return parse_erase(p);
    case StmtWord::Err:
      // "err.number = 0" breaks out and becomes an ordinary member assignment.
      if (!p.is_ident_at(2, "clear") && !p.is_ident_at(2, "raise")) break;
      return parse_err_stmt(p);
    case StmtWord::Exit: return parse_exit(p);
    case StmtWord::Goto: return parse_goto(p);
    case StmtWord::Modifier: return parse_modifier(p);
    case StmtWord::MsgBox: return parse_msgbox(p);
    case StmtWord::On:
      // "on x goto ..." breaks out, reaches parse_bare_call and is skipped with a notice, since
      // "on" is in kNotCallable.
      if (!p.is_ident_at(1, "error")) break;
      return parse_on_error(p);
    case StmtWord::Range: return parse_range_stmt(p);
    case StmtWord::ReDim: return parse_redim(p);
    case StmtWord::Resume: return parse_resume(p);
    case StmtWord::Set: return parse_set(p);
    case StmtWord::Sheets:
    case StmtWord::Worksheets: return parse_sheets_stmt(p);
    case StmtWord::Workbooks: return parse_workbook_qualified_stmt(p);
    case StmtWord::WorksheetFunction: return parse_wsf_call_stmt(p);
  }
  return parse_ident_stmt(p);
}

Result<Stmt> parse_ident_stmt(Parser& p) {
  // Let x = e is the assignment x = e.
  if (p.is_ident("let") && p.at(TokKind::Ident, 1)) p.advance();
  // What follows the name picks the form; a name followed by none of the tokens below is tried as
  // a bare call.
  QV_TRY(std::string name, p.consume_ident());
  switch (p.peek().kind) {
    case TokKind::Eq: {
      p.advance();
      QV_TRY(Expr value, parse_expr(p));
      return Stmt::Assign{std::move(name), std::move(value)};
    }
    case TokKind::LParen: {
      p.advance();
      // The parentheses may hold indexes or arguments, and only the next token tells: "a(1) = 2"
      // is an ArrayAssign, "a(1).b = 2" an IndexedMemberAssign, and "a(1)" alone a Call.
      QV_TRY(std::vector<Expr> args, parse_arg_list(p));
      QV_TRY_VOID(p.expect_tok(TokKind::RParen));
      if (p.at(TokKind::Eq)) {
        p.advance();
        QV_TRY(Expr value, parse_expr(p));
        return Stmt::ArrayAssign{std::move(name), std::move(args), std::move(value)};
      }
      if (p.at(TokKind::Dot) && p.at(TokKind::Ident, 1)) {
        p.advance();
        QV_TRY(std::string member, p.consume_ident());
        if (p.at(TokKind::Eq)) {
          p.advance();
          QV_TRY(Expr value, parse_expr(p));
          return Stmt::IndexedMemberAssign{std::move(name), std::move(args), std::move(member), std::move(value)};
        }
        p.skip_to_stmt_end();
        return Stmt::Notice{"'" + name + "(...)." + member + "' read without assignment has no effect"};
      }
      return Stmt::Call{std::move(name), std::move(args)};
    }
    case TokKind::Dot:
      return parse_dotted_stmt(p, std::move(name));
    case TokKind::Colon:
      // A single-line If branch holds no labels: there the colon separates.
      if (p.single_line_if > 0) return parse_bare_call(p, std::move(name));
      // The colon is left unread, to be eaten as the statement's end.
      return Stmt::Label{std::move(name)};
    default:
      return parse_bare_call(p, std::move(name));
  }
}

Result<Stmt> parse_set(Parser& p) {
  QV_TRY_VOID(p.expect_ident("set"));
  QV_TRY(std::string variable, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::Eq));
  // Two outcomes differ here: an error stops the parse, while an empty optional means an object
  // expression that is not modelled, which is skipped with a notice.
  QV_TRY(std::optional<ObjectExpr> object, parse_object_expr(p));
  if (object) return Stmt::SetObject{std::move(variable), std::move(*object)};
  p.skip_to_stmt_end();
  // Built before the return moves the name into the notice's second field.
  std::string text = "'Set " + variable + " = ...' targets an unmodeled object expression and was skipped";
  return Stmt::Notice{std::move(text), std::move(variable)};
}

}  // namespace quorvel::vba
