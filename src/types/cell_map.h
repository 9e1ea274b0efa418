// The cells of one sheet: a sparse, row-major ordered map from (row, column)
// to CellContent. Absent cells read as Empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/variant.h"

namespace quorvel {

struct CellKey {
  uint32_t row = 0;
  uint32_t col = 0;
  auto operator<=>(const CellKey&) const = default;
};

// Nodes of one cell map, carved from slabs the map owns: a stored cell costs
// its node's size, without a heap header of its own. Freed nodes are reused
// by the same map; the slabs go when the map does.
class NodeArena {
 public:
  NodeArena(size_t node_size, size_t align) : node_size_(node_size), align_(align) {}
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    for (std::byte* slab : slabs_) ::operator delete(slab, std::align_val_t{align_});
  }
  size_t node_size() const { return node_size_; }

  void* take() {
    if (free_) {
      FreeNode* n = free_;
      free_ = n->next;
      return n;
    }
    if (left_ == 0) grow();
    void* p = next_;
    next_ += node_size_;
    --left_;
    return p;
  }
  void give(void* p) noexcept { free_ = ::new (p) FreeNode{free_}; }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  // Slabs double from a few nodes, so small maps stay small and the unused
  // tail of a large one stays below a slab.
  void grow() {
    slabs_.reserve(slabs_.size() + 1);
    next_ = static_cast<std::byte*>(::operator new(node_size_ * slab_nodes_, std::align_val_t{align_}));
    slabs_.push_back(next_);
    left_ = slab_nodes_;
    if (slab_nodes_ < kMaxSlabNodes) slab_nodes_ *= 2;
  }
  static constexpr size_t kMaxSlabNodes = 4096;
  size_t node_size_;
  size_t align_;
  std::vector<std::byte*> slabs_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t slab_nodes_ = 8;
  FreeNode* free_ = nullptr;
};

// Allocator of a cell map: one node at a time from the map's arena (made on
// first use). Copies share the arena. Do not reinsert node handles (extract,
// then insert): the standard library here keeps the handle's copy of the
// allocator alive, and with it every slab of the map.
template <class T>
class CellAlloc {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  CellAlloc() noexcept = default;
  template <class U>
  CellAlloc(const CellAlloc<U>& other) noexcept : arena_(other.arena_) {}
  // A copied map gets an arena of its own.
  CellAlloc select_on_container_copy_construction() const { return CellAlloc(); }

  T* allocate(size_t n) {
    static_assert(sizeof(T) >= sizeof(void*) && alignof(T) >= alignof(void*));
    if (n != 1) return std::allocator<T>().allocate(n);
    if (!arena_) arena_ = std::make_shared<NodeArena>(sizeof(T), alignof(T));
    if (arena_->node_size() != sizeof(T)) return std::allocator<T>().allocate(n);
    return static_cast<T*>(arena_->take());
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1 && arena_ && arena_->node_size() == sizeof(T)) {
      arena_->give(p);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }

  template <class U>
  bool operator==(const CellAlloc<U>& other) const noexcept {
    return arena_ == other.arena_;
  }

 private:
  template <class U>
  friend class CellAlloc;
  std::shared_ptr<NodeArena> arena_;
};

// The cells holding an Array value: their rows, column by column.
using ArrayCellColumns = std::map<uint32_t, std::set<uint32_t>>;

// How an Array held in a cell lays its items out, from its cell down and
// right: `height` rows of `width` items. A shaped Array (Array::shaped) by its
// shape; a list holding lists as rows, each list a row and any other item a
// row of one, as wide as the widest row (`rows`); any other list as a column.
struct ArrayShape {
  uint64_t height = 0;
  uint64_t width = 0;
  bool rows = false;
  bool operator==(const ArrayShape&) const = default;
};

ArrayShape array_shape(const Array& a);

// The item in row i and column j of an Array of that shape: #N/A past the end
// of a short row, #VALUE! for a list standing in a place (a cell holds one
// value).
const Variant& array_item(const Array& a, const ArrayShape& shape, uint64_t i, uint64_t j);

// Whether a cell keeps an Array from showing over it: it holds a formula or
// a value.
inline bool holds_own_value(const CellContent& c) { return c.formula.has_value() || !c.value.is_empty(); }

// Where one Array held in a cell lays its items: the rectangle from its cell
// down and right that its shape covers (cut at the sheet's edge). It is
// blocked when any other cell of that rectangle holds a value or a formula,
// or when an Array before it in row order that is not blocked lays its items
// over a cell of it; a blocked Array shows none of its items, and its cell
// reads #VALUE!. An empty Array covers nothing.
struct Spill {
  CellKey at;
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  ArrayShape shape;
  const CellContent* cell = nullptr;  // the map's node
  bool blocked = false;

  bool empty() const { return shape.height == 0; }
  bool covers(uint32_t row, uint32_t col) const {
    return !empty() && at.row <= row && row <= last_row && at.col <= col && col <= last_col;
  }
  // The item laid out at (row, col), which it covers.
  const Variant& item(uint32_t row, uint32_t col) const {
    return array_item(cell->value.as<Array>(), shape, row - at.row, col - at.col);
  }
};

// Every Array cell of a sheet and where it lays its items, in row order.
struct SpillTable {
  std::vector<Spill> spills;
  uint64_t max_height = 0;  // over the spills: how far above or left of a
  uint64_t max_width = 0;   // cell the Array that covers it may stand

  // The Array cell at `at`, none when it holds no Array.
  const Spill* find(CellKey at) const;
  // The spills whose cells lie in rows first_row to last_row: [first, last).
  std::pair<const Spill*, const Spill*> rows_of(uint32_t first_row, uint32_t last_row) const;
  // The spill not blocked that covers (row, col), its own cell included.
  const Spill* shown_over(uint32_t row, uint32_t col) const;
  // Whether any spill, blocked or not, covers (row, col).
  bool any_over(uint32_t row, uint32_t col) const;
};

class CellMap;
// The spills of a map found afresh: its Array cells from `record` (the
// map's record of them), or by a walk of every cell when there is none.
SpillTable find_spills(const CellMap& cells, const ArrayCellColumns* record);

// The Arrays whose blocked state changed, as the spills were found afresh
// since they were last taken (CellMap::take_spill_flips). `lost`: too many
// changes to keep; every Array cell may have changed.
struct SpillFlips {
  std::vector<CellKey> cells;
  bool lost = false;
};

using CellMapBase = std::map<CellKey, CellContent, std::less<CellKey>, CellAlloc<std::pair<const CellKey, CellContent>>>;

// A sheet's cells. Beside them, the map can keep where its Array values are,
// so the readers that lay an Array out over the cells below and right of it
// (formula/grid.h) find none without a walk, and where each of them lays its
// items (its SpillTable): the writer that owns the map keeps them (the
// workbook, for its sheets) by telling it of every cell whose value becomes
// or stops being an Array, and of every other change of a cell. A map nobody
// keeps them for (a file record, a test's map) is searched instead.
class CellMap : public CellMapBase {
  using Base = CellMapBase;

 public:
  using Base::Base;

  // The Array cells, or null when the map's writer keeps nothing. Found
  // afresh by a walk after a change of many cells at once.
  const ArrayCellColumns* array_cells() const {
    if (!arrays_.kept) return nullptr;
    if (arrays_.stale) [[unlikely]] find_array_cells();
    return &arrays_.at;
  }

  // Where the Array cells lay their items, or null when the map's writer
  // keeps nothing. Found afresh when a change may have moved them.
  const SpillTable* spill_table() const {
    if (!arrays_.kept) return nullptr;
    if (arrays_.spills_stale || arrays_.stale) [[unlikely]] find_spill_table();
    return &arrays_.spills;
  }

  // The Arrays whose blocked state changed since the last take (the spills
  // are found afresh first when a change may have moved them). Kept with the
  // record, so a reader may take them through a read-only map.
  SpillFlips take_spill_flips() const {
    spill_table();
    return std::exchange(arrays_.flips, SpillFlips{});
  }

  // The writer's side: from keep_array_cells() on it reports each cell that
  // comes to hold an Array or stops holding one (array_cell), every other
  // change of a cell's value or formula (cell_changed), and a change of many
  // cells at once (array_cells_changed, or spills_changed when no cell came
  // to hold an Array or stopped holding one).
  void keep_array_cells() {
    arrays_.kept = true;
    arrays_.at.clear();
    // Cells already there are found when first asked.
    arrays_.stale = !empty();
    arrays_.spills_stale = true;
  }
  void array_cell(uint32_t row, uint32_t col, bool holds_array) {
    if (!arrays_.kept) return;
    arrays_.spills_stale = true;
    if (arrays_.stale) return;
    if (holds_array) {
      arrays_.at[col].insert(row);
      return;
    }
    auto it = arrays_.at.find(col);
    if (it == arrays_.at.end()) return;
    it->second.erase(row);
    if (it->second.empty()) arrays_.at.erase(it);
  }
  // After the change: an Array cell whose items take another shape, or a
  // cell inside an Array's rectangle, may change where Arrays show.
  void cell_changed(uint32_t row, uint32_t col) {
    if (!arrays_.kept || arrays_.spills_stale || arrays_.spills.spills.empty()) return;
    spill_cell_changed(row, col);
  }
  void array_cells_changed() {
    arrays_.stale = true;
    arrays_.spills_stale = true;
  }
  void spills_changed() { arrays_.spills_stale = true; }

 private:
  [[gnu::noinline]] void find_array_cells() const {
    arrays_.at.clear();
    for (const auto& [key, content] : *this) {
      if (content.value.is<Array>()) arrays_.at[key.col].insert(key.row);
    }
    arrays_.stale = false;
  }
  void find_spill_table() const;
  void spill_cell_changed(uint32_t row, uint32_t col);

  struct Arrays {
    Arrays() = default;
    // A copy's spills would point into the other map: it finds its own.
    Arrays(const Arrays& other) : kept(other.kept), stale(other.stale), at(other.at) {}
    Arrays& operator=(const Arrays& other) {
      kept = other.kept;
      stale = other.stale;
      at = other.at;
      spills_stale = true;
      flips = SpillFlips{};
      return *this;
    }
    Arrays(Arrays&&) = default;
    Arrays& operator=(Arrays&&) = default;

    bool kept = false;
    mutable bool stale = false;
    mutable ArrayCellColumns at;
    mutable bool spills_stale = true;
    mutable SpillTable spills;
    mutable SpillFlips flips;
  };
  Arrays arrays_;
};

// Every read of stored cells, by the readers below and by the caches that
// answer for cells without reading them, is told (audit_cell_read) to the
// formula engine's read audit in test builds (QUORVEL_READ_AUDIT; a release
// build compiles it away), and to this thread's read watch while one is set:
// a recalculation watches the values a formula reads while formula cells it
// names may not be current yet (formula/recalc_plan.h, PassRun).
using CellReadHook = void (*)(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2);
#ifdef QUORVEL_READ_AUDIT
inline CellReadHook cell_read_hook = nullptr;
#endif
[[gnu::tls_model("initial-exec")]] inline thread_local constinit CellReadHook tl_cell_read_watch = nullptr;

// Out of line: most reads have no one to tell, and the readers stay small.
[[gnu::noinline]] inline void tell_cell_read(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2,
                                             uint32_t c2) {
#ifdef QUORVEL_READ_AUDIT
  if (cell_read_hook) cell_read_hook(cells, r1, c1, r2, c2);
#endif
  if (CellReadHook watch = tl_cell_read_watch) watch(cells, r1, c1, r2, c2);
}

inline void audit_cell_read(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
#ifdef QUORVEL_READ_AUDIT
  const bool audited = cell_read_hook != nullptr;
#else
  constexpr bool audited = false;
#endif
  if (audited || tl_cell_read_watch != nullptr) [[unlikely]] tell_cell_read(cells, r1, c1, r2, c2);
}

inline const CellContent* find_cell(const CellMap& cells, uint32_t row, uint32_t col) {
  audit_cell_read(cells, row, col, row, col);
  auto it = cells.find(CellKey{row, col});
  return it == cells.end() ? nullptr : &it->second;
}

inline Variant cell_value(const CellMap& cells, uint32_t row, uint32_t col) {
  const CellContent* c = find_cell(cells, row, col);
  return c ? c->value : Variant();
}

// The formula text stored at (row, col), none where the cell holds none. A
// recalculation never changes it, so the read watch does not hear of it.
inline const std::string* stored_formula(const CellMap& cells, uint32_t row, uint32_t col) {
#ifdef QUORVEL_READ_AUDIT
  if (cell_read_hook) cell_read_hook(cells, row, col, row, col);
#endif
  auto it = cells.find(CellKey{row, col});
  return it == cells.end() || !it->second.formula ? nullptr : &*it->second.formula;
}

// Number of cells in the rectangle, exact (no 32-bit wrap).
inline unsigned __int128 rect_area(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  uint64_t rows = (r1 <= r2 ? r2 - r1 : r1 - r2) + uint64_t{1};
  uint64_t cols = (c1 <= c2 ? c2 - c1 : c1 - c2) + uint64_t{1};
  return static_cast<unsigned __int128>(rows) * cols;
}

// visit_rect's walk, told to no one: for the map's own records (where
// Arrays show), which are no read of a formula. Corners in order.
template <class F>
void walk_rect_untold(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, F&& f) {
  auto it = cells.lower_bound(CellKey{r1, c1});
  while (it != cells.end() && it->first.row <= r2) {
    const CellKey k = it->first;
    if (k.col < c1) {
      it = cells.lower_bound(CellKey{k.row, c1});
    } else if (k.col > c2) {
      if (k.row == UINT32_MAX) break;
      // A few cells past the rectangle usually end the row; step over them
      // before paying for a search.
      const CellKey next{k.row + 1, c1};
      int steps = 0;
      while (it != cells.end() && it->first < next && steps < 4) {
        ++it;
        ++steps;
      }
      if (it != cells.end() && it->first < next) it = cells.lower_bound(next);
    } else {
      if constexpr (std::is_same_v<decltype(f(k.row, k.col, it->second)), bool>) {
        if (!f(k.row, k.col, it->second)) return;
      } else {
        f(k.row, k.col, it->second);
      }
      ++it;
    }
  }
}

// Calls f(row, col, const CellContent&) for every stored cell inside the
// rectangle (corners in either order), rows outer and columns inner. The cost
// follows the stored cells of the rows touched, not the rectangle's area.
// f may return false to stop early.
template <class F>
void visit_rect(const CellMap& cells, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, F&& f) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  audit_cell_read(cells, r1, c1, r2, c2);
  walk_rect_untold(cells, r1, c1, r2, c2, std::forward<F>(f));
}

}  // namespace quorvel
