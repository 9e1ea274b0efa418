/*
 * Runs a built-in given by name or by VbaFunc. Both entry points meet in call_builtin, which finds
 * the function's row, checks the argument count and switches to the implementation; finite_only
 * then inspects the result before it is returned. Names that are no built-in but start with "wsf_"
 * go to eval_wsf instead. The counting and rounding helpers at the end stand apart from this path.
 */
#include "vm/builtins/builtins.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "types/name_table.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

namespace {

// ORDER: as the files under src/vm/builtins.
const VbaBuiltinTable* const kFamilies[] = {
    &kArraysBuiltins, &kClockBuiltins, &kConversionBuiltins, &kInspectionBuiltins, &kMathsBuiltins, &kTextBuiltins,
};

using SpecIndex = std::array<const VbaBuiltinSpec*, kVbaFuncNames.size()>;

// Turns the family tables into an array indexed by VbaFunc. The entries start out null, so an id
// without a row stays null; if two rows shared an id, the later one would win. The array points
// into the tables and copies no rows.
SpecIndex build_spec_index() {
  SpecIndex index{};
  for (const VbaBuiltinTable* family : kFamilies)
    for (const VbaBuiltinSpec& spec : *family) index[static_cast<size_t>(spec.id)] = &spec;
  return index;
}

}  // namespace

// The position found is the enumerator's value because kVbaFuncNames follows the order of VbaFunc:
// "abs" at 0 is VbaFunc::Abs.
std::optional<VbaFunc> find_vba_builtin(std::string_view name) {
  auto at = find_name(kVbaFuncNames, name);
  if (!at) return std::nullopt;
  return static_cast<VbaFunc>(*at);
}

std::span<const VbaBuiltinTable* const> vba_builtin_families() { return kFamilies; }

// The index is built on the first call, once even when several threads arrive together. The result
// is null for a function without a row, so callers must test it.
const VbaBuiltinSpec* vba_builtin_spec(VbaFunc f) {
  static const SpecIndex index = build_spec_index();
  return index[static_cast<size_t>(f)];
}

bool is_vba_builtin(std::string_view name) { return find_vba_builtin(name).has_value(); }

// Tests the lower bound; `max_args` merely selects the wording. With a minimum and maximum of 1
// the text ends "requires 1 argument", with 2 and 3 it ends "requires at least 2 arguments". A
// non-empty `count_message` replaces the whole text.
Result<void> check_count(size_t count, size_t min_args, size_t max_args, std::string_view speaks_as,
                         std::string_view count_message) {
  if (count >= min_args) return {};
  if (!count_message.empty()) return fail(std::string(count_message));
  std::string text = std::string(speaks_as) + (max_args > min_args ? " requires at least " : " requires ");
  text += count_text(min_args);
  text += min_args == 1 ? " argument" : " arguments";
  return fail(std::move(text));
}

namespace {

Result<Variant> call_builtin(VbaFunc f, Args args, const VbaCallSite& site) {
  // No built-in runs unchecked: one without its row refuses every call, and
  // vm_builtins_tables_test names it.
  const VbaBuiltinSpec* spec = vba_builtin_spec(f);
  if (!spec) return fail(std::string(kVbaFuncNames[static_cast<size_t>(f)]) + ": no argument-count row");
  // A failed count returns here, before any implementation looks at `args`.
  QV_TRY_VOID(check_count(*spec, args.size()));
  switch (f) {
    case VbaFunc::Abs: return builtin_abs(args);
    case VbaFunc::Array: return builtin_array(args);
    case VbaFunc::Asc: return builtin_asc(args);
    case VbaFunc::CBool: return builtin_cbool(args);
    case VbaFunc::CDbl: return builtin_cdbl(args);
    case VbaFunc::Chr: return builtin_chr(args);
    case VbaFunc::CInt: return builtin_cint(args);
    // CLng shares its implementation with CInt, as CSng does with CDbl, so a change to either
    // function reaches both names.
    case VbaFunc::CLng: return builtin_cint(args);
    case VbaFunc::CSng: return builtin_cdbl(args);
    case VbaFunc::CStr: return builtin_cstr(args);
    case VbaFunc::Date: return builtin_date();
    case VbaFunc::Fix: return builtin_fix(args);
    case VbaFunc::Format: return builtin_format(args);
    case VbaFunc::IIf: return builtin_iif(args);
    case VbaFunc::InStr: return builtin_instr(args);
    case VbaFunc::Int: return builtin_int(args);
    case VbaFunc::IsArray: return builtin_isarray(args);
    case VbaFunc::IsEmpty: return builtin_isempty(args);
    case VbaFunc::IsNull: return builtin_isnull(args);
    case VbaFunc::IsNumeric: return builtin_isnumeric(args);
    case VbaFunc::Join: return builtin_join(args);
    // LBound, UBound and Range also get `site`, since the argument values alone carry neither a
    // variable's recorded lower bound nor the interpreter whose sheet is read.
    case VbaFunc::LBound: return builtin_lbound(args, site);
    case VbaFunc::LCase: return builtin_lcase(args);
    case VbaFunc::Left: return builtin_left(args);
    case VbaFunc::Len: return builtin_len(args);
    case VbaFunc::LTrim: return builtin_ltrim(args);
    case VbaFunc::Mid: return builtin_mid(args);
    case VbaFunc::Now: return builtin_now();
    case VbaFunc::Range: return builtin_range(args, site);
    case VbaFunc::Replace: return builtin_replace(args);
    case VbaFunc::Right: return builtin_right(args);
    case VbaFunc::Round: return builtin_round(args);
    case VbaFunc::RTrim: return builtin_rtrim(args);
    case VbaFunc::Sgn: return builtin_sgn(args);
    case VbaFunc::Space: return builtin_space(args);
    case VbaFunc::Split: return builtin_split(args);
    case VbaFunc::Sqr: return builtin_sqr(args);
    case VbaFunc::Str: return builtin_str(args);
    case VbaFunc::String: return builtin_string(args);
    case VbaFunc::Time: return builtin_time();
    case VbaFunc::Trim: return builtin_trim(args);
    case VbaFunc::TypeName: return builtin_typename(args);
    case VbaFunc::UBound: return builtin_ubound(args, site);
    case VbaFunc::UCase: return builtin_ucase(args);
    case VbaFunc::Val: return builtin_val(args);
    case VbaFunc::VarType: return builtin_vartype(args);
  }
  // Every VbaFunc has a case above, so this answers for an enumerator that is added with a row but
  // without a case.
  return fail("internal: built-in without a case");
}

// Built-ins are tried first, then the prefix is cut off, so "wsf_sum" reaches eval_wsf as "sum".
// Any other name fails with the name in the message.
Result<Variant> call_named(std::string_view name, Args args, const VbaCallSite& site) {
  if (auto f = find_vba_builtin(name)) return call_builtin(*f, args, site);
  if (name.size() >= 4 && name.starts_with("wsf_")) return eval_wsf(name.substr(4), args);
  return fail("Unknown VBA function: '" + std::string(name) + "'");
}

bool non_finite(const Variant& v) {
  const double* d = v.get_if<double>();
  return d && !std::isfinite(*d);
}

// An argument that brings NaN or an infinity of its own, itself or as an
// element of an array (the built-ins read arrays one level deep).
bool brings_non_finite(const Variant& v) {
  if (const Array* a = v.get_if<Array>()) return std::any_of(a->begin(), a->end(), non_finite);
  return non_finite(v);
}

// NaN or an infinity from finite arguments is an error, never a value. In
// place: the result is returned without a move.
void finite_only(Result<Variant>& out, Args args) {
  // The arguments are scanned only after a non-finite result, so ordinary calls pay for one test.
  // If an argument already held NaN or an infinity, the result passes through unchanged.
  if (out && non_finite(*out)) {
    bool finite_args = true;
    for (const Variant& a : args) finite_args = finite_args && !brings_non_finite(a);
    // NaN is reported as an invalid call and an infinity as an overflow. The message is chosen
    // from the old result before the assignment replaces it.
    if (finite_args) out = fail(std::string(std::isnan(out->as<double>()) ? msg::kInvalidCall : msg::kOverflow));
  }
}

}  // namespace

// The finite check sits outside call_named, so it covers the "wsf_" members as well as the
// built-ins.
Result<Variant> eval_vba_func(std::string_view name, std::span<const Variant> args, const VbaCallSite& site) {
  Result<Variant> out = call_named(name, args, site);
  finite_only(out, args);
  return out;
}

Result<Variant> eval_vba_builtin(VbaFunc f, std::span<const Variant> args, const VbaCallSite& site) {
  Result<Variant> out = call_builtin(f, args, site);
  finite_only(out, args);
  return out;
}

// Counts beyond 64 bits are shown as 18446744073709551615. That is 20 digits, so the buffer of 24
// has room for any value and to_chars cannot run out of space.
std::string count_text(unsigned __int128 n) {
  uint64_t shown = n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, shown);
  return std::string(buf, r.ptr);
}

int32_t to_digits(double d) { return saturate<int32_t>(d); }

// std::round takes halves away from zero, so an odd result at a distance of exactly 0.5 is moved
// one step back. 2.5 becomes 3 and then 2, -2.5 becomes -3 and then -2, and 3.5 becomes 4 and
// stays. Neither step depends on the current floating-point rounding mode.
double round_half_even(double d) {
  if (!std::isfinite(d)) return d;
  double r = std::round(d);  // halves away from zero
  if (std::fabs(r - d) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, d);
  return r;
}

double round_half_away(double d) { return std::round(d); }

// Scales by a power of ten, rounds to a whole number and scales back. 0.125 with 2 digits becomes
// 12.5, which gives 0.12 with halves to even and 0.13 otherwise. Negative digits round left of the
// point: 1234 with -2 becomes 12.34, then 12, then 1200.
double round_to_digits(double value, int32_t digits, bool halves_to_even) {
  double f = std::pow(10.0, static_cast<double>(digits));
  double scaled = value * f;
  double r = halves_to_even ? round_half_even(scaled) : round_half_away(scaled);
  double out = r / f;
  // Steps in only when a finite value was spoilt by the scaling. With 400 digits the factor is
  // infinite and the value itself is returned; with -400 it underflows to 0, the division gives
  // NaN and the answer is 0. A value that was NaN or infinite to begin with skips this.
  if (std::isfinite(value) && !std::isfinite(out)) {
    // The factor overflowed, or the scaled value did: every digit of the
    // value is already kept.
    return f == 0.0 ? 0.0 : value;
  }
  return out;
}

}  // namespace quorvel
