// The worksheet formula engine: formula text to tree, tree to value against
// one sheet's cells, and the coercions every worksheet function shares.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/variant_index.h"
#include "types/workbook_sheet.h"

namespace quorvel::formula {

enum class FormulaOp : uint8_t { Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, Concat };

// A formula tree node. Trees are moved, never copied; destruction walks the
// tree without recursion, so very long operator chains are safe to drop.
struct FormulaExpr {
  struct Number {
    double value = 0;  // never negative: a sign is a Neg node
  };
  struct Text {
    std::string value;
  };
  struct Bool {
    bool value = false;
  };
  struct CellRef {
    uint32_t col = 0;
    uint32_t row = 0;
  };
  // Corners exactly as written, not normalised.
  struct Range {
    uint32_t col1 = 0;
    uint32_t row1 = 0;
    uint32_t col2 = 0;
    uint32_t row2 = 0;
  };
  struct Binary {
    std::unique_ptr<FormulaExpr> left;
    std::unique_ptr<FormulaExpr> right;
    FormulaOp op = FormulaOp::Add;
  };
  struct Neg {
    std::unique_ptr<FormulaExpr> operand;
  };
  // name: upper-case ASCII letters, digits and dots. A bare name is a Call
  // with no arguments.
  struct Call {
    std::string name;
    std::vector<FormulaExpr> args;
  };

  using Node = std::variant<Number, Text, Bool, CellRef, Range, Binary, Neg, Call>;
  Node node;

  FormulaExpr() noexcept : node(Number{0.0}) {}
  template <class T>
    requires std::is_constructible_v<Node, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, FormulaExpr>)
  FormulaExpr(T&& n) : node(std::forward<T>(n)) {}
  FormulaExpr(FormulaExpr&&) noexcept = default;
  FormulaExpr& operator=(FormulaExpr&&) noexcept = default;
  FormulaExpr(const FormulaExpr&) = delete;
  FormulaExpr& operator=(const FormulaExpr&) = delete;
  // Leaves, and nodes whose operands moved away, go the plain way, in line:
  // parsing and planning move many of them.
  ~FormulaExpr() {
    if (const Binary* b = std::get_if<Binary>(&node)) {
      if (b->left || b->right) drop_operands();
    } else if (const Neg* n = std::get_if<Neg>(&node)) {
      if (n->operand) drop_operands();
    } else if (const Call* c = std::get_if<Call>(&node)) {
      if (!c->args.empty()) drop_operands();
    }
  }

  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
  template <class T> const T& as() const { return std::get<T>(node); }

 private:
  // Drops the operands without recursing down a deep tree.
  void drop_operands();
};

// Argument nodes as the dispatcher hands them to a handler.
using Args = std::span<const FormulaExpr>;

// Formula text to tree. Leading "=" signs are skipped; surrounding Unicode
// white space is trimmed.
Result<FormulaExpr> parse_formula(std::string_view text);

// A cell reference or range as written in a formula: its bytes in the text
// (end exclusive) and its corners as written.
struct RefSpan {
  size_t begin = 0;
  size_t end = 0;
  uint32_t col1 = 0;
  uint32_t row1 = 0;
  uint32_t col2 = 0;
  uint32_t row2 = 0;
  bool is_range = false;
};

// parse_formula that also lists every reference's span, in text order.
Result<FormulaExpr> parse_formula_refs(std::string_view text, std::vector<RefSpan>& spans);

// Column letters (upper-case ASCII) to number, saturating; "" gives 0.
uint32_t col_letters_to_num(std::string_view letters);

// The tree's value against one sheet's cells. A worksheet error is a value;
// a failure message stops the whole formula.
Result<Variant> evaluate(const FormulaExpr& expr, const CellMap& cells);

// The cell whose formula this thread is evaluating, for ROW() and COLUMN()
// without an argument; set for the span of one cell's evaluation (nested
// spans restore the outer cell).
class CallingCell {
 public:
  CallingCell(uint32_t row, uint32_t col);
  ~CallingCell();
  CallingCell(const CallingCell&) = delete;
  CallingCell& operator=(const CallingCell&) = delete;

 private:
  std::optional<CellKey> outer_;
};
// None while no cell's formula is being evaluated.
std::optional<CellKey> calling_cell();

// Calls f(child) for each operand of the node, left to right; leaves have
// none. Every node kind has its case here, so a new kind with operands
// cannot hide them from the walks built on this one.
template <class Expr, class F>
  requires std::is_same_v<std::remove_const_t<Expr>, FormulaExpr>
void for_each_child(Expr& e, F&& f) {
  using Node = FormulaExpr::Node;
  static_assert(std::variant_size_v<Node> == 8, "a new node kind lists its operands in for_each_child");
  switch (e.node.index()) {
    case alt<Node, FormulaExpr::Number>:
    case alt<Node, FormulaExpr::Text>:
    case alt<Node, FormulaExpr::Bool>:
    case alt<Node, FormulaExpr::CellRef>:
    case alt<Node, FormulaExpr::Range>: return;
    case alt<Node, FormulaExpr::Binary>: {
      auto& b = *std::get_if<FormulaExpr::Binary>(&e.node);
      if (b.left) f(*b.left);
      if (b.right) f(*b.right);
      return;
    }
    case alt<Node, FormulaExpr::Neg>: {
      auto& n = *std::get_if<FormulaExpr::Neg>(&e.node);
      if (n.operand) f(*n.operand);
      return;
    }
    case alt<Node, FormulaExpr::Call>:
      for (auto& a : std::get_if<FormulaExpr::Call>(&e.node)->args) f(a);
      return;
  }
}

// Calls visit(node) for every node of the tree in tree order (a node before
// its operands, operands left to right), without recursion: the work list
// lives on the heap, so a deep tree costs no stack.
// `stack` is the work list, empty on entry and on return: a caller walking
// many trees lends one.
template <class F>
void for_each_node(const FormulaExpr& expr, std::vector<const FormulaExpr*>& stack, F&& visit) {
  stack.push_back(&expr);
  while (!stack.empty()) {
    const FormulaExpr* e = stack.back();
    stack.pop_back();
    visit(*e);
    const size_t first = stack.size();
    for_each_child(*e, [&](const FormulaExpr& c) { stack.push_back(&c); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}

template <class F>
void for_each_node(const FormulaExpr& expr, F&& visit) {
  std::vector<const FormulaExpr*> stack;
  for_each_node(expr, stack, visit);
}

// The rectangles a formula refers to, corners normalised (first <= last), one
// per cell reference or range, in tree order, duplicates kept. Never expanded
// cell by cell.
std::vector<Rect> formula_refs(const FormulaExpr& expr);

// --- Coercions and comparisons shared by the engine and every handler ---

// Stored value at (row, col), Empty when absent.
Variant cell_val(const CellMap& cells, uint32_t row, uint32_t col);
Result<double> to_float(const Variant& v);
// to_float without the failure text: none where it would fail.
std::optional<double> to_float_or_none(const Variant& v);
// The formula engine's text form (TRUE, 2024-01-31, "1, a").
std::string to_str(const Variant& v);
using quorvel::is_truthy;
// Formula equality: never converts texts to numbers; ASCII case-insensitive.
bool variant_eq(const Variant& a, const Variant& b);
// Ordering through to_float: -1, 0 or 1.
Result<int> variant_cmp(const Variant& a, const Variant& b);
// FILTER's element test: the comparison operators compare a with b (a NaN
// or a non-number in an ordering gives false); any other operator tests a.
bool compare_element(FormulaOp op, const Variant& a, const Variant& b);
std::string col_to_letter(uint32_t col);
std::string num_to_col_letter(uint32_t col);

// Text reading of to_float: the standard float grammar, no blanks.
std::optional<double> read_number_text(std::string_view s);

}  // namespace quorvel::formula
