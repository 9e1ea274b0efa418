// Conditional aggregation functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

namespace {

// Clears mask[i] for every value of the pair's range (below the mask's
// length) that its criterion rejects. Range first, then criterion.
Result<void> apply_pair(const FormulaExpr& range, const FormulaExpr& criterion, const CellMap& cells,
                        std::vector<char>& mask) {
  QV_TRY(std::vector<Variant> values, collect_values(range, cells));
  QV_TRY(Variant c, evaluate(criterion, cells));
  ParsedCriteria parsed = parse_criteria(c);
  const size_t n = std::min(values.size(), mask.size());
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] && !matches_parsed(values[i], parsed)) mask[i] = 0;
  }
  return {};
}

}  // namespace

// COUNTIFS(range1, criteria1, ...): positions of the first range meeting
// every criterion.
Result<Variant> func_countifs(Args args, const CellMap& cells) {
  if (args.size() < 2 || args.size() % 2 != 0) return fail("COUNTIFS requires pairs of (range,criteria)");
  QV_TRY(std::vector<Variant> first, collect_values(args[0], cells));
  std::vector<char> mask(first.size(), 1);
  QV_TRY(Variant c, evaluate(args[1], cells));
  ParsedCriteria parsed = parse_criteria(c);
  for (size_t i = 0; i < first.size(); ++i) mask[i] = matches_parsed(first[i], parsed);
  for (size_t p = 2; p < args.size(); p += 2) QV_TRY_VOID(apply_pair(args[p], args[p + 1], cells, mask));
  int64_t n = 0;
  for (char m : mask) n += m ? 1 : 0;
  return Variant(n);
}

// AVERAGEIFS(avg_range, range1, criteria1, ...): mean of the selected values
// that read as numbers; always a Float.
Result<Variant> func_averageifs(Args args, const CellMap& cells) {
  if (args.size() < 3 || args.size() % 2 == 0) return fail("AVERAGEIFS requires avg_range then pairs");
  QV_TRY(std::vector<Variant> avg, collect_values(args[0], cells));
  std::vector<char> mask(avg.size(), 1);
  for (size_t p = 1; p < args.size(); p += 2) QV_TRY_VOID(apply_pair(args[p], args[p + 1], cells, mask));
  double sum = -0.0;
  int64_t count = 0;
  for (size_t i = 0; i < avg.size(); ++i) {
    if (!mask[i]) continue;
    auto d = to_float(avg[i]);
    if (!d) continue;
    sum += *d;
    ++count;
  }
  if (count == 0) return fail("AVERAGEIFS: no matching values");
  return Variant(sum / static_cast<double>(count));
}

}  // namespace quorvel::formula
