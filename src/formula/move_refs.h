// A formula filled from one cell into another: its references move with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formula/formula.h"

namespace quorvel::formula {

struct MovedFormula {
  std::string text;
  bool off_sheet = false;  // some reference left the sheet and reads #REF!
};

// `text` with every reference in `spans` (from parse_formula_refs of that
// text) moved by `rows` and `cols`; everything else stays as written. A
// reference that would leave rows or columns 1 to 4294967295 becomes #REF!.
MovedFormula move_formula_refs(std::string_view text, std::span<const RefSpan> spans, int64_t rows, int64_t cols);

}  // namespace quorvel::formula
