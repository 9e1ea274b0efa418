// Call results kept for one recalculation pass.
#include "formula/pass_memo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "formula/recalc_pass.h"
#include "types/variant_index.h"

namespace quorvel::formula {

namespace {

// At this many results nothing more is stored and later calls are simply computed; a write that
// drops entries makes room again.
constexpr size_t kMaxKept = 256;

struct Kept {
  std::vector<Rect> rects;
  Variant result;
};

}  // namespace

// `bounds` starts inside out (first at the maximum, last at 0), so `holds` is false for every cell
// until a range is kept. It only grows within a pass: after entries are dropped it may be too
// wide, which costs a scan but never misses a kept range.
struct MemoPassState {
  std::unordered_map<std::string, Kept> kept;
  // Covers every kept range; most writes fall outside it.
  Rect bounds{UINT32_MAX, UINT32_MAX, 0, 0};
};

void MemoPassFree::operator()(MemoPassState* p) const { delete p; }

namespace {

MemoPassState* pass_state() {
  EvalState* s = eval_state_if_any();
  return s ? s->memo.get() : nullptr;
}

template <class T>
void put(std::string& key, const T& v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  key.append(bytes, sizeof(T));
}

bool holds(const Rect& r, uint32_t row, uint32_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

}  // namespace

// The sheet enters the key as the address of its cell map, so equal calls on different maps stay
// apart.
MemoCall::MemoCall(std::string_view name, const CellMap& cells) : cells_(&cells) {
  put(key_, name.size());
  key_.append(name);
  put(key_, &cells);
}

void MemoCall::add_range(const FormulaExpr::Range& r) {
  // Corners are put in order first, so B9:A1 and A1:B9 give one key and `holds` can test first <=
  // last.
  const Rect rect{std::min(r.row1, r.row2), std::min(r.col1, r.col2), std::max(r.row1, r.row2),
                  std::max(r.col1, r.col2)};
  key_.push_back('R');
  put(key_, rect.first_row);
  put(key_, rect.first_col);
  put(key_, rect.last_row);
  put(key_, rect.last_col);
  rects_.push_back(rect);
}

void MemoCall::add_value(const Variant& v) {
  using D = Variant::Data;
  key_.push_back('V');
  // The kind goes in before the value, so whole number 1, double 1.0 and TRUE make three different
  // keys.
  key_.push_back(static_cast<char>(v.data.index()));
  switch (v.data.index()) {
    case alt<D, int64_t>: put(key_, *v.get_if<int64_t>()); return;
    // Doubles match by their bytes: 0.0 and -0.0 get separate entries, which costs a second
    // evaluation but not a wrong answer.
    case alt<D, double>: put(key_, *v.get_if<double>()); return;
    case alt<D, std::string>: {
      const std::string& s = *v.get_if<std::string>();
      // The length goes first so that text containing 'V' or 'R' cannot pass for the start of the
      // next argument.
      put(key_, s.size());
      key_.append(s);
      return;
    }
    case alt<D, bool>: key_.push_back(*v.get_if<bool>() ? '1' : '0'); return;
    case alt<D, Date>: put(key_, v.get_if<Date>()->serial); return;
    case alt<D, ExcelError>: key_.push_back(static_cast<char>(*v.get_if<ExcelError>())); return;
    case alt<D, Empty>: return;
    case alt<D, Null>: return;
    // The key now lacks this value, so find and keep must both check `keepable` before using it.
    case alt<D, Array>: keepable_ = false; return;
    case alt<D, Record>: keepable_ = false; return;
  }
  keepable_ = false;
}

std::optional<Variant> pass_memo_find(const MemoCall& call) {
  MemoPassState* memo = pass_state();
  if (!memo || !call.keepable() || !pass_answers_for_areas()) return std::nullopt;
  auto it = memo->kept.find(call.key());
  if (it == memo->kept.end()) return std::nullopt;
  for (const Rect& r : call.rects()) audit_cell_read(call.cells(), r.first_row, r.first_col, r.last_row, r.last_col);
  return it->second.result;
}

void pass_memo_keep(MemoCall&& call, const Variant& result) {
  MemoPassState* memo = pass_state();
  if (!memo || !call.keepable() || !pass_answers_for_areas() || memo->kept.size() >= kMaxKept) return;
  Rect& b = memo->bounds;
  for (const Rect& r : call.rects()) {
    b = Rect{std::min(b.first_row, r.first_row), std::min(b.first_col, r.first_col), std::max(b.last_row, r.last_row),
             std::max(b.last_col, r.last_col)};
  }
  memo->kept.insert_or_assign(call.key(), Kept{call.rects(), result});
}

// Replacing the state discards whatever an earlier pass kept.
void memo_pass_open(EvalState& s) { s.memo.reset(new MemoPassState()); }

void memo_pass_cell_written(EvalState& s, uint32_t row, uint32_t col) {
  MemoPassState* memo = s.memo.get();
  if (!memo || !holds(memo->bounds, row, col)) return;
  // One rectangle holding the cell is enough to drop a result; a call without ranges is never
  // dropped here.
  std::erase_if(memo->kept, [&](const auto& entry) {
    const auto& rects = entry.second.rects;
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return holds(r, row, col); });
  });
}

}  // namespace quorvel::formula
