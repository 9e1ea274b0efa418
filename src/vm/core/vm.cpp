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
#include "vm/core/calls.h"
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

Variant& VarMap::ensure(uint32_t slot) {
  Cell& c = cell(slot);
  if (!c.present) {
    c.present = true;
    ++count_;
    c.value = Variant();
  }
  return c.value;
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
  for (const vba::Expr& a : args) {
    QV_TRY(Variant v, eval_expr(vm, a));
    // After the value: a later argument's call must not answer for this one.
    // Only an array has a bound, so most calls keep none.
    if (v.is<Array>()) {
      out.lower_bounds.resize(out.values.size(), 0);
      out.lower_bounds.push_back(expr_lower_bound(vm, a).value_or(0));
    }
    out.values.push_back(std::move(v));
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
[[gnu::always_inline]] inline Result<void> settle(Vm& vm, Result<void>&& r) {
  if (r) [[likely]] return {};
  if (vm.on_error_mode == OnError::ResumeNext && !interrupt_pending()) {
    record_error(vm, r.error());
    return {};
  }
  return std::move(r);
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

Result<void> report_skipped(Vm& vm, std::string_view text) { return report_skipped_at(vm, text, vm.stmt_start); }

Result<void> report_skipped_at(Vm& vm, std::string_view text, uint32_t start) {
  if (!vm.skip_reporter.report || !vm.skips_reported.insert(start).second) return {};
  auto r = vm.skip_reporter.report(vm.skip_reporter.host, text, vba::source_line(vm.line_starts, start));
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

// --- Run lifecycle ------------------------------------------------------------

Result<void> run_sub(Vm& vm, const vba::Program& program, std::string_view name) {
  clear_err(vm);
  vm.pending_raise.reset();
  vm.lower_bounds.clear();
  vm.set_aside.clear();
  vm.objects_aside.clear();
  vm.call_depth = 0;
  vm.running = nullptr;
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
