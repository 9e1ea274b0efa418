// This thread's evaluation state: everything an evaluation keeps beside the
// trees it walks and the cells it reads. It is one object behind one
// pointer, so host code run in the middle of an evaluation swaps all of it
// out and back at once (PassStateSetAside): a cache added here is set aside
// with the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/cell_map.h"
#include "types/variant.h"

namespace quorvel::formula {

// One LET or LAMBDA scope: names and their values.
using Scope = std::vector<std::pair<std::string, Variant>>;

// Kept by their own files; each frees its own.
struct LookupPassState;
struct ColumnPassState;
struct MemoPassState;
struct ReadAudit;
class PassRun;
struct LookupPassFree {
  void operator()(LookupPassState* p) const;
};
struct ColumnPassFree {
  void operator()(ColumnPassState* p) const;
};
struct MemoPassFree {
  void operator()(MemoPassState* p) const;
};
struct ReadAuditFree {
  void operator()(ReadAudit* p) const;
};

struct EvalState {
  // The open recalculation pass (recalc_pass.h) and what it keeps: lookup
  // indexes, column snapshots and call results; all empty outside a pass.
  bool pass_open = false;
  std::unique_ptr<LookupPassState, LookupPassFree> lookup;
  std::unique_ptr<ColumnPassState, ColumnPassFree> columns;
  std::unique_ptr<MemoPassState, MemoPassFree> memo;
  // LET and LAMBDA scopes, innermost last.
  std::vector<Scope> bindings;
  // The cell whose formula is being evaluated (ROW() and COLUMN()).
  std::optional<CellKey> calling_cell;
  // The recalculation's order, which hears of the cells reached while
  // running (reach_area); not owned.
  PassRun* run = nullptr;
  // Test builds: what the formula being evaluated may read (read_audit.h).
  std::unique_ptr<ReadAudit, ReadAuditFree> audit;
};

namespace eval_detail {
// Initial-exec: one read relative to the thread pointer, no call, inside the
// shared module too.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit EvalState* tl_state;
EvalState& home_state();
}  // namespace eval_detail

// This thread's state, made on first use.
inline EvalState& eval_state() {
  EvalState* s = eval_detail::tl_state;
  return s ? *s : eval_detail::home_state();
}

// This thread's state when one was made; readers that find nothing without
// one ask this.
inline EvalState* eval_state_if_any() { return eval_detail::tl_state; }

// Sets this thread's evaluation state aside while host code runs in the
// middle of an evaluation, and puts it back after. The host code (a signal
// handler) may evaluate other workbooks, or free one and make another at the
// same address: it sees a fresh state, none of what the outer evaluation
// keeps (the read watch included), and changes none of it.
class PassStateSetAside {
 public:
  PassStateSetAside()
      : outer_(std::exchange(eval_detail::tl_state, &fresh_)), watch_(std::exchange(tl_cell_read_watch, nullptr)) {}
  ~PassStateSetAside() {
    eval_detail::tl_state = outer_;
    tl_cell_read_watch = watch_;
  }
  PassStateSetAside(const PassStateSetAside&) = delete;
  PassStateSetAside& operator=(const PassStateSetAside&) = delete;

 private:
  EvalState fresh_;
  EvalState* outer_;
  CellReadHook watch_;
};

}  // namespace quorvel::formula
