/*
 * Checks the text built-ins, mostly through rows for run_builtin_cases, with two separate tests
 * that call eval_vba_func on inputs too large for a row. Lengths and positions count whole
 * characters, so "a😀b" has length 3, while the cap on result size counts bytes. Rows that must
 * fail leave the wanted value empty and give the exact error text.
 */
#include "vm_builtins_cases.h"

#include <limits>

namespace quorvel {
namespace {

// Fractions are cut off: mid from 2.7 starts at 2 and chr of 65.9 gives "A". Negative counts act
// as zero, so left with -1 and space with -2 give an empty text. Numbers too large for the target
// type stop at its maximum, which is why chr of 1e30 reports code 4294967295. len does not measure
// the text left reads: Null has length 4, yet left sees an empty text.
TEST(BuiltinsText, Table) {
  // Lies beyond the range of a 64-bit integer, where a plain C++ cast from double is undefined, so
  // the built-ins have to clamp it. As a count it takes the whole text; as a start for mid it
  // leaves nothing.
  const double big = 1e30;
  // instr ignores case, finding "LL" in "Hello" at 3, but does not expand letters, so "SS" is not
  // found in "straße" even though ucase turns "ß" into "SS". replace respects case and goes left
  // to right without overlap: "aaa" with "aa" to "b" gives "ba". split gives no elements for an
  // empty text but one element for an empty separator. In the string row 33554433 copies of the
  // two-byte "ñ" make 67108866 bytes, just past the cap.
  run_builtin_cases({
      {"len", {Empty{}}, 0},
      {"len", {Null{}}, 4},
      {"len", {true}, 4},
      {"len", {12.5}, 4},
      {"len", {arr(1, 2)}, 6},
      {"len", {"ß"}, 1},
      {"len", {"a😀b"}, 3},
      {"len", {}, {}, "Len requires 1 argument"},
      {"left", {"abc", 0}, ""},
      {"left", {"abc", 5}, "abc"},
      {"left", {"abc", -1}, ""},
      {"left", {"äöü", 2}, "äö"},
      {"left", {"abc", big}, "abc"},
      {"left", {"abc", "x"}, {}, "Cannot convert 'x' to number"},
      {"left", {"abc"}, {}, "Left requires 2 arguments"},
      {"right", {"abc", 2}, "bc"},
      {"right", {"a😀b", 2}, "😀b"},
      {"right", {"abc", big}, "abc"},
      {"right", {"abc"}, {}, "Right requires 2 arguments"},
      {"left", {Null{}, 2}, ""},
      {"left", {arr(1, 2), 4}, "1, 2"},
      {"mid", {"abc", 0}, "abc"},
      {"mid", {"abc", 2, 1}, "b"},
      {"mid", {"abc", 9}, ""},
      {"mid", {"abcdef", 2.7}, "bcdef"},
      {"mid", {"abc", 2, -1}, ""},
      {"mid", {"abc", big, big}, ""},
      {"mid", {"añc", 2, big}, "ñc"},
      {"mid", {"abc"}, {}, "Mid requires at least 2 arguments"},
      {"instr", {"Hello", "LL"}, 3},
      {"instr", {3, "abcabc", "a"}, 4},
      {"instr", {0, "abc", "a"}, 1},
      {"instr", {9, "abc", "a"}, 0},
      {"instr", {"abc", ""}, 1},
      {"instr", {5, "abc", ""}, 5},
      {"instr", {"", "a"}, 0},
      {"instr", {"ñañb", "B"}, 4},
      {"instr", {"straße", "SS"}, 0},
      {"instr", {"aaab", "aab"}, 2},
      {"instr", {"abc", "abcd"}, 0},
      {"instr", {1, "abc", "c", 1}, 3},
      // An empty search text gives the start, saturated to the Integer range.
      {"instr", {1e30, "abc", ""}, int64_t{9223372036854775807}},
      {"instr", {-5, "abc", ""}, 0},
      {"instr", {big, "abc", "a"}, 0},
      {"instr", {"x", "abc", "a"}, {}, "Cannot convert 'x' to number"},
      {"instr", {"abc"}, {}, "InStr requires at least 2 arguments"},
      {"trim", {" \t a b\n\u00a0"}, "a b"},
      {"ltrim", {"  a  "}, "a  "},
      {"rtrim", {"  a  "}, "  a"},
      {"rtrim", {"\u2003"}, ""},
      {"trim", {}, {}, "Trim requires 1 argument"},
      {"ltrim", {}, {}, "LTrim requires 1 argument"},
      {"rtrim", {}, {}, "RTrim requires 1 argument"},
      {"ucase", {"ß"}, "SS"},
      {"ucase", {"abc"}, "ABC"},
      {"lcase", {"ÀB"}, "àb"},
      {"lcase", {"ΟΔΟΣ"}, "οδος"},
      {"ucase", {true}, "TRUE"},
      {"ucase", {}, {}, "UCase requires 1 argument"},
      {"lcase", {}, {}, "LCase requires 1 argument"},
      {"replace", {"aaa", "aa", "b"}, "ba"},
      {"replace", {"Abc", "a", "x"}, "Abc"},
      {"replace", {"abc", "", "x"}, "abc"},
      {"replace", {"a.b.c", ".", ""}, "abc"},
      {"replace", {"x", "x", "ñ"}, "ñ"},
      {"replace", {12, 1, 3}, "32"},
      {"replace", {"a", "b"}, {}, "Replace requires at least 3 arguments"},
      {"chr", {65}, "A"},
      {"chr", {65.9}, "A"},
      {"chr", {0}, std::string(1, '\0')},
      {"chr", {-7}, std::string(1, '\0')},
      {"chr", {0x1F600}, "😀"},
      {"chr", {55296}, {}, "Chr: invalid code 55296"},
      {"chr", {1114112}, {}, "Chr: invalid code 1114112"},
      {"chr", {1e30}, {}, "Chr: invalid code 4294967295"},
      {"chr", {}, {}, "Chr requires 1 argument"},
      {"asc", {"A"}, 65},
      {"asc", {"😀x"}, 0x1F600},
      {"asc", {5}, 53},
      {"asc", {""}, {}, "Asc: empty string"},
      {"asc", {}, {}, "Asc requires 1 argument"},
      {"split", {"a,b,,c", ","}, arr("a", "b", "", "c")},
      {"split", {"a b"}, arr("a", "b")},
      {"split", {"", ","}, Array{}},
      {"split", {",a,", ","}, arr("", "a", "")},
      {"split", {"abc", ""}, arr("abc")},
      {"split", {"abc", "", 1}, arr("abc")},
      {"split", {"", ""}, Array{}},
      {"split", {"a--b", "--", 1}, arr("a--b")},
      {"split", {}, {}, "Split requires at least 1 argument"},
      {"join", {arr(1, 2.5, true), "-"}, "1-2.5-True"},
      {"join", {"x"}, "x"},
      {"join", {arr()}, ""},
      {"join", {arr("a", "b")}, "a b"},
      {"join", {arr(1, arr(2, 3)), ";"}, "1;2, 3"},
      {"join", {arr(Null{}, Empty{}), "|"}, "|"},
      {"join", {}, {}, "Join requires at least 1 argument"},
      {"format", {1234567, "#,##0"}, "1,234,567"},
      {"format", {1234.5678, "#,##0.00"}, "1,234.57"},
      {"format", {3.14159, "0.00"}, "3.14"},
      {"format", {2.5}, "2.5"},
      {"format", {2.5, " general"}, {}, "Format: unsupported pattern ' general'"},
      {"format", {Null{}, "0"}, ""},
      {"format", {"12", "0.00"}, "12.00"},
      {"format", {"twelve", "0.00"}, "twelve"},
      {"format", {}, {}, "Format requires at least 1 argument"},
      {"space", {3}, "   "},
      {"space", {0}, ""},
      {"space", {-2}, ""},
      {"space", {1e30}, {}, "Space: a text of 18446744073709551615 bytes exceeds the limit of 67108864 bytes"},
      {"space", {67108865}, {}, "Space: a text of 67108865 bytes exceeds the limit of 67108864 bytes"},
      {"space", {}, {}, "Space requires 1 argument"},
      {"string", {3, "xy"}, "xxx"},
      {"string", {2, "ñ"}, "ññ"},
      {"string", {2, 65}, "AA"},
      {"string", {2, ""}, {}, "Invalid procedure call or argument"},
      {"string", {33554433, "ñ"}, {}, "String: a text of 67108866 bytes exceeds the limit of 67108864 bytes"},
      {"string", {1}, {}, "String requires 2 arguments"},
  });
}

// The inputs are well under the cap and only the growth passes it: 1 << 20 is 1048576 letters,
// each replaced by 128, which makes 134217728 bytes, twice the 67108864 allowed.
TEST(BuiltinsText, ReplaceRefusesAResultPastTheCap) {
  Variant args[] = {std::string(1 << 20, 'a'), "a", std::string(128, 'b')};
  auto r = eval_vba_func("replace", args, {});
  // Stops the test if a result comes back, since there would then be no error to read below.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Replace: a text of 134217728 bytes exceeds the limit of 67108864 bytes");
}

// Time is not measured. A search that restarts at each position would still give the right answer
// and show up only as a very long run, so the assertions alone do not guard the speed.
TEST(BuiltinsText, InStrIsLinearOnRepetitiveText) {
  // A naive search would compare about n * m characters here.
  std::string text(200000, 'a');
  std::string find(100000, 'a');
  // This letter occurs nowhere in text, so a restarting search would match the whole run of 100000
  // letters at each position before failing on the last one.
  find += 'b';
  Variant args[] = {text, find};
  auto r = eval_vba_func("instr", args, {});
  ASSERT_TRUE(r.has_value());
  // Positions start at 1, which leaves 0 free to mean not found.
  EXPECT_EQ(debug_text(*r), "Integer(0)");
}

}  // namespace
}  // namespace quorvel
