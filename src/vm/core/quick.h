// Whole-number reads, comparisons and stores that can neither fail nor change
// anything, done without a Variant or a Result on the way. Each says false
// when it does not apply, leaving the expression or statement untouched for
// the general evaluation, which then gives the same value or reports the
// failure. Callers choose them only while vba_quick_path is on. Inline:
// tight loops run through here on every step.
#pragma once

#include <cstdint>

#include "vm/core/vm.h"

namespace quorvel {

// Integers of magnitude below 2^52 give through int64 what the general rules
// give through a double: every operand and result below is exact there.
inline constexpr int64_t kExact = int64_t{1} << 52;

inline bool exact(int64_t x) { return x > -kExact && x < kExact; }

// + - * Mod and \ : the operators exact_arith computes.
constexpr bool is_exact_arith(vba::BinOp op) {
  constexpr uint32_t kOps = 1u << static_cast<unsigned>(vba::BinOp::Add) | 1u << static_cast<unsigned>(vba::BinOp::Sub) |
                            1u << static_cast<unsigned>(vba::BinOp::Mul) | 1u << static_cast<unsigned>(vba::BinOp::Mod) |
                            1u << static_cast<unsigned>(vba::BinOp::IntDiv);
  return (kOps >> static_cast<unsigned>(op)) & 1u;
}

// x op y for + - * Mod and \ when the operands and the result are exact
// and no division by zero is asked; false otherwise, leaving it to the
// general rules.
[[gnu::always_inline]] inline bool exact_arith(vba::BinOp op, int64_t x, int64_t y, int64_t& out) {
  if (!exact(x) || !exact(y)) return false;
  if (op == vba::BinOp::Add) {
    out = x + y;
  } else if (op == vba::BinOp::Sub) {
    out = x - y;
  } else if (op == vba::BinOp::Mul) {
    return !__builtin_mul_overflow(x, y, &out) && exact(out);
  } else if (op == vba::BinOp::Mod && y != 0) {
    out = x % y;
  } else if (op == vba::BinOp::IntDiv && y != 0) {
    out = x / y;
  } else {
    return false;
  }
  return true;
}

// x op y for the comparisons when the operands are exact; false otherwise.
[[gnu::always_inline]] inline bool exact_compare(vba::BinOp op, int64_t x, int64_t y, bool& out) {
  if (!exact(x) || !exact(y)) return false;
  switch (op) {
    case vba::BinOp::Eq: out = x == y; return true;
    case vba::BinOp::Ne: out = x != y; return true;
    case vba::BinOp::Lt: out = x < y; return true;
    case vba::BinOp::Le: out = x <= y; return true;
    case vba::BinOp::Gt: out = x > y; return true;
    case vba::BinOp::Ge: out = x >= y; return true;
    case vba::BinOp::Add: case vba::BinOp::Sub: case vba::BinOp::Mul: case vba::BinOp::Div: case vba::BinOp::Mod:
    case vba::BinOp::IntDiv: case vba::BinOp::Pow: case vba::BinOp::Concat: case vba::BinOp::And:
    case vba::BinOp::Or: case vba::BinOp::Xor: return false;
  }
  return false;
}

// The element at `index` of the array held by the variable of `entry`;
// nullptr when the variable holds no array or the index is out of range.
[[gnu::always_inline]] inline Variant* element_at(Vm& vm, const SlotCache::Entry& entry, int64_t index) {
  Array* arr = entry.cell->present ? entry.cell->value.get_if<Array>() : nullptr;
  if (!arr) return nullptr;
  // Negative or wrapped differences come out as overflow, so one unsigned test bounds it.
  uint64_t pos;
  if (__builtin_sub_overflow(index, vm.lower_bounds.get(entry.slot).value_or(0), &pos) || pos >= arr->size())
    return nullptr;
  return &(*arr)[pos];
}

namespace quick_detail {

inline bool is_leaf(const vba::Expr& e) { return e.is<vba::Expr::Var>() || e.is<vba::Expr::Int>(); }

// A literal or an Integer variable (`e` is_leaf).
[[gnu::always_inline]] inline bool leaf(Vm& vm, const vba::Expr& e, int64_t& out) {
  if (const auto* lit = e.get_if<vba::Expr::Int>()) {
    out = lit->value;
    return true;
  }
  const Variant* value = vm.slot_cache.value(vm.vars, e.as<vba::Expr::Var>().name);
  const int64_t* i = value ? value->get_if<int64_t>() : nullptr;
  if (!i) return false;
  out = *i;
  return true;
}

// An Integer element of an array variable; `child` reads the index.
template <class Child>
[[gnu::always_inline]] inline bool element(Vm& vm, const vba::Expr::Call& c, int64_t& out, Child&& child) {
  int64_t index;
  if (c.args.size() != 1 || !child(c.args.front(), index)) return false;
  // Looked up after the index: an entry stays valid only until the next lookup.
  const SlotCache::Entry& entry = vm.slot_cache.lookup(vm.vars, c.name);
  if (entry.is_function != 0) return false;  // unknown yet, or a user Function
  const Variant* el = element_at(vm, entry, index);
  const int64_t* i = el ? el->get_if<int64_t>() : nullptr;
  if (!i) return false;
  out = *i;
  return true;
}

// + - * Mod \ of two quick operands; `child` reads them.
template <class Child>
[[gnu::always_inline]] inline bool arith(const vba::Expr::BinOp& b, int64_t& out, Child&& child) {
  if (!is_exact_arith(b.op)) return false;
  int64_t x, y;
  return child(*b.lhs, x) && child(*b.rhs, y) && exact_arith(b.op, x, y, out);
}

}  // namespace quick_detail

// The same as quick_int, for trees deeper than it takes inline.
bool quick_int_node(Vm& vm, const vba::Expr& e, int64_t& out);

// The whole-number value of `e` when reading it can neither fail nor change
// anything: a literal, an Integer variable, an Integer element of an array
// variable at an index read the same way, and + - * Mod \ of those inside
// the exact range, where the general rules give the same Integer.
[[gnu::always_inline]] inline bool quick_int(Vm& vm, const vba::Expr& e, int64_t& out) {
  using namespace quick_detail;
  auto leaf_child = [&vm](const vba::Expr& c, int64_t& v) __attribute__((always_inline)) {
    return is_leaf(c) ? leaf(vm, c, v) : quick_int_node(vm, c, v);
  };
  if (is_leaf(e)) return leaf(vm, e, out);
  if (const auto* c = e.get_if<vba::Expr::Call>()) return element(vm, *c, out, leaf_child);
  if (const auto* b = e.get_if<vba::Expr::BinOp>()) return arith(*b, out, leaf_child);
  return false;
}

// A comparison of two quick whole numbers, as the general rules compare them.
[[gnu::always_inline]] inline bool quick_condition(Vm& vm, const vba::Expr& e, bool& out) {
  const auto* b = e.get_if<vba::Expr::BinOp>();
  if (!b || !vba::is_comparison(b->op)) return false;
  int64_t x, y;
  return quick_int(vm, *b->lhs, x) && quick_int(vm, *b->rhs, y) && exact_compare(b->op, x, y, out);
}

// Integer stored into a variable or an array element.
bool quick_assign(Vm& vm, const vba::Stmt::Assign& s);
bool quick_array_assign(Vm& vm, const vba::Stmt::ArrayAssign& s);

}  // namespace quorvel
