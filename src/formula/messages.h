// Every failure text of the formula engine, in one place so wording stays
// exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "types/numtext.h"

namespace quorvel::formula::msg {

inline constexpr std::string_view kTooDeep = "Formula too deeply nested";
inline constexpr std::string_view kUnexpectedEnd = "Unexpected end of formula";
inline constexpr std::string_view kUnterminated = "Unterminated string literal";
inline constexpr std::string_view kExpectedParen = "Expected ')'";
inline constexpr std::string_view kTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
inline constexpr std::string_view kRangeScalar = "Range cannot be used as a scalar value";
inline constexpr std::string_view kArrayNumber = "Cannot convert array to number";
inline constexpr std::string_view kRecordNumber = "Cannot convert record to number";
inline constexpr std::string_view kCompareNaN = "Cannot compare NaN values";
// Past switches that name every kind; only a corrupted tree gets here.
inline constexpr std::string_view kUnknownNode = "Unknown formula node";

// Largest text a formula builds (REPT, SUBSTITUTE, "&" and the joining
// functions), checked before the text is built.
inline constexpr uint64_t kMaxTextBytes = 10'000'000;
inline std::string text_too_long(std::string_view operation) {
  return std::string(operation) + ": result longer than 10,000,000 bytes";
}

inline std::string unexpected_character(std::string_view ch) {
  return "Unexpected character: '" + std::string(ch) + "'";
}
inline std::string unexpected_input(size_t pos, std::string_view rest) {
  return "Unexpected input at position " + format_int(static_cast<int64_t>(pos)) + ": '" + std::string(rest) + "'";
}
inline std::string expected_after_args(std::string_view name) {
  return "Expected ')' after arguments of '" + std::string(name) + "'";
}
inline std::string sheet_reference(std::string_view written) {
  return "sheet references such as '" + std::string(written) + "' are not supported in formulas";
}
inline std::string unary_minus(std::string_view shown) {
  return "Unary minus on non-numeric value: " + std::string(shown);
}
inline std::string not_a_number(std::string_view text) {
  return "Cannot convert '" + std::string(text) + "' to a number";
}

}  // namespace quorvel::formula::msg
