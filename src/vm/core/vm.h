// The interpreter with its workbook: every piece of state kept between runs,
// and the operations that run a parsed module.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/ast.h"
#include "types/interrupt.h"
#include "types/result.h"
#include "types/variant.h"
#include "vm/objects/objects.h"
#include "vm/objects/recalc.h"
#include "workbook/workbook.h"

namespace quorvel {

// dst = Integer v, without a temporary when dst already holds an Integer.
inline void assign_int(Variant& dst, int64_t v) {
  if (int64_t* d = dst.get_if<int64_t>()) {
    *d = v;
    return;
  }
  dst = Variant(v);
}

// dst = src, with Integer over Integer done without the general assignment.
inline void assign_value(Variant& dst, Variant&& src) {
  if (int64_t* d = dst.get_if<int64_t>())
    if (const int64_t* s = src.get_if<int64_t>()) {
      *d = *s;
      return;
    }
  dst = std::move(src);
}

// All VBA variables of all procedures, in one flat map by lower-case name.
// Names are interned to slots so the evaluator reaches a variable without
// hashing its name; the map's contents are what callers observe.
class VarMap {
 public:
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  // --- By name --------------------------------------------------------------
  Variant* find(std::string_view name);
  const Variant* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  Variant& set(std::string_view name, Variant value);
  // False when there was no such variable.
  bool erase(std::string_view name);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear();
  // Every (name, value), in no fixed order.
  template <class F>
  void for_each(F&& f) const {
    for (uint32_t i = 0; i < names_.size(); ++i)
      if (cell(i).present) f(names_[i], value(i));
  }
  std::vector<std::pair<std::string, Variant>> entries() const;

  // --- By slot --------------------------------------------------------------
  // A variable's place; it stays at the same address for the map's lifetime,
  // present or not, so callers may keep a pointer to it.
  struct Cell {
    Variant value;
    bool present = false;
  };
  // Slot of a name, made when new; the variable itself stays absent.
  uint32_t intern(std::string_view name);
  Cell& cell(uint32_t slot) { return chunks_[slot >> kChunkBits][slot & (kChunk - 1)]; }
  const Cell& cell(uint32_t slot) const { return chunks_[slot >> kChunkBits][slot & (kChunk - 1)]; }
  Variant* at(uint32_t slot) { return present(cell(slot)); }
  static Variant* present(Cell& c) { return c.present ? &c.value : nullptr; }
  Variant& put(uint32_t slot, Variant&& value) {
    Cell& c = cell(slot);
    if (!c.present) {
      c.present = true;
      ++count_;
    }
    assign_value(c.value, std::move(value));
    return c.value;
  }
  void put_int(uint32_t slot, int64_t value) { put_int(cell(slot), value); }
  void put_int(Cell& c, int64_t value) {
    if (!c.present) {
      c.present = true;
      ++count_;
    }
    assign_int(c.value, value);
  }
  // Absent slots are made present holding Empty.
  Variant& ensure(uint32_t slot);
  void remove(uint32_t slot) { remove(cell(slot)); }
  void remove(Cell& c) {
    if (!c.present) return;
    c.present = false;
    --count_;
    // A scalar may stay behind: an absent slot's value is never read.
    if (const Kind k = c.value.kind(); k == Kind::Str || k == Kind::Array || k == Kind::Record) c.value = Variant();
  }
  // The slot's value was moved out: the slot is absent from now on.
  void vacate(Cell& c) {
    c.present = false;
    --count_;
  }
  // How many names have slots: every slot is below it.
  uint32_t slot_count() const { return static_cast<uint32_t>(names_.size()); }
  const std::string& name_of(uint32_t slot) const { return names_[slot]; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Cells live in fixed chunks so a reference survives new names.
  static constexpr uint32_t kChunkBits = 6;
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  Variant& value(uint32_t slot) { return cell(slot).value; }
  const Variant& value(uint32_t slot) const { return cell(slot).value; }

  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<Cell[]>> chunks_;
  size_t count_ = 0;
};

enum class ExitKind : uint8_t { None, For, Do, Sub, Function };
enum class CalcMode : uint8_t { Automatic, Manual };
// How a failing statement is handled when no On Error GoTo label is set:
// the failure ends the run, or it is recorded in Err and the next statement runs.
enum class OnError : uint8_t { Propagate, ResumeNext };

// Pointer-keyed cache from a name inside the installed procedures' trees to
// its variable slot, whether a user Function has that name, and the VBA
// built-in it names. Emptied when
// a run installs its procedures; every name looked up through it must belong
// to those trees (they outlive the run), so an address always means one name.
// A bucket holds two names: two names of one loop whose nodes happen to share
// a bucket cost a call and one more compare, not a search.
class SlotCache {
 public:
  static constexpr int8_t kUnknown = -1;
  static constexpr int8_t kNoBuiltin = -2;
  static constexpr size_t kFirstBuckets = 512;
  struct Entry {
    const std::string* key = nullptr;
    VarMap::Cell* cell = nullptr;
    uint32_t slot = 0;
    int8_t is_function = kUnknown;  // 0 or 1, or unknown until asked
    int8_t builtin = kUnknown;  // a VbaFunc, kNoBuiltin, or unknown until asked
  };
  // The entry stays valid only until the next lookup.
  [[gnu::always_inline]] Entry& lookup(VarMap& vars, const std::string& name) {
    Bucket& b = buckets_[home(&name, mask_)];
    if (b.way[0].key == &name) [[likely]] return hit(vars, b.way[0]);  // the usual case
    return lookup_second(vars, name, b);
  }
  // Names of nearby tree nodes sit a multiple of 16 bytes apart, often of a
  // power of two: the high bits of a product spread them over the table.
  static size_t home(const void* p, size_t mask) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
  }
  uint32_t slot(VarMap& vars, const std::string& name) { return lookup(vars, name).slot; }
  // The variable `name` when present, else nullptr; same as vars.at(slot(...)).
  [[gnu::always_inline]] Variant* value(VarMap& vars, const std::string& name) { return VarMap::present(*lookup(vars, name).cell); }
  void clear();

 private:
  // One cache line: both ways are read with one miss.
  struct alignas(64) Bucket {
    Entry way[2];
  };
  // Checked builds prove the callers keep to the rule above on every hit.
  [[gnu::always_inline]] static Entry& hit([[maybe_unused]] const VarMap& vars, Entry& e) {
#if defined(__SANITIZE_ADDRESS__)
    if (vars.name_of(e.slot) != *e.key) std::abort();
#endif
    return e;
  }
  // The second way out of line: every inlined lookup stays one compare, which
  // keeps the tight loops' code as small as a one-way table's.
  [[gnu::noinline]] Entry& lookup_second(VarMap& vars, const std::string& name, Bucket& b) {
    if (b.way[1].key == &name) return hit(vars, b.way[1]);
    return lookup_slow(vars, name);
  }
  // A name in neither way of its home bucket: further buckets in turn, up to
  // one with a free way, where a new name goes (names are never removed one
  // by one).
  Entry& lookup_slow(VarMap& vars, const std::string& name);
  Entry* place(const std::string* key);
  void grow();
  std::vector<Bucket> buckets_ = std::vector<Bucket>(kFirstBuckets);
  size_t mask_ = kFirstBuckets - 1;  // buckets_.size() - 1
  size_t used_ = 0;                  // names held
};

// Lower bounds recorded by Dim and ReDim, by variable slot.
class LowerBounds {
 public:
  [[gnu::always_inline]] std::optional<int64_t> get(uint32_t slot) const {
    if (slot < has_.size() && has_[slot]) return values_[slot];
    return std::nullopt;
  }
  void set(uint32_t slot, int64_t lb);
  void reset(uint32_t slot) {
    if (slot < has_.size()) has_[slot] = 0;
  }
  // The name is declared Static or at module level: its array outlives the
  // run, and so does whatever bound it has.
  void keep_across_runs(uint32_t slot);
  // Forgets every bound but those kept across runs; a run starts so.
  void clear();

 private:
  std::vector<int64_t> values_;
  std::vector<uint8_t> has_;
  std::vector<uint8_t> kept_;
};

using TypeFields = std::vector<std::pair<std::string, std::string>>;

// The host's hook for statements that run without effect: their text and
// the line they stand on. A failure (the host made the report an error and
// holds its own exception) ends the run as a stop does.
struct SkipReporter {
  Result<void> (*report)(void* host, std::string_view text, uint32_t line) = nullptr;
  void* host = nullptr;
};

// A procedure of the running module, with the names a call of it binds,
// found once from its tree when the run installs it (calls.cpp).
struct Procedure {
  std::string name;
  std::vector<std::string> params;
  vba::Body body;
  bool is_function = false;
  // Slots of the parameters, in order; of the other names a call binds (those
  // it assigns, declares, ReDims, Erases, writes an element of or counts in
  // For and For Each), leaving out its own name, the names declared Static in
  // it and those declared at module level that it does not declare itself;
  // and of a Function's own name.
  std::vector<uint32_t> param_slots;
  std::vector<uint32_t> bound_slots;
  uint32_t own_slot = 0;
  // Slots of the object variables a call binds (by Set, a For Each counter,
  // Dim As Range, Worksheet or Workbook, or a Set the model skips), leaving
  // out the names declared Static in it and those declared at module level
  // that it does not declare itself.
  std::vector<uint32_t> object_slots;
  // Sorted: the names whose read gives Empty while they hold no value (every
  // value name the procedure binds, its parameters and Static names among
  // them; not a name it binds only as an object).
  std::vector<uint32_t> reads_empty;
  // Parameters written ByRef, which are passed by value all the same.
  std::vector<vba::ByRefParam> byref;
};

// `Dim x As <type_name>` declares an object variable.
inline bool names_object_type(std::string_view type_name) {
  return type_name == "range" || type_name == "worksheet" || type_name == "workbook";
}

// A caller's value set aside while a call binds its name: only one that a
// procedure still running binds, as that one comes back when the call ends.
struct SetAside {
  uint32_t slot = 0;
  std::optional<int64_t> lower_bound;
  Variant value;
};

using ObjectVars = std::unordered_map<std::string, ObjectRef>;

// A caller's object set aside the same way, still in its map node (so a
// reference into the map stays good while its name is aside).
struct ObjectAside {
  uint32_t slot = 0;
  ObjectVars::node_type node;
};

struct Vm {
  Workbook wb;  // sheets, active sheet, merges, hidden runs, protection, index
  VarMap vars;
  // The running call's error handling: the label of its On Error GoTo, or
  // its On Error Resume Next; each call starts with none (calls.cpp).
  std::optional<std::string> on_error_label;
  std::optional<std::string> pending_goto;
  uint32_t goto_start = 0;  // where the statement of the pending GoTo starts
  std::unordered_map<std::string, Procedure> functions;
  std::unordered_map<std::string, Procedure> subs;
  std::unordered_map<std::string, std::string> defined_names;
  std::unordered_map<std::string, TypeFields> user_types;
  std::optional<ClipboardState> clipboard;
  ObjectVars object_vars;
  std::vector<WithValue> with_stack;
  std::string err_description;
  std::optional<std::pair<int64_t, std::string>> pending_raise;
  LowerBounds lower_bounds;  // by slot of vars
  // Lower bound of the array the last user Function returned; none when it
  // returned no array.
  std::optional<int64_t> result_lower_bound;
  // The values the running calls have set aside from their callers,
  // innermost call's last, and their objects, the same way; how many calls
  // run (the host's call of the macro sets nothing aside, so what a run
  // leaves stays on the Vm); the innermost running procedure; and, by slot,
  // how many running calls bind the name as a value and as an object, the
  // module counting as one for the names it declares.
  std::vector<SetAside> set_aside;
  std::vector<ObjectAside> objects_aside;
  // Nodes of object variables whose calls ended, for the next ones to use.
  std::vector<ObjectVars::node_type> spare_objects;
  uint32_t call_depth = 0;
  const Procedure* running = nullptr;
  std::vector<uint32_t> binders;
  std::vector<uint32_t> object_binders;
  // Skipped statements: where they go, the running module's lines, the
  // statements reported this run (by where they start) and the variables
  // whose Set this run skipped, with its line.
  SkipReporter skip_reporter;
  std::vector<uint32_t> line_starts;
  std::unordered_set<uint32_t> skips_reported;
  std::unordered_map<std::string, uint32_t> skipped_sets;

  int64_t err_number = 0;
  int64_t option_base = 0;
  // Explicit switches of the active sheet (Activate, Select, Sheets.Add), so
  // a With-sheet block knows not to switch back over one.
  uint64_t sheet_switches = 0;
  // Where the statement being run starts in the source, in code points.
  uint32_t stmt_start = 0;
  // Where the statement whose failure is travelling up starts: the innermost
  // one, for the host to name its line. Cleared when a handler takes the
  // failure.
  std::optional<uint32_t> failed_at;
  CalcMode calc_mode = CalcMode::Automatic;
  bool msgbox_raises = false;
  OnError on_error_mode = OnError::Propagate;
  ExitKind exit_kind = ExitKind::None;

  SlotCache slot_cache;
  RecalcPlan recalc_plan;  // parsed formulas of the last recalculation
  // Frame address below which the running thread's stack counts as used up;
  // set when a run starts.
  uintptr_t stack_floor = 0;
  // Steps left before the host is asked about a stop again.
  uint32_t poll_countdown = 1;

  const std::string& active() const { return wb.active(); }
};

// A stop request from the host, asked once in interrupt_stride() steps; once
// reported, every later step sees it without asking again.
inline bool vm_interrupted(Vm& vm) {
  if (--vm.poll_countdown != 0) return false;
  const bool stop = ask_interrupt();
  vm.poll_countdown = countdown_after_ask(stop);
  return stop;
}

// Counts n steps of work done in one go (cells read or written), so the host
// is asked sooner after a statement that does much work.
inline void vm_charge(Vm& vm, uint64_t n) {
  vm.poll_countdown = countdown_charged(vm.poll_countdown, n);
}

// Cheap stack check for the interpreter's own recursion.
inline bool stack_low(const Vm& vm) {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < vm.stack_floor;
}

// An Exit or a GoTo is waiting: the statements of the current block are skipped.
inline bool transfer_pending(const Vm& vm) {
  return vm.exit_kind != ExitKind::None || vm.pending_goto.has_value();
}

// The quick statement forms (quick.h: whole-number reads, stores and
// conditions) and the in-place text append. Off, every statement and
// expression takes the general evaluation; tests switch it by name
// (quorvel._set_quick_path("vba", ...)) to compare the two.
extern bool vba_quick_path;

// Prepares a run of `program` and calls the Sub `name` (any letter case).
Result<void> run_sub(Vm& vm, const vba::Program& program, std::string_view name);

// Calls a procedure (calls.cpp). It starts without a value under the names
// it binds and with no error handling; when it ends, however it ends, the
// names a procedure still running binds get back their values and objects,
// and the caller its error handling. Any other name keeps the callee's
// value, but for a parameter or a Function's own name. A failure the call's
// own handling does not take ends it and becomes the calling statement's.
// `lower_bounds` holds the lower bound of each argument (see
// eval_call_args); a parameter that receives an array takes its argument's.
Result<void> call_sub_def(Vm& vm, const Procedure& sub, std::vector<Variant> args,
                          std::span<const int64_t> lower_bounds = {});
Result<Variant> call_func_def(Vm& vm, const Procedure& func, std::vector<Variant> args,
                              std::span<const int64_t> lower_bounds = {});

// The object variable `name`, made Nothing when new (in a node an ended
// call left, where there is one).
ObjectRef& object_var(Vm& vm, const std::string& name);
// The same for `Dim name As Range` (or Worksheet, Workbook), where the name
// is most often new.
ObjectRef& declare_object(Vm& vm, const std::string& name);

// Runs one statement with the skipping and Resume Next rules.
Result<void> exec_stmt(Vm& vm, const vba::SpannedStmt& stmt);
Result<void> exec_stmt_inner(Vm& vm, const vba::Stmt& stmt);
// Runs a statement body; stops at the first failure or pending transfer.
Result<void> run_block(Vm& vm, const vba::Body& body);
Result<void> run_with_body(Vm& vm, WithValue target, const vba::Body& body);
Result<WithValue> current_with(const Vm& vm);

Result<Variant> eval_expr(Vm& vm, const vba::Expr& expr);
// The same, stored into `out` (untouched on failure); cheaper in loops.
Result<void> eval_into(Vm& vm, const vba::Expr& expr, Variant& out);
// The truth of a condition (If, Do While, Loop Until), as is_truthy reads
// the expression's value.
Result<bool> eval_condition(Vm& vm, const vba::Expr& expr);
// An array index or bound: a whole number as it is, anything else through
// a double, rounded as CLng rounds (halves to even).
Result<int64_t> eval_index(Vm& vm, const vba::Expr& e);
// `name = name & x` (or a chain `name = name & x & y ...`) with name a text
// and no operand running a user Function: the operands are evaluated, then
// appended in place (true); false leaves the statement to the general
// evaluation.
Result<bool> append_in_place(Vm& vm, uint32_t slot, const std::string& name, const vba::Expr& value);


// Err.Clear, and what the error-handling statements, Exit Sub or Function
// and the end of a procedure inside its handler do to Err as well, so a
// handled error is not seen again later.
inline void clear_err(Vm& vm) {
  vm.err_number = 0;
  vm.err_description.clear();
}

// Reports the statement being run, once per run, as one that changes
// nothing; `text` says what was skipped.
Result<void> report_skipped(Vm& vm, std::string_view text);
// The same for what stands at `start` in the source (code points).
Result<void> report_skipped_at(Vm& vm, std::string_view text, uint32_t start);
// "'{}' is Nothing — Set was never called", naming the line of the variable's
// Set when this run skipped one.
std::string never_set_message(const Vm& vm, std::string_view name);
// "Object variable or With block variable not set" for an object variable
// holding Nothing, naming the line of its Set when this run skipped one.
std::string not_set_message(const Vm& vm, std::string_view name);

void record_error(Vm& vm, std::string_view message);
int64_t vba_error_number(std::string_view message);
std::string default_description_for_vba_error_number(int64_t number);

// Default record of a user Type; fails for a Type that contains itself.
Result<Record> make_record_default(const Vm& vm, const TypeFields& fields);
// Starting value of a declared type name: 0, "", False, Date 0, or Empty.
Variant default_for_type(std::string_view type_name);

// Stores `value` along a path of record fields inside `target`.
void nested_set(Variant& target, std::span<const std::string> path, Variant value);

// The lower bound recorded for an array variable, 0 when none.
int64_t recorded_lower_bound(Vm& vm, std::string_view name);

// The lower bound an array expression carries, read just after its value: a
// bare array variable's recorded one (0 when none), the Option Base for
// Array(...), the returned one for a user Function's call; none for anything
// else.
std::optional<int64_t> expr_lower_bound(Vm& vm, const vba::Expr& e);

// Arguments of a call, evaluated left to right, and the expr_lower_bound of
// each up to the last array among them (0 where there is none; a missing
// one is 0 too).
struct CallArgs {
  std::vector<Variant> values;
  std::vector<int64_t> lower_bounds;
};
Result<CallArgs> eval_call_args(Vm& vm, const std::vector<vba::Expr>& args);

// Largest array Dim and ReDim build from a user's number.
inline constexpr uint64_t kArrayElementCap = 16ull << 20;

}  // namespace quorvel
