/*
 * Checks the basic value types: how a Variant is rendered, how text and doubles become numbers,
 * how cell addresses and date serials are read, how Unicode text is mapped and trimmed, how stored
 * cells are visited, and when the stack guard stops recursion. Most tests walk a table of inputs
 * and expected results and name the failing input in the message. Where a table expects an
 * optional result, presence is asserted before the value is read, so a wrong refusal ends that
 * test instead of dereferencing an empty optional. No state passes between tests, so their order
 * doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "types/address.h"
#include "types/cell_map.h"
#include "types/numtext.h"
#include "types/serial.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "types/variant.h"

using namespace quorvel;

namespace {

// Both expected texts are C strings and end at the first zero byte, so a value that contains one
// can't be checked through display.
struct TextCase {
  Variant value;
  const char* display;
  const char* debug;
};

Array arr(std::initializer_list<Variant> xs) { return Array(xs); }

}  // namespace

// The two renderings keep different things. Display text writes finite doubles in plain digits at
// any size, so 1e21 becomes 22 digits, while debug text names the kind and uses an exponent for
// 1e16 and 1.5e-5. The built-in function tables compare debug text, so these forms also decide
// that Integer 2 and Float 2.0 differ there.
TEST(Variant, TextForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const TextCase cases[] = {
      {Variant(int64_t{-5}), "-5", "Integer(-5)"},
      {Variant(2.0), "2", "Float(2.0)"},
      {Variant(1e21), "1000000000000000000000", "Float(1e21)"},
      {Variant(1e-7), "0.0000001", "Float(1e-7)"},
      {Variant(0.1 + 0.2), "0.30000000000000004", "Float(0.30000000000000004)"},
      {Variant(-0.0), "-0", "Float(-0.0)"},
      {Variant(std::nan("")), "NaN", "Float(NaN)"},
      {Variant(inf), "inf", "Float(inf)"},
      {Variant(-inf), "-inf", "Float(-inf)"},
      {Variant(1e16), "10000000000000000", "Float(1e16)"},
      {Variant(1.5e-5), "0.000015", "Float(1.5e-5)"},
      {Variant(18446744073709551616.0), "18446744073709552000", "Float(1.8446744073709552e19)"},
      {Variant(true), "True", "Boolean(true)"},
      {Variant(Date{45000}), "2023-03-15", "Date(45000)"},
      {Variant(ExcelError::Num), "#NUM!", "Error(Num)"},
      {Variant(), "", "Empty"},
      {Variant(Null{}), "Null", "Null"},
      {Variant("say \"hi\"\t\n"), "say \"hi\"\t\n", "Str(\"say \\\"hi\\\"\\t\\n\")"},
      {Variant(std::string("a\0b", 3)), std::string("a\0b", 3).c_str(), "Str(\"a\\0b\")"},
      // Invisible and combining code points show escaped, as in token texts.
      {Variant("e\xCC\x81\xC2\xA0\xC2\x85"), "e\xCC\x81\xC2\xA0\xC2\x85", "Str(\"e\\u{301}\\u{a0}\\u{85}\")"},
      {Variant(arr({Variant(1), Variant("a"), Variant(arr({Variant(2.5), Variant(false)}))})), "[1, a, [2.5, False]]",
       "[Integer(1), Str(\"a\"), [Float(2.5), Boolean(false)]]"},
      {Variant(Array{}), "[]", "[]"},
      {Variant(Record{}), "{}", "{}"},
  };
  for (const auto& c : cases) {
    // Finds the row with the embedded zero byte by its length, as it is the one three-byte string
    // in the table. A new string row of three bytes would wrongly be compared with the same text.
    if (c.value.is<std::string>() && c.value.as<std::string>().size() == 3) {
      EXPECT_EQ(display_text(c.value), std::string("a\0b", 3));
    } else {
      EXPECT_EQ(display_text(c.value), c.display) << c.debug;
    }
    EXPECT_EQ(debug_text(c.value), c.debug);
  }
}

// Display sorts the finished "key: value" texts, not the keys. "a b: 2" comes before "a: x"
// because a space sorts below a colon, whereas sorting by key would put "a" first. Debug text
// keeps the order of insertion.
TEST(Variant, RecordDisplaySortsWholeEntries) {
  Record r;
  r.set("b", Variant(1));
  r.set("a", Variant("x"));
  r.set("a b", Variant(2));
  EXPECT_EQ(display_text(Variant(r)), "{a b: 2, a: x, b: 1}");
  EXPECT_EQ(debug_text(Variant(r)), "{\"b\": Integer(1), \"a\": Str(\"x\"), \"a b\": Integer(2)}");
}

TEST(Variant, CopiesAreDeep) {
  CellContent a{std::string("=A1"), Variant(arr({Variant(1)}))};
  CellContent b = a;
  b.value.as<Array>()[0] = Variant(2);
  EXPECT_EQ(display_text(a.value), "[1]");
  EXPECT_EQ(*b.formula, "=A1");
}

// The value is also destroyed when the test ends, so both rendering and freeing must use their own
// worklist or similar; one call per level would exhaust the stack at this depth.
TEST(Variant, DeepNestingIsRenderedAndFreedWithoutRecursion) {
  Variant v(int64_t{7});
  for (int i = 0; i < 200000; ++i) {
    Array a;
    // Moving the old value in keeps each step cheap; copying would duplicate the whole nest on
    // every turn.
    a.push_back(std::move(v));
    v = Variant(std::move(a));
  }
  std::string s = display_text(v);
  // 200000 opening brackets, the digit 7 and 200000 closing brackets make 400001 bytes.
  EXPECT_EQ(s.size(), 400001u);
}

TEST(Variant, WholeNumberRule) {
  EXPECT_TRUE(whole_or_float(3.0).is<int64_t>());
  EXPECT_TRUE(whole_or_float(3.5).is<double>());
  // 2^63 is one more than INT64_MAX, yet it becomes an integer and is clamped. INT64_MAX itself
  // rounds up to 2^63 as a double, so the two can't be told apart in floating point. 2^64 is
  // clearly outside and stays a double.
  EXPECT_EQ(whole_or_float(9223372036854775808.0).as<int64_t>(), INT64_MAX);
  EXPECT_TRUE(whole_or_float(18446744073709551616.0).is<double>());
  EXPECT_TRUE(whole_or_float(std::nan("")).is<double>());
  EXPECT_EQ(whole_or_float(-9223372036854775808.0).as<int64_t>(), INT64_MIN);
}

TEST(Variant, ErrorCodes) {
  EXPECT_EQ(error_code(ExcelError::DivZero), "#DIV/0!");
  EXPECT_EQ(error_code(ExcelError::Null), "#NULL!");
  EXPECT_EQ(error_from_code("#NAME?"), ExcelError::Name);
  // The lookup is case-sensitive: the lower-case spelling is refused, not folded.
  EXPECT_FALSE(error_from_code("#value!").has_value());
}

// In C++, casting a double that is out of range or NaN to an integer is undefined, so these
// conversions must clamp first. NaN gives 0, and fractions are cut toward zero, so -2.9 gives -2.
TEST(Numbers, Saturate) {
  EXPECT_EQ(saturate<int64_t>(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(saturate<int64_t>(-1e300), INT64_MIN);
  EXPECT_EQ(saturate<int64_t>(std::nan("")), 0);
  EXPECT_EQ(saturate<uint32_t>(-3.0), 0u);
  EXPECT_EQ(saturate<uint32_t>(4294967296.0), UINT32_MAX);
  EXPECT_EQ(saturate<int32_t>(-2.9), -2);
  EXPECT_EQ(saturate<int64_t>(std::numeric_limits<double>::infinity()), INT64_MAX);
}

// The two parsers differ on special values: parse_float_text refuses INF, -Infinity and nan, which
// parse_stored_float accepts. Too large or too small is not a refusal: 1e999 reads as infinity and
// 1e-999 as 0.
TEST(Numbers, ParseFloatText) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1e3", 1000.0}, {"+2.5", 2.5},  {"-.5", -0.5},  {"5.", 5.0},         {"1E+2", 100.0},
      {"INF", std::nullopt}, {"-Infinity", std::nullopt}, {"nan", std::nullopt}, {"1e999", inf}, {"1e-999", 0.0}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {".", std::nullopt}, {"", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"1,000", std::nullopt}, {"nan(1)", std::nullopt}, {"infin", std::nullopt}, {"18446744073709551616", 18446744073709551616.0},
  };
  for (const auto& c : cases) {
    auto got = parse_float_text(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
      EXPECT_TRUE(may_be_float_text(c.text)) << c.text;  // the quick test never refuses a number
    }
  }
  // The last text is U+FF11, a full-width digit one; only ASCII digits may start a number here.
  for (const char* text : {"", " 1", "k1", "e3", "INF", "\xEF\xBC\x91"}) EXPECT_FALSE(may_be_float_text(text)) << text;
  EXPECT_EQ(parse_stored_float("INF"), inf);
  EXPECT_EQ(parse_stored_float("-Infinity"), -inf);
  EXPECT_TRUE(std::isnan(*parse_stored_float("nan")));
  EXPECT_EQ(parse_stored_float("+2.5"), 2.5);
  EXPECT_FALSE(parse_stored_float("infin"));
  // The sign bit is tested because -0.0 == 0.0, so an equality check would pass even if the sign
  // were lost.
  EXPECT_TRUE(std::signbit(*parse_float_text("-0")));
}

// The accepted forms add to plain numbers outer white space, commas in exact groups of three, one
// dollar sign before or after one sign, a closing percent, and parentheses that negate. Thus
// "($1,234.50)" gives -1234.5. Parentheses exclude a sign, so "(-5)" is refused, and so is a space
// inside the number, as in "$ 5".
TEST(Numbers, ParseTypedNumber) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {" 12", 12.0},          {"12 ", 12.0},          {"\t12\n", 12.0},      {"\xC2\xA0" "7", 7.0},
      {"1,234", 1234.0},      {"12,345,678.5", 12345678.5}, {"-1,000", -1000.0}, {"1,234e2", 123400.0},
      {"50%", 0.5},           {"-7.5%", -0.075},      {"1e2%", 1.0},           {"$5", 5.0},
      {"-$5", -5.0},          {"$-5", -5.0},          {"+$1,000.25", 1000.25}, {"(5)", -5.0},
      {"($1,234.50)", -1234.5}, {"(50%)", -0.5},      {"(0)", -0.0},           {".5", 0.5},
      {"1e999", std::numeric_limits<double>::infinity()},
      // a percent is the decimal a hundredth of it names, read once
      {"12.3%", 0.123},       {"1.1%", 0.011},        {"0.07%", 0.0007},       {"680.95%", 6.8095},
      {"(1.1%)", -0.011},     {"1,234.5%", 12.345},   {".5%", 0.005},          {"5.e1%", 0.5},
      {"1.23e1%", 0.123},     {"0%", 0.0},
      // no numbers
      {"", std::nullopt},     {"  ", std::nullopt},   {"1,2", std::nullopt},   {"1234,567", std::nullopt},
      {",123", std::nullopt}, {"1,,234", std::nullopt}, {"1,234,", std::nullopt}, {"1.234,5", std::nullopt},
      {"(-5)", std::nullopt}, {"-(5)", std::nullopt}, {"(5", std::nullopt},    {"()", std::nullopt},
      {"$$5", std::nullopt},  {"--5", std::nullopt},  {"+-5", std::nullopt},   {"$ 5", std::nullopt},
      {"- 5", std::nullopt},  {"5 %", std::nullopt},  {"5%%", std::nullopt},   {"%", std::nullopt},
      {"$", std::nullopt},    {"5$", std::nullopt},   {"€5", std::nullopt},    {"nan", std::nullopt},
      {".%", std::nullopt},   {"1.2.3%", std::nullopt}, {"1e%", std::nullopt}, {"$%", std::nullopt},
      {"-inf", std::nullopt}, {"2024-01-15", std::nullopt}, {"1/2", std::nullopt}, {"TRUE", std::nullopt},
      {"&H10", std::nullopt}, {"'5", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_typed_number(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      // Equality is exact, so reading a percent as a double and then dividing by 100 would fail
      // wherever the second rounding changes the last bit. It can't tell -0.0 from 0.0, so the
      // sign of "(0)" goes unchecked.
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
}

TEST(Numbers, FormatShortest) {
  // The shortest digits that read back as 2^64 are 18446744073709552; zeros then fill the
  // remaining places up to the units.
  EXPECT_EQ(format_shortest(18446744073709551616.0), "18446744073709552000");
  EXPECT_EQ(format_shortest(123.456), "123.456");
  EXPECT_EQ(format_shortest(-1.5e-10), "-0.00000000015");
  EXPECT_EQ(format_shortest(5e-324).substr(0, 6), "0.0000");
  EXPECT_EQ(format_shortest(1.7976931348623157e308).size(), 309u);
}

// CellAddr holds the row first, then the column, so "B3" is {3, 2}. Letters count in base 26 with
// A as 1: XFD is 24*676 + 6*26 + 4 = 16384. One dollar sign may precede each part. Row 0 is
// accepted, so a caller that needs a real row must check for it, while a row above 4294967295 is
// refused instead of wrapping.
TEST(Address, CellAddresses) {
  struct Case {
    const char* text;
    std::optional<CellAddr> want;
  };
  const Case cases[] = {
      {"B3", CellAddr{3, 2}},       {" b3 ", CellAddr{3, 2}},   {"A0", CellAddr{0, 1}},
      {"A007", CellAddr{7, 1}},     {"XFD1", CellAddr{1, 16384}}, {"$A$1", CellAddr{1, 1}},
      {"A$1", CellAddr{1, 1}},      {"$AB12", CellAddr{12, 28}}, {"$x$007", CellAddr{7, 24}},
      {"$$A1", std::nullopt},       {"A$$1", std::nullopt},     {"A$B1", std::nullopt},
      {"$1", std::nullopt},         {"$", std::nullopt},        {"A1$", std::nullopt},
      {"$A", std::nullopt},
      {"\xC2\xA0" "C2\xC2\xA0", CellAddr{2, 3}},
      {"A4294967295", CellAddr{4294967295u, 1}},
      {"A", std::nullopt},          {"1", std::nullopt},        {"", std::nullopt},
      {"A1B", std::nullopt},        {"A99999999999", std::nullopt}, {"A4294967296", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_cell_addr(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
}

// The row digits of a cell reference, shared by the address parser and the
// readers' cell references.
TEST(Address, RowDigits) {
  // Empty text gives 0 and no refusal, so a caller must check for itself that there were digits,
  // as parse_cell_addr does when it refuses "A".
  const std::pair<std::string_view, std::optional<uint32_t>> cases[] = {
      {"", 0u},           {"0", 0u},           {"007", 7u},  {"4294967295", 4294967295u},
      {"4294967296", std::nullopt}, {"99999999999", std::nullopt}, {"1a", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_row_digits(text), want) << text;
}

TEST(Address, RangeAddresses) {
  using P = std::pair<CellAddr, CellAddr>;
  EXPECT_EQ(parse_range_addr("A1:C4"), (P{{1, 1}, {4, 3}}));
  // The corners come back in the order written, so code that needs top-left first has to sort
  // them.
  EXPECT_EQ(parse_range_addr("C4:A1"), (P{{4, 3}, {1, 1}}));
  EXPECT_EQ(parse_range_addr("B2"), (P{{2, 2}, {2, 2}}));
  EXPECT_EQ(parse_range_addr("A1 : B2"), (P{{1, 1}, {2, 2}}));
  for (const char* bad : {"A1:", ":B2", "A1:B2:C3", ""}) EXPECT_FALSE(parse_range_addr(bad).has_value()) << bad;
  // There is no letter for zero, so column 0 has an empty name. 28 is 1*26 + 2, giving "AB".
  EXPECT_EQ(column_letters(1), "A");
  EXPECT_EQ(column_letters(28), "AB");
  EXPECT_EQ(column_letters(16384), "XFD");
  EXPECT_EQ(column_letters(0), "");
  EXPECT_EQ(column_letters(UINT32_MAX), "MWLQKWU");
}

// Serial 60 is the 29 February 1900 that spreadsheets count but the calendar lacks. It shows as 1
// March, the same as 61, and later serials run one ahead of the real day count: 366 is the 365th
// day of 1900. A negative serial stays in January 1900 with its day wrapped to unsigned 32 bits,
// so -1 shows 4294967295.
TEST(Serial, Display) {
  struct Case {
    int64_t serial;
    const char* text;
  };
  const Case cases[] = {
      {0, "1900-01-00"},    {1, "1900-01-01"},     {59, "1900-02-28"},    {60, "1900-03-01"},
      {61, "1900-03-01"},   {62, "1900-03-02"},    {366, "1900-12-31"},   {367, "1901-01-01"},
      {25569, "1970-01-01"}, {45000, "2023-03-15"}, {2958465, "9999-12-31"}, {2958466, "10000-01-01"},
      {-1, "1900-01-4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_to_display(c.serial), c.text) << c.serial;
}

// A loop over years would not finish for these inputs. The year is clamped to INT32_MAX at the
// top, and INT64_MIN gives day 0, its low 32 bits.
TEST(Serial, HugeSerialsAnswerAtOnce) {
  Ymd a = serial_to_ymd(INT64_MAX);
  EXPECT_EQ(a.year, INT32_MAX);
  EXPECT_EQ(a.month, 12u);
  EXPECT_EQ(a.day, 31u);
  Ymd b = serial_to_ymd(INT64_MIN);
  EXPECT_EQ(b.year, 1900);
  EXPECT_EQ(b.day, 0u);
}

// Compares the formula with a calendar advanced one day at a time. The range runs past the year
// 4000, so it crosses several 400-year leap cycles.
TEST(Serial, ClosedFormMatchesTheWalk) {
  int year = 1900;
  unsigned month = 1, day = 1;
  auto month_len = [](int y, unsigned m) -> unsigned {
    static const unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : len[m - 1];
  };
  for (int64_t serial = 1; serial < 800000; ++serial) {
    // Skipped without advancing the calendar: after serial 59 the walk already stands on 1 March,
    // which is what 61 must match.
    if (serial == 60) continue;
    Ymd got = serial_to_ymd(serial);
    ASSERT_TRUE(got.year == year && got.month == month && got.day == day) << serial;
    if (++day > month_len(year, month)) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
  }
}

TEST(Unicode, CaseAndProperties) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(to_lower("MAß"), "maß");
  EXPECT_EQ(upper_first(U'ß'), U'S');
  EXPECT_EQ(lower_first(U'İ'), U'i');
  EXPECT_TRUE(is_white_space(0xA0));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_TRUE(is_alphabetic(U'ж'));
  EXPECT_TRUE(is_number_char(U'٣'));
  EXPECT_FALSE(is_number_char(U'x'));
  EXPECT_EQ(trim_white_space("\xC2\xA0 ab \t"), "ab");
  EXPECT_EQ(utf8_length("añ€😀"), 4u);
  // Turns a count of code points into a byte offset: the first two take 1 + 2 bytes, so the third
  // starts at 3.
  EXPECT_EQ(utf8_offset("añb", 2), 3u);
  EXPECT_FALSE(utf8_valid("\xFF"));
  // U+FFFD is itself valid text, so finding it after decoding doesn't prove that the input was
  // ill-formed.
  EXPECT_TRUE(utf8_valid("\xEF\xBF\xBD"));
  EXPECT_EQ(to_u32("a\xFF"), std::u32string(U"a\uFFFD"));
}

// Stepping back gives the code points utf8_next gives forward, ill-formed
// bytes included (one U+FFFD each).
TEST(Unicode, StepsBackAsForward) {
  // Covers a cut-off sequence, an overlong form, an encoded surrogate, and a stray continuation
  // byte after a complete four-byte character, which a backward step must not take for part of
  // that character.
  const std::string_view texts[] = {"", "ab", "añ€😀", "a\xFF", "\x80\x80\x80\x80\x80", "\xE2\x82",
                                    "\xF0\x9F\x98\x80\x80", "\xC0\xAF", "\xED\xA0\x80x"};
  for (std::string_view s : texts) {
    SCOPED_TRACE(debug_quote(s));
    std::u32string forward = to_u32(s);
    std::u32string back;
    // utf8_prev moves i back itself, so the loop has no step of its own.
    for (size_t i = s.size(); i > 0;) back.insert(back.begin(), utf8_prev(s, i));
    EXPECT_EQ(back, forward);
  }
}

// The fields start and end hold the text after trimming that end only.
struct TrimCase {
  std::string_view text, start, end;
};

TEST(Unicode, TrimsEachEnd) {
  // A lone 0xA0 byte is not a no-break space, which is C2 A0 in UTF-8, so trimming must decode
  // whole characters. The zero-width space isn't white space and stays.
  const TrimCase cases[] = {
      {"", "", ""},
      {"ab", "ab", "ab"},
      {" \t\r\nab \n", "ab \n", " \t\r\nab"},
      {"\xC2\xA0" "a\xE3\x80\x80", "a\xE3\x80\x80", "\xC2\xA0" "a"},
      {"\xE3\x80\x80\xC2\xA0", "", ""},
      {" \x80\x80", "\x80\x80", " \x80\x80"},
      {"x\x80\xA0 ", "x\x80\xA0 ", "x\x80\xA0"},
      {"\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B"},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(debug_quote(c.text));
    EXPECT_EQ(trim_white_space_start(c.text), c.start);
    EXPECT_EQ(trim_white_space_end(c.text), c.end);
    EXPECT_EQ(trim_white_space(c.text), trim_white_space_end(trim_white_space_start(c.text)));
  }
}

// Offsets of a lower-cased copy map back onto whole characters of the
// original where lower-casing changed their length.
TEST(Unicode, LoweredOffsetsMapBack) {
  struct Case {
    const char* text;
    const char* lowered;
    // Byte offset into lowered; it may lie past the end.
    size_t low;
    size_t start;  // rounded down inside a resized character
    size_t end;    // rounded up
  };
  const Case cases[] = {
      {"AbC", "abc", 2, 2, 2},
      {"ÀB", "àb", 2, 2, 2},                       // same lengths: byte for byte
      {"a\u0130b", "ai\u0307b", 1, 1, 1},          // İ, 2 bytes to 3
      {"a\u0130b", "ai\u0307b", 2, 1, 3},
      {"a\u0130b", "ai\u0307b", 4, 3, 3},
      {"a\u0130b", "ai\u0307b", 5, 4, 4},
      {"\u212Ax", "kx", 1, 3, 3},                  // Kelvin sign, 3 bytes to 1
      {"\u212Ax", "kx", 9, 4, 4},                  // past the end: the end
      {"\u023A\u023A", "\u2C65\u2C65", 4, 2, 4},   // Ⱥ, 2 bytes to 3
      {"\u023A\u023A", "\u2C65\u2C65", 3, 2, 2},
      {"ΟΔΟΣ", "οδος", 6, 6, 6},
      {"A\xFF\u0130B", "a\xFFi\u0307b", 3, 2, 4},  // an ill-formed byte passes unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.low));
    const LoweredText t = to_lower_mapped(c.text);
    EXPECT_EQ(t.text, c.lowered);
    EXPECT_EQ(t.source_offset(c.low, false), c.start);
    EXPECT_EQ(t.source_offset(c.low, true), c.end);
  }
}

TEST(CellMap, VisitRectFollowsStoredCells) {
  CellMap cells;
  for (uint32_t r = 1; r <= 10; ++r) cells[CellKey{r * 100000, 1}] = CellContent{std::nullopt, Variant(int64_t{r})};
  cells[CellKey{5, 3}] = CellContent{std::nullopt, Variant(99)};
  cells[CellKey{UINT32_MAX, UINT32_MAX}] = CellContent{std::nullopt, Variant(1)};
  int64_t sum = 0;
  size_t visits = 0;
  // The corners are given bottom row first, so this also shows that either order works. The cell
  // in column 3 lies outside, leaving 1 + 2 + ... + 10 = 55.
  visit_rect(cells, 1048576, 1, 1, 1, [&](uint32_t, uint32_t, const CellContent& c) {
    sum += c.value.as<int64_t>();
    ++visits;
  });
  EXPECT_EQ(sum, 55);
  EXPECT_EQ(visits, 10u);
  visits = 0;
  // Visiting every position of this rectangle would never end, so the work must depend on the
  // stored cells. The last key also sits at the 32-bit limit, where a counter stepped once more
  // would wrap to 0.
  visit_rect(cells, 1, 1, UINT32_MAX, UINT32_MAX, [&](uint32_t, uint32_t, const CellContent&) { ++visits; });
  EXPECT_EQ(visits, 12u);
  EXPECT_EQ(rect_area(1, 1, UINT32_MAX, UINT32_MAX), static_cast<unsigned __int128>(UINT32_MAX) * UINT32_MAX);
}

namespace {
// Not a tail call: the frame must stay live across the recursive call.
__attribute__((noinline)) int recurse(int depth) {
  if (stack_exhausted()) return depth;
  // Volatile keeps the buffer from being optimised away, so each level uses at least 512 bytes.
  volatile char pad[512];
  pad[0] = 1;
  int deepest = recurse(depth + 1);
  // Reading pad after the call keeps the frame alive; it adds 1 - 1 = 0, so the depth where the
  // guard stopped comes back unchanged.
  return deepest + pad[0] - 1;
}
}  // namespace

TEST(StackGuard, StopsBeforeTheEndOnAnyThread) {
  EXPECT_GT(stack_remaining(), 0u);
  EXPECT_GT(recurse(0), 100);
  int small_depth = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread can't set a stack size, hence pthreads. With 256 KiB, fewer than 512 of these
  // frames fit, so a guard that assumed the main thread's larger stack would overrun this one.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  auto body = [](void* p) -> void* {
    *static_cast<int*>(p) = recurse(0);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, &small_depth), 0);
  // The join must come before small_depth is read, since the thread writes it.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_GT(small_depth, 10);
}
