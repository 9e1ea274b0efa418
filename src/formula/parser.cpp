// Recursive-descent formula parser; binary operators by precedence climbing
// over one priority table. Works on the UTF-8 bytes: every token is ASCII, so
// only messages need character positions.
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/formula.h"
#include "formula/messages.h"
#include "types/numtext.h"
#include "types/stack_guard.h"
#include "types/unicode.h"

namespace quorvel::formula {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Binding strength of each binary operator, indexed by FormulaOp (ORDER
// FormulaOp): an operator joins while its left priority is above the caller's
// limit, and its right operand is read with the right priority as the limit.
// Equal sides make every operator left-associative.
struct Priority {
  uint8_t left;
  uint8_t right;
};
constexpr Priority kPriority[] = {
    {3, 3},  // Add
    {3, 3},  // Sub
    {4, 4},  // Mul
    {4, 4},  // Div
    {1, 1},  // Eq
    {1, 1},  // Ne
    {1, 1},  // Lt
    {1, 1},  // Le
    {1, 1},  // Gt
    {1, 1},  // Ge
    {2, 2},  // Concat
};
static_assert(std::size(kPriority) == static_cast<size_t>(FormulaOp::Concat) + 1);

struct FormulaParser {
  std::string_view text;
  size_t pos = 0;
  std::vector<RefSpan>* spans = nullptr;  // where references are listed, if asked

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

  Result<void> unexpected_char() const { return fail(msg::unexpected_character(current_char())); }

  // Reads the binary operator at the cursor without moving it; width 0 when
  // there is none.
  struct OpAt {
    FormulaOp op = FormulaOp::Add;
    uint8_t width = 0;
  };
  OpAt binop_at() const {
    switch (peek()) {
      case '+': return {FormulaOp::Add, 1};
      case '-': return {FormulaOp::Sub, 1};
      case '*': return {FormulaOp::Mul, 1};
      case '/': return {FormulaOp::Div, 1};
      case '&': return {FormulaOp::Concat, 1};
      case '=': return {FormulaOp::Eq, 1};
      case '<':
        if (peek(1) == '=') return {FormulaOp::Le, 2};
        if (peek(1) == '>') return {FormulaOp::Ne, 2};
        return {FormulaOp::Lt, 1};
      case '>':
        if (peek(1) == '=') return {FormulaOp::Ge, 2};
        return {FormulaOp::Gt, 1};
      default: return {};
    }
  }

  // Each production parses into `out`, the node its caller holds for it, so
  // a tree is built where it stays instead of moved up level by level.

  // expr -> subexpr, every binary operator allowed
  Result<void> parse_expr(FormulaExpr& out) {
    if (stack_exhausted()) return fail(std::string(msg::kTooDeep));
    return subexpr(0, out);
  }

  // subexpr -> unary { binop subexpr }   (operators above `limit` only)
  // Recursion here is bounded by the number of priority levels; nesting
  // goes through parse_expr and its guard.
  Result<void> subexpr(uint8_t limit, FormulaExpr& out) {
    QV_TRY_VOID(parse_unary(out));
    for (;;) {
      skip_blanks();
      const OpAt at = binop_at();
      if (at.width == 0) return {};
      const Priority prio = kPriority[static_cast<size_t>(at.op)];
      if (prio.left <= limit) return {};
      pos += at.width;
      skip_blanks();
      auto right = std::make_unique<FormulaExpr>();
      QV_TRY_VOID(subexpr(prio.right, *right));
      auto left = std::make_unique<FormulaExpr>(std::move(out));
      out.node.emplace<FormulaExpr::Binary>(FormulaExpr::Binary{std::move(left), std::move(right), at.op});
    }
  }

  // unary -> ["+" | "-"] primary   (one sign only)
  Result<void> parse_unary(FormulaExpr& out) {
    skip_blanks();
    char c = peek();
    if (c == '+') {
      ++pos;
      return parse_primary(out);
    }
    if (c == '-') {
      ++pos;
      auto operand = std::make_unique<FormulaExpr>();
      QV_TRY_VOID(parse_primary(*operand));
      out.node.emplace<FormulaExpr::Neg>(FormulaExpr::Neg{std::move(operand)});
      return {};
    }
    return parse_primary(out);
  }

  // A sheet name and "!" at the cursor ("Sales!A1", "'Q1 2024'!B2:B9"): the
  // reference as written. A formula reads the cells of its own sheet only.
  std::optional<std::string_view> sheet_reference() const {
    size_t i = pos;
    if (peek() == '\'') {
      for (++i;; i += 2) {
        i = text.find('\'', i);
        if (i == std::string_view::npos) return std::nullopt;
        if (i + 1 >= text.size() || text[i + 1] != '\'') break;
      }
      ++i;
    } else {
      auto in_name = [](char ch) {
        return is_letter(ch) || is_digit(ch) || ch == '_' || ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
      };
      while (i < text.size() && in_name(text[i])) ++i;
    }
    if (i == pos || i >= text.size() || text[i] != '!') return std::nullopt;
    const size_t cell = ++i;
    while (i < text.size() && (is_letter(text[i]) || is_digit(text[i]) || text[i] == '$' || text[i] == ':')) ++i;
    if (i == cell) return std::nullopt;
    return text.substr(pos, i - pos);
  }

  // Fails naming the sheet reference that starts at `from`, if one does; the
  // cursor stays where it is otherwise. Asked only where the text cannot go
  // on as anything else (a name followed by "!", "_" or a non-ASCII letter).
  Result<void> no_sheet_reference(size_t from) {
    const size_t here = std::exchange(pos, from);
    auto written = sheet_reference();
    pos = here;
    if (written) return fail(msg::sheet_reference(*written));
    return {};
  }

  // Whether a sheet name may go on at the cursor, past what a name or number
  // reads.
  bool sheet_name_goes_on() const {
    const char c = peek();
    return c == '!' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }

  // primary -> text | "(" expr ")" | number | name-or-reference
  Result<void> parse_primary(FormulaExpr& out) {
    skip_blanks();
    if (at_end()) return fail(std::string(msg::kUnexpectedEnd));
    char c = peek();
    if (c == '\'' || c == '_' || static_cast<unsigned char>(c) >= 0x80) QV_TRY_VOID(no_sheet_reference(pos));
    if (c == '"') return parse_text(out);
    if (c == '(') {
      ++pos;
      QV_TRY_VOID(parse_expr(out));
      skip_blanks();
      if (peek() != ')' || at_end()) return fail(std::string(msg::kExpectedParen));
      ++pos;
      return {};
    }
    if (is_digit(c)) {
      const size_t begin = pos;
      parse_number(out);
      if (sheet_name_goes_on()) QV_TRY_VOID(no_sheet_reference(begin));
      return {};
    }
    if (is_letter(c)) return parse_name(out);
    return unexpected_char();
  }

  Result<void> parse_text(FormulaExpr& out) {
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
      out.node.emplace<FormulaExpr::Text>(FormulaExpr::Text{std::move(value)});
      return {};
    }
  }

  void parse_number(FormulaExpr& out) {
    size_t start = pos;
    uint64_t whole = 0;
    while (is_digit(peek())) whole = whole * 10 + static_cast<uint64_t>(text[pos++] - '0');
    // Up to 15 digits and no point: a whole number the double holds exactly,
    // as reading its text would give.
    if (peek() != '.' && pos - start <= 15) {
      out.node.emplace<FormulaExpr::Number>(FormulaExpr::Number{static_cast<double>(whole)});
      return;
    }
    if (peek() == '.') {
      ++pos;
      while (is_digit(peek())) ++pos;
    }
    auto d = parse_float_text(text.substr(start, pos - start));
    out.node.emplace<FormulaExpr::Number>(FormulaExpr::Number{d ? *d : 0.0});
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

  void note_span(size_t begin, uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2, bool range) {
    if (spans) spans->push_back(RefSpan{begin, pos, col1, row1, col2, row2, range});
  }

  Result<void> parse_name(FormulaExpr& out) {
    const size_t begin = pos;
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
    if (sheet_name_goes_on()) QV_TRY_VOID(no_sheet_reference(begin));
    std::string_view digits = text.substr(digits_start, pos - digits_start);
    size_t after = pos;
    skip_blanks();
    bool call_follows = peek() == '(' && !at_end();
    if (!digits.empty() && !dotted && !call_follows) {
      uint32_t col = col_letters_to_num(std::string_view(name).substr(0, letters_end));
      QV_TRY(uint32_t row, row_number(digits));
      if (peek() != ':' || at_end()) {
        pos = after;
        note_span(begin, col, row, col, row, false);
        skip_blanks();
        out.node.emplace<FormulaExpr::CellRef>(FormulaExpr::CellRef{col, row});
        return {};
      }
      ++pos;
      skip_blanks();
      std::string letters2;
      read_letters(letters2);
      size_t d2 = pos;
      while (is_digit(peek())) ++pos;
      QV_TRY(uint32_t row2, row_number(text.substr(d2, pos - d2)));
      const uint32_t col2 = col_letters_to_num(letters2);
      note_span(begin, col, row, col2, row2, true);
      out.node.emplace<FormulaExpr::Range>(FormulaExpr::Range{col, row, col2, row2});
      return {};
    }
    name.append(digits);
    if (!call_follows) {
      pos = after;
      if (name == "TRUE") {
        out.node.emplace<FormulaExpr::Bool>(FormulaExpr::Bool{true});
      } else if (name == "FALSE") {
        out.node.emplace<FormulaExpr::Bool>(FormulaExpr::Bool{false});
      } else {
        out.node.emplace<FormulaExpr::Call>(FormulaExpr::Call{std::move(name), {}});
      }
      return {};
    }
    ++pos;  // "("
    // The arguments are parsed into the call's own list: `out` may be an
    // argument of an outer call, whose list does not change meanwhile.
    auto& call = out.node.emplace<FormulaExpr::Call>(FormulaExpr::Call{std::move(name), {}});
    skip_blanks();
    if (peek() == ')' && !at_end()) {
      ++pos;
      return {};
    }
    for (;;) {
      QV_TRY_VOID(parse_expr(call.args.emplace_back()));
      skip_blanks();
      char c = peek();
      if (at_end() || (c != ',' && c != ')')) return fail(msg::expected_after_args(call.name));
      ++pos;
      if (c == ')') return {};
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

namespace {

Result<FormulaExpr> parse_listing(std::string_view text, std::vector<RefSpan>* spans) {
  // Formulas rarely carry surrounding blanks; skip the Unicode scan then.
  auto plain = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; };
  std::string_view s = !text.empty() && plain(text.front()) && plain(text.back()) ? text : trim_white_space(text);
  while (!s.empty() && s.front() == '=') s.remove_prefix(1);
  FormulaParser p{s, 0, spans};
  FormulaExpr tree;
  QV_TRY_VOID(p.parse_expr(tree));
  p.skip_blanks();
  if (!p.at_end()) {
    std::string_view rest = s.substr(p.pos);
    return fail(msg::unexpected_input(utf8_length(s.substr(0, p.pos)), rest));
  }
  if (spans) {
    const auto shift = static_cast<size_t>(s.data() - text.data());
    for (RefSpan& span : *spans) {
      span.begin += shift;
      span.end += shift;
    }
  }
  return tree;
}

}  // namespace

Result<FormulaExpr> parse_formula(std::string_view text) { return parse_listing(text, nullptr); }

Result<FormulaExpr> parse_formula_refs(std::string_view text, std::vector<RefSpan>& spans) {
  spans.clear();
  return parse_listing(text, &spans);
}

}  // namespace quorvel::formula
