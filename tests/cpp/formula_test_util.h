// Helpers for the formula engine's tests: a small sheet and a one-line
// rendering of a formula's outcome.
#pragma once

#include <initializer_list>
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

}  // namespace quorvel::formula::testing
