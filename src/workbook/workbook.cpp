#include "workbook/workbook.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "types/interrupt.h"
#include "types/numtext.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

constexpr std::string_view kFirstSheet = "sheet1";

bool ascii_lower_already(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

// First gap at or after start; start 0 reads as 1.
uint32_t runs_first_gap(const OccupancyRuns& runs, uint32_t start) {
  const uint32_t s = start == 0 ? 1 : start;
  auto it = runs.upper_bound(s);
  if (it == runs.begin()) return s;
  --it;
  if (it->second < s) return s;
  return it->second + 1;  // unsigned: wraps to 0 past the last row
}

// Least member not below start, 0 when none.
uint32_t runs_first_member(const OccupancyRuns& runs, uint32_t start) {
  auto it = runs.upper_bound(start);
  if (it != runs.begin() && std::prev(it)->second >= start) return start;
  return it == runs.end() ? 0 : it->first;
}

// Greatest member not above start, 1 when none.
uint32_t runs_last_member(const OccupancyRuns& runs, uint32_t start) {
  auto it = runs.upper_bound(start);
  if (it == runs.begin()) return 1;
  --it;
  return it->second < start ? it->second : start;
}

void runs_insert(OccupancyRuns& runs, uint32_t p) {
  auto next = runs.upper_bound(p);
  if (next != runs.begin()) {
    auto prev = std::prev(next);
    if (prev->second >= p) return;
    if (prev->second + 1 == p) {
      prev->second = p;
      if (next != runs.end() && next->first == p + 1) {
        prev->second = next->second;
        runs.erase(next);
      }
      return;
    }
  }
  // p == UINT32_MAX leaves no run after it, so p + 1 is not reached then.
  if (next != runs.end() && next->first == p + 1) {
    const uint32_t last = next->second;
    auto hint = runs.erase(next);
    runs.emplace_hint(hint, p, last);
    return;
  }
  runs.emplace_hint(next, p, p);
}

void runs_erase(OccupancyRuns& runs, uint32_t p) {
  auto it = runs.upper_bound(p);
  if (it == runs.begin()) return;
  --it;
  const uint32_t first = it->first;
  const uint32_t last = it->second;
  if (last < p) return;
  if (first == p) {
    auto hint = runs.erase(it);
    if (last != p) runs.emplace_hint(hint, p + 1, last);
  } else {
    it->second = p - 1;
    if (last != p) runs.emplace_hint(std::next(it), p + 1, last);
  }
}

// Appends p, known to be greater than every member (rebuild walks in order).
void runs_append(OccupancyRuns& runs, uint32_t p) {
  if (!runs.empty()) {
    auto last = std::prev(runs.end());
    if (last->second + 1 == p) {
      last->second = p;
      return;
    }
  }
  runs.emplace_hint(runs.end(), p, p);
}

// Plain values and short texts: the common case, decided without a walk.
bool costs_nothing(const Variant& v) {
  if (const std::string* s = v.get_if<std::string>()) return s->size() <= kLongCellText;
  return !v.is<Array>() && !v.is<Record>();
}

uint64_t less_floor(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

void index_point_remove(std::unordered_map<uint32_t, OccupancyRuns>& index, uint32_t line, uint32_t p) {
  auto it = index.find(line);
  if (it == index.end()) return;
  runs_erase(it->second, p);
  if (it->second.empty()) index.erase(it);
}

using CellNode = CellMap::value_type;
static_assert(std::is_nothrow_move_constructible_v<CellContent>);

// Gives a node of the map a new key where it stands: its pair is replaced
// by one with the new key and the same contents. The caller keeps the map's
// order (every key of a run moved by the same rows, none passing another);
// nothing is looked up until the run is done.
void rekey(CellNode* node, CellKey key) {
  CellContent content = std::move(node->second);
  std::destroy_at(node);
  std::construct_at(node, key, std::move(content));
}

// Row operations ask the caller's stop every so many cells, with their count.
constexpr uint64_t kRowOpStride = 256;

class RowOpStops {
 public:
  explicit RowOpStops(const std::function<bool(uint64_t)>& stop) : stop_(stop) {}
  // Counts one cell; true once the caller says stop.
  bool step() {
    if (!stop_ || ++count_ < kRowOpStride) return false;
    count_ = 0;
    return stop_(kRowOpStride);
  }

 private:
  const std::function<bool(uint64_t)>& stop_;
  uint64_t count_ = 0;
};

// What a write of `value` at (row, col) of `sheet` takes away and brings.
std::pair<HeldCost, HeldCost> write_costs(const CellMap* sheet, uint32_t row, uint32_t col, const Variant& value) {
  std::pair<HeldCost, HeldCost> costs{HeldCost{}, held_cost(value)};
  if (sheet) {
    auto it = sheet->find(CellKey{row, col});
    if (it != sheet->end()) costs.first = held_cost(it->second.value);
  }
  return costs;
}

}  // namespace

HeldCost held_cost(const Variant& v) {
  HeldCost cost;
  if (costs_nothing(v)) return cost;
  // Nested arrays are walked with a list of their own, not by recursion.
  std::vector<const Variant*> open{&v};
  while (!open.empty()) {
    const Variant* item = open.back();
    open.pop_back();
    if (const std::string* s = item->get_if<std::string>()) {
      if (s->size() > kLongCellText) cost.text_bytes += s->size();
    } else if (const Array* a = item->get_if<Array>()) {
      cost.elements += a->size();
      for (const Variant& e : *a) {
        if (!costs_nothing(e)) open.push_back(&e);
      }
    } else if (const Record* r = item->get_if<Record>()) {
      cost.elements += r->fields.size();
      for (const auto& field : r->fields) open.push_back(&field.second);
    }
  }
  return cost;
}

std::string sheet_key(std::string_view name) {
  if (ascii_lower_already(name)) return std::string(name);
  return to_lower(name);
}

Workbook::Workbook() {
  active_key_ = std::string(kFirstSheet);
  sheets_.emplace(active_key_, CellMap{});
  order_.emplace_back(active_key_, active_key_);
  relink();
  active_->keep_array_cells();
  formulas_.emplace(active_, 0);
}

Workbook::Workbook(const Workbook& other)
    : sheets_(other.sheets_),
      order_(other.order_),
      active_key_(other.active_key_),
      col_index_(other.col_index_),
      row_index_(other.row_index_),
      formula_cols_(other.formula_cols_),
      index_stale_(other.index_stale_),
      merges_(other.merges_),
      visibility_(other.visibility_),
      protected_(other.protected_),
      held_(other.held_),
      budget_(other.budget_),
      held_stale_(other.held_stale_),
      written_since_recalc_(other.written_since_recalc_) {
  relink();
}

Workbook::Workbook(Workbook&& other) noexcept
    : sheets_(std::move(other.sheets_)),
      order_(std::move(other.order_)),
      active_key_(std::move(other.active_key_)),
      col_index_(std::move(other.col_index_)),
      row_index_(std::move(other.row_index_)),
      formula_cols_(std::move(other.formula_cols_)),
      index_stale_(other.index_stale_),
      merges_(std::move(other.merges_)),
      visibility_(std::move(other.visibility_)),
      protected_(std::move(other.protected_)),
      held_(other.held_),
      budget_(other.budget_),
      held_stale_(other.held_stale_),
      formulas_(std::move(other.formulas_)),
      written_since_recalc_(other.written_since_recalc_) {
  relink();
  other.active_ = nullptr;  // moved-from: only destruction or assignment
}

Workbook& Workbook::operator=(const Workbook& other) {
  if (this != &other) {
    Workbook copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Workbook& Workbook::operator=(Workbook&& other) noexcept {
  if (this != &other) {
    sheets_ = std::move(other.sheets_);
    order_ = std::move(other.order_);
    active_key_ = std::move(other.active_key_);
    col_index_ = std::move(other.col_index_);
    row_index_ = std::move(other.row_index_);
    formula_cols_ = std::move(other.formula_cols_);
    index_stale_ = other.index_stale_;
    merges_ = std::move(other.merges_);
    visibility_ = std::move(other.visibility_);
    protected_ = std::move(other.protected_);
    held_ = other.held_;
    budget_ = other.budget_;
    held_stale_ = other.held_stale_;
    // The maps' nodes move with them, so the counts keyed by them hold.
    formulas_ = std::move(other.formulas_);
    written_since_recalc_ = other.written_since_recalc_;
    relink();
    other.active_ = nullptr;
    lose_journal();
  }
  return *this;
}

void Workbook::relink() {
  auto it = sheets_.find(active_key_);
  active_ = it == sheets_.end() ? nullptr : &it->second;
}

CellMap* Workbook::find_sheet(std::string_view key) {
  auto it = sheets_.find(key);
  return it == sheets_.end() ? nullptr : &it->second;
}

const CellMap* Workbook::find_sheet(std::string_view key) const {
  auto it = sheets_.find(key);
  return it == sheets_.end() ? nullptr : &it->second;
}

std::vector<std::string> Workbook::sheet_names() const {
  std::vector<std::string> names;
  names.reserve(order_.size());
  for (const auto& [key, name] : order_) names.push_back(name);
  return names;
}

std::string Workbook::ensure_sheet(std::string_view name) {
  std::string key = sheet_key(name);
  auto [it, added] = sheets_.try_emplace(key);
  if (added) {
    it->second.keep_array_cells();
    order_.emplace_back(key, std::string(name));
    formulas_.insert_or_assign(&it->second, 0);
  }
  return key;
}

std::string Workbook::active_name() const {
  for (const auto& [key, name] : order_) {
    if (key == active_key_) return name;
  }
  return active_key_;
}

bool Workbook::has_sheet(std::string_view name) const { return find_sheet(sheet_key(name)) != nullptr; }

Result<void> Workbook::set_active_sheet(std::string_view name) {
  std::string key = sheet_key(name);
  auto it = sheets_.find(key);
  if (it == sheets_.end()) return fail("Sheet '" + std::string(name) + "' not found");
  // Re-activating the active sheet keeps a current index: same answers.
  if (key != active_key_) {
    active_key_ = std::move(key);
    active_ = &it->second;
    index_stale_ = true;
  }
  return {};
}

bool Workbook::remove_sheet(std::string_view name) {
  std::string key = sheet_key(name);
  if (key == active_key_) return false;
  auto it = sheets_.find(key);
  if (it == sheets_.end()) return false;
  if (!held_stale_) {
    for (const auto& [pos, cell] : it->second) held_change(cell.value, Variant());
  }
  formulas_.erase(&it->second);
  sheets_.erase(it);
  std::erase_if(order_, [&](const auto& entry) { return entry.first == key; });
  // A sheet made later may take the removed one's place in memory.
  lose_journal();
  return true;
}

bool Workbook::rename_sheet(std::string_view name, std::string_view new_name) {
  const std::string key = sheet_key(name);
  std::string new_key = sheet_key(new_name);
  auto it = sheets_.find(key);
  if (it == sheets_.end() || (new_key != key && sheets_.contains(new_key))) return false;
  for (auto& [k, spelled] : order_) {
    if (k == key) {
      k = new_key;
      spelled = std::string(new_name);
    }
  }
  if (new_key == key) return true;
  // Moved as a node: the cells stay where they are, so the active sheet's
  // pointer, the journal and a kept formula plan still name them.
  auto node = sheets_.extract(it);
  node.key() = new_key;
  sheets_.insert(std::move(node));
  auto move_entry = [&](auto& map) {
    if (auto e = map.extract(key)) {
      e.key() = new_key;
      map.insert(std::move(e));
    }
  };
  move_entry(merges_);
  move_entry(visibility_);
  if (protected_.erase(key) != 0) protected_.insert(new_key);
  if (active_key_ == key) active_key_ = std::move(new_key);
  return true;
}

Variant Workbook::value_as_stored(uint32_t row, uint32_t col) const { return cell_value(*active_, row, col); }

const CellMap* Workbook::sheet_cells_as_stored(std::string_view name) const { return find_sheet(sheet_key(name)); }

void Workbook::store(CellMap& sheet, bool is_active, uint32_t row, uint32_t col, CellContent content,
                     const std::pair<HeldCost, HeldCost>* known) {
  const bool now_filled = !content.value.is_empty();
  auto [it, inserted] = sheet.try_emplace(CellKey{row, col});
  const bool was_filled = !inserted && !it->second.value.is_empty();
  if (const bool now_array = content.value.is<Array>(); now_array != it->second.value.is<Array>()) {
    sheet.array_cell(row, col, now_array);
  }
  if (it->second.formula.has_value() != content.formula.has_value()) {
    formulas_change(sheet, content.formula ? 1 : -1);
    if (is_active && !index_stale_) {
      if (content.formula) {
        runs_insert(formula_cols_[col], row);
      } else {
        index_point_remove(formula_cols_, col, row);
      }
    }
  }
  written_since_recalc_ = true;
  if (!held_stale_) {
    if (known) {
      held_apply(known->first, known->second);
    } else {
      held_change(it->second.value, content.value);
    }
  }
  it->second = std::move(content);
  sheet.cell_changed(row, col);
  journal_note(sheet, row, col);
  if (!is_active || index_stale_ || was_filled == now_filled) return;
  if (now_filled) {
    index_add(row, col);
  } else {
    index_remove(row, col);
  }
}

void Workbook::remove(CellMap& sheet, bool is_active, uint32_t row, uint32_t col) {
  auto it = sheet.find(CellKey{row, col});
  if (it == sheet.end()) return;
  const bool was_filled = !it->second.value.is_empty();
  if (it->second.value.is<Array>()) sheet.array_cell(row, col, false);
  if (!held_stale_) held_change(it->second.value, Variant());
  if (it->second.formula) {
    formulas_change(sheet, -1);
    if (is_active && !index_stale_) index_point_remove(formula_cols_, col, row);
  }
  written_since_recalc_ = true;
  sheet.erase(it);
  sheet.cell_changed(row, col);
  journal_note(sheet, row, col);
  if (is_active && !index_stale_ && was_filled) index_remove(row, col);
}

Result<void> Workbook::store_checked(CellMap& sheet, uint32_t row, uint32_t col, CellContent content) {
  if (costs_nothing(content.value)) {
    store(sheet, &sheet == active_, row, col, std::move(content));
    return {};
  }
  const auto known = write_costs(&sheet, row, col, content.value);
  QV_TRY_VOID(check_held(known.first, known.second));
  store(sheet, &sheet == active_, row, col, std::move(content), &known);
  return {};
}

Result<void> Workbook::set_cell(uint32_t row, uint32_t col, CellContent content) {
  return store_checked(*active_, row, col, std::move(content));
}

void Workbook::erase_cell(uint32_t row, uint32_t col) { remove(*active_, true, row, col); }

Result<void> Workbook::set_sheet_cell(std::string_view name, uint32_t row, uint32_t col, CellContent content) {
  CellMap* sheet = find_sheet(sheet_key(name));
  if (!sheet) return fail("Sheet '" + std::string(name) + "' not found");
  return store_checked(*sheet, row, col, std::move(content));
}

bool Workbook::erase_sheet_cell(std::string_view name, uint32_t row, uint32_t col) {
  CellMap* sheet = find_sheet(sheet_key(name));
  if (!sheet) return false;
  remove(*sheet, sheet == active_, row, col);
  return true;
}

void Workbook::changed_in_bulk() {
  index_stale_ = true;
  written_since_recalc_ = true;
  lose_journal();
}

Result<void> Workbook::delete_rows(uint32_t first, uint32_t last, const std::function<bool(uint64_t)>& stop) {
  CellMap& cells = *active_;
  RowOpStops asked(stop);
  const auto from = cells.lower_bound(CellKey{first, 0});
  const auto to = cells.upper_bound(CellKey{last, UINT32_MAX});
  // Read first: what the rows removed hold, and the nodes of the rows below.
  HeldCost leaving;
  int64_t formulas = 0;
  size_t removing = 0;
  for (auto it = from; it != to; ++it, ++removing) {
    if (asked.step()) return fail(std::string(kInterrupted));
    if (!held_stale_) {
      const HeldCost cost = held_cost(it->second.value);
      leaving.elements += cost.elements;
      leaving.text_bytes += cost.text_bytes;
    }
    formulas += it->second.formula.has_value();
  }
  std::vector<CellNode*> below;
  for (auto it = to; it != cells.end(); ++it) {
    if (asked.step()) return fail(std::string(kInterrupted));
    below.push_back(&*it);
  }
  // The rows removed leave one node at a time, their cells kept aside: a
  // stop puts them back, and nothing has changed. Late in the change,
  // ending it is the quicker way to answer: putting a cell back costs about
  // half what taking it out does, and a move of a row below half again.
  std::vector<std::pair<CellKey, CellContent>> removed;
  removed.reserve(removing);
  bool asking = true;
  for (auto it = from; it != to;) {
    if (asking && asked.step()) {
      if (removed.size() <= 2 * (removing - removed.size()) + below.size()) {
        auto at = to;
        for (auto back = removed.rbegin(); back != removed.rend(); ++back)
          at = cells.emplace_hint(at, back->first, std::move(back->second));
        // The cells put back are new nodes: the spills must not keep the old ones.
        cells.spills_changed();
        return fail(std::string(kInterrupted));
      }
      asking = false;
    }
    removed.emplace_back(it->first, std::move(it->second));
    it = cells.erase(it);
  }
  // The rows below take their new numbers in one go.
  const uint32_t rows = last - first + 1;  // not all 2^32 rows when any lie below
  for (CellNode* node : below) rekey(node, CellKey{node->first.row - rows, node->first.col});
  if (!held_stale_) held_apply(leaving, HeldCost{});
  formulas_change(cells, -formulas);
  cells.array_cells_changed();
  changed_in_bulk();
  return {};
}

Result<void> Workbook::insert_rows(uint32_t first, uint64_t n, const std::function<bool(uint64_t)>& stop) {
  CellMap& cells = *active_;
  const auto from = cells.lower_bound(CellKey{first, 0});
  if (n == 0 || from == cells.end()) return {};
  if (cells.rbegin()->first.row + n > UINT32_MAX) {
    return fail("inserting " + format_int(static_cast<int64_t>(n)) + " rows would move cells past row 4294967295");
  }
  RowOpStops asked(stop);
  std::vector<CellNode*> moving;
  for (auto it = from; it != cells.end(); ++it) {
    if (asked.step()) return fail(std::string(kInterrupted));
    moving.push_back(&*it);
  }
  // Every node moves down by n, so the order holds. A stop while they move
  // takes the moved ones back, or, past the middle, lets the rest move.
  const auto rows = static_cast<uint32_t>(n);
  for (size_t i = 0; i < moving.size(); ++i) {
    if (asked.step() && i <= moving.size() - i) {
      for (size_t back = 0; back < i; ++back)
        rekey(moving[back], CellKey{moving[back]->first.row - rows, moving[back]->first.col});
      return fail(std::string(kInterrupted));
    }
    rekey(moving[i], CellKey{moving[i]->first.row + rows, moving[i]->first.col});
  }
  cells.array_cells_changed();
  changed_in_bulk();
  return {};
}

Result<void> Workbook::reorder_rows(const Rect& rect, std::span<const size_t> order,
                                   const std::function<bool(uint64_t)>& stop) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return {};
  const uint64_t rows = uint64_t{rect.last_row} - rect.first_row + 1;
  const auto width = static_cast<size_t>(uint64_t{rect.last_col} - rect.first_col + 1);
  if (order.size() != rows) return fail("reorder_rows: the order does not name each row once");
  std::vector<uint8_t> seen(order.size(), 0);
  for (size_t from : order) {
    if (from >= rows || seen[from]) return fail("reorder_rows: the order does not name each row once");
    seen[from] = 1;
  }
  auto stopped = [&] { return stop && stop(width); };
  // Every position's node, row by row. An Empty cell made where none was
  // changes nothing a read sees, so a stop may still come.
  CellMap& sheet = *active_;
  std::vector<CellContent*> slots;
  slots.reserve(order.size() * width);
  auto it = sheet.lower_bound(CellKey{rect.first_row, rect.first_col});
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    if (stopped()) return fail(std::string(kInterrupted));
    const CellKey row_start{static_cast<uint32_t>(r), rect.first_col};
    // The cells past the rectangle usually end the row after a few steps.
    for (int steps = 0; it != sheet.end() && it->first < row_start && steps < 8; ++steps) ++it;
    if (it != sheet.end() && it->first < row_start) it = sheet.lower_bound(row_start);
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      const CellKey key{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
      if (it == sheet.end() || it->first != key) it = sheet.emplace_hint(it, key, CellContent{});
      slots.push_back(&it->second);
      ++it;
    }
  }
  // The values in their new places, aside: the sheet is as it was until
  // they all move in at once.
  std::vector<Variant> moved;
  moved.reserve(slots.size());
  bool any_empty = false;
  for (size_t from : order) {
    if (stopped()) return fail(std::string(kInterrupted));
    for (size_t j = 0; j < width; ++j) {
      moved.push_back(slots[from * width + j]->value);
      any_empty = any_empty || moved.back().is_empty();
    }
  }
  int64_t formulas = 0;
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slots[k]->formula) {
      slots[k]->formula = std::nullopt;
      ++formulas;
    }
    if (moved[k].is<Array>() != slots[k]->value.is<Array>()) {
      sheet.array_cell(static_cast<uint32_t>(rect.first_row + k / width),
                       static_cast<uint32_t>(rect.first_col + k % width), moved[k].is<Array>());
    }
    slots[k]->value = std::move(moved[k]);
  }
  formulas_change(sheet, -formulas);
  sheet.spills_changed();
  for (uint64_t r = rect.first_row; r <= rect.last_row && journal_open_; ++r) {
    for (uint64_t c = rect.first_col; c <= rect.last_col && journal_open_; ++c) {
      journal_note(sheet, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
    }
  }
  // Values moved within their columns: only an Empty one changes what the
  // End index holds, besides the formulas gone.
  if (any_empty || formulas > 0) index_stale_ = true;
  written_since_recalc_ = true;
  return {};
}

void Workbook::held_change(const Variant& before, const Variant& after) {
  if (costs_nothing(before) && costs_nothing(after)) return;
  held_apply(held_cost(before), held_cost(after));
}

void Workbook::held_apply(const HeldCost& leaving, const HeldCost& coming) {
  held_.elements = less_floor(held_.elements, leaving.elements) + coming.elements;
  held_.text_bytes = less_floor(held_.text_bytes, leaving.text_bytes) + coming.text_bytes;
}

HeldCost Workbook::held() {
  if (held_stale_) {
    held_ = HeldCost{};
    for (const auto& [key, sheet] : sheets_) {
      for (const auto& [pos, cell] : sheet) {
        if (costs_nothing(cell.value)) continue;
        const HeldCost cost = held_cost(cell.value);
        held_.elements += cost.elements;
        held_.text_bytes += cost.text_bytes;
      }
    }
    held_stale_ = false;
  }
  return held_;
}

Result<void> Workbook::check_held(const HeldCost& leaving, const HeldCost& coming) {
  const HeldCost now = held();
  if (coming.elements > 0 && less_floor(now.elements, leaving.elements) + coming.elements > budget_.elements) {
    return fail("Workbook budget: the cells of a workbook hold at most " +
                format_int(static_cast<int64_t>(budget_.elements)) + " array elements in all");
  }
  if (coming.text_bytes > 0 && less_floor(now.text_bytes, leaving.text_bytes) + coming.text_bytes > budget_.text_bytes) {
    return fail("Workbook budget: the cells of a workbook hold at most " +
                format_int(static_cast<int64_t>(budget_.text_bytes)) + " bytes of long text in all");
  }
  return {};
}

Result<void> Workbook::check_budget(std::string_view name, uint32_t row, uint32_t col, const Variant& value) {
  if (costs_nothing(value)) return {};
  const auto [leaving, coming] = write_costs(name.empty() ? active_ : find_sheet(sheet_key(name)), row, col, value);
  return check_held(leaving, coming);
}

Result<void> Workbook::store_result(uint32_t row, uint32_t col, const CellContent& cell, Variant value) {
  if (!cell.formula) return fail("A formula result can only go to a formula cell");
  if (!costs_nothing(value) || !costs_nothing(cell.value)) {
    const HeldCost leaving = held_cost(cell.value);
    const HeldCost coming = held_cost(value);
    if (!costs_nothing(value)) QV_TRY_VOID(check_held(leaving, coming));
    // check_held may have counted afresh, this cell's old value included.
    if (!held_stale_) held_apply(leaving, coming);
  }
  const bool was_filled = !cell.value.is_empty();
  const bool now_filled = !value.is_empty();
  const bool arrays = value.is<Array>() || cell.value.is<Array>();
  if (value.is<Array>() != cell.value.is<Array>()) active_->array_cell(row, col, value.is<Array>());
  // The cell is a node of the active sheet, which this workbook owns; only
  // its value changes, so the node and its formula text stay put.
  const_cast<CellContent&>(cell).value = std::move(value);
  // A formula cell always keeps Arrays from showing over it: only a change
  // of its own Array's shape moves them.
  if (arrays) active_->cell_changed(row, col);
  if (!index_stale_ && was_filled != now_filled) {
    if (now_filled) {
      index_add(row, col);
    } else {
      index_remove(row, col);
    }
  }
  return {};
}

uint64_t Workbook::formula_count(std::string_view name) {
  const CellMap* sheet = name == active_key_ ? active_ : find_sheet(sheet_key(name));
  if (!sheet) return 0;
  auto [it, fresh] = formulas_.try_emplace(sheet, 0);
  if (fresh) {
    for (const auto& [pos, cell] : *sheet) it->second += cell.formula.has_value();
  }
  return it->second;
}

void Workbook::formulas_change(const CellMap& sheet, int64_t delta) {
  if (delta == 0) return;
  // A sheet not counted yet is counted whole when next asked.
  auto it = formulas_.find(&sheet);
  if (it != formulas_.end()) it->second = static_cast<uint64_t>(static_cast<int64_t>(it->second) + delta);
}

void Workbook::open_journal(size_t cap) {
  journal_.clear();
  journal_cap_ = cap;
  journal_open_ = true;
}

void Workbook::journal_note(const CellMap& sheet, uint32_t row, uint32_t col) {
  if (!journal_open_) return;
  const CellWrite w{&sheet, row, col};
  // A loop writing one cell over and over notes it once.
  if (!journal_.empty() && journal_.back() == w) return;
  if (journal_.size() >= journal_cap_) {
    lose_journal(JournalLoss::Full);
    return;
  }
  journal_.push_back(w);
}

void Workbook::lose_journal(JournalLoss why) {
  journal_open_ = false;
  journal_loss_ = why;
  std::vector<CellWrite>().swap(journal_);
}

void Workbook::index_add(uint32_t row, uint32_t col) {
  runs_insert(col_index_[col], row);
  runs_insert(row_index_[row], col);
}

void Workbook::index_remove(uint32_t row, uint32_t col) {
  index_point_remove(col_index_, col, row);
  index_point_remove(row_index_, row, col);
}

void Workbook::rebuild_cell_index() {
  col_index_.clear();
  row_index_.clear();
  formula_cols_.clear();
  OccupancyRuns* row_runs = nullptr;
  uint32_t current_row = 0;
  for (const auto& [key, content] : *active_) {
    if (content.formula) runs_append(formula_cols_[key.col], key.row);
    if (content.value.is_empty()) continue;
    // Row-major order: columns rise within a row, rows rise within a column.
    if (!row_runs || key.row != current_row) {
      row_runs = &row_index_[key.row];
      current_row = key.row;
    }
    runs_append(*row_runs, key.col);
    runs_append(col_index_[key.col], key.row);
  }
  index_stale_ = false;
}

uint32_t Workbook::first_empty_row(uint32_t col, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = col_index_.find(col);
  return it == col_index_.end() ? start : runs_first_gap(it->second, start);
}

uint32_t Workbook::first_empty_col(uint32_t row, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = row_index_.find(row);
  return it == row_index_.end() ? start : runs_first_gap(it->second, start);
}

uint32_t Workbook::first_nonempty_row(uint32_t col, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = col_index_.find(col);
  return it == col_index_.end() ? 0 : runs_first_member(it->second, start);
}

uint32_t Workbook::first_nonempty_col(uint32_t row, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = row_index_.find(row);
  return it == row_index_.end() ? 0 : runs_first_member(it->second, start);
}

uint32_t Workbook::last_nonempty_row(uint32_t col, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = col_index_.find(col);
  return it == col_index_.end() ? 1 : runs_last_member(it->second, start);
}

uint32_t Workbook::last_nonempty_col(uint32_t row, uint32_t start) {
  if (index_stale_) rebuild_cell_index();
  auto it = row_index_.find(row);
  return it == row_index_.end() ? 1 : runs_last_member(it->second, start);
}

bool Workbook::formula_within(const Rect& rect) {
  if (rect.first_row > rect.last_row || rect.first_col > rect.last_col) return false;
  if (index_stale_) rebuild_cell_index();
  auto in_column = [&](const OccupancyRuns& runs) {
    const uint32_t at = runs_first_member(runs, rect.first_row);
    return at != 0 && at <= rect.last_row;
  };
  // Whichever is fewer: the rectangle's columns, or the columns holding
  // formulas.
  if (uint64_t{rect.last_col} - rect.first_col < formula_cols_.size()) {
    for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
      auto it = formula_cols_.find(static_cast<uint32_t>(c));
      if (it != formula_cols_.end() && in_column(it->second)) return true;
    }
    return false;
  }
  for (const auto& [col, runs] : formula_cols_) {
    if (rect.first_col <= col && col <= rect.last_col && in_column(runs)) return true;
  }
  return false;
}

const std::vector<Rect>* Workbook::merges(std::string_view name) const {
  auto it = merges_.find(sheet_key(name));
  return it == merges_.end() ? nullptr : &it->second;
}

const SheetVisibility* Workbook::visibility(std::string_view name) const {
  auto it = visibility_.find(sheet_key(name));
  return it == visibility_.end() ? nullptr : &it->second;
}

void Workbook::set_merges(std::string_view name, std::vector<Rect> rects) {
  merges_[sheet_key(name)] = std::move(rects);
}

void Workbook::set_visibility(std::string_view name, SheetVisibility vis) {
  visibility_[sheet_key(name)] = std::move(vis);
}

bool Workbook::is_protected(std::string_view name) const { return protected_.contains(sheet_key(name)); }

void Workbook::protect(std::string_view name) { protected_.insert(sheet_key(name)); }

void Workbook::unprotect(std::string_view name) {
  auto it = protected_.find(sheet_key(name));
  if (it != protected_.end()) protected_.erase(it);
}

std::vector<std::string> Workbook::populate_from_sheets(std::vector<WorkbookSheet> sheets) {
  std::vector<std::string> keys;
  if (sheets.empty()) return keys;
  keys.reserve(sheets.size());
  // The file's sheets are the whole workbook: the fresh one's sheet goes.
  lose_journal();
  formulas_.clear();
  sheets_.clear();
  order_.clear();
  active_ = nullptr;
  col_index_.clear();
  row_index_.clear();
  formula_cols_.clear();
  merges_.clear();
  visibility_.clear();
  protected_.clear();
  for (WorkbookSheet& record : sheets) {
    std::string key = ensure_sheet(record.name);
    CellMap& sheet = *find_sheet(key);
    if (sheet.empty()) {
      // The readers fill the very map the workbook keeps.
      sheet = std::move(record.cells);
      sheet.keep_array_cells();
      formulas_.insert_or_assign(&sheet, record.formula_cells);
    } else {
      // A second record under the same key: its cells win, and the formula
      // cells are counted when next asked.
      for (auto& [pos, cell] : record.cells) sheet.insert_or_assign(pos, std::move(cell));
      sheet.array_cells_changed();
      formulas_.erase(&sheet);
    }
    index_stale_ = true;
    if (!record.merged.empty()) merges_[key] = std::move(record.merged);
    if (!record.hidden_rows.empty() || !record.hidden_cols.empty()) {
      visibility_[key] = SheetVisibility{std::move(record.hidden_rows), std::move(record.hidden_cols)};
    }
    keys.push_back(std::move(key));
  }
  active_key_ = keys.front();
  relink();
  index_stale_ = true;
  held_stale_ = true;
  return keys;
}

}  // namespace quorvel
