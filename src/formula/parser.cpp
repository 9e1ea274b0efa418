// Recursive-descent formula parser. Works on the UTF-8 bytes: every token is
// ASCII, so only messages need character positions.
#include <charconv>
#include <string>
#include <utility>

#include "formula/formula.h"
#include "formula/messages.h"
#include "types/numtext.h"
#include "types/stack_guard.h"
#include "types/unicode.h"

namespace quorvel::formula {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct FormulaParser {
  std::string_view text;
  size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  char peek(size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
  void skip_blanks() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }

  std::string current_char() const {
    size_t i = pos;
    utf8_next(text, i);
    return std::string(text.substr(pos, i - pos));
  }

  Result<FormulaExpr> unexpected_char() const { return fail(msg::unexpected_character(current_char())); }

  // expr -> concat { ("=" | "<>" | "<" | "<=" | ">" | ">=") concat }
  Result<FormulaExpr> parse_expr() {
    if (stack_exhausted()) return fail(std::string(msg::kTooDeep));
    QV_TRY(FormulaExpr left, parse_concat());
    for (;;) {
      skip_blanks();
      FormulaOp op;
      char c = peek();
      if (c == '<') {
        if (peek(1) == '=') {
          op = FormulaOp::Le, pos += 2;
        } else if (peek(1) == '>') {
          op = FormulaOp::Ne, pos += 2;
        } else {
          op = FormulaOp::Lt, pos += 1;
        }
      } else if (c == '>') {
        if (peek(1) == '=') {
          op = FormulaOp::Ge, pos += 2;
        } else {
          op = FormulaOp::Gt, pos += 1;
        }
      } else if (c == '=') {
        op = FormulaOp::Eq, pos += 1;
      } else {
        return left;
      }
      skip_blanks();
      QV_TRY(FormulaExpr right, parse_concat());
      left = combine(std::move(left), std::move(right), op);
    }
  }

  static FormulaExpr combine(FormulaExpr left, FormulaExpr right, FormulaOp op) {
    return FormulaExpr(FormulaExpr::Binary{std::make_unique<FormulaExpr>(std::move(left)),
                                           std::make_unique<FormulaExpr>(std::move(right)), op});
  }

  // concat -> additive { "&" additive }
  Result<FormulaExpr> parse_concat() {
    QV_TRY(FormulaExpr left, parse_additive());
    for (;;) {
      skip_blanks();
      if (peek() != '&') return left;
      ++pos;
      skip_blanks();
      QV_TRY(FormulaExpr right, parse_additive());
      left = combine(std::move(left), std::move(right), FormulaOp::Concat);
    }
  }

  // additive -> multiplicative { ("+" | "-") multiplicative }
  Result<FormulaExpr> parse_additive() {
    QV_TRY(FormulaExpr left, parse_multiplicative());
    for (;;) {
      skip_blanks();
      char c = peek();
      if (c != '+' && c != '-') return left;
      ++pos;
      skip_blanks();
      QV_TRY(FormulaExpr right, parse_multiplicative());
      left = combine(std::move(left), std::move(right), c == '+' ? FormulaOp::Add : FormulaOp::Sub);
    }
  }

  // multiplicative -> unary { ("*" | "/") unary }
  Result<FormulaExpr> parse_multiplicative() {
    QV_TRY(FormulaExpr left, parse_unary());
    for (;;) {
      skip_blanks();
      char c = peek();
      if (c != '*' && c != '/') return left;
      ++pos;
      skip_blanks();
      QV_TRY(FormulaExpr right, parse_unary());
      left = combine(std::move(left), std::move(right), c == '*' ? FormulaOp::Mul : FormulaOp::Div);
    }
  }

  // unary -> ["+" | "-"] primary   (one sign only)
  Result<FormulaExpr> parse_unary() {
    skip_blanks();
    char c = peek();
    if (c == '+') {
      ++pos;
      return parse_primary();
    }
    if (c == '-') {
      ++pos;
      QV_TRY(FormulaExpr operand, parse_primary());
      return FormulaExpr(FormulaExpr::Neg{std::make_unique<FormulaExpr>(std::move(operand))});
    }
    return parse_primary();
  }

  // primary -> text | "(" expr ")" | number | name-or-reference
  Result<FormulaExpr> parse_primary() {
    skip_blanks();
    if (at_end()) return fail(std::string(msg::kUnexpectedEnd));
    char c = peek();
    if (c == '"') return parse_text();
    if (c == '(') {
      ++pos;
      QV_TRY(FormulaExpr inner, parse_expr());
      skip_blanks();
      if (peek() != ')' || at_end()) return fail(std::string(msg::kExpectedParen));
      ++pos;
      return inner;
    }
    if (is_digit(c)) return parse_number();
    if (is_letter(c)) return parse_name();
    return unexpected_char();
  }

  Result<FormulaExpr> parse_text() {
    ++pos;  // opening quote
    std::string value;
    for (;;) {
      size_t q = text.find('"', pos);
      if (q == std::string_view::npos) return fail(std::string(msg::kUnterminated));
      value.append(text.substr(pos, q - pos));
      pos = q + 1;
      if (peek() == '"' && !at_end()) {
        value.push_back('"');
        ++pos;
        continue;
      }
      return FormulaExpr(FormulaExpr::Text{std::move(value)});
    }
  }

  Result<FormulaExpr> parse_number() {
    size_t start = pos;
    while (is_digit(peek())) ++pos;
    if (peek() == '.') {
      ++pos;
      while (is_digit(peek())) ++pos;
    }
    auto d = parse_float_text(text.substr(start, pos - start));
    return FormulaExpr(FormulaExpr::Number{d ? *d : 0.0});
  }

  void read_letters(std::string& out) {
    while (is_letter(peek())) out.push_back(ascii_upper(text[pos++]));
  }

  // Row digits as an unsigned 32-bit number.
  static Result<uint32_t> row_number(std::string_view digits) {
    if (digits.empty()) return fail(std::string(msg::kEmptyInteger));
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return fail(std::string(msg::kTooLarge));
    return v;
  }

  Result<FormulaExpr> parse_name() {
    std::string name;
    read_letters(name);
    const size_t letters_end = name.size();
    bool dotted = false;
    while (peek() == '.' && is_letter(peek(1))) {
      ++pos;
      name.push_back('.');
      read_letters(name);
      dotted = true;
    }
    size_t digits_start = pos;
    while (is_digit(peek())) ++pos;
    std::string_view digits = text.substr(digits_start, pos - digits_start);
    size_t after = pos;
    skip_blanks();
    bool call_follows = peek() == '(' && !at_end();
    if (!digits.empty() && !dotted && !call_follows) {
      uint32_t col = col_letters_to_num(std::string_view(name).substr(0, letters_end));
      QV_TRY(uint32_t row, row_number(digits));
      if (peek() != ':' || at_end()) return FormulaExpr(FormulaExpr::CellRef{col, row});
      ++pos;
      skip_blanks();
      std::string letters2;
      read_letters(letters2);
      size_t d2 = pos;
      while (is_digit(peek())) ++pos;
      QV_TRY(uint32_t row2, row_number(text.substr(d2, pos - d2)));
      return FormulaExpr(FormulaExpr::Range{col, row, col_letters_to_num(letters2), row2});
    }
    name.append(digits);
    if (!call_follows) {
      pos = after;
      if (name == "TRUE") return FormulaExpr(FormulaExpr::Bool{true});
      if (name == "FALSE") return FormulaExpr(FormulaExpr::Bool{false});
      return FormulaExpr(FormulaExpr::Call{std::move(name), {}});
    }
    ++pos;  // "("
    FormulaExpr::Call call{std::move(name), {}};
    skip_blanks();
    if (peek() == ')' && !at_end()) {
      ++pos;
      return FormulaExpr(std::move(call));
    }
    for (;;) {
      QV_TRY(FormulaExpr arg, parse_expr());
      call.args.push_back(std::move(arg));
      skip_blanks();
      char c = peek();
      if (at_end() || (c != ',' && c != ')')) return fail(msg::expected_after_args(call.name));
      ++pos;
      if (c == ')') return FormulaExpr(std::move(call));
      skip_blanks();
    }
  }
};

}  // namespace

uint32_t col_letters_to_num(std::string_view letters) {
  uint64_t v = 0;
  for (char c : letters) {
    v = v * 26 + static_cast<uint64_t>(c - 64);
    if (v >= UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(v);
}

Result<FormulaExpr> parse_formula(std::string_view text) {
  // Formulas rarely carry surrounding blanks; skip the Unicode scan then.
  auto plain = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; };
  std::string_view s = !text.empty() && plain(text.front()) && plain(text.back()) ? text : trim_white_space(text);
  while (!s.empty() && s.front() == '=') s.remove_prefix(1);
  FormulaParser p{s, 0};
  QV_TRY(FormulaExpr tree, p.parse_expr());
  p.skip_blanks();
  if (!p.at_end()) {
    std::string_view rest = s.substr(p.pos);
    return fail(msg::unexpected_input(utf8_length(s.substr(0, p.pos)), rest));
  }
  return tree;
}

}  // namespace quorvel::formula
