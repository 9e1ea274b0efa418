// The wildcard matcher against a plain table-filling reference, over every
// short text and pattern of a small alphabet.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formula/wildcard.h"

using namespace quorvel::formula;

namespace {

// match[i][j]: the first i characters of t against the first j of p.
std::vector<std::vector<char>> table(std::string_view t, std::string_view p) {
  std::vector<std::vector<char>> m(t.size() + 1, std::vector<char>(p.size() + 1, 0));
  m[0][0] = 1;
  for (size_t j = 1; j <= p.size(); ++j) m[0][j] = m[0][j - 1] && p[j - 1] == '*';
  for (size_t i = 1; i <= t.size(); ++i) {
    for (size_t j = 1; j <= p.size(); ++j) {
      const char c = p[j - 1];
      m[i][j] = c == '*' ? (m[i - 1][j] || m[i][j - 1]) : m[i - 1][j - 1] && (c == '?' || c == t[i - 1]);
    }
  }
  return m;
}

bool reference_full(std::string_view t, std::string_view p) { return table(t, p)[t.size()][p.size()]; }

std::optional<size_t> reference_search(std::string_view t, std::string_view p, size_t from) {
  for (size_t g = from; g <= t.size(); ++g) {
    auto m = table(t.substr(g), p);
    for (const auto& row : m) {
      if (row[p.size()]) return g;
    }
  }
  return std::nullopt;
}

// Every text over `alphabet` of up to `max_len` characters.
std::vector<std::string> all_texts(std::string_view alphabet, size_t max_len) {
  std::vector<std::string> out{""};
  for (size_t begin = 0, len = 1; len <= max_len; ++len) {
    const size_t end = out.size();
    for (size_t k = begin; k < end; ++k) {
      for (char c : alphabet) out.push_back(out[k] + c);
    }
    begin = end;
  }
  return out;
}

}  // namespace

TEST(Wildcard, AgreesWithTheReference) {
  const auto texts = all_texts("ab", 6);
  const auto patterns = all_texts("ab*?", 4);
  for (const std::string& p : patterns) {
    for (const std::string& t : texts) {
      std::string_view tv(t), pv(p);
      ASSERT_EQ(wildcard_full_match(tv, pv), reference_full(tv, pv)) << t << " / " << p;
      for (size_t from : {size_t{0}, size_t{2}, t.size(), t.size() + 1}) {
        ASSERT_EQ(wildcard_search(tv, pv, from), reference_search(tv, pv, from)) << t << " / " << p << " @" << from;
      }
    }
  }
}

TEST(Wildcard, CodePoints) {
  std::u32string t = U"\u00e9t\u00e9 \u00e0 Paris";
  EXPECT_FALSE(wildcard_full_match(std::u32string_view(t), std::u32string_view(U"?t? * P?R*")));
  EXPECT_TRUE(wildcard_full_match(std::u32string_view(t), std::u32string_view(U"?t? * P?ris")));
  EXPECT_EQ(wildcard_search(std::u32string_view(t), std::u32string_view(U"?a*s"), 0), std::optional<size_t>(6));
}

TEST(Wildcard, LongTextsStayLinear) {
  // A leading star over a long miss: each piece is looked for once.
  const std::string t(2'000'000, 'a');
  EXPECT_EQ(wildcard_search(std::string_view(t), std::string_view("*a*a*b"), 0), std::nullopt);
  EXPECT_FALSE(wildcard_full_match(std::string_view(t), std::string_view("*a*a*b")));
  EXPECT_TRUE(wildcard_full_match(std::string_view(t), std::string_view("a*?a*a")));
}
