// eval_expr: literals, variables and named constants, operators, calls and
// array reads, records and With reads. Sheet and range reads go to objects.h.
#include <algorithm>
#include <array>
#include <cmath>

#include "types/numtext.h"
#include "types/stack_guard.h"
#include "types/variant_index.h"
#include "vm/builtins/builtins.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/quick.h"
#include "vm/core/vm.h"
#include "vm/objects/objects_geom.h"

namespace quorvel {

using vba::Expr;

namespace {

// Named constants, by length first and then the whole text.
std::optional<Variant> named_constant(std::string_view n) {
  switch (n.size()) {
    case 4:
      if (n == "vbcr") return Variant("\r");
      if (n == "vblf") return Variant("\n");
      if (n == "vbok") return Variant(int64_t{1});
      if (n == "vbno") return Variant(int64_t{7});
      if (n == "null") return Variant(Null{});
      if (n == "xlup") return Variant(int64_t{-4162});
      break;
    case 5:
      if (n == "vbtab") return Variant("\t");
      if (n == "vbyes") return Variant(int64_t{6});
      if (n == "empty") return Variant();
      break;
    case 6:
      if (n == "vbcrlf") return Variant("\r\n");
      if (n == "vbtrue") return Variant(true);
      if (n == "xldown") return Variant(int64_t{-4121});
      if (n == "xlwait") return Variant(int64_t{2});
      break;
    case 7:
      if (n == "vbfalse") return Variant(false);
      if (n == "nothing") return Variant();
      if (n == "xlibeam") return Variant(int64_t{3});
      break;
    case 8:
      if (n == "vbcancel") return Variant(int64_t{2});
      if (n == "xltoleft") return Variant(int64_t{-4159});
      break;
    case 9:
      if (n == "xldefault") return Variant(int64_t{1});
      if (n == "xltoright") return Variant(int64_t{-4161});
      break;
    case 10:
      if (n == "vbnullchar") return Variant(std::string(1, '\0'));
      break;
    case 12:
      if (n == "vbnullstring") return Variant(std::string());
      break;
    case 16:
      if (n == "xlnorthwestarrow") return Variant(int64_t{4});
      break;
    case 19:
      if (n == "xlcalculationmanual") return Variant(int64_t{-4135});
      break;
    case 22:
      if (n == "xlcalculationautomatic") return Variant(int64_t{-4105});
      break;
    case 26:
      if (n == "xlcalculationsemiautomatic") return Variant(int64_t{2});
      break;
    default: break;
  }
  return std::nullopt;
}

Result<Variant> eval_var(Vm& vm, const Expr::Var& e) {
  const SlotCache::Entry& entry = vm.slot_cache.lookup(vm.vars, e.name);
  if (const Variant* v = VarMap::present(*entry.cell)) return *v;
  const uint32_t slot = entry.slot;
  if (auto c = named_constant(e.name)) return std::move(*c);
  if (e.name == "now" || e.name == "date" || e.name == "time") {
    VbaCallSite site;
    site.vm = &vm;
    return eval_vba_func(e.name, {}, site);
  }
  // A name the running procedure binds is Empty until it has a value; any
  // other name without one is a misspelling.
  if (vm.running && std::binary_search(vm.running->reads_empty.begin(), vm.running->reads_empty.end(), slot))
    return Variant();
  return fail("Undefined variable: '" + e.name + "'");
}

// `first_lower_bound` receives the first argument's expr_lower_bound, read
// before the other arguments run.
Result<std::vector<Variant>> eval_args(Vm& vm, const std::vector<Expr>& args, int64_t& first_lower_bound) {
  std::vector<Variant> out;
  out.reserve(args.size());
  for (const Expr& a : args) {
    QV_TRY(Variant v, eval_expr(vm, a));
    out.push_back(std::move(v));
    if (out.size() == 1) first_lower_bound = expr_lower_bound(vm, a).value_or(0);
  }
  return out;
}

// The slot of `e`'s name when it names an array variable rather than a user
// Function, else kNoSlot.
uint32_t array_slot(Vm& vm, const Expr::Call& e) {
  auto& entry = vm.slot_cache.lookup(vm.vars, e.name);
  if (entry.is_function < 0) entry.is_function = vm.functions.count(e.name) ? 1 : 0;
  if (entry.is_function) return VarMap::kNoSlot;
  const uint32_t slot = entry.slot;
  const Variant* v = vm.vars.at(slot);
  return v && v->is<Array>() ? slot : VarMap::kNoSlot;
}

// The element `e` reads from the array in `slot`, in place: valid until the
// next variable write.
Result<const Variant*> array_element(Vm& vm, const Expr::Call& e, uint32_t slot) {
  if (e.args.empty()) return fail(msg::array_needs_index(e.name));
  if (e.args.size() > 1) return fail(std::string(msg::kMultiDim));
  QV_TRY(int64_t index, eval_index(vm, e.args.front()));
  int64_t lb = vm.lower_bounds.get(slot).value_or(0);
  // The index may have run a Function that changed the variable.
  const Variant* again = vm.vars.at(slot);
  const Array* arr = again ? again->get_if<Array>() : nullptr;
  if (!arr) return fail(msg::not_an_array(e.name));
  __int128 pos = static_cast<__int128>(index) - lb;
  if (pos < 0 || pos >= static_cast<__int128>(arr->size())) return fail(std::string(msg::kSubscript));
  return &(*arr)[static_cast<size_t>(pos)];
}

// The built-in `name` names (a VbaFunc), or kNoBuiltin; looked up once per
// name. Read before the arguments' lookups: `entry` stays valid only until then.
int8_t builtin_of(SlotCache::Entry& entry, const std::string& name) {
  if (entry.builtin == SlotCache::kUnknown) {
    auto f = find_vba_builtin(name);
    entry.builtin = f ? static_cast<int8_t>(*f) : SlotCache::kNoBuiltin;
  }
  return entry.builtin;
}

// A built-in's arguments, evaluated into the frame (a built-in only reads
// them), then the built-in itself. Only UBound and LBound read the first
// argument's lower bound; it is read just after that argument is evaluated,
// so a Function's array result gives its own.
template <size_t N>
Result<Variant> call_builtin_held(Vm& vm, const Expr::Call& e, int8_t builtin) {
  VbaCallSite site;
  site.vm = &vm;
  const bool bounds = builtin == static_cast<int8_t>(VbaFunc::UBound) || builtin == static_cast<int8_t>(VbaFunc::LBound);
  std::array<Variant, N> held;
  for (size_t i = 0; i < e.args.size(); ++i) {
    QV_TRY_VOID(eval_into(vm, e.args[i], held[i]));
    if (i == 0 && bounds) site.first_arg_lower_bound = expr_lower_bound(vm, e.args[0]).value_or(0);
  }
  std::span<const Variant> args(held.data(), e.args.size());
  if (builtin >= 0) return eval_vba_builtin(static_cast<VbaFunc>(builtin), args, site);
  return eval_vba_func(e.name, args, site);
}

// A call that reads no array variable: a user Function or a built-in.
Result<Variant> eval_named_call(Vm& vm, const Expr::Call& e) {
  auto& entry = vm.slot_cache.lookup(vm.vars, e.name);
  if (entry.is_function) {
    QV_TRY(CallArgs args, eval_call_args(vm, e.args));
    auto f = vm.functions.find(e.name);
    return call_func_def(vm, f->second, std::move(args.values), args.lower_bounds);
  }
  const int8_t builtin = builtin_of(entry, e.name);
  const size_t n = e.args.size();
  if (n <= 1) return n == 0 ? call_builtin_held<0>(vm, e, builtin) : call_builtin_held<1>(vm, e, builtin);
  if (n <= 4) return n == 2 ? call_builtin_held<2>(vm, e, builtin) : call_builtin_held<4>(vm, e, builtin);
  VbaCallSite site;
  site.vm = &vm;
  QV_TRY(auto args, eval_args(vm, e.args, site.first_arg_lower_bound));
  if (builtin >= 0) return eval_vba_builtin(static_cast<VbaFunc>(builtin), args, site);
  return eval_vba_func(e.name, args, site);
}

Result<Variant> eval_call(Vm& vm, const Expr::Call& e) {
  if (const uint32_t slot = array_slot(vm, e); slot != VarMap::kNoSlot) {
    QV_TRY(const Variant* el, array_element(vm, e, slot));
    return *el;
  }
  return eval_named_call(vm, e);
}

// Follows record fields; anything that is no record gives Empty.
Variant walk_fields(Variant v, std::span<const std::string> path) {
  for (const std::string& name : path) {
    const Record* rec = v.get_if<Record>();
    const Variant* field = rec ? rec->find(name) : nullptr;
    if (!field) return Variant();
    Variant next = *field;
    v = std::move(next);
  }
  return v;
}

// A member path read of the variable `name`: of a range as
// read_range_member reads it, of a worksheet as read_sheet_member does, of a
// record its fields. A variable that holds no object (never Set, or a plain
// value) fails as VBA does; one holding Nothing fails as not set.
Result<Variant> read_variable_member(Vm& vm, const std::string& name, std::span<const std::string> path) {
  if (auto it = vm.object_vars.find(name); it != vm.object_vars.end()) {
    // Copies: a read may recalculate, and nothing of the map is held across it.
    const auto& data = it->second.data;
    if (const auto* r = std::get_if<ObjectRef::Range>(&data)) return read_range_member(vm, RangeRef(r->range), path);
    if (const auto* w = std::get_if<ObjectRef::Worksheet>(&data)) return read_sheet_member(vm, std::string(w->key), path);
    if (std::holds_alternative<ObjectRef::Workbook>(data)) return read_workbook_member(path);
    return fail(not_set_message(vm, name));
  }
  const Variant* v = vm.slot_cache.value(vm.vars, name);
  if (v && v->is<Record>()) return walk_fields(*v, path);
  if (vm.skipped_sets.contains(name)) return fail(never_set_message(vm, name));
  return read_unset_member(name, path);
}

Result<Variant> eval_with_read(Vm& vm, const Expr::WithRead& e) {
  QV_TRY(WithValue w, current_with(vm));
  if (const auto* v = std::get_if<WithValue::Variable>(&w.data)) {
    // By name: the With's copy of it is no name of the tree, which the slot
    // cache keys by address. A record not yet written reads Empty fields.
    const Variant* value = vm.vars.find(v->name);
    if (!value) return Variant();
    if (!value->is<Record>()) return fail(msg::object_required(v->name));
    return walk_fields(*value, e.path);
  }
  return read_with_target(vm, w, e.path);
}

Result<Variant> eval_member_read(Vm& vm, const Expr::MemberRead& e) {
  return read_variable_member(vm, e.variable, std::span(&e.member, 1));
}

Result<Variant> eval_nested_member_read(Vm& vm, const Expr::NestedMemberRead& e) {
  return read_variable_member(vm, e.variable, e.path);
}

Result<Variant> eval_indexed_member_read(Vm& vm, const Expr::IndexedMemberRead& e) {
  if (e.args.empty()) return fail(msg::array_needs_index(e.name));
  if (e.args.size() > 1) return fail(std::string(msg::kMultiDim));
  QV_TRY(int64_t index, eval_index(vm, e.args.front()));
  const uint32_t slot = vm.slot_cache.slot(vm.vars, e.name);
  const Variant* v = vm.vars.at(slot);
  const Array* arr = v ? v->get_if<Array>() : nullptr;
  if (!arr) return fail(msg::not_an_array(e.name));
  const __int128 pos = static_cast<__int128>(index) - vm.lower_bounds.get(slot).value_or(0);
  if (pos < 0 || pos >= static_cast<__int128>(arr->size())) return fail(std::string(msg::kSubscript));
  const Variant& el = (*arr)[static_cast<size_t>(pos)];
  if (const Record* rec = el.get_if<Record>()) {
    const Variant* field = rec->find(e.member);
    return field ? *field : Variant();
  }
  return el;
}

Result<Variant> eval_neg(Vm& vm, const Expr::Neg& e) {
  QV_TRY(Variant v, eval_expr(vm, *e.operand));
  if (const int64_t* i = v.get_if<int64_t>(); i && *i != INT64_MIN) return Variant(-*i);
  if (const double* d = v.get_if<double>()) return Variant(-*d);
  // -x is 0 - x: Empty, Booleans and numeric texts by the subtraction's
  // coercions; |INT64_MIN| becomes a Float there.
  return eval_binop(vba::BinOp::Sub, Variant(int64_t{0}), v);
}

Result<Variant> eval_not(Vm& vm, const Expr::Not& e) {
  QV_TRY(Variant v, eval_expr(vm, *e.operand));
  if (const bool* b = v.get_if<bool>()) return Variant(!*b);
  if (v.is<Null>()) return v;
  QV_TRY(int64_t i, to_i64_bitwise(v));
  return Variant(~i);
}

// Operands without side effects: their evaluation cannot change a variable.
bool is_plain(const Expr& e) {
  using K = Expr::Node;
  switch (e.index()) {
    case alt<K, Expr::Int>:
    case alt<K, Expr::Float>:
    case alt<K, Expr::Str>:
    case alt<K, Expr::Bool>:
    case alt<K, Expr::Var>: return true;
    default: return false;
  }
}

// True when evaluating `e` runs no user Function, so no statement: it reads
// variables but cannot change one. Trees deeper than `depth` count as
// running one.
bool runs_no_procedure(Vm& vm, const Expr& e, int depth) {
  if (is_plain(e) || vm.functions.empty()) return true;
  if (depth == 0) return false;
  if (const auto* b = e.get_if<Expr::BinOp>())
    return runs_no_procedure(vm, *b->lhs, depth - 1) && runs_no_procedure(vm, *b->rhs, depth - 1);
  if (const auto* n = e.get_if<Expr::Neg>()) return runs_no_procedure(vm, *n->operand, depth - 1);
  if (const auto* n = e.get_if<Expr::Not>()) return runs_no_procedure(vm, *n->operand, depth - 1);
  if (const auto* c = e.get_if<Expr::Call>()) {
    auto& entry = vm.slot_cache.lookup(vm.vars, c->name);
    if (entry.is_function < 0) entry.is_function = vm.functions.count(c->name) ? 1 : 0;
    if (entry.is_function) return false;
    for (const Expr& a : c->args)
      if (!runs_no_procedure(vm, a, depth - 1)) return false;
    return true;
  }
  return false;
}

// The value of e, read in place for a present variable, else evaluated into
// tmp. The pointer stays valid while only plain operands are evaluated.
Result<const Variant*> eval_ref(Vm& vm, const Expr& e, std::optional<Variant>& tmp) {
  if (const auto* v = e.get_if<Expr::Var>())
    if (const Variant* p = vm.slot_cache.value(vm.vars, v->name)) return p;
  if (const auto* c = e.get_if<Expr::Call>()) {
    if (const uint32_t slot = array_slot(vm, *c); slot != VarMap::kNoSlot) return array_element(vm, *c, slot);
    if (stack_low(vm)) return fail(std::string(msg::kOutOfStack));
    auto value = eval_named_call(vm, *c);
    if (!value) return fail(std::move(value).error());
    return &tmp.emplace(std::move(*value));
  }
  if (const auto* lit = e.get_if<Expr::Int>()) {
    tmp.emplace(lit->value);
    return &*tmp;
  }
  auto value = eval_expr(vm, e);
  if (!value) return fail(std::move(value).error());
  return &tmp.emplace(std::move(*value));
}

// Two exact Integers: the results the general rules give, computed directly.
std::optional<Variant> small_int_binop(vba::BinOp op, const Variant& l, const Variant& r) {
  const int64_t* a = l.get_if<int64_t>();
  const int64_t* b = r.get_if<int64_t>();
  if (!a || !b) return std::nullopt;
  if (int64_t v; exact_arith(op, *a, *b, v)) return Variant(v);
  if (bool t; exact_compare(op, *a, *b, t)) return Variant(t);
  return std::nullopt;
}

// quick_int over a whole tree; depth bounds the recursion.
bool quick_int_at(Vm& vm, const Expr& e, int64_t& out, int depth) {
  using namespace quick_detail;
  if (is_leaf(e)) return leaf(vm, e, out);
  if (depth == 0) return false;
  auto child = [&vm, depth](const Expr& c, int64_t& v) { return quick_int_at(vm, c, v, depth - 1); };
  if (const auto* c = e.get_if<Expr::Call>()) return element(vm, *c, out, child);
  if (const auto* b = e.get_if<Expr::BinOp>()) return arith(*b, out, child);
  return false;
}

Result<Variant> eval_binop_expr(Vm& vm, const Expr::BinOp& b) {
  if (is_plain(*b.rhs)) {
    std::optional<Variant> lt, rt;
    QV_TRY(const Variant* l, eval_ref(vm, *b.lhs, lt));
    QV_TRY(const Variant* r, eval_ref(vm, *b.rhs, rt));
    if (auto fast = small_int_binop(b.op, *l, *r)) return std::move(*fast);
    // A temporary left text (a & b & c) is extended, not copied.
    if (b.op == vba::BinOp::Concat && lt) {
      QV_TRY_VOID(concat_into(*lt, *r));
      return std::move(*lt);
    }
    return eval_binop(b.op, *l, *r);
  }
  QV_TRY(Variant l, eval_expr(vm, *b.lhs));
  QV_TRY(Variant r, eval_expr(vm, *b.rhs));
  if (b.op == vba::BinOp::Concat) {
    QV_TRY_VOID(concat_into(l, r));
    return l;
  }
  return eval_binop(b.op, l, r);
}

}  // namespace

bool quick_int_node(Vm& vm, const Expr& e, int64_t& out) { return quick_int_at(vm, e, out, 4); }

Result<int64_t> eval_index(Vm& vm, const vba::Expr& e) {
  if (int64_t i; vba_quick_path && quick_int(vm, e, i)) return i;
  // Whole numbers skip the trip through a double.
  Variant v;
  QV_TRY_VOID(eval_into(vm, e, v));
  if (const int64_t* i = v.get_if<int64_t>()) return *i;
  QV_TRY(double d, to_f64(v));
  return round_sat(d);
}

Result<bool> eval_condition(Vm& vm, const Expr& expr) {
  if (bool holds; vba_quick_path && quick_condition(vm, expr, holds)) return holds;
  if (const auto* b = expr.get_if<Expr::BinOp>(); vba_quick_path && b && is_plain(*b->rhs)) {
    std::optional<Variant> lt, rt;
    QV_TRY(const Variant* l, eval_ref(vm, *b->lhs, lt));
    QV_TRY(const Variant* r, eval_ref(vm, *b->rhs, rt));
    const int64_t* a = l->get_if<int64_t>();
    const int64_t* c = r->get_if<int64_t>();
    if (bool t; a && c && exact_compare(b->op, *a, *c, t)) return t;
    QV_TRY(Variant v, eval_binop(b->op, *l, *r));
    return is_truthy(v);
  }
  Variant v;
  QV_TRY_VOID(eval_into(vm, expr, v));
  return is_truthy(v);
}

namespace {

// Appends the value of the call `c` to the text `target` holds, as `&`
// appends it: a built-in's result is appended where it was made, and Chr's
// character goes straight on. `c` reads no array and runs no Function.
Result<void> append_call(Vm& vm, Variant& target, const Expr::Call& c) {
  if (c.args.size() == 1 && builtin_of(vm.slot_cache.lookup(vm.vars, c.name), c.name) == static_cast<int8_t>(VbaFunc::Chr)) {
    Variant code;
    QV_TRY_VOID(eval_into(vm, c.args.front(), code));
    std::string& text = target.as<std::string>();
    if (text.size() + 4 <= kBuiltinTextCap && append_chr(text, code)) return {};
    VbaCallSite site;
    site.vm = &vm;
    const auto r = eval_vba_builtin(VbaFunc::Chr, std::span(&code, 1), site);
    if (!r) return fail(r.error());
    return concat_into(target, *r);
  }
  const auto r = eval_named_call(vm, c);
  if (!r) return fail(r.error());
  return concat_into(target, *r);
}

// The most operands an append chain t = t & a1 & ... & ak takes in place.
constexpr size_t kChainOperands = 8;

// t & a1 & ... & ak: every operand is evaluated first, left to right, and
// fails where the general rules fail, the text cap counting what the joins
// before it made; then all are appended at once, so an operand reads the
// text as it was, and a failure leaves it so.
Result<void> append_chain(Vm& vm, std::string& text, std::span<const Expr* const> operands) {
  struct Piece {
    std::optional<Variant> value;
    std::string shown;
    const std::string* text = nullptr;
  };
  std::array<Piece, kChainOperands> pieces;
  unsigned __int128 joined = text.size();
  for (size_t i = 0; i < operands.size(); ++i) {
    Piece& p = pieces[i];
    QV_TRY(const Variant* v, eval_ref(vm, *operands[i], p.value));
    const std::string* s = v->get_if<std::string>();
    if (!s || s == &text) {
      p.shown = s ? *s : concat_text(*v);
      s = &p.shown;
    }
    p.text = s;
    joined += s->size();
    QV_TRY_VOID(check_text_cap("&", joined));
  }
  for (size_t i = 0; i < operands.size(); ++i) text += *pieces[i].text;
  return {};
}

}  // namespace

Result<bool> append_in_place(Vm& vm, uint32_t slot, const std::string& name, const Expr& value) {
  // t & a1 & ... & ak nests to the left: its operands are met last first.
  std::array<const Expr*, kChainOperands> operands;
  size_t k = 0;
  const Expr* node = &value;
  while (const auto* b = node->get_if<Expr::BinOp>()) {
    if (b->op != vba::BinOp::Concat || k == operands.size()) return false;
    operands[k++] = &*b->rhs;
    node = &*b->lhs;
  }
  const auto* lhs = node->get_if<Expr::Var>();
  if (k == 0 || !lhs || lhs->name != name) return false;
  Variant* target = vm.vars.at(slot);
  if (!target || !target->is<std::string>()) return false;
  for (size_t i = 0; i < k; ++i)
    if (!runs_no_procedure(vm, *operands[i], 6)) return false;
  std::reverse(operands.begin(), operands.begin() + k);
  if (k > 1) {
    QV_TRY_VOID(append_chain(vm, target->as<std::string>(), std::span(operands.data(), k)));
    return true;
  }
  // The operand first, as the general rules take it after the text: it may
  // read the text itself, and nothing it runs can change the text.
  const Expr& rhs = *operands[0];
  if (const auto* c = rhs.get_if<Expr::Call>(); c && array_slot(vm, *c) == VarMap::kNoSlot) {
    if (stack_low(vm)) return fail(std::string(msg::kOutOfStack));
    QV_TRY_VOID(append_call(vm, *target, *c));
    return true;
  }
  std::optional<Variant> rt;
  QV_TRY(const Variant* r, eval_ref(vm, rhs, rt));
  if (r == target) r = &rt.emplace(*target);  // t = t & t
  QV_TRY_VOID(concat_into(*target, *r));
  return true;
}

Result<void> eval_into(Vm& vm, const Expr& expr, Variant& out) {
  if (int64_t i; vba_quick_path && quick_int(vm, expr, i)) {
    assign_int(out, i);
    return {};
  }
  if (const auto* b = expr.get_if<Expr::BinOp>(); vba_quick_path && b && is_plain(*b->rhs)) {
    std::optional<Variant> lt, rt;
    QV_TRY(const Variant* l, eval_ref(vm, *b->lhs, lt));
    QV_TRY(const Variant* r, eval_ref(vm, *b->rhs, rt));
    const int64_t* a = l->get_if<int64_t>();
    const int64_t* c = r->get_if<int64_t>();
    if (int64_t v; a && c && exact_arith(b->op, *a, *c, v)) {
      assign_int(out, v);
      return {};
    }
    QV_TRY(Variant v, eval_binop(b->op, *l, *r));
    assign_value(out, std::move(v));
    return {};
  }
  const Variant* p = nullptr;
  if (const auto* v = expr.get_if<Expr::Var>()) {
    p = vm.slot_cache.value(vm.vars, v->name);
  } else if (const auto* c = expr.get_if<Expr::Call>()) {
    if (const uint32_t slot = array_slot(vm, *c); slot != VarMap::kNoSlot) {
      QV_TRY(p, array_element(vm, *c, slot));
    }
  }
  if (p) {
    if (const int64_t* i = p->get_if<int64_t>()) {
      assign_int(out, *i);
    } else if (p != &out) {
      out = *p;
    }
    return {};
  }
  QV_TRY(Variant v, eval_expr(vm, expr));
  assign_value(out, std::move(v));
  return {};
}

Result<Variant> eval_expr(Vm& vm, const Expr& expr) {
  using K = Expr::Node;
  switch (expr.index()) {
    case alt<K, Expr::Int>: return Variant(expr.as<Expr::Int>().value);
    case alt<K, Expr::Float>: return Variant(expr.as<Expr::Float>().value);
    case alt<K, Expr::Str>: return Variant(expr.as<Expr::Str>().value);
    case alt<K, Expr::Bool>: return Variant(expr.as<Expr::Bool>().value);
    case alt<K, Expr::Var>: return eval_var(vm, expr.as<Expr::Var>());
    case alt<K, Expr::BinOp>: {
      if (stack_low(vm)) return fail(std::string(msg::kOutOfStack));
      return eval_binop_expr(vm, expr.as<Expr::BinOp>());
    }
    case alt<K, Expr::Neg>: return eval_neg(vm, expr.as<Expr::Neg>());
    case alt<K, Expr::Not>: return eval_not(vm, expr.as<Expr::Not>());
    case alt<K, Expr::Call>:
      if (stack_low(vm)) return fail(std::string(msg::kOutOfStack));
      return eval_call(vm, expr.as<Expr::Call>());
    case alt<K, Expr::RowsCount>: return Variant(int64_t{kSheetRows});
    case alt<K, Expr::ColumnsCount>: return Variant(int64_t{kSheetCols});
    case alt<K, Expr::ActiveSheet>: return Variant(vm.active());
    case alt<K, Expr::WorksheetMember>: {
      const auto& name = expr.as<Expr::WorksheetMember>().variable;
      auto it = vm.object_vars.find(name);
      if (it != vm.object_vars.end())
        if (const auto* w = std::get_if<ObjectRef::Worksheet>(&it->second.data)) return Variant(w->key);
      return fail("'" + name + "' is not a Worksheet object variable");
    }
    case alt<K, Expr::IsNothing>: {
      auto it = vm.object_vars.find(expr.as<Expr::IsNothing>().variable);
      return Variant(it == vm.object_vars.end() || std::holds_alternative<ObjectRef::Nothing>(it->second.data));
    }
    case alt<K, Expr::WithRead>: return eval_with_read(vm, expr.as<Expr::WithRead>());
    case alt<K, Expr::MemberRead>: return eval_member_read(vm, expr.as<Expr::MemberRead>());
    case alt<K, Expr::NestedMemberRead>: return eval_nested_member_read(vm, expr.as<Expr::NestedMemberRead>());
    case alt<K, Expr::IndexedMemberRead>: return eval_indexed_member_read(vm, expr.as<Expr::IndexedMemberRead>());
    case alt<K, Expr::ErrNumber>: return Variant(vm.err_number);
    case alt<K, Expr::ErrDescription>: return Variant(vm.err_description);
    // Object model: cells, ranges and sheets.
    case alt<K, Expr::CellRead>: return read_object(vm, expr.as<Expr::CellRead>());
    case alt<K, Expr::RangeRead>: return read_object(vm, expr.as<Expr::RangeRead>());
    case alt<K, Expr::RangeOffsetRead>: return read_object(vm, expr.as<Expr::RangeOffsetRead>());
    case alt<K, Expr::CellsFind>: return read_object(vm, expr.as<Expr::CellsFind>());
    case alt<K, Expr::SheetCellRead>: return read_object(vm, expr.as<Expr::SheetCellRead>());
    case alt<K, Expr::SheetRangeRead>: return read_object(vm, expr.as<Expr::SheetRangeRead>());
    case alt<K, Expr::WorkbookRef>: return read_object(vm, expr.as<Expr::WorkbookRef>());
    case alt<K, Expr::CellEnd>: return read_object(vm, expr.as<Expr::CellEnd>());
  }
  static_assert(std::variant_size_v<K> == 28, "a new expression kind needs its case above");
  return fail("internal: expression kind without a case");
}

}  // namespace quorvel
