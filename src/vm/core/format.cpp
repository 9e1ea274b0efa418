#include "vm/core/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "types/numtext.h"
#include "types/serial.h"
#include "types/stack_guard.h"
#include "types/unicode.h"
#include "vm/core/operators.h"

namespace quorvel {

namespace {

void append_vba_text(std::string& out, const Variant& v) {
  switch (v.kind()) {
    case Kind::Null:
      return;
    case Kind::Record:
      out += "[Record]";
      return;
    case Kind::Date:
      out += serial_to_display(v.as<Date>().serial);
      return;
    case Kind::Array: {
      // A text that cannot fail: nesting beyond the stack is cut short.
      if (stack_exhausted()) {
        out += "...";
        return;
      }
      bool first = true;
      for (const Variant& e : v.as<Array>()) {
        if (!first) out += ", ";
        first = false;
        append_vba_text(out, e);
      }
      return;
    }
    default:
      out += display_text(v);
  }
}

// Exactly `decimals` digits after the point, rounded on the double's exact
// value with ties to even.
std::string fixed_text(double x, uint32_t decimals) {
  std::vector<char> buf(decimals + 340);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                         static_cast<int>(decimals));
  return std::string(buf.data(), r.ptr);
}

// Decimal digits of an unsigned whole number written as text, grouped in threes.
std::string group_digits(std::string_view digits) {
  std::string out;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Adds one to a text of decimal digits.
std::string increment_digits(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

std::string grouped_float(double x, uint32_t decimals) {
  if (!std::isfinite(x)) return vba_to_str(Variant(x));
  // The whole part comes from the float itself, so magnitudes beyond the
  // 64-bit range keep their digits.
  double mag = std::fabs(x);
  double whole = std::trunc(mag);
  std::string digits = fixed_text(whole, 0);
  std::string frac;
  if (decimals > 0) {
    std::string f = fixed_text(mag - whole, decimals);  // "0.xx" or "1.00"
    if (f[0] == '1') digits = increment_digits(digits);
    frac = f.substr(1);
  }
  std::string out = x < 0 ? "-" : "";
  out += group_digits(digits);
  out += frac;
  return out;
}

}  // namespace

std::string vba_to_str(const Variant& v) {
  switch (v.kind()) {
    case Kind::Str: return v.as<std::string>();
    case Kind::Integer: return format_int(v.as<int64_t>());
    case Kind::Boolean: return v.as<bool>() ? "True" : "False";
    case Kind::Empty:
    case Kind::Null: return std::string();
    default: {
      std::string out;
      append_vba_text(out, v);
      return out;
    }
  }
}

std::string format_vba(const Variant& v, std::string_view pattern) {
  std::string lower = to_lower(pattern);
  if (lower.empty() || lower == "general" || lower == "general number") return vba_to_str(v);
  bool grouping = lower.find(',') != std::string::npos;
  uint32_t decimals = 0;
  if (size_t dot = lower.find('.'); dot != std::string::npos) {
    for (size_t i = dot + 1; i < lower.size() && decimals < 65535; ++i)
      if (lower[i] == '0' || lower[i] == '#') ++decimals;
  }
  if (const int64_t* ip = v.get_if<int64_t>()) {
    int64_t i = *ip;
    if (grouping) {
      uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
      std::string out = i < 0 ? "-" : "";
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, mag);
      out += group_digits(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
      if (decimals > 0) out += "." + std::string(decimals, '0');
      return out;
    }
    if (decimals > 0) return fixed_text(static_cast<double>(i), decimals);
    return format_int(i);
  }
  if (const double* dp = v.get_if<double>()) {
    double x = *dp;
    if (grouping) return grouped_float(x, decimals);
    if (!std::isfinite(x)) return vba_to_str(v);
    return fixed_text(x, decimals);
  }
  return vba_to_str(v);
}

}  // namespace quorvel
