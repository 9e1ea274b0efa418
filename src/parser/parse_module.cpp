// Module level: Sub, Function and Type definitions, Option Base, Attribute
// lines and notices for the lines that are skipped.
#include "parser/parse_internal.h"
#include "parser/parser.h"

#include <algorithm>

#include "types/unicode.h"

namespace quorvel::vba {

namespace {

constexpr std::string_view kConstNotice =
    "Module-level 'Const' is not evaluated (module-level constants aren't supported outside a Sub/Function) and was "
    "skipped";

// Skips the rest of the line and records a notice from `start`.
void skip_with_notice(Parser& p, Program& prog, uint32_t start, std::string text) {
  p.skip_to_eol();
  prog.warnings.push_back(Warning{std::move(text), SourceSpan{start, p.current_span().start}});
}

struct Params {
  std::vector<std::string> names;
  std::vector<std::string> types;
  std::vector<ByRefParam> byref;
};

// params -> { [ByVal|ByRef|Optional|ParamArray]... name [As type] [","] }
Result<Params> parse_params(Parser& p) {
  Params out;
  while (!p.at(TokKind::RParen) && !p.at(TokKind::Eof)) {
    // Modifiers, unless the word is itself the parameter name (ByVal As Long).
    std::optional<uint32_t> byref;
    while ((p.is_ident("byval") || p.is_ident("byref") || p.is_ident("optional") || p.is_ident("paramarray")) &&
           p.at(TokKind::Ident, 1) && !p.is_ident_at(1, "as")) {
      if (p.is_ident("byref")) byref = p.current_span().start;
      p.advance();
    }
    QV_TRY(std::string name, p.consume_ident());
    if (byref) out.byref.push_back(ByRefParam{name, *byref});
    std::string type;
    if (p.is_ident("as")) {
      p.advance();
      QV_TRY(type, p.consume_ident());
    }
    out.names.push_back(std::move(name));
    out.types.push_back(std::move(type));
    if (p.at(TokKind::Comma)) p.advance();
  }
  return out;
}

// The statements of a procedure up to End <keyword>.
Result<Body> parse_proc_body(Parser& p, std::string_view keyword) {
  Body body;
  while (true) {
    p.skip_nl();
    if ((p.is_ident("end") && p.is_ident_at(1, keyword)) || p.at(TokKind::Eof)) break;
    const uint32_t start = p.current_span().start;
    QV_TRY(Stmt s, parse_stmt(p));
    body.push_back(SpannedStmt{std::move(s), SourceSpan{start, p.current_span().start}});
  }
  QV_TRY_VOID(p.expect_ident("end"));
  QV_TRY_VOID(p.expect_ident(keyword));
  p.skip_nl();
  return body;
}

// Sub name ( params ) NL body End Sub
Result<SubDef> parse_sub(Parser& p) {
  QV_TRY_VOID(p.expect_ident("sub"));
  SubDef def;
  QV_TRY(def.name, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(Params params, parse_params(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(def.body, parse_proc_body(p, "sub"));
  def.params = std::move(params.names);
  def.param_types = std::move(params.types);
  def.byref = std::move(params.byref);
  return def;
}

// Function name ( params ) [As type] NL body End Function
Result<FuncDef> parse_function(Parser& p) {
  QV_TRY_VOID(p.expect_ident("function"));
  FuncDef def;
  QV_TRY(def.name, p.consume_ident());
  QV_TRY_VOID(p.expect_tok(TokKind::LParen));
  QV_TRY(Params params, parse_params(p));
  QV_TRY_VOID(p.expect_tok(TokKind::RParen));
  if (p.is_ident("as")) {
    p.advance();
    QV_TRY(def.return_type, p.consume_ident());
  }
  QV_TRY_VOID(p.eat_stmt_end());
  QV_TRY(def.body, parse_proc_body(p, "function"));
  def.params = std::move(params.names);
  def.param_types = std::move(params.types);
  def.byref = std::move(params.byref);
  return def;
}

// Type name NL { member [As type] ... NL } End Type
Result<TypeDef> parse_type(Parser& p) {
  QV_TRY_VOID(p.expect_ident("type"));
  TypeDef def;
  QV_TRY(def.name, p.consume_ident());
  QV_TRY_VOID(p.eat_stmt_end());
  while (true) {
    p.skip_nl();
    if (p.at(TokKind::Eof) || (p.is_ident("end") && p.is_ident_at(1, "type"))) break;
    if (p.at(TokKind::Ident)) {
      TypeField field;
      QV_TRY(field.field_name, p.consume_ident());
      field.type_name = "variant";
      if (p.is_ident("as")) {
        p.advance();
        QV_TRY(field.type_name, p.consume_ident());
      }
      def.fields.push_back(std::move(field));
    }
    p.skip_to_eol();
  }
  QV_TRY_VOID(p.expect_ident("end"));
  QV_TRY_VOID(p.expect_ident("type"));
  p.skip_nl();
  return def;
}

// A module-level Dim, or the declarators after Public or Private, is kept
// for the runs to declare; a line that does not read as one is skipped, as
// it always was.
void parse_module_dim(Parser& p, Program& prog) {
  const size_t start = p.pos;
  auto decl = p.is_ident("dim") ? parse_dim(p, true) : parse_declarators(p, true);
  if (decl && p.at_stmt_end()) {
    prog.declarations.push_back(std::move(*decl));
  } else {
    p.pos = start;
  }
  p.skip_to_eol();
}

bool is_visibility(const Parser& p) {
  return p.is_ident("public") || p.is_ident("private") || p.is_ident("friend") || p.is_ident("static");
}

// After Public or Private: a variable's name (or Dim), not a word that
// starts another kind of declaration.
bool at_variable_declarator(const Parser& p) {
  if (!p.at(TokKind::Ident)) return false;
  for (std::string_view word : {"declare", "enum", "event", "friend", "implements", "private", "property", "public",
                                "static", "withevents"})
    if (p.is_ident(word)) return false;
  return true;
}

Result<void> parse_module(Parser& p, Program& prog) {
  p.skip_nl();
  while (!p.at(TokKind::Eof)) {
    if (p.is_ident("attribute")) {
      if (p.is_ident_at(1, "vb_name") && p.at(TokKind::Eq, 2)) {
        p.advance();
        p.advance();
        p.advance();
        if (auto name = p.consume_str()) prog.vb_name = std::move(*name);
      }
      p.skip_to_eol();
      continue;
    }
    if (p.is_ident("option")) {
      if (p.is_ident_at(1, "base")) {
        p.advance();
        p.advance();
        if (p.at(TokKind::Int)) prog.option_base = p.advance().int_value;
      }
      p.skip_to_eol();
      continue;
    }
    if (is_visibility(p)) {
      const uint32_t start = p.current_span().start;
      p.advance();
      if (p.is_ident("const")) {
        skip_with_notice(p, prog, start, std::string(kConstNotice));
        continue;
      }
      if (!p.is_ident("sub") && !p.is_ident("function") && !p.is_ident("type")) {
        if (at_variable_declarator(p)) {
          parse_module_dim(p, prog);
        } else {
          p.skip_to_eol();
        }
        continue;
      }
    }
    const Tok& t = p.peek();
    const uint32_t start = p.current_span().start;
    if (t.kind == TokKind::Newline) {
      p.advance();
    } else if (t.kind != TokKind::Ident) {
      skip_with_notice(p, prog, start, "Module-level statement is not recognized and was skipped");
    } else if (t.text == "sub") {
      QV_TRY(SubDef def, parse_sub(p));
      prog.subs.push_back(std::move(def));
    } else if (t.text == "function") {
      QV_TRY(FuncDef def, parse_function(p));
      prog.functions.push_back(std::move(def));
    } else if (t.text == "type") {
      QV_TRY(TypeDef def, parse_type(p));
      prog.types.push_back(std::move(def));
    } else if (t.text == "dim") {
      parse_module_dim(p, prog);
    } else if (t.text == "const") {
      skip_with_notice(p, prog, start, std::string(kConstNotice));
    } else {
      skip_with_notice(p, prog, start,
                       "Module-level statement starting with '" + t.text + "' is not recognized and was skipped");
    }
  }
  return {};
}

}  // namespace

namespace {

// The failure at `span`, with the line it stands on.
ParseError located(std::string message, SourceSpan span, std::string_view source, const Program& prog) {
  ParseError e;
  e.message = std::move(message);
  e.span = span;
  e.vb_name = prog.vb_name;
  const std::vector<uint32_t>& starts = prog.line_starts;
  const std::u32string text = to_u32(source);
  auto line_break = [&](size_t i) { return text[i] == U'\n' || text[i] == U'\r'; };
  // A failure at the end of the text stands after the last line's text.
  size_t at = span.start;
  if (at >= text.size()) {
    at = text.size();
    while (at > 0 && line_break(at - 1)) --at;
  }
  e.line = source_line(starts, static_cast<uint32_t>(at));
  const size_t begin = std::min<size_t>(starts[e.line - 1], text.size());
  size_t stop = e.line < starts.size() ? starts[e.line] : text.size();
  while (stop > begin && line_break(stop - 1)) --stop;
  e.line_text = from_u32(std::u32string_view(text).substr(begin, stop - begin));
  e.column = static_cast<uint32_t>(at - begin + 1);
  if (at == span.start && span.end > span.start && span.end <= stop)
    e.end_column = static_cast<uint32_t>(span.end - begin + 1);
  return e;
}

}  // namespace

std::expected<Program, ParseError> parse_with_span(std::string_view source) {
  Tokens lexed = tokenize(source);
  Parser p;
  p.tokens = std::move(lexed.tokens);
  p.spans = std::move(lexed.spans);
  Program prog;
  prog.line_starts = std::move(lexed.line_starts);
  auto done = parse_module(p, prog);
  // A date literal fails the parse unless an earlier failure stopped it.
  if (lexed.date_literal && (done || lexed.date_literal->start < p.current_span().start)) {
    return std::unexpected(located("date literals are not supported", *lexed.date_literal, source, prog));
  }
  if (!done) return std::unexpected(located(std::move(done).error(), p.current_span(), source, prog));
  return prog;
}

}  // namespace quorvel::vba
