// The read audit of test builds (QUORVEL_READ_AUDIT, set with QUORVEL_TESTS).
// Recalculation orders formulas by the cells their text names, so a function
// whose table row says Reads::Named must read nothing else, and one that
// reads elsewhere must first reach the area (reach.h). While the audit is on,
// every evaluation of a whole formula checks each cell it reads against the
// rectangles its tree names and the areas it reached, and fails, naming the
// function and the cell, at the first other one; it also fails a formula
// that reaches an area while no function of its tree says Reads::Anywhere.
// A release build has none of it but UnauditedWalk, which also keeps a
// cache's walks from the recalculation's read watch.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "formula/eval_state.h"
#include "formula/formula.h"
#include "formula/func_names.h"
#include "formula/functions/family.h"

namespace quorvel::formula {

// Turns the audit on or off; false, changing nothing, in a build without it.
// The test programs and the Python tests turn it on.
bool set_read_audit(bool on);

#ifdef QUORVEL_READ_AUDIT

extern bool read_audit_on;

// Whether the formula being evaluated is audited already (an inner tree).
bool audit_frame_open();
// evaluate() of a whole formula while the audit is on.
Result<Variant> audited_evaluate(const FormulaExpr& expr, const CellMap& cells);
// The reach_area of the formula being evaluated.
void audit_reach(EvalState& s, const CellMap& cells, const Rect& area);

// The function whose handler runs: reads are charged to the innermost.
class AuditedCall {
 public:
  explicit AuditedCall(FuncId id);
  ~AuditedCall();
  AuditedCall(const AuditedCall&) = delete;
  AuditedCall& operator=(const AuditedCall&) = delete;

 private:
  ReadAudit* audit_ = nullptr;
};

// Tests only: the audit takes `row` as the named function's Reads instead
// of its table's (none: the tables' own).
void fake_reads_row(std::optional<std::pair<FuncId, Reads>> row);

#endif

// A cache's own walk of the cells, wider than any formula asked for: not a
// formula's read (the cache tells the audit and the read watch what the
// formula asked for).
class UnauditedWalk {
 public:
  UnauditedWalk();
  ~UnauditedWalk();
  UnauditedWalk(const UnauditedWalk&) = delete;
  UnauditedWalk& operator=(const UnauditedWalk&) = delete;

 private:
  CellReadHook watch_ = nullptr;
#ifdef QUORVEL_READ_AUDIT
  ReadAudit* audit_ = nullptr;
#endif
};

}  // namespace quorvel::formula
