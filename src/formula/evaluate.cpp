// Evaluation of formula trees, the shared coercions and comparisons, and the
// tree's own walks (destruction, references) done without recursion.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "formula/bindings.h"
#include "formula/dispatch.h"
#include "formula/formula.h"
#include "formula/messages.h"
#include "formula/read_audit.h"
#include "types/address.h"
#include "types/interrupt.h"
#include "types/numtext.h"
#include "types/serial.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "types/variant_index.h"

namespace quorvel::formula {

namespace {

// Moves the children of `e` onto `work`, leaving `e` a leaf (the moved-from
// shells go with the node they hang on, and hold no operands of their own).
void detach_children(FormulaExpr& e, std::vector<FormulaExpr>& work) {
  bool any = false;
  for_each_child(e, [&](FormulaExpr& c) {
    work.push_back(std::move(c));
    any = true;
  });
  // The swap waits until the walk is over, because the walk still refers to the children inside
  // the node. A leaf keeps its own value, since nothing was moved out of it.
  if (any) e.node.emplace<FormulaExpr::Text>();
}

using Node = FormulaExpr::Node;

bool has_children(const FormulaExpr& e) {
  bool any = false;
  for_each_child(e, [&](const FormulaExpr&) { any = true; });
  return any;
}

// Counts the drop_operands calls nested on this thread: dropping a node runs its children's
// destructors, which call drop_operands again.
thread_local unsigned tl_destroy_depth = 0;

// An overflowing or undefined result is #NUM!: no cell holds NaN or infinity.
Variant finite_number(double x) {
  if (!std::isfinite(x)) return Variant(ExcelError::Num);
  return whole_or_float(x);
}

// Add, Sub, Mul or Div of the two operands read as numbers.
Result<Variant> arithmetic(FormulaOp op, const Variant& left, const Variant& right) {
  // Whole numbers are added as doubles too, so they are exact only up to 2^53: 9007199254740993 +
  // 0 is computed from 9007199254740992. The left operand is read first, so its message wins when
  // both fail.
  QV_TRY(double a, to_float(left));
  QV_TRY(double b, to_float(right));
  if (op == FormulaOp::Div) {
    // A blank divisor reads as 0.0, so 5 divided by an empty cell also gives #DIV/0!.
    if (b == 0.0) return Variant(ExcelError::DivZero);
    return finite_number(a / b);
  }
  return finite_number(op == FormulaOp::Add ? a + b : op == FormulaOp::Sub ? a - b : a * b);
}

// The left text is extended in place, so a chain a&b&c&... is built in
// linear time (the evaluator hands each partial result over as `left`).
Result<Variant> concat(Variant left, const Variant& right) {
  std::string out = left.is<std::string>() ? std::move(left.as<std::string>()) : display_text(left);
  std::string shown;
  const std::string* tail = right.get_if<std::string>();
  if (!tail) {
    shown = display_text(right);
    tail = &shown;
  }
  // The limit counts bytes, not characters, and is checked before the text grows. Going over it
  // stops the formula instead of giving an error value.
  if (out.size() + tail->size() > msg::kMaxTextBytes) return fail(msg::text_too_long("&"));
  out += *tail;
  return Variant(std::move(out));
}

Result<Variant> apply_binary(FormulaOp op, Variant left, Variant right) {
  // Error values pass through ahead of every operator, the left one first, so #N/A = #N/A gives
  // #N/A and not TRUE. This must come before the coercions below, where to_float would turn an
  // error value into a failure of the whole formula.
  if (left.is<ExcelError>()) return left;
  if (right.is<ExcelError>()) return right;
  switch (op) {
    case FormulaOp::Eq: return Variant(variant_eq(left, right));
    case FormulaOp::Ne: return Variant(!variant_eq(left, right));
    case FormulaOp::Lt:
    case FormulaOp::Le:
    case FormulaOp::Gt:
    case FormulaOp::Ge: {
      // Ordering reads both sides as numbers while = and <> do not: "5" < 10 compares 5 with 10,
      // but "abc" < 10 fails the formula.
      QV_TRY(int c, variant_cmp(left, right));
      bool r = op == FormulaOp::Lt ? c < 0 : op == FormulaOp::Le ? c <= 0 : op == FormulaOp::Gt ? c > 0 : c >= 0;
      return Variant(r);
    }
    case FormulaOp::Concat: return concat(std::move(left), right);
    case FormulaOp::Add:
    case FormulaOp::Sub:
    case FormulaOp::Mul:
    case FormulaOp::Div: return arithmetic(op, left, right);
  }
  return fail(std::string(msg::kUnknownNode));
}

Result<Variant> eval_neg(const FormulaExpr::Neg& n, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(*n.operand, cells));
  // Subtracting as unsigned is defined for every value; the smallest int64 has no positive
  // counterpart and wraps to itself.
  if (auto* i = v.get_if<int64_t>()) return Variant(static_cast<int64_t>(0ULL - static_cast<uint64_t>(*i)));
  if (auto* d = v.get_if<double>()) return std::isfinite(*d) ? Variant(-*d) : Variant(ExcelError::Num);
  // Nothing is coerced here: a text such as "5", a date, a boolean or a blank fails, although the
  // binary operators would read it as a number.
  return fail(msg::unary_minus(display_text(v)));
}

// Left-deep chains (1+1+...+1) are walked down their left spine in a loop, so
// their length costs no stack.
Result<Variant> eval_binary(const FormulaExpr& e, const CellMap& cells) {
  // The spine is recorded from the top down and applied from the bottom up. For 1+2+3 it holds the
  // outer + and then the inner one, and cur ends at 1; the second loop computes 1+2 = 3, then 3+3
  // = 6. Chains of up to 16 operators need no heap allocation for the spine.
  constexpr size_t kInline = 16;
  const FormulaExpr::Binary* inline_spine[kInline];
  std::vector<const FormulaExpr::Binary*> spill;
  size_t depth = 0;
  const FormulaExpr* cur = &e;
  while (auto* b = cur->get_if<FormulaExpr::Binary>()) {
    if (depth < kInline) {
      inline_spine[depth] = b;
    } else {
      // The seventeenth operator copies the first 16 over, so from then on spill holds the whole
      // spine and the loop below can index it by depth alone.
      if (spill.empty()) spill.assign(inline_spine, inline_spine + kInline);
      spill.push_back(b);
    }
    ++depth;
    cur = b->left.get();
  }
  QV_TRY(Variant acc, evaluate(*cur, cells));
  for (size_t i = depth; i-- > 0;) {
    const FormulaExpr::Binary* b = depth <= kInline ? inline_spine[i] : spill[i];
    // The right operand is evaluated even when acc is already an error value, so a failure there
    // still stops the formula. Each pass through evaluate also polls for an interrupt, which keeps
    // a long chain stoppable.
    QV_TRY(Variant right, evaluate(*b->right, cells));
    QV_TRY(Variant next, apply_binary(b->op, std::move(acc), std::move(right)));
    acc = std::move(next);
  }
  return acc;
}

Result<Variant> eval_call(const FormulaExpr::Call& c, const CellMap& cells) {
  if (c.args.empty()) {
    // A bound name is looked up before the functions, so a LET or LAMBDA name hides a function of
    // the same name when written without arguments. With arguments, the name goes straight to
    // eval_func.
    if (auto bound = lookup_binding(c.name)) return std::move(*bound);
  }
  auto result = eval_func(c.name, Args(c.args), cells);
  // A stop request is a failure that IFERROR and ISERROR must not turn into
  // a value.
  if (interrupt_pending()) return fail(std::string(kInterrupted));
  return result;
}

void append_str(std::string& out, const Variant& v);

void append_array(std::string& out, const Array& top) {
  // Nested arrays flatten; an explicit stack keeps deep nesting off the C stack.
  struct Frame {
    const Array* a;
    size_t i;
  };
  std::vector<Frame> stack{{&top, 0}};
  bool first = true;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.a->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before any push, because push_back may reallocate the stack and leave f
    // dangling; v points into the array itself and stays valid. An empty inner array adds no
    // separator, but a blank item does: {1,{},2} gives "1, 2" and {1,blank,2} gives "1, , 2".
    const Variant& v = (*f.a)[f.i++];
    if (auto* inner = v.get_if<Array>()) {
      stack.push_back({inner, 0});
      continue;
    }
    if (!first) out += ", ";
    first = false;
    append_str(out, v);
  }
}

void append_str(std::string& out, const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: out += format_int(v.as<int64_t>()); return;
    case Kind::Float: out += format_shortest(v.as<double>()); return;
    case Kind::Str: out += v.as<std::string>(); return;
    case Kind::Boolean: out += v.as<bool>() ? "TRUE" : "FALSE"; return;
    case Kind::Date: out += serial_to_display(v.as<Date>().serial); return;
    case Kind::Error: out += error_code(v.as<ExcelError>()); return;
    case Kind::Array: append_array(out, v.as<Array>()); return;
    case Kind::Record: out += "[Record]"; return;
    case Kind::Empty:
    case Kind::Null: return;
  }
}

}  // namespace

void FormulaExpr::drop_operands() {
  if (!has_children(*this)) return;
  // Shallow trees are dropped the plain way; deep ones through a work list.
  if (tl_destroy_depth < 64) {
    ++tl_destroy_depth;
    // Replacing the node destroys its operands, whose destructors come back here one level deeper.
    // At depth 64 the work list takes over, which bounds the recursion however deep the tree is.
    node.emplace<Text>();
    --tl_destroy_depth;
    return;
  }
  std::vector<FormulaExpr> work;
  detach_children(*this, work);
  while (!work.empty()) {
    // The node is moved out before its children are pushed, since a push may reallocate the list.
    // By the end of the pass it is a leaf, so its destructor does not call drop_operands.
    FormulaExpr n = std::move(work.back());
    work.pop_back();
    detach_children(n, work);
  }
}

Result<Variant> evaluate(const FormulaExpr& expr, const CellMap& cells) {
#ifdef QUORVEL_READ_AUDIT
  if (read_audit_on && !audit_frame_open()) return audited_evaluate(expr, cells);
#endif
  // Operands come back through evaluate, so both checks run again at every level of nesting.
  if (stack_exhausted()) return fail(std::string(msg::kTooDeep));
  if (poll_interrupt()) return fail(std::string(kInterrupted));
  switch (expr.node.index()) {
    case alt<Node, FormulaExpr::Number>: return whole_or_float(expr.as<FormulaExpr::Number>().value);
    case alt<Node, FormulaExpr::Text>: return Variant(expr.as<FormulaExpr::Text>().value);
    case alt<Node, FormulaExpr::Bool>: return Variant(expr.as<FormulaExpr::Bool>().value);
    case alt<Node, FormulaExpr::CellRef>: {
      const auto& r = expr.as<FormulaExpr::CellRef>();
      return cell_val(cells, r.row, r.col);
    }
    // A range has no single value, so a handler that accepts one must inspect the unevaluated
    // argument node, as func_transpose does.
    case alt<Node, FormulaExpr::Range>: return fail(std::string(msg::kRangeScalar));
    case alt<Node, FormulaExpr::Binary>: return eval_binary(expr, cells);
    case alt<Node, FormulaExpr::Neg>: return eval_neg(expr.as<FormulaExpr::Neg>(), cells);
    case alt<Node, FormulaExpr::Call>: return eval_call(expr.as<FormulaExpr::Call>(), cells);
  }
  return fail(std::string(msg::kUnknownNode));
}

CallingCell::CallingCell(uint32_t row, uint32_t col)
    : outer_(std::exchange(eval_state().calling_cell, CellKey{row, col})) {}

// This writes to whichever state is current, so a CallingCell must begin and end under the same
// PassStateSetAside, and nested ones must end in reverse order.
CallingCell::~CallingCell() { eval_state().calling_cell = outer_; }

std::optional<CellKey> calling_cell() {
  // Asking for the cell does not create a state on a thread that has none.
  const EvalState* s = eval_state_if_any();
  return s ? s->calling_cell : std::nullopt;
}

std::vector<Rect> formula_refs(const FormulaExpr& expr) {
  std::vector<Rect> out;
  for_each_node(expr, [&](const FormulaExpr& e) {
    if (auto* r = e.get_if<FormulaExpr::CellRef>()) {
      out.push_back(Rect{r->row, r->col, r->row, r->col});
    } else if (auto* g = e.get_if<FormulaExpr::Range>()) {
      // Corners may be written in either order: rows 5 to 2 become first row 2 and last row 5, and
      // columns are ordered separately.
      out.push_back(Rect{std::min(g->row1, g->row2), std::min(g->col1, g->col2), std::max(g->row1, g->row2),
                         std::max(g->col1, g->col2)});
    }
  });
  return out;
}

Variant cell_val(const CellMap& cells, uint32_t row, uint32_t col) { return cell_value(cells, row, col); }

std::optional<double> read_number_text(std::string_view s) { return parse_float_text(s); }

std::optional<double> to_float_or_none(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return static_cast<double>(v.as<int64_t>());
    case Kind::Float: return v.as<double>();
    case Kind::Date: return static_cast<double>(v.as<Date>().serial);
    case Kind::Boolean: return v.as<bool>() ? 1.0 : 0.0;
    case Kind::Empty:
    case Kind::Null: return 0.0;
    case Kind::Str: return parse_float_text(v.as<std::string>());
    case Kind::Error:
    case Kind::Array:
    case Kind::Record: return std::nullopt;
  }
  return std::nullopt;
}

Result<double> to_float(const Variant& v) {
  // Only text, errors, arrays and records give none, so after the three tests below a record is
  // all that remains. An error value becomes failure text here; callers that want it kept as a
  // value must test for it first, as apply_binary does.
  if (auto d = to_float_or_none(v)) return *d;
  if (auto* s = v.get_if<std::string>()) return fail(msg::not_a_number(*s));
  if (auto* e = v.get_if<ExcelError>()) return fail(std::string(error_code(*e)));
  if (v.is<Array>()) return fail(std::string(msg::kArrayNumber));
  return fail(std::string(msg::kRecordNumber));
}

std::string to_str(const Variant& v) {
  if (auto* s = v.get_if<std::string>()) return *s;
  std::string out;
  append_str(out, v);
  return out;
}

bool variant_eq(const Variant& a, const Variant& b) {
  switch (a.kind()) {
    case Kind::Integer:
      if (auto* i = b.get_if<int64_t>()) return a.as<int64_t>() == *i;
      // A Date equals an Integer with the same serial, but not a Float, whichever side it is on.
      // Changes to one case need the same change in its mirror case to keep equality symmetric.
      if (auto* d = b.get_if<Date>()) return a.as<int64_t>() == d->serial;
      if (auto* f = b.get_if<double>()) return static_cast<double>(a.as<int64_t>()) == *f;
      return false;
    case Kind::Float:
      if (auto* i = b.get_if<int64_t>()) return a.as<double>() == static_cast<double>(*i);
      if (auto* f = b.get_if<double>()) return a.as<double>() == *f;
      return false;
    case Kind::Date:
      if (auto* i = b.get_if<int64_t>()) return a.as<Date>().serial == *i;
      if (auto* d = b.get_if<Date>()) return a.as<Date>().serial == d->serial;
      return false;
    case Kind::Str:
      if (auto* s = b.get_if<std::string>()) return iequals_ascii(a.as<std::string>(), *s);
      return false;
    case Kind::Boolean:
      if (auto* x = b.get_if<bool>()) return a.as<bool>() == *x;
      return false;
    // A blank equals only another blank, not 0 or an empty text, although to_float reads it as 0.
    case Kind::Empty: return b.is<Empty>();
    case Kind::Error:
    case Kind::Null:
    case Kind::Array:
    // These kinds equal nothing, not even themselves, so <> on them is true.
    case Kind::Record: return false;
  }
  return false;
}

Result<int> variant_cmp(const Variant& a, const Variant& b) {
  QV_TRY(double x, to_float(a));
  QV_TRY(double y, to_float(b));
  // NaN has no order; without this test both comparisons below would be false and it would count
  // as equal.
  if (std::isnan(x) || std::isnan(y)) return fail(std::string(msg::kCompareNaN));
  return x < y ? -1 : x > y ? 1 : 0;
}

bool compare_element(FormulaOp op, const Variant& a, const Variant& b) {
  switch (op) {
    case FormulaOp::Eq: return variant_eq(a, b);
    case FormulaOp::Ne: return !variant_eq(a, b);
    case FormulaOp::Lt:
    case FormulaOp::Le:
    case FormulaOp::Gt:
    case FormulaOp::Ge: {
      auto x = to_float(a);
      auto y = to_float(b);
      // An element that is not a number fails the test instead of stopping the formula as
      // variant_cmp would, so "abc" is neither < 5 nor >= 5. A blank still counts as 0 and passes
      // < 5.
      if (!x || !y || std::isnan(*x) || std::isnan(*y)) return false;
      if (op == FormulaOp::Lt) return *x < *y;
      if (op == FormulaOp::Le) return *x <= *y;
      if (op == FormulaOp::Gt) return *x > *y;
      return *x >= *y;
    }
    case FormulaOp::Add:
    case FormulaOp::Sub:
    case FormulaOp::Mul:
    case FormulaOp::Div:
    case FormulaOp::Concat: return is_truthy(a);
  }
  return is_truthy(a);
}

std::string col_to_letter(uint32_t col) { return column_letters(col); }
std::string num_to_col_letter(uint32_t col) { return column_letters(col); }

}  // namespace quorvel::formula
