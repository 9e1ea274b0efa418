/*
 * Computes an expression node's depth from the depths its direct children already recorded, so
 * building a tree bottom-up never walks it again.
 */
#include "parser/ast.h"

#include <algorithm>

namespace quorvel::vba {

namespace {

// The box must still hold its node; a moved-from one is null.
uint32_t deepest(const Box<Expr>& e) { return e->depth; }
// An empty list gives 0, so a call without arguments counts as a leaf.
uint32_t deepest(const std::vector<Expr>& list) {
  uint32_t d = 0;
  for (const Expr& e : list) d = std::max(d, e.depth);
  return d;
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

// A node type without its own lambda falls to the generic one and counts as a leaf, so a new type
// with children needs a case here.
uint32_t Expr::node_depth(const Node& n) {
  uint32_t below = std::visit(
      Overloaded{
          [](const BinOp& x) { return std::max(deepest(x.lhs), deepest(x.rhs)); },
          [](const Neg& x) { return deepest(x.operand); },
          [](const Not& x) { return deepest(x.operand); },
          [](const CellRead& x) { return std::max(deepest(x.row), deepest(x.col)); },
          [](const Call& x) { return deepest(x.args); },
          [](const RangeOffsetRead& x) { return std::max(deepest(x.row_offset), deepest(x.col_offset)); },
          [](const CellsFind& x) { return deepest(x.what); },
          [](const SheetCellRead& x) {
            return std::max({deepest(x.sheet), deepest(x.row), deepest(x.col)});
          },
          [](const SheetRangeRead& x) { return deepest(x.sheet); },
          [](const WorkbookRef& x) { return std::max(deepest(x.workbook), deepest(x.sheet)); },
          [](const CellEnd& x) { return std::max(deepest(x.row), deepest(x.col)); },
          [](const IndexedMemberRead& x) { return deepest(x.args); },
          [](const auto&) { return uint32_t{0}; },
      },
      n);
  // Adding 1 to UINT32_MAX would wrap to 0 and pass for a shallow tree. Children of depths 1 and 2
  // give 3.
  return below == UINT32_MAX ? below : below + 1;
}

}  // namespace quorvel::vba
