// Table runner shared by the built-in function tests: one line per call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/variant.h"
#include "vm/builtins/builtins.h"

namespace quorvel {

struct BuiltinCase {
  std::string name;
  std::vector<Variant> args;
  Variant want;             // compared by kind and value (debug text)
  std::string error = {};   // when set, the exact failure text
  int64_t lower_bound = 0;  // recorded lower bound of the first argument
};

inline void run_builtin_cases(const std::vector<BuiltinCase>& cases) {
  for (const BuiltinCase& c : cases) {
    VbaCallSite site;
    site.first_arg_lower_bound = c.lower_bound;
    auto r = eval_vba_func(c.name, c.args, site);
    // Every bad row is reported, each under its own call.
    SCOPED_TRACE(c.name + debug_text(Variant(Array(c.args))));
    if (!c.error.empty()) {
      if (r) {
        ADD_FAILURE() << "gave " << debug_text(*r);
      } else {
        EXPECT_EQ(r.error(), c.error);
      }
    } else if (!r) {
      ADD_FAILURE() << "failed: " << r.error();
    } else {
      EXPECT_EQ(debug_text(*r), debug_text(c.want));
    }
  }
}

// An Array value; a bare Array in a brace list would become the list itself.
template <class... T>
Variant arr(T... items) {
  return Variant(Array{Variant(items)...});
}

}  // namespace quorvel
