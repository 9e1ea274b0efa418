// Shared by the parser_forms_*_test files: one table row is a procedure body
// and the printout of its statements ("; " between them) or "error: msg".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/parser.h"
#include "parser_tree_print.h"

namespace quorvel::vba::forms_test {

struct Case {
  std::string_view body;
  std::string expected;
};

inline std::string parse_body(std::string_view body) {
  std::string src = "Sub T()\n";
  src += body;
  src += "\nEnd Sub\n";
  auto r = parse_with_span(src);
  if (!r) return "error: " + r.error().message;
  if (r->subs.empty()) return "no sub";
  std::string out;
  for (const SpannedStmt& s : r->subs[0].body) {
    if (!out.empty()) out += "; ";
    out += testing::print(s.stmt);
  }
  return out;
}

template <size_t N>
void run_cases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    EXPECT_EQ(parse_body(c.body), c.expected) << "source: " << c.body;
  }
}

}  // namespace quorvel::vba::forms_test
