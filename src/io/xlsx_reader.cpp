// Office Open XML spreadsheet packages (.xlsx, .xlsm): sheet list, worksheet
// relationships, shared strings and worksheets into sheet records.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "io/cell_sink.h"
#include "io/readers.h"
#include "io/xml_pull.h"
#include "types/address.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

struct SheetRef {
  std::string name;
  std::string id;
};

// The sheets in workbook order, and whether the workbook counts its days in
// the 1904 date system.
struct SheetList {
  std::vector<SheetRef> sheets;
  bool date1904 = false;
};

Result<SheetList> parse_sheet_list(std::string_view xml) {
  SheetList out;
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) {
    if (!ev->is_open()) continue;
    std::string_view name = local_name(ev->name);
    if (name == "workbookPr") {
      out.date1904 = attr_is_true(*ev, "date1904");
      continue;
    }
    if (ev->kind != XmlEvKind::Empty || ev->attr_count == 0 || name != "sheet") continue;
    std::string_view sheet_name, id;
    if (!find_attr(*ev, "name", sheet_name) || !find_attr(*ev, "id", id)) continue;
    out.sheets.push_back(SheetRef{xlsx_text_decode(sheet_name), std::string(id)});
  }
  if (it.ended_inside()) return fail(std::string(kPartCutShort));
  if (!it.has_root()) return fail(std::string(kPartNoRoot));
  return out;
}

Result<std::unordered_map<std::string, std::string>> parse_worksheet_rels(std::string_view xml) {
  std::unordered_map<std::string, std::string> out;
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) {
    if (ev->kind != XmlEvKind::Empty || local_name(ev->name) != "Relationship") continue;
    std::string_view id, type, target;
    if (!find_attr(*ev, "Id", id) || !find_attr(*ev, "Type", type) || !find_attr(*ev, "Target", target)) continue;
    if (!type.ends_with("/worksheet")) continue;
    out.insert_or_assign(std::string(id), std::string(target));
  }
  if (it.ended_inside()) return fail(std::string(kPartCutShort));
  if (!it.has_root()) return fail(std::string(kPartNoRoot));
  return out;
}

enum class CellType : uint8_t { Number, Shared, Boolean, Error, Str, InlineStr, Date };

CellType cell_type(std::string_view t) {
  if (t.empty()) return CellType::Number;
  if (t == "s") return CellType::Shared;
  if (t == "b") return CellType::Boolean;
  if (t == "e") return CellType::Error;
  if (t == "str") return CellType::Str;
  if (t == "inlineStr") return CellType::InlineStr;
  if (t == "d") return CellType::Date;
  return CellType::Number;
}

bool attr_matches(std::string_view name, std::string_view wanted) {
  return name == wanted || local_name(name) == wanted;
}

// The "r", "t" and "s" attributes of a cell in one walk, each the first
// match as find_attr would give it.
void cell_attrs(const XmlEv& ev, const XmlAttr*& r, const XmlAttr*& t, const XmlAttr*& style) {
  r = t = style = nullptr;
  for (size_t i = 0; i < ev.attr_count && !(r && t && style); ++i) {
    const XmlAttr& a = ev.attrs[i];
    if (!r && attr_matches(a.name, "r")) r = &a;
    else if (!t && attr_matches(a.name, "t")) t = &a;
    else if (!style && attr_matches(a.name, "s")) style = &a;
  }
}

// The built-in number formats that show dates (14 to 17) and a date-time
// (22); the others are numbers, times (18 to 21, 45 to 47) or locale forms.
DateKind built_in_kind(uint32_t id) {
  if (id >= 14 && id <= 17) return DateKind::Date;
  return id == 22 ? DateKind::DateTime : DateKind::None;
}

// Cell styles (a cell's s attribute indexes cellXfs) whose number format
// shows a date or a date-time. Built-in formats 14 to 17 are dates and 22 a
// date-time; a custom format is judged by its code.
class DateStyles {
 public:
  bool any() const { return !kinds_.empty(); }
  DateKind kind(uint32_t style) const { return style < kinds_.size() ? kinds_[style] : DateKind::None; }

  // The walk over the styles part, an event at a time.
  void on(const XmlEv& ev) {
    if (ev.kind == XmlEvKind::Text) return;
    std::string_view name = local_name(ev.name);
    if (ev.kind == XmlEvKind::End) {
      if (name == "numFmts") in_formats_ = false;
      else if (name == "cellXfs") in_cell_xfs_ = false;
      return;
    }
    bool start = ev.kind == XmlEvKind::Start;
    if (name == "numFmts") {
      in_formats_ = start;
    } else if (name == "cellXfs") {
      in_cell_xfs_ = start;
    } else if (name == "numFmt" && in_formats_) {
      std::string_view id, code;
      if (!find_attr(ev, "numFmtId", id) || !find_attr(ev, "formatCode", code)) return;
      auto n = parse_u32(id);
      if (n && custom_.size() < kMaxStyles) custom_.insert_or_assign(*n, date_kind(code));
    } else if (name == "xf" && in_cell_xfs_ && formats_.size() < kMaxStyles) {
      std::string_view id;
      formats_.push_back(find_attr(ev, "numFmtId", id) ? parse_u32(id).value_or(0) : 0);
    }
  }

  // Judges each style once the whole part is read (custom formats may come
  // after the styles that use them).
  void finish() {
    kinds_.assign(formats_.size(), DateKind::None);
    for (size_t i = 0; i < formats_.size(); ++i) {
      auto custom = custom_.find(formats_[i]);
      kinds_[i] = custom != custom_.end() ? custom->second : built_in_kind(formats_[i]);
    }
    if (std::ranges::all_of(kinds_, [](DateKind k) { return k == DateKind::None; })) kinds_.clear();
    formats_ = {};
    custom_ = {};
  }

 private:
  // Styles and formats kept per workbook: far more than files hold; past
  // these, cells show plain numbers.
  static constexpr size_t kMaxStyles = 1u << 20;
  std::vector<uint32_t> formats_;  // numFmtId of each cell style
  std::unordered_map<uint32_t, DateKind> custom_;
  std::vector<DateKind> kinds_;
  bool in_formats_ = false, in_cell_xfs_ = false;
};

// The style index of a cell's s attribute; cells of a run repeat it, so the
// last one read is kept.
class StyleReader {
 public:
  explicit StyleReader(const DateStyles& styles) : styles_(styles) {}
  DateKind kind(std::string_view s) {
    if (!styles_.any()) return DateKind::None;
    if (s != last_) {
      last_.assign(s);
      last_kind_ = styles_.kind(parse_u32(s).value_or(UINT32_MAX));
    }
    return last_kind_;
  }

 private:
  const DateStyles& styles_;
  std::string last_;
  DateKind last_kind_ = DateKind::None;
};

// Cell references as writers put them, upper-case letters then digits;
// anything else is parse_cell_ref's. The cells of a row repeat its digits,
// so the last digits read are kept with their row.
class CellRefReader {
 public:
  std::optional<std::pair<uint32_t, uint32_t>> read(std::string_view ref) {
    size_t i = 0;
    uint32_t col = 0;
    while (i < ref.size() && i < 3 && ref[i] >= 'A' && ref[i] <= 'Z')
      col = col * 26 + static_cast<uint32_t>(ref[i++] - '@');
    std::string_view digits = ref.substr(i);
    if (i == 0 || digits.empty() || digits.size() > sizeof last_) return parse_cell_ref(ref);
    if (digits.size() == last_len_ && std::memcmp(digits.data(), last_, last_len_) == 0)
      return std::pair{last_row_, col};
    uint32_t row = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return parse_cell_ref(ref);
      row = row * 10 + static_cast<uint32_t>(c - '0');
    }
    std::memcpy(last_, digits.data(), digits.size());
    last_len_ = digits.size();
    last_row_ = row;
    return std::pair{row, col};
  }

 private:
  char last_[9] = {};  // nine digits never exceed 32 bits
  size_t last_len_ = 0;
  uint32_t last_row_ = 0;
};

// The text of `open`...`close` at q, which holds no markup; null if the shape
// is not there. `after` is set past `close`.
template <size_t N1, size_t N2>
const char* wrapped(const char* q, const char* end, const char (&open)[N1], const char (&close)[N2],
                    const char*& after) {
  if (!starts_with_literal(q, end, open)) return nullptr;
  const char* t = q + N1 - 1;
  const char* lt = t;
  while (lt < end && *lt != '<') ++lt;
  if (!starts_with_literal(lt, end, close)) return nullptr;
  after = lt + N2 - 1;
  return lt;
}

}  // namespace

bool scan_plain_cell(std::string_view in, PlainCell& cell) {
  const char* p = in.data();
  const char* end = p + in.size();
  const char* q = p;
  while (q < end && xml_blank(*q)) ++q;
  if (end - q < 4 || q[0] != '<' || q[1] != 'c') return false;
  q += 2;
  if (*q != ' ' && *q != '>' && *q != '/') return false;
  cell.has_r = cell.has_t = cell.has_s = false;
  cell.body = PlainCell::Body::None;
  // Values to decode, and prefixed names the events would take for r, t or
  // s ("x:r"), are left to the events.
  auto take = [&](const PlainAttr& a) {
    size_t n = a.name.size();
    if (a.decode || (n >= 2 && a.name[n - 2] == ':' &&
                     (a.name[n - 1] == 'r' || a.name[n - 1] == 't' || a.name[n - 1] == 's')))
      return false;
    if (n != 1) return true;
    if (a.name[0] == 'r' && !cell.has_r) {
      cell.r = a.value;
      cell.has_r = true;
    } else if (a.name[0] == 't' && !cell.has_t) {
      cell.t = a.value;
      cell.has_t = true;
    } else if (a.name[0] == 's' && !cell.has_s) {
      cell.s = a.value;
      cell.has_s = true;
    }
    return true;
  };
  bool empty = false;
  size_t tag = scan_plain_attrs(std::string_view(q, static_cast<size_t>(end - q)), empty, take);
  if (tag == 0) return false;
  q += tag;
  if (empty) {
    cell.length = static_cast<size_t>(q - p);
    return true;
  }
  if (starts_with_literal(q, end, "</c>")) {
    cell.length = static_cast<size_t>(q + 4 - p);
    return true;
  }
  const char* after = nullptr;
  const char* text_end = wrapped(q, end, "<v>", "</v></c>", after);
  if (text_end) {
    cell.body = PlainCell::Body::Value;
    cell.text = std::string_view(q + 3, static_cast<size_t>(text_end - q - 3));
  } else if ((text_end = wrapped(q, end, "<is><t>", "</t></is></c>", after))) {
    cell.body = PlainCell::Body::InlineText;
    cell.text = std::string_view(q + 7, static_cast<size_t>(text_end - q - 7));
  } else {
    return false;
  }
  cell.length = static_cast<size_t>(after - p);
  return true;
}

namespace {

// The walk over the shared strings part, an event at a time.
struct SharedStringsWalker {
  std::vector<std::string> table;
  std::string buf;
  bool in_item = false, in_text = false, in_phonetic = false;

  void on(const XmlEv& ev) {
    if (ev.kind == XmlEvKind::Text) {
      if (in_item && in_text && !in_phonetic) buf.append(ev.text);
      return;
    }
    std::string_view name = local_name(ev.name);
    switch (ev.kind) {
      case XmlEvKind::Start:
        if (name == "si") {
          buf.clear();
          in_item = true;
        } else if (name == "t") {
          in_text = true;
        } else if (name == "rPh") {
          in_phonetic = true;
        }
        break;
      case XmlEvKind::Empty:
        // An empty item is an entry of its own, so later indices stay put.
        if (name == "si") {
          table.emplace_back();
          in_item = false;
        }
        break;
      case XmlEvKind::End:
        if (name == "si") {
          if (in_item) table.push_back(xlsx_text_decode(buf));
          in_item = false;
        } else if (name == "t") {
          in_text = false;
        } else if (name == "rPh") {
          in_phonetic = false;
        }
        break;
      case XmlEvKind::Text:
        break;
    }
  }
};

}  // namespace

std::vector<std::string> parse_shared_strings(std::string_view xml) {
  SharedStringsWalker w;
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) w.on(*ev);
  return std::move(w.table);
}

namespace {

constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";

// The shared strings a package holds, and why it holds none when it has no
// part of them that is read here.
struct SharedTable {
  std::vector<std::string> items;
  std::string absent;  // empty once the part is read
};

// The walk over one worksheet part, an event at a time.
struct WorksheetWalker {
  WorksheetWalker(const std::vector<std::string>& s, std::string_view s_absent, const DateStyles& d,
                  bool days_from_1904, std::string_view part_name, WorkbookSheet& out, LoadLimits& l, WalkOptions o)
      : shared(s), shared_absent(s_absent), part(part_name), styles(d), sheet(out), limits(l), options(o),
        shift(days_from_1904 ? kDate1904Shift : 0), sink(out.cells) {}

  const std::vector<std::string>& shared;
  std::string_view shared_absent;
  std::string_view part;  // empty for a part read alone, outside a package
  // Why the load must fail once the part is read whole (so that damage to
  // the part itself is told first): a cell refers to a shared string the
  // package does not hold. The message names the part it lacks and the
  // cell.
  std::string error;
  StyleReader styles;
  WorkbookSheet& sheet;
  LoadLimits& limits;
  WalkOptions options;
  int64_t shift;  // what makes a day count of the file's date system a serial
  uint32_t row = 0, col = 0;
  CellType type = CellType::Number;
  DateKind shows = DateKind::None;  // what the cell's number format shows
  bool value_pending = false, keep_spaces = false, in_text = false, in_phonetic = false;
  std::string inline_buf;
  bool run_open = false;
  uint32_t run_first = 0, run_last = 0;
  uint64_t text_bytes = 0;
  CellSink sink;  // the sheet's cells are its own until finish()
  CellRefReader refs;

  void store(Variant v) {
    if (limits.add_cells(1)) sink.put(row, col, std::move(v));
  }

  // A shared-string index the package does not hold fails the load: the
  // cell's text is lost, not empty. Kept out of line, off the cells' path.
  [[gnu::cold, gnu::noinline]] void unheld_shared_string(std::string_view index) {
    if (!error.empty() || part.empty()) return;
    std::string cell = "cell " + column_letters(col) + std::to_string(row) + " of " + std::string(part);
    std::string shown = parse_u64(index) ? std::string(index) : "\"" + std::string(index.substr(0, 32)) + "\"";
    error = std::string(kSharedStringsPart) + ": ";
    if (!shared_absent.empty()) {
      error += std::string(shared_absent) + ", and " + cell + " refers to shared string " + shown;
      return;
    }
    error += "no shared string " + shown + " (the part holds " + std::to_string(shared.size()) + "), which " +
             cell + " refers to";
  }

  void store_text(std::string_view s) {
    if (!limits.charge_text(s.size())) return;
    text_bytes += s.size();
    store(Variant(std::string(s)));
  }

  // A number as the cell's format shows it, counted from `from` (the
  // workbook's date system) to the 1900 system: dates and date-times are
  // rebased; a whole day in a date format is a Date.
  SheetCell dated(SheetCell v, int64_t from) const {
    switch (shows) {
      case DateKind::None: return v;
      case DateKind::Date: return date_cell(std::move(v), from);
      case DateKind::DateTime: return rebase_days(std::move(v), from);
    }
    return v;
  }

  void store_value(std::string_view raw) {
    std::string_view s = keep_spaces ? raw : trim_white_space(raw);
    switch (type) {
      case CellType::Shared: {
        auto idx = parse_u64(s);
        if (idx && *idx < shared.size()) store_text(shared[*idx]);
        else unheld_shared_string(s);
        break;
      }
      case CellType::Boolean:
        store(Variant(s == "1"));
        break;
      case CellType::Error:
        store_text(s);
        break;
      case CellType::Str:
        store_text(xlsx_text_decode(s));
        break;
      case CellType::Date:
        // An ISO date names its day whatever the date system.
        if (auto v = parse_iso_datetime_cell(s))
          store(sheet_cell_value(shows == DateKind::None ? std::move(*v) : dated(std::move(*v), 0)));
        break;
      case CellType::Number:
      case CellType::InlineStr:
        if (auto v = parse_number_cell(s)) {
          if (shows == DateKind::None) store(sheet_cell_value(std::move(*v)));
          else store(sheet_cell_value(dated(std::move(*v), shift)));
        }
        break;
    }
  }

  void text(std::string_view t) {
    if (value_pending && row != 0 && col != 0) {
      store_value(t);
      value_pending = false;
    } else if (in_text && !in_phonetic) {
      inline_buf.append(t);
    }
  }

  void end(std::string_view name) {
    if (name == "v") {
      if (value_pending && row != 0 && col != 0) {
        if (type == CellType::Boolean) store(Variant(false));
        else if (type == CellType::Error || type == CellType::Str) store_text("");
      }
      value_pending = false;
    } else if (name == "c") {
      if (type == CellType::InlineStr && !inline_buf.empty() && row != 0 && col != 0)
        store_text(xlsx_text_decode(inline_buf));
      inline_buf.clear();
    } else if (name == "t") {
      in_text = false;
    } else if (name == "rPh") {
      in_phonetic = false;
    }
  }

  void open_cell(std::optional<std::string_view> r, std::optional<std::string_view> t,
                 std::optional<std::string_view> style) {
    type = t ? cell_type(*t) : CellType::Number;
    shows = style ? styles.kind(*style) : DateKind::None;
    std::optional<std::pair<uint32_t, uint32_t>> pos;
    if (r) pos = refs.read(*r);
    if (pos) {
      row = pos->first;
      col = pos->second;
    } else {
      ++col;  // a cell without a reference follows the previous one
    }
    inline_buf.clear();
    value_pending = false;
  }

  // What the events <v>, its text, </v> and </c> would do.
  void close_cell_with_value(std::string_view raw) {
    value_pending = true;
    keep_spaces = false;
    if (!raw.empty()) text(xml_needs_decoding(raw) ? xml_unescape(raw) : raw);
    end("v");
    end("c");
  }

  // The run of usual cells ahead, read without events. Blanks between them
  // are text events that change nothing only while no value, inline text or
  // phonetic reading is open.
  void plain_cells(XmlIter& it) {
    if (!options.quick || value_pending || in_text || in_phonetic) return;
    PlainCell cell;
    while (!limits.halted() && scan_plain_cell(it.view(), cell)) {
      it.skip(cell.length);
      open_cell(cell.has_r ? std::optional(cell.r) : std::nullopt, cell.has_t ? std::optional(cell.t) : std::nullopt,
                cell.has_s ? std::optional(cell.s) : std::nullopt);
      if (cell.body == PlainCell::Body::Value) {
        close_cell_with_value(cell.text);
      } else if (cell.body == PlainCell::Body::InlineText) {
        // What <is>, <t>, its text and the end tags would do.
        if (xml_needs_decoding(cell.text))
          inline_buf = xml_unescape(cell.text);
        else
          inline_buf.assign(cell.text);
        end("c");
      }
    }
  }

  // Start and empty-element tags.
  void start(const XmlEv& ev, std::string_view name, XmlIter& it) {
    if (name == "c") {
      const XmlAttr *r, *t, *style;
      cell_attrs(ev, r, t, style);
      open_cell(r ? std::optional(r->value) : std::nullopt, t ? std::optional(t->value) : std::nullopt,
                style ? std::optional(style->value) : std::nullopt);
      if (ev.kind == XmlEvKind::Start) {
        // The usual cell, <v>value</v></c>, without those events.
        auto raw = options.quick ? it.skip_wrapped_text("<v>", "</v></c>", "", 1) : std::nullopt;
        if (!raw) return;
        close_cell_with_value(*raw);
      }
      plain_cells(it);
    } else if (name == "v") {
      value_pending = true;
      keep_spaces = false;
      if (const XmlAttr* a = find_attr_ptr(ev, "xml:space")) keep_spaces = a->value == "preserve";
    } else if (name == "row") {
      std::string_view r;
      if (find_attr(ev, "r", r)) row = parse_u32(r).value_or(0);
      else ++row;  // a row without a number follows the previous one
      col = 0;
      bool hidden = attr_is_true(ev, "hidden");
      if (hidden && run_open && run_last + 1u == row) {
        run_last = row;
      } else if (hidden) {
        if (run_open) sheet.hidden_rows.push_back(Interval{run_first, run_last});
        run_open = true;
        run_first = run_last = row;
      } else {
        if (run_open) sheet.hidden_rows.push_back(Interval{run_first, run_last});
        run_open = false;
      }
      if (ev.kind == XmlEvKind::Start) plain_cells(it);
    } else if (name == "t") {
      if (ev.kind == XmlEvKind::Start) in_text = true;
    } else if (name == "rPh") {
      if (ev.kind == XmlEvKind::Start) in_phonetic = true;
    } else if (name == "col") {
      std::string_view lo, hi;
      if (attr_is_true(ev, "hidden") && find_attr(ev, "min", lo) && find_attr(ev, "max", hi)) {
        auto a = parse_u32(lo), b = parse_u32(hi);
        if (a && b) sheet.hidden_cols.push_back(Interval{*a, *b});
      }
    } else if (name == "mergeCell") {
      std::string_view ref;
      if (find_attr(ev, "ref", ref)) {
        if (auto rect = parse_merge_ref(ref)) sheet.merged.push_back(*rect);
      }
    }
  }

  void on(const XmlEv& ev, XmlIter& it) {
    switch (ev.kind) {
      case XmlEvKind::Text: text(ev.text); break;
      case XmlEvKind::End: {
        std::string_view name = local_name(ev.name);
        end(name);
        if (name == "c") plain_cells(it);
        break;
      }
      case XmlEvKind::Start:
      case XmlEvKind::Empty: start(ev, local_name(ev.name), it); break;
    }
  }

  void finish() {
    if (run_open) sheet.hidden_rows.push_back(Interval{run_first, run_last});
    run_open = false;
    sink.finish();
  }
};

}  // namespace

uint64_t parse_worksheet(std::string_view xml, const std::vector<std::string>& shared, WorkbookSheet& sheet,
                         LoadLimits& limits, WalkOptions options) {
  DateStyles no_dates;
  WorksheetWalker w(shared, {}, no_dates, false, "", sheet, limits, options);
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) w.on(*ev, it);
  w.finish();
  return w.text_bytes;
}

namespace {

// A sheet made again from a part another sheet was read from, cell by cell
// so that each counts as read.
Result<void> copy_sheet(const WorkbookSheet& from, WorkbookSheet& to, const std::string& part, LoadLimits& limits) {
  to.merged = from.merged;
  to.hidden_rows = from.hidden_rows;
  to.hidden_cols = from.hidden_cols;
  for (const auto& [key, cell] : from.cells) {
    if (!limits.add_cells(1)) return fail(part_failure(part, limits.halt));
    to.cells.emplace_hint(to.cells.end(), key, cell);
  }
  return {};
}

}  // namespace

Result<void> read_xlsx_into(zip* za, LoadLimits& limits, std::vector<WorkbookSheet>& out, WalkOptions options) {
  constexpr std::string_view kWorkbook = "xl/workbook.xml";
  constexpr std::string_view kRels = "xl/_rels/workbook.xml.rels";
  QV_TRY(std::string workbook, zip_read_text(za, kWorkbook, limits.read));
  Result<SheetList> listed = parse_sheet_list(workbook);
  if (!listed) return fail(part_failure(kWorkbook, std::move(listed).error()));
  const SheetList& sheet_list = *listed;
  QV_TRY(std::string rels, zip_read_text(za, kRels, limits.read));
  Result<std::unordered_map<std::string, std::string>> related = parse_worksheet_rels(rels);
  if (!related) return fail(part_failure(kRels, std::move(related).error()));
  const auto& targets = *related;

  // The shared strings and the styles may be absent, and they and the
  // worksheets held in a form no reader here takes: then they are skipped
  // (but a cell that refers to a shared string fails the load). A worksheet
  // the workbook names and the package lacks, and any other failure to read
  // them (a part cut short, or one with no root element), is damage, and
  // fails the load rather than lose their cells (or show their dates as
  // numbers).
  SharedTable shared;
  switch (zip_entry_form(za, kSharedStringsPart, &shared.absent)) {
    case EntryForm::Absent:
    case EntryForm::Unread: break;
    case EntryForm::Readable: {
      SharedStringsWalker w;
      QV_TRY_VOID(walk_part(za, kSharedStringsPart, limits, [&](const XmlEv& ev, size_t, size_t, XmlIter&) {
        w.on(ev);
        return true;
      }));
      shared.items = std::move(w.table);
      shared.absent.clear();
      break;
    }
  }
  DateStyles styles;
  constexpr std::string_view kStyles = "xl/styles.xml";
  if (zip_entry_form(za, kStyles) == EntryForm::Readable) {
    QV_TRY_VOID(walk_part(za, kStyles, limits, [&](const XmlEv& ev, size_t, size_t, XmlIter&) {
      styles.on(ev);
      return true;
    }));
    styles.finish();
  }

  // A part named by several sheets is parsed once; each further use is still
  // charged, so the work per load stays bounded.
  struct Parsed {
    size_t index = 0;  // of the first record made from the part
    uint64_t part_bytes = 0;
    uint64_t text_bytes = 0;
  };
  std::map<std::string, Parsed> parsed;
  for (const SheetRef& ref : sheet_list.sheets) {
    auto t = targets.find(ref.id);
    if (t == targets.end()) continue;
    const std::string& target = t->second;
    std::string part = target.starts_with('/') ? target.substr(1) : "xl/" + target;
    auto seen = parsed.find(part);
    if (seen != parsed.end()) {
      const Parsed& p = seen->second;
      if (p.part_bytes > limits.read.remaining) {
        limits.read.exhausted = true;
        return fail(part_failure(part, load_budget_message()));
      }
      limits.read.remaining -= p.part_bytes;
      if (!limits.charge_text(p.text_bytes)) return fail(part_failure(part, text_budget_message()));
      out.emplace_back().name = ref.name;
      QV_TRY_VOID(copy_sheet(out[p.index], out.back(), part, limits));
      continue;
    }
    // The part is inflated in pieces straight into the walk.
    if (zip_entry_form(za, part) == EntryForm::Unread) continue;
    WorkbookSheet& sheet = out.emplace_back();
    uint64_t part_bytes = 0, text_bytes = 0;
    std::string unheld;  // a shared string the package lacks
    {
      WorksheetWalker w(shared.items, shared.absent, styles, sheet_list.date1904, part, sheet, limits, options);
      QV_TRY(part_bytes, walk_part(za, part, limits, [&](const XmlEv& ev, size_t, size_t, XmlIter& it) {
        w.on(ev, it);
        return !limits.halted();
      }));
      w.finish();
      unheld = std::move(w.error);
      text_bytes = w.text_bytes;
    }
    if (limits.halted()) return fail(part_failure(part, limits.halt));
    if (limits.text_exhausted) return fail(part_failure(part, text_budget_message()));
    if (!unheld.empty()) return fail(std::move(unheld));
    sheet.name = ref.name;
    parsed.emplace(part, Parsed{out.size() - 1, part_bytes, text_bytes});
  }
  return {};
}

Result<std::vector<WorkbookSheet>> read_xlsx_archive(zip* za, LoadLimits& limits, WalkOptions options) {
  std::vector<WorkbookSheet> out;
  QV_TRY_VOID(read_xlsx_into(za, limits, out, options));
  return out;
}

}  // namespace quorvel
