// Texts to numbers and values to texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "formula/functions/functions.h"
#include "types/date_format.h"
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

// d with `decimals` places after the point, at least one digit before it,
// rounded half away from zero on the decimal a spreadsheet shows (15
// significant digits), times 10^shift10 (2 for a percent).
std::string format_fixed(double d, size_t decimals, int shift10 = 0) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char digits[kShortestDigitsRoom];
  size_t size = 0;
  int e = 0;
  if (d != 0) size = shown_digits(d, digits, e);
  int64_t exp10 = int64_t{e} + shift10;
  round_decimal_digits(digits, size, exp10, static_cast<int64_t>(decimals), DecimalRounding::HalfAway);
  // The digit standing at 10^at, '0' where none stands.
  auto digit_at = [&](int64_t at) {
    const int64_t i = exp10 - at;
    return i >= 0 && i < static_cast<int64_t>(size) ? digits[i] : '0';
  };
  std::string out;
  const int64_t top = size == 0 || exp10 < 0 ? 0 : exp10;
  out.reserve(static_cast<size_t>(top) + decimals + 3);
  if (std::signbit(d)) out.push_back('-');
  for (int64_t at = top; at >= 0; --at) out.push_back(digit_at(at));
  if (decimals == 0) return out;
  out.push_back('.');
  for (int64_t at = -1; at >= -static_cast<int64_t>(decimals); --at) out.push_back(digit_at(at));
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

// TEXT(number, format): the number as percent, date and time codes, fixed decimals, General or whole.
Result<Variant> func_text(Args args, const CellMap& cells) {
  QV_TRY(double x, arg_number(args[0], cells));
  QV_TRY(std::string f, arg_text(args[1], cells));
  if (!f.empty() && f.back() == '%') {
    while (!f.empty() && f.back() == '%') f.pop_back();
    return Variant(format_fixed(x, decimals_of(f), 2) + "%");
  }
  const std::string upper = to_upper(f);
  if (is_date_pattern(f, DateDialect::Sheet)) {
    // A format whose codes cannot be read shows no wrong text.
    std::optional<std::vector<DateToken>> tokens = parse_date_pattern(f, DateDialect::Sheet);
    if (!tokens) return Variant(ExcelError::Value);
    // A negative serial names no date.
    if (saturate<int64_t>(x) < 0) return Variant(ExcelError::Num);
    return Variant(format_date(x, *tokens));
  }
  if (f.find('.') != std::string::npos) return Variant(format_fixed(x, decimals_of(f)));
  if (upper == "GENERAL") return Variant(to_str(whole_or_float(x)));
  // Whole numbers round as the fixed decimals do, with none.
  return Variant(format_fixed(x, 0));
}

}  // namespace quorvel::formula
