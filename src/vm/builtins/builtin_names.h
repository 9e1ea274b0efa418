// The 46 VBA built-in names the evaluator accepts, as the parser stores them
// (lower case).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "types/name_table.h"

namespace quorvel {

// clang-format off
// ORDER: byte order of the names; kVbaFuncNames[i] is the name of VbaFunc(i).
// GCC's -Wshadow counts a scoped enumerator as shadowing the alias Array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class VbaFunc : uint8_t {
  Abs, Array, Asc, CBool, CDbl, Chr, CInt, CLng, CSng, CStr, Date, Fix, Format, IIf, InStr, Int, IsArray,
  IsEmpty, IsNull, IsNumeric, Join, LBound, LCase, Left, Len, LTrim, Mid, Now, Range, Replace, Right, Round,
  RTrim, Sgn, Space, Split, Sqr, Str, String, Time, Trim, TypeName, UBound, UCase, Val, VarType,
};
#pragma GCC diagnostic pop

inline constexpr std::array<std::string_view, 46> kVbaFuncNames = {
    "abs", "array", "asc", "cbool", "cdbl", "chr", "cint", "clng", "csng", "cstr", "date", "fix", "format",
    "iif", "instr", "int", "isarray", "isempty", "isnull", "isnumeric", "join", "lbound", "lcase", "left",
    "len", "ltrim", "mid", "now", "range", "replace", "right", "round", "rtrim", "sgn", "space", "split",
    "sqr", "str", "string", "time", "trim", "typename", "ubound", "ucase", "val", "vartype",
};
// clang-format on

static_assert(names_sorted(kVbaFuncNames), "kVbaFuncNames must stay sorted");
static_assert(kVbaFuncNames.size() == static_cast<size_t>(VbaFunc::VarType) + 1);

}  // namespace quorvel
