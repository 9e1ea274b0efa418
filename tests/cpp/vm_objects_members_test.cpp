// Members of a range reference read as values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/variant.h"
#include "vm/objects/objects.h"

namespace quorvel {
namespace {

struct Case {
  std::vector<Rect> areas;
  std::vector<std::string> path;
  const char* want;  // debug text, or "<none>"
};

TEST(RangeMembers, FirstAreaSizesAndAddress) {
  const Rect b2d6{2, 2, 6, 4};
  const Rect a1{1, 1, 1, 1};
  const Rect full{1, 1, UINT32_MAX, UINT32_MAX};
  // For b2d6 with a1, rows and cells count the first area alone (5 and 15), while a plain count
  // adds up the areas: 15 + 1 = 16. The full sheet's product, about 1.8e19, is beyond int64_t and
  // is held at its maximum.
  const Case cases[] = {
      {{b2d6}, {"row"}, "Integer(2)"},
      {{b2d6}, {"column"}, "Integer(2)"},
      {{b2d6}, {"count"}, "Integer(15)"},
      {{b2d6}, {"rows", "count"}, "Integer(5)"},
      {{b2d6}, {"columns", "count"}, "Integer(3)"},
      {{b2d6}, {"cells", "count"}, "Integer(15)"},
      {{b2d6}, {"address"}, "Str(\"$B$2:$D$6\")"},
      {{a1}, {"address"}, "Str(\"$A$1\")"},
      {{b2d6, a1}, {"rows", "count"}, "Integer(5)"},
      {{b2d6, a1}, {"cells", "count"}, "Integer(15)"},
      {{b2d6, a1}, {"count"}, "Integer(16)"},
      {{b2d6, a1}, {"areas", "count"}, "Integer(2)"},
      {{b2d6, a1}, {"address"}, "Str(\"$B$2:$D$6,$A$1\")"},
      {{full}, {"rows", "count"}, "Integer(4294967295)"},
      {{full}, {"cells", "count"}, "Integer(9223372036854775807)"},
      {{full}, {"count"}, "Integer(9223372036854775807)"},
      {{b2d6}, {"font", "bold"}, "<none>"},
      {{b2d6}, {"rows"}, "<none>"},
      {{b2d6}, {"rows", "count", "x"}, "<none>"},
      {{}, {"count"}, "<none>"},
  };
  for (const Case& c : cases) {
    auto got = range_member_value(RangeRef{"sheet1", c.areas}, c.path);
    EXPECT_EQ(got ? debug_text(*got) : "<none>", c.want) << (c.path.empty() ? "" : c.path[0]);
  }
}

}  // namespace
}  // namespace quorvel
