// The interpreter coercions the built-ins rely on.
#include <charconv>
#include <cmath>

#include "types/numtext.h"
#include "types/serial.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "vm/builtins_internal.h"

namespace quorvel {

// Converts Variants to numbers, truth values and text for the built-ins, and compares them. Only
// the number conversion can fail, handing back a message; the others give an answer for every
// kind. Equality uses the number conversion when one side is Empty, and pattern formatting falls
// back on the plain text conversion for values that are not numbers. Nothing is kept between
// calls.
Result<double> bi_to_f64(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return static_cast<double>(v.as<int64_t>());
    case Kind::Float: return v.as<double>();
    case Kind::Str: {
      const std::string& s = v.as<std::string>();
      if (auto d = parse_float_text(s)) return *d;
      return fail("Cannot convert '" + s + "' to number");
    }
    case Kind::Boolean: return v.as<bool>() ? -1.0 : 0.0;
    case Kind::Date: return static_cast<double>(v.as<Date>().serial);
    case Kind::Error: return fail(std::string(error_code(v.as<ExcelError>())));
    case Kind::Empty: return 0.0;
    case Kind::Null: return fail("Invalid use of Null");
    case Kind::Array: return fail("Cannot convert array to number");
    case Kind::Record: return fail("Cannot convert record to number");
  }
  return 0.0;
}

// Text and arrays are judged by length alone, so the text "0" is true.
bool bi_is_truthy(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return v.as<int64_t>() != 0;
    case Kind::Float: return v.as<double>() != 0.0;
    case Kind::Str: return !v.as<std::string>().empty();
    case Kind::Array: return !v.as<Array>().empty();
    case Kind::Boolean: return v.as<bool>();
    case Kind::Date: case Kind::Record: return true;
    case Kind::Error: case Kind::Empty: case Kind::Null: return false;
  }
  return false;
}

// The tests run from the most exact to the loosest and the first that fits decides; kinds that no
// test pairs are unequal.
bool bi_vba_eq(const Variant& a, const Variant& b) {
  auto whole = [](const Variant& v, int64_t& out) {
    if (const int64_t* i = v.get_if<int64_t>()) { out = *i; return true; }
    if (const Date* d = v.get_if<Date>()) { out = d->serial; return true; }
    return false;
  };
  int64_t ia = 0, ib = 0;
  // Integers and Dates are compared as int64_t before the double comparison below, which cannot
  // tell 9007199254740993 from 9007199254740992.
  if (whole(a, ia) && whole(b, ib)) return ia == ib;
  bool na = a.is_number(), nb = b.is_number();
  if (na && nb) {
    double x = a.is<int64_t>() ? static_cast<double>(a.as<int64_t>()) : a.as<double>();
    double y = b.is<int64_t>() ? static_cast<double>(b.as<int64_t>()) : b.as<double>();
    return x == y;
  }
  if (a.is<std::string>() && b.is<std::string>()) return to_upper(a.as<std::string>()) == to_upper(b.as<std::string>());
  if (a.is<bool>() && b.is<bool>()) return a.as<bool>() == b.as<bool>();
  if (a.is_empty() && b.is_empty()) return true;
  if (a.is_empty() && b.is<std::string>()) return b.as<std::string>().empty();
  if (b.is_empty() && a.is<std::string>()) return a.as<std::string>().empty();
  if (a.is_empty() || b.is_empty()) {
    // The other side is neither Empty nor text by now. Empty equals whatever converts to 0, such
    // as False; a failed conversion, as for Null, means unequal.
    auto d = bi_to_f64(a.is_empty() ? b : a);
    return d && *d == 0.0;
  }
  return false;
}

namespace {

// Appends to one shared string as it recurses into arrays. Null and Empty add nothing but keep
// their separators, so 1, Empty, 2 reads "1, , 2".
void append_vba_text(std::string& out, const Variant& v) {
  switch (v.kind()) {
    case Kind::Null: case Kind::Empty: return;
    case Kind::Record: out += "[Record]"; return;
    case Kind::Array: {
      const Array& a = v.as<Array>();
      // Nesting deeper than the stack allows is cut short rather than crash.
      if (stack_exhausted()) return;
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out += ", ";
        append_vba_text(out, a[i]);
      }
      return;
    }
    case Kind::Date: out += serial_to_display(v.as<Date>().serial); return;
    default: out += display_text(v); return;
  }
}

// Expects digits without a sign. A comma goes in where the digits left are a multiple of three:
// "1234567" gets one with 6 left and one with 3 left, giving "1,234,567".
std::string group_thousands(std::string_view digits) {
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// x with exactly `decimals` digits after the point, rounded on the exact
// binary value with ties to even.
std::string fixed_text(double x, int decimals) {
  if (!std::isfinite(x)) return format_shortest(x);
  // The largest double has 309 digits before the point, so 330 leaves room for those, the sign and
  // the point.
  std::string buf(static_cast<size_t>(decimals) + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

std::string magnitude_digits(int64_t i) {
  // Negated as unsigned because the lowest int64_t has no positive counterpart; it comes out as
  // 9223372036854775808.
  uint64_t m = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, m);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string bi_vba_to_str(const Variant& v) {
  std::string out;
  append_vba_text(out, v);
  return out;
}

std::string bi_format_vba(const Variant& v, std::string_view pattern) {
  std::string p = ascii_lower(pattern);
  if (p.empty() || p == "general" || p == "general number") return bi_vba_to_str(v);
  if (!v.is_number()) return bi_vba_to_str(v);
  bool grouping = p.find(',') != std::string::npos;
  // Placeholders after the first point set the decimals, so "#,##0.00" gives 2; the cap bounds the
  // text a long pattern can ask for.
  int decimals = 0;
  if (size_t dot = p.find('.'); dot != std::string::npos) {
    for (size_t i = dot + 1; i < p.size(); ++i)
      if (p[i] == '0' || p[i] == '#') decimals = decimals < 65535 ? decimals + 1 : decimals;
  }
  if (const int64_t* ip = v.get_if<int64_t>()) {
    int64_t i = *ip;
    if (grouping) {
      // magnitude_digits drops the sign, so it is added here; an integer's decimals are plain
      // zeros.
      std::string out = (i < 0 ? "-" : "") + group_thousands(magnitude_digits(i));
      if (decimals > 0) out += "." + std::string(static_cast<size_t>(decimals), '0');
      return out;
    }
    if (decimals > 0) return fixed_text(static_cast<double>(i), decimals);
    return format_int(i);
  }
  double x = v.as<double>();
  if (!grouping) return fixed_text(x, decimals);
  if (!std::isfinite(x)) return format_shortest(x);
  int64_t t = saturate<int64_t>(x);
  // The sign is taken from x, as the whole part of -0.5 is 0 and has lost it.
  std::string out = (x < 0 ? "-" : "") + group_thousands(magnitude_digits(t));
  if (decimals > 0) {
    // Magnitudes are subtracted so the fraction carries no second sign: -1234.5 with two decimals
    // leaves 0.50 and gives "-1,234.50".
    std::string frac = fixed_text(std::fabs(x) - std::fabs(static_cast<double>(t)), decimals);
    // A fraction rounding up to 1 gives zeros: the whole part is cut, never carried.
    size_t dot = frac.find('.');
    out += "." + (dot == std::string::npos ? std::string(static_cast<size_t>(decimals), '0') : frac.substr(dot + 1));
  }
  return out;
}

}  // namespace quorvel
