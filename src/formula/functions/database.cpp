// Database functions: a rectangle under a header row is a table of records,
// a criteria rectangle selects records (its rows by OR, a row's cells by
// AND), and one field of the selected records is aggregated.
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "formula/functions/functions.h"
#include "types/unicode.h"

namespace quorvel::formula {

// clang-format off
constexpr FuncSpec kDatabase[] = {
    {"DAVERAGE", 3, 3, Reads::Named},
    {"DCOUNT", 3, 3, Reads::Named},
    {"DCOUNTA", 3, 3, Reads::Named},
    {"DGET", 3, 3, Reads::Named},
    {"DMAX", 3, 3, Reads::Named},
    {"DMIN", 3, 3, Reads::Named},
    {"DSUM", 3, 3, Reads::Named},
};
// clang-format on

const FuncTable kDatabaseFuncs = kDatabase;

namespace {

// A table as written: the first corner's row is the header row and its
// column the first column. Reversed corners leave no records or no columns.
// Every walk below visits the positions holding something only, so a
// rectangle of billions of rows costs what is stored in it.
struct Table {
  uint32_t first_col = 0;
  uint32_t last_col = 0;
  uint32_t header_row = 0;
  uint32_t last_row = 0;

  bool has_cols() const { return first_col <= last_col; }
  bool has_rows() const { return last_row > header_row; }
  uint64_t row_count() const { return has_rows() ? uint64_t{last_row} - header_row : 0; }
  // The header row and the records, read as one grid (grid.h).
  Rect grid() const { return Rect{header_row, first_col, std::max(header_row, last_row), last_col}; }
};

Result<Table> table_arg(const FormulaExpr& arg, std::string_view name) {
  const auto* r = arg.get_if<FormulaExpr::Range>();
  if (!r) return fail(std::string(name) + ": table argument must be a range");
  return Table{r->col1, r->col2, r->row1, r->row2};
}

// A table's cells as its grid gives them; a table holding no Array cell is
// read where its values are stored.
class TableCells {
 public:
  TableCells(const CellMap& cells, const Table& t)
      : cells_(&cells), table_(t), stored_(!t.has_cols() || holds_array_cells(cells, t.grid()) == false) {}

  const Table& table() const { return table_; }

  const Variant& at(uint32_t row, uint32_t col) {
    static const Variant kEmpty;
    if (stored_) {
      const CellContent* c = find_cell(*cells_, row, col);
      return c ? c->value : kEmpty;
    }
    held_ = grid_value(*cells_, table_.grid(), row, col);
    return held_;
  }

  // f(row, col, value) for the positions of rows top..bottom of the table's
  // columns first..last that hold something, row-major.
  template <class F>
  void visit(uint32_t top, uint32_t first, uint32_t bottom, uint32_t last, F&& f) const {
    if (!table_.has_cols() || top > bottom) return;
    visit_grid<false>(*cells_, table_.grid(), Rect{top, first, bottom, last}, every_cell, f);
  }
  // The same for the records, below the header row.
  template <class F>
  void visit_body(F&& f) const {
    if (table_.has_rows()) visit(table_.header_row + 1, table_.first_col, table_.last_row, table_.last_col, f);
  }
  template <class F>
  void visit_header(F&& f) const {
    visit(table_.header_row, table_.first_col, table_.header_row, table_.last_col, f);
  }

 private:
  const CellMap* cells_;
  Table table_;
  bool stored_;
  Variant held_;
};

// The first column whose header text equals `text` ignoring ASCII case; an
// absent header cell has the empty text.
std::optional<uint32_t> find_header(const TableCells& db, std::string_view text) {
  const Table& t = db.table();
  if (!t.has_cols()) return std::nullopt;
  std::optional<uint32_t> found;
  uint64_t next = t.first_col;  // first column not yet passed
  db.visit_header([&](uint32_t, uint32_t col, const Variant& value) {
    if (text.empty() && col > next) {
      found = static_cast<uint32_t>(next);
      return false;
    }
    if (iequals_ascii(to_str(value), text)) {
      found = col;
      return false;
    }
    next = uint64_t{col} + 1;
    return true;
  });
  if (!found && text.empty() && next <= t.last_col) found = static_cast<uint32_t>(next);
  return found;
}

// The field's sheet column; none when it lies past the database's last
// column (the caller's #REF!). The messages name DGET for all seven.
Result<std::optional<uint32_t>> resolve_db_field(const Variant& field, const CellMap& cells, const Table& db) {
  int64_t n = 0;
  if (const auto* i = field.get_if<int64_t>()) {
    n = *i;
  } else if (const auto* d = field.get_if<double>()) {
    n = saturate<int64_t>(*d);
  } else if (const auto* s = field.get_if<std::string>()) {
    auto col = find_header(TableCells(cells, db), *s);
    if (!col) return fail("DGET: field '" + *s + "' not found in database header");
    return col;
  } else {
    return fail("DGET: field argument must be a column number or field name string");
  }
  if (n < 1) return fail("DGET: field index must be >= 1");
  // In 64 bits: a number past the last column never wraps onto another.
  const uint64_t col = uint64_t{db.first_col} + static_cast<uint64_t>(n) - 1;
  if (col > db.last_col) return std::optional<uint32_t>();
  return std::optional<uint32_t>(static_cast<uint32_t>(col));
}

struct Field {
  Table db;
  std::optional<uint32_t> col;  // none: #REF!
};

// The database, then the field evaluated and resolved against it.
Result<Field> field_arg(Args args, const CellMap& cells, std::string_view name) {
  QV_TRY(Table db, table_arg(args[0], name));
  QV_TRY(Variant field, evaluate(args[1], cells));
  QV_TRY(std::optional<uint32_t> col, resolve_db_field(field, cells, db));
  return Field{db, col};
}

// Groups the non-Empty values of each criteria row: on_cell(col, value) for
// each, then on_row_end(). Returns how many criteria rows held anything, so
// the caller knows whether wholly empty rows remain.
template <class OnCell, class OnRowEnd>
uint64_t walk_criteria(const TableCells& crit, OnCell&& on_cell, OnRowEnd&& on_row_end) {
  uint64_t rows = 0;
  std::optional<uint32_t> current;
  crit.visit_body([&](uint32_t row, uint32_t col, const Variant& value) {
    if (current != row) {
      if (current) on_row_end();
      current = row;
      ++rows;
    }
    if (!value.is_empty()) on_cell(col, value);
  });
  if (current) on_row_end();
  return rows;
}

// --- The six aggregates ------------------------------------------------------

struct Entry {
  uint32_t col = 0;  // database column
  ParsedCriteria criteria;
};

struct Selection {
  bool every = false;                    // a criteria row without entries
  std::vector<std::vector<Entry>> rows;  // rows with entries, by OR

  bool selects(TableCells& db, uint32_t row) const {
    if (every) return true;
    for (const auto& entries : rows) {
      bool met = true;
      for (const Entry& e : entries) {
        if (!matches_parsed(db.at(row, e.col), e.criteria)) {
          met = false;
          break;
        }
      }
      if (met) return true;
    }
    return false;
  }
};

Selection db_selection(const TableCells& db, TableCells& crit) {
  // Unicode lower-cased header to column; of equal headers the right-hand one wins.
  std::unordered_map<std::string, uint32_t> headers;
  db.visit_header([&](uint32_t, uint32_t col, const Variant& value) { headers[to_lower(to_str(value))] = col; });
  Selection sel;
  std::vector<Entry> entries;
  bool dead = false;  // a header missing from the database: the row selects nothing
  const uint64_t stored_rows = walk_criteria(
      crit,
      [&](uint32_t col, const Variant& value) {
        if (dead) return;
        const std::string header = to_lower(to_str(crit.at(crit.table().header_row, col)));
        if (header.empty()) return;
        auto it = headers.find(header);
        if (it == headers.end()) {
          dead = true;
          return;
        }
        entries.push_back(Entry{it->second, parse_criteria(value)});
      },
      [&] {
        if (!dead) {
          if (entries.empty()) {
            sel.every = true;
          } else {
            sel.rows.push_back(std::move(entries));
          }
        }
        entries.clear();
        dead = false;
      });
  // A criteria row holding nothing has no entries.
  if (crit.table().row_count() > stored_rows) sel.every = true;
  return sel;
}

// The non-Empty field values of the selected records, in record order; none
// when the field lies past the database (#REF!). Absent and Empty field
// cells add to none of the six, so only the field positions holding
// something are visited.
Result<std::optional<std::vector<Variant>>> selected_values(Args args, const CellMap& cells, std::string_view name) {
  QV_TRY(Field f, field_arg(args, cells, name));
  if (!f.col) return std::optional<std::vector<Variant>>();
  QV_TRY(Table crit_table, table_arg(args[2], name));
  TableCells db(cells, f.db);
  TableCells crit(cells, crit_table);
  const Selection sel = db_selection(db, crit);
  std::vector<Variant> values;
  if (f.db.has_rows() && (sel.every || !sel.rows.empty())) {
    db.visit(f.db.header_row + 1, *f.col, f.db.last_row, *f.col, [&](uint32_t row, uint32_t, const Variant& v) {
      if (!v.is_empty() && sel.selects(db, row)) values.push_back(v);
    });
  }
  return std::optional<std::vector<Variant>>(std::move(values));
}

// --- DGET's own criteria scan ---------------------------------------------------

struct DgetCond {
  enum class Test : uint8_t { Equal, Compare, Wildcard, Text };
  Test test = Test::Equal;
  uint32_t col = 0;  // database column
  Variant value;     // Equal
  ParsedCriteria::CompareOp op = ParsedCriteria::CompareOp::Gt;
  std::optional<double> number;  // Compare: none is never met
  std::string text;              // Wildcard pattern or Text, upper-cased
};

DgetCond dget_cond(uint32_t col, const Variant& criterion) {
  using Op = ParsedCriteria::CompareOp;
  DgetCond c;
  c.col = col;
  const auto* s = criterion.get_if<std::string>();
  if (!s) {
    c.value = criterion;
    return c;
  }
  const std::string_view t = *s;
  std::optional<Op> op;
  size_t skip = 2;
  if (t.starts_with(">=")) {
    op = Op::Ge;
  } else if (t.starts_with("<=")) {
    op = Op::Le;
  } else if (t.starts_with("<>")) {
    op = Op::Ne;
  } else if (t.starts_with("<")) {
    op = Op::Lt;
    skip = 1;
  } else if (t.starts_with(">")) {
    op = Op::Gt;
    skip = 1;
  }
  if (op) {
    c.test = DgetCond::Test::Compare;
    c.op = *op;
    c.number = read_number_text(t.substr(skip));
  } else if (t.find_first_of("*?") != std::string_view::npos) {
    c.test = DgetCond::Test::Wildcard;
    c.text = to_upper(t);
  } else if (auto d = read_number_text(t)) {
    c.value = whole_or_float(*d);
  } else {
    c.test = DgetCond::Test::Text;
    c.text = to_upper(t);
  }
  return c;
}

bool dget_met(const DgetCond& c, const Variant& v) {
  using Op = ParsedCriteria::CompareOp;
  switch (c.test) {
    case DgetCond::Test::Equal: return variant_eq(v, c.value);
    case DgetCond::Test::Wildcard: return wildcard_match(to_upper(to_str(v)), c.text);
    case DgetCond::Test::Text: return to_upper(to_str(v)) == c.text;
    case DgetCond::Test::Compare: {
      auto x = to_float(v);
      if (!x || !c.number) return false;
      const double n = *c.number;
      switch (c.op) {
        case Op::Gt: return *x > n;
        case Op::Ge: return *x >= n;
        case Op::Lt: return *x < n;
        case Op::Le: return *x <= n;
        case Op::Ne: return std::fabs(*x - n) > std::numeric_limits<double>::epsilon();
      }
      return false;
    }
  }
  return false;
}

struct DgetCriteria {
  bool every = false;                       // a criteria row that every record meets
  std::vector<std::vector<DgetCond>> rows;  // rows with conditions, by OR

  bool met(const std::vector<DgetCond>& row, TableCells& db, uint32_t record) const {
    for (const DgetCond& c : row) {
      if (!dget_met(c, db.at(record, c.col))) return false;
    }
    return true;
  }
  bool selects(TableCells& db, uint32_t record) const {
    if (every) return true;
    for (const auto& row : rows) {
      if (met(row, db, record)) return true;
    }
    return false;
  }
  // Whether a record without any stored cell is selected.
  bool selects_blank() const {
    static const Variant kEmpty;
    if (every) return true;
    for (const auto& row : rows) {
      bool all = true;
      for (const DgetCond& c : row) all = all && dget_met(c, kEmpty);
      if (all) return true;
    }
    return false;
  }
};

DgetCriteria dget_criteria(const TableCells& db, TableCells& crit) {
  // Each criteria column's database column: the first header equal ignoring
  // ASCII case, found once per column.
  std::unordered_map<uint32_t, std::optional<uint32_t>> columns;
  DgetCriteria out;
  std::vector<DgetCond> conds;
  bool dead = false;  // a header missing from the database: the row is never met
  const uint64_t stored_rows = walk_criteria(
      crit,
      [&](uint32_t col, const Variant& value) {
        if (dead) return;
        const std::string header = to_str(crit.at(crit.table().header_row, col));
        if (header.empty()) return;
        auto [it, added] = columns.try_emplace(col);
        if (added) it->second = find_header(db, header);
        if (!it->second) {
          dead = true;
          return;
        }
        conds.push_back(dget_cond(*it->second, value));
      },
      [&] {
        if (!dead) {
          if (conds.empty()) {
            out.every = true;
          } else {
            out.rows.push_back(std::move(conds));
          }
        }
        conds.clear();
        dead = false;
      });
  if (crit.table().row_count() > stored_rows) out.every = true;
  return out;
}

}  // namespace

// DCOUNT(database, field, criteria): Integer count of the selected numbers.
Result<Variant> func_dcount(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DCOUNT"));
  if (!values) return Variant(ExcelError::Ref);
  int64_t n = 0;
  for (const Variant& v : *values) n += v.is_number() ? 1 : 0;
  return Variant(n);
}

// DCOUNTA(database, field, criteria): Integer count of the selected non-Empty values.
Result<Variant> func_dcounta(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DCOUNTA"));
  if (!values) return Variant(ExcelError::Ref);
  return Variant(static_cast<int64_t>(values->size()));
}

// DAVERAGE(database, field, criteria): Float mean of the selected numbers; #DIV/0! for none.
Result<Variant> func_daverage(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DAVERAGE"));
  if (!values) return Variant(ExcelError::Ref);
  const std::vector<double> nums = as_f64(*values);
  if (nums.empty()) return Variant(ExcelError::DivZero);
  return Variant(mean_of(nums));
}

// DMAX(database, field, criteria): the largest selected number; 0 for none.
Result<Variant> func_dmax(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DMAX"));
  if (!values) return Variant(ExcelError::Ref);
  const std::vector<double> nums = as_f64(*values);
  if (nums.empty()) return Variant(int64_t{0});
  return whole_or_float(extreme_of(nums, true));
}

// DMIN(database, field, criteria): the smallest selected number; 0 for none.
Result<Variant> func_dmin(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DMIN"));
  if (!values) return Variant(ExcelError::Ref);
  const std::vector<double> nums = as_f64(*values);
  if (nums.empty()) return Variant(int64_t{0});
  return whole_or_float(extreme_of(nums, false));
}

// DSUM(database, field, criteria): the sum of the selected numbers, by the whole-number rule.
Result<Variant> func_dsum(Args args, const CellMap& cells) {
  QV_TRY(auto values, selected_values(args, cells, "DSUM"));
  if (!values) return Variant(ExcelError::Ref);
  return whole_or_float(sum_of(as_f64(*values)));
}

// DGET(database, field, criteria): the field of the one selected record; #VALUE! for none, #NUM! for several.
Result<Variant> func_dget(Args args, const CellMap& cells) {
  QV_TRY(Field f, field_arg(args, cells, "DGET"));
  if (!f.col) return Variant(ExcelError::Ref);
  QV_TRY(Table crit_table, table_arg(args[2], "DGET"));
  const Table& table = f.db;
  if (!table.has_rows()) return Variant(ExcelError::Value);
  TableCells db(cells, table);
  TableCells crit(cells, crit_table);
  const DgetCriteria criteria = dget_criteria(db, crit);
  // Records holding something are tested one by one; the records without
  // anything are all alike, so one test answers for all of them.
  uint64_t matches = 0;
  uint64_t stored_records = 0;
  std::optional<uint32_t> last;
  Variant found;
  db.visit_body([&](uint32_t row, uint32_t, const Variant&) {
    if (last == row) return true;
    last = row;
    ++stored_records;
    if (criteria.selects(db, row) && ++matches == 1) found = db.at(row, *f.col);
    return matches < 2;
  });
  if (matches < 2 && criteria.selects_blank()) matches += table.row_count() - stored_records;
  if (matches == 0) return Variant(ExcelError::Value);
  if (matches > 1) return Variant(ExcelError::Num);
  return found;
}

}  // namespace quorvel::formula
