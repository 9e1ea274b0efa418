// The WorksheetFunction members the interpreter computes with its own
// coercions (not the formula engine's).
#include <algorithm>
#include <cmath>
#include <iterator>

#include "types/name_table.h"
#include "types/numtext.h"
#include "types/unicode.h"
#include "vm/builtins/builtins_internal.h"

namespace quorvel {

namespace {

// ORDER: alphabetical, as kWsfNames.
enum class WsfMember : uint8_t {
  Abs, Average, Count, CountA, CountBlank, CountIf, Index, Log, Match, Max, Min, Power, Round, Sqrt, Sum, SumIf,
};

// ORDER: sorted by name (byte order) for the binary search.
constexpr BuiltinSpec<WsfMember> kWsfNames[] = {
    {"abs", WsfMember::Abs, 1, 1, "Abs", "Abs: no arg"},
    {"average", WsfMember::Average, 0, kManyArgs, "WorksheetFunction.Average"},
    {"count", WsfMember::Count, 0, kManyArgs, "WorksheetFunction.Count"},
    {"counta", WsfMember::CountA, 0, kManyArgs, "WorksheetFunction.CountA"},
    {"countblank", WsfMember::CountBlank, 0, kManyArgs, "WorksheetFunction.CountBlank"},
    {"countif", WsfMember::CountIf, 2, 2, "WorksheetFunction.CountIf"},
    {"index", WsfMember::Index, 2, 2, "Index", "Index: requires at least 2 arguments"},
    {"log", WsfMember::Log, 1, 2, "Log", "Log: no arg"},
    {"match", WsfMember::Match, 2, 2, "Match", "Match: requires at least 2 arguments"},
    {"max", WsfMember::Max, 0, kManyArgs, "WorksheetFunction.Max"},
    {"min", WsfMember::Min, 0, kManyArgs, "WorksheetFunction.Min"},
    {"power", WsfMember::Power, 2, 2, "Power"},
    {"round", WsfMember::Round, 1, 2, "WorksheetFunction.Round", "WorksheetFunction.Round requires arguments"},
    {"sqrt", WsfMember::Sqrt, 1, 1, "Sqrt", "Sqrt: no arg"},
    {"sum", WsfMember::Sum, 0, kManyArgs, "WorksheetFunction.Sum"},
    {"sumif", WsfMember::SumIf, 2, 3, "WorksheetFunction.SumIf"},
};

// An out-of-order entry could be missed by the binary search even though it is in the table, so
// the order is checked at compile time.
static_assert(names_sorted(kWsfNames), "kWsfNames must stay sorted");

// Serves both a name absent from the table and, at the end of eval_wsf, a table entry whose id has
// no case.
std::string not_implemented(std::string_view member) {
  return "WorksheetFunction." + std::string(member) + " is not implemented";
}

// A Boolean counts 1 or 0 here, unlike the interpreter's -1 for True.
Result<double> member_number(const Variant& v) {
  // Tested ahead of to_f64, so True never reaches the conversion that would make it -1.
  if (const bool* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
  return to_f64(v);
}

// Boolean 1 or 0, else the number when it converts.
std::optional<double> item_number(const Variant& v) {
  // Failure becomes an empty optional here, so flat_nums and sumif can pass over an item that is
  // no number instead of ending the whole call.
  if (const bool* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
  auto d = to_f64(v);
  if (!d) return std::nullopt;
  return *d;
}

// Wraps the one value in a span of length 1 to reuse flat_all: an array gives its elements, a
// single value a list of one.
std::vector<Variant> flat_one(const Variant& v) { return flat_all(std::span<const Variant>(&v, 1)); }

// An empty list sums to 0, which is what Sum returns when nothing converts; Average has to test
// for that itself.
double sum_of(const std::vector<double>& nums) {
  double s = 0.0;
  for (double d : nums) s += d;
  return s;
}

// Max and Min share this scan. No usable numbers is a failure, while NaN entries are skipped, so
// the result is NaN only when every number is.
Result<Variant> extreme(Args args, bool want_max) {
  std::vector<double> nums = flat_nums(args);
  if (nums.empty()) return fail(want_max ? "WorksheetFunction.Max: no values" : "WorksheetFunction.Min: no values");
  bool found = false;
  double best = std::nan("");
  for (double d : nums) {
    if (std::isnan(d)) continue;
    // The first number is taken without comparing, because best starts as NaN and a comparison
    // with NaN is false. Min of 3, 1, 2 moves best from 3 to 1 and stays there.
    if (!found || (want_max ? d > best : d < best)) best = d;
    found = true;
  }
  return whole_or_float(best);
}

bool lower_equal(std::string_view a, std::string_view b) { return to_lower(a) == to_lower(b); }

// The comparison of an operator criterion against `value` read as a number.
bool compare_number(const Variant& value, std::string_view op, double n) {
  // A value that does not convert to a number meets no numeric criterion.
  auto d = to_f64(value);
  if (!d) return false;
  double x = *d;
  if (op == ">=") return x >= n;
  if (op == "<=") return x <= n;
  if (op == "<>") return x != n;
  if (op == "<") return x < n;
  // Only ">" is left here: wsf_criteria_match passes no operator besides these five.
  return x > n;
}

// Pairs the tested values with the summed ones by position; without a third argument the tested
// values are summed themselves. Testing 1, 5, 7 against ">4" with sums 10, 20, 30 picks the last
// two and gives 50.
Result<Variant> sumif(Args args) {
  std::vector<Variant> tested = flat_one(args[0]);
  std::vector<Variant> summed = args.size() >= 3 ? flat_one(args[2]) : std::vector<Variant>();
  const std::vector<Variant>& sums = args.size() >= 3 ? summed : tested;
  // Lists of different lengths are cut to the shorter one, so sums[i] stays in range.
  size_t n = std::min(tested.size(), sums.size());
  double total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (!wsf_criteria_match(tested[i], args[1])) continue;
    if (auto d = item_number(sums[i])) total += *d;
  }
  return whole_or_float(total);
}

// 1-based position of the first equal candidate, 0 for none.
int64_t match_position(Args args) {
  std::vector<Variant> candidates = flat_one(args[1]);
  // Scans from the front, so the candidates need no order and the first of several duplicates
  // wins.
  for (size_t i = 0; i < candidates.size(); ++i)
    if (same_value(candidates[i], args[0])) return static_cast<int64_t>(i + 1);
  return 0;
}

Result<Variant> index(Args args) {
  QV_TRY(double d, member_number(args[1]));
  uint64_t pos = to_count(d);
  // Position 0 reads as the first item, which also keeps the unsigned pos - 1 below from wrapping
  // round.
  if (pos == 0) pos = 1;
  const Array* a = args[0].get_if<Array>();
  uint64_t count = a ? a->size() : 1;
  // Past the end the result is an error value, not a failed call. With three items, position 3
  // reads element 2 and position 4 gives Ref.
  if (pos > count) return Variant(ExcelError::Ref);
  return a ? (*a)[pos - 1] : args[0];
}

}  // namespace

// Opens arrays one level deep and drops whatever item_number cannot convert, so the result may be
// shorter than the input.
std::vector<double> flat_nums(std::span<const Variant> values) {
  std::vector<double> out;
  auto add = [&out](const Variant& v) {
    if (auto d = item_number(v)) out.push_back(*d);
  };
  for (const Variant& v : values) {
    if (const Array* a = v.get_if<Array>()) {
      for (const Variant& e : *a) add(e);
    } else {
      add(v);
    }
  }
  return out;
}

// Unlike flat_nums this keeps every item, blanks included, because CountA and CountBlank must see
// them. An array inside an array stays one item.
std::vector<Variant> flat_all(std::span<const Variant> values) {
  std::vector<Variant> out;
  for (const Variant& v : values) {
    if (const Array* a = v.get_if<Array>())
      out.insert(out.end(), a->begin(), a->end());
    else
      out.push_back(v);
  }
  return out;
}

// Shared by SumIf and CountIf. A criterion that is not text is compared by same_value; text is
// trimmed, then read as an operator with an operand or else as plain text.
bool wsf_criteria_match(const Variant& value, const Variant& criterion) {
  const std::string* c = criterion.get_if<std::string>();
  if (!c) return same_value(value, criterion);
  std::string_view t = trim_white_space(*c);
  if (t.size() >= 2) {
    std::string_view op = t.substr(0, 2);
    // Two-character operators must be tried before the single ones, or ">=5" would be taken as ">"
    // followed by "=5".
    if (op == ">=" || op == "<=" || op == "<>") {
      std::string_view r = t.substr(2);
      if (auto n = parse_float_text(r)) return compare_number(value, op, *n);
      // With a text operand, "<>" is a text comparison ignoring case: "<>abc" accepts "abd" and
      // rejects "ABC".
      if (op == "<>") return !lower_equal(vba_to_str(value), r);
      // No number follows the operator, so the criterion is literal text: ">=abc" matches only
      // that same text, in either case.
      return lower_equal(vba_to_str(value), t);
    }
  }
  // front() needs a character, and trimming may have left none.
  if (!t.empty() && (t.front() == '<' || t.front() == '>')) {
    if (auto n = parse_float_text(t.substr(1))) return compare_number(value, t.substr(0, 1), *n);
  }
  return lower_equal(vba_to_str(value), t);
}

Result<Variant> eval_wsf(std::string_view member, std::span<const Variant> args) {
  auto found = find_name(kWsfNames, member);
  if (!found) return fail(not_implemented(member));
  const BuiltinSpec<WsfMember>* it = &kWsfNames[*found];
  // The cases below index args up to the table's minimum without checking, so the count has to be
  // tested before the switch.
  QV_TRY_VOID(check_count(*it, args.size()));
  switch (it->id) {
    case WsfMember::Sum: return whole_or_float(sum_of(flat_nums(args)));
    case WsfMember::Average: {
      std::vector<double> nums = flat_nums(args);
      // Without this test the division below would be 0 by 0.
      if (nums.empty()) return fail("WorksheetFunction.Average: no values");
      return whole_or_float(sum_of(nums) / static_cast<double>(nums.size()));
    }
    case WsfMember::Max: return extreme(args, true);
    case WsfMember::Min: return extreme(args, false);
    case WsfMember::Count:
    case WsfMember::CountA:
    case WsfMember::CountBlank: {
      int64_t n = 0;
      for (const Variant& v : flat_all(args)) {
        // Count looks at the kind of the value and does not convert it, so a Boolean that Sum adds
        // as 1 or 0 is not counted.
        if (it->id == WsfMember::Count) n += v.is_number();
        else if (it->id == WsfMember::CountA) n += !v.is_empty();
        else n += v.is_empty();
      }
      return Variant(n);
    }
    case WsfMember::Abs: {
      QV_TRY(double x, member_number(args[0]));
      return whole_or_float(std::fabs(x));
    }
    case WsfMember::Sqrt: {
      QV_TRY(double x, member_number(args[0]));
      return Variant(std::sqrt(x));
    }
    case WsfMember::Log: {
      QV_TRY(double x, member_number(args[0]));
      if (args.size() < 2) return Variant(std::log(x));
      QV_TRY(double base, member_number(args[1]));
      // Change of base: 8 to base 2 is about 2.079 / 0.693, or 3. The result stays a Float, as it
      // does not pass through whole_or_float.
      return Variant(std::log(x) / std::log(base));
    }
    case WsfMember::Power: {
      QV_TRY(double x, member_number(args[0]));
      QV_TRY(double y, member_number(args[1]));
      return whole_or_float(std::pow(x, y));
    }
    case WsfMember::Round: {
      QV_TRY(double x, member_number(args[0]));
      int32_t digits = 0;
      if (args.size() >= 2) {
        QV_TRY(double d, member_number(args[1]));
        digits = to_digits(d);
      }
      // As the worksheet's ROUND: decided on the digits a cell shows.
      return whole_or_float(round_shown(x, digits, DecimalRounding::HalfAway));
    }
    case WsfMember::SumIf: return sumif(args);
    case WsfMember::CountIf: {
      int64_t n = 0;
      for (const Variant& v : flat_one(args[0])) n += wsf_criteria_match(v, args[1]);
      return Variant(n);
    }
    case WsfMember::Match:
      // Position 0 means no match and tests false, which leads to the NA value below.
      if (int64_t pos = match_position(args)) return Variant(pos);
      return Variant(ExcelError::NA);
    case WsfMember::Index: return index(args);
  }
  return fail(not_implemented(member));
}

}  // namespace quorvel
