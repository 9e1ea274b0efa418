// Conditional aggregation functions.
#include <algorithm>
#include <cmath>
#include <optional>

#include "formula/functions/functions.h"
#include "formula/pass_memo.h"

namespace quorvel::formula {

// Their own count texts state the pattern of the arguments; the handlers
// check the parity with the same texts.
constexpr std::string_view kSumifsShape = "SUMIFS requires sum_range then pairs of (range,criteria)";
constexpr std::string_view kCountifsShape = "COUNTIFS requires pairs of (range,criteria)";
constexpr std::string_view kAverageifsShape = "AVERAGEIFS requires avg_range then pairs";
constexpr std::string_view kMaxifsShape = "MAXIFS requires max_range then pairs";
constexpr std::string_view kMinifsShape = "MINIFS requires min_range then pairs";

constexpr FuncSpec kConditional[] = {
    {"AVERAGEIF", 2, 3, Reads::Named},
    {"AVERAGEIFS", 3, kManyArgs, Reads::Named, {}, kAverageifsShape},
    {"COUNTIF", 2, 2, Reads::Named},
    {"COUNTIFS", 2, kManyArgs, Reads::Named, {}, kCountifsShape},
    {"MAXIFS", 3, kManyArgs, Reads::Named, {}, kMaxifsShape},
    {"MINIFS", 3, kManyArgs, Reads::Named, {}, kMinifsShape},
    {"SUMIF", 2, 3, Reads::Named},
    {"SUMIFS", 3, kManyArgs, Reads::Named, {}, kSumifsShape},
};

const FuncTable kConditionalFuncs = kConditional;

namespace {

// Rows and columns of a range argument; any other argument is one value.
std::pair<uint64_t, uint64_t> shape_of(const FormulaExpr& arg) {
  if (auto* r = arg.get_if<FormulaExpr::Range>()) {
    const auto span = [](uint32_t a, uint32_t b) { return uint64_t{std::max(a, b)} - std::min(a, b) + 1; };
    return {span(r->row1, r->row2), span(r->col1, r->col2)};
  }
  return {1, 1};
}

// The positions every (range, criteria) pair so far accepts. The first pair
// sets its length; a later list shorter than it (an Array argument need not
// be as long as a range) drops the positions past its end.
struct Mask {
  std::vector<char> keep;
  bool started = false;
};

// The first pair's mask: one flag per value of its range.
[[gnu::noinline]] void start_mask(const CollectedView& view, const CellMap& cells, const ParsedCriteria& parsed,
                                  std::vector<char>& keep) {
  keep.reserve(view.size);
  walk_values(view, cells, [&](size_t, const Variant& v) { keep.push_back(matches_parsed(v, parsed)); });
}

// A later pair's narrowing of the mask; positions past its list are dropped.
[[gnu::noinline]] void narrow_mask(const CollectedView& view, const CellMap& cells, const ParsedCriteria& parsed,
                                   std::vector<char>& keep) {
  const size_t n = walk_values(view, cells, [&](size_t i, const Variant& v) {
    if (i < keep.size() && keep[i] && !matches_parsed(v, parsed)) keep[i] = 0;
  });
  if (n < keep.size()) keep.resize(n);
}

// Narrows the mask to the values of the pair's range that its criterion
// accepts. Range first, then criterion. False, before anything is read, when
// the pair's range is not shaped as `first`: cells no criterion tested would
// otherwise be aggregated.
Result<bool> apply_pair(const FormulaExpr& range, const FormulaExpr& criterion, const CellMap& cells, Mask& mask,
                        const FormulaExpr& first) {
  if (shape_of(range) != shape_of(first)) return false;
  QV_TRY(CollectedView view, view_values(range, cells));
  QV_TRY(Variant c, evaluate(criterion, cells));
  const ParsedCriteria parsed = parse_criteria(c);
  if (mask.started) {
    narrow_mask(view, cells, parsed, mask.keep);
  } else {
    mask.started = true;
    start_mask(view, cells, parsed, mask.keep);
  }
  return true;
}

struct Criterion {
  CollectedView range;
  Variant value;
  ParsedCriteria parsed;
};

// The single-criterion functions' range and criterion, in that order.
Result<Criterion> read_criterion(const FormulaExpr& range, const FormulaExpr& criterion, const CellMap& cells) {
  QV_TRY(CollectedView view, view_values(range, cells));
  QV_TRY(Variant c, evaluate(criterion, cells));
  ParsedCriteria parsed = parse_criteria(c);
  return Criterion{std::move(view), std::move(c), std::move(parsed)};
}

// A single-criterion call over ranges, once its arguments are read (every
// failure is behind it); nullopt when a list is not a range.
std::optional<MemoCall> criterion_call(std::string_view name, const Criterion& c, const CollectedView* values,
                                       const CellMap& cells) {
  if (!c.range.range || (values && !values->range)) return std::nullopt;
  MemoCall call(name, cells);
  call.add_range(*c.range.range);
  if (values) call.add_range(*values->range);
  call.add_value(c.value);
  return call;
}

// Calls f(value) for each value of `values` whose position in the criterion
// range matches, in position order; positions past either list are dropped.
// The cells are read where they are stored, never copied.
template <class F>
void walk_matching(const Criterion& c, const CollectedView* values, const CellMap& cells, F&& f) {
  if (!values) {
    walk_values(c.range, cells, [&](size_t, const Variant& v) {
      if (matches_parsed(v, c.parsed)) f(v);
    });
    return;
  }
  std::vector<char> hit;
  hit.reserve(c.range.size);
  walk_values(c.range, cells, [&](size_t, const Variant& v) { hit.push_back(matches_parsed(v, c.parsed)); });
  walk_values(*values, cells, [&](size_t i, const Variant& v) {
    if (i < hit.size() && hit[i]) f(v);
  });
}

// SUMIF, COUNTIF and AVERAGEIF: reads (range, criteria, [values]) in that
// order, then gives aggregate(criterion, values or null). A call over ranges
// answers from the pass's kept result of the same call, and its result
// (never a failure) is kept for the calls after it.
template <class F>
Result<Variant> criterion_aggregate(std::string_view name, Args args, const CellMap& cells, F&& aggregate) {
  QV_TRY(Criterion c, read_criterion(args[0], args[1], cells));
  std::optional<CollectedView> other;
  if (args.size() == 3) {
    QV_TRY(other, view_values(args[2], cells));
  }
  const CollectedView* values = other ? &*other : nullptr;
  auto call = criterion_call(name, c, values, cells);
  if (call) {
    if (auto kept = pass_memo_find(*call)) return std::move(*kept);
  }
  QV_TRY(Variant result, aggregate(c, values));
  if (call) pass_memo_keep(std::move(*call), result);
  return result;
}

// The aggregate range with the mask left by every (range, criteria) pair;
// nullopt when a criteria range is shaped otherwise than the aggregate range.
Result<std::optional<std::pair<CollectedView, std::vector<char>>>> masked_range(Args args, const CellMap& cells) {
  QV_TRY(CollectedView values, view_values(args[0], cells));
  Mask mask;
  for (size_t p = 1; p < args.size(); p += 2) {
    QV_TRY(bool same_shape, apply_pair(args[p], args[p + 1], cells, mask, args[0]));
    if (!same_shape) return std::nullopt;
  }
  return std::pair{std::move(values), std::move(mask.keep)};
}

// Whether position i of the aggregate range is selected.
bool chosen(const std::vector<char>& mask, size_t i) { return i < mask.size() && mask[i]; }

// MAXIFS and MINIFS over the selected Integer and Float values.
Result<Variant> extreme_ifs(Args args, const CellMap& cells, bool largest, std::string_view name) {
  if (args.size() % 2 == 0) return fail(std::string(largest ? kMaxifsShape : kMinifsShape));
  QV_TRY(auto selected, masked_range(args, cells));
  if (!selected) return Variant(ExcelError::Value);
  const auto& [values, mask] = *selected;
  bool any = false;
  double best = 0;
  walk_values(values, cells, [&](size_t i, const Variant& v) {
    if (!chosen(mask, i) || !v.is_number()) return;
    const double x = *to_float(v);
    if (!any || std::isnan(best) || (largest ? x > best : x < best)) best = x;
    any = true;
  });
  if (!any) return fail(std::string(name) + ": no matching values");
  return whole_or_float(best);
}

}  // namespace

// SUMIF(range, criteria, [sum_range]): the sum of the matching positions.
Result<Variant> func_sumif(Args args, const CellMap& cells) {
  auto sum_matches = [&](const Criterion& c, const CollectedView* values) -> Result<Variant> {
    double sum = -0.0;
    walk_matching(c, values, cells, [&](const Variant& v) {
      if (auto d = to_float(v)) sum += *d;
    });
    return whole_or_float(sum);
  };
  return criterion_aggregate("SUMIF", args, cells, sum_matches);
}

// SUMIFS(sum_range, range1, criteria1, ...): the sum where every criterion holds.
Result<Variant> func_sumifs(Args args, const CellMap& cells) {
  if (args.size() % 2 == 0) return fail(std::string(kSumifsShape));
  QV_TRY(auto selected, masked_range(args, cells));
  if (!selected) return Variant(ExcelError::Value);
  const auto& [values, mask] = *selected;
  double sum = -0.0;
  walk_values(values, cells, [&](size_t i, const Variant& v) {
    if (!chosen(mask, i)) return;
    if (auto d = to_float(v)) sum += *d;
  });
  return whole_or_float(sum);
}

// COUNTIF(range, criteria): Integer count of the matching values.
Result<Variant> func_countif(Args args, const CellMap& cells) {
  auto count_matches = [&](const Criterion& c, const CollectedView* values) -> Result<Variant> {
    int64_t n = 0;
    walk_matching(c, values, cells, [&](const Variant&) { ++n; });
    return Variant(n);
  };
  return criterion_aggregate("COUNTIF", args, cells, count_matches);
}

// AVERAGEIF(range, criteria, [avg_range]): the Float mean of the matching positions.
Result<Variant> func_averageif(Args args, const CellMap& cells) {
  auto average_matches = [&](const Criterion& c, const CollectedView* values) -> Result<Variant> {
    double sum = -0.0;
    int64_t count = 0;
    walk_matching(c, values, cells, [&](const Variant& v) {
      if (auto d = to_float(v)) {
        sum += *d;
        ++count;
      }
    });
    if (count == 0) return fail("AVERAGEIF: no matching values");
    return Variant(sum / static_cast<double>(count));
  };
  return criterion_aggregate("AVERAGEIF", args, cells, average_matches);
}

// MAXIFS(max_range, range1, criteria1, ...): the largest selected number.
Result<Variant> func_maxifs(Args args, const CellMap& cells) { return extreme_ifs(args, cells, true, "MAXIFS"); }

// MINIFS(min_range, range1, criteria1, ...): the smallest selected number.
Result<Variant> func_minifs(Args args, const CellMap& cells) { return extreme_ifs(args, cells, false, "MINIFS"); }

// COUNTIFS(range1, criteria1, ...): Integer count of positions meeting every criterion.
Result<Variant> func_countifs(Args args, const CellMap& cells) {
  if (args.size() % 2 != 0) return fail(std::string(kCountifsShape));
  Mask mask;
  for (size_t p = 0; p < args.size(); p += 2) {
    QV_TRY(bool same_shape, apply_pair(args[p], args[p + 1], cells, mask, args[0]));
    if (!same_shape) return Variant(ExcelError::Value);
  }
  int64_t n = 0;
  for (char m : mask.keep) n += m ? 1 : 0;
  return Variant(n);
}

// AVERAGEIFS(avg_range, range1, criteria1, ...): the Float mean of the selected numbers.
Result<Variant> func_averageifs(Args args, const CellMap& cells) {
  if (args.size() % 2 == 0) return fail(std::string(kAverageifsShape));
  QV_TRY(auto selected, masked_range(args, cells));
  if (!selected) return Variant(ExcelError::Value);
  const auto& [avg, mask] = *selected;
  double sum = -0.0;
  int64_t count = 0;
  walk_values(avg, cells, [&](size_t i, const Variant& v) {
    if (!chosen(mask, i)) return;
    auto d = to_float(v);
    if (!d) return;
    sum += *d;
    ++count;
  });
  if (count == 0) return fail("AVERAGEIFS: no matching values");
  return Variant(sum / static_cast<double>(count));
}

}  // namespace quorvel::formula
