// Formula cells of the active sheet.
#pragma once

#include <cstdint>
#include <string_view>

#include "types/result.h"

namespace quorvel {

struct Vm;

// Parses and evaluates `text` against the active sheet and stores the text
// with its value at (row, col); nothing changes on failure.
Result<void> set_cell_formula(Vm& vm, uint32_t row, uint32_t col, std::string_view text);

}  // namespace quorvel
