// Texts to numbers and values to texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "formula/functions/functions.h"
#include "types/serial.h"
#include "types/text_replace.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kConversions[] = {
    {"NUMBERVALUE", 1, 3, Reads::Named},
    {"TEXT", 2, 2, Reads::Named},
    {"VALUE", 1, 1, Reads::Named},
    {"VALUETOTEXT", 1, kManyArgs, Reads::Named},
};

const FuncTable kConversionsFuncs = kConversions;

namespace {

constexpr size_t kMaxDecimals = 65535;

// Little-endian base-1e9 limbs of a non-negative integer.
using BigDec = std::vector<uint32_t>;

void big_mul_small(BigDec& a, uint32_t k) {
  uint64_t carry = 0;
  for (uint32_t& limb : a) {
    const uint64_t t = static_cast<uint64_t>(limb) * k + carry;
    limb = static_cast<uint32_t>(t % 1'000'000'000u);
    carry = t / 1'000'000'000u;
  }
  if (carry != 0) a.push_back(static_cast<uint32_t>(carry));
}

std::string big_digits(const BigDec& a) {
  std::string out = format_int(a.back());
  for (size_t i = a.size() - 1; i-- > 0;) {
    const std::string part = format_int(a[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

// Appends n with `decimals` of its digits after a point, at least one digit
// before it.
void append_with_point(std::string& out, unsigned __int128 n, size_t decimals) {
  char buf[40];
  size_t at = sizeof buf;
  // Whole 64-bit halves first: 128-bit division is slow.
  while (n > UINT64_MAX) {
    buf[--at] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  }
  for (auto low = static_cast<uint64_t>(n); at == sizeof buf || low != 0; low /= 10) {
    buf[--at] = static_cast<char>('0' + static_cast<int>(low % 10));
  }
  const std::string_view digits(buf + at, sizeof buf - at);
  if (digits.size() <= decimals) {
    out += "0.";
    out.append(decimals - digits.size(), '0');
    out += digits;
    return;
  }
  out += digits.substr(0, digits.size() - decimals);
  if (decimals == 0) return;
  out.push_back('.');
  out += digits.substr(digits.size() - decimals);
}

// |d| * 10^decimals rounded to a whole number, exact halves away from zero,
// worked in 128-bit integers: |d| = mant * 2^e, so the scaled value is
// mant * 5^decimals * 2^(e + decimals). None when it does not fit.
std::optional<unsigned __int128> scaled_whole(double d, size_t decimals) {
  constexpr size_t kMaxQuick = 27;  // 5^27 < 2^63, so mant * 5^k < 2^116
  if (decimals > kMaxQuick) return std::nullopt;
  int exp = 0;
  const double frac = std::frexp(std::fabs(d), &exp);
  const auto mant = static_cast<uint64_t>(std::ldexp(frac, 53));
  if (mant == 0) return 0;
  uint64_t five = 1;
  for (size_t i = 0; i < decimals; ++i) five *= 5;
  const unsigned __int128 v = static_cast<unsigned __int128>(mant) * five;
  const int shift = exp - 53 + static_cast<int>(decimals);
  if (shift >= 0) {
    if (shift > 127 || (v >> (127 - shift)) != 0) return std::nullopt;
    return v << shift;
  }
  const int down = -shift;
  if (down > 120) return 0;  // v < 2^116: below one half
  const unsigned __int128 whole = v >> down;
  const unsigned __int128 rest = v - (whole << down);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (down - 1);
  return rest >= half ? whole + 1 : whole;
}

// d written exactly with `decimals` places, exact halves going away from
// zero. Large or long cases write d's whole binary value in decimal.
std::string format_fixed(double d, size_t decimals) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(d)) out.push_back('-');
  if (auto n = scaled_whole(d, decimals)) {
    append_with_point(out, *n, decimals);
    return out;
  }
  int exp = 0;
  const double frac = std::frexp(std::fabs(d), &exp);
  // |d| = mant * 2^(exp - 53) with mant a 53-bit integer.
  const uint64_t mant = static_cast<uint64_t>(std::ldexp(frac, 53));
  int e = exp - 53;
  BigDec big{static_cast<uint32_t>(mant % 1'000'000'000u), static_cast<uint32_t>(mant / 1'000'000'000u)};
  if (big.back() == 0 && big.size() > 1) big.pop_back();
  size_t frac_digits = 0;
  // m / 2^k = m * 5^k / 10^k.
  for (; e > 0; --e) big_mul_small(big, 2);
  for (; e < 0; ++e, ++frac_digits) big_mul_small(big, 5);
  std::string digits = big_digits(big);
  if (digits.size() <= frac_digits) digits.insert(0, frac_digits + 1 - digits.size(), '0');
  std::string int_part = digits.substr(0, digits.size() - frac_digits);
  std::string frac_part = digits.substr(digits.size() - frac_digits);
  if (frac_part.size() <= decimals) {
    frac_part.append(decimals - frac_part.size(), '0');
  } else {
    const bool up = frac_part[decimals] >= '5';
    frac_part.resize(decimals);
    if (up) {
      std::string all = int_part + frac_part;
      size_t i = all.size();
      while (i > 0 && all[i - 1] == '9') all[--i] = '0';
      if (i == 0) {
        all.insert(0, 1, '1');
      } else {
        ++all[i - 1];
      }
      int_part = all.substr(0, all.size() - decimals);
      frac_part = all.substr(all.size() - decimals);
    }
  }
  out += int_part;
  if (decimals > 0) {
    out.push_back('.');
    out += frac_part;
  }
  return out;
}

// Byte length of the part after the first "." up to the next "." or the end.
size_t decimals_of(std::string_view f) {
  const size_t dot = f.find('.');
  if (dot == std::string_view::npos) return 0;
  const size_t next = f.find('.', dot + 1);
  const size_t end = next == std::string_view::npos ? f.size() : next;
  return std::min(end - dot - 1, kMaxDecimals);
}

std::string zero_padded(int64_t v, size_t width) {
  std::string s = format_int(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string date_text(double x, std::string f) {
  const Ymd ymd = serial_to_ymd(saturate<int64_t>(x));
  const std::string year = zero_padded(ymd.year, 4);
  const std::string yy = zero_padded(ymd.year % 100, 2);
  const std::string month = zero_padded(ymd.month, 2);
  const std::string day = zero_padded(ymd.day, 2);
  const std::pair<std::string_view, std::string_view> parts[] = {
      {"YYYY", year}, {"yyyy", year}, {"YY", yy},   {"yy", yy},
      {"MM", month},  {"mm", month},  {"DD", day}, {"dd", day},
  };
  for (const auto& [pattern, part] : parts) f = replace_all(f, pattern, part);
  return f;
}

}  // namespace

// VALUE(text): the number, commas dropped, by the whole-number rule.
Result<Variant> func_value(Args args, const CellMap& cells) {
  QV_TRY(std::string s, arg_text(args[0], cells));
  std::string bare = s;
  std::erase(bare, ',');
  if (auto d = parse_float_text(bare)) return whole_or_float(*d);
  return fail("VALUE: cannot convert '" + s + "' to number");
}

// NUMBERVALUE(text, [decimal sep], [group sep]): the number, or #VALUE!.
Result<Variant> func_numbervalue(Args args, const CellMap& cells) {
  QV_TRY(std::string text, arg_text(args[0], cells));
  std::string dec = ".";
  std::string group = ",";
  if (args.size() >= 2) {
    QV_TRY(dec, arg_text(args[1], cells));
  }
  if (args.size() == 3) {
    QV_TRY(group, arg_text(args[2], cells));
  }
  if (dec.empty() || dec == group) return Variant(ExcelError::Value);
  if (trim_white_space(text).empty()) return Variant(int64_t{0});
  text = replace_all(replace_all(text, group, ""), dec, ".");
  if (auto d = parse_float_text(text)) return whole_or_float(*d);
  return Variant(ExcelError::Value);
}

// VALUETOTEXT(value, [format]): the value as text; format 1 quotes texts.
Result<Variant> func_valuetotext(Args args, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(args[0], cells));
  bool strict = false;
  if (args.size() >= 2) {
    QV_TRY(double d, arg_number(args[1], cells));
    strict = saturate<int64_t>(d) == 1;
  }
  if (const auto* s = v.get_if<std::string>(); s && strict) {
    std::string out = "\"";
    for (char c : *s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    return Variant(std::move(out));
  }
  return Variant(to_str(v));
}

// TEXT(number, format): the number as percent, date pattern, fixed decimals, General or whole.
Result<Variant> func_text(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(std::string f, arg_text(args[1], cells));
  if (!f.empty() && f.back() == '%') {
    while (!f.empty() && f.back() == '%') f.pop_back();
    return Variant(format_fixed(x * 100, decimals_of(f)) + "%");
  }
  const std::string upper = to_upper(f);
  if (upper.find("YYYY") != std::string::npos || upper.find("YY") != std::string::npos ||
      upper.find("DD") != std::string::npos) {
    // A negative serial names no date.
    if (saturate<int64_t>(x) < 0) return Variant(ExcelError::Num);
    return Variant(date_text(x, std::move(f)));
  }
  if (f.find('.') != std::string::npos) return Variant(format_fixed(x, decimals_of(f)));
  if (upper == "GENERAL") return Variant(to_str(whole_or_float(x)));
  // Whole numbers round as the fixed decimals do, with none.
  return Variant(format_fixed(x, 0));
}

}  // namespace quorvel::formula
