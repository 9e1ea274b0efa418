// Failure texts of the interpreter that more than one place gives, and the
// table of VBA run-time errors behind Err.Number and Err.Description, in one
// place so wording stays exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::msg {

inline constexpr std::string_view kInvalidCall = "Invalid procedure call or argument";
inline constexpr std::string_view kOverflow = "Overflow";
inline constexpr std::string_view kIntDivOverflow = "Integer division overflow";
inline constexpr std::string_view kSubscript = "Subscript out of range";
inline constexpr std::string_view kDivByZero = "Division by zero";
inline constexpr std::string_view kTypeMismatch = "Type mismatch";
inline constexpr std::string_view kNotSet = "Object variable or With block variable not set";
inline constexpr std::string_view kNullUse = "Invalid use of Null";
inline constexpr std::string_view kAppDefined = "Application-defined or object-defined error";
inline constexpr std::string_view kOutOfStack = "Out of stack space";
inline constexpr std::string_view kObjectRequired = "Object required";
inline constexpr std::string_view kMultiAreaPaste =
    "Paste error: multi-area paste is not yet supported by quorvel (diagnosed, not executed)";

// Err.Number of a failure no row below names.
inline constexpr int64_t kAppDefinedNumber = 1004;

inline constexpr std::string_view kAscEmpty = "Asc: empty string";
inline constexpr std::string_view kArrayToNumber = "Cannot convert array to number";
inline constexpr std::string_view kRecordToNumber = "Cannot convert record to number";
inline constexpr std::string_view kMultiDim = "Multi-dimensional arrays are not supported";

// One run-time error: Err.Number and a text that stands for it. A text with
// "{}" stands for every message that has its part before the "{}" as prefix
// and its part after as suffix.
struct VbaError {
  int64_t number;
  std::string_view text;
};

// A failure whose message is a row's text sets Err.Number to the row's
// number; the first row of a number is the description Err.Raise gives it
// when none is written. A number may have several rows (the first one is its
// description), so mapping another message to a number is one more row.
inline constexpr VbaError kVbaErrors[] = {
    {5, kInvalidCall},
    {5, kAscEmpty},
    {6, kOverflow},
    {6, kIntDivOverflow},
    {9, kSubscript},
    {11, kDivByZero},
    {13, kTypeMismatch},
    {13, "Cannot convert '{}' to number"},
    {13, kArrayToNumber},
    {13, kRecordToNumber},
    {13, "'{}' is not an array"},
    {91, kNotSet},
    {91, "Object variable or With block variable not set (its Set at line {} was skipped)"},
    {94, kNullUse},
    {424, kObjectRequired},
    {424, "Object required: {}"},
};

inline std::string array_needs_index(std::string_view name) {
  return "Array '" + std::string(name) + "' requires index";
}
inline std::string not_an_array(std::string_view name) { return "'" + std::string(name) + "' is not an array"; }
// "Cannot <verb> sheet '<name>': that name is already taken"
inline std::string sheet_name_taken(std::string_view verb, std::string_view name) {
  return "Cannot " + std::string(verb) + " sheet '" + std::string(name) + "': that name is already taken";
}
// A member read of a variable that holds no object.
inline std::string object_required(std::string_view name) {
  return std::string(kObjectRequired) + ": '" + std::string(name) + "' holds no object";
}
inline std::string never_set(std::string_view name) {
  return "'" + std::string(name) + "' is Nothing \u2014 Set was never called";
}
// "<what>: invalid address '<address>'"
inline std::string invalid_address(std::string_view what, std::string_view address) {
  return std::string(what) + ": invalid address '" + std::string(address) + "'";
}
inline std::string for_each_range(std::string_view address) {
  return "ForEach: invalid range '" + std::string(address) + "'";
}

}  // namespace quorvel::msg
