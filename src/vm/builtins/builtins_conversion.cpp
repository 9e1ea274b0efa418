// CInt, CLng, CDbl, CSng, CStr, CBool, Val, Str.
#include "types/numtext.h"
#include "types/unicode.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

// Converts one argument to a number, a text or a Boolean. CInt, CLng, CDbl, CSng and CBool rely on
// converted_number and pass its failure on, while Val reads as much of a number as the text starts
// with and gives 0 when there is none. For Val, parse_vba_val_prefix drops the blanks, then either
// hands the digits after &H or &O to radix_prefix or cuts out the longest decimal prefix for
// parse_float_text.
constexpr VbaBuiltinSpec kConversion[] = {
    {"cbool", VbaFunc::CBool, 1, 1, "CBool"},
    {"cdbl", VbaFunc::CDbl, 1, 1, "CDbl"},
    {"cint", VbaFunc::CInt, 1, 1, "CInt/CLng"},
    {"clng", VbaFunc::CLng, 1, 1, "CInt/CLng"},
    {"csng", VbaFunc::CSng, 1, 1, "CDbl"},
    {"cstr", VbaFunc::CStr, 1, 1, "CStr"},
    {"str", VbaFunc::Str, 1, 1, "Str"},
    {"val", VbaFunc::Val, 1, 1, "Val"},
};

const VbaBuiltinTable kConversionBuiltins = kConversion;

namespace {

// The &H / &O digits at the start of s, read as VBA reads such a literal:
// up to 16 bits as an Integer, up to 32 bits as a Long, both two's
// complement; wider values keep their magnitude.
double radix_prefix(std::string_view s, uint32_t radix) {
  uint64_t v = 0;
  bool wide = false;
  for (char c : s) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (radix == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (radix == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    // Ends an octal number at 8 or 9: the digits 178 read as octal 17, which is 15.
    if (digit >= radix) break;
    // Tested before the multiplication, so v * radix + digit cannot wrap. Once too wide, v stays
    // at UINT64_MAX however many digits follow.
    if (v > (UINT64_MAX - digit) / radix) wide = true;
    v = wide ? UINT64_MAX : v * radix + digit;
  }
  // The value decides the width, not the number of digits: FFFF and 0000FFFF both give -1, and
  // 8000 gives -32768, but 10000 is past 16 bits and stays 65536. No digits at all give 0.
  if (v <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
  if (v <= 0xFFFFFFFF) return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
  return static_cast<double>(v);
}

}  // namespace

double parse_vba_val_prefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    if (!is_white_space(utf8_next(text, next))) break;
    i = next;
  }
  // Blanks, tabs and line feeds between the characters are skipped: the
  // number is read from the text without them.
  std::string s;
  // "1 234" is read as 1234. Only these three characters are dropped here, while the loop above
  // skips any leading white space.
  for (; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n') s.push_back(text[i]);
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'h' || s[1] == 'H' || s[1] == 'o' || s[1] == 'O')) {
    return radix_prefix(std::string_view(s).substr(2), s[1] == 'h' || s[1] == 'H' ? 16 : 8);
  }
  size_t k = 0;
  bool neg = false;
  // A sign belongs to decimal numbers only: "-&H10" does not start with &, finds no digit after
  // the sign and gives 0.
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
  auto is_digit = [&](size_t j) { return j < s.size() && s[j] >= '0' && s[j] <= '9'; };
  size_t begin = k;
  while (is_digit(k)) ++k;
  bool any_digit = k > begin;
  if (k < s.size() && s[k] == '.') {
    size_t frac = k + 1;
    while (is_digit(frac)) ++frac;
    // "5." and ".5" are both numbers; a lone "." leaves any_digit false and gives 0.
    if (frac > k + 1 || any_digit) {
      any_digit = any_digit || frac > k + 1;
      k = frac;
    }
  }
  if (!any_digit) return 0.0;
  // An exponent counts only when digits follow it.
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    size_t e = k + 1;
    // The exponent is scanned with e, and k moves only once a digit is found, so "1e+" is cut back
    // to "1".
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    if (is_digit(e)) {
      while (is_digit(e)) ++e;
      k = e;
    }
  }
  double v = parse_float_text(std::string_view(s).substr(begin, k - begin)).value_or(0.0);
  return neg ? -v : v;
}

namespace {

Result<Variant> cbool(const Variant& v) {
  if (const bool* b = v.get_if<bool>()) return Variant(*b);
  if (const std::string* s = v.get_if<std::string>()) {
    std::string t = to_lower(trim_white_space(*s));
    if (t == "true") return Variant(true);
    if (t == "false") return Variant(false);
  }
  // Text other than true or false, in whatever case, has to convert as a number, or CBool fails.
  QV_TRY(double d, converted_number(v));
  return Variant(d != 0.0);
}

// A non-negative Integer or Float gets a leading blank where a minus sign would stand, so 5 gives
// " 5" and -5 gives "-5". Other kinds, and NaN, which fails the comparison, get none.
Variant str_of(const Variant& v) {
  bool non_negative = false;
  if (const int64_t* i = v.get_if<int64_t>()) non_negative = *i >= 0;
  if (const double* d = v.get_if<double>()) non_negative = *d >= 0.0;
  std::string text = display_text(v);
  return Variant(non_negative ? " " + text : text);
}

}  // namespace

Result<Variant> builtin_cint(Args args) {
  QV_TRY(double d, converted_number(args[0]));
  return Variant(round_sat(d));
}

Result<Variant> builtin_cdbl(Args args) {
  QV_TRY(double d, converted_number(args[0]));
  return Variant(d);
}

Result<Variant> builtin_cstr(Args args) { return Variant(display_text(args[0])); }

Result<Variant> builtin_cbool(Args args) { return cbool(args[0]); }

Result<Variant> builtin_val(Args args) {
  const std::string* s = args[0].get_if<std::string>();
  double d = s ? parse_vba_val_prefix(*s) : parse_vba_val_prefix(display_text(args[0]));
  return whole_or_float(d);
}

Result<Variant> builtin_str(Args args) { return str_of(args[0]); }

}  // namespace quorvel
