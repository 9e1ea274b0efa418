// The worksheet function handlers, by family. Each takes its argument nodes
// unevaluated with the sheet's cells and returns a value or a failure
// message; the dispatcher has checked the count against the family's table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formula/functions/contract.h"
#include "formula/functions/family.h"

namespace quorvel::formula {

// logical.cpp
extern const FuncTable kLogicalFuncs;
Result<Variant> func_if(Args args, const CellMap& cells);
Result<Variant> func_ifs(Args args, const CellMap& cells);
Result<Variant> func_iferror(Args args, const CellMap& cells);
Result<Variant> func_switch(Args args, const CellMap& cells);
Result<Variant> func_and(Args args, const CellMap& cells);
Result<Variant> func_or(Args args, const CellMap& cells);
Result<Variant> func_not(Args args, const CellMap& cells);
Result<Variant> func_xor(Args args, const CellMap& cells);

// information.cpp
extern const FuncTable kInformationFuncs;
Result<Variant> func_isblank(Args args, const CellMap& cells);
Result<Variant> func_iserror(Args args, const CellMap& cells);
Result<Variant> func_iserr(Args args, const CellMap& cells);
Result<Variant> func_isna(Args args, const CellMap& cells);
Result<Variant> func_isnumber(Args args, const CellMap& cells);
Result<Variant> func_istext(Args args, const CellMap& cells);
Result<Variant> func_isnontext(Args args, const CellMap& cells);
Result<Variant> func_islogical(Args args, const CellMap& cells);
Result<Variant> func_type_fn(Args args, const CellMap& cells);
Result<Variant> func_error_type(Args args, const CellMap& cells);
Result<Variant> func_n(Args args, const CellMap& cells);
Result<Variant> func_na();
Result<Variant> func_cell(Args args, const CellMap& cells);

// text_chars.cpp
extern const FuncTable kTextCharsFuncs;
Result<Variant> func_left(Args args, const CellMap& cells);
Result<Variant> func_right(Args args, const CellMap& cells);
Result<Variant> func_mid(Args args, const CellMap& cells);
Result<Variant> func_len(Args args, const CellMap& cells);
Result<Variant> func_leftb(Args args, const CellMap& cells);
Result<Variant> func_rightb(Args args, const CellMap& cells);
Result<Variant> func_midb(Args args, const CellMap& cells);
Result<Variant> func_lenb(Args args, const CellMap& cells);
Result<Variant> func_upper(Args args, const CellMap& cells);
Result<Variant> func_lower(Args args, const CellMap& cells);
Result<Variant> func_proper(Args args, const CellMap& cells);
Result<Variant> func_trim(Args args, const CellMap& cells);
Result<Variant> func_exact(Args args, const CellMap& cells);
Result<Variant> func_rept(Args args, const CellMap& cells);
Result<Variant> func_char(Args args, const CellMap& cells);
Result<Variant> func_code(Args args, const CellMap& cells);
Result<Variant> func_asc(Args args, const CellMap& cells);
Result<Variant> func_jis(Args args, const CellMap& cells);

// counting.cpp
extern const FuncTable kCountingFuncs;
// The statistic cores that every handler over a number list shares
// (AVERAGE, MAX and MIN here; SUBTOTAL, AGGREGATE and the database family).
// Mean: a sum from negative zero, then one division. `nums` not empty.
double mean_of(std::span<const double> nums);
// Largest or smallest; a NaN never wins over a number. `nums` not empty.
double extreme_of(std::span<const double> nums, bool largest);
Result<Variant> func_count(Args args, const CellMap& cells);
Result<Variant> func_counta(Args args, const CellMap& cells);
Result<Variant> func_countblank(Args args, const CellMap& cells);
Result<Variant> func_average(Args args, const CellMap& cells);
Result<Variant> func_max(Args args, const CellMap& cells);
Result<Variant> func_min(Args args, const CellMap& cells);

// conditional.cpp
extern const FuncTable kConditionalFuncs;
Result<Variant> func_countifs(Args args, const CellMap& cells);
Result<Variant> func_averageifs(Args args, const CellMap& cells);
Result<Variant> func_sumif(Args args, const CellMap& cells);
Result<Variant> func_sumifs(Args args, const CellMap& cells);
Result<Variant> func_countif(Args args, const CellMap& cells);
Result<Variant> func_averageif(Args args, const CellMap& cells);
Result<Variant> func_maxifs(Args args, const CellMap& cells);
Result<Variant> func_minifs(Args args, const CellMap& cells);

// rounding.cpp
extern const FuncTable kRoundingFuncs;
Result<Variant> func_rounddown(Args args, const CellMap& cells);
Result<Variant> func_round(Args args, const CellMap& cells);
Result<Variant> func_roundup(Args args, const CellMap& cells);
Result<Variant> func_trunc(Args args, const CellMap& cells);
Result<Variant> func_int(Args args, const CellMap& cells);
Result<Variant> func_mround(Args args, const CellMap& cells);
Result<Variant> func_floor(Args args, const CellMap& cells);
Result<Variant> func_ceiling(Args args, const CellMap& cells);

// order_stats.cpp
extern const FuncTable kOrderStatsFuncs;
// Stable sort with NaN last whichever the direction.
void sort_nan_last(std::vector<double>& nums, bool descending);
// Middle of the sorted numbers (mean of the two middle ones for an even
// count). `nums` not empty.
double median_of(std::vector<double> nums);
// The k-th (1-based) of the numbers sorted descending (largest) or
// ascending. 1 <= k <= nums.size().
double kth_of(std::vector<double> nums, size_t k, bool largest);
// PERCENTILE's interpolation, with its failures for k outside 0..1 and no
// numbers.
Result<Variant> percentile_of(std::vector<double> nums, double k);
Result<Variant> func_percentrank(Args args, const CellMap& cells);
Result<Variant> func_median(Args args, const CellMap& cells);
Result<Variant> func_mode_mult(Args args, const CellMap& cells);
Result<Variant> func_large(Args args, const CellMap& cells);
Result<Variant> func_small(Args args, const CellMap& cells);
Result<Variant> func_rank(Args args, const CellMap& cells);
Result<Variant> func_percentile(Args args, const CellMap& cells);

// dispersion.cpp
extern const FuncTable kDispersionFuncs;
Result<Variant> func_var_s(Args args, const CellMap& cells);
Result<Variant> func_var_p(Args args, const CellMap& cells);
Result<Variant> func_stdev_s(Args args, const CellMap& cells);
Result<Variant> func_stdev_p(Args args, const CellMap& cells);
Result<Variant> func_covariance_p(Args args, const CellMap& cells);
Result<Variant> func_covariance_s(Args args, const CellMap& cells);
Result<Variant> func_correl(Args args, const CellMap& cells);

// distributions.cpp
extern const FuncTable kDistributionsFuncs;
Result<Variant> func_norm_dist(Args args, const CellMap& cells);
Result<Variant> func_norm_inv(Args args, const CellMap& cells);
Result<Variant> func_t_dist(Args args, const CellMap& cells);

// workdays.cpp
extern const FuncTable kWorkdaysFuncs;
// Seven weekend flags, Monday first.
using WeekendMask = std::array<bool, 7>;
Result<WeekendMask> parse_weekend_mask(const Variant& v);
Result<Variant> func_workday_intl(Args args, const CellMap& cells);
Result<Variant> func_networkdays_intl(Args args, const CellMap& cells);
Result<Variant> func_workday(Args args, const CellMap& cells);
Result<Variant> func_networkdays(Args args, const CellMap& cells);

// sums.cpp
extern const FuncTable kSumsFuncs;
// Sum from negative zero and product from 1, in list order.
double sum_of(std::span<const double> nums);
double product_of(std::span<const double> nums);
Result<Variant> func_sum(Args args, const CellMap& cells);
Result<Variant> func_product(Args args, const CellMap& cells);
Result<Variant> func_sumproduct(Args args, const CellMap& cells);
Result<Variant> func_gcd(Args args, const CellMap& cells);
Result<Variant> func_lcm(Args args, const CellMap& cells);

// Handlers the dispatcher calls with one input more or fewer, built with
// their families:
//   func_trig1(args, cells, Trig1)       SIN COS TAN ASIN ACOS ATAN DEGREES RADIANS
//   text_before_after(args, cells, TextSide side, std::string_view name)
//                                        TEXTBEFORE, TEXTAFTER
//   choose_elements(args, cells, std::string_view name)   CHOOSECOLS CHOOSEROWS
//   func_pi(), func_now(), func_today(), func_na(), func_rand(): no arguments to read
// ORDER: as the names SIN ... RADIANS are listed above.
enum class Trig1 : uint8_t { Sin, Cos, Tan, Asin, Acos, Atan, Degrees, Radians };
// The function of one double that each trigonometric name applies.
double apply_trig1(Trig1 fn, double x);

// maths.cpp
extern const FuncTable kMathsFuncs;
Result<Variant> func_abs(Args args, const CellMap& cells);
Result<Variant> func_sign(Args args, const CellMap& cells);
Result<Variant> func_sqrt(Args args, const CellMap& cells);
Result<Variant> func_exp(Args args, const CellMap& cells);
Result<Variant> func_ln(Args args, const CellMap& cells);
Result<Variant> func_log10(Args args, const CellMap& cells);
Result<Variant> func_log(Args args, const CellMap& cells);
Result<Variant> func_power(Args args, const CellMap& cells);
Result<Variant> func_pi();
Result<Variant> func_mod(Args args, const CellMap& cells);
Result<Variant> func_quotient(Args args, const CellMap& cells);
Result<Variant> func_fact(Args args, const CellMap& cells);
Result<Variant> func_combin(Args args, const CellMap& cells);
Result<Variant> func_permut(Args args, const CellMap& cells);
Result<Variant> func_atan2(Args args, const CellMap& cells);
Result<Variant> func_trig1(Args args, const CellMap& cells, Trig1 fn);

// annuity.cpp
extern const FuncTable kAnnuityFuncs;
Result<Variant> func_fv(Args args, const CellMap& cells);
Result<Variant> func_pv(Args args, const CellMap& cells);
Result<Variant> func_pmt(Args args, const CellMap& cells);
Result<Variant> func_nper(Args args, const CellMap& cells);
Result<Variant> func_ipmt(Args args, const CellMap& cells);
Result<Variant> func_ppmt(Args args, const CellMap& cells);
Result<Variant> func_rate(Args args, const CellMap& cells);

// cashflow.cpp
extern const FuncTable kCashflowFuncs;
Result<Variant> func_npv(Args args, const CellMap& cells);
Result<Variant> func_irr(Args args, const CellMap& cells);
Result<Variant> func_mirr(Args args, const CellMap& cells);
Result<Variant> func_xnpv(Args args, const CellMap& cells);
Result<Variant> func_xirr(Args args, const CellMap& cells);

// search_replace.cpp
extern const FuncTable kSearchReplaceFuncs;
Result<Variant> func_find(Args args, const CellMap& cells);
Result<Variant> func_search(Args args, const CellMap& cells);
Result<Variant> func_replace(Args args, const CellMap& cells);
Result<Variant> func_substitute(Args args, const CellMap& cells);

// conversions.cpp
extern const FuncTable kConversionsFuncs;
Result<Variant> func_value(Args args, const CellMap& cells);
Result<Variant> func_numbervalue(Args args, const CellMap& cells);
Result<Variant> func_valuetotext(Args args, const CellMap& cells);
Result<Variant> func_text(Args args, const CellMap& cells);

// lambda_apply.cpp
extern const FuncTable kLambdaApplyFuncs;
Result<Variant> func_lambda();

// dates.cpp
extern const FuncTable kDatesFuncs;
// 0 Sunday .. 6 Saturday; serial 1 is a Sunday.
int64_t weekday_index(int64_t serial);
// A serial argument: its number, saturated to a whole day.
Result<int64_t> arg_serial(const FormulaExpr& arg, const CellMap& cells);
Result<Variant> func_date(Args args, const CellMap& cells);
Result<Variant> func_time_fn(Args args, const CellMap& cells);
Result<Variant> func_year(Args args, const CellMap& cells);
Result<Variant> func_month(Args args, const CellMap& cells);
Result<Variant> func_day(Args args, const CellMap& cells);
Result<Variant> func_hour(Args args, const CellMap& cells);
Result<Variant> func_minute(Args args, const CellMap& cells);
Result<Variant> func_second(Args args, const CellMap& cells);
Result<Variant> func_now();
Result<Variant> func_today();
Result<Variant> func_days(Args args, const CellMap& cells);
Result<Variant> func_datevalue(Args args, const CellMap& cells);
Result<Variant> func_timevalue(Args args, const CellMap& cells);

// calendar.cpp
extern const FuncTable kCalendarFuncs;
// ISO week number (1 to 53) of a serial.
int64_t iso_weeknum_impl(int64_t serial);
Result<Variant> func_edate(Args args, const CellMap& cells);
Result<Variant> func_eomonth(Args args, const CellMap& cells);
Result<Variant> func_datedif(Args args, const CellMap& cells);
Result<Variant> func_weekday(Args args, const CellMap& cells);
Result<Variant> func_weeknum(Args args, const CellMap& cells);
Result<Variant> func_isoweeknum(Args args, const CellMap& cells);

// reference.cpp
extern const FuncTable kReferenceFuncs;
// An area a reference names, corners in order; or, in `value`, what the
// reference gives instead of an area (#REF! off the sheet).
struct AreaRef {
  uint32_t top = 0;
  uint32_t left = 0;
  uint32_t bottom = 0;
  uint32_t right = 0;
  std::optional<Variant> value;
  // The table INDEX picks the area from, whose grid it reads (grid.h); none
  // for OFFSET and INDIRECT, which read the area's own grid, and give one
  // cell's whole value.
  std::optional<Rect> table;

  Rect rect() const { return Rect{top, left, bottom, right}; }
  bool one_cell() const { return top == bottom && left == right; }
  // The rectangle whose grid the area is read from.
  Rect grid() const { return table.value_or(rect()); }
};
// What a caller takes of the area INDEX, OFFSET or INDIRECT names: its cells
// (OFFSET and INDIRECT reach them first, reach.h), or only its address, which
// reads and reaches nothing (ROW, COLUMN, CELL).
enum class AreaUse : uint8_t { Cells, Address };
// The area a call of INDEX, OFFSET or INDIRECT names, its arguments read as
// its handler reads them (their failures too); nullopt for any other node.
Result<std::optional<AreaRef>> called_area(const FormulaExpr& arg, const CellMap& cells, AreaUse use);
Result<Variant> func_index(Args args, const CellMap& cells);
Result<Variant> func_choose(Args args, const CellMap& cells);
Result<Variant> func_offset(Args args, const CellMap& cells);
Result<Variant> func_indirect(Args args, const CellMap& cells);
Result<Variant> func_address(Args args, const CellMap& cells);
Result<Variant> func_row(Args args, const CellMap& cells);
Result<Variant> func_column(Args args, const CellMap& cells);
Result<Variant> func_formulatext(Args args, const CellMap& cells);

// lambda_apply.cpp (with func_lambda above)
Result<Variant> func_map(Args args, const CellMap& cells);
Result<Variant> func_scan(Args args, const CellMap& cells);
Result<Variant> func_reduce(Args args, const CellMap& cells);
Result<Variant> func_byrow(Args args, const CellMap& cells);
Result<Variant> func_bycol(Args args, const CellMap& cells);
// lookup.cpp
extern const FuncTable kLookupFuncs;
Result<Variant> func_vlookup(Args args, const CellMap& cells);
Result<Variant> func_hlookup(Args args, const CellMap& cells);
Result<Variant> func_lookup(Args args, const CellMap& cells);
Result<Variant> func_match_fn(Args args, const CellMap& cells);
Result<Variant> func_xmatch(Args args, const CellMap& cells);
Result<Variant> func_xlookup(Args args, const CellMap& cells);

// join_split.cpp
extern const FuncTable kJoinSplitFuncs;
// Which part of the text TEXTBEFORE and TEXTAFTER give.
enum class TextSide : uint8_t { After, Before };
Result<Variant> func_concatenate(Args args, const CellMap& cells);
Result<Variant> func_textjoin(Args args, const CellMap& cells);
Result<Variant> func_textsplit(Args args, const CellMap& cells);
Result<Variant> text_before_after(Args args, const CellMap& cells, TextSide side, std::string_view name);

// random.cpp
extern const FuncTable kRandomFuncs;
// The system clock as the generators read it: whole seconds and the
// nanoseconds within the second since the Unix epoch.
struct ClockReading {
  uint64_t seconds = 0;
  uint32_t nanos = 0;
};
// A clock reading; none when the clock stands before the epoch.
using RandClock = std::optional<ClockReading> (*)();
// Replaces the clock the generators read on this thread, so tests can fix
// it; nullptr restores the system clock.
void set_rand_clock(RandClock clock);
// RANDARRAY's per-thread xorshift state; 0 means not yet seeded.
uint64_t rand_state();
void set_rand_state(uint64_t state);
// A float in [0, 1) from the clock's nanoseconds alone; keeps no state.
double pseudo_rand();
// The next float in [0, 1) of this thread's xorshift sequence.
double next_rand_f64();
Result<Variant> func_rand();
Result<Variant> func_randbetween(Args args, const CellMap& cells);
Result<Variant> func_randarray(Args args, const CellMap& cells);

// filter_sort.cpp
extern const FuncTable kFilterSortFuncs;
Result<Variant> func_filter(Args args, const CellMap& cells);
Result<Variant> func_sort(Args args, const CellMap& cells);
Result<Variant> func_sortby(Args args, const CellMap& cells);
Result<Variant> func_unique(Args args, const CellMap& cells);

// array_build.cpp
extern const FuncTable kArrayBuildFuncs;
// Each Array value replaced by its elements (one level); others kept.
std::vector<Variant> flatten_array_vals(std::vector<Variant> values);
// Ignore code 1 drops Empty values, 2 error values, 3 both; others keep all.
void ignore_filter(std::vector<Variant>& values, uint8_t code);
Result<Variant> func_sequence(Args args, const CellMap& cells);
Result<Variant> func_transpose(Args args, const CellMap& cells);
Result<Variant> func_hstack(Args args, const CellMap& cells);
Result<Variant> func_vstack(Args args, const CellMap& cells);
Result<Variant> func_tocol(Args args, const CellMap& cells);
Result<Variant> func_torow(Args args, const CellMap& cells);
Result<Variant> func_wrapcols(Args args, const CellMap& cells);
Result<Variant> func_wraprows(Args args, const CellMap& cells);

// array_select.cpp
extern const FuncTable kArraySelectFuncs;
Result<Variant> choose_elements(Args args, const CellMap& cells, std::string_view name);
Result<Variant> func_drop(Args args, const CellMap& cells);
Result<Variant> func_take(Args args, const CellMap& cells);

// subtotal.cpp
extern const FuncTable kSubtotalFuncs;
Result<Variant> func_subtotal(Args args, const CellMap& cells);
Result<Variant> func_aggregate(Args args, const CellMap& cells);

// database.cpp
extern const FuncTable kDatabaseFuncs;
Result<Variant> func_daverage(Args args, const CellMap& cells);
Result<Variant> func_dcount(Args args, const CellMap& cells);
Result<Variant> func_dcounta(Args args, const CellMap& cells);
Result<Variant> func_dget(Args args, const CellMap& cells);
Result<Variant> func_dmax(Args args, const CellMap& cells);
Result<Variant> func_dmin(Args args, const CellMap& cells);
Result<Variant> func_dsum(Args args, const CellMap& cells);

}  // namespace quorvel::formula
