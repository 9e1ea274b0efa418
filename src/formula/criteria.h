// Criteria of the conditional functions (">=5", "<>x", "ab*", 3) and the
// "*" / "?" pattern matcher.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "formula/formula.h"

namespace quorvel::formula {

struct ParsedCriteria {
  struct Value {
    Variant value;
  };
  struct Number {
    Variant value;  // Integer or Float
  };
  struct TextEq {
    std::string text;
  };
  struct TextNe {
    std::string text;
  };
  struct Wildcard {
    std::string pattern;  // upper-cased
  };
  enum class CompareOp : uint8_t { Gt, Ge, Lt, Le, Ne };
  struct Compare {
    CompareOp op = CompareOp::Gt;
    double number = 0;
  };
  std::variant<Value, Number, TextEq, TextNe, Wildcard, Compare> kind;
};

ParsedCriteria parse_criteria(const Variant& criterion);
bool matches_parsed(const Variant& cell, const ParsedCriteria& criteria);
// Both texts already upper-cased; whole-text match over code points.
bool wildcard_match(std::string_view text, std::string_view pattern);

}  // namespace quorvel::formula
