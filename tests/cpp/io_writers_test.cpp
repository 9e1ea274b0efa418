/*
 * Saves small workbooks as .xlsx and .ods and checks what reaches the disk, first as the exact
 * text of the archive's parts and then as the values a reader gets back. A test usually builds its
 * cells with cells_of, saves them under temp_dir, and either picks out a part with entry or
 * compares read_workbook's result with the expected values. The later tests make saves fail or
 * stop and check that the old file keeps its bytes. The tests share one directory and some
 * process-wide state, such as the file-size limit and the interrupt check, so a test that changes
 * these has to put them back before an assertion can return from it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <csignal>
#include <filesystem>

#include <cmath>
#include <limits>

#include <zip.h>

#include "io/readers.h"
#include "io/workbook_io.h"
#include "io/writers.h"
#include "io/zip_archive.h"
#include "io_test_util.h"
#include "types/interrupt.h"

namespace quorvel {
namespace {

using namespace testing_io;

// Cells are given as row, column and value, counted from 1, though some tests pass 0 on purpose.
// No formula is set, and a key given twice keeps its last value.
CellMap cells_of(std::initializer_list<std::tuple<uint32_t, uint32_t, Variant>> list) {
  CellMap m;
  for (const auto& [r, c, v] : list) m[CellKey{r, c}] = CellContent{std::nullopt, v};
  return m;
}

// Entry names and texts of an archive, in archive order.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& path) {
  // This goes through libzip, not the project's own archive reader, so a mistake shared by the
  // project's writer and reader would still show. An archive that cannot be opened is recorded as
  // a failure and gives an empty list.
  std::vector<std::pair<std::string, std::string>> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // The buffer is sized from the entry's uncompressed length, so one read can take the whole
    // text.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    out.emplace_back(st.name, data);
  }
  // Closes the archive without writing anything back.
  zip_discard(za);
  return out;
}

// The archive is opened afresh on each call, so the answer reflects the file as it is now. An
// absent part gives a marker text, which tells it apart from a part that is present but empty.
std::string entry(const std::string& path, const std::string& name) {
  for (auto& [n, d] : entries_of(path))
    if (n == name) return d;
  return "(missing)";
}

// A workbook with one empty sheet still needs the full set of parts, in this order. The shared
// strings and styles are written even though no cell refers to them.
TEST(XlsxWriter, FreshWorkbookParts) {
  std::string path = temp_dir() + "/fresh.xlsx";
  CellMap empty;
  ASSERT_TRUE(save_workbook(path, {{"sheet1", &empty}}));
  auto e = entries_of(path);
  std::vector<std::string> names;
  for (auto& [n, d] : e) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                             "xl/sharedStrings.xml", "xl/styles.xml"}));
  // The length stands in for the full text, so a change to this fixed part has to change the
  // number as well.
  EXPECT_EQ(entry(path, "_rels/.rels").size(), 299u);
  std::string styles = entry(path, "xl/styles.xml");
  for (const char* part : {"<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                           "<fill><patternFill patternType=\"gray125\"/></fill></fills>",
                           "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"})
    EXPECT_NE(styles.find(part), std::string::npos) << part;
  // An empty sheet keeps its sheetData element, with no rows inside.
  EXPECT_EQ(entry(path, "xl/worksheets/sheet1.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
            "<sheetData>\n</sheetData>\n</worksheet>\n");
  EXPECT_EQ(entry(path, "xl/sharedStrings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"0\">\n"
            "</sst>\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
}

TEST(XlsxWriter, SheetRowsAndSharedStrings) {
  // The archive sheet is saved first and so fills the shared table first. Its error cell accounts
  // for #N/A standing at index 1, ahead of the data sheet's own texts.
  CellMap archive = cells_of({{1, 1, Variant("x")}, {2, 2, Variant(ExcelError::NA)}});
  // The cells cover the edges of the grid and of the values: row 0, which lies outside the sheet,
  // the last column 16384, an empty value, and floats that are not finite.
  CellMap data = cells_of({{0, 3, Variant("only in table")},
                           {5, 28, Variant(int64_t{-7})},
                           {5, 16384, Variant(0.1)},
                           {6, 1, Variant(2.0)},
                           {6, 2, Variant(true)},
                           {6, 3, Variant(Date{45000})},
                           {6, 4, Variant("#N/A")},
                           {6, 5, Variant("x")},
                           {7, 1, Variant()},
                           {8, 1, Variant(std::numeric_limits<double>::quiet_NaN())},
                           {8, 2, Variant(-std::numeric_limits<double>::infinity())},
                           {9, 1, Variant("a<b & \"c\"")}});
  std::string path = temp_dir() + "/rows.xlsx";
  ASSERT_TRUE(save_workbook(path, {{"archive", &archive}, {"d&ta", &data}}));
  // The table spans both sheets and holds a text once: x is used on each sheet but has the single
  // index 0. Both counts are 4, the number of distinct texts and not of uses. The text in row 0 is
  // listed although its cell is not written to the sheet.
  EXPECT_EQ(entry(path, "xl/sharedStrings.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">\n"
            "<si><t>x</t></si>\n<si><t>#N/A</t></si>\n<si><t>only in table</t></si>\n"
            "<si><t>a&lt;b &amp; &quot;c&quot;</t></si>\n</sst>\n");
  // Column 28 becomes AB, one full alphabet of 26 plus 2, and 16384 becomes XFD. Row 7 holds just
  // an empty value, so its row element is written without a cell. NaN and infinity have no number
  // form here and become #NUM! error cells, while the text #N/A stays a string, index 1.
  EXPECT_EQ(entry(path, "xl/worksheets/sheet2.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
            "<sheetData>\n"
            "<row r=\"5\">\n<c r=\"AB5\"><v>-7</v></c>\n<c r=\"XFD5\"><v>0.1</v></c>\n</row>\n"
            "<row r=\"6\">\n<c r=\"A6\"><v>2</v></c>\n<c r=\"B6\" t=\"b\"><v>1</v></c>\n<c r=\"C6\" s=\"1\"><v>45000</v></c>\n"
            "<c r=\"D6\" t=\"s\"><v>1</v></c>\n<c r=\"E6\" t=\"s\"><v>0</v></c>\n</row>\n"
            "<row r=\"7\">\n</row>\n"
            "<row r=\"8\">\n<c r=\"A8\" t=\"e\"><v>#NUM!</v></c>\n<c r=\"B8\" t=\"e\"><v>#NUM!</v></c>\n</row>\n"
            "<row r=\"9\">\n<c r=\"A9\" t=\"s\"><v>3</v></c>\n</row>\n"
            "</sheetData>\n</worksheet>\n");
  std::string wb = entry(path, "xl/workbook.xml");
  EXPECT_NE(wb.find("<sheet name=\"archive\" sheetId=\"1\" r:id=\"rId1\"/>\n<sheet name=\"d&amp;ta\" sheetId=\"2\" r:id=\"rId2\"/>"),
            std::string::npos);
  std::string rels = entry(path, "xl/_rels/workbook.xml.rels");
  // Relationship ids run on after the sheets: two sheets take rId1 and rId2, so the strings get
  // rId3 and the styles rId4. With another number of sheets these ids shift.
  EXPECT_NE(rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\""),
            std::string::npos);
  EXPECT_NE(rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
            std::string::npos);

  // Read back: the values, with the error cells as their texts.
  auto back = read_workbook(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  const auto d = file_values((*back)[1].cells);
  EXPECT_EQ(d.at(CellKey{5, 28}), SheetCell(int64_t{-7}));
  EXPECT_EQ(d.at(CellKey{5, 16384}), SheetCell(0.1));
  // The float 2.0 was written as a bare 2, so it comes back as an Integer.
  EXPECT_EQ(d.at(CellKey{6, 1}), SheetCell(int64_t{2}));
  EXPECT_EQ(d.at(CellKey{6, 2}), SheetCell(true));
  EXPECT_EQ(d.at(CellKey{6, 3}), SheetCell(Date{45000}));
  EXPECT_EQ(d.at(CellKey{6, 4}), SheetCell(std::string("#N/A")));
  EXPECT_EQ(d.at(CellKey{8, 1}), SheetCell(std::string("#NUM!")));
  EXPECT_EQ(d.at(CellKey{9, 1}), SheetCell(std::string("a<b & \"c\"")));
  // Twelve cells went in. The one in row 0 and the empty one in row 7 do not come back, which
  // leaves ten.
  EXPECT_EQ(d.size(), 10u);
}

// The upper-case extension is deliberate: it must still choose the OpenDocument format.
TEST(OdsWriter, PackageAndContent) {
  CellMap m = cells_of({{1, 1, Variant(int64_t{1})}, {2, 3, Variant("a b")}});
  std::string path = temp_dir() + "/two.ODS";
  ASSERT_TRUE(save_workbook(path, {{"sheet1", &m}}));
  auto e = entries_of(path);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].first, "mimetype");
  EXPECT_EQ(e[0].second, "application/vnd.oasis.opendocument.spreadsheet");
  EXPECT_EQ(e[1].first, "META-INF/manifest.xml");
  EXPECT_EQ(e[1].second.size(), 485u);
  EXPECT_EQ(e[2].first, "styles.xml");
  EXPECT_EQ(e[3].first, "content.xml");
  // The package format wants mimetype first and uncompressed, so that the file type can be read at
  // a fixed place. A local zip header is 30 bytes long with the name right after it, and its
  // method field is at offset 8, where 0 means stored.
  std::string bytes = read_file(path);
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  EXPECT_EQ(get_u16(bytes, 8), 0);  // stored
  // Rows are padded to the widest column in use, here 3. Row 1 has its value and then a blank cell
  // repeated twice; row 2 has the two blanks first and then its text.
  EXPECT_EQ(e[3].second,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">\n"
            "<office:automatic-styles>\n"
            "<style:style style:name=\"ceDate\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
            "style:data-style-name=\"NDate\"/>\n"
            "<style:style style:name=\"ceBoolean\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
            "style:data-style-name=\"NBoolean\"/>\n"
            "</office:automatic-styles>\n"
            "<office:body><office:spreadsheet>\n"
            "<table:table table:name=\"sheet1\">\n"
            "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p>"
            "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>\n"
            "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/><table:table-cell "
            "office:value-type=\"string\"><text:p>a b</text:p></table:table-cell></table:table-row>\n"
            "</table:table>\n"
            "</office:spreadsheet></office:body>\n"
            "</office:document-content>\n");
}

// Returns the rows between the opening and closing tags of the table. The sheet must be named s,
// because the 29 skipped is the length of the opening tag with that name and its line end. The
// same file is overwritten on each call.
std::string ods_table(const CellMap& m) {
  std::string path = temp_dir() + "/t.ods";
  EXPECT_TRUE(save_workbook(path, {{"s", &m}}));
  std::string c = entry(path, "content.xml");
  size_t a = c.find("<table:table table:name=\"s\">\n");
  size_t b = c.find("</table:table>\n");
  return c.substr(a + 29, b - a - 29);
}

TEST(OdsWriter, CellForms) {
  // A whole float is written without a fraction, so 2.0 appears as 2 both in the attribute and in
  // the shown text.
  const std::string f2 = "<table:table-cell office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>";
  // Cells outside the grid are not written but still count towards its size. A value at row 0,
  // column 4 beside one at row 2, column 1 makes both rows four columns wide, and a value at row
  // 3, column 0 gives three rows without cells. Dates are written as such for serials 2 and
  // 2958465 but as floats for 0 and 2958466. Runs of blank rows and cells are folded into repeat
  // counts, so a cell at row 1000000 needs one element for the 999999 rows before it.
  const std::pair<CellMap, std::string> cases[] = {
      {CellMap{}, ""},
      {cells_of({{1, 1, Variant(2.0)}}), "<table:table-row>" + f2 + "</table:table-row>\n"},
      {cells_of({{1, 1, Variant(Date{2})}}),
       "<table:table-row><table:table-cell table:style-name=\"ceDate\" office:value-type=\"date\" "
       "office:date-value=\"1900-01-02\"><text:p>"
       "1900-01-02</text:p></table:table-cell></table:table-row>\n"},
      {cells_of({{1, 1, Variant(Date{2958465})}}),
       "<table:table-row><table:table-cell table:style-name=\"ceDate\" office:value-type=\"date\" "
       "office:date-value=\"9999-12-31\"><text:p>"
       "9999-12-31</text:p></table:table-cell></table:table-row>\n"},
      // Serials no reader shows as dates stay numbers.
      {cells_of({{1, 1, Variant(Date{0})}}),
       "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p>"
       "</table:table-cell></table:table-row>\n"},
      {cells_of({{1, 1, Variant(Date{2958466})}}),
       "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2958466\"><text:p>2958466"
       "</text:p></table:table-cell></table:table-row>\n"},
      {cells_of({{1, 1, Variant(0.5)}}),
       "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"0.5\"><text:p>0.5</text:p>"
       "</table:table-cell></table:table-row>\n"},
      {cells_of({{1, 1, Variant(true)}}),
       "<table:table-row><table:table-cell table:style-name=\"ceBoolean\" office:value-type=\"boolean\" "
       "office:boolean-value=\"true\"><text:p>TRUE"
       "</text:p></table:table-cell></table:table-row>\n"},
      {cells_of({{1, 1, Variant(ExcelError::DivZero)}}),
       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>#DIV/0!</text:p></table:table-cell>"
       "</table:table-row>\n"},
      {cells_of({{1, 1, Variant(std::numeric_limits<double>::infinity())}}),
       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>#NUM!</text:p></table:table-cell>"
       "</table:table-row>\n"},
      {cells_of({{1, 1, Variant("<")}}),
       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>&lt;</text:p></table:table-cell>"
       "</table:table-row>\n"},
      {cells_of({{0, 4, Variant(1)}}), ""},
      {cells_of({{0, 4, Variant(1)}, {2, 1, Variant(2.0)}}),
       "<table:table-row><table:table-cell table:number-columns-repeated=\"4\"/></table:table-row>\n"
       "<table:table-row>" + f2 + "<table:table-cell table:number-columns-repeated=\"3\"/></table:table-row>\n"},
      {cells_of({{3, 0, Variant(1)}}), "<table:table-row table:number-rows-repeated=\"3\"></table:table-row>\n"},
      {cells_of({{1, 1, Variant()}, {1, 2, Variant(2.0)}}),
       "<table:table-row><table:table-cell/>" + f2 + "</table:table-row>\n"},
      // One far cell stays small.
      {cells_of({{1000000, 16000, Variant(2.0)}}),
       "<table:table-row table:number-rows-repeated=\"999999\"><table:table-cell "
       "table:number-columns-repeated=\"16000\"/></table:table-row>\n"
       "<table:table-row><table:table-cell table:number-columns-repeated=\"15999\"/>" + f2 + "</table:table-row>\n"},
  };
  for (const auto& [m, want] : cases) EXPECT_EQ(ods_table(m), want);
}

// Takes the text from the first opening paragraph tag to the last closing one, so the tags between
// the paragraphs of a text with several lines stay in the result. A lone line feed thus gives a
// closing and an opening tag. If no paragraph is found, the whole row is returned, and the failed
// comparison then shows what was written.
std::string ods_text(std::string_view text) {
  std::string row = ods_table(cells_of({{1, 1, Variant(std::string(text))}}));
  const std::string open = "<text:p>";
  size_t a = row.find(open);
  size_t b = row.rfind("</text:p>");
  return a == std::string::npos || b == std::string::npos ? row : row.substr(a + open.size(), b - a - open.size());
}

// Readers of this format fold runs of white space and drop it at the ends of a paragraph, so such
// spaces have to be written as elements.
TEST(OdsWriter, TextsKeepTheirSpacesTabsAndLineEnds) {
  // Between two letters the first space of a run stays as it is and the rest are counted: four
  // spaces give one space and a count of 3. At the start or end of a paragraph, or before a tab,
  // the first space is replaced too, so two leading spaces give a count of 2.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b", "a b"},
      {"a  b", "a <text:s/>b"},
      {"a    b", "a <text:s text:c=\"3\"/>b"},
      {" a", "<text:s/>a"},
      {"a ", "a<text:s/>"},
      {"  padded  ", "<text:s text:c=\"2\"/>padded<text:s text:c=\"2\"/>"},
      {" ", "<text:s/>"},
      {"a\tb", "a<text:tab/>b"},
      {"a \tb", "a<text:s/><text:tab/>b"},
      // Each line is a paragraph of its own; its ends are a paragraph's ends.
      {"a\nb", "a</text:p><text:p>b"},
      {"a\n b", "a</text:p><text:p><text:s/>b"},
      {"a \nb", "a<text:s/></text:p><text:p>b"},
      // CR LF ends a line as LF does; a lone CR is a character.
      {"a\r\nb", "a</text:p><text:p>b"},
      {"a \r\n b", "a<text:s/></text:p><text:p><text:s/>b"},
      {"a\r\n\r\nb", "a</text:p><text:p></text:p><text:p>b"},
      {"a\rb", "a&#13;b"},
      {"a\r\rb\r", "a&#13;&#13;b&#13;"},
      {"a\r\r\nb", "a&#13;</text:p><text:p>b"},
      {"a\n\nb", "a</text:p><text:p></text:p><text:p>b"},
      {"\n", "</text:p><text:p>"},
      {"x & y", "x &amp; y"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ods_text(text), want) << text;
}

// The preserve mark is expected for a space at either end and for tabs, line feeds and carriage
// returns, but not for a double space inside a text. A carriage return is written as a character
// reference, because an XML parser turns a literal one into a line feed.
TEST(XlsxWriter, TextsKeepTheirSpacesAndCarriageReturns) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "<si><t>plain</t></si>"},
      {"a  b", "<si><t>a  b</t></si>"},
      {"  padded  ", "<si><t xml:space=\"preserve\">  padded  </t></si>"},
      {"end ", "<si><t xml:space=\"preserve\">end </t></si>"},
      {"a\tb", "<si><t xml:space=\"preserve\">a\tb</t></si>"},
      {"a\nb", "<si><t xml:space=\"preserve\">a\nb</t></si>"},
      {"a\r\nb", "<si><t xml:space=\"preserve\">a&#13;\nb</t></si>"},
      {"\r", "<si><t xml:space=\"preserve\">&#13;</t></si>"},
  };
  for (const auto& [text, want] : cases) {
    CellMap m = cells_of({{1, 1, Variant(std::string(text))}});
    std::string path = temp_dir() + "/texts.xlsx";
    ASSERT_TRUE(save_workbook(path, {{"s", &m}}));
    std::string sst = entry(path, "xl/sharedStrings.xml");
    // The sheet has a single text, so its item must come right before the closing tag of the
    // table. Matching from the si tag to that point checks the whole item, including whether the
    // preserve mark is there.
    EXPECT_NE(sst.find(std::string(want) + "\n</sst>"), std::string::npos) << text << "\n" << sst;
  }
}

// The same serial is saved once as a Date and once as an Integer, and just the Date gets a style.
// A Date with a negative serial is written as a plain number.
TEST(XlsxWriter, DateCellsTakeTheDateStyle) {
  CellMap m = cells_of({{1, 1, Variant(Date{45306})}, {1, 2, Variant(Date{-3})}, {1, 3, Variant(int64_t{45306})}});
  std::string path = temp_dir() + "/dates.xlsx";
  ASSERT_TRUE(save_workbook(path, {{"s", &m}}));
  std::string sheet = entry(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\"><v>45306</v></c>\n<c r=\"B1\"><v>-3</v></c>\n<c r=\"C1\"><v>45306</v></c>"),
            std::string::npos)
      << sheet;
  // The s="1" on a date cell is an index counted from 0 into this list, so it picks the second xf.
  // Adding a format ahead of it would change what the cells point to.
  EXPECT_NE(entry(path, "xl/styles.xml").find("<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                                              "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"14\""),
            std::string::npos);
}

// An empty message in the table means that the name must be accepted.
TEST(Save, SheetNamesOtherReadersRefuseAreNotSavedAsXlsx) {
  CellMap m;
  // The limit of 31 counts characters and not bytes: the name with the accented letter has 5 + 26
  // = 31 characters in 32 bytes and passes. An apostrophe is refused at the ends of a name but
  // allowed inside it.
  const std::pair<std::string, std::string> cases[] = {
      {"q1/q2", "Sheet name 'q1/q2' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"},
      {"a:b", "Sheet name 'a:b' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"},
      {"[x]", "Sheet name '[x]' cannot be saved as .xlsx: it holds one of : \\ / ? * [ ]"},
      {std::string(32, 'x'), "Sheet name '" + std::string(32, 'x') + "' cannot be saved as .xlsx: it is longer than 31 characters"},
      {"'quoted", "Sheet name ''quoted' cannot be saved as .xlsx: it begins or ends with an apostrophe"},
      {"", "A sheet with an empty name cannot be saved as .xlsx"},
      {std::string(31, 'x'), ""},
      {"caf\xC3\xA9 " + std::string(26, 'x'), ""},
      {"it's", ""},
  };
  std::string path = temp_dir() + "/names.xlsx";
  for (const auto& [name, message] : cases) {
    // The file is removed before each case, so its presence afterwards shows that this save made
    // it and not an earlier one.
    std::remove(path.c_str());
    // The name under test belongs to the second sheet, so a check that stopped after the first
    // would be caught.
    Result<void> r = save_workbook(path, {{"ok", &m}, {name, &m}});
    EXPECT_EQ(r ? std::string() : r.error(), message) << name;
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, message.empty()) << name;
    // .ods takes every name.
    EXPECT_TRUE(check_sheet_names(temp_dir() + "/names.ods", {{name, &m}})) << name;
  }
}

// Works out what a saved CellMap should read back as, in the form that file_values gives. Cells at
// row or column 0 and kinds without a case here, such as the empty value and Null, are expected to
// be absent. Errors and floats that are not finite come back as their texts. A finite float is
// expected back as a float, so a small whole one such as 2.0, which the .xlsx reader returns as an
// Integer, does not belong in its input.
std::map<CellKey, SheetCell> expected_back(const CellMap& m) {
  std::map<CellKey, SheetCell> out;
  for (const auto& [k, c] : m) {
    if (k.row == 0 || k.col == 0) continue;
    const Variant& v = c.value;
    switch (v.kind()) {
      case Kind::Integer: out[k] = v.as<int64_t>(); break;
      case Kind::Float: out[k] = std::isfinite(v.as<double>()) ? SheetCell(v.as<double>()) : SheetCell(std::string("#NUM!")); break;
      case Kind::Str: out[k] = v.as<std::string>(); break;
      case Kind::Boolean: out[k] = v.as<bool>(); break;
      case Kind::Date: out[k] = v.as<Date>(); break;
      case Kind::Error: out[k] = std::string(error_code(v.as<ExcelError>())); break;
      default: break;
    }
  }
  return out;
}

// The same cells must give the same values in both formats, so one expected map serves for both.
TEST(RoundTrip, EveryValueKindInBothFormats) {
  // INT64_MAX has no exact double, so it survives just when the number is kept as an integer all
  // the way. The gap before row 9 and column 30 checks that positions hold across blank rows and
  // cells.
  CellMap m = cells_of({{1, 1, Variant(int64_t{42})},
                        {1, 2, Variant(INT64_MIN)},
                        {1, 3, Variant(INT64_MAX)},
                        {2, 1, Variant(2.5)},
                        {2, 2, Variant(-1e-7)},
                        {2, 3, Variant(1e300)},
                        {2, 4, Variant(std::numeric_limits<double>::quiet_NaN())},
                        {3, 1, Variant("text")},
                        {3, 2, Variant("  spaced  ")},
                        {3, 3, Variant("caf\xC3\xA9 \xE2\x82\xAC & <tags> \"q\" 'a'")},
                        {3, 4, Variant("two\nlines")},
                        {4, 1, Variant(true)},
                        {4, 2, Variant(false)},
                        {5, 1, Variant(Date{45322})},
                        {6, 1, Variant(ExcelError::Ref)},
                        {7, 1, Variant()},
                        {7, 2, Variant(Null{})},
                        {9, 30, Variant(int64_t{9})}});
  // Its text also appears on the first sheet, so the two sheets share a string in the .xlsx file.
  CellMap other = cells_of({{1, 1, Variant("text")}});
  for (const char* name : {"rt.xlsx", "rt.ods"}) {
    std::string path = temp_dir() + "/" + name;
    ASSERT_TRUE(save_workbook(path, {{"alpha", &m}, {"beta", &other}}));
    auto back = read_workbook(path);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].name, "alpha");
    EXPECT_EQ((*back)[1].name, "beta");
    EXPECT_EQ(file_values((*back)[0].cells), expected_back(m)) << name;
    EXPECT_EQ(file_values((*back)[1].cells), expected_back(other)) << name;
  }
}

TEST(Save, FailuresLeaveTheOldFile) {
  CellMap m = cells_of({{1, 1, Variant(1)}});
  // The folder does not exist, and the save must report the system's error instead of creating it.
  auto r = save_workbook(temp_dir() + "/nodir/x.xlsx", {{"s", &m}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

  std::string path = temp_dir() + "/keep.xlsx";
  ASSERT_TRUE(save_workbook(path, {{"s", &m}}));
  std::string before = read_file(path);
  chmod(temp_dir().c_str(), 0555);  // no new file can be made beside it
  // A sheet without cells differs from what was saved before, so a write that slipped through
  // would change the bytes.
  auto denied = save_workbook(path, {{"s", nullptr}});
  // The mode is put back before anything is checked, because the directory is shared with the
  // other tests.
  chmod(temp_dir().c_str(), 0755);
  // If the save succeeded, the file now holds the empty sheet, which is why it is saved again
  // below.
  if (!denied) {  // privileged users may write anyway
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(path), before);
  }

  // A write that fails half way (a file-size limit, which binds root too)
  // leaves the previous file and no temporary file behind.
  ASSERT_TRUE(save_workbook(path, {{"s", &m}}));
  // The bytes are read again, since the file has been rewritten since the first copy was taken.
  before = read_file(path);
  CellMap big;
  // Sevenths give long decimals that differ from row to row, so the compressed file stays well
  // above the limit set below.
  for (uint32_t row = 1; row <= 20000; ++row) big[CellKey{row, 1}] = CellContent{std::nullopt, Variant(static_cast<double>(row) / 7)};
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Lowering just the soft limit lets the process raise it again afterwards.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit fails
  // with an error that the save can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  auto too_big = save_workbook(path, {{"s", &big}});
  // The limit and the handler are restored before the assertions, as a failed ASSERT returns from
  // the test and would leave them in force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(path), before);
  for (const auto& e : std::filesystem::directory_iterator(temp_dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".qv-")) << e.path();
}

// Installed as the interrupt check, this asks for a stop whenever it is called.
bool stop_now() { return true; }

// Looks for the prefix that a save's temporary files carry, directly in the shared directory and
// not in its subfolders.
void expect_no_temporary_files() {
  for (const auto& e : std::filesystem::directory_iterator(temp_dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".qv-")) << e.path();
}

// A stop fails a save as any failure does: the old file stays whole and no
// temporary file is left, whether it comes while the parts are built, while
// a large one is compressed, or while the file is written.
TEST(Save, AStopLeavesTheOldFile) {
  // The map is shared by the plain saves and the stopped ones, so the stopped saves are known to
  // have enough work to be interrupted in.
  CellMap big;
  for (uint32_t row = 1; row <= 300000; ++row)
    big[CellKey{row, 1}] = CellContent{std::nullopt, Variant(static_cast<double>(row) / 7)};
  // Without a stop, a sheet part large enough for a compressing thread.
  for (const char* name : {"/stop.xlsx", "/stop.ods"}) {
    std::string path = temp_dir() + name;
    ASSERT_TRUE(save_workbook(path, {{"s", &big}}));
    auto back = read_workbook(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->at(0).cells.size(), big.size());
  }

  // From here until the check is removed, results are collected and not asserted. An ASSERT that
  // returned early would leave stop_now installed for later tests.
  reset_interrupt();
  set_interrupt_check(stop_now);
  std::string results[2];
  std::string kept[2];
  int i = 0;
  for (const char* name : {"/stop.xlsx", "/stop.ods"}) {
    std::string path = temp_dir() + name;
    std::string before = read_file(path);
    // Starts each save from a reset state, so its result does not lean on a stop met by the one
    // before.
    reset_interrupt();
    auto r = save_workbook(path, {{"s", &big}});
    results[i] = r ? "saved" : r.error();
    kept[i++] = read_file(path) == before ? "kept" : "changed";
  }

  // The compressing thread and the writing, each met by a stop.
  std::string text;
  // Unsigned multiplication wraps at 32 bits, so the numbers jump about: k = 1 gives 2654435761
  // and k = 2 gives 1013904226. That keeps the 48 MiB of text from shrinking to almost nothing
  // when compressed.
  for (uint32_t k = 0; text.size() < (48u << 20); ++k) text += std::to_string(k * 2654435761u) + ' ';
  reset_interrupt();
  // The entry and the file write below get a StopPoll each, made after a reset, so that the two
  // stops are met separately.
  StopPoll stop;
  ZipWriter zip;
  auto added = zip.add_owned("big.xml", text, stop);
  reset_interrupt();
  StopPoll write_stop;
  std::string path = temp_dir() + "/stop.xlsx";
  // The path still names the workbook saved at the start of the test, so there is an old file for
  // the stopped write to spare.
  std::string before = read_file(path);
  // Calls replace_file directly with 20 MiB of plain text, so a stop here comes from the writing
  // and not from building or compressing parts.
  auto written = replace_file(path, text.substr(0, 20u << 20), &write_stop);
  // The check is removed before the first assertion below.
  set_interrupt_check(nullptr);
  reset_interrupt();

  EXPECT_EQ(results[0], "Interrupted");
  EXPECT_EQ(results[1], "Interrupted");
  EXPECT_EQ(kept[0], "kept");
  EXPECT_EQ(kept[1], "kept");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Interrupted");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Interrupted");
  EXPECT_EQ(read_file(path), before);
  expect_no_temporary_files();
}

// XML 1.0 has no way to hold characters such as NUL, the bell or U+FFFE. The .xlsx file must bring
// them back unchanged, while the .ods file drops them.
TEST(XlsxWriter, ForbiddenCharactersRoundTrip) {
  // The explicit length keeps the NUL, which would otherwise end the literal. Texts that already
  // look like an _xHHHH_ escape are included because a reader that decodes escapes would change
  // them unless the writer marks them.
  const std::string texts[] = {std::string("nul\0", 4), "bell\x07", "_x0041_", "_x005F_", "\xEF\xBF\xBE", "ok"};
  CellMap m;
  uint32_t row = 0;
  for (const std::string& t : texts) m[CellKey{++row, 1}] = CellContent{std::nullopt, Variant(t)};
  std::string sheet = std::string("s\x01_x0042_");
  for (const char* name : {"ctl.xlsx", "ctl.ods"}) {
    std::string path = temp_dir() + "/" + name;
    ASSERT_TRUE(save_workbook(path, {{sheet, &m}}));
    bool ods = std::string_view(name).ends_with(".ods");
    // This goes through the parts as libzip gives them, so it covers the sheet name in the
    // workbook parts as well as the cell texts.
    for (auto& [n, d] : entries_of(path)) {
      EXPECT_TRUE(utf8_well_formed(d)) << n;
      for (char c : d) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << n;
    }
    auto back = read_workbook(path);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].name, ods ? "s_x0042_" : sheet);
    // The count restarts so that the texts line up again with the rows they were saved in.
    row = 0;
    for (const std::string& t : texts) {
      auto it = (*back)[0].cells.find(CellKey{++row, 1});
      std::string want = t;
      if (ods) std::erase_if(want, [](char c) { return c == '\0' || c == '\x07'; });
      // U+FFFE takes three bytes in UTF-8, so the erase by single characters above does not cover
      // it. It is the whole of its text, which leaves nothing.
      if (ods && t == "\xEF\xBF\xBE") want.clear();
      // A text that loses its last character reads back as no cell at all, not as an empty string.
      if (want.empty()) {
        EXPECT_EQ(it, (*back)[0].cells.end()) << name << " row " << row;
      } else {
        ASSERT_NE(it, (*back)[0].cells.end()) << name << " row " << row;
        EXPECT_EQ(it->second.value.as<std::string>(), want) << name << " row " << row;
      }
    }
  }
}

// A save has to write to the file at the end of a chain of links and leave the links as they are.
// Replacing the path itself would turn a link into a regular file.
TEST(Save, SymlinksAreFollowedAndOtherTargetsRefused) {
  CellMap m = cells_of({{1, 1, Variant(1)}});
  std::string dir = temp_dir() + "/links";
  std::filesystem::create_directories(dir + "/sub");
  std::string real = dir + "/sub/real.xlsx";
  // Saved without cells, so the one cell found later proves that the save through the links
  // reached this file.
  ASSERT_TRUE(save_workbook(real, {{"s", nullptr}}));
  // A relative link, a link to that link, and a dangling link.
  std::filesystem::create_symlink("sub/real.xlsx", dir + "/link.xlsx");
  // This link is absolute and leads to a relative one, whose target must be taken from the link's
  // own directory and not from the working directory.
  std::filesystem::create_symlink(dir + "/link.xlsx", dir + "/link2.xlsx");
  std::filesystem::create_symlink("sub/new.xlsx", dir + "/dangling.xlsx");
  ASSERT_TRUE(save_workbook(dir + "/link2.xlsx", {{"s", &m}}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.xlsx"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link2.xlsx"));
  auto back = read_workbook(real);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0].cells.size(), 1u);
  // The target does not exist yet: the save creates sub/new.xlsx and the link then resolves.
  ASSERT_TRUE(save_workbook(dir + "/dangling.xlsx", {{"s", &m}}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling.xlsx"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/sub/new.xlsx"));

  // The link names itself, so following it has to end with an error and not go round for ever.
  std::filesystem::create_symlink("loop.xlsx", dir + "/loop.xlsx");
  auto loop = save_workbook(dir + "/loop.xlsx", {{"s", &m}});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "Too many levels of symbolic links (os error 40)");

  std::filesystem::create_symlink("sub", dir + "/subdir.xlsx");
  // A directory, a link to a directory and a device are refused. The message gives the path as the
  // caller wrote it, so for the link it shows the link and not its target.
  for (std::string target : {dir + "/sub", dir + "/subdir.xlsx", std::string("/dev/null")}) {
    auto r = save_workbook(target, {{"s", &m}});
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), "not a regular file: " + target);
  }
  // Putting a new file in the place of the device would remove it for the whole system, so its
  // kind is checked after the refusal.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with(".qv-")) << e.path();
}

// An extension that names neither format gives an .xlsx package, and .ODS is matched without
// regard to case. The archives are opened under the exact names given, so a save that changed the
// case or added an extension would fail here.
TEST(Save, PathKeepsItsNameAndFormatFollowsLowerCase) {
  CellMap m = cells_of({{1, 1, Variant(1)}});
  std::string txt = temp_dir() + "/Out.TXT";
  ASSERT_TRUE(save_workbook(txt, {{"s", &m}}));
  EXPECT_EQ(entry(txt, "xl/workbook.xml").substr(0, 5), "<?xml");
  std::string upper = temp_dir() + "/Out.ODS";
  ASSERT_TRUE(save_workbook(upper, {{"s", &m}}));
  EXPECT_EQ(entry(upper, "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
}

}  // namespace
}  // namespace quorvel
