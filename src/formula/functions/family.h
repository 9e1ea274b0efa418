// A family's function table: each file under functions/ opens with one, and
// the dispatcher checks argument counts against it before any handler runs,
// so a handler may index its arguments up to the row's minimum freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::formula {

inline constexpr size_t kManyArgs = std::numeric_limits<size_t>::max();

// Which cells a function reads. Recalculation orders formulas by the cells
// their text names; a function that reads others, or whose value changes with
// no cell written, must say so here.
enum class Reads : uint8_t {
  Named,     // only cells its arguments' references name
  Anywhere,  // cells it finds while it runs (INDIRECT, OFFSET), reached
             // through reach_area first; evaluated on every pass
  Clock,     // only its arguments' cells, but evaluated on every pass (NOW, RAND)
};

// A row's Reads. It has no default, so a row that does not say fails to
// compile.
struct CellReads {
  constexpr CellReads(Reads r) : how(r) {}  // NOLINT: implicit on purpose
  Reads how;
};

struct FuncSpec {
  std::string_view name;  // as written in formulas
  size_t min_args;
  size_t max_args;        // kManyArgs: no upper bound
  CellReads reads;
  // An alias's count message names its handler ("STDEV.S requires ...").
  std::string_view speaks_as = {};
  // Replaces the derived count message where the function words its own.
  std::string_view count_message = {};
};

using FuncTable = std::span<const FuncSpec>;

// The count failure for `spec`, or an empty text when `count` is accepted.
std::string count_failure(const FuncSpec& spec, size_t count);

}  // namespace quorvel::formula
