/*
 * Tests the functions that convert a value to another type, and the prefix parser behind Val. The
 * table runs each call through run_builtin_cases, while the later tests call parse_vba_val_prefix
 * directly, where results are plain doubles. Two ways of reading text meet here: CDbl and its
 * relatives need the whole text to be a number, while Val takes what it can from the front and
 * gives 0 when nothing fits.
 */
#include "vm_builtins_cases.h"

#include <limits>

#include "types/numtext.h"

namespace quorvel {
namespace {

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. CInt is not held to 16 bits,
// and values beyond 64 bits clamp. CBool accepts true and false in any case before trying a
// number. Val skips spaces between digits, so "4 2" is 42, and returns whole results as integers.
TEST(BuiltinsConversion, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  run_builtin_cases({
      {"cint", {2.5}, 2},
      {"cint", {3.5}, 4},
      {"clng", {-2.5}, -2},
      {"cint", {"12.5"}, 12},
      {"cint", {40000}, 40000},
      {"clng", {1e30}, int64_t{9223372036854775807}},
      {"clng", {-1e30}, std::numeric_limits<int64_t>::min()},
      {"clng", {nan}, 0},
      {"cint", {true}, -1},
      {"cint", {"abc"}, {}, "Cannot convert 'abc' to number"},
      {"cint", {Null{}}, {}, "Invalid use of Null"},
      {"cint", {}, {}, "CInt/CLng requires 1 argument"},
      {"clng", {}, {}, "CInt/CLng requires 1 argument"},
      {"cdbl", {3}, 3.0},
      // A text reads as typing it into a cell would.
      {"cdbl", {" 12 "}, 12.0},
      {"cdbl", {"1,234.5"}, 1234.5},
      {"cdbl", {"$5"}, 5.0},
      {"cdbl", {"-$5"}, -5.0},
      {"cdbl", {"(5)"}, -5.0},
      {"cdbl", {"50%"}, 0.5},
      {"csng", {"($1,000)"}, -1000.0},
      {"clng", {"1,234"}, 1234},
      {"cint", {" 2.5 "}, 2},
      {"cdbl", {"1,23"}, {}, "Cannot convert '1,23' to number"},
      {"cdbl", {"(-5)"}, {}, "Cannot convert '(-5)' to number"},
      {"cdbl", {"$ 5"}, {}, "Cannot convert '$ 5' to number"},
      {"cdbl", {"2024-01-15"}, {}, "Cannot convert '2024-01-15' to number"},
      {"cdbl", {"nan"}, {}, "Cannot convert 'nan' to number"},
      {"cdbl", {"'5"}, {}, "Cannot convert ''5' to number"},
      {"csng", {"0.1"}, 0.1},
      {"cdbl", {Date{45000}}, 45000.0},
      {"csng", {}, {}, "CDbl requires 1 argument"},
      {"cdbl", {arr(1)}, {}, "Cannot convert array to number"},
      {"cdbl", {ExcelError::NA}, {}, "#N/A"},
      {"cstr", {2.0}, "2"},
      {"cstr", {Null{}}, "Null"},
      {"cstr", {Empty{}}, ""},
      {"cstr", {true}, "True"},
      {"cstr", {}, {}, "CStr requires 1 argument"},
      {"cbool", {" TRUE "}, true},
      {"cbool", {"false"}, false},
      {"cbool", {"yes"}, {}, "Cannot convert 'yes' to number"},
      {"cbool", {" 1"}, true},
      {"cbool", {"(0)"}, false},
      {"cbool", {"1,2"}, {}, "Cannot convert '1,2' to number"},
      {"cbool", {"2"}, true},
      {"cbool", {0.5}, true},
      {"cbool", {nan}, true},
      {"cbool", {Empty{}}, false},
      {"cbool", {Date{0}}, false},
      {"cbool", {Date{1}}, true},
      {"cbool", {}, {}, "CBool requires 1 argument"},
      {"val", {"3"}, 3},
      {"val", {"2.50"}, 2.5},
      {"val", {true}, 0},
      {"val", {"1e5"}, 100000},
      {"val", {"&H10"}, 16},
      {"val", {"4 2"}, 42},
      {"val", {"  -3.5kg"}, -3.5},
      {"val", {"-.5"}, -0.5},
      {"val", {"12."}, 12},
      {"val", {"."}, 0},
      {"val", {"+"}, 0},
      {"val", {"-"}, 0},
      {"val", {"+7"}, 7},
      {"val", {"\u3000 9"}, 9},
      {"val", {12.5}, 12.5},
      {"val", {}, {}, "Val requires 1 argument"},
      {"str", {5}, " 5"},
      {"str", {-5}, "-5"},
      {"str", {0}, " 0"},
      {"str", {2.5}, " 2.5"},
      {"str", {nan}, "NaN"},
      {"str", {"x"}, "x"},
      {"str", {true}, "True"},
      {"str", {Null{}}, "Null"},
      {"str", {}, {}, "Str requires 1 argument"},
  });
}

TEST(BuiltinsConversion, ValPrefix) {
  EXPECT_EQ(parse_vba_val_prefix(""), 0.0);
  EXPECT_EQ(parse_vba_val_prefix("007.250x"), 7.25);
  // A long digit run still reads (no fixed buffer).
  EXPECT_EQ(parse_vba_val_prefix(std::string(400, '9')), std::numeric_limits<double>::infinity());
}

// Digits are read until one doesn't fit the base, so "&H1G" is 1 and "&o8" is 0. Results from
// 32768 to 65535 are taken as signed 16-bit values: &H8000 is 32768 - 65536 = -32768. From 65536
// on they are positive again up to &H80000000, which is signed 32-bit, and &H100000000 is positive
// once more. Longer runs stop at the unsigned 64-bit maximum. A sign before the ampersand gives 0.
TEST(BuiltinsConversion, ValPrefixInHexAndOctal) {
  const std::pair<std::string_view, double> cases[] = {
      {"&H10", 16},
      {"&h1f", 31},
      {" &H 1 0", 16},
      {"&O17", 15},
      {"&o8", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&H1G", 1},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H100000000", 4294967296.0},
      {"&HFFFFFFFFFFFFFFFFFFFF", 18446744073709551615.0},
      {"&O177777", -1},
      {"-&H10", 0},
      {"&X10", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_vba_val_prefix(text), want) << text;
}

}  // namespace
}  // namespace quorvel
