// The one way into and out of a procedure. A run installs its procedures,
// each with the names a call of it binds, found once from its tree
// (bind_stmt). A call sets aside what its caller holds under those names,
// and the caller's error handling; runs its body under its own On Error; and
// however it ends puts back what a procedure still running binds.
#include "vm/core/calls.h"

#include <algorithm>
#include <utility>

#include "types/interrupt.h"
#include "types/stack_guard.h"
#include "types/variant_index.h"
#include "vm/core/messages.h"

namespace quorvel {

namespace {

// --- The body under the call's own error handling ------------------------------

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

// A failure the call's On Error GoTo takes jumps to its label, once: a
// failure with no label set, or inside the handler, ends the call, and the
// caller's own error handling decides about it.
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

// --- Setting aside and putting back ---------------------------------------------

// The caller's value under `slot` as a call that binds the name starts: it
// goes aside when a running procedure (or the module) binds the name too,
// to come back when the call ends; otherwise it is what an earlier call
// left, which the callee's own value replaces for good.
[[gnu::noinline]] void set_aside_held(Vm& vm, VarMap::Cell& c, uint32_t slot, bool comes_back) {
  if (comes_back) {
    vm.set_aside.emplace_back(slot, vm.lower_bounds.get(slot), std::move(c.value));
    vm.vars.vacate(c);
  } else {
    vm.vars.remove(slot);
  }
}

// The callee starts without a value under a name it binds.
[[gnu::always_inline]] inline void set_aside(Vm& vm, uint32_t slot) {
  VarMap::Cell& c = vm.vars.cell(slot);
  const bool comes_back = vm.binders[slot]++ != 0;
  if (c.present) set_aside_held(vm, c, slot, comes_back);
  vm.lower_bounds.reset(slot);
}

// A name a procedure still running binds gets back what its caller held
// there, value or none; `base`: where the call's own entries start.
[[gnu::noinline]] void put_back_bound(Vm& vm, uint32_t slot, size_t base) {
  if (vm.set_aside.size() > base && vm.set_aside.back().slot == slot) {
    SetAside& a = vm.set_aside.back();
    vm.vars.put(slot, std::move(a.value));
    if (a.lower_bound) {
      vm.lower_bounds.set(slot, *a.lower_bound);
    } else {
      vm.lower_bounds.reset(slot);
    }
    vm.set_aside.pop_back();
    return;
  }
  vm.vars.remove(slot);
  vm.lower_bounds.reset(slot);
}

// As the call ends, latest name first: a name a running procedure binds
// comes back; a parameter or a Function's own name that none binds goes;
// any other name keeps the callee's value.
[[gnu::always_inline]] inline void put_back(Vm& vm, uint32_t slot, bool param, size_t base) {
  if (--vm.binders[slot] != 0) return put_back_bound(vm, slot, base);
  if (param) {
    vm.vars.remove(slot);
    vm.lower_bounds.reset(slot);
  }
}

// The same for an object variable: the caller's object goes aside in its
// node, or an earlier call's leftover goes.
void set_aside_object(Vm& vm, uint32_t slot) {
  const bool comes_back = vm.object_binders[slot]++ != 0;
  if (vm.object_vars.empty()) return;
  // Found first: a small map is searched without hashing the name.
  auto it = vm.object_vars.find(vm.vars.name_of(slot));
  if (it == vm.object_vars.end()) return;
  if (comes_back) {
    vm.objects_aside.push_back(ObjectAside{slot, vm.object_vars.extract(it)});
  } else {
    vm.object_vars.erase(it);
  }
}

// At most this many nodes wait for a call to use them again.
constexpr size_t kSpareObjects = 16;

void put_back_object(Vm& vm, uint32_t slot, size_t base) {
  if (--vm.object_binders[slot] == 0) return;
  if (!vm.object_vars.empty())
    if (auto it = vm.object_vars.find(vm.vars.name_of(slot)); it != vm.object_vars.end()) {
      ObjectVars::node_type node = vm.object_vars.extract(it);
      if (vm.spare_objects.size() < kSpareObjects) vm.spare_objects.push_back(std::move(node));
    }
  if (vm.objects_aside.size() > base && vm.objects_aside.back().slot == slot) {
    vm.object_vars.insert(std::move(vm.objects_aside.back().node));
    vm.objects_aside.pop_back();
  }
}

}  // namespace

ObjectRef& object_var(Vm& vm, const std::string& name) {
  if (auto it = vm.object_vars.find(name); it != vm.object_vars.end()) return it->second;
  return declare_object(vm, name);
}

ObjectRef& declare_object(Vm& vm, const std::string& name) {
  if (vm.spare_objects.empty()) return vm.object_vars.try_emplace(name, ObjectRef{ObjectRef::Nothing{}}).first->second;
  ObjectVars::node_type node = std::move(vm.spare_objects.back());
  vm.spare_objects.pop_back();
  node.key() = name;
  node.mapped() = ObjectRef{ObjectRef::Nothing{}};
  auto placed = vm.object_vars.insert(std::move(node));
  // The name held an object already: it stays, and the node waits again.
  if (!placed.inserted) vm.spare_objects.push_back(std::move(placed.node));
  return placed.position->second;
}

namespace {

// A parameter written ByRef is reported once a run, as a skipped statement
// is, the first time its procedure is called.
Result<void> report_byref(Vm& vm, const Procedure& p) {
  for (const vba::ByRefParam& b : p.byref) {
    if (vm.skips_reported.contains(b.start)) continue;
    QV_TRY_VOID(report_skipped_at(vm, "ByRef is not modelled: '" + b.name + "' is passed by value", b.start));
  }
  return {};
}

// The caller's error handling and running procedure, set aside for a call.
struct CallerState {
  OnError mode;
  std::optional<std::string> label;
  const Procedure* running;
};

CallerState enter_error_scope(Vm& vm, const Procedure& p) {
  CallerState s{std::exchange(vm.on_error_mode, OnError::Propagate), std::move(vm.on_error_label),
                std::exchange(vm.running, &p)};
  vm.on_error_label.reset();
  return s;
}

void leave_error_scope(Vm& vm, CallerState& s) {
  vm.on_error_mode = s.mode;
  vm.on_error_label = std::move(s.label);
  vm.running = s.running;
}

Result<Variant> call_proc(Vm& vm, const Procedure& p, std::vector<Variant>& args,
                          std::span<const int64_t> lower_bounds) {
  if (stack_exhausted()) return fail(std::string(msg::kOutOfStack));
  if (!p.byref.empty()) [[unlikely]] QV_TRY_VOID(report_byref(vm, p));
  const size_t base = vm.set_aside.size();
  const size_t objects_base = vm.objects_aside.size();
  // The host's call of the macro has no caller whose values need keeping:
  // its names only count as bound while it runs.
  const bool from_host = vm.call_depth == 0;
  if (from_host) {
    for (uint32_t slot : p.param_slots) ++vm.binders[slot];
    for (uint32_t slot : p.bound_slots) ++vm.binders[slot];
    for (uint32_t slot : p.object_slots) ++vm.object_binders[slot];
  } else {
    for (uint32_t slot : p.param_slots) set_aside(vm, slot);
    for (uint32_t slot : p.bound_slots) set_aside(vm, slot);
    for (uint32_t slot : p.object_slots) set_aside_object(vm, slot);
  }
  for (size_t i = 0; i < p.param_slots.size() && i < args.size(); ++i) {
    const uint32_t slot = p.param_slots[i];
    // An array argument brings its lower bound along.
    if (args[i].is<Array>()) vm.lower_bounds.set(slot, i < lower_bounds.size() ? lower_bounds[i] : 0);
    vm.vars.put(slot, std::move(args[i]));
  }
  if (p.is_function) set_aside(vm, p.own_slot);
  CallerState caller = enter_error_scope(vm, p);
  ++vm.call_depth;
  auto ran = run_body(vm, p.body, p.is_function);
  --vm.call_depth;
  leave_error_scope(vm, caller);
  Variant result;
  if (ran && p.is_function) {
    if (Variant* v = vm.vars.at(p.own_slot)) result = std::move(*v);
    // The returned array keeps the bound its result variable was given.
    vm.result_lower_bound.reset();
    if (result.is<Array>()) vm.result_lower_bound = vm.lower_bounds.get(p.own_slot).value_or(0);
  }
  if (p.is_function) put_back(vm, p.own_slot, true, base);
  if (from_host) {
    for (uint32_t slot : p.param_slots) --vm.binders[slot];
    for (uint32_t slot : p.bound_slots) --vm.binders[slot];
    for (uint32_t slot : p.object_slots) --vm.object_binders[slot];
  } else {
    for (auto s = p.object_slots.rbegin(); s != p.object_slots.rend(); ++s) put_back_object(vm, *s, objects_base);
    for (auto s = p.bound_slots.rbegin(); s != p.bound_slots.rend(); ++s) put_back(vm, *s, false, base);
    for (auto s = p.param_slots.rbegin(); s != p.param_slots.rend(); ++s) put_back(vm, *s, true, base);
  }
  if (!ran) return fail(std::move(ran.error()));
  return result;
}

// --- The names a procedure binds ------------------------------------------------

// The names a procedure's statements bind, by slot, in the order met. An
// explicit stack of bodies: no recursion over the tree.
struct Binds {
  std::vector<uint32_t> bound;     // assigned, ReDimmed, counted, an element written or Erased
  std::vector<uint32_t> declared;  // declared by its own Dim
  std::vector<uint32_t> kept;      // declared Static
  std::vector<uint32_t> objects;   // Set, For Each counters, Sets the model skips
  std::vector<uint32_t> object_declared;  // Dim As Range, Worksheet or Workbook
  std::vector<uint32_t> reads_empty;      // every value name above
  std::vector<uint32_t> set_or_declared;  // objects by Set or Dim: their reads find no Empty
};

// Lists what `stmt` binds and pushes its inner bodies. A statement that
// gives a name a value, or makes it a procedure's own, needs its case here.
void bind_stmt(Vm& vm, const vba::Stmt& stmt, Binds& out, std::vector<const vba::Body*>& bodies) {
  using vba::Stmt;
  using K = Stmt::Node;
  auto bind = [&](const std::string& name) {
    const uint32_t slot = vm.vars.intern(name);
    out.bound.push_back(slot);
    out.reads_empty.push_back(slot);
  };
  auto declare = [&](const std::string& name, bool kept) {
    const uint32_t slot = vm.vars.intern(name);
    (kept ? out.kept : out.declared).push_back(slot);
    out.reads_empty.push_back(slot);
  };
  auto bind_object = [&](const std::string& name, bool by_set = true) {
    const uint32_t slot = vm.vars.intern(name);
    out.objects.push_back(slot);
    if (by_set) out.set_or_declared.push_back(slot);
  };
  switch (stmt.index()) {
    case alt<K, Stmt::Assign>: return bind(stmt.as<Stmt::Assign>().name);
    case alt<K, Stmt::MemberAssign>: return bind(stmt.as<Stmt::MemberAssign>().variable);
    case alt<K, Stmt::NestedMemberAssign>: return bind(stmt.as<Stmt::NestedMemberAssign>().variable);
    // An element write or an Erase changes the array under the name.
    case alt<K, Stmt::ArrayAssign>: return bind(stmt.as<Stmt::ArrayAssign>().name);
    case alt<K, Stmt::IndexedMemberAssign>: return bind(stmt.as<Stmt::IndexedMemberAssign>().name);
    case alt<K, Stmt::Erase>: return bind(stmt.as<Stmt::Erase>().name);
    case alt<K, Stmt::Dim>: return declare(stmt.as<Stmt::Dim>().name, stmt.as<Stmt::Dim>().kept);
    case alt<K, Stmt::DimArray>: return declare(stmt.as<Stmt::DimArray>().name, stmt.as<Stmt::DimArray>().kept);
    case alt<K, Stmt::DimAs>: {
      const auto& d = stmt.as<Stmt::DimAs>();
      if (!names_object_type(d.type_name)) return declare(d.name, d.kept);
      const uint32_t slot = vm.vars.intern(d.name);
      (d.kept ? out.kept : out.declared).push_back(slot);
      if (!d.kept) out.object_declared.push_back(slot);
      out.set_or_declared.push_back(slot);
      return;
    }
    case alt<K, Stmt::DimArrayAs>:
      return declare(stmt.as<Stmt::DimArrayAs>().name, stmt.as<Stmt::DimArrayAs>().kept);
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
      bind_object(stmt.as<Stmt::ForEach>().var, false);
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
    // A With member, a cell or an object: no variable is made.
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
                         const vba::Body& body, bool is_function, const std::vector<uint8_t>& shared,
                         const std::vector<vba::ByRefParam>& byref) {
  Procedure p{name, params, body, is_function, {}, {}, 0, {}, {}, byref};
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
  // A module-level name the procedure declares itself is its own for the call.
  for (uint32_t slot : binds.declared)
    if (mark(slot)) p.bound_slots.push_back(slot);
  for (uint32_t slot : binds.bound)
    if (!is_shared(slot) && mark(slot)) p.bound_slots.push_back(slot);
  // The object map has its own list: a parameter or a Function's own name
  // set by Set is set aside there too.
  taken.assign(taken.size(), 0);
  for (uint32_t slot : binds.kept) mark(slot);
  for (uint32_t slot : binds.object_declared)
    if (mark(slot)) p.object_slots.push_back(slot);
  for (uint32_t slot : binds.objects)
    if (!is_shared(slot) && mark(slot)) p.object_slots.push_back(slot);
  // An object variable read as a value is no Empty, whatever else binds it.
  std::vector<uint32_t>& empty = binds.reads_empty;
  empty.insert(empty.end(), p.param_slots.begin(), p.param_slots.end());
  if (is_function) empty.push_back(p.own_slot);
  taken.assign(taken.size(), 0);
  for (uint32_t slot : binds.set_or_declared) mark(slot);
  std::erase_if(empty, [&](uint32_t slot) { return slot < taken.size() && taken[slot]; });
  std::sort(empty.begin(), empty.end());
  empty.erase(std::unique(empty.begin(), empty.end()), empty.end());
  p.reads_empty = std::move(empty);
  return p;
}

}  // namespace

void install_procedures(Vm& vm, const vba::Program& program) {
  std::vector<uint8_t> shared;
  Binds declared;
  std::vector<const vba::Body*> none;
  for (const vba::Stmt& d : program.declarations) bind_stmt(vm, d, declared, none);
  for (const auto* list : {&declared.bound, &declared.declared, &declared.kept, &declared.objects,
                           &declared.object_declared})
    for (uint32_t slot : *list) {
      if (slot >= shared.size()) shared.resize(slot + 1, 0);
      shared[slot] = 1;
    }
  vm.functions.clear();
  for (const vba::FuncDef& f : program.functions)
    vm.functions.insert_or_assign(f.name, make_procedure(vm, f.name, f.params, f.body, true, shared, f.byref));
  vm.subs.clear();
  for (const vba::SubDef& s : program.subs)
    vm.subs.insert_or_assign(s.name, make_procedure(vm, s.name, s.params, s.body, false, shared, s.byref));
  // Every slot a procedure lists exists by now. The module binds its names
  // for the whole run: a call that declares one gives it back.
  vm.binders.assign(vm.vars.slot_count(), 0);
  vm.object_binders.assign(vm.vars.slot_count(), 0);
  for (uint32_t slot = 0; slot < shared.size(); ++slot)
    if (shared[slot]) vm.binders[slot] = vm.object_binders[slot] = 1;
}

Result<void> call_sub_def(Vm& vm, const Procedure& sub, std::vector<Variant> args,
                          std::span<const int64_t> lower_bounds) {
  QV_TRY_VOID(call_proc(vm, sub, args, lower_bounds));
  return {};
}

Result<Variant> call_func_def(Vm& vm, const Procedure& func, std::vector<Variant> args,
                              std::span<const int64_t> lower_bounds) {
  return call_proc(vm, func, args, lower_bounds);
}

}  // namespace quorvel
