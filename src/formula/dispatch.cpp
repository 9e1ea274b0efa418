// Name to handler: a binary search of the sorted name table gives the FuncId,
// the family tables check the argument count, and a switch calls the handler
// directly.
#include "formula/dispatch.h"

#include <array>
#include <span>
#include <string>
#include <cmath>
#include <vector>

#include "formula/functions/functions.h"
#include "formula/read_audit.h"
#include "types/name_table.h"

namespace quorvel::formula {

namespace {

// Adding or removing a name stops the build here until the count is changed too, a prompt to bring
// FuncId and the switch in call_handler into line with the table.
static_assert(kFuncNames.size() == 217);
// The binary search in find_function can miss names that are present if the order is broken, and
// such a function would then evaluate to #NAME?.
static_assert(names_sorted(kFuncNames), "kFuncNames must stay in byte order");

// Every family's table; a family added under functions/ joins this list.
const FuncTable* const kFamilies[] = {
    &kAnnuityFuncs,
    &kArrayBuildFuncs,
    &kArraySelectFuncs,
    &kCalendarFuncs,
    &kCashflowFuncs,
    &kConditionalFuncs,
    &kConversionsFuncs,
    &kCountingFuncs,
    &kDatabaseFuncs,
    &kDatesFuncs,
    &kDispersionFuncs,
    &kDistributionsFuncs,
    &kFilterSortFuncs,
    &kInformationFuncs,
    &kJoinSplitFuncs,
    &kLambdaApplyFuncs,
    &kLetFuncs,
    &kLogicalFuncs,
    &kLookupFuncs,
    &kMathsFuncs,
    &kOrderStatsFuncs,
    &kRandomFuncs,
    &kReferenceFuncs,
    &kRoundingFuncs,
    &kSearchReplaceFuncs,
    &kSubtotalFuncs,
    &kSumsFuncs,
    &kTextCharsFuncs,
    &kWorkdaysFuncs,
};

using SpecIndex = std::array<const FuncSpec*, kFuncNames.size()>;

// Turns the family tables, which are grouped by subject, into one array addressed by FuncId, so
// that the argument check of a call needs no search. The entries are addresses inside the family
// tables, not copies, so those tables have to outlive the index.
SpecIndex build_spec_index() {
  // The braces set every slot to null. A slot stays null when no family lists the function, and
  // call_handler relies on that to tell that there is no count to check.
  SpecIndex index{};
  for (const FuncTable* family : kFamilies) {
    for (const FuncSpec& spec : *family) {
      // A spec whose name is not in kFuncNames is passed over without notice, so a spelling that
      // differs between the two tables leaves the function with no argument check. If two families
      // list the same name, the later one in kFamilies wins.
      if (auto id = find_function(spec.name)) index[static_cast<size_t>(*id)] = &spec;
    }
  }
  return index;
}

}  // namespace

// Gives the argument limits of a function, or null if no family describes it, so callers must test
// the result. The id indexes the array unchecked and has to be a real FuncId, such as one from
// find_function.
const FuncSpec* func_spec(FuncId id) {
  // Built on the first call and kept for the rest of the program. C++ guarantees that threads
  // arriving together wait for a single construction, and afterwards the array is only read.
  static const SpecIndex index = build_spec_index();
  return index[static_cast<size_t>(id)];
}

// The span views an array with static storage, so it may be kept for as long as the program runs.
std::span<const FuncTable* const> func_families() { return kFamilies; }

std::optional<FuncId> find_function(std::string_view name) {
  auto at = find_name(kFuncNames, name);
  if (!at) return std::nullopt;
  // The position in kFuncNames is used directly as the enumerator's value, so both lists must have
  // the same order. A name inserted into only one of them would shift the functions after it onto
  // their neighbours' handlers.
  return static_cast<FuncId>(*at);
}

namespace {

// A non-finite number in a result, an array's elements included, becomes
// #NUM!; handlers that divide by zero in disguise say #DIV/0! themselves.
void replace_non_finite(Variant& result) {
  if (auto* d = result.get_if<double>()) {
    // Infinity and NaN are treated alike. Replacing the whole Variant ends the life of the double
    // d points to, so d must not be read after this.
    if (!std::isfinite(*d)) result = Variant(ExcelError::Num);
    return;
  }
  // Text, integers, logicals and error values pass through unchanged, so an error chosen by the
  // handler is never overwritten.
  if (!result.is<Array>()) return;
  // Arrays may hold arrays, and an explicit stack walks them without recursion, so deep nesting
  // costs heap memory and not call stack. For {1.5, inf, {NaN, 2.5}} the outer pass replaces inf
  // and pushes the inner array; the next pass replaces NaN, giving {1.5, #NUM!, {#NUM!, 2.5}}.
  std::vector<Array*> stack{&result.as<Array>()};
  while (!stack.empty()) {
    Array* a = stack.back();
    stack.pop_back();
    for (Variant& v : *a) {
      if (auto* d = v.get_if<double>()) {
        // Only elements holding a double are overwritten, and no array is resized or replaced
        // during the walk. The Array pointers waiting on the stack therefore stay valid; a change
        // that adds or removes elements here would break that.
        if (!std::isfinite(*d)) v = Variant(ExcelError::Num);
      } else if (auto* inner = v.get_if<Array>()) {
        stack.push_back(inner);
      }
    }
  }
}

// Declared ahead so that eval_func can stand before the long switch. The definition is in a later
// unnamed namespace, which within one source file is the same namespace as this one.
Result<Variant> call_handler(std::string_view name, Args args, const CellMap& cells);

}  // namespace

// Evaluates one function call by name. Bad calls end in two ways: an unknown name is a successful
// Result holding the value #NAME?, while a wrong number of arguments is a failed Result with a
// message. Callers have to handle both.
Result<Variant> eval_func(std::string_view name, Args args, const CellMap& cells) {
  QV_TRY(Variant result, call_handler(name, args, cells));
  // Done here, after the switch, so that the rule holds for every handler and each need not test
  // its own overflow. A handler that calls another one directly does not pass this point and may
  // still see an infinity.
  replace_non_finite(result);
  return result;
}

namespace {

// The order of steps matters: the name must be resolved before its spec can be found, and the
// count is checked before the switch, so a handler with a spec runs only with a number of
// arguments that the spec accepts.
Result<Variant> call_handler(std::string_view name, Args args, const CellMap& cells) {
  auto id = find_function(name);
  if (!id) return Variant(ExcelError::Name);
#ifdef QUORVEL_READ_AUDIT
  // A named object, so it lives until call_handler returns and spans both the count check and the
  // handler's run. An unnamed temporary would be destroyed at the end of this line.
  const AuditedCall audited(*id);
#endif
  if (const FuncSpec* spec = func_spec(*id)) {
    // An empty string means the count is accepted; otherwise the text becomes the message of the
    // failed Result.
    std::string failure = count_failure(*spec, args.size());
    if (!failure.empty()) return fail(std::move(failure));
  }
  // There is no default label, so a compiler that warns about unhandled enumerators can name a
  // FuncId that was added without a case. The order of the cases has no effect on the result.
  switch (*id) {
    case FuncId::ABS: return func_abs(args, cells);
    // One handler serves the one-argument functions ACOS, ASIN, ATAN, COS, SIN, TAN, DEGREES and
    // RADIANS, and the Trig1 value picks which is computed. That value must agree with the case
    // label, as a mismatch would still compile. ATAN2 takes two arguments and has its own handler.
    case FuncId::ACOS: return func_trig1(args, cells, Trig1::Acos);
    case FuncId::AND: return func_and(args, cells);
    case FuncId::ASC: return func_asc(args, cells);
    case FuncId::ASIN: return func_trig1(args, cells, Trig1::Asin);
    case FuncId::ATAN: return func_trig1(args, cells, Trig1::Atan);
    case FuncId::ATAN2: return func_atan2(args, cells);
    case FuncId::AVERAGE: return func_average(args, cells);
    case FuncId::AVERAGEIF: return func_averageif(args, cells);
    case FuncId::AVERAGEIFS: return func_averageifs(args, cells);
    case FuncId::CEILING: return func_ceiling(args, cells);
    case FuncId::CEILING_MATH: return func_ceiling(args, cells);
    case FuncId::CELL: return func_cell(args, cells);
    case FuncId::CHAR: return func_char(args, cells);
    case FuncId::CODE: return func_code(args, cells);
    case FuncId::COMBIN: return func_combin(args, cells);
    case FuncId::COS: return func_trig1(args, cells, Trig1::Cos);
    case FuncId::COUNT: return func_count(args, cells);
    case FuncId::COUNTA: return func_counta(args, cells);
    case FuncId::COUNTBLANK: return func_countblank(args, cells);
    case FuncId::COUNTIF: return func_countif(args, cells);
    case FuncId::COUNTIFS: return func_countifs(args, cells);
    case FuncId::CORREL: return func_correl(args, cells);
    // COVAR is the older name of the population covariance, so it goes with COVARIANCE_P and not
    // with COVARIANCE_S. The handler is not told which name was used, so a change to it affects
    // both.
    case FuncId::COVAR: return func_covariance_p(args, cells);
    case FuncId::COVARIANCE_P: return func_covariance_p(args, cells);
    case FuncId::COVARIANCE_S: return func_covariance_s(args, cells);
    case FuncId::DEGREES: return func_trig1(args, cells, Trig1::Degrees);
    case FuncId::ERROR_TYPE: return func_error_type(args, cells);
    case FuncId::EXACT: return func_exact(args, cells);
    case FuncId::EXP: return func_exp(args, cells);
    case FuncId::FACT: return func_fact(args, cells);
    case FuncId::FIND: return func_find(args, cells);
    case FuncId::FLOOR: return func_floor(args, cells);
    case FuncId::FLOOR_MATH: return func_floor(args, cells);
    case FuncId::GCD: return func_gcd(args, cells);
    case FuncId::IF: return func_if(args, cells);
    case FuncId::IFERROR: return func_iferror(args, cells);
    case FuncId::IFS: return func_ifs(args, cells);
    case FuncId::INT: return func_int(args, cells);
    case FuncId::ISBLANK: return func_isblank(args, cells);
    case FuncId::ISERR: return func_iserr(args, cells);
    case FuncId::ISERROR: return func_iserror(args, cells);
    case FuncId::ISLOGICAL: return func_islogical(args, cells);
    case FuncId::ISNA: return func_isna(args, cells);
    case FuncId::ISNONTEXT: return func_isnontext(args, cells);
    case FuncId::ISNUMBER: return func_isnumber(args, cells);
    case FuncId::ISTEXT: return func_istext(args, cells);
    case FuncId::JIS: return func_jis(args, cells);
    // No arguments are passed on, so whatever this returns cannot depend on the parameters or the
    // body written in the formula.
    case FuncId::LAMBDA: return func_lambda();
    case FuncId::LARGE: return func_large(args, cells);
    case FuncId::LCM: return func_lcm(args, cells);
    case FuncId::LEFT: return func_left(args, cells);
    case FuncId::LEFTB: return func_leftb(args, cells);
    case FuncId::LEN: return func_len(args, cells);
    case FuncId::LENB: return func_lenb(args, cells);
    case FuncId::LET: return func_let(args, cells);
    case FuncId::LN: return func_ln(args, cells);
    case FuncId::LOG: return func_log(args, cells);
    case FuncId::LOG10: return func_log10(args, cells);
    case FuncId::LOWER: return func_lower(args, cells);
    case FuncId::MAX: return func_max(args, cells);
    case FuncId::MAXIFS: return func_maxifs(args, cells);
    case FuncId::MEDIAN: return func_median(args, cells);
    case FuncId::MID: return func_mid(args, cells);
    case FuncId::MIDB: return func_midb(args, cells);
    case FuncId::MIN: return func_min(args, cells);
    case FuncId::MINIFS: return func_minifs(args, cells);
    case FuncId::MOD: return func_mod(args, cells);
    case FuncId::MODE_MULT: return func_mode_mult(args, cells);
    case FuncId::MROUND: return func_mround(args, cells);
    case FuncId::N: return func_n(args, cells);
    // NA, PI, NOW, TODAY, RAND and LAMBDA have handlers without parameters. These cannot notice
    // surplus arguments, so only the count check above can refuse them.
    case FuncId::NA: return func_na();
    case FuncId::NETWORKDAYS: return func_networkdays(args, cells);
    case FuncId::NETWORKDAYS_INTL: return func_networkdays_intl(args, cells);
    case FuncId::NORMDIST: return func_norm_dist(args, cells);
    // The older names NORMDIST and NORMINV lead to the same handlers as NORM_DIST and NORM_INV, so
    // the results under both spellings cannot drift apart.
    case FuncId::NORMINV: return func_norm_inv(args, cells);
    case FuncId::NORM_DIST: return func_norm_dist(args, cells);
    case FuncId::NORM_INV: return func_norm_inv(args, cells);
    case FuncId::NOT: return func_not(args, cells);
    case FuncId::NUMBERVALUE: return func_numbervalue(args, cells);
    case FuncId::OR: return func_or(args, cells);
    case FuncId::PERCENTILE: return func_percentile(args, cells);
    // The plain names PERCENTILE and PERCENTRANK mean the inclusive forms, hence the shared
    // handlers with the _INC names.
    case FuncId::PERCENTILE_INC: return func_percentile(args, cells);
    case FuncId::PERCENTRANK: return func_percentrank(args, cells);
    case FuncId::PERCENTRANK_INC: return func_percentrank(args, cells);
    case FuncId::PERMUT: return func_permut(args, cells);
    case FuncId::PI: return func_pi();
    case FuncId::POWER: return func_power(args, cells);
    case FuncId::PRODUCT: return func_product(args, cells);
    case FuncId::PROPER: return func_proper(args, cells);
    case FuncId::QUOTIENT: return func_quotient(args, cells);
    case FuncId::RADIANS: return func_trig1(args, cells, Trig1::Radians);
    case FuncId::RANK: return func_rank(args, cells);
    case FuncId::REPLACE: return func_replace(args, cells);
    case FuncId::REPT: return func_rept(args, cells);
    case FuncId::RIGHT: return func_right(args, cells);
    case FuncId::RIGHTB: return func_rightb(args, cells);
    case FuncId::ROUND: return func_round(args, cells);
    case FuncId::ROUNDDOWN: return func_rounddown(args, cells);
    case FuncId::ROUNDUP: return func_roundup(args, cells);
    case FuncId::SEARCH: return func_search(args, cells);
    case FuncId::SIGN: return func_sign(args, cells);
    case FuncId::SIN: return func_trig1(args, cells, Trig1::Sin);
    case FuncId::SMALL: return func_small(args, cells);
    case FuncId::SQRT: return func_sqrt(args, cells);
    // Plain STDEV is the sample form, dividing by n - 1, and shares its handler with STDEV_S.
    // STDEVP, with the trailing P, is the population form, dividing by n, and goes with STDEV_P.
    case FuncId::STDEV: return func_stdev_s(args, cells);
    case FuncId::STDEV_P: return func_stdev_p(args, cells);
    case FuncId::STDEV_S: return func_stdev_s(args, cells);
    case FuncId::STDEVP: return func_stdev_p(args, cells);
    case FuncId::SUBSTITUTE: return func_substitute(args, cells);
    case FuncId::SUM: return func_sum(args, cells);
    case FuncId::SUMIF: return func_sumif(args, cells);
    case FuncId::SUMIFS: return func_sumifs(args, cells);
    case FuncId::SUMPRODUCT: return func_sumproduct(args, cells);
    case FuncId::SWITCH: return func_switch(args, cells);
    case FuncId::TAN: return func_trig1(args, cells, Trig1::Tan);
    case FuncId::TEXT: return func_text(args, cells);
    case FuncId::TRIM: return func_trim(args, cells);
    case FuncId::TRUNC: return func_trunc(args, cells);
    case FuncId::TYPE: return func_type_fn(args, cells);
    case FuncId::T_DIST: return func_t_dist(args, cells);
    case FuncId::UNICHAR: return func_char(args, cells);
    case FuncId::UNICODE: return func_code(args, cells);
    case FuncId::UPPER: return func_upper(args, cells);
    // The same pairing as for STDEV. For the values 1 and 3 the squared deviations add up to 2, so
    // the sample variance is 2 / 1 = 2 and the population variance 2 / 2 = 1; swapping the
    // handlers would give plausible but wrong numbers.
    case FuncId::VAR: return func_var_s(args, cells);
    case FuncId::VAR_P: return func_var_p(args, cells);
    case FuncId::VAR_S: return func_var_s(args, cells);
    case FuncId::VARP: return func_var_p(args, cells);
    case FuncId::VALUE: return func_value(args, cells);
    case FuncId::VALUETOTEXT: return func_valuetotext(args, cells);
    case FuncId::WORKDAY: return func_workday(args, cells);
    case FuncId::WORKDAY_INTL: return func_workday_intl(args, cells);
    case FuncId::XOR: return func_xor(args, cells);
    case FuncId::DATE: return func_date(args, cells);
    case FuncId::DATEVALUE: return func_datevalue(args, cells);
    case FuncId::DAY: return func_day(args, cells);
    case FuncId::DAYS: return func_days(args, cells);
    case FuncId::HOUR: return func_hour(args, cells);
    case FuncId::MINUTE: return func_minute(args, cells);
    case FuncId::MONTH: return func_month(args, cells);
    case FuncId::NOW: return func_now();
    case FuncId::SECOND: return func_second(args, cells);
    case FuncId::TIME: return func_time_fn(args, cells);
    case FuncId::TIMEVALUE: return func_timevalue(args, cells);
    case FuncId::TODAY: return func_today();
    case FuncId::YEAR: return func_year(args, cells);
    case FuncId::DATEDIF: return func_datedif(args, cells);
    case FuncId::EDATE: return func_edate(args, cells);
    case FuncId::EOMONTH: return func_eomonth(args, cells);
    case FuncId::ISOWEEKNUM: return func_isoweeknum(args, cells);
    case FuncId::WEEKDAY: return func_weekday(args, cells);
    case FuncId::WEEKNUM: return func_weeknum(args, cells);
    case FuncId::FV: return func_fv(args, cells);
    case FuncId::IPMT: return func_ipmt(args, cells);
    case FuncId::NPER: return func_nper(args, cells);
    case FuncId::PMT: return func_pmt(args, cells);
    case FuncId::PPMT: return func_ppmt(args, cells);
    case FuncId::PV: return func_pv(args, cells);
    case FuncId::RATE: return func_rate(args, cells);
    case FuncId::IRR: return func_irr(args, cells);
    case FuncId::MIRR: return func_mirr(args, cells);
    case FuncId::NPV: return func_npv(args, cells);
    case FuncId::XIRR: return func_xirr(args, cells);
    case FuncId::XNPV: return func_xnpv(args, cells);
    // lookup (lookup.cpp)
    case FuncId::HLOOKUP: return func_hlookup(args, cells);
    case FuncId::LOOKUP: return func_lookup(args, cells);
    case FuncId::MATCH: return func_match_fn(args, cells);
    case FuncId::VLOOKUP: return func_vlookup(args, cells);
    case FuncId::XLOOKUP: return func_xlookup(args, cells);
    case FuncId::XMATCH: return func_xmatch(args, cells);
    // reference (reference.cpp)
    case FuncId::ADDRESS: return func_address(args, cells);
    case FuncId::CHOOSE: return func_choose(args, cells);
    case FuncId::COLUMN: return func_column(args, cells);
    case FuncId::FORMULATEXT: return func_formulatext(args, cells);
    case FuncId::INDEX: return func_index(args, cells);
    case FuncId::INDIRECT: return func_indirect(args, cells);
    case FuncId::OFFSET: return func_offset(args, cells);
    case FuncId::ROW: return func_row(args, cells);
    // LAMBDA-applying (lambda_apply.cpp)
    case FuncId::BYCOL: return func_bycol(args, cells);
    case FuncId::BYROW: return func_byrow(args, cells);
    case FuncId::MAP: return func_map(args, cells);
    case FuncId::REDUCE: return func_reduce(args, cells);
    case FuncId::SCAN: return func_scan(args, cells);
    // joining and splitting text (join_split.cpp)
    case FuncId::CONCAT: return func_concatenate(args, cells);
    case FuncId::CONCATENATE: return func_concatenate(args, cells);
    // TEXTAFTER and TEXTBEFORE share one handler and state their identity twice, by side and by
    // name. Both have to match the case label, and the compiler checks neither against it.
    case FuncId::TEXTAFTER: return text_before_after(args, cells, TextSide::After, "TEXTAFTER");
    case FuncId::TEXTBEFORE: return text_before_after(args, cells, TextSide::Before, "TEXTBEFORE");
    case FuncId::TEXTJOIN: return func_textjoin(args, cells);
    case FuncId::TEXTSPLIT: return func_textsplit(args, cells);
    // random numbers (random.cpp)
    case FuncId::RAND: return func_rand();
    case FuncId::RANDARRAY: return func_randarray(args, cells);
    case FuncId::RANDBETWEEN: return func_randbetween(args, cells);
    // filtering and sorting (filter_sort.cpp)
    case FuncId::FILTER: return func_filter(args, cells);
    case FuncId::SORT: return func_sort(args, cells);
    case FuncId::SORTBY: return func_sortby(args, cells);
    case FuncId::UNIQUE: return func_unique(args, cells);
    // building arrays (array_build.cpp)
    case FuncId::HSTACK: return func_hstack(args, cells);
    case FuncId::SEQUENCE: return func_sequence(args, cells);
    case FuncId::TOCOL: return func_tocol(args, cells);
    case FuncId::TOROW: return func_torow(args, cells);
    case FuncId::TRANSPOSE: return func_transpose(args, cells);
    case FuncId::VSTACK: return func_vstack(args, cells);
    case FuncId::WRAPCOLS: return func_wrapcols(args, cells);
    case FuncId::WRAPROWS: return func_wraprows(args, cells);
    // selecting from arrays (array_select.cpp)
    case FuncId::CHOOSECOLS: return choose_elements(args, cells, "CHOOSECOLS");
    // The string is the only thing that tells this call from the CHOOSECOLS one, so it is part of
    // the logic and not just a label. A misspelling would still compile.
    case FuncId::CHOOSEROWS: return choose_elements(args, cells, "CHOOSEROWS");
    case FuncId::DROP: return func_drop(args, cells);
    case FuncId::TAKE: return func_take(args, cells);
    // subtotals (subtotal.cpp)
    case FuncId::AGGREGATE: return func_aggregate(args, cells);
    case FuncId::SUBTOTAL: return func_subtotal(args, cells);
    // database (database.cpp)
    case FuncId::DAVERAGE: return func_daverage(args, cells);
    case FuncId::DCOUNT: return func_dcount(args, cells);
    case FuncId::DCOUNTA: return func_dcounta(args, cells);
    case FuncId::DGET: return func_dget(args, cells);
    case FuncId::DMAX: return func_dmax(args, cells);
    case FuncId::DMIN: return func_dmin(args, cells);
    case FuncId::DSUM: return func_dsum(args, cells);
  }
  // Also keeps control from running off the end of a function that must return a value, which the
  // language leaves undefined.
  return Variant(ExcelError::Name);  // unreachable: every FuncId has its case
}

}  // namespace

}  // namespace quorvel::formula
