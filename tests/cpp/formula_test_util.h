// Helpers for the formula engine's tests: a small sheet, a one-line
// rendering of a formula's outcome and the table runner.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "formula/formula.h"
#include "types/address.h"
#include "types/variant.h"

namespace quorvel::formula::testing {

// Cells given as ("B2", value) pairs.
inline CellMap sheet(std::initializer_list<std::pair<const char*, Variant>> cells) {
  CellMap m;
  for (const auto& [addr, v] : cells) {
    auto a = parse_cell_addr(addr);
    m[CellKey{a->row, a->col}] = CellContent{std::nullopt, v};
  }
  return m;
}

// Stores `v` at a numeric position (for rows and columns no address reaches).
inline void put(CellMap& cells, uint32_t row, uint32_t col, Variant v) {
  cells[CellKey{row, col}] = CellContent{std::nullopt, std::move(v)};
}

// debug_text of the value, or "fail: message".
inline std::string run(const std::string& text, const CellMap& cells) {
  auto tree = parse_formula(text);
  if (!tree) return "parse: " + tree.error();
  auto v = evaluate(*tree, cells);
  if (!v) return "fail: " + v.error();
  return debug_text(*v);
}

struct EvalCase {
  const char* formula;
  const char* expected;
};

// Checks every case's outcome against `cells`, naming the formula of a miss.
inline void run_table(std::span<const EvalCase> cases, const CellMap& cells) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(run(c.formula, cells), c.expected);
  }
}

inline void run_table(std::initializer_list<EvalCase> cases, const CellMap& cells) {
  run_table(std::span<const EvalCase>(cases.begin(), cases.size()), cells);
}

}  // namespace quorvel::formula::testing
