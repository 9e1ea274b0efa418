/*
 * Tests the functions that ask what kind of value they were given, the choice made by IIf, and the
 * answers to names that can't be called. Everything but the last two checks goes through
 * run_builtin_cases. A missing argument is not handled alike: the Is functions answer without one,
 * while VarType, TypeName and IIf report an error.
 */
#include "vm_builtins_cases.h"

#include <limits>

namespace quorvel {
namespace {

// IsNumeric accepts text in the forms CDbl reads, such as "$5" and "50%", but refuses Booleans and
// dates although those convert. IIf doesn't read its condition as CBool does: the text "False"
// counts as true, and so does NaN, while errors, arrays and Null choose the last argument.
TEST(BuiltinsInspection, Table) {
  run_builtin_cases({
      {"isempty", {}, true},
      {"isempty", {Empty{}}, true},
      {"isempty", {""}, false},
      {"isnull", {}, false},
      {"isnull", {Null{}}, true},
      {"isarray", {}, false},
      {"isarray", {arr()}, true},
      {"isarray", {"a"}, false},
      {"isnumeric", {}, false},
      {"isnumeric", {""}, false},
      {"isnumeric", {" 1 "}, true},
      {"isnumeric", {" 12 "}, true},
      {"isnumeric", {"1e3"}, true},
      {"isnumeric", {"-.5"}, true},
      {"isnumeric", {"inf"}, false},
      {"isnumeric", {"12abc"}, false},
      {"isnumeric", {"1,234"}, true},
      {"isnumeric", {"$5"}, true},
      {"isnumeric", {"(5)"}, true},
      {"isnumeric", {"50%"}, true},
      {"isnumeric", {"1,2"}, false},
      {"isnumeric", {"TRUE"}, false},
      {"isnumeric", {"2024-01-15"}, false},
      {"isnumeric", {true}, false},
      {"isnumeric", {Empty{}}, true},
      {"isnumeric", {Date{5}}, false},
      {"isnumeric", {2.5}, true},
      {"isnumeric", {Null{}}, false},
      {"vartype", {1}, 3},
      {"vartype", {1.5}, 5},
      {"vartype", {"a"}, 8},
      {"vartype", {true}, 11},
      {"vartype", {Date{1}}, 7},
      {"vartype", {ExcelError::NA}, 10},
      {"vartype", {Empty{}}, 0},
      {"vartype", {Null{}}, 1},
      {"vartype", {arr(1)}, 8204},
      {"vartype", {Record{}}, 0},
      {"vartype", {}, {}, "VarType requires 1 argument"},
      {"typename", {1}, "Long"},
      {"typename", {1.5}, "Double"},
      {"typename", {"a"}, "String"},
      {"typename", {false}, "Boolean"},
      {"typename", {Date{1}}, "Date"},
      {"typename", {ExcelError::Ref}, "Error"},
      {"typename", {Empty{}}, "Empty"},
      {"typename", {Null{}}, "Null"},
      {"typename", {arr()}, "Variant()"},
      {"typename", {Record{}}, "Object"},
      {"typename", {}, {}, "TypeName requires 1 argument"},
      {"iif", {true, 1, 2}, 1},
      {"iif", {0, 1, 2}, 2},
      {"iif", {"False", 1, 2}, 1},
      {"iif", {std::numeric_limits<double>::quiet_NaN(), "y", "n"}, "y"},
      {"iif", {ExcelError::NA, "y", "n"}, "n"},
      {"iif", {arr(), "y", "n"}, "n"},
      {"iif", {Null{}, "y", "n"}, "n"},
      {"iif", {true, 1}, {}, "IIf requires 3 arguments"},
  });
}

// Names are matched exactly, so "LEFT" is unknown. The lower-case prefix "wsf_" leads to a
// different message that quotes whatever follows it, even nothing.
TEST(BuiltinsInspection, UnknownNames) {
  run_builtin_cases({
      {"foo", {1}, {}, "Unknown VBA function: 'foo'"},
      {"dateserial", {2024, 1, 1}, {}, "Unknown VBA function: 'dateserial'"},
      {"wsf", {}, {}, "Unknown VBA function: 'wsf'"},
      {"wsf_", {}, {}, "WorksheetFunction. is not implemented"},
      {"wsf_vlookup", {1, arr(1)}, {}, "WorksheetFunction.vlookup is not implemented"},
      {"WSF_sum", {}, {}, "Unknown VBA function: 'WSF_sum'"},
      {"LEFT", {"a", 1}, {}, "Unknown VBA function: 'LEFT'"},
  });
  EXPECT_TRUE(is_vba_builtin("vartype"));
  // Names with the wsf_ prefix don't count as built-ins here, although eval_vba_func recognises
  // the prefix.
  EXPECT_FALSE(is_vba_builtin("wsf_sum"));
}

}  // namespace
}  // namespace quorvel
