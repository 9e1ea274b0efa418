// Ordering of formula cells for recalculation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/recalc_plan.h"

namespace quorvel::formula {
namespace {

std::vector<FormulaEntry> entries_of(const std::vector<std::pair<std::string, std::string>>& cells) {
  std::vector<FormulaEntry> out;
  for (const auto& [addr, text] : cells) {
    uint32_t col = addr[0] - 'A' + 1;
    uint32_t row = static_cast<uint32_t>(std::stoul(addr.substr(1)));
    auto tree = parse_formula(text);
    EXPECT_TRUE(tree.has_value()) << text;
    out.push_back(FormulaEntry{row, col, std::move(*tree)});
  }
  return out;
}

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> cells;
  std::vector<uint32_t> order;
};

TEST(TopoSort, OrderTable) {
  const std::vector<OrderCase> cases = {
      {"chain written backwards", {{"A1", "=B1*2"}, {"B1", "=C1+1"}, {"C1", "=1"}}, {2, 1, 0}},
      {"independent keep their numbers", {{"A1", "=1"}, {"B1", "=2"}, {"C1", "=3"}}, {0, 1, 2}},
      {"self reference adds no edge", {{"A1", "=A1+1"}, {"B1", "=A1"}}, {0, 1}},
      {"two-cell cycle are leftovers", {{"A1", "=B1"}, {"B1", "=A1"}, {"C1", "=5"}}, {2, 0, 1}},
      {"a dependant of a cycle is a leftover", {{"A1", "=B1"}, {"B1", "=A1"}, {"C1", "=A1"}}, {0, 1, 2}},
      {"reversed range", {{"A1", "=SUM(C3:B2)"}, {"B2", "=1"}, {"C3", "=2"}}, {1, 2, 0}},
      {"duplicates count once", {{"A1", "=B1+B1+SUM(B1:B1)"}, {"B1", "=1"}}, {1, 0}},
      {"untaken IF branch counts", {{"A1", "=IF(TRUE,1,B1)"}, {"B1", "=1"}}, {1, 0}},
      {"row and column ranges",
       {{"A1", "=SUM(B1:F1)"}, {"B1", "=SUM(B2:B9)"}, {"B5", "=2"}, {"D1", "=3"}},
       {2, 3, 1, 0}},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(topo_sort_formulas(entries_of(c.cells)), c.order) << c.name;
  }
}

TEST(TopoSort, WholeColumnRangeIsNotExpanded) {
  auto entries = entries_of({{"B1", "=IF(FALSE,SUM(A1:A1048576),0)"}, {"A7", "=1"}});
  auto huge = parse_formula("=SUM(A1:XFD4294967295)");
  ASSERT_TRUE(huge.has_value());
  entries.push_back(FormulaEntry{1, 3, std::move(*huge)});
  EXPECT_EQ(topo_sort_formulas(entries), (std::vector<uint32_t>{1, 0, 2}));
}

}  // namespace
}  // namespace quorvel::formula
