// Writing cell values as an xlsx package or an OpenDocument spreadsheet.
#include "io/writers.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "io/xml_pull.h"
#include "io/zip_archive.h"
#include "types/interrupt.h"
#include "types/numtext.h"
#include "types/serial.h"

namespace quorvel {

namespace {

// These are macros, not constants, because the compiler joins neighbouring string literals but not
// string_view objects, so each namespace below can be built from this prefix at compile time.
#define QV_OOXML "http://schemas.openxmlformats.org"
#define QV_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"

// The target is relative to the package root and must match the name under which
// build_xlsx_package adds the workbook part.
constexpr std::string_view kRootRels =
    QV_XML_DECL
    "<Relationships xmlns=\"" QV_OOXML "/package/2006/relationships\">\n"
    "<Relationship Id=\"rId1\" Type=\"" QV_OOXML "/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>\n"
    "</Relationships>\n";

// The order of the entries in cellXfs is a contract with append_xlsx_cell: a cell's s attribute is
// an index into it. Index 0 is the plain format, used when a cell has no s attribute, and index 1
// carries numFmtId 14, the built-in date format. An entry put before the second would turn date
// cells into something else. The count attributes are typed by hand and have to follow any change.
constexpr std::string_view kStyles =
    QV_XML_DECL
    "<styleSheet xmlns=\"" QV_OOXML "/spreadsheetml/2006/main\">\n"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>\n"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>\n"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>\n"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>\n"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>\n";

// The paths listed are the names build_ods_package gives its parts, and the media type of the root
// entry repeats kMimetype, so a change to either has to be made here too.
constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" "
    "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n"
    "</manifest:manifest>\n";

// The prefix stops before the colon; each use adds its own ending, such as :office:1.0.
#define QV_ODF "urn:oasis:names:tc:opendocument:xmlns"

// The data styles office suites show dates (as 2024-01-15) and Booleans (as
// TRUE and FALSE) by, among the common styles; the cell styles of content.xml
// use them (kOdsCellStyles).
constexpr std::string_view kOdsStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-styles xmlns:office=\"" QV_ODF ":office:1.0\" xmlns:style=\"" QV_ODF ":style:1.0\" "
    "xmlns:number=\"" QV_ODF ":datastyle:1.0\" office:version=\"1.2\">\n"
    "<office:styles>\n"
    "<number:date-style style:name=\"NDate\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "</number:date-style>\n"
    "<number:boolean-style style:name=\"NBoolean\"><number:boolean/></number:boolean-style>\n"
    "<style:style style:name=\"Default\" style:family=\"table-cell\"/>\n"
    "</office:styles>\n"
    "</office:document-styles>\n";

// The cell styles date and Boolean cells name.
constexpr std::string_view kOdsCellStyles =
    "<office:automatic-styles>\n"
    "<style:style style:name=\"ceDate\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
    "style:data-style-name=\"NDate\"/>\n"
    "<style:style style:name=\"ceBoolean\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
    "style:data-style-name=\"NBoolean\"/>\n"
    "</office:automatic-styles>\n";

// Written as an entry's whole content, so it has no line break or XML declaration around it.
constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// The largest value has 20 digits, so the buffer is big enough and the conversion's error code
// needs no test. to_chars writes no terminator; r.ptr marks the end.
void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The longest value, the lowest int64_t, takes 20 characters with its sign, so the buffer holds it
// as well.
void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Serials other readers take as dates: 1900-01-01 to 9999-12-31. Others are
// written as plain numbers, as no reader can show them as dates.
bool shows_as_date(int64_t serial) { return serial >= 1 && serial <= kLastDateSerial; }

// Readers trim or fold white space at a text's ends and inside line breaks
// unless the element asks to keep it.
bool needs_space_preserve(std::string_view t) {
  // These four characters are what XML counts as white space.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // Has to come first, since front() and back() may not be called on an empty view.
  if (t.empty()) return false;
  // A space between words is no reason to preserve: "a b" gives false, while " a" and "a\nb" give
  // true.
  return blank(t.front()) || blank(t.back()) || t.find_first_of("\t\n\r") != std::string_view::npos;
}

// Writes a reference such as AB5 from numbers that start at 1. Column 0 would give no letters at
// all, so build_xlsx_sheet skips such cells beforehand. Eight letters are room enough, as the
// largest 32-bit column needs seven.
void append_cell_ref(std::string& out, uint32_t row, uint32_t col) {
  char letters[8];
  int n = 0;
  // Column letters are base 26 without a zero digit, hence the c - 1 in both places. The last
  // letter comes out first: column 28 gives B (27 % 26 = 1), then c becomes 27 / 26 = 1 and gives
  // A, and the next loop reads them backwards as AB.
  for (uint64_t c = col; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out.push_back(letters[--n]);
  append_uint(out, row);
}

// Shared-string table: distinct texts in order of first use.
struct SharedStrings {
  // The views borrow the texts passed to add(), so those texts must stay alive and unchanged until
  // the package is built. A text's position here is the index that cells write.
  std::vector<std::string_view> list;
  // Maps a text to its position in list.
  std::unordered_map<std::string_view, uint32_t> index;

  void add(std::string_view s) {
    // The size is taken before the push, so it is the position the new text is about to get. A
    // text seen before changes neither container: adding a, b, a leaves a at 0 and b at 1.
    if (index.try_emplace(s, static_cast<uint32_t>(list.size())).second) list.push_back(s);
  }
  // Throws std::out_of_range for a text that was not added, so build_xlsx_package must collect the
  // texts of all sheets before any cell is written.
  uint32_t at(std::string_view s) const { return index.at(s); }
};

// Declares the type of the parts for n sheets. The names have to agree with those
// build_xlsx_package gives the archive entries, with sheets numbered from 1.
std::string build_content_types(size_t n) {
  std::string s;
  s += QV_XML_DECL;
  s += "<Types xmlns=\"" QV_OOXML "/package/2006/content-types\">\n";
  // The two defaults go by file extension; an override below replaces the default for the one part
  // it names.
  s += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n";
  s += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
  s += "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n";
  for (size_t i = 1; i <= n; ++i) {
    s += "<Override PartName=\"/xl/worksheets/sheet";
    append_uint(s, i);
    s += ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n";
  }
  s += "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>\n";
  s += "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n";
  s += "</Types>\n";
  return s;
}

// Ties a sheet's name to its part through the relationship id: the i-th sheet gets rIdi, which
// build_xlsx_workbook_rels points at sheeti.xml. Both functions have to number alike, or names
// would end up on other sheets' cells. The order of the vector is the order of the tabs.
std::string build_xlsx_workbook(const std::vector<SheetToSave>& sheets) {
  std::string s;
  s += QV_XML_DECL;
  s += "<workbook xmlns=\"" QV_OOXML "/spreadsheetml/2006/main\" xmlns:r=\"" QV_OOXML
       "/officeDocument/2006/relationships\">\n";
  s += "<sheets>\n";
  for (size_t i = 1; i <= sheets.size(); ++i) {
    s += "<sheet name=\"";
    xml_text_append(s, sheets[i - 1].first, XmlForbidden::Escape);
    s += "\" sheetId=\"";
    append_uint(s, i);
    s += "\" r:id=\"rId";
    append_uint(s, i);
    s += "\"/>\n";
  }
  s += "</sheets>\n";
  s += "</workbook>\n";
  return s;
}

// Ids 1 to n belong to the worksheets and the two further parts follow, so with three sheets the
// shared strings are rId4 and the styles rId5. Targets are relative to the xl folder.
std::string build_xlsx_workbook_rels(size_t n) {
  std::string s;
  s += QV_XML_DECL;
  s += "<Relationships xmlns=\"" QV_OOXML "/package/2006/relationships\">\n";
  for (size_t i = 1; i <= n; ++i) {
    s += "<Relationship Id=\"rId";
    append_uint(s, i);
    s += "\" Type=\"" QV_OOXML "/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet";
    append_uint(s, i);
    s += ".xml\"/>\n";
  }
  s += "<Relationship Id=\"rId";
  append_uint(s, n + 1);
  s += "\" Type=\"" QV_OOXML "/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>\n";
  s += "<Relationship Id=\"rId";
  append_uint(s, n + 2);
  s += "\" Type=\"" QV_OOXML "/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>\n";
  s += "</Relationships>\n";
  return s;
}

// Each case that writes a cell calls open once, adds the value text, and breaks to the common
// closing tags at the end. Strings and error values are written as indices into sst, which must
// already hold them.
void append_xlsx_cell(std::string& s, uint32_t row, uint32_t col, const Variant& v, const SharedStrings& sst) {
  // The type argument is pasted straight after the closing quote of the reference, so it is either
  // empty or begins with a space.
  auto open = [&](std::string_view type) {
    s += "<c r=\"";
    append_cell_ref(s, row, col);
    s += '"';
    s += type;
    s += "><v>";
  };
  switch (v.kind()) {
    case Kind::Integer:
      open("");
      append_int(s, v.as<int64_t>());
      break;
    case Kind::Float: {
      double d = v.as<double>();
      if (!std::isfinite(d)) {
        // No number text reads back as NaN or infinity: write #NUM! instead.
        open(" t=\"e\"");
        s += "#NUM!";
      } else {
        open("");
        s += format_shortest(d);
      }
      break;
    }
    case Kind::Date: {
      // Style 1 carries the date number format.
      const int64_t serial = v.as<Date>().serial;
      // Serial 45306 (2024-01-15) gets the date style; serial 0 or a negative one goes out as an
      // unstyled number, so its value survives.
      open(shows_as_date(serial) ? " s=\"1\"" : "");
      append_int(s, serial);
      break;
    }
    case Kind::Boolean:
      open(" t=\"b\"");
      s += v.as<bool>() ? '1' : '0';
      break;
    case Kind::Str:
      open(" t=\"s\"");
      append_uint(s, sst.at(v.as<std::string>()));
      break;
    case Kind::Error:
      open(" t=\"s\"");
      // An error value is stored as its code's text in the shared table, unlike the non-finite
      // number above, which is written in place and needs no entry there.
      append_uint(s, sst.at(error_code(v.as<ExcelError>())));
      break;
    default:
      // Leaves before open has run, so a value of another kind adds nothing to the row.
      return;
  }
  s += "</v></c>\n";
}

// Cut short once `stop` hears a stop.
std::string build_xlsx_sheet(const CellMap* cells, const SharedStrings& sst, StopPoll& stop) {
  std::string s;
  s += QV_XML_DECL;
  s += "<worksheet xmlns=\"" QV_OOXML "/spreadsheetml/2006/main\">\n";
  s += "<sheetData>\n";
  if (cells) {
    // A rough guess at the bytes per cell that saves regrowth; the text may still grow past it.
    s.reserve(s.size() + cells->size() * 32);
    bool row_open = false;
    uint32_t open_row = 0;
    for (const auto& [key, content] : *cells) {
      // After a break the open row and the sheet are still closed, but the text lacks cells. The
      // caller has to test stop.stopped() and discard it.
      if (!stop.step()) break;
      // Rows and columns count from 1, so a key with a zero in it has no cell reference.
      if (key.row == 0 || key.col == 0) continue;
      // Relies on the map giving the cells of a row one after another; otherwise a row would be
      // opened twice. open_row means something only while row_open is true.
      if (!row_open || key.row != open_row) {
        if (row_open) s += "</row>\n";
        s += "<row r=\"";
        append_uint(s, key.row);
        s += "\">\n";
        row_open = true;
        open_row = key.row;
      }
      append_xlsx_cell(s, key.row, key.col, content.value, sst);
    }
    // Closes the last row, which no later cell has closed. A sheet whose cells were all skipped
    // has none open.
    if (row_open) s += "</row>\n";
  }
  s += "</sheetData>\n";
  s += "</worksheet>\n";
  return s;
}

std::string build_xlsx_shared_strings(const SharedStrings& sst) {
  std::string s;
  s += QV_XML_DECL;
  s += "<sst xmlns=\"" QV_OOXML "/spreadsheetml/2006/main\" count=\"";
  append_uint(s, sst.list.size());
  s += "\" uniqueCount=\"";
  append_uint(s, sst.list.size());
  s += "\">\n";
  // Must keep the order of list, because readers find an entry by its position alone.
  for (std::string_view t : sst.list) {
    s += needs_space_preserve(t) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml_text_append(s, t, XmlForbidden::Escape);
    s += "</t></si>\n";
  }
  s += "</sst>\n";
  return s;
}

// --- ODS -------------------------------------------------------------------

enum class OdsKind : uint8_t { Gap, Number, Text, Bool };

// Stands for n empty cells in a row. Zero writes nothing, so callers can pass a computed distance
// without testing it.
void append_ods_gap(std::string& s, uint64_t n) {
  if (n == 0) return;
  if (n == 1) {
    s += "<table:table-cell/>";
    return;
  }
  s += "<table:table-cell table:number-columns-repeated=\"";
  append_uint(s, n);
  s += "\"/>";
}

// Paragraph text for .ods, where readers fold runs of white space: spaces
// that would be folded (a run's second and later ones, and any at a
// paragraph's ends) become <text:s/>, tabs their own element. Each line is a
// paragraph of its own, as office suites keep the lines of a cell (some drop
// a <text:line-break/> there); a CR LF ends a line as LF does. A lone CR
// has no element; it goes as a character reference, which XML readers keep.
void append_ods_text(std::string& out, std::string_view t) {
  // Each round copies the plain text up to the next separator, then deals with that separator. The
  // caller has opened a paragraph and closes the last one, so a line end here closes one and opens
  // the next. Text that ends in a line break therefore leaves an empty last paragraph.
  size_t i = 0;
  while (i < t.size()) {
    size_t stop = t.find_first_of(" \t\n\r", i);
    if (stop == std::string_view::npos) stop = t.size();
    xml_text_append(out, t.substr(i, stop - i), XmlForbidden::Drop);
    i = stop;
    if (i == t.size()) break;
    // The continue statements go back to the outer while loop; a space is the one separator that
    // leaves the switch and reaches the code below.
    switch (t[i]) {
      case '\t': out += "<text:tab/>"; ++i; continue;
      case '\n': out += "</text:p><text:p>"; ++i; continue;
      case '\r':
        // CR LF is one line end, as LF is; a lone CR is kept as a character.
        if (i + 1 < t.size() && t[i + 1] == '\n') {
          out += "</text:p><text:p>";
          i += 2;
        } else {
          out += "&#13;";
          ++i;
        }
        continue;
      default: break;
    }
    size_t run_end = t.find_first_not_of(' ', i);
    if (run_end == std::string_view::npos) run_end = t.size();
    uint64_t run = run_end - i;
    // One space between two words stays as it is.
    auto word = [](char c) { return c != '\t' && c != '\n' && c != '\r'; };
    // The bounds tests come first because they guard the two character reads. With a word on both
    // sides one space is written plainly and the rest are counted: three spaces between words give
    // a plain one and an element for 2. At either end of the text, or beside a tab or line end,
    // the whole run goes into the element.
    if (i > 0 && run_end < t.size() && word(t[i - 1]) && word(t[run_end])) {
      out.push_back(' ');
      --run;
    }
    // A run of one between words has dropped to zero by now and writes nothing more.
    if (run == 1) {
      out += "<text:s/>";
    } else if (run > 1) {
      out += "<text:s text:c=\"";
      append_uint(out, run);
      out += "\"/>";
    }
    i = run_end;
  }
}

// Appends the cell element, or returns false for a value that writes an
// empty cell.
bool append_ods_cell(std::string& s, const Variant& v) {
  // The text goes in twice, as the stored value and as what is shown, and without escaping, so it
  // is meant for formatted numbers alone.
  auto number = [&](std::string_view text) {
    s += "<table:table-cell office:value-type=\"float\" office:value=\"";
    s += text;
    s += "\"><text:p>";
    s += text;
    s += "</text:p></table:table-cell>";
  };
  // Gives no value attribute, so the paragraphs themselves are the cell's value.
  auto string = [&](std::string_view text) {
    s += "<table:table-cell office:value-type=\"string\"><text:p>";
    append_ods_text(s, text);
    s += "</text:p></table:table-cell>";
  };
  switch (v.kind()) {
    case Kind::Integer:
      number(format_int(v.as<int64_t>()));
      return true;
    case Kind::Float: {
      double d = v.as<double>();
      // ODS has no value text for NaN or infinity; write the #NUM! error.
      if (!std::isfinite(d)) string(error_code(ExcelError::Num));
      else number(format_shortest(d));
      return true;
    }
    case Kind::Date: {
      const int64_t serial = v.as<Date>().serial;
      // Such a serial has no date text, so it falls back to an unstyled number, as in the xlsx
      // writer.
      if (!shows_as_date(serial)) {
        number(format_int(serial));
        return true;
      }
      // One text serves as both the stored date value and the shown one. The attribute takes ISO
      // dates, so a change to the display form would also change what is stored.
      const std::string day = serial_to_display(serial);
      s += "<table:table-cell table:style-name=\"ceDate\" office:value-type=\"date\" office:date-value=\"";
      s += day;
      s += "\"><text:p>";
      s += day;
      s += "</text:p></table:table-cell>";
      return true;
    }
    case Kind::Str:
      string(v.as<std::string>());
      return true;
    case Kind::Error:
      string(error_code(v.as<ExcelError>()));
      return true;
    case Kind::Boolean:
      // The stored value is lower case, as XML Booleans are, while the paragraph holds the
      // upper-case form that is shown.
      s += v.as<bool>() ? "<table:table-cell table:style-name=\"ceBoolean\" office:value-type=\"boolean\" "
                          "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                        : "<table:table-cell table:style-name=\"ceBoolean\" office:value-type=\"boolean\" "
                          "office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell>";
      return true;
    default:
      // Nothing has been appended to s at this point, and append_ods_table treats the cell as part
      // of a gap.
      return false;
  }
}

// Writes one row element, repeated count times, whose cells are a single gap as wide as the table.
// Zero rows write nothing.
void append_ods_empty_rows(std::string& s, uint64_t count, uint32_t col_extent) {
  if (count == 0) return;
  s += "<table:table-row";
  if (count > 1) {
    s += " table:number-rows-repeated=\"";
    append_uint(s, count);
    s += '"';
  }
  s += '>';
  append_ods_gap(s, col_extent);
  s += "</table:table-row>\n";
}

// Cut short once `stop` hears a stop.
void append_ods_table(std::string& s, std::string_view name, const CellMap* cells, StopPoll& stop) {
  s += "<table:table table:name=\"";
  xml_text_append(s, name, XmlForbidden::Drop);
  s += "\">\n";
  // Both extents are taken from all keys before any row is written, because every row is padded to
  // the same width. Cells that turn out to write nothing still count, so the table keeps their
  // size.
  uint32_t row_extent = 0, col_extent = 0;
  if (cells) {
    for (const auto& [key, content] : *cells) {
      row_extent = std::max(row_extent, key.row);
      col_extent = std::max(col_extent, key.col);
    }
  }
  if (row_extent > 0) {
    // Runs of empty rows and cells use the repeat attributes, so the size
    // follows the stored cells rather than the grid.
    uint64_t next_row = 1;  // first row not yet written
    // Starts at row 1, passing over any keys with row 0.
    auto it = cells->lower_bound(CellKey{1, 0});
    // The inner loop can end on a stop without moving the iterator, so without the second test
    // this loop could go round forever on the same row.
    while (it != cells->end() && !stop.stopped()) {
      uint32_t r = it->first.row;
      // The row is built apart from s, because until its cells have been tried it is unknown
      // whether it holds anything or belongs to a run of empty rows.
      std::string row_text;
      uint64_t next_col = 1;
      bool any = false;
      for (; it != cells->end() && it->first.row == r && stop.step(); ++it) {
        uint32_t c = it->first.col;
        // Column 0 would make the distance below wrap round to a huge gap.
        if (c == 0) continue;
        // The gap goes in before the cell is known to write anything. If it does not, the text is
        // cut back to here and next_col stays, so the next gap covers both. With a width of 8,
        // text in column 2, nothing in 4 and a number in 6, the gaps are 1, then 3, then 2 at the
        // end: 8 columns with the two cells.
        size_t mark = row_text.size();
        append_ods_gap(row_text, c - next_col);
        if (append_ods_cell(row_text, it->second.value)) {
          // Widened before adding, so the largest 32-bit column does not wrap to 0.
          next_col = uint64_t{c} + 1;
          any = true;
        } else {
          row_text.resize(mark);
        }
      }
      // next_row is left alone, so this row joins the next run of empty ones.
      if (!any) continue;
      // If rows 2 and 5 write cells and the extent is 7, this puts 1 empty row before row 2 and 2
      // before row 5, and the call after the loop adds the last 2.
      append_ods_empty_rows(s, r - next_row, col_extent);
      s += "<table:table-row>";
      s += row_text;
      // Fills the row up to the common width; zero when its last written cell lies in the last
      // column.
      append_ods_gap(s, col_extent + uint64_t{1} - next_col);
      s += "</table:table-row>\n";
      next_row = uint64_t{r} + 1;
    }
    // Covers stored rows at the end that wrote nothing. When the last row was written, the count
    // is zero.
    append_ods_empty_rows(s, row_extent + uint64_t{1} - next_row, col_extent);
  }
  s += "</table:table>\n";
}

}  // namespace

// Goes over the cells twice: first to collect the shared texts, then to write the sheets, whose
// cells need the finished indices. A sheet with a null cell map is allowed and becomes an empty
// worksheet.
Result<std::string> build_xlsx_package(const std::vector<SheetToSave>& sheets, StopPoll& stop) {
  SharedStrings sst;
  for (const auto& [name, cells] : sheets) {
    if (!cells) continue;
    for (const auto& [key, content] : *cells) {
      if (!stop.step()) return fail(std::string(kInterrupted));
      // These two kinds must match the ones for which append_xlsx_cell looks up an index; a kind
      // added there alone would make the lookup throw.
      if (const auto* t = content.value.get_if<std::string>()) sst.add(*t);
      else if (const auto* e = content.value.get_if<ExcelError>()) sst.add(error_code(*e));
    }
  }
  // Each part is compressed as soon as it is made and then dropped, so at
  // most one part's text is held at a time.
  ZipWriter zip;
  QV_TRY_VOID(zip.add("[Content_Types].xml", build_content_types(sheets.size())));
  QV_TRY_VOID(zip.add("_rels/.rels", kRootRels));
  QV_TRY_VOID(zip.add("xl/workbook.xml", build_xlsx_workbook(sheets)));
  QV_TRY_VOID(zip.add("xl/_rels/workbook.xml.rels", build_xlsx_workbook_rels(sheets.size())));
  for (size_t i = 0; i < sheets.size(); ++i) {
    // The number starts at 1 to match the content types and the workbook relationships.
    std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    std::string sheet = build_xlsx_sheet(sheets[i].second, sst, stop);
    // Tested before the part is added, since a stop leaves the sheet text incomplete.
    if (stop.stopped()) return fail(std::string(kInterrupted));
    // The sheet text is moved in and must not be used afterwards.
    QV_TRY_VOID(zip.add_owned(name, std::move(sheet), stop));
  }
  QV_TRY_VOID(zip.add("xl/sharedStrings.xml", build_xlsx_shared_strings(sst)));
  QV_TRY_VOID(zip.add("xl/styles.xml", kStyles));
  return zip.finish();
}

// All tables share the one content part, so its text is held whole in memory before the archive is
// begun.
Result<std::string> build_ods_package(const std::vector<SheetToSave>& sheets, StopPoll& stop) {
  std::string content;
  content += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  content +=
      "<office:document-content xmlns:office=\"" QV_ODF ":office:1.0\" xmlns:style=\"" QV_ODF ":style:1.0\" "
      "xmlns:table=\"" QV_ODF ":table:1.0\" xmlns:text=\"" QV_ODF ":text:1.0\" office:version=\"1.2\">\n";
  // The automatic styles have to stand before the body, and they define the style names that date
  // and Boolean cells refer to.
  content += kOdsCellStyles;
  content += "<office:body><office:spreadsheet>\n";
  for (const auto& [name, cells] : sheets) append_ods_table(content, name, cells, stop);
  // One test after the loop is enough: tables written after a stop have no complete content, and
  // the whole text is thrown away here.
  if (stop.stopped()) return fail(std::string(kInterrupted));
  content += "</office:spreadsheet></office:body>\n";
  content += "</office:document-content>\n";
  ZipWriter zip;
  // OpenDocument packages carry their media type as the first entry, so that the file type can be
  // told from the leading bytes. This call has to stay ahead of the others.
  QV_TRY_VOID(zip.add("mimetype", kMimetype, true));
  QV_TRY_VOID(zip.add("META-INF/manifest.xml", kManifest));
  QV_TRY_VOID(zip.add("styles.xml", kOdsStyles));
  QV_TRY_VOID(zip.add_owned("content.xml", std::move(content), stop));
  return zip.finish();
}

}  // namespace quorvel
