#include <gtest/gtest.h>

#include "parser/parser.h"
#include "parser_tree_print.h"

namespace quorvel::vba {
namespace {

using testing::print;

std::string body_of(std::string_view src) {
  auto r = parse_with_span(src);
  if (!r) return "error: " + r.error().message;
  if (r->subs.empty()) return "no sub";
  std::string out;
  for (const SpannedStmt& s : r->subs[0].body) {
    if (!out.empty()) out += "; ";
    out += print(s.stmt);
  }
  return out;
}

TEST(Module, SubWithStatements) {
  EXPECT_EQ(body_of("Sub Main()\n  x = 1 + 2 * 3\nEnd Sub\n"), "Assign(x, Add(1, Mul(2, 3)))");
}

TEST(Module, MissingEndSubFailsAtEof) {
  std::string src = "Sub Main()\n x = 1\n";
  auto r = parse_with_span(src);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "expected 'end', got Eof");
  EXPECT_EQ(r.error().span, (SourceSpan{static_cast<uint32_t>(src.size()), static_cast<uint32_t>(src.size())}));
}

}  // namespace
}  // namespace quorvel::vba
