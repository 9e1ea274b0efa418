// Argument collectors: ranges to flat row-major lists, under the cell cap.
#include "formula/collect.h"

#include <algorithm>
#include <optional>

#include "types/interrupt.h"

namespace quorvel::formula {

// Reads formula arguments into lists of values, as plain lists, lists with a height and width, or
// views walked in place. Ranges are read straight from the cell map and fail past the cap, with
// u128_text writing the count into the message; other nodes are evaluated, and append_items
// flattens any Array they give. The collectors for several arguments build on collect_values and
// stop at the first failure.
std::string u128_text(unsigned __int128 v) {
  std::string s;
  do {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

std::string range_too_large(unsigned __int128 count) {
  return "Range too large (" + u128_text(count) + " cells); maximum is 1,000,000";
}

Result<std::vector<Variant>> collect_values(const FormulaExpr& arg, const CellMap& cells) {
  if (auto* r = arg.get_if<FormulaExpr::Range>()) return collect_area(cells, r->row1, r->col1, r->row2, r->col2, every_cell);
  QV_TRY(Variant v, evaluate(arg, cells));
  std::vector<Variant> out;
  append_items(out, std::move(v));
  return out;
}

Result<GridValues> collect_grid(const FormulaExpr& arg, const CellMap& cells) {
  GridValues g;
  if (auto* r = arg.get_if<FormulaExpr::Range>()) {
    QV_TRY(g.values, collect_area(cells, r->row1, r->col1, r->row2, r->col2, every_cell));
    const Rect rect = ordered_rect(r->row1, r->col1, r->row2, r->col2);
    // Widened to 64 bits before adding 1, so a span of all 32-bit rows does not wrap to 0. Corners
    // A3 and B1 give height 3 and width 2.
    g.height = uint64_t{rect.last_row} - rect.first_row + 1;
    g.width = uint64_t{rect.last_col} - rect.first_col + 1;
    return g;
  }
  QV_TRY(Variant v, evaluate(arg, cells));
  if (const Array* a = v.get_if<Array>()) {
    // The shape is read here because append_items later moves the items out of v.
    const ArrayShape shape = array_shape(*a);
    if (!shape.rows) {
      g.height = shape.height;
      g.width = shape.width;
    }
  } else {
    g.height = g.width = 1;
  }
  append_items(g.values, std::move(v));
  // Lists inside a shaped one open into more values than places.
  if (static_cast<unsigned __int128>(g.height) * g.width != g.values.size()) g.height = g.width = 0;
  return g;
}

void append_items(std::vector<Variant>& out, Variant v) {
  if (!v.is<Array>()) {
    out.push_back(std::move(v));
    return;
  }
  Array& top_items = v.as<Array>();
  // A flat list can be handed over whole, but only into an empty out, since the assignment
  // replaces what out held.
  if (out.empty() && std::none_of(top_items.begin(), top_items.end(), [](const Variant& x) { return x.is<Array>(); })) {
    out = std::move(top_items);
    return;
  }
  // An explicit stack: nesting depth costs no C stack.
  struct Frame {
    Array items;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(top_items)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before a nested list is pushed, so the outer list resumes after it: 1,
    // (2, 3), 4 comes out as 1, 2, 3, 4.
    Variant& item = top.items[top.next++];
    if (item.is<Array>()) {
      Array inner = std::move(item.as<Array>());
      stack.push_back(Frame{std::move(inner)});
    } else {
      out.push_back(std::move(item));
    }
  }
}

Result<CollectedView> view_values(const FormulaExpr& arg, const CellMap& cells) {
  CollectedView view;
  if (auto* r = arg.get_if<FormulaExpr::Range>()) {
    unsigned __int128 area = rect_area(r->row1, r->col1, r->row2, r->col2);
    // Exactly 1,000,000 cells still pass. No cell has been read yet at this point.
    if (area > kMaxRangeCells) return fail(range_too_large(area));
    // Points into the argument node, which must outlive the view.
    view.range = r;
    view.size = static_cast<size_t>(area);
    return view;
  }
  if (auto* c = arg.get_if<FormulaExpr::CellRef>()) {
    // An Array a cell holds is read where it lies, not copied.
    const Array* a = shown_value(cells, c->row, c->col).get_if<Array>();
    // A list holding lists falls through to evaluate, so that append_items can open it. Otherwise
    // the view points into the cell, which must stay unchanged while the view is in use.
    if (a && std::none_of(a->begin(), a->end(), [](const Variant& x) { return x.is<Array>(); })) {
      view.held = a;
      view.spread = true;
      view.size = a->size();
      return view;
    }
  }
  QV_TRY(view.value, evaluate(arg, cells));
  if (view.value.is<Array>()) {
    append_items(view.items, std::move(view.value));
    view.value = Variant();
    // Marks the items as the source for walk_values, which would otherwise pass on the single
    // value, now Empty. An empty Array thus counts as no values, not one.
    view.spread = true;
    view.size = view.items.size();
    return view;
  }
  view.size = 1;
  return view;
}

// The cap applies to each range, not to the total: two ranges of 600,000 cells give 1,200,000
// values.
Result<std::vector<Variant>> collect_all(Args args, const CellMap& cells) {
  std::vector<Variant> out;
  for (const FormulaExpr& a : args) {
    QV_TRY(std::vector<Variant> part, collect_values(a, cells));
    if (out.empty()) {
      out = std::move(part);
    } else {
      out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
  }
  return out;
}

// Dropped values leave no gap, so positions in the result no longer match the input;
// collect_paired therefore tests both sides itself.
std::vector<double> as_f64(const std::vector<Variant>& values) {
  std::vector<double> out;
  for (const Variant& v : values) {
    if (auto d = stored_number(v)) out.push_back(*d);
  }
  return out;
}

std::vector<double> collect_nums(std::vector<Variant> values) { return as_f64(values); }

Result<std::pair<std::vector<double>, std::vector<double>>> collect_paired(Args args, const CellMap& cells,
                                                                           std::string_view name) {
  if (args.size() != 2) return fail(std::string(name) + " requires 2 arguments");
  QV_TRY(std::vector<Variant> a, collect_values(args[0], cells));
  QV_TRY(std::vector<Variant> b, collect_values(args[1], cells));
  const std::string unequal = std::string(name) + ": arrays must have equal length";
  // Lengths are compared before anything is dropped, so blanks and texts count as positions.
  if (a.size() != b.size()) return fail(unequal);
  // Positions pair first, so a text on one side drops only its own pair.
  std::vector<double> xs, ys;
  for (size_t i = 0; i < a.size(); ++i) {
    std::optional<double> x = stored_number(a[i]), y = stored_number(b[i]);
    // With 1, "x", 3 against 4, 5, 6 the middle pair goes, leaving 1, 3 and 4, 6.
    if (!x || !y) continue;
    xs.push_back(*x);
    ys.push_back(*y);
  }
  // Having no number pair left, as with two empty lists, fails with the same message as unequal
  // lengths.
  if (xs.empty()) return fail(unequal);
  return std::pair{std::move(xs), std::move(ys)};
}

}  // namespace quorvel::formula
