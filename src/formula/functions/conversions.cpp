// Texts to numbers and values to texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formula/functions/functions.h"
#include "types/serial.h"
#include "types/text_replace.h"
#include "types/unicode.h"

namespace quorvel::formula {

constexpr FuncSpec kConversions[] = {
    {"NUMBERVALUE", 1, 3},
    {"TEXT", 2, 2},
    {"VALUE", 1, 1},
    {"VALUETOTEXT", 1, kManyArgs},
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

// d written exactly with `decimals` places, halfway going to even.
std::string format_fixed(double d, size_t decimals) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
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
    const char next = frac_part[decimals];
    const bool rest_zero = frac_part.find_first_not_of('0', decimals + 1) == std::string::npos;
    frac_part.resize(decimals);
    const char last = decimals > 0 ? frac_part.back() : int_part.back();
    const bool up = next > '5' || (next == '5' && (!rest_zero || (last - '0') % 2 == 1));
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
  std::string out;
  if (std::signbit(d)) out.push_back('-');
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
