// Declarations (Dim, ReDim, Const, Erase) and the error, exit and jump
// statements (On Error, Err.Clear / Err.Raise, Exit, GoTo, Resume, Call).
#include <algorithm>
#include <array>

#include "parser/parse_forms.h"

namespace quorvel::vba {

namespace {

// Sorted.
constexpr std::array<std::string_view, 13> kBuiltinTypes = {
    "boolean", "byte",    "currency", "date",   "decimal", "double",  "integer",
    "long",    "longlong", "object",  "single", "string",  "variant",
};
// std::binary_search needs this order, and a word put in the wrong place would make some lookups
// miss without any message. The check turns that into a build error. A prefix sorts first, so
// "long" comes before "longlong".
static_assert(std::is_sorted(kBuiltinTypes.begin(), kBuiltinTypes.end()));

// Steps over the rest of a declarator: up to the next Comma or statement end.
void skip_declarator(Parser& p) {
  while (!p.at(TokKind::Comma) && !p.at_stmt_end()) p.advance();
}

}  // namespace

// The comparison is exact and the table is in lower case, so "long" is found and "Long" is not.
// Callers pass the identifier text as the parser hands it out, which this file also compares with
// lower-case keywords.
bool is_vba_builtin_type(std::string_view name) {
  return std::binary_search(kBuiltinTypes.begin(), kBuiltinTypes.end(), name);
}

// dim -> "dim" declarators
Result<Stmt> parse_dim(Parser& p, bool kept) {
  // Only the keyword is read here. The kept flag is not looked at; it is passed down and stored in
  // the declaration nodes.
  QV_TRY_VOID(p.expect_ident("dim"));
  return parse_declarators(p, kept);
}

// declarators -> declarator { "," declarator }
Result<Stmt> parse_declarators(Parser& p, bool kept) {
  // A single declarator is returned as its own node, so `Dim x` gives a Dim and not a DimList of
  // one. Code that handles declarations has to accept both shapes.
  QV_TRY(Stmt first, parse_dim_declarator(p, kept));
  if (!p.at(TokKind::Comma)) return first;
  std::vector<Stmt> decls;
  decls.push_back(std::move(first));
  while (p.at(TokKind::Comma)) {
    p.advance();
    QV_TRY(Stmt next, parse_dim_declarator(p, kept));
    decls.push_back(std::move(next));
  }
  return Stmt::DimList{std::move(decls)};
}

// declarator -> name [ "(" [ dim { "," dim } ] ")" ] [ "As" type ]
Result<Stmt> parse_dim_declarator(Parser& p, bool kept) {
  // A declarator without a name is not an error. In `Dim , x` the first one is at the comma
  // already, so nothing is skipped and NoOp is returned; parse_declarators then reads x, and the
  // list holds a NoOp and a Dim.
  if (!p.at(TokKind::Ident)) {
    skip_declarator(p);
    return Stmt::NoOp{};
  }
  // Looks one token past the name before reading anything, since a parenthesis there is what
  // separates an array from a scalar.
  if (p.at(TokKind::LParen, 1)) {
    QV_TRY(std::string name, p.consume_ident());
    p.advance();
    std::vector<ArrayDim> dims;
    // Empty parentheses are allowed and leave dims empty, so `Dim a()` is still a DimArray, with
    // no bounds.
    if (!p.at(TokKind::RParen)) {
      QV_TRY(ArrayDim d, parse_array_dim(p));
      dims.push_back(std::move(d));
      while (p.at(TokKind::Comma)) {
        p.advance();
        QV_TRY(ArrayDim more, parse_array_dim(p));
        dims.push_back(std::move(more));
      }
    }
    QV_TRY_VOID(p.expect_tok(TokKind::RParen));
    if (!p.is_ident("as")) return Stmt::DimArray{std::move(name), std::move(dims), {}, kept};
    p.advance();
    QV_TRY(std::string type_name, p.consume_ident());
    // A built-in element type stays a DimArray with the type name filled in, while another name
    // gives a DimArrayAs. With no As clause the type name of DimArray is empty.
    if (is_vba_builtin_type(type_name))
      return Stmt::DimArray{std::move(name), std::move(dims), std::move(type_name), kept};
    return Stmt::DimArrayAs{std::move(name), std::move(dims), std::move(type_name), kept};
  }
  QV_TRY(std::string name, p.consume_ident());
  std::string type_name;
  if (p.is_ident("as")) {
    p.advance();
    QV_TRY(type_name, p.consume_ident());
    // The same split as for arrays: a type name outside the built-in table gets its own node,
    // DimAs.
    if (!is_vba_builtin_type(type_name)) return Stmt::DimAs{std::move(name), std::move(type_name), kept};
  }
  // `As String * 10`, `= 5` and the like are dropped.
  skip_declarator(p);
  return Stmt::Dim{std::move(name), std::move(type_name), kept};
}

// dim -> expr [ "To" expr ]
Result<ArrayDim> parse_array_dim(Parser& p) {
  // Whether the first expression is the upper or the lower bound is known only after looking for
  // To. ArrayDim takes the upper bound first: `5` gives {5, nullopt} and `1 To 5` gives {5, 1}. A
  // missing lower bound stays nullopt, so the default base is not decided here.
  QV_TRY(Expr e, parse_expr(p));
  if (!p.is_ident("to")) return ArrayDim{std::move(e), std::nullopt};
  p.advance();
  QV_TRY(Expr hi, parse_expr(p));
  return ArrayDim{std::move(hi), std::move(e)};
}

// redim -> "ReDim" [ "Preserve" ] name "(" dim { "," dim } ")" [ "As" type ]
Result<Stmt> parse_redim(Parser& p) {
  QV_TRY_VOID(p.expect_ident("redim"));
  bool preserve = false;
  if (p.is_ident("preserve")) {
    p.advance();
    preserve = true;
  }
  QV_TRY(std::string name, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  std::vector<ArrayDim> dims;
  // Unlike Dim, ReDim needs at least one dimension: the first is parsed unconditionally, so `ReDim
  // a()` fails in parse_array_dim.
  QV_TRY(ArrayDim first, parse_array_dim(p));
  dims.push_back(std::move(first));
  while (p.at(TokKind::Comma)) {
    p.advance();
    QV_TRY(ArrayDim more, parse_array_dim(p));
    dims.push_back(std::move(more));
  }
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  std::string type_name;
  if (p.is_ident("as")) {
    p.advance();
    QV_TRY(type_name, p.consume_ident());
  }
  return Stmt::ReDim{std::move(name), std::move(dims), preserve, std::move(type_name)};
}

// const -> "Const" name [ "As" type ] "=" expr
Result<Stmt> parse_const(Parser& p) {
  // A constant has no node of its own. `Const N As Long = 5` becomes an Assign that holds the
  // name, the value 5 and the type name; without As the type name is empty.
  QV_TRY_VOID(p.expect_ident("const"));
  QV_TRY(std::string name, p.consume_ident());
  std::string type_name;
  if (p.is_ident("as")) {
    p.advance();
    QV_TRY(type_name, p.consume_ident());
  }
  QV_TRY_VOID(p.expect_tok(TokKind::Eq));
  QV_TRY(Expr value, parse_expr(p));
  return Stmt::Assign{std::move(name), std::move(value), std::move(type_name)};
}

// erase -> "Erase" name
Result<Stmt> parse_erase(Parser& p) {
  QV_TRY_VOID(p.expect_ident("erase"));
  QV_TRY(std::string name, p.consume_ident());
  return Stmt::Erase{std::move(name)};
}

// on_error -> "On" "Error" ( "Resume" "Next" | "GoTo" ( 0 | label | any ) )
Result<Stmt> parse_on_error(Parser& p) {
  QV_TRY_VOID(p.expect_ident("on"));
  QV_TRY_VOID(p.expect_ident("error"));
  if (p.is_ident("resume")) {
    p.advance();
    QV_TRY_VOID(p.expect_ident("next"));
    // OnErrorMode holds true for Resume Next and false for GoTo 0. A jump to a label is a separate
    // node, OnErrorGoTo.
    return Stmt::OnErrorMode{true};
  }
  if (!p.is_ident("goto")) return fail("unexpected On Error action: " + tok_debug(p.peek()));
  p.advance();
  if (p.at(TokKind::Ident)) {
    QV_TRY(std::string label, p.consume_ident());
    return Stmt::OnErrorGoTo{std::move(label)};
  }
  // GoTo 0, and whatever else follows GoTo (even the line end), is taken.
  p.advance();
  return Stmt::OnErrorMode{false};
}

// err -> "Err" "." ( "Clear" | "Raise" expr [ "," [expr] [ "," [expr] ] ] )
Result<Stmt> parse_err_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_ident("err"));
  QV_TRY_VOID(p.expect_tok(TokKind::Dot));
  if (p.is_ident("clear")) {
    p.advance();
    return Stmt::ErrClear{};
  }
  QV_TRY_VOID(p.expect_ident("raise"));
  QV_TRY(Expr number, parse_expr(p));
  std::optional<Expr> source;
  std::optional<Expr> description;
  if (p.at(TokKind::Comma)) {
    p.advance();
    // The source may be left out while the description is given. In `Err.Raise 5, , "x"` the first
    // comma is read, the second is seen at once, so source stays nullopt and the next block reads
    // "x" as the description. A trailing comma is accepted as well.
    if (!p.at(TokKind::Comma) && !p.at_stmt_end()) {
      QV_TRY(Expr s, parse_expr(p));
      source = std::move(s);
    }
  }
  if (p.at(TokKind::Comma)) {
    p.advance();
    if (!p.at_stmt_end()) {
      QV_TRY(Expr d, parse_expr(p));
      description = std::move(d);
    }
  }
  return Stmt::ErrRaise{std::move(number), std::move(source), std::move(description)};
}

// exit -> "Exit" ( "For" | "Do" | "Sub" | "Function" )
Result<Stmt> parse_exit(Parser& p) {
  QV_TRY_VOID(p.expect_ident("exit"));
  // The target is read as an ordinary identifier and matched by its text, so a word outside the
  // four below fails with that word in the message.
  QV_TRY(std::string target, p.consume_ident());
  if (target == "for") return Stmt::ExitFor{};
  if (target == "do") return Stmt::ExitDo{};
  if (target == "sub") return Stmt::ExitSub{};
  if (target == "function") return Stmt::ExitFunction{};
  return fail("unknown exit target: " + target);
}

// call -> "Call" name "(" [ args ] ")"
Result<Stmt> parse_call_stmt(Parser& p) {
  QV_TRY_VOID(p.expect_ident("call"));
  QV_TRY(std::string name, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  // parse_arg_list reads only what lies between the parentheses; both of them are checked here.
  QV_TRY(std::vector<Expr> args, parse_arg_list(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  return Stmt::Call{std::move(name), std::move(args)};
}

// goto -> "GoTo" label
Result<Stmt> parse_goto(Parser& p) {
  QV_TRY_VOID(p.expect_ident("goto"));
  QV_TRY(std::string label, p.consume_ident());
  return Stmt::GoTo{std::move(label)};
}

// resume -> "Resume" [ "Next" ]
Result<Stmt> parse_resume(Parser& p) {
  QV_TRY_VOID(p.expect_ident("resume"));
  // Without Next no further token is read, so whatever follows Resume is left to the caller.
  if (!p.is_ident("next")) return Stmt::Resume{false};
  p.advance();
  return Stmt::Resume{true};
}

}  // namespace quorvel::vba
