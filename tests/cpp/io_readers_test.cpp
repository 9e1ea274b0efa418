/*
 * Checks the .xlsx and .ods readers at three levels: value parsers, the text of one part, and
 * whole archives written to a temporary file. Many cases put small markup in, flatten the stored
 * cells to one line with dump and compare that line with an expected string. The quick walker, its
 * plain twin and the event path must store the same cells, so one input is often read several
 * times and the results compared. Later tests lower the budgets in LoadLimits or the memory
 * option, cut or damage a part, and match the exact error text with the part's name in front. The
 * interrupt test sets a shared check and has to clear it before it asserts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "io/readers.h"
#include "io/workbook_io.h"
#include "io_test_util.h"
#include "types/interrupt.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel {
namespace {

using namespace testing_io;

// "r,c=I5" / "F2.5" / "S'text'" / "B1" per stored cell, in map order.
std::string dump(const WorkbookSheet& s) {
  // A blank goes in front of each cell but the first, so a sheet with no stored cell gives an
  // empty string. Cases use "" as the wanted text for exactly that.
  std::string out;
  // The expected strings run by row and then by column, whatever order the markup had. In the run
  // tests E5 is printed before AB5, because column 5 comes before column 28.
  for (const auto& [k, v] : file_values(s.cells)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(k.row) + "," + std::to_string(k.col) + "=";
    // The letter keeps the kinds apart: integer 1, day 1 and true print as I1, D1 and B1.
    // std::to_string writes a double with six decimals, so 1.5 prints as F1.500000 and infinity as
    // Finf. The last branch takes the value to be a bool, and std::get throws if a new kind of
    // cell is added without a branch of its own.
    if (auto* i = std::get_if<int64_t>(&v)) out += "I" + std::to_string(*i);
    else if (auto* d = std::get_if<double>(&v)) out += "F" + std::to_string(*d);
    else if (auto* t = std::get_if<std::string>(&v)) out += "S'" + *t + "'";
    else if (auto* day = std::get_if<Date>(&v)) out += "D" + std::to_string(day->serial);
    else out += std::get<bool>(v) ? "B1" : "B0";
  }
  return out;
}

// Reads the markup as the content of one sheetData element and returns the dump, so a case may
// give rows or bare c elements. The default string table holds indexes 0 to 2, which makes index 3
// the first one out of range. A caller that wants the plain twin passes it through options.
std::string sheet_cells(const std::string& sheet_data, const std::vector<std::string>& shared = {"zero", "one", "two"},
                        WalkOptions options = {}) {
  WorkbookSheet s;
  // A new LoadLimits for each call keeps one case from using up the budget of the next.
  LoadLimits limits;
  parse_worksheet("<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>", shared, s, limits, options);
  return dump(s);
}

// Covers how the t attribute and the text of a cell decide the stored kind, and which cells store
// nothing. Storing nothing differs from storing an empty string: an empty v gives S'' for type str
// or e and B0 for type b, but no cell at all for type n.
TEST(XlsxWorksheet, CellValues) {
  // Blanks around a number are dropped unless xml:space is preserve, in which case " 42 " is no
  // number and nothing is stored. Whole values become integers, so 1.0 gives I1 and 1e3 gives
  // I1000, and 9223372036854775808, one past the largest int64, is held at 9223372036854775807. A
  // boolean is true for "1" but not for the word "true". Index 3 lies past the three shared
  // strings and stores nothing, while "+1" is read as 1. Text after a comment inside v is not
  // joined on, so "1", comment, "2" gives 1.
  const std::pair<const char*, const char*> cases[] = {
      {"<row r=\"3\"><c r=\"C3\"><v> 42 </v></c></row>", "3,3=I42"},
      {"<c r=\"C3\"><v xml:space=\"preserve\"> 42 </v></c>", ""},
      {"<c r=\"A1\"><v>1.0</v></c><c r=\"B1\"><v>1.5</v></c>", "1,1=I1 1,2=F1.500000"},
      {"<c r=\"A1\"><v>1e3</v></c><c r=\"B1\"><v>9223372036854775808</v></c>", "1,1=I1000 1,2=I9223372036854775807"},
      {"<c r=\"A1\" t=\"b\"><v>true</v></c><c r=\"B1\" t=\"b\"><v>1</v></c>", "1,1=B0 1,2=B1"},
      {"<c r=\"A1\" t=\"s\"><v>3</v></c><c r=\"B1\" t=\"s\"><v>+1</v></c>", "1,2=S'one'"},
      {"<c r=\"A1\" t=\"str\"><v></v></c><c r=\"B1\" t=\"n\"><v></v></c>", "1,1=S''"},
      {"<c r=\"A1\" t=\"str\"><v/>\n</c>", "1,1=S''"},
      {"<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", "1,1=S'#N/A'"},
      {"<c r=\"A1\" t=\"str\"><v>a &amp; b</v></c><c r=\"B1\" t=\"b\"><v></v></c><c r=\"C1\" t=\"e\"><v></v></c>",
       "1,1=S'a & b' 1,2=B0 1,3=S''"},
      {"<c r=\"A1\"><f>B1+1</f><v>7</v></c>", "1,1=I7"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>ab</t></is></c>", "1,1=S'ab'"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>", ""},
      // Rich-text runs join; phonetic readings are left out.
      {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>", "1,1=S'ab'"},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>k</t><rPh><t>x</t></rPh></is></c>", "1,1=S'k'"},
      // Dates load as serials.
      {"<c r=\"A1\" t=\"d\"><v>2024-01-31</v></c>", "1,1=I45322"},
      {"<c r=\"A1\" t=\"d\"><v>2024-01-31T06:00:00</v></c>", "1,1=F45322.250000"},
      {"<c r=\"A1\" t=\"d\"><v>1900-02-28</v></c><c r=\"B1\" t=\"d\"><v>1900-03-01</v></c>", "1,1=I59 1,2=I61"},
      {"<c r=\"A1\" t=\"d\"><v>12:00:00</v></c>", "1,1=F0.500000"},
      {"<c r=\"A1\" t=\"d\"><v>2024-02-30</v></c>", ""},
      {"<c r=\"A0\"><v>1</v></c>", ""},
      {"<c r=\"$A$1\"><v>1</v></c>", "1,1=I1"},  // "$" marks an absolute reference
      {"<c r=\" b2 \"><v>1</v></c>", "2,2=I1"},
      {"<c r=\"A1\"><v>1<!-- x -->2</v></c>", "1,1=I1"},
      {"<c r=\"A1\"><v>inf</v></c>", "1,1=Finf"},
  };
  // The markup is streamed into the message because the cases share one loop, and the line number
  // alone would not tell which of them failed.
  for (const auto& [xml, want] : cases) EXPECT_EQ(sheet_cells(xml), want) << xml;
}

// Calls scan_plain_cell on its own. It may refuse a cell, which leaves that cell to the events,
// but whatever it accepts must have the right reference, type, raw text and length, since the
// length says how far the text was consumed.
TEST(XlsxWorksheet, UsualCellsReadStraightFromTheText) {
  // The length counts blanks before the tag and stops after the cell's own end. In the first case
  // the open tag is 10 bytes, the v element 9 and the end tag 4, which makes 23 with the following
  // "<c" left out. In the second the line feed and two blanks add 3 to a cell of 34 bytes, giving
  // 37. Entities stay undecoded in the text, as "a &amp; b" shows.
  const struct {
    const char* input;
    const char* want;  // "r|t|body|text|length"; null: left to the events
  } cases[] = {
      {"<c r=\"A1\"><v>12</v></c><c", "A1|-|v|12|23"},
      {"\n  <c r='B2' s=\"3\" t=\"s\"><v>0</v></c>", "B2|s|v|0|37"},
      {"<c r=\"C3\" t=\"inlineStr\"><is><t>a &amp; b</t></is></c>", "C3|inlineStr|is|a &amp; b|53"},
      {"<c r=\"D4\" s=\"1\"/>", "D4|-|-||17"},
      {"<c r=\"E5\" ></c>", "E5|-|-||15"},
      {"<c><v>1</v></c>", "-|-|v|1|15"},
      {"<c r=\"A1\" r=\"B1\" t=\"b\" t=\"s\"><v>1</v></c>", "A1|b|v|1|41"},  // the first of each name
      {"<c r=\"A1\"t=\"n\"><v>1</v></c>", "A1|n|v|1|27"},
      {"<col min=\"1\"/>", nullptr},
      {"<c x:r=\"A1\"><v>1</v></c>", nullptr},    // prefixed names match by local name
      {"<c r=\"A&#49;\"><v>1</v></c>", nullptr},  // an entity in an attribute
      {"<c r=\"A1\"><f>B1</f><v>1</v></c>", nullptr},
      {"<c r=\"A1\"><v xml:space=\"preserve\"> 1</v></c>", nullptr},
      {"<c r=\"A1\"><v>1</v> </c>", nullptr},
      {"<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r></is></c>", nullptr},
      {"<c r=\"A1\"><v>1</v></c", nullptr},  // cut by the end of the text in view
      {"<c r=\"A1\"", nullptr},
      {"<c r=\"A1\" /", nullptr},
      {"<c\tr=\"A1\"/>", nullptr},
  };
  for (const auto& c : cases) {
    PlainCell cell;
    bool ok = scan_plain_cell(c.input, cell);
    // A null want means that the scan must return false. This is an expectation and not an
    // assertion, so the loop goes on to the other inputs after a mismatch.
    EXPECT_EQ(ok, c.want != nullptr) << c.input;
    // The rest needs both a filled cell and a wanted string. After a mismatch above one of the two
    // is absent, and comparing a std::string with a null pointer is undefined, so the case ends
    // here.
    if (!ok || !c.want) continue;
    // The kind of body is part of the comparison because v and inline text are stored by different
    // rules: an empty v of type str is stored as an empty string, while an empty inline text
    // stores nothing.
    const char* body = cell.body == PlainCell::Body::Value        ? "v"
                       : cell.body == PlainCell::Body::InlineText ? "is"
                                                                  : "-";
    // A dash stands for an attribute that is absent, going by has_r and has_t, so a missing r is
    // told apart from an empty one.
    std::string got = (cell.has_r ? std::string(cell.r) : "-") + "|" + (cell.has_t ? std::string(cell.t) : "-") + "|" +
                      body + "|" + std::string(cell.text) + "|" + std::to_string(cell.length);
    // For a cell without a body the line is built again with an empty text column. What the scan
    // leaves in cell.text is then no part of the check, and D4 compares as "D4|-|-||17".
    if (cell.body == PlainCell::Body::None)
      got = (cell.has_r ? std::string(cell.r) : "-") + "|" + (cell.has_t ? std::string(cell.t) : "-") + "|-||" +
            std::to_string(cell.length);
    EXPECT_EQ(got, c.want) << c.input;
  }
}

// Runs of usual cells are read without events from a row's start or a
// cell's end; every shape must give what the events give.
TEST(XlsxWorksheet, RunsOfUsualCellsMatchTheEvents) {
  // Each row mixes what the quick run must keep track of. In row 2 the cell after A2 has no
  // reference and lands in column 2, and the one after C2 lands in column 4, although A2 and C2
  // store nothing. In row 5 AB is 1 * 26 + 2 = 28 and XFD is 24 * 676 + 6 * 26 + 4 = 16384, while
  // D0 names no row and is dropped. In row 12 C21 has the length of C12 but other digits, so a
  // remembered row number must not be reused for it.
  const std::pair<const char*, const char*> cases[] = {
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c><c r=\"C1\" t=\"b\"><v>0</v></c>"
       "<c r=\"D1\" t=\"inlineStr\"><is><t>a &lt; b</t></is></c><c r=\"E1\" t=\"str\"><v>x &amp; y</v></c></row>",
       "1,1=I1 1,2=S'two' 1,3=B0 1,4=S'a < b' 1,5=S'x & y'"},
      {"<row r=\"2\">\n  <c r=\"A2\" s=\"1\"/>\n  <c><v>5</v></c>\n  <c r=\"C2\"></c><c><v>6</v></c>\n</row>",
       "2,2=I5 2,4=I6"},
      {"<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t></t></is></c><c r=\"B3\" t=\"b\"><v></v></c>"
       "<c r=\"C3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D3\" t=\"d\"><v>2024-01-31</v></c></row>",
       "3,2=B0 3,3=S'#DIV/0!' 3,4=I45322"},
      // A general cell between usual ones, and usual ones after it.
      {"<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"B4\"><f>A4</f><v>2</v></c><c r=\"C4\"><v>3</v></c>"
       "<c r=\"D4\" t=\"inlineStr\"><is><r><t>p</t></r><r><t>q</t></r></is></c><c r=\"E4\"><v> 4 </v></c></row>",
       "4,1=I1 4,2=I2 4,3=I3 4,4=S'pq' 4,5=I4"},
      {"<row r=\"5\"><c r=\"a5\"><v>1</v></c><c r=\"$B$5\"><v>2</v></c><c r=\"AB5\"><v>3</v></c>"
       "<c r=\"D0\"><v>4</v></c><c r=\"E5\"><v>5</v></c><c r=\"XFD1048576\"><v>6</v></c></row>",
       "5,1=I1 5,2=I2 5,5=I5 5,28=I3 1048576,16384=I6"},
      // References repeating the last row's digits, and others of the same length.
      {"<row r=\"12\"><c r=\"A12\"><v>1</v></c><c r=\"B12\"><v>2</v></c><c r=\"C21\"><v>3</v></c>"
       "<c r=\"D12\"><v>4</v></c><c r=\"E1\"><v>5</v></c><c r=\"F12\"><v>6</v></c></row>",
       "1,5=I5 12,1=I1 12,2=I2 12,4=I4 12,6=I6 21,3=I3"},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(sheet_cells(xml), want) << xml;
}

// Random rows of cells in many shapes, quick and general ones mixed.
std::string random_xlsx_rows() {
  // The seed is fixed, and the numbers are reduced with % and not with a standard distribution,
  // whose results may differ between libraries. The C++ standard fixes the output of mt19937, so
  // the same rows come out on each run and a failure can be repeated.
  std::mt19937 rng(7);
  // Picks one option with equal chance per entry. Listing an option several times therefore raises
  // its weight: three empty strings out of four put a line feed before one cell in four. The list
  // must not be empty, since its size is the divisor.
  auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[rng() % options.size()]);
  };
  std::string xml;
  for (int r = 1; r <= 300; ++r) {
    // About one row in eight is written without its number. It still lands on row r, because a row
    // without r follows the row before it and the loop leaves no row out.
    xml += rng() % 8 ? "<row r=\"" + std::to_string(r) + "\">" : "<row>";
    for (int c = 1; c <= 12; ++c) {
      // About one cell in six is left out, which makes gaps in the columns. A later cell without a
      // reference then falls in the column after the last one written, not in column c, and the
      // read paths have to agree on that as well.
      if (rng() % 6 == 0) continue;
      // One letter is enough for the column because c stops at 12, which is L. Going past 26
      // columns would need two letters here.
      std::string ref = rng() % 10 ? " r=\"" + std::string(1, static_cast<char>('A' + c - 1)) + std::to_string(r) + "\"" : "";
      // Attributes and bodies are drawn separately, so they often do not fit each other, such as
      // type b with a date text or type inlineStr with a v element. The wanted result is not
      // spelled out for these: the tests compare one way of reading with another. Style 3 has no
      // effect here but means a date in the styles used by the date tests.
      std::string attrs = ref + pick({"", " s=\"3\"", " t=\"s\"", " t=\"b\"", " t=\"str\"", " t=\"e\"", " t=\"inlineStr\"",
                                      " t=\"d\""});
      // Each option begins by closing the open tag that the attributes leave unfinished. The
      // options hold both shapes the quick scan takes and ones it refuses, such as the formula
      // before a value.
      std::string body = pick({"/>", "></c>", "><v>12</v></c>", "><v> 2.5 </v></c>", "><v>1</v></c>", "><v>a &amp; b</v></c>",
                               "><v></v></c>", "><is><t>x &lt; y</t></is></c>", "><is><t></t></is></c>",
                               "><v>2024-01-31</v></c>", "><f>A1</f><v>3</v></c>", "><v>#N/A</v></c>"});
      xml += pick({"", "", "", "\n "}) + "<c" + attrs + body;
    }
    xml += "</row>";
  }
  return xml;
}

// The same rows with a tab after every cell's name, which only the event
// path takes.
std::string tab_after_cell_names(const std::string& xml) {
  // Copies the text piece by piece. A tab goes in where a blank follows the cell's name, and the
  // blank is kept after it. A cell with no attributes has no such blank and is copied unchanged.
  std::string events;
  size_t at = 0;
  // The search text "<c" does not match an end tag, which starts with "</". Moving on by two steps
  // over the match just copied, and without that the same cell would be found again and again.
  for (size_t next; (next = xml.find("<c", at)) != std::string::npos; at = next + 2) {
    events += xml.substr(at, next - at) + "<c";
    if (xml[next + 2] == ' ') events += '\t';
  }
  // The text after the last cell, with the closing row tag, is still to be copied when the search
  // runs out.
  events += xml.substr(at);
  return events;
}

// The random rows read once as written and once with a tab after every
// cell's name, which only the event path takes: both reads must store the
// same.
TEST(XlsxWorksheet, QuickAndEventReadsAgreeOnRandomRows) {
  std::string xml = random_xlsx_rows();
  const std::string events = tab_after_cell_names(xml);
  // If no tab had gone in, the next line would compare a text with itself and pass whatever the
  // two paths do.
  ASSERT_NE(events, xml);
  EXPECT_EQ(sheet_cells(events), sheet_cells(xml));
}

// The same rows through the switch: the quick walker and its plain twin.
TEST(XlsxWorksheet, QuickWalkerMatchesItsPlainTwin) {
  // The fixed row stands beside the random ones so that a simple cell and a shared string are
  // compared even if the generator is changed.
  const std::string inputs[] = {random_xlsx_rows(), "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>"};
  for (const std::string& xml : inputs) {
    std::string quick = sheet_cells(xml, {"zero", "one", "two"}, {.quick = true});
    // Two reads that both store nothing would also be equal, so the quick result must hold
    // something before the twins are compared.
    EXPECT_FALSE(quick.empty());
    EXPECT_EQ(sheet_cells(xml, {"zero", "one", "two"}, {.quick = false}), quick);
  }
}

// Covers the counters that place cells and rows without r. They go on from the last position
// given, not from the number of elements seen, and an empty row moves them too.
TEST(XlsxWorksheet, PositionsWithoutReferences) {
  // After B1 a cell without r is in column 3, and after an empty row 5 the next row is 6. A cell
  // outside any row is placed by its own reference. "1A" is no reference, so that cell is placed
  // like one without r, in column 2 after A1. A row whose number cannot be read stores none of its
  // cells.
  const std::pair<const char*, const char*> cases[] = {
      // Cells without r take the next column; rows without r the next row.
      {"<row r=\"2\"><c><v>1</v></c><c><v>2</v></c></row>", "2,1=I1 2,2=I2"},
      {"<row><c><v>1</v></c></row><row><c><v>2</v></c><c><v>3</v></c></row>", "1,1=I1 2,1=I2 2,2=I3"},
      {"<row r=\"1\"><c r=\"B1\"><v>1</v></c><c><v>2</v></c></row>", "1,2=I1 1,3=I2"},
      {"<row r=\"5\"/><row><c><v>1</v></c></row>", "6,1=I1"},
      {"<c r=\"B2\"><v>1</v></c><row r=\"3\"><c r=\"C3\"><v>2</v></c></row>", "2,2=I1 3,3=I2"},
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"1A\"><v>2</v></c></row>", "1,1=I1 1,2=I2"},
      {"<row r=\"x\"><c><v>1</v></c></row>", ""},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(sheet_cells(xml), want) << xml;
}

// Checks the parts of a sheet that dump does not show: hidden rows, hidden columns and merges,
// which are kept as ranges beside the cells.
TEST(XlsxWorksheet, HiddenRowsColumnsAndMerges) {
  WorkbookSheet s;
  LoadLimits limits;
  parse_worksheet(
      "<cols><col min=\"2\" max=\"3\" hidden=\"1\"/><col min=\"5\" max=\"4\" hidden=\"true\"/>"
      "<col min=\"7\" max=\"7\" hidden=\"True\"/><col min=\"x\" max=\"9\" hidden=\"1\"/></cols>"
      "<sheetData><row r=\"3\" hidden=\"1\"/><row r=\"4\" hidden=\"1\"/><row r=\"5\" hidden=\"1\"/>"
      "<row r=\"6\"/><row r=\"7\" hidden=\"True\"/><row r=\"8\" hidden=\"1\"/></sheetData>"
      "<mergeCells><mergeCell ref=\"B2:A1\"/><mergeCell ref=\"A1\"/><mergeCell ref=\"A1:B2:C3\"/>"
      "<mergeCell ref=\"C3:D4\"/></mergeCells>",
      {}, s, limits);
  // Hidden rows that touch are joined, so 3, 4 and 5 become one interval and 8 stays alone. Row 7
  // is not hidden, because "True" with a capital is not taken as true.
  EXPECT_EQ(s.hidden_rows, (std::vector<Interval>{{3, 5}, {8, 8}}));
  // The column ranges are kept as written, which is why {5, 4} has its ends the wrong way round:
  // code that uses these intervals cannot count on min being at most max. The entry whose min is
  // "x" is dropped.
  EXPECT_EQ(s.hidden_cols, (std::vector<Interval>{{2, 3}, {5, 4}}));
  // A Rect holds row, column, row, column in the order of the text, so B2:A1 gives {2, 2, 1, 1}
  // and is not sorted. References with no colon or with two of them are dropped.
  EXPECT_EQ(s.merged, (std::vector<Rect>{{2, 2, 1, 1}, {3, 3, 4, 4}}));
}

// Cells refer to shared strings by index, so an empty item must keep its place. Six si elements
// give six strings, two of them empty, and leaving one out would shift the strings after it. The
// runs "b" and " c" join to "b c", with the preserved blank kept, and the phonetic text KA is left
// out.
TEST(XlsxSharedStrings, Items) {
  auto t = parse_shared_strings(
      "<sst><si><t>a</t></si><si/><si><r><t>b</t></r><r><t xml:space=\"preserve\"> c</t></r></si>"
      "<si><t>ka</t><rPh sb=\"0\" eb=\"1\"><t>KA</t></rPh></si><si></si><si><t>&lt;&amp;</t></si></sst>");
  EXPECT_EQ(t, (std::vector<std::string>{"a", "", "b c", "ka", "", "<&"}));
}

// Covers parse_number_cell by itself. It takes no blanks around the number, hex digits or
// thousands marks, though a worksheet value of " 42 " does load as 42.
TEST(Values, NumberTexts) {
  struct Case {
    const char* text;
    // "-" means that the text is no number. "F" alone accepts a double of any value, which suits
    // inf, NaN, which is not equal even to itself, and 1e300, which is whole but far beyond int64.
    const char* want;
  };
  const Case cases[] = {{"2", "I2"},   {"2.5", "F2.5"}, {"1e3", "I1000"}, {"9223372036854775808", "I9223372036854775807"},
                        {"-9223372036854775808", "I-9223372036854775808"}, {"1e300", "F"},
                        {"inf", "F"},  {"NaN", "F"},    {" 1", "-"},      {"1 ", "-"},
                        {"", "-"},     {"-", "-"},      {"+5", "I5"},     {"0x10", "-"}, {"1,000", "-"}, {".5", "F0.5"}};
  for (const Case& c : cases) {
    auto v = parse_number_cell(c.text);
    // For a double only the letter goes into got, so that the comparison does not hang on how a
    // double is printed. An integer is compared with its digits.
    std::string got = !v ? "-" : std::holds_alternative<int64_t>(*v) ? "I" + std::to_string(std::get<int64_t>(*v)) : "F";
    // A want with digits after the letter is turned into a double and compared by value, and
    // std::stod skips the letter through the + 1. The continue is needed because got holds only
    // "F" here and would not equal "F2.5".
    if (v && std::holds_alternative<double>(*v) && std::string(c.want).size() > 1) {
      EXPECT_EQ(std::get<double>(*v), std::stod(c.want + 1)) << c.text;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// Durations are counted in days of 24 hours: PT12H is 12 / 24 = 0.5 and PT36H is 1.5. A whole
// result is an integer, so P1DT24H is 1 + 1 = 2 as int64. The sign comes before the P, and a P
// with nothing after it is refused like any text that is no duration.
TEST(Values, Durations) {
  EXPECT_EQ(parse_iso_duration_cell("PT12H00M00S"), std::optional<SheetCell>(0.5));
  EXPECT_EQ(parse_iso_duration_cell("PT36H"), std::optional<SheetCell>(1.5));
  EXPECT_EQ(parse_iso_duration_cell("P1DT24H"), std::optional<SheetCell>(int64_t{2}));
  EXPECT_EQ(parse_iso_duration_cell("-PT6H"), std::optional<SheetCell>(-0.25));
  EXPECT_EQ(parse_iso_duration_cell("12:00"), std::nullopt);
  EXPECT_EQ(parse_iso_duration_cell("P"), std::nullopt);
}

// Tells formats that show a date from those that also show a time of day and from everything else.
// The answer matters for whole numbers: with a date format 45000 becomes a Date, and with a
// date-time format it stays a number.
TEST(Values, DateKinds) {
  constexpr DateKind kNone = DateKind::None, kDate = DateKind::Date, kDateTime = DateKind::DateTime;
  // Letters count only where they are format codes. Text in quotes, a character after a backslash,
  // "_" or "*", and brackets such as [Red] or a locale are passed over, so "d" with a quoted h is
  // still a plain date. The m is the hard one: "mm" alone is a month, while in "mm:ss" and "[mm]"
  // it is minutes, and the M in AM/PM is neither. An elapsed [h] counts as a time, so "d [h]" is a
  // date-time.
  const std::pair<const char*, DateKind> cases[] = {
      {"yyyy-mm-dd", kDate}, {"d/m/yy", kDate}, {"mmm yyyy", kDate}, {"DD.MM.YYYY", kDate}, {"mmm", kDate},
      {"mm", kDate}, {"[$-409]mmmm d, yyyy;@", kDate}, {"[Red]dd/mm/yyyy", kDate}, {"yyyy\\-mm\\-dd", kDate},
      {"d \"h\"", kDate}, {"d\\h", kDate}, {"yyyy\"", kDate},
      // A date and a time of day; minutes after hours or before seconds.
      {"m/d/yy h:mm", kDateTime}, {"yyyy-mm-dd hh:mm:ss", kDateTime}, {"dd/mm/yyyy\\ hh", kDateTime},
      {"m/d/yyyy h:mm AM/PM", kDateTime}, {"hh:mm dd/mm", kDateTime}, {"d [h]", kDateTime},
      {"mm/dd ss", kDateTime},
      // Times alone, and numbers.
      {"hh:mm", kNone}, {"mm:ss", kNone}, {"mmss.0", kNone}, {"[h]:mm", kNone}, {"[mm]", kNone},
      {"[mm]:ss", kNone}, {"[h]:mm:ss", kNone}, {"h:mm AM/PM", kNone}, {"h A/P", kNone}, {"AM/PM", kNone},
      {"\"day\" 0", kNone}, {"0.00", kNone}, {"General", kNone}, {"#,##0 [$EUR]", kNone}, {"0.00E+00", kNone},
      {"@", kNone}, {"", kNone}, {"_d0", kNone}, {"*d0", kNone}, {"[d", kNone},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(date_kind(code), want) << code;
}

// date_cell turns an integer into a Date after adding the shift. A Date holds serials 1 to
// 2958465, which are 1900-01-01 to 9999-12-31, and integers outside that range stay integers.
TEST(Values, DateCells) {
  // The shift is 1462, as 43538 + 1462 = 45000 shows. The range is tested after the shift: -1461
  // becomes day 1 and is a Date, while -1462 becomes 0 and is not. Text and booleans are not
  // moved. INT64_MAX plus 1462 does not fit an int64, so that case wants a double.
  const struct {
    SheetCell in;
    int64_t shift;
    SheetCell want;
  } cases[] = {
      {int64_t{45000}, 0, Date{45000}},       {int64_t{1}, 0, Date{1}},
      {int64_t{0}, 0, int64_t{0}},            {int64_t{2958465}, 0, Date{2958465}},
      {int64_t{2958466}, 0, int64_t{2958466}}, {int64_t{-3}, 0, int64_t{-3}},
      {45000.5, 0, 45000.5},                   {std::string("45000"), 0, std::string("45000")},
      {true, 0, true},                         {int64_t{0}, kDate1904Shift, Date{1462}},
      {int64_t{43538}, kDate1904Shift, Date{45000}}, {int64_t{-1461}, kDate1904Shift, Date{1}},
      // Rebased whatever they are: a day before the first, a far date, a date-time.
      {int64_t{-1462}, kDate1904Shift, int64_t{0}}, {int64_t{2957004}, kDate1904Shift, int64_t{2958466}},
      {43538.25, kDate1904Shift, 45000.25},
      {std::string("43538"), kDate1904Shift, std::string("43538")},
      {INT64_MAX, kDate1904Shift, static_cast<double>(INT64_MAX) + 1462.0},
  };
  for (const auto& c : cases) EXPECT_EQ(date_cell(c.in, c.shift), c.want);
  // Date-times are rebased and stay numbers; a whole one is an integer.
  EXPECT_EQ(rebase_days(43538.25, kDate1904Shift), SheetCell(45000.25));
  // rebase_days only moves the number. It gives the integer 45000 where date_cell, with the same
  // input and shift, gives a Date.
  EXPECT_EQ(rebase_days(int64_t{43538}, kDate1904Shift), SheetCell(int64_t{45000}));
  EXPECT_EQ(rebase_days(43538.25, 0), SheetCell(43538.25));
  // A boolean is not a count of days, so it comes back as it was even with a shift.
  EXPECT_EQ(rebase_days(true, kDate1904Shift), SheetCell(true));
}

// Wraps the body in the outer elements of an .ods document, parses it and returns the dump of the
// last table. A test that needs the other tables, their names or their merges passes all, which
// receives a copy of the whole list.
std::string ods_cells(const std::string& body, std::vector<WorkbookSheet>* all = nullptr, WalkOptions options = {}) {
  LoadLimits limits;
  auto r = parse_ods_content("<office:document-content><office:body><office:spreadsheet>" + body +
                                 "</office:spreadsheet></office:body></office:document-content>",
                             limits, options);
  // A helper that returns a value cannot use the ASSERT macros, which return from a void function.
  // The failure is recorded here, and the next line leaves before the result is used.
  EXPECT_TRUE(r);
  if (!r || r->empty()) return "(none)";
  if (all) *all = *r;
  return dump(r->back());
}

// The small builders below paste their arguments in as they are, so a caller writes entities
// itself and may hand over broken markup on purpose.
std::string row(const std::string& cells) { return "<table:table-row>" + cells + "</table:table-row>"; }
std::string table(const std::string& rows) { return "<table:table table:name=\"T\">" + rows + "</table:table>"; }
// The value sits in an attribute and there is no paragraph, so the cell is closed at once. The
// text v is not checked, and a case may pass anything that fits between double quotes.
std::string fcell(const char* v) {
  return std::string("<table:table-cell office:value-type=\"float\" office:value=\"") + v + "\"/>";
}
std::string scell(const std::string& inner) {
  return "<table:table-cell office:value-type=\"string\">" + inner + "</table:table-cell>";
}

// Covers how a cell's type, value attribute and paragraphs make one stored value, and how a cell
// that stores nothing still takes up its column.
TEST(OdsContent, Cells) {
  // Three repeats of 7 fill columns 1 to 3 and put the 8 in column 4, and a repeat count of 0 is
  // read as 1. A float whose value is "oops" is dropped without falling back on its paragraph, yet
  // the next cell is in column 2. An empty paragraph likewise leaves column 3 empty. Where
  // calcext:value-type says float ahead of an office:value-type of string, the cell is the number
  // 2. A span of 2 does not move the next cell, but a repeat of 2 does, so the 6 fills columns 6
  // and 7 and the 7 goes to column 8.
  const std::pair<std::string, const char*> cases[] = {
      {table(row(fcell("1") + fcell("2") + fcell("3"))), "1,1=I1 1,2=I2 1,3=I3"},
      {table(row("<table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"float\" office:value=\"7\"/>" +
                 fcell("8"))),
       "1,1=I7 1,2=I7 1,3=I7 1,4=I8"},
      {table("<table:table-row table:number-rows-repeated=\"2\">" + fcell("1") + "</table:table-row>" +
             row(fcell("2"))),
       "1,1=I1 2,1=I1 3,1=I2"},
      {table("<table:table-row table:number-rows-repeated=\"0\">" + fcell("1") + "</table:table-row>" +
             row(fcell("2"))),
       "1,1=I1 2,1=I2"},
      {table(row(fcell("3") + fcell("2.5"))), "1,1=I3 1,2=F2.500000"},
      {table(row("<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"><text:p>25%</text:p>"
                 "</table:table-cell><table:table-cell office:value-type=\"currency\" office:value=\"12\"/>")),
       "1,1=F0.250000 1,2=I12"},
      // One plain paragraph (read without its events) and the same shapes
      // that take the general way.
      {table(row(scell("<text:p>plain</text:p>") + scell("<text:p>a &amp; b &lt;c&gt;</text:p>") +
                 scell("<text:p></text:p>") + scell("<text:p>x</text:p> "))),
       "1,1=S'plain' 1,2=S'a & b <c>' 1,4=S'x'"},
      {table(row("<table:table-cell office:value-type=\"float\" office:value=\"oops\"><text:p>5</text:p>"
                 "</table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"6\">"
                 "<text:p>six</text:p><text:p>6</text:p></table:table-cell>")),
       "1,2=I6"},
      // Paragraphs join with line feeds; spaces, tabs and breaks are kept.
      {table(row(scell("<text:p>ab</text:p><text:p>cd</text:p>"))), "1,1=S'ab\ncd'"},
      {table(row(scell("<text:p><text:s/></text:p>"))), "1,1=S' '"},
      {table(row(scell("<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d</text:p>"))),
       "1,1=S'a   b\tc\nd'"},
      {table(row(scell("<text:p>a<text:span>b</text:span></text:p>"))), "1,1=S'ab'"},
      // Comments are not part of the value.
      {table(row(scell("<office:annotation><dc:creator>me</dc:creator><text:p>note</text:p></office:annotation>"
                       "<text:p>v</text:p>"))),
       "1,1=S'v'"},
      {table(row("<table:table-cell office:value-type=\"string\"/>" + fcell("5"))), "1,2=I5"},
      {table(row("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
                 "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"TRUE\"/>")),
       "1,1=B1 1,2=B0"},
      // A date without a time part loads as a Date; date-times and times as
      // serials, and so does a date no four-digit year shows.
      {table(row("<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-31\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-31T18:00:00\"/>"
                 "<table:table-cell office:value-type=\"time\" office:time-value=\"PT06H00M00S\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-31T00:00:00\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"1900-02-28\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"1899-12-31\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"10000-01-01\"/>")),
       "1,1=D45322 1,2=F45322.750000 1,3=F0.250000 1,4=I45322 1,5=D59 1,6=I0 1,7=I2958466"},
      {table(row("<table:covered-table-cell office:value-type=\"string\"><text:p>c</text:p></table:covered-table-cell>")),
       "1,1=S'c'"},
      // A cell whose end tag never comes before the next row is dropped.
      {table("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>x</text:p>" + row(fcell("1")) +
             "</table:table-cell></table:table-row>"),
       "2,1=I1"},
      {table(row("<table:table-cell table:number-columns-repeated=\"1000000000\"/>" + fcell("1"))),
       "1,1000000001=I1"},
      // Runs of cells are read straight from the text; any other tag shape
      // takes the events, with the same result.
      {table(row("\n <table:table-cell calcext:value-type='float' office:value-type=\"string\" office:value=\"2\">"
                 "<text:p>t</text:p></table:table-cell>\n <table:table-cell table:style-name=\"ce1\"/>\n" +
                 fcell("3") + "<table:table-cell\toffice:value-type=\"float\" office:value=\"4\"/>" +
                 "<table:table-cell office:value-type=\"float\" office:value=\"&#53;\"/>" +
                 "<table:table-cell office:value-type=\"float\" office:value=\"6\" "
                 "table:number-columns-spanned=\"2\" table:number-columns-repeated=\"2\"/>" + fcell("7"))),
       "1,1=I2 1,3=I3 1,4=I4 1,5=I5 1,6=I6 1,7=I6 1,8=I7"},
      // Names that only start like the usual ones are other attributes.
      {table(row("<table:table-cell office:value-typex=\"string\" office:value-type=\"float\" "
                 "office:valuex=\"9\" office:value=\"8\" table:number-columns-repeatedx=\"3\"/>" +
                 fcell("1"))),
       "1,1=I8 1,2=I1"},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(ods_cells(xml), want) << xml;
}

// Like row, but with a repeat count. The count is text and not a number, so that cases can give
// 4294967295 and larger values as a file would hold them.
std::string rrow(const char* times, const std::string& cells) {
  return std::string("<table:table-row table:number-rows-repeated=\"") + times + "\">" + cells + "</table:table-row>";
}
// attrs is pasted straight after a closing quote and so has to start with a blank, as kSeven does.
// An empty inner text gives a cell closed in its own tag.
std::string rcell(const char* times, const std::string& attrs, const std::string& inner = "") {
  std::string open = std::string("<table:table-cell table:number-columns-repeated=\"") + times + "\"" + attrs;
  return inner.empty() ? open + "/>" : open + ">" + inner + "</table:table-cell>";
}
const std::string kSeven = " office:value-type=\"float\" office:value=\"7\"";

// Random rows of .ods cells in many shapes, quick and general ones mixed.
std::string random_ods_table() {
  // Seeded like the .xlsx generator, so the table is the same on each run.
  std::mt19937 rng(11);
  auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[rng() % options.size()]);
  };
  std::string rows;
  for (int r = 0; r < 300; ++r) {
    // About one row in ten stands for two. The rows after it move down by one, so a reader that
    // gets one repeat wrong disagrees on the rest of the table as well.
    rows += rng() % 10 ? "<table:table-row>" : "<table:table-row table:number-rows-repeated=\"2\">";
    for (int c = 0; c < 10; ++c) {
      // The options include the escaped digit &#52;, which is a 4, and a calcext type that
      // contradicts the office type, in single quotes. The two ways of reading must treat these
      // alike although the quick one works on the raw text.
      std::string attrs = pick({"", " table:style-name=\"ce1\"", " office:value-type=\"float\" office:value=\"7\"",
                                " office:value-type=\"float\" office:value=\"-2.5\" calcext:value-type=\"float\"",
                                " office:value-type=\"string\"", " calcext:value-type='string' office:value-type=\"float\"",
                                " office:value-type=\"boolean\" office:boolean-value=\"true\"",
                                " office:value-type=\"date\" office:date-value=\"2024-01-31\"",
                                " office:value-type=\"float\" office:value=\"&#52;\""});
      // Repeat and span come from one draw, so a cell here has at most one of them. Both on one
      // cell are covered by a fixed case in OdsContent.Cells.
      attrs += pick({"", "", " table:number-columns-repeated=\"3\"", " table:number-columns-spanned=\"2\""});
      std::string body = pick({"/>", "></table:table-cell>", "><text:p>t</text:p></table:table-cell>",
                               "><text:p>a &amp; b</text:p></table:table-cell>",
                               "><text:p>a<text:s text:c=\"2\"/>b</text:p></table:table-cell>",
                               "><text:p>p</text:p><text:p>q</text:p></table:table-cell>"});
      rows += pick({"", "", "\n  "}) + "<table:table-cell" + attrs + body;
    }
    rows += "</table:table-row>";
  }
  return table(rows);
}

// As for xlsx: a tab after each cell's name sends it to the event path.
TEST(OdsContent, QuickAndEventReadsAgreeOnRandomRows) {
  std::string xml = random_ods_table();
  std::string events;
  size_t at = 0;
  const std::string open = "<table:table-cell";
  // The same tab insertion as for .xlsx, with the longer element name. End tags do not match,
  // because a slash follows their "<", and the step past the match is the length of the name.
  for (size_t next; (next = xml.find(open, at)) != std::string::npos; at = next + open.size()) {
    events += xml.substr(at, next - at) + open;
    if (xml[next + open.size()] == ' ') events += '\t';
  }
  events += xml.substr(at);
  // Makes sure that a tab went in, for otherwise the same text would be read twice.
  ASSERT_NE(events, xml);
  std::vector<WorkbookSheet> quick, slow;
  EXPECT_EQ(ods_cells(events, &slow), ods_cells(xml, &quick));
  // The lists are indexed just below, and ods_cells leaves a list empty when the load fails, so
  // the size is asserted first.
  ASSERT_EQ(quick.size(), 1u);
  ASSERT_EQ(slow.size(), 1u);
  // Merges come from the span attributes and are not part of the dump, so they have to be compared
  // separately.
  EXPECT_EQ(slow[0].merged, quick[0].merged);
}

// The same table through the switch: the quick walker and its plain twin.
TEST(OdsContent, QuickWalkerMatchesItsPlainTwin) {
  const std::string inputs[] = {random_ods_table(), table(row(fcell("1") + scell("<text:p>x</text:p>")))};
  for (const std::string& xml : inputs) {
    std::vector<WorkbookSheet> quick, plain;
    // Both reads also return their sheets, because a walker could store the right cells and still
    // lose a span.
    std::string quick_cells = ods_cells(xml, &quick, {.quick = true});
    EXPECT_NE(quick_cells, "");
    EXPECT_EQ(ods_cells(xml, &plain, {.quick = false}), quick_cells);
    ASSERT_EQ(quick.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].merged, quick[0].merged);
  }
}

// A repeat count on a row or cell is expanded into separate stored cells. The cases hold the two
// edges of that: huge counts over empty cells, which must not cost a step per position, and counts
// that run past the last row or column.
TEST(OdsContent, RepeatsStoreEveryPosition) {
  // Two rows of two 7s give four cells, and the next row is 3. After 1048576 empty rows the 5 is
  // in row 1048577. Near the end, 4294967293 empty columns put the next cell in column 4294967294,
  // and of its 4 repeats just 2 fit, up to column 4294967295. With a 32-bit sum that wrapped, the
  // others would land in the first columns.
  const std::pair<std::string, const char*> cases[] = {
      {table(row(rcell("2", " office:value-type=\"string\"", "<text:p>x</text:p>"))), "1,1=S'x' 1,2=S'x'"},
      {table(rrow("2", rcell("2", kSeven)) + row(fcell("1"))), "1,1=I7 1,2=I7 2,1=I7 2,2=I7 3,1=I1"},
      {table(rrow("3", fcell("1") + "<table:table-cell/>" + fcell("2")) + "</table:table>"),
       "1,1=I1 1,3=I2 2,1=I1 2,3=I2 3,1=I1 3,3=I2"},
      // A repeated row ends at its end tag, at the next row or at the table's end.
      {table("<table:table-row table:number-rows-repeated=\"2\">" + fcell("1") + row(fcell("2")) +
             "</table:table-row>"),
       "1,1=I1 2,1=I1 3,1=I2"},
      // Empty repeats cost nothing, however long.
      {table(rrow("1048576", rcell("16384", "")) + row(fcell("5") + rcell("16383", ""))), "1048577,1=I5"},
      {table(rrow("1000000000", "<table:table-cell table:number-columns-repeated=\"4000000000\"/>")), ""},
      // Positions never wrap: past row or column 4294967295 nothing is stored.
      {table(rrow("4294967295", "") + row(fcell("5"))), ""},
      {table(rrow("4294967294", "") + row(fcell("5"))), "4294967295,1=I5"},
      {table(row(rcell("4294967295", "") + fcell("5"))), ""},
      {table(row(rcell("4294967293", "") + rcell("4", kSeven))), "1,4294967294=I7 1,4294967295=I7"},
      {table(rrow("4294967294", "") + rrow("3", fcell("6"))), "4294967295,1=I6"},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(ods_cells(xml), want) << xml;
}

// A few bytes of markup can ask for billions of cells, so repeated cells are charged to the read
// budget and their text to the text budget. The tests lower both to find the edge.
TEST(OdsContent, RepeatsCountAgainstTheLoadLimits) {
  struct Case {
    std::string xml;
    // What is left in the two budgets when the parse begins. The error texts name 1024 MiB
    // whatever a case puts here.
    uint64_t read_left, text_left;
    const char* error;  // nullptr: loads
  };
  // 1048576 * 16384 is 17,179,869,184 cells from one short row. The load has to fail on the count,
  // before it tries to store them.
  const std::string big_row = rrow("1048576", rcell("16384", kSeven));
  // 1000 rows of 10 are 10,000 cells: 10,000,000 bytes, or 1,000 a cell, are enough, and 100,000,
  // or 10 a cell, are not. Text is counted to the byte: 1000 times "abc" is 3000, which fits a
  // budget of 3000 and fails with 2999, whether the cell or its row is repeated.
  const Case cases[] = {
      {table(big_row), kLoadBudget, kTextBudget, "content.xml: repeated cells exceed 1024 MiB in total"},
      {table(row(rcell("4294967295", kSeven))), kLoadBudget, kTextBudget,
       "content.xml: repeated cells exceed 1024 MiB in total"},
      {table(rrow("1000", rcell("10", kSeven))), 10'000'000, kTextBudget, nullptr},
      {table(rrow("1000", rcell("10", kSeven))), 100'000, kTextBudget,
       "content.xml: repeated cells exceed 1024 MiB in total"},
      {table(row(rcell("1000", " office:value-type=\"string\"", "<text:p>abc</text:p>"))), kLoadBudget, 3000,
       nullptr},
      {table(row(rcell("1000", " office:value-type=\"string\"", "<text:p>abc</text:p>"))), kLoadBudget, 2999,
       "workbook text exceeds 1024 MiB in total"},
      {table(rrow("1000", scell("<text:p>abc</text:p>"))), kLoadBudget, 2999,
       "workbook text exceeds 1024 MiB in total"},
  };
  for (const Case& c : cases) {
    LoadLimits limits;
    limits.read.remaining = c.read_left;
    limits.text_left = c.text_left;
    auto r = parse_ods_content(c.xml, limits);
    if (c.error) {
      ASSERT_FALSE(r) << c.xml;
      EXPECT_EQ(r.error(), c.error) << c.xml;
    } else {
      ASSERT_TRUE(r) << c.xml << ": " << r.error();
    }
  }
}

// The row of the two cells is 4294967295, the last one. The first cell spans two rows and would
// end past it, so its merge is dropped. The second, in column 2, spans two columns in one row and
// is kept as columns 2 to 3.
TEST(OdsContent, MergesNeverWrap) {
  std::vector<WorkbookSheet> all;
  ods_cells(table(rrow("4294967294", "") +
                  row("<table:table-cell table:number-columns-spanned=\"2\" table:number-rows-spanned=\"2\"/>"
                      "<table:table-cell table:number-columns-spanned=\"2\" table:number-rows-spanned=\"1\"/>")),
            &all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].merged, (std::vector<Rect>{{4294967295u, 2, 4294967295u, 3}}));
}

// A table closed in its own tag still makes a sheet, and one without a name is given one, here
// "sheet1" for the second table. The spanning cell is the third in its row, so 2 columns and 3
// rows give row 1, column 3 to row 3, column 4. A span of 1 by 1 is no merge.
TEST(OdsContent, TablesAndMerges) {
  std::vector<WorkbookSheet> all;
  ods_cells("<table:table table:name=\"Data\"/><table:table>" +
                row(fcell("0") + fcell("0") +
                    "<table:table-cell table:number-columns-spanned=\"2\" table:number-rows-spanned=\"3\"/>"
                    "<table:table-cell table:number-columns-spanned=\"1\" table:number-rows-spanned=\"1\"/>") +
                "</table:table>",
            &all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "Data");
  EXPECT_EQ(all[1].name, "sheet1");
  EXPECT_EQ(all[1].merged, (std::vector<Rect>{{1, 3, 3, 4}}));
  EXPECT_TRUE(all[1].hidden_rows.empty());
}

TEST(OdsContent, SpaceRunsAreBounded) {
  std::string cells;
  // Each cell asks for 4,000,000,000 blanks in a few bytes of markup. If a run were built at the
  // length it asks for, one cell alone would need about 4 GB before a budget could stop it.
  for (int i = 0; i < 2000; ++i) cells += scell("<text:p><text:s text:c=\"4000000000\"/></text:p>");
  LoadLimits limits;
  limits.text_left = 3u << 20;  // each run is cut to 1 MiB, three fit
  auto r = parse_ods_content(table(row(cells)), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "workbook text exceeds 1024 MiB in total");
}

// A date cell is read by what its data style shows, found through its own
// style, its row's default or its column's: a date style with a time part
// gives a number, midnight included; a date style without one a Date of a
// whole day; a value with no data style goes by its form.
TEST(OdsContent, DataStylesDecideDatesOnEveryPath) {
  // N1 shows hours and N5 seconds, so both count as date-times, while N2 is a plain date. ce5
  // reaches N5 through its parent ce6. The others test a lookup that finds nothing: ce7 has a
  // parent that does not exist, ce8 names the absent N9, ce9 belongs to the column family, and
  // loop is its own parent, so following parents has to end by itself.
  const std::string styles =
      "<office:automatic-styles>"
      "<number:date-style style:name=\"N1\"><number:day/><number:text>.</number:text><number:month/>"
      "<number:text> </number:text><number:hours/><number:text>:</number:text><number:minutes/></number:date-style>"
      "<number:date-style style:name=\"N2\"><number:year/><number:text>-</number:text><number:month/>"
      "<number:text>-</number:text><number:day/></number:date-style>"
      "<number:time-style style:name=\"N3\"><number:hours/></number:time-style>"
      "<number:number-style style:name=\"N4\"><number:number/></number:number-style>"
      "<number:date-style style:name=\"N5\"><number:seconds/></number:date-style>"
      "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
      "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
      "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>"
      "<style:style style:name=\"ce4\" style:family=\"table-cell\" style:data-style-name=\"N4\"/>"
      "<style:style style:name=\"ce5\" style:family=\"table-cell\" style:parent-style-name=\"ce6\"/>"
      "<style:style style:name=\"ce6\" style:family=\"table-cell\" style:data-style-name=\"N5\"/>"
      "<style:style style:name=\"ce7\" style:family=\"table-cell\" style:parent-style-name=\"Missing\"/>"
      "<style:style style:name=\"ce8\" style:family=\"table-cell\" style:data-style-name=\"N9\"/>"
      "<style:style style:name=\"ce9\" style:family=\"table-column\" style:data-style-name=\"N1\"/>"
      "<style:style style:name=\"loop\" style:family=\"table-cell\" style:parent-style-name=\"loop\"/>"
      "</office:automatic-styles>";
  // Without a style argument the cell has no style attribute, which is what lets the row's or the
  // column's default apply. The paragraph is always "x", so a wrong use of the text would show in
  // the result.
  auto date = [](const char* value, const char* style = nullptr) {
    std::string s = style ? std::string(" table:style-name=\"") + style + "\"" : "";
    return "<table:table-cell" + s + " office:value-type=\"date\" office:date-value=\"" + value +
           "\"><text:p>x</text:p></table:table-cell>";
  };
  const char* day = "2024-01-15";
  // Row 1 gives each style the same day. Row 2 has values with a time part, midnight among them.
  // Row 3 has no styles of its own and shows the column defaults, and row 4 has a row default that
  // competes with a cell style and with the column.
  std::string rows =
      row(date(day, "ce1") + date(day, "ce2") + date(day, "ce3") + date(day, "ce4") + date(day, "ce5") +
          date(day, "ce7") + date(day, "ce8") + date(day, "ce9") + date(day, "loop") + date(day)) +
      row(date("2024-01-15T06:00:00", "ce2") + date("2024-01-15T06:00:00") + date("2024-01-15T00:00:00", "ce2") +
          date("2024-01-15T00:00:00") + date("2024-01-15T00:00:00", "ce1")) +
      row(date(day) + date(day) + date(day) + date(day)) +
      "<table:table-row table:default-cell-style-name=\"ce1\">" + date(day, "ce2") + date(day) + "</table:table-row>";
  // Column 1 defaults to ce1, columns 2 and 3 to ce2 through a repeat inside a group, and column 4
  // has no default. Column 10 of the first row is past the described columns and has none either.
  const std::string columns =
      "<table:table-column table:default-cell-style-name=\"ce1\"/>"
      "<table:table-columns><table:table-column table:number-columns-repeated=\"2\" "
      "table:default-cell-style-name=\"ce2\"/></table:table-columns><table:table-column/>";
  const std::string xml = "<office:document-content>" + styles + "<office:body><office:spreadsheet>" +
                          "<table:table table:name=\"T\">" + columns + rows + "</table:table>" +
                          "</office:spreadsheet></office:body></office:document-content>";
  // Indexed by the quick flag: element 0 is the plain twin's result and element 1 the quick
  // walker's.
  std::string seen[2];
  for (bool quick : {false, true}) {
    LoadLimits limits;
    auto r = parse_ods_content(xml, limits, {.quick = quick});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    seen[quick] = dump((*r)[0]);
  }
  EXPECT_EQ(seen[1], seen[0]);
  // Comparing the two reads is not enough, since both could be wrong in the same way, so the
  // result is also fixed here. In row 2 midnight is a Date under ce2 but the number 45306 under
  // ce1 and with no style. In row 4 the first cell's own ce2 wins over the row's ce1, and the
  // second takes ce1 from the row although its column says ce2.
  EXPECT_EQ(seen[1],
            "1,1=I45306 1,2=D45306 1,3=I45306 1,4=I45306 1,5=I45306 1,6=D45306 1,7=D45306 1,8=D45306 1,9=D45306 "
            "1,10=D45306 "
            "2,1=F45306.250000 2,2=F45306.250000 2,3=D45306 2,4=I45306 2,5=I45306 "
            "3,1=I45306 3,2=D45306 3,3=D45306 3,4=D45306 "
            "4,1=D45306 4,2=I45306");
}

// --- whole files -------------------------------------------------------------

std::string workbook_xml(const std::string& sheets) {
  return "<workbook xmlns:r=\"rel\"><sheets>" + sheets + "</sheets></workbook>";
}
std::string rels_xml(const std::string& rels) { return "<Relationships>" + rels + "</Relationships>"; }
// The Type ends in "worksheet", which is what sets it apart from the chart sheet used below. The
// loads succeed with the made-up host in front, so the reader does not ask for the full standard
// name.
std::string ws_rel(const char* id, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"http://x/officeDocument/2006/relationships/worksheet\" Target=\"" +
         target + "\"/>";
}

// Joins the sheet list to the parts through the relationship ids. Sheets come out in the order of
// the workbook, with Zeta before Alpha, and two entries may lead to the same part.
TEST(XlsxFile, SheetListAndRelationships) {
  // A target with a leading slash starts at the archive's root, and one without it is taken from
  // the xl folder, so rId1 and rId4 both mean sheet1.xml. Chart has another relationship type and
  // NoRel an id that is not listed, so both are left out. The entry named Open, written with a
  // separate end tag, is not listed either. That leaves 3 of 6.
  std::string zip = make_zip({
      {"xl/workbook.xml",
       workbook_xml("<sheet name=\"Zeta\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Alpha &amp; B\" r:id=\"rId2\"/>"
                    "<sheet name=\"Chart\" r:id=\"rId3\"/><sheet name=\"NoRel\" r:id=\"rId9\"/>"
                    "<sheet name=\"Open\" r:id=\"rId1\"></sheet><sheet name=\"Again\" r:id=\"rId4\"/>")},
      {"xl/_rels/workbook.xml.rels",
       rels_xml(ws_rel("rId1", "/xl/worksheets/sheet1.xml") + ws_rel("rId2", "worksheets/sheet2.xml") +
                "<Relationship Id=\"rId3\" Type=\"http://x/chartsheet\" Target=\"chartsheets/c.xml\"/>" +
                ws_rel("rId4", "worksheets/sheet1.xml"))},
      {"xl/sharedStrings.xml", "<sst><si><t>s0</t></si></sst>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
      {"xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>2</v></c></row></sheetData></worksheet>"},
  });
  // The extension is in capitals on purpose: the format is chosen without regard to case.
  auto r = read_workbook(write_temp("list.XLSM", zip));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].name, "Zeta");
  EXPECT_EQ(dump((*r)[0]), "1,1=S's0'");
  EXPECT_EQ((*r)[1].name, "Alpha & B");
  EXPECT_EQ(dump((*r)[1]), "2,2=I2");
  EXPECT_EQ((*r)[2].name, "Again");
  EXPECT_EQ(dump((*r)[2]), "1,1=S's0'");
}

// Pins the exact error texts. A part the reader cannot do without fails the load with its name in
// front, while a sheet entry with no matching relationship is just skipped.
TEST(XlsxFile, Failures) {
  std::string only_rels = make_zip({{"xl/_rels/workbook.xml.rels", rels_xml("")}});
  auto a = read_workbook(write_temp("a.xlsx", only_rels));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "xl/workbook.xml: specified file not found in archive");

  std::string only_wb = make_zip({{"xl/workbook.xml", workbook_xml("")}});
  auto b = read_workbook(write_temp("b.xlsx", only_wb));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "xl/_rels/workbook.xml.rels: specified file not found in archive");

  // Every sheet skipped (none has a worksheet relationship): an empty list,
  // no failure.
  std::string skipped = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId2\"/>")},
                                  {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/nope.xml"))}});
  auto c = read_workbook(write_temp("c.xlsx", skipped));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->empty());

  // A worksheet named and not held fails the load, naming the part.
  std::string gone = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>"
                                                                "<sheet name=\"T\" r:id=\"rId2\"/>")},
                               {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml") +
                                                                       ws_rel("rId2", "worksheets/nope.xml"))},
                               {"xl/worksheets/s.xml", "<worksheet/>"}});
  // The first sheet can be read, but the load gives an error and not a list with one sheet.
  auto e = read_workbook(write_temp("e.xlsx", gone));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "xl/worksheets/nope.xml: specified file not found in archive");

  // None of these files is written first. The error is about the format and not about a missing
  // file, so the extension is judged before the file is opened. "x.xlsx.bak" shows that the last
  // extension counts, and "xls" that a name without a dot has none.
  for (const char* name : {"x.xls", "x.xlsx.bak", "x.csv", "xls", "x"}) {
    auto r = read_workbook(name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("unsupported file format: ") + name);
  }
  // With an accepted extension the file is opened, and the system's own error for a missing file,
  // number 2, comes through.
  auto missing = read_workbook(temp_dir() + "/missing.XLSX");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  std::string ods_without_content = make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true}});
  auto d = read_workbook(write_temp("d.ODS", ods_without_content));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "content.xml: specified file not found in archive");
}

// Where to cut a text of `size` bytes: every `step` bytes, then each of the
// last bytes (inside the closing tags), then not at all (`size`).
std::vector<size_t> cut_points(size_t size, size_t step) {
  // For size 100 and step 61 the first loop gives only 1, since 62 + 48 is past 100, and the
  // second gives 52 to 100, so there are 50 points. A size of 48 or less is cut at each byte from
  // 1. The cut at 0 is not made here: an empty text has another error, and the tests check it
  // separately.
  std::vector<size_t> at;
  for (size_t cut = 1; cut + 48 < size; cut += step) at.push_back(cut);
  for (size_t cut = size > 48 ? size - 48 : 1; cut <= size; ++cut) at.push_back(cut);
  return at;
}

// A text that stops early must fail and not come back as a shorter table, wherever the cut is:
// between rows, inside a tag, or in the closing tags after the last cell.
TEST(OdsContent, ContentCutShortFailsOnEveryPath) {
  // The random table is plain ASCII, so a cut cannot fall inside a character, and the error is
  // about the missing end and not about UTF-8.
  const std::string whole = "<office:document-content><office:body><office:spreadsheet>" + random_ods_table() +
                            "</office:spreadsheet></office:body></office:document-content>";
  for (size_t cut : cut_points(whole.size(), 4999)) {
    for (bool quick : {true, false}) {
      LoadLimits limits;
      auto r = parse_ods_content(whole.substr(0, cut), limits, {.quick = quick});
      // The last cut point is the whole size. It is the control: the same text uncut has to load
      // on both paths, which shows that the failures come from the cuts.
      if (cut == whole.size()) {
        EXPECT_TRUE(r);
        continue;
      }
      ASSERT_FALSE(r) << "cut at " << cut;
      EXPECT_EQ(r.error(), "content.xml: " + std::string(kPartCutShort));
    }
  }
  // A text without any element has its own error, apart from the one for a text cut short. A part
  // with nothing but its declaration counts as such a text.
  for (const std::string rootless : {"", "<?xml version=\"1.0\"?>\n"}) {
    for (bool quick : {true, false}) {
      LoadLimits limits;
      auto r = parse_ods_content(rootless, limits, {.quick = quick});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "content.xml: " + std::string(kPartNoRoot));
    }
  }
}

TEST(XlsxFile, LargePartsReadInPiecesMatchTheWholeText) {
  // Parts of several pieces, with characters and elements across every cut.
  std::string data, content;
  // Each of the 6000 rows holds five cells, and its number is part of the values, so a lost,
  // doubled or shifted piece shows in the comparison. The strings have characters of two and three
  // bytes, and the .ods content one of four, which gives cuts the chance to fall inside a
  // character. The index r % 3 stays within the three shared strings.
  for (uint32_t r = 1; r <= 6000; ++r) {
    std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"s\"><v>" +
            std::to_string(r % 3) + "</v></c><c r=\"C" + n + "\" t=\"str\"><v>caf\xC3\xA9 \xE2\x82\xAC" + n +
            " &amp; " + n + "</v></c><c r=\"D" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>" +
            "<c r=\"E" + n + "\"><v>" + n + ".25</v></c></row>";
    content += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + n +
               "\"/><table:table-cell office:value-type=\"string\"><text:p>\xF0\x9F\x98\x80 " + n +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" + n +
               ".5\"><text:p>" + n + ",5</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
               "<text:p>&lt;" + n + "&gt;</text:p></table:table-cell></table:table-row>";
  }
  std::string sheet = "<worksheet><sheetData>" + data + "</sheetData></worksheet>";
  // 3 << 18 bytes are 768 KiB. The assertion keeps the part large, so that a change to the rows
  // cannot quietly turn this into a test of a part read in one go.
  ASSERT_GT(sheet.size(), 3u << 18);
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/sheet1.xml"))},
                              {"xl/sharedStrings.xml", "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>"},
                              {"xl/worksheets/sheet1.xml", sheet}});
  auto r = read_workbook(write_temp("big.xlsx", zip));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  // 6000 rows of 5 cells. The count is checked apart from the dump, whose long mismatch would be
  // hard to read.
  EXPECT_EQ((*r)[0].cells.size(), 30000u);
  // The reference is the same text parsed whole. The package's shared strings are the default
  // table of sheet_cells, so the indexes mean the same strings on both sides.
  EXPECT_EQ(dump((*r)[0]), sheet_cells(data));

  std::string doc = "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"T\">" +
                    content + "</table:table></office:spreadsheet></office:body></office:document-content>";
  // The feed hands a part to a worker from this size on, so the .ods content has to be longer for
  // the test to cover that path.
  ASSERT_GT(doc.size(), kFeedWorkerFrom);
  auto o = read_workbook(write_temp("big.ods", make_zip({{"content.xml", doc}})));
  ASSERT_TRUE(o) << o.error();
  ASSERT_EQ(o->size(), 1u);
  // 6000 rows of 4 cells.
  EXPECT_EQ((*o)[0].cells.size(), 24000u);
  EXPECT_EQ(dump((*o)[0]), ods_cells("<table:table table:name=\"T\">" + content + "</table:table>"));
}

TEST(XlsxFile, DamageLateInALargePartFailsTheLoad) {
  std::string data;
  for (uint32_t r = 1; r <= 20000; ++r) data += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
  // The byte FF does not occur in valid UTF-8. It comes after 20,000 good rows, about 700 KB, so
  // cells have been read by the time it is found, and the load still has to fail as a whole.
  data += "<row><c t=\"str\"><v>\xFF</v></c></row>";
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/sheet1.xml"))},
                              {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + data + "</sheetData></worksheet>"}});
  auto r = read_workbook(write_temp("late.xlsx", zip));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xl/worksheets/sheet1.xml: stream did not contain valid UTF-8");
}

// Takes the limits by value, so what a load uses up does not reach the caller. The tests change
// one field and call again without setting up the rest. The archive handle lives until the sheets
// have been returned.
Result<std::vector<WorkbookSheet>> read_with_limits(const std::string& zip, LoadLimits limits) {
  QV_TRY(ZipHandle za, zip_open_file(write_temp("limits.xlsx", zip)));
  return read_xlsx_archive(za.get(), limits);
}

TEST(XlsxFile, SharedPartIsChargedForEveryUse) {
  // Many sheets pointing at one part: read once, but each use counts toward
  // the per-load budget (lowered here through the limits).
  std::string sheets;
  // Forty sheets share one relationship id, so the archive stays tiny while the sheets it asks for
  // add up.
  for (int i = 0; i < 40; ++i) sheets += "<sheet name=\"S" + std::to_string(i) + "\" r:id=\"rId1\"/>";
  std::string part = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml(sheets)},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                              {"xl/worksheets/s.xml", part}});
  LoadLimits limits;
  // The workbook and relationship parts take about 1,400 of the 2,000 bytes. What is left of them
  // covers the fortieth use of the 85-byte part, and the 39 sizes pay for the others.
  limits.read.remaining = 2000 + 39 * part.size();
  auto ok = read_with_limits(zip, limits);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 40u);
  EXPECT_EQ(ok->back().name, "S39");
  EXPECT_EQ(dump(ok->back()), "1,1=I1");
  // 20 sizes and the same spare bytes run out before the fortieth use. If the part were charged
  // once, this load would pass as well.
  limits.read.remaining = 2000 + 20 * part.size();
  auto r = read_with_limits(zip, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xl/worksheets/s.xml: workbook parts exceed 1024 MiB in total");
}

// A part that would pass the load's budget fails the load, naming the part
// and the limit; it is never cut short.
TEST(XlsxFile, PartsPastTheBudgetFailNamingThePart) {
  // 100 cells make the sheet part nearly 3,000 bytes and the string makes its part just over
  // 5,000. Both are larger than what the 1000 spare bytes leave, so each budget below ends in the
  // part it is meant for.
  std::string cells;
  for (int i = 1; i <= 100; ++i) cells += "<c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>0</v></c>";
  std::string sheet = "<worksheet><sheetData>" + cells + "</sheetData></worksheet>";
  std::string sst = "<sst><si><t>" + std::string(5000, 'x') + "</t></si></sst>";
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                              {"xl/sharedStrings.xml", sst},
                              {"xl/worksheets/s.xml", sheet}});
  // The parts are charged in the order they are read, so the name in the error moves with the
  // budget. 1000 covers the workbook and relationships but not the strings. With the strings paid
  // for, the sheet is the next to fail, and with both paid for the load succeeds.
  const struct {
    uint64_t budget;
    const char* want;
  } cases[] = {
      {1000, "xl/sharedStrings.xml: workbook parts exceed 1024 MiB in total"},
      {1000 + sst.size(), "xl/worksheets/s.xml: workbook parts exceed 1024 MiB in total"},
      {1000 + sst.size() + sheet.size(), nullptr},
  };
  for (const auto& c : cases) {
    LoadLimits limits;
    limits.read.remaining = c.budget;
    auto r = read_with_limits(zip, limits);
    if (!c.want) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->size(), 1u);
      continue;
    }
    ASSERT_FALSE(r) << c.budget;
    EXPECT_EQ(r.error(), c.want);
  }
  // The same rule for .ods, which has one part to charge. The budget of 10 bytes is less than the
  // content, so the load fails on the budget whatever the markup says.
  auto za = zip_open_file(write_temp("budget.ods", make_zip({{"content.xml", table(row(fcell("1")))}})));
  ASSERT_TRUE(za);
  LoadLimits limits;
  limits.read.remaining = 10;
  auto o = read_ods_archive(za->get(), limits);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "content.xml: workbook parts exceed 1024 MiB in total");
}

// One string of 100 bytes used by 30 cells makes 3000 bytes of text in the sheet. The text budget
// counts the copies and not the table, so 3000 is just enough and 2999 is not.
TEST(XlsxFile, SharedStringFanOutIsBounded) {
  std::string cells;
  for (int i = 1; i <= 30; ++i) cells += "<c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>0</v></c>";
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                              {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(100, 'x') + "</t></si></sst>"},
                              {"xl/worksheets/s.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>"}});
  LoadLimits limits;
  limits.text_left = 3000;
  ASSERT_TRUE(read_with_limits(zip, limits));
  limits.text_left = 2999;
  auto r = read_with_limits(zip, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xl/worksheets/s.xml: workbook text exceeds 1024 MiB in total");
}

// --- dates ---------------------------------------------------------------------

// Styles by index: 0 General, 1 built-in 14, 2 built-in 22 (a date-time),
// 3 yyyy-mm-dd, 4 hh:mm, 5 [h]:mm, 6 a quoted d, 7 a long date with a locale,
// 8 built-in 17, 9 built-in 15, 10 a date with hours, 11 built-in 14 written
// with children, 12 built-in 16 given a code of its own.
const std::string kDateStyles =
    "<styleSheet><numFmts count=\"6\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"hh:mm\"/><numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"&quot;d&quot;0.00\"/>"
    "<numFmt numFmtId=\"168\" formatCode=\"[$-409]mmmm d, yyyy;@\"/>"
    "<numFmt numFmtId=\"169\" formatCode=\"dd/mm/yyyy\\ hh\"/><numFmt numFmtId=\"16\" formatCode=\"0.00\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"13\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"17\"/>"
    "<xf numFmtId=\"15\"/><xf numFmtId=\"169\"/><xf numFmtId=\"14\" applyAlignment=\"1\"><alignment/></xf>"
    "<xf numFmtId=\"16\"/></cellXfs>"
    "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"0\" formatCode=\"yyyy\"/></dxf></dxfs></styleSheet>";

// Builds a one-sheet package with the styles above. workbook_pr is markup that goes in front of
// the sheet list and serves to switch the date system. The string table has a single entry, so a
// cell of type s may only use index 0.
std::string dated_package(const std::string& sheet_data, const std::string& workbook_pr = "") {
  return make_zip({{"xl/workbook.xml", "<workbook xmlns:r=\"rel\">" + workbook_pr +
                                           "<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
                   {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                   {"xl/sharedStrings.xml", "<sst><si><t>text</t></si></sst>"},
                   {"xl/styles.xml", kDateStyles},
                   {"xl/worksheets/s.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"}});
}

// The cells of the package's one sheet, read by the quick walker and by its
// plain twin, which must agree.
std::string dated_cells(const std::string& zip) {
  // Indexed by the quick flag, like the pair in the .ods style test.
  std::string seen[2];
  for (bool quick : {true, false}) {
    // The archive is opened anew for each walker and the limits are new as well, so the second
    // read starts from the same state as the first.
    auto za = zip_open_file(write_temp("dates.xlsx", zip));
    EXPECT_TRUE(za);
    if (!za) return "(no archive)";
    LoadLimits limits;
    auto r = read_xlsx_archive(za->get(), limits, {.quick = quick});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    // A load that fails or gives another number of sheets becomes "(none)", which no expected
    // string equals, so the caller's comparison fails too.
    seen[quick] = r && r->size() == 1 ? dump((*r)[0]) : "(none)";
  }
  EXPECT_EQ(seen[0], seen[1]);
  return seen[1];
}

// value is the raw text of the v element, so a caller can pass blanks or an ISO date. With no type
// the t attribute is left out altogether, which is the usual form of a number.
std::string styled(const char* ref, const char* style, const char* value, const char* type = nullptr) {
  std::string t = type ? std::string(" t=\"") + type + "\"" : "";
  return std::string("<c r=\"") + ref + "\" s=\"" + style + "\"" + t + "><v>" + value + "</v></c>";
}

// The style index of a cell leads through cellXfs to a number format, and the format decides
// whether the number is a day. The styles part also has an xf under cellStyleXfs and a format
// under dxfs. If the first were counted, the indexes would shift and style 0 would make dates, and
// if the second were used, General would show a year.
TEST(XlsxDates, NumberFormatsMakeDates) {
  // Style 12 uses the built-in id 16, which this file defines as 0.00, so the file's own code wins
  // and M1 stays a number. In row 4 index 99 is past the 13 styles, and "x" and "" are no numbers,
  // so those cells keep 45000 as an integer. "+1" is read as 1, &#49; is the digit 1, and of two s
  // attributes the first counts.
  const std::pair<std::string, const char*> cases[] = {
      // Each style with 45000: only date formats without a time make a Date.
      {"<row r=\"1\">" + styled("A1", "0", "45000") + styled("B1", "1", "45000") + styled("C1", "2", "45000") +
           styled("D1", "3", "45000") + styled("E1", "4", "45000") + styled("F1", "5", "45000") +
           styled("G1", "6", "45000") + styled("H1", "7", "45000") + styled("I1", "8", "45000") +
           styled("J1", "9", "45000") + styled("K1", "10", "45000") + styled("L1", "11", "45000") +
           styled("M1", "12", "45000") + "</row>",
       "1,1=I45000 1,2=D45000 1,3=I45000 1,4=D45000 1,5=I45000 1,6=I45000 1,7=I45000 1,8=D45000 1,9=D45000 "
       "1,10=D45000 1,11=I45000 1,12=D45000 1,13=I45000"},
      // Whole days from 1900-01-01 to 9999-12-31 only; a date-time stays a number.
      {"<row r=\"2\">" + styled("A2", "1", "0") + styled("B2", "1", "1") + styled("C2", "1", "2958465") +
           styled("D2", "1", "2958466") + styled("E2", "1", "-5") + styled("F2", "1", "45000.5") +
           styled("G2", "1", "1.0") + styled("H2", "1", " 60 ") + "</row>",
       "2,1=I0 2,2=D1 2,3=D2958465 2,4=I2958466 2,5=I-5 2,6=F45000.500000 2,7=D1 2,8=D60"},
      // Other kinds keep their kind; an ISO date cell takes its style too.
      {"<row r=\"3\">" + styled("A3", "1", "0", "s") + styled("B3", "1", "1", "b") + styled("C3", "1", "45000", "str") +
           styled("D3", "1", "2024-01-31", "d") + styled("E3", "0", "2024-01-31", "d") +
           styled("F3", "1", "2024-01-31T12:00:00", "d") + styled("G3", "1", "45000", "n") + "</row>",
       "3,1=S'text' 3,2=B1 3,3=S'45000' 3,4=D45322 3,5=I45322 3,6=F45322.500000 3,7=D45000"},
      // Styles that are not there, or not numbers; a prefixed name, escaped
      // values and other shapes take the events, with the same result.
      {"<row r=\"4\">" + styled("A4", "99", "45000") + styled("B4", "x", "45000") + styled("C4", "", "45000") +
           "<c r=\"D4\" x:s=\"1\"><v>45000</v></c><c r=\"E4\" s=\"&#49;\"><v>45000</v></c>"
           "<c r=\"F4\"\ts=\"1\"><v>45000</v></c><c r=\"G4\" s=\"1\" s=\"0\"><v>45000</v></c>"
           "<c s=\"3\" r=\"H4\"><v>45000</v></c><c r=\"I4\" s=\"+1\"><v>45000</v></c></row>",
       "4,1=I45000 4,2=I45000 4,3=I45000 4,4=D45000 4,5=D45000 4,6=D45000 4,7=D45000 4,8=D45000 4,9=D45000"},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(dated_cells(dated_package(data)), want) << data;
}

// The random rows, whose style 3 shows dates: the quick walker, its plain
// twin and the events (a tab after each cell's name) store the same.
TEST(XlsxDates, RandomRowsAgreeOnEveryPath) {
  // Their shared-string cells refer to strings no package holds, which fails
  // a load: here they are formula texts instead.
  std::string xml = random_xlsx_rows();
  // Replaces the 6 bytes of the attribute, blank included. The search starts from the front each
  // time and still ends, because the new text has no quote straight after the s and does not match
  // again.
  for (size_t at; (at = xml.find(" t=\"s\"")) != std::string::npos;) xml.replace(at, 6, " t=\"str\"");
  // Made after the replacement, so that both texts differ in the tabs alone.
  const std::string events = tab_after_cell_names(xml);
  std::string quick = dated_cells(dated_package(xml));
  // Shows that the rows do contain a cell with style 3 and the value 12. Without one the paths
  // could agree although no date was ever made. The blank at the end keeps a longer number from
  // matching.
  EXPECT_NE(quick.find("=D12 "), std::string::npos);
  EXPECT_EQ(dated_cells(dated_package(events)), quick);
}

// The shift applies where the style shows a date, with or without a time. It is added before the
// range is tested, so a number can become a Date or stop being one because of it.
TEST(XlsxDates, The1904DateSystemIsRebased) {
  // Dates and date-times (styles 1, 2 and 10) count from 1904: each number
  // moves by 1,462 days; times (4, 5), other numbers and ISO dates stay.
  std::string data = "<row r=\"1\">" + styled("A1", "1", "0") + styled("B1", "1", "43538") + styled("C1", "0", "43538") +
                     styled("D1", "1", "-1461") + styled("E1", "1", "-1462") + styled("F1", "1", "2957004") +
                     styled("G1", "1", "2024-01-31", "d") + styled("H1", "1", "43538.25") +
                     styled("I1", "2", "43538.5") + styled("J1", "10", "43538") + styled("K1", "4", "0.25") +
                     styled("L1", "5", "1.5") + styled("M1", "2", "2024-01-31T12:00:00", "d") + "</row>";
  // A1 is 0 + 1462 and becomes a Date, though 0 is none without the shift. D1 reaches day 1, E1
  // stops at 0 and F1 passes the last day, so the last two are integers. J1 moves to 45000 but
  // stays a number, since style 10 shows hours. C1 has the same number and no date format, so it
  // does not move.
  const char* rebased =
      "1,1=D1462 1,2=D45000 1,3=I43538 1,4=D1 1,5=I0 1,6=I2958466 1,7=D45322 1,8=F45000.250000 1,9=F45000.500000 "
      "1,10=I45000 1,11=F0.250000 1,12=F1.500000 1,13=F45322.500000";
  EXPECT_EQ(dated_cells(dated_package(data, "<workbookPr date1904=\"1\"/>")), rebased);
  // The same result with a prefixed element, the word "true" and a separate end tag.
  EXPECT_EQ(dated_cells(dated_package(data, "<x:workbookPr date1904=\"true\" codeName=\"B\"></x:workbookPr>")), rebased);
  EXPECT_EQ(dated_cells(dated_package(data, "<workbookPr date1904=\"0\"/>")),
            "1,1=I0 1,2=D43538 1,3=I43538 1,4=I-1461 1,5=I-1462 1,6=D2957004 1,7=D45322 1,8=F43538.250000 "
            "1,9=F43538.500000 1,10=I43538 1,11=F0.250000 1,12=F1.500000 1,13=F45322.500000");
}

// The styles part may be absent, and then style 1 means nothing and 45000 stays an integer. Being
// absent differs from being damaged, which fails the load.
TEST(XlsxDates, WithoutStylesNumbersStayNumbers) {
  std::string zip = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                              {"xl/worksheets/s.xml", "<worksheet><sheetData><row r=\"1\">" + styled("A1", "1", "45000") +
                                                          "</row></sheetData></worksheet>"}});
  EXPECT_EQ(dated_cells(zip), "1,1=I45000");
  // A damaged styles part fails the load, naming it.
  std::string bad = make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                              {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                              {"xl/styles.xml", kDateStyles, true},
                              {"xl/worksheets/s.xml", "<worksheet/>"}});
  // The format code is searched for in the archive's own bytes, so the styles entry has to be held
  // there uncompressed. The assertion guards that.
  size_t at = bad.find("yyyy-mm-dd");
  ASSERT_NE(at, std::string::npos);
  // Changes one byte and keeps the length, so the entry can still be found and read to its end,
  // and the checksum is what gives the damage away.
  bad[at] = 'Y';
  auto r = read_workbook(write_temp("bad_styles.xlsx", bad));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xl/styles.xml: Invalid checksum");
}

// A part cut anywhere before its last end tag fails the load naming it, on
// the quick walkers and their plain twins alike; the parts it needs beside
// the sheets (workbook, relationships, shared strings, styles) too. Cut
// down to its declaration, or to nothing, it holds no XML at all.
TEST(XlsxFile, APartCutShortFailsNamingIt) {
  std::string rows = random_xlsx_rows();
  // The random rows contain indexes such as 12, which the three-string table does not have. They
  // would fail the load even uncut, and the control case could not pass.
  for (size_t at; (at = rows.find(" t=\"s\"")) != std::string::npos;) rows.replace(at, 6, " t=\"str\"");
  const std::string sheet = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
  // The sheet has to stay last, at index 4, because the choice of step below goes by that number.
  const std::string parts[][2] = {
      {"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
      {"xl/sharedStrings.xml", "<sst><si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si></sst>"},
      {"xl/styles.xml", kDateStyles},
      {"xl/worksheets/s.xml", sheet},
  };
  for (size_t which = 0; which < std::size(parts); ++which) {
    const std::string& whole = parts[which][1];
    // The sheet is long, so it is cut every 4999 bytes, and the short parts every 61. Each point
    // means a new archive and two loads.
    for (size_t cut : cut_points(whole.size(), which == 4 ? 4999 : 61)) {
      std::vector<Entry> entries;
      for (size_t k = 0; k < std::size(parts); ++k)
        entries.push_back({parts[k][0], k == which ? whole.substr(0, cut) : parts[k][1]});
      // Only one part is cut at a time and the other four are whole, so the name in the error can
      // be checked against the part that was changed.
      std::string zip = make_zip(entries);
      for (bool quick : {true, false}) {
        auto za = zip_open_file(write_temp("cut.xlsx", zip));
        ASSERT_TRUE(za);
        LoadLimits limits;
        auto r = read_xlsx_archive(za->get(), limits, {.quick = quick});
        // At the full size nothing is cut, and the package must load.
        if (cut == whole.size()) {
          EXPECT_TRUE(r) << parts[which][0];
          continue;
        }
        ASSERT_FALSE(r) << parts[which][0] << " cut at " << cut;
        EXPECT_EQ(r.error(), parts[which][0] + ": " + std::string(kPartCutShort));
      }
    }
    // The second text has a declaration and a comment but no element. It must give the no-root
    // error and not the one for a part cut short.
    for (const std::string rootless : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- x -->\n"}) {
      std::vector<Entry> entries;
      for (size_t k = 0; k < std::size(parts); ++k) entries.push_back({parts[k][0], k == which ? rootless : parts[k][1]});
      std::string zip = make_zip(entries);
      for (bool quick : {true, false}) {
        auto za = zip_open_file(write_temp("rootless.xlsx", zip));
        ASSERT_TRUE(za);
        LoadLimits limits;
        auto r = read_xlsx_archive(za->get(), limits, {.quick = quick});
        ASSERT_FALSE(r) << parts[which][0];
        EXPECT_EQ(r.error(), parts[which][0] + ": " + std::string(kPartNoRoot));
      }
    }
  }
}

// --- encodings -------------------------------------------------------------------

TEST(XlsxFile, PartsInUtf16WithTheirMarkAreRead) {
  // The emoji is beyond the 16-bit range and becomes a pair of units in UTF-16, so a piece of this
  // large part may end between the two halves as well as inside a unit.
  std::string rows;
  for (int r = 1; r <= 30000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>\xF0\x9F\x98\x80 caf\xC3\xA9 " +
            std::to_string(r) + "</t></is></c></row>";
  // Just the workbook carries a declaration with an encoding. The other two parts have none, so
  // they are recognised by their byte-order mark.
  const std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                         workbook_xml("<sheet name=\"D\xC3\xA9j\xC3\xA0\" r:id=\"rId1\"/>");
  const std::string rels = rels_xml(ws_rel("rId1", "worksheets/s.xml"));
  const std::string sheet = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
  // Runs once in each byte order. The mark is written by default, and the test below turns it off
  // with a third argument.
  for (bool big : {false, true}) {
    std::string zip = make_zip({{"xl/workbook.xml", utf16(wb, big)},
                                {"xl/_rels/workbook.xml.rels", utf16(rels, big)},
                                {"xl/worksheets/s.xml", utf16(sheet, big)}});
    auto r = read_workbook(write_temp("utf16.xlsx", zip));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].name, "D\xC3\xA9j\xC3\xA0");
    // The UTF-8 form of the same rows, parsed directly, gives the wanted cells, so the conversion
    // must not lose or change a character.
    EXPECT_EQ(dump((*r)[0]), sheet_cells(rows)) << big;
  }
}

TEST(XlsxFile, Utf16WithoutItsMarkOrBrokenFailsNamingThePart) {
  const std::string wb = workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>");
  const std::string rels = rels_xml(ws_rel("rId1", "worksheets/s.xml"));
  const std::string sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
  // Dropping one byte leaves half a unit at the end of the text.
  std::string odd = utf16(sheet, false);
  odd.pop_back();
  std::string lone = utf16(sheet, false);
  // The length is passed because the first byte is zero and would end a plain C string. In
  // little-endian order the two bytes are the unit D800, and the "t" that follows is no low
  // surrogate, so the pair is incomplete.
  lone.insert(lone.size() - 4, std::string("\x00\xD8", 2));  // a high surrogate before the last two units
  const struct {
    std::string wb, rels, sheet;
    const char* want;
  } cases[] = {
      {utf16(wb, false, false), rels, sheet, "xl/workbook.xml: UTF-16 text without a byte-order mark"},
      {wb, utf16(rels, true, false), sheet, "xl/_rels/workbook.xml.rels: UTF-16 text without a byte-order mark"},
      {wb, rels, odd, "xl/worksheets/s.xml: invalid UTF-16 text"},
      {wb, rels, lone, "xl/worksheets/s.xml: invalid UTF-16 text"},
      {wb, rels, utf16(sheet, true), nullptr},
  };
  // In most rows of the table one part is changed and the others are plain UTF-8. The last one is
  // valid and mixes a big-endian sheet with UTF-8 parts, so the encoding is settled part by part.
  for (const auto& c : cases) {
    auto r = read_workbook(write_temp("bad16.xlsx", make_zip({{"xl/workbook.xml", c.wb},
                                                                 {"xl/_rels/workbook.xml.rels", c.rels},
                                                                 {"xl/worksheets/s.xml", c.sheet}})));
    if (!c.want) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(dump(r->at(0)), "1,1=I1");
      continue;
    }
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
  auto o = read_workbook(write_temp("bad16.ods", make_zip({{"content.xml", utf16(table(row(fcell("1"))), false, false)}})));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "content.xml: UTF-16 text without a byte-order mark");
}

// --- the memory a load may take, and stops ------------------------------------------

TEST(LoadLimitsTest, CellsPastTheMemoryFailTheLoad) {
  std::string rows;
  // Two cells in each of 1000 rows. The .xlsx file uses this part for two sheets and so asks for
  // 4000 cells, and the .ods table reaches 2000 through its repeats.
  for (int r = 1; r <= 1000; ++r) rows += "<row><c><v>1</v></c><c><v>2</v></c></row>";
  std::string xlsx = write_temp("memory.xlsx", make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/><sheet name=\"T\" r:id=\"rId1\"/>")},
                                                         {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                                                         {"xl/worksheets/s.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}}));
  std::string ods = write_temp("memory.ods", make_zip({{"content.xml", "<office:document-content><office:body><office:spreadsheet>" +
                                                                        table(rrow("1000", rcell("2", kSeven))) +
                                                                        "</office:spreadsheet></office:body></office:document-content>"}}));
  // The number in the message is the first cell that no longer fits: 1501 when 1500 are allowed.
  // With 3999 allowed the first sheet's 2000 cells fit and the load fails at the 4000th, so cells
  // are counted across sheets. The amounts are below 1 MiB (4000 * 96 is 384,000 bytes) and print
  // as 0 MiB.
  const struct {
    const std::string* path;
    uint64_t cells;  // the memory allows this many
    const char* want;
  } cases[] = {
      {&xlsx, 4000, nullptr},
      {&xlsx, 3999, "xl/worksheets/s.xml: 4000 cells read need more memory than a load may take: 0 MiB"},
      {&xlsx, 1999, "xl/worksheets/s.xml: 2000 cells read need more memory than a load may take: 0 MiB"},
      {&ods, 2000, nullptr},
      {&ods, 1500, "content.xml: 1501 cells read need more memory than a load may take: 0 MiB"},
  };
  for (const auto& c : cases) {
    // The option is in bytes, so the number of cells is multiplied by the charge for one cell.
    // Just at that amount the load still succeeds.
    auto r = read_workbook(*c.path, {.memory = c.cells * kLoadBytesPerCell});
    if (!c.want) {
      EXPECT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.cells;
    EXPECT_EQ(r.error(), std::string(c.want) +
                             " (half this machine's memory, or the room its address-space limit leaves; 96 bytes a cell)"
                             " (os error 12)");
  }
  // Text the cells hold counts too.
  std::string texts = write_temp("texts.xlsx", make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                                                          {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                                                          {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(1000, 'x') + "</t></si></sst>"},
                                                          {"xl/worksheets/s.xml", "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}}));
  // Room for both cells and one copy of the text is too little. The next line gives room for the
  // second copy, and the load passes.
  EXPECT_TRUE(read_workbook(texts, {.memory = 2 * kLoadBytesPerCell + 1000}).has_value() == false);
  EXPECT_TRUE(read_workbook(texts, {.memory = 2 * kLoadBytesPerCell + 2000}));
}

TEST(LoadLimitsTest, TheMachinesMemoryBoundsALoad) {
  // The value depends on the machine, so the test only gives bounds: more than 64 MiB, and not the
  // largest uint64, which would be no limit at all.
  uint64_t limit = load_memory_limit();
  EXPECT_GT(limit, 64ull << 20);
  EXPECT_LT(limit, UINT64_MAX);
}

// The check is a plain function without arguments, so its counter has to live outside the test. It
// is set to 0 before use.
int g_stop_calls = 0;
// Asks for a stop on the first call, so a load ends at the first point where it looks.
bool stop_at_once() {
  ++g_stop_calls;
  return true;
}

TEST(LoadLimitsTest, AStopEndsALoadAndKeepsNothing) {
  std::string rows;
  // The part has to be long enough for the load to look for a stop while it reads. A tiny one
  // might be done before that.
  for (int r = 1; r <= 20000; ++r) rows += "<row><c><v>1</v></c></row>";
  std::string xlsx = write_temp("stop.xlsx", make_zip({{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" r:id=\"rId1\"/>")},
                                                       {"xl/_rels/workbook.xml.rels", rels_xml(ws_rel("rId1", "worksheets/s.xml"))},
                                                       {"xl/worksheets/s.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}}));
  std::string ods = write_temp("stop.ods", make_zip({{"content.xml", "<office:document-content><office:body><office:spreadsheet>" +
                                                                     table(rrow("20000", rcell("2", kSeven))) +
                                                                     "</office:spreadsheet></office:body></office:document-content>"}}));
  // Clears any stop left by an earlier test, so that the counter and the two errors come from this
  // one.
  reset_interrupt();
  g_stop_calls = 0;
  set_interrupt_check(stop_at_once);
  auto x = read_workbook(xlsx);
  auto o = read_workbook(ods);
  // The check is taken out before the first assertion. A failing ASSERT returns from the test at
  // once, and the check would then stay in place and stop the loads of later tests.
  set_interrupt_check(nullptr);
  // Taking out the check does not have to clear a stop already noted, so the state is reset as
  // well. The two loads at the end depend on it.
  reset_interrupt();
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error(), "xl/worksheets/s.xml: Interrupted");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "content.xml: Interrupted");
  // Asks for at least one call and not two, since the state is not reset between the loads.
  EXPECT_GE(g_stop_calls, 1);
  // Without a host that stops, the same files load.
  EXPECT_TRUE(read_workbook(xlsx));
  // Loading the same files again shows that the errors came from the stop and not from the files,
  // and that nothing of it is left over.
  EXPECT_TRUE(read_workbook(ods));
}

}  // namespace
}  // namespace quorvel
