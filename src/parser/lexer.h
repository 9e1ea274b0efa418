// VBA lexer: module text to tokens with code-point spans. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.h"

namespace quorvel::vba {

// ORDER: the declaration order is the token variant order.
enum class TokKind : uint8_t {
  Int, Float, Str, Ident, Eq, Ne, Lt, Le, Gt, Ge, Plus, Minus, Star, Slash, Amp, Backslash,
  Caret, LParen, RParen, Comma, Dot, ColonEq, Colon, Newline, Eof,
};

struct Tok {
  TokKind kind = TokKind::Eof;
  int64_t int_value = 0;     // Int
  double float_value = 0;    // Float
  std::string text;          // Str (literal text), Ident (lower-case word)

  Tok() = default;
  Tok(TokKind k) : kind(k) {}  // NOLINT: implicit on purpose, for payload-less kinds
  static Tok make_int(int64_t v);
  static Tok make_float(double v);
  static Tok make_str(std::string s);
  static Tok make_ident(std::string s);

  bool is(TokKind k) const { return kind == k; }
  // Same kind and payload; floats by IEEE comparison, texts byte for byte.
  friend bool operator==(const Tok& a, const Tok& b);
};

// `Ident("x")`, `Int(1)`, `Float(2.0)`, `Str("say \"hi\"")`, `RParen`, ...
std::string tok_debug(const Tok& t);
// The bare variant name: "Int", "RParen", ...
std::string_view tok_kind_name(TokKind k);

struct Tokens {
  std::vector<Tok> tokens;         // always ends with one Eof
  std::vector<SourceSpan> spans;   // one per token
  // Span of the first `#...#` that has the shape of a date literal, if any.
  std::optional<SourceSpan> date_literal;
  // Where each line starts, in code points: 0, then past every line break.
  std::vector<uint32_t> line_starts;
};

Tokens tokenize(std::string_view source);

}  // namespace quorvel::vba
