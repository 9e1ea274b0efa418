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

struct NameEntry {
  std::string_view name;
  VbaFunc func;
};

// ORDER: sorted by name (byte order) for the binary search.
constexpr NameEntry kVbaFuncNames[] = {
    {"abs", VbaFunc::Abs},         {"array", VbaFunc::Array},       {"asc", VbaFunc::Asc},
    {"cbool", VbaFunc::CBool},     {"cdbl", VbaFunc::CDbl},         {"chr", VbaFunc::Chr},
    {"cint", VbaFunc::CInt},       {"clng", VbaFunc::CLng},         {"csng", VbaFunc::CSng},
    {"cstr", VbaFunc::CStr},       {"date", VbaFunc::Date},         {"fix", VbaFunc::Fix},
    {"format", VbaFunc::Format},   {"iif", VbaFunc::IIf},           {"instr", VbaFunc::InStr},
    {"int", VbaFunc::Int},         {"isarray", VbaFunc::IsArray},   {"isempty", VbaFunc::IsEmpty},
    {"isnull", VbaFunc::IsNull},   {"isnumeric", VbaFunc::IsNumeric}, {"join", VbaFunc::Join},
    {"lbound", VbaFunc::LBound},   {"lcase", VbaFunc::LCase},       {"left", VbaFunc::Left},
    {"len", VbaFunc::Len},         {"ltrim", VbaFunc::LTrim},       {"mid", VbaFunc::Mid},
    {"now", VbaFunc::Now},         {"range", VbaFunc::Range},       {"replace", VbaFunc::Replace},
    {"right", VbaFunc::Right},     {"round", VbaFunc::Round},       {"rtrim", VbaFunc::RTrim},
    {"sgn", VbaFunc::Sgn},         {"space", VbaFunc::Space},       {"split", VbaFunc::Split},
    {"sqr", VbaFunc::Sqr},         {"str", VbaFunc::Str},           {"string", VbaFunc::String},
    {"time", VbaFunc::Time},       {"trim", VbaFunc::Trim},         {"typename", VbaFunc::TypeName},
    {"ubound", VbaFunc::UBound},   {"ucase", VbaFunc::UCase},       {"val", VbaFunc::Val},
    {"vartype", VbaFunc::VarType},
};

static_assert(names_sorted(kVbaFuncNames), "kVbaFuncNames must stay sorted");

const NameEntry* find_builtin(std::string_view name) {
  auto i = find_name(kVbaFuncNames, name);
  return i ? &kVbaFuncNames[*i] : nullptr;
}

}  // namespace

bool is_vba_builtin(std::string_view name) { return find_builtin(name) != nullptr; }

namespace {

Result<Variant> call_builtin(std::string_view name, std::span<const Variant> args, const VbaCallSite& site) {
  if (const NameEntry* e = find_builtin(name)) {
    switch (e->func) {
      case VbaFunc::CInt: case VbaFunc::CLng: case VbaFunc::CDbl: case VbaFunc::CSng: case VbaFunc::CStr:
      case VbaFunc::CBool: case VbaFunc::Val: case VbaFunc::Str:
        return builtin_conversion(e->func, args);
      case VbaFunc::Len: case VbaFunc::Left: case VbaFunc::Right: case VbaFunc::Mid: case VbaFunc::InStr:
      case VbaFunc::Trim: case VbaFunc::LTrim: case VbaFunc::RTrim: case VbaFunc::UCase: case VbaFunc::LCase:
      case VbaFunc::Replace: case VbaFunc::Chr: case VbaFunc::Asc: case VbaFunc::Split: case VbaFunc::Join:
      case VbaFunc::Format: case VbaFunc::Space: case VbaFunc::String:
        return builtin_text(e->func, args);
      case VbaFunc::Int: case VbaFunc::Fix: case VbaFunc::Abs: case VbaFunc::Sgn: case VbaFunc::Sqr:
      case VbaFunc::Round:
        return builtin_maths(e->func, args);
      case VbaFunc::Date: case VbaFunc::Time: case VbaFunc::Now:
        return builtin_clock(e->func);
      case VbaFunc::Array: case VbaFunc::UBound: case VbaFunc::LBound: case VbaFunc::Range:
        return builtin_arrays(e->func, args, site);
      case VbaFunc::IsEmpty: case VbaFunc::IsNull: case VbaFunc::IsArray: case VbaFunc::IsNumeric:
      case VbaFunc::VarType: case VbaFunc::TypeName: case VbaFunc::IIf:
        return builtin_inspection(e->func, args);
    }
  }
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

}  // namespace

Result<Variant> eval_vba_func(std::string_view name, std::span<const Variant> args, const VbaCallSite& site) {
  QV_TRY(Variant out, call_builtin(name, args, site));
  // NaN or an infinity from finite arguments is an error, never a value.
  if (non_finite(out)) {
    bool finite_args = true;
    for (const Variant& a : args) finite_args = finite_args && !brings_non_finite(a);
    if (finite_args) return fail(std::string(std::isnan(out.as<double>()) ? msg::kInvalidCall : msg::kOverflow));
  }
  return out;
}

std::string count_text(unsigned __int128 n) {
  uint64_t shown = n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, shown);
  return std::string(buf, r.ptr);
}

int32_t to_digits(double d) { return saturate<int32_t>(d); }

double round_half_even(double d) {
  if (!std::isfinite(d)) return d;
  double r = std::round(d);  // halves away from zero
  if (std::fabs(r - d) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, d);
  return r;
}

double round_half_away(double d) { return std::round(d); }

double round_to_digits(double value, int32_t digits, bool halves_to_even) {
  double f = std::pow(10.0, static_cast<double>(digits));
  double scaled = value * f;
  double r = halves_to_even ? round_half_even(scaled) : round_half_away(scaled);
  double out = r / f;
  if (std::isfinite(value) && !std::isfinite(out)) {
    // The factor overflowed, or the scaled value did: every digit of the
    // value is already kept.
    return f == 0.0 ? 0.0 : value;
  }
  return out;
}

}  // namespace quorvel
