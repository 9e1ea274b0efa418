#include "vm/core/vm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "types/interrupt.h"
#include "types/numtext.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "types/variant_index.h"
#include "vm/core/messages.h"
#include "vm/core/operators.h"
#include "vm/core/quick.h"
#include "vm/objects/formula_cells.h"

namespace quorvel {

// --- VarMap -------------------------------------------------------------------

uint32_t VarMap::intern(std::string_view name) {
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  auto slot = static_cast<uint32_t>(names_.size());
  ids_.emplace(std::string(name), slot);
  names_.emplace_back(name);
  if ((slot & (kChunk - 1)) == 0) chunks_.push_back(std::make_unique<Cell[]>(kChunk));
  return slot;
}

Variant* VarMap::find(std::string_view name) {
  auto it = ids_.find(name);
  return it == ids_.end() ? nullptr : at(it->second);
}

const Variant* VarMap::find(std::string_view name) const {
  auto it = ids_.find(name);
  if (it == ids_.end() || !cell(it->second).present) return nullptr;
  return &value(it->second);
}

Variant& VarMap::set(std::string_view name, Variant value) { return put(intern(name), std::move(value)); }

bool VarMap::erase(std::string_view name) {
  auto it = ids_.find(name);
  if (it == ids_.end() || !cell(it->second).present) return false;
  remove(it->second);
  return true;
}

void VarMap::clear() {
  for (uint32_t i = 0; i < names_.size(); ++i) cell(i) = Cell{};
  count_ = 0;
}

std::vector<std::pair<std::string, Variant>> VarMap::entries() const {
  std::vector<std::pair<std::string, Variant>> out;
  out.reserve(count_);
  for_each([&](const std::string& n, const Variant& v) { out.emplace_back(n, v); });
  return out;
}

Variant& VarMap::put(uint32_t slot, Variant&& value) {
  Cell& c = cell(slot);
  if (!c.present) {
    c.present = true;
    ++count_;
  }
  Variant& v = c.value;
  assign_value(v, std::move(value));
  return v;
}

Variant& VarMap::ensure(uint32_t slot) {
  Cell& c = cell(slot);
  if (!c.present) {
    c.present = true;
    ++count_;
    c.value = Variant();
  }
  return c.value;
}

void VarMap::remove(uint32_t slot) {
  Cell& c = cell(slot);
  if (!c.present) return;
  c.present = false;
  --count_;
  c.value = Variant();
}

// --- SlotCache ----------------------------------------------------------------

SlotCache::Entry& SlotCache::lookup_slow(VarMap& vars, const std::string& name) {
  for (size_t i = home(&name, mask_);; i = (i + 1) & mask_) {
    Bucket& b = buckets_[i];
    for (Entry& e : b.way)
      if (e.key == &name) return hit(vars, e);
    if (!b.way[1].key) break;  // a free way: the name was never placed
  }
  // At most one name in two buckets on average, so a third in one is rare.
  if ((used_ + 1) * 2 > buckets_.size()) grow();
  Entry* e = place(&name);
  ++used_;
  const uint32_t slot = vars.intern(name);
  *e = Entry{&name, &vars.cell(slot), slot, kUnknown, kUnknown};
  return *e;
}

SlotCache::Entry* SlotCache::place(const std::string* key) {
  for (size_t i = home(key, mask_);; i = (i + 1) & mask_)
    for (Entry& e : buckets_[i].way)
      if (!e.key) return &e;
}

void SlotCache::grow() {
  std::vector<Bucket> old(buckets_.size() * 2);
  old.swap(buckets_);
  mask_ = buckets_.size() - 1;
  for (const Bucket& b : old)
    for (const Entry& e : b.way)
      if (e.key) *place(e.key) = e;
}

void SlotCache::clear() {
  std::fill(buckets_.begin(), buckets_.end(), Bucket{});
  used_ = 0;
}

void LowerBounds::set(uint32_t slot, int64_t lb) {
  if (slot >= has_.size()) {
    has_.resize(slot + 1, 0);
    values_.resize(slot + 1, 0);
  }
  has_[slot] = 1;
  values_[slot] = lb;
}

void LowerBounds::keep_across_runs(uint32_t slot) {
  if (slot >= kept_.size()) kept_.resize(slot + 1, 0);
  kept_[slot] = 1;
}

void LowerBounds::clear() {
  for (size_t i = 0; i < has_.size(); ++i) has_[i] = has_[i] && i < kept_.size() && kept_[i];
}

int64_t recorded_lower_bound(Vm& vm, std::string_view name) {
  uint32_t slot = vm.vars.intern(name);
  return vm.lower_bounds.get(slot).value_or(0);
}

std::optional<int64_t> expr_lower_bound(Vm& vm, const vba::Expr& e) {
  if (const auto* v = e.get_if<vba::Expr::Var>()) {
    uint32_t slot = vm.slot_cache.slot(vm.vars, v->name);
    const Variant* value = vm.vars.at(slot);
    if (!value || !value->is<Array>()) return std::nullopt;
    return vm.lower_bounds.get(slot).value_or(0);
  }
  if (const auto* c = e.get_if<vba::Expr::Call>()) {
    // A user Function's name wins over a variable of that name, as in a call.
    if (vm.functions.count(c->name)) return vm.result_lower_bound;
    if (c->name != "array") return std::nullopt;
    const Variant* value = vm.slot_cache.value(vm.vars, c->name);
    if (!value || !value->is<Array>()) return vm.option_base;
  }
  return std::nullopt;
}

Result<CallArgs> eval_call_args(Vm& vm, const std::vector<vba::Expr>& args) {
  CallArgs out;
  out.values.reserve(args.size());
  out.lower_bounds.reserve(args.size());
  for (const vba::Expr& a : args) {
    QV_TRY(Variant v, eval_expr(vm, a));
    out.values.push_back(std::move(v));
    // After the value: a later argument's call must not answer for this one.
    out.lower_bounds.push_back(expr_lower_bound(vm, a).value_or(0));
  }
  return out;
}

// --- Errors -------------------------------------------------------------------

namespace {

bool message_matches(std::string_view text, std::string_view message) {
  size_t hole = text.find("{}");
  if (hole == std::string_view::npos) return text == message;
  std::string_view head = text.substr(0, hole), tail = text.substr(hole + 2);
  return message.size() >= head.size() + tail.size() && message.starts_with(head) && message.ends_with(tail);
}

}  // namespace

int64_t vba_error_number(std::string_view message) {
  for (const msg::VbaError& e : msg::kVbaErrors)
    if (message_matches(e.text, message)) return e.number;
  return msg::kAppDefinedNumber;
}

std::string default_description_for_vba_error_number(int64_t number) {
  for (const msg::VbaError& e : msg::kVbaErrors)
    if (e.number == number) return std::string(e.text);
  return std::string(msg::kAppDefined);
}

void record_error(Vm& vm, std::string_view message) {
  vm.failed_at.reset();
  if (vm.pending_raise) {
    vm.err_number = vm.pending_raise->first;
    vm.err_description = std::move(vm.pending_raise->second);
    vm.pending_raise.reset();
    return;
  }
  vm.err_description = std::string(message);
  vm.err_number = vba_error_number(message);
}

// --- Blocks and statements ----------------------------------------------------

bool vba_quick_path = true;

namespace {

// A failed statement under On Error Resume Next is recorded in Err and the
// run goes on; a stop request ends the run whatever On Error says.
Result<void> settle(Vm& vm, Result<void> r) {
  if (!r && vm.on_error_mode == OnError::ResumeNext && !interrupt_pending()) {
    record_error(vm, r.error());
    return {};
  }
  return r;
}

}  // namespace

Result<void> exec_stmt(Vm& vm, const vba::SpannedStmt& s) {
  if (transfer_pending(vm)) return {};
  // A Function the statement calls puts back the start it found.
  const uint32_t outer = std::exchange(vm.stmt_start, s.span.start);
  auto r = settle(vm, exec_stmt_inner(vm, s.stmt));
  vm.stmt_start = outer;
  if (!r && !vm.failed_at) [[unlikely]] vm.failed_at = s.span.start;
  return r;
}

Result<void> report_skipped(Vm& vm, std::string_view text) {
  if (!vm.skip_reporter.report || !vm.skips_reported.insert(vm.stmt_start).second) return {};
  auto r = vm.skip_reporter.report(vm.skip_reporter.host, text, vba::source_line(vm.line_starts, vm.stmt_start));
  // The host's failure is its own: no handler of the macro may swallow it.
  if (!r) stop_from_host();
  return r;
}

namespace {

std::string with_skipped_set(const Vm& vm, std::string text, std::string_view name) {
  if (auto it = vm.skipped_sets.find(std::string(name)); it != vm.skipped_sets.end()) {
    text += " (its Set at line " + format_int(it->second) + " was skipped)";
  }
  return text;
}

}  // namespace

std::string never_set_message(const Vm& vm, std::string_view name) {
  return with_skipped_set(vm, msg::never_set(name), name);
}

std::string not_set_message(const Vm& vm, std::string_view name) {
  return with_skipped_set(vm, std::string(msg::kNotSet), name);
}

Result<void> run_block(Vm& vm, const vba::Body& body) {
  if (stack_low(vm)) return fail(std::string(msg::kOutOfStack));
  // Every loop runs its body through here, so once per block is enough to
  // stop any of them (procedure bodies poll per statement for GoTo loops).
  if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
  if (transfer_pending(vm)) return {};
  const bool quick = vba_quick_path;
  for (const vba::SpannedStmt& s : body) {
    // The common statements of a tight loop skip the general dispatch.
    bool done = false;
    if (!quick) {
      // the general dispatch only
    } else if (const auto* a = s.stmt.get_if<vba::Stmt::Assign>()) {
      done = quick_assign(vm, *a);
    } else if (const auto* aa = s.stmt.get_if<vba::Stmt::ArrayAssign>()) {
      done = quick_array_assign(vm, *aa);
    } else if (const auto* branch = s.stmt.get_if<vba::Stmt::If>()) {
      bool holds;
      if (quick_condition(vm, branch->cond, holds)) {
        const vba::Body& taken = holds ? branch->then_body : branch->else_body;
        if (!taken.empty()) QV_TRY_VOID(settle(vm, run_block(vm, taken)));
        done = true;
      }
    }
    if (!done) QV_TRY_VOID(exec_stmt(vm, s));
    if (transfer_pending(vm)) break;
  }
  return {};
}

Result<void> run_with_body(Vm& vm, WithValue target, const vba::Body& body) {
  vm.with_stack.push_back(std::move(target));
  auto r = run_block(vm, body);
  vm.with_stack.pop_back();
  return r;
}

Result<WithValue> current_with(const Vm& vm) {
  if (vm.with_stack.empty()) return fail(std::string(msg::kNotSet));
  return vm.with_stack.back();
}

// --- Procedure calls ----------------------------------------------------------

namespace {

std::optional<size_t> find_label(const vba::Body& body, std::string_view label) {
  for (size_t i = 0; i < body.size(); ++i)
    if (const auto* l = body[i].stmt.get_if<vba::Stmt::Label>(); l && l->name == label) return i;
  return std::nullopt;
}

// Whether `label` stands inside a block of `body`, out of a GoTo's reach.
// An explicit stack of bodies: no recursion over the tree.
bool label_inside_block(const vba::Body& body, std::string_view label) {
  using vba::Stmt;
  std::vector<const vba::Body*> blocks;
  auto open = [&blocks](const vba::Body& b) {
    for (const vba::SpannedStmt& s : b) {
      if (const auto* i = s.stmt.get_if<Stmt::If>()) {
        blocks.push_back(&i->then_body);
        blocks.push_back(&i->else_body);
      } else if (const auto* sc = s.stmt.get_if<Stmt::SelectCase>()) {
        for (const vba::CaseClause& c : sc->cases) blocks.push_back(&c.body);
        blocks.push_back(&sc->else_body);
      } else if (const auto* f = s.stmt.get_if<Stmt::For>()) {
        blocks.push_back(&f->body);
      } else if (const auto* fe = s.stmt.get_if<Stmt::ForEach>()) {
        blocks.push_back(&fe->body);
      } else if (const auto* l = s.stmt.get_if<Stmt::Loop>()) {
        blocks.push_back(&l->body);
      } else if (const auto* w = s.stmt.get_if<Stmt::With>()) {
        blocks.push_back(&w->body);
      } else if (const auto* ws = s.stmt.get_if<Stmt::WithSheet>()) {
        blocks.push_back(&ws->body);
      }
    }
  };
  open(body);
  while (!blocks.empty()) {
    const vba::Body* b = blocks.back();
    blocks.pop_back();
    if (find_label(*b, label)) return true;
    open(*b);
  }
  return false;
}

// "<what>: label 'x' not found", or, for a label inside a block, the rule
// that keeps it out of reach.
std::string missing_label(std::string_view what, const vba::Body& body, const std::string& label) {
  if (!label_inside_block(body, label)) return std::string(what) + ": label '" + label + "' not found";
  return std::string(what) + ": label '" + label +
         "' stands inside a block; GoTo and On Error GoTo reach only labels outside blocks";
}

Result<void> run_body(Vm& vm, const vba::Body& body, bool is_function) {
  size_t pc = 0;
  bool handling = false;  // an error handler of this body has been entered
  for (;;) {
    if (vm.pending_goto) {
      std::string label = std::move(*vm.pending_goto);
      vm.pending_goto.reset();
      auto at = find_label(body, label);
      if (!at) {
        vm.failed_at = vm.goto_start;
        return fail(missing_label("GoTo", body, label));
      }
      pc = *at;
    } else if (vm.exit_kind != ExitKind::None) {
      if (vm.exit_kind == ExitKind::Sub || (is_function && vm.exit_kind == ExitKind::Function))
        vm.exit_kind = ExitKind::None;
      return {};
    } else if (pc >= body.size()) {
      // Ending inside the handler clears Err for the caller, as Exit does.
      if (handling) clear_err(vm);
      return {};
    }
    if (vm_interrupted(vm)) return fail(std::string(kInterrupted));
    auto r = exec_stmt(vm, body[pc]);
    if (r) {
      ++pc;
      continue;
    }
    if (!vm.on_error_label || interrupt_pending()) return r;
    std::string label = std::move(*vm.on_error_label);
    vm.on_error_label.reset();
    const std::optional<uint32_t> failed_at = vm.failed_at;
    record_error(vm, r.error());
    auto at = find_label(body, label);
    if (!at) {
      // The run ends where the failure the handler could not take happened.
      vm.failed_at = failed_at;
      return fail(missing_label("On Error GoTo", body, label));
    }
    pc = *at;
    handling = true;
  }
}

// The caller's value under `slot` goes aside for the call: the callee starts
// without it, as with a name the caller never held.
void set_aside(Vm& vm, uint32_t slot, bool param) {
  SetAside& a = vm.set_aside.emplace_back();
  a.slot = slot;
  a.param = param;
  a.lower_bound = vm.lower_bounds.get(slot);
  VarMap::Cell& c = vm.vars.cell(slot);
  if (c.present) {
    a.held = true;
    a.value = std::move(c.value);
    vm.vars.remove(slot);
  }
  vm.lower_bounds.reset(slot);
}

// Puts back what the calls from `base` on set aside, latest first.
void put_back(Vm& vm, size_t base) {
  while (vm.set_aside.size() > base) {
    SetAside& a = vm.set_aside.back();
    if (a.held) {
      vm.vars.put(a.slot, std::move(a.value));
      if (a.lower_bound) {
        vm.lower_bounds.set(a.slot, *a.lower_bound);
      } else {
        vm.lower_bounds.reset(a.slot);
      }
    } else if (a.param) {
      vm.vars.remove(a.slot);
      vm.lower_bounds.reset(a.slot);
    }
    // Otherwise the name only the callee held keeps the callee's value.
    vm.set_aside.pop_back();
  }
}

// The caller's object under `name` goes aside in its node; a name the caller
// never held needs nothing put back.
void set_aside_object(Vm& vm, const std::string& name) {
  // Found first: a small map is searched without hashing the name.
  if (auto it = vm.object_vars.find(name); it != vm.object_vars.end())
    vm.objects_aside.push_back(vm.object_vars.extract(it));
}

// Puts back the objects the calls from `base` on set aside, latest first,
// over whatever the callee left under their names.
void put_back_objects(Vm& vm, size_t base) {
  while (vm.objects_aside.size() > base) {
    ObjectVars::node_type& node = vm.objects_aside.back();
    vm.object_vars.erase(node.key());
    vm.object_vars.insert(std::move(node));
    vm.objects_aside.pop_back();
  }
}

Result<Variant> call_proc(Vm& vm, const Procedure& p, std::vector<Variant>& args,
                          std::span<const int64_t> lower_bounds) {
  if (stack_exhausted()) return fail(std::string(msg::kOutOfStack));
  const size_t base = vm.set_aside.size();
  // Where this call's objects start on objects_aside, when it may set any
  // aside: most calls bind no object and pay only a test here and one after.
  size_t objects_base = SIZE_MAX;
  // The host's call of the macro has no caller whose values need keeping.
  if (vm.call_depth > 0) {
    for (uint32_t slot : p.param_slots) set_aside(vm, slot, true);
    for (uint32_t slot : p.bound_slots) set_aside(vm, slot, false);
    if (!p.object_names.empty() && !vm.object_vars.empty()) [[unlikely]] {
      objects_base = vm.objects_aside.size();
      for (const std::string& name : p.object_names) set_aside_object(vm, name);
    }
  }
  for (size_t i = 0; i < p.param_slots.size() && i < args.size(); ++i) {
    const uint32_t slot = p.param_slots[i];
    // An array argument brings its lower bound along.
    if (args[i].is<Array>()) vm.lower_bounds.set(slot, i < lower_bounds.size() ? lower_bounds[i] : 0);
    vm.vars.put(slot, std::move(args[i]));
  }
  if (p.is_function) set_aside(vm, p.own_slot, true);
  ++vm.call_depth;
  auto ran = run_body(vm, p.body, p.is_function);
  --vm.call_depth;
  Variant result;
  if (ran && p.is_function) {
    if (Variant* v = vm.vars.at(p.own_slot)) result = std::move(*v);
    // The returned array keeps the bound its result variable was given.
    vm.result_lower_bound.reset();
    if (result.is<Array>()) vm.result_lower_bound = vm.lower_bounds.get(p.own_slot).value_or(0);
  }
  put_back(vm, base);
  if (objects_base != SIZE_MAX) [[unlikely]] put_back_objects(vm, objects_base);
  if (!ran) return fail(std::move(ran.error()));
  return result;
}

// The names a procedure's statements bind, in the order met, those it
// declares Static, and those it binds as object variables. An explicit stack
// of bodies: no recursion over the tree.
struct Binds {
  std::vector<uint32_t> bound;
  std::vector<uint32_t> kept;
  std::vector<uint32_t> objects;
};

void bind_stmt(Vm& vm, const vba::Stmt& stmt, Binds& out, std::vector<const vba::Body*>& bodies) {
  using vba::Stmt;
  using K = Stmt::Node;
  auto bind = [&](const std::string& name, bool kept = false) {
    (kept ? out.kept : out.bound).push_back(vm.vars.intern(name));
  };
  auto bind_object = [&](const std::string& name) { out.objects.push_back(vm.vars.intern(name)); };
  switch (stmt.index()) {
    case alt<K, Stmt::Assign>: return bind(stmt.as<Stmt::Assign>().name);
    case alt<K, Stmt::MemberAssign>: return bind(stmt.as<Stmt::MemberAssign>().variable);
    case alt<K, Stmt::NestedMemberAssign>: return bind(stmt.as<Stmt::NestedMemberAssign>().variable);
    case alt<K, Stmt::Dim>: return bind(stmt.as<Stmt::Dim>().name, stmt.as<Stmt::Dim>().kept);
    case alt<K, Stmt::DimArray>: return bind(stmt.as<Stmt::DimArray>().name, stmt.as<Stmt::DimArray>().kept);
    case alt<K, Stmt::DimAs>: {
      const auto& d = stmt.as<Stmt::DimAs>();
      if (!d.kept && names_object_type(d.type_name)) bind_object(d.name);
      return bind(d.name, d.kept);
    }
    case alt<K, Stmt::DimArrayAs>: return bind(stmt.as<Stmt::DimArrayAs>().name, stmt.as<Stmt::DimArrayAs>().kept);
    case alt<K, Stmt::DimList>:
      for (const Stmt& d : stmt.as<Stmt::DimList>().decls) bind_stmt(vm, d, out, bodies);
      return;
    case alt<K, Stmt::ReDim>: return bind(stmt.as<Stmt::ReDim>().name);
    case alt<K, Stmt::For>:
      bind(stmt.as<Stmt::For>().var);
      bodies.push_back(&stmt.as<Stmt::For>().body);
      return;
    case alt<K, Stmt::ForEach>:
      // Whether it walks cells or an array's items is known only as it runs.
      bind(stmt.as<Stmt::ForEach>().var);
      bind_object(stmt.as<Stmt::ForEach>().var);
      bodies.push_back(&stmt.as<Stmt::ForEach>().body);
      return;
    case alt<K, Stmt::SetObject>: return bind_object(stmt.as<Stmt::SetObject>().variable);
    // A Set the model skips leaves its name unset in this call, not the caller's.
    case alt<K, Stmt::Notice>:
      if (const auto& n = stmt.as<Stmt::Notice>(); !n.skipped_set.empty()) bind_object(n.skipped_set);
      return;
    case alt<K, Stmt::If>:
      bodies.push_back(&stmt.as<Stmt::If>().then_body);
      bodies.push_back(&stmt.as<Stmt::If>().else_body);
      return;
    case alt<K, Stmt::Loop>: bodies.push_back(&stmt.as<Stmt::Loop>().body); return;
    case alt<K, Stmt::SelectCase>:
      for (const vba::CaseClause& c : stmt.as<Stmt::SelectCase>().cases) bodies.push_back(&c.body);
      bodies.push_back(&stmt.as<Stmt::SelectCase>().else_body);
      return;
    case alt<K, Stmt::With>: bodies.push_back(&stmt.as<Stmt::With>().body); return;
    case alt<K, Stmt::WithSheet>: bodies.push_back(&stmt.as<Stmt::WithSheet>().body); return;
    // An element, a With member, a cell or an object: no variable is made.
    case alt<K, Stmt::ArrayAssign>:
    case alt<K, Stmt::IndexedMemberAssign>:
    case alt<K, Stmt::Erase>:
    case alt<K, Stmt::WithAssign>:
    case alt<K, Stmt::CellWrite>:
    case alt<K, Stmt::SetCalculation>:
    case alt<K, Stmt::ApplicationSet>:
    case alt<K, Stmt::RangeWrite>:
    case alt<K, Stmt::RangeCopy>:
    case alt<K, Stmt::ObjectCopy>:
    case alt<K, Stmt::RangePaste>:
    case alt<K, Stmt::SheetPaste>:
    case alt<K, Stmt::SheetProtect>:
    case alt<K, Stmt::RangeClear>:
    case alt<K, Stmt::RangeOffsetWrite>:
    case alt<K, Stmt::RangeDelete>:
    case alt<K, Stmt::RangeInsert>:
    case alt<K, Stmt::RangeSort>:
    case alt<K, Stmt::RangeName>:
    case alt<K, Stmt::SheetCellWrite>:
    case alt<K, Stmt::SheetRangeWrite>:
    case alt<K, Stmt::SheetsAdd>:
    case alt<K, Stmt::SheetDelete>:
    case alt<K, Stmt::SheetActivate>:
    case alt<K, Stmt::SheetRename>:
    case alt<K, Stmt::ExitFor>:
    case alt<K, Stmt::ExitDo>:
    case alt<K, Stmt::ExitSub>:
    case alt<K, Stmt::ExitFunction>:
    case alt<K, Stmt::OnErrorMode>:
    case alt<K, Stmt::OnErrorGoTo>:
    case alt<K, Stmt::ErrClear>:
    case alt<K, Stmt::ErrRaise>:
    case alt<K, Stmt::Label>:
    case alt<K, Stmt::GoTo>:
    case alt<K, Stmt::Resume>:
    case alt<K, Stmt::Call>:
    case alt<K, Stmt::NoOp>:
    case alt<K, Stmt::MsgBox>: return;
  }
  static_assert(std::variant_size_v<K> == 57, "a new statement kind needs its case above");
}

// `shared`: by slot, the names declared at module level.
Procedure make_procedure(Vm& vm, const std::string& name, const std::vector<std::string>& params,
                         const vba::Body& body, bool is_function, const std::vector<uint8_t>& shared) {
  Procedure p{name, params, body, is_function, {}, {}, 0, {}};
  Binds binds;
  std::vector<const vba::Body*> bodies{&p.body};
  while (!bodies.empty()) {
    const vba::Body* b = bodies.back();
    bodies.pop_back();
    for (const vba::SpannedStmt& s : *b) bind_stmt(vm, s.stmt, binds, bodies);
  }
  std::vector<uint8_t> taken;  // by slot: already listed, or never set aside
  auto mark = [&](uint32_t slot) {
    if (slot >= taken.size()) taken.resize(slot + 1, 0);
    const bool was = taken[slot];
    taken[slot] = 1;
    return !was;
  };
  for (const std::string& param : p.params)
    if (const uint32_t slot = vm.vars.intern(param); mark(slot)) p.param_slots.push_back(slot);
  if (is_function) {
    p.own_slot = vm.vars.intern(name);
    mark(p.own_slot);
  }
  for (uint32_t slot : binds.kept) mark(slot);
  auto is_shared = [&](uint32_t slot) { return slot < shared.size() && shared[slot]; };
  for (uint32_t slot : binds.bound)
    if (!is_shared(slot) && mark(slot)) p.bound_slots.push_back(slot);
  // The object map has its own list: a parameter or a Function's own name
  // set by Set is set aside there too.
  taken.assign(taken.size(), 0);
  for (uint32_t slot : binds.kept) mark(slot);
  for (uint32_t slot : binds.objects)
    if (!is_shared(slot) && mark(slot)) p.object_names.push_back(vm.vars.name_of(slot));
  return p;
}

// Installs the run's procedures, each with the names its calls bind.
void install_procedures(Vm& vm, const vba::Program& program) {
  std::vector<uint8_t> shared;
  Binds declared;
  std::vector<const vba::Body*> none;
  for (const vba::Stmt& d : program.declarations) bind_stmt(vm, d, declared, none);
  for (const auto* list : {&declared.bound, &declared.kept, &declared.objects})
    for (uint32_t slot : *list) {
      if (slot >= shared.size()) shared.resize(slot + 1, 0);
      shared[slot] = 1;
    }
  vm.functions.clear();
  for (const vba::FuncDef& f : program.functions)
    vm.functions.insert_or_assign(f.name, make_procedure(vm, f.name, f.params, f.body, true, shared));
  vm.subs.clear();
  for (const vba::SubDef& s : program.subs)
    vm.subs.insert_or_assign(s.name, make_procedure(vm, s.name, s.params, s.body, false, shared));
}

}  // namespace

Result<void> call_sub_def(Vm& vm, const Procedure& sub, std::vector<Variant> args,
                          std::span<const int64_t> lower_bounds) {
  QV_TRY_VOID(call_proc(vm, sub, args, lower_bounds));
  return {};
}

Result<Variant> call_func_def(Vm& vm, const Procedure& func, std::vector<Variant> args,
                              std::span<const int64_t> lower_bounds) {
  return call_proc(vm, func, args, lower_bounds);
}

// --- Run lifecycle ------------------------------------------------------------

Result<void> run_sub(Vm& vm, const vba::Program& program, std::string_view name) {
  clear_err(vm);
  vm.pending_raise.reset();
  vm.lower_bounds.clear();
  vm.set_aside.clear();
  vm.objects_aside.clear();
  vm.call_depth = 0;
  vm.line_starts = program.line_starts;
  vm.skips_reported.clear();
  vm.skipped_sets.clear();
  vm.failed_at.reset();
  // A run starts with no error handling in force and no transfer pending,
  // whatever the last run left behind.
  vm.on_error_mode = OnError::Propagate;
  vm.on_error_label.reset();
  vm.exit_kind = ExitKind::None;
  vm.pending_goto.reset();
  vm.with_stack.clear();
  vm.option_base = program.option_base;
  vm.stack_floor = stack_floor();
  vm.poll_countdown = interrupt_stride();
  vm.slot_cache.clear();
  install_procedures(vm, program);
  for (const vba::TypeDef& t : program.types) {
    TypeFields fields;
    fields.reserve(t.fields.size());
    for (const vba::TypeField& f : t.fields) fields.emplace_back(f.field_name, f.type_name);
    vm.user_types.insert_or_assign(t.name, std::move(fields));
  }
  auto it = vm.subs.find(to_lower(name));
  if (it == vm.subs.end()) return fail("Sub '" + std::string(name) + "' not found");
  // Module-level names exist before the first statement; they keep a value,
  // array or record an earlier run left.
  for (const vba::Stmt& d : program.declarations) QV_TRY_VOID(exec_stmt_inner(vm, d));
  auto r = call_sub_def(vm, it->second, {});
  // Formula cells are current when a run ends; a failed run keeps its own
  // failure. A stopped run ends at once: its cells wait for the next
  // recalculation, as after manual calculation.
  if (!interrupt_pending()) {
    if (auto settled = recalc_if_written(vm); r && !settled) {
      r = fail(std::move(settled.error()));
      vm.failed_at.reset();  // no statement of the run failed
    }
  }
  // A stray Exit or GoTo left pending must not silence the next run.
  vm.exit_kind = ExitKind::None;
  vm.pending_goto.reset();
  vm.with_stack.clear();
  return r;
}

}  // namespace quorvel
