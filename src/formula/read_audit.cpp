// The read audit of test builds.
#include "formula/read_audit.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formula/dispatch.h"
#include "types/address.h"
#include "types/numtext.h"

namespace quorvel::formula {

// What the formula being evaluated may read, and the first read it may not.
struct ReadAudit {
  // Reads and reaches of another map pass unchecked: the rectangles below describe this one alone.
  const CellMap* cells = nullptr;
  std::vector<Rect> named;    // its tree's references, corners in order
  std::vector<Rect> reached;  // areas reached while running
  bool reads_anywhere = false;
  std::vector<FuncId> calls;  // the handlers running, innermost last
  // A count, not a flag, so pauses may nest; checks resume when it is back at 0.
  unsigned paused = 0;
  // Empty until something goes wrong; the first failure stays and on_cell_read then checks no
  // more.
  std::string failure;
};

// ReadAudit is complete only in this file, so its deletion has to be here.
void ReadAuditFree::operator()(ReadAudit* p) const { delete p; }

#ifndef QUORVEL_READ_AUDIT

bool set_read_audit(bool) { return false; }

#else

bool read_audit_on = false;

namespace {

std::optional<std::pair<FuncId, Reads>> fake_row;

// A function without a table row counts as Named, the strict answer: it gives its formula no leave
// to reach.
Reads reads_of(FuncId id) {
  if (fake_row && fake_row->first == id) return fake_row->second;
  const FuncSpec* spec = func_spec(id);
  return spec ? spec->reads.how : Reads::Named;
}

bool holds(const Rect& r, uint32_t row, uint32_t col) {
  return r.first_row <= row && row <= r.last_row && r.first_col <= col && col <= r.last_col;
}

// Two opposite corners are enough, since both areas are rectangles with their corners in order.
bool covers(const Rect& outer, const Rect& inner) {
  return holds(outer, inner.first_row, inner.first_col) && holds(outer, inner.last_row, inner.last_col);
}

// One rectangle must hold all of `r`. With A1:A2 and A3:A4 named, a read of A1:A4 gets false here,
// and on_cell_read goes on to check cell by cell.
bool may_read(const ReadAudit& a, const Rect& r) {
  auto in = [&](const Rect& allowed) { return covers(allowed, r); };
  return std::any_of(a.named.begin(), a.named.end(), in) || std::any_of(a.reached.begin(), a.reached.end(), in);
}

std::string blamed(const ReadAudit& a) {
  return a.calls.empty() ? std::string("the formula") : std::string(kFuncNames[static_cast<size_t>(a.calls.back())]);
}

std::string address(uint32_t row, uint32_t col) { return column_letters(col) + format_int(int64_t{row}); }

void read_outside(ReadAudit& a, uint32_t row, uint32_t col) {
  if (a.failure.empty()) {
    a.failure = "read audit: " + blamed(a) + " read " + address(row, col) + ", a cell its formula does not name";
  }
}

// The corners may come in any order, so they are sorted before the comparison.
void on_cell_read(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  EvalState* s = eval_state_if_any();
  if (!s || !s->audit) return;
  ReadAudit& a = *s->audit;
  if (a.paused || !a.failure.empty() || &cells != a.cells) return;
  const Rect r{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  if (may_read(a, r)) return;
  if (r.first_row == r.last_row && r.first_col == r.last_col) return read_outside(a, r.first_row, r.first_col);
  // An area no one rectangle covers: each stored cell of it must be covered.
  ++a.paused;
  // Paused, so that a read reported by this walk itself is not checked in turn. Returning false
  // ends the walk at the first cell not covered.
  visit_rect(cells, r.first_row, r.first_col, r.last_row, r.last_col, [&](uint32_t row, uint32_t col, const CellContent&) {
    if (may_read(a, Rect{row, col, row, col})) return true;
    read_outside(a, row, col);
    return false;
  });
  --a.paused;
}

bool calls_anywhere(const FormulaExpr& expr) {
  bool found = false;
  for_each_node(expr, [&](const FormulaExpr& e) {
    if (auto* c = e.get_if<FormulaExpr::Call>(); c && !found) {
      auto id = find_function(c->name);
      found = id && reads_of(*id) == Reads::Anywhere;
    }
  });
  return found;
}

}  // namespace

bool set_read_audit(bool on) {
  read_audit_on = on;
  cell_read_hook = on ? on_cell_read : nullptr;
  return true;
}

bool audit_frame_open() {
  const EvalState* s = eval_state_if_any();
  return s && s->audit;
}

// Call it only when audit_frame_open() is false: the reset below would destroy an open frame, to
// which running AuditedCalls still point.
Result<Variant> audited_evaluate(const FormulaExpr& expr, const CellMap& cells) {
  EvalState& s = eval_state();
  s.audit.reset(new ReadAudit{});
  s.audit->cells = &cells;
  s.audit->named = formula_refs(expr);
  s.audit->reads_anywhere = calls_anywhere(expr);
  // Closes the frame on every way out, a thrown one too.
  struct Close {
    EvalState& s;
    ~Close() { s.audit.reset(); }
  } close{s};
  auto result = evaluate(expr, cells);
  // A failure outweighs whatever the formula returned, an error it handled itself included. The
  // text is moved out before `close` frees the frame.
  if (!s.audit->failure.empty()) return fail(std::move(s.audit->failure));
  return result;
}

void audit_reach(EvalState& s, const CellMap& cells, const Rect& area) {
  if (!s.audit) return;
  ReadAudit& a = *s.audit;
  if (a.paused || &cells != a.cells) return;
  if (!a.reads_anywhere && !may_read(a, area) && a.failure.empty()) {
    a.failure = "read audit: " + blamed(a) + " reached " + address(area.first_row, area.first_col) +
                " while running, but no function of its formula reads anywhere";
  }
  // Added even after a failure, so the handler's reads of the area are not reported as well.
  a.reached.push_back(area);
}

// Without an open frame audit_ stays null and the destructor does nothing.
AuditedCall::AuditedCall(FuncId id) {
  EvalState* s = eval_state_if_any();
  if (!s || !s->audit) return;
  audit_ = s->audit.get();
  audit_->calls.push_back(id);
}

AuditedCall::~AuditedCall() {
  if (audit_) audit_->calls.pop_back();
}

void fake_reads_row(std::optional<std::pair<FuncId, Reads>> row) { fake_row = row; }

#endif

// Taking the watch away also makes pass_answers_for_areas() true until the destructor puts it
// back. Nested walks must end in reverse order, or the wrong watch is restored.
UnauditedWalk::UnauditedWalk() : watch_(std::exchange(tl_cell_read_watch, nullptr)) {
#ifdef QUORVEL_READ_AUDIT
  EvalState* s = eval_state_if_any();
  if (!s || !s->audit) return;
  audit_ = s->audit.get();
  ++audit_->paused;
#endif
}

UnauditedWalk::~UnauditedWalk() {
  tl_cell_read_watch = watch_;
#ifdef QUORVEL_READ_AUDIT
  if (audit_) --audit_->paused;
#endif
}

}  // namespace quorvel::formula
