/*
 * Evaluates the interpreter's binary operators on Variants, together with the conversions and
 * comparisons they rest on. Control enters at eval_binop, which settles Null operands first and
 * then hands the pair to arithmetic, whole division, logic, comparison or text joining. Operands
 * are converted there to doubles, 64-bit integers or text, the left one before the right, so the
 * left one's failure is the one reported. No state is kept between calls: a failure travels back
 * as a message in the Result, and the wording matters because the run-time error table matches on
 * it.
 */
#include "vm/core/operators.h"

#include <cmath>
#include <string>

#include "types/numtext.h"
#include "types/serial.h"
#include "types/unicode.h"
#include "vm/builtins/builtins.h"
#include "vm/core/format.h"
#include "vm/core/messages.h"
#include "vm/core/quick.h"

namespace quorvel {
using vba::BinOp;

namespace {
// The operator codes, fixed by the syntax tree.
namespace op {
constexpr BinOp Add{0}, Sub{1}, Mul{2}, Div{3}, Mod{4}, IntDiv{5}, Pow{6}, Eq{7}, Ne{8}, Lt{9}, Le{10}, Gt{11},
    Ge{12}, Concat{13}, And{14}, Or{15}, Xor{16};
}  // namespace op
}  // namespace

int64_t trunc_sat(double d) { return saturate<int64_t>(d); }

// Rounds half to even: 2.5 has floor 2 and gives 2, 3.5 has floor 3 and gives 4, and -2.5 has
// floor -3 and gives -2.
int64_t round_sat(double d) {
  if (!std::isfinite(d)) return saturate<int64_t>(d);
  double f = std::floor(d);
  double diff = d - f;
  double r = f;
  if (diff > 0.5) {
    r = f + 1;
  } else if (diff == 0.5) {
    // fmod keeps the sign of its first argument, so an odd negative floor gives -1; testing
    // against 0 works for both signs.
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;
  }
  return saturate<int64_t>(r);
}

// The strict conversion: a text must read as a number in full view of parse_float_text, otherwise
// the failure quotes it. Empty counts as 0, while Null, arrays and records fail.
Result<double> to_f64(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return static_cast<double>(v.as<int64_t>());
    case Kind::Float: return v.as<double>();
    case Kind::Date: return static_cast<double>(v.as<Date>().serial);
    case Kind::Str: {
      const std::string& s = v.as<std::string>();
      if (auto d = parse_float_text(s)) return *d;
      return fail("Cannot convert '" + s + "' to number");
    }
    // True is -1, the integer with all bits set, which agrees with to_i64_bitwise.
    case Kind::Boolean: return v.as<bool>() ? -1.0 : 0.0;
    // An error value fails with its own code as the message, so the caller can tell which error it
    // was.
    case Kind::Error: return fail(std::string(error_code(v.as<ExcelError>())));
    case Kind::Empty: return 0.0;
    case Kind::Null: return fail(std::string(msg::kNullUse));
    case Kind::Array: return fail(std::string(msg::kArrayToNumber));
    case Kind::Record: return fail(std::string(msg::kRecordToNumber));
  }
  return 0.0;
}

// Texts get a first try with parse_typed_number; one it rejects still goes through to_f64, which
// also supplies the failure message.
Result<double> converted_number(const Variant& v) {
  if (const std::string* s = v.get_if<std::string>())
    if (auto d = parse_typed_number(*s)) return *d;
  return to_f64(v);
}

// Numbers pass through a double and are rounded half to even, so 2.5 And 3 works on the bits of 2
// and 3 and gives 2.
Result<int64_t> to_i64_bitwise(const Variant& v) {
  if (const bool* b = v.get_if<bool>()) return *b ? int64_t{-1} : int64_t{0};
  QV_TRY(double d, to_f64(v));
  return round_sat(d);
}

namespace {

bool is_whole_kind(Kind k) { return k == Kind::Integer || k == Kind::Date; }

// Call this after is_whole_kind has accepted the value: whatever is not an Integer is read as a
// Date.
int64_t whole_of(const Variant& v) {
  return v.is<int64_t>() ? v.as<int64_t>() : v.as<Date>().serial;
}

Ordering order_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? Ordering::Less : (c > 0 ? Ordering::Greater : Ordering::Equal);
}

// Uses nothing but "<", so a NaN on either side comes out Equal. order_numbers rejects NaN
// beforehand; cmp_variants accepts this result.
template <class T>
Ordering order_of(T a, T b) {
  return a < b ? Ordering::Less : (b < a ? Ordering::Greater : Ordering::Equal);
}

}  // namespace

// Equality that cannot fail and does not convert between kinds as vba_eq does: 5 and "5" differ,
// and so do True and -1, or a Date and a Float with the same serial. Two Nulls, two errors or two
// arrays are not equal either.
bool same_value(const Variant& a, const Variant& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (is_whole_kind(ka) && is_whole_kind(kb)) return whole_of(a) == whole_of(b);
  bool na = ka == Kind::Integer || ka == Kind::Float;
  bool nb = kb == Kind::Integer || kb == Kind::Float;
  if (na && nb && (ka == Kind::Float || kb == Kind::Float)) {
    double x = ka == Kind::Float ? a.as<double>() : static_cast<double>(a.as<int64_t>());
    double y = kb == Kind::Float ? b.as<double>() : static_cast<double>(b.as<int64_t>());
    return x == y;
  }
  if (ka == Kind::Str && kb == Kind::Str) {
    const auto& x = a.as<std::string>();
    const auto& y = b.as<std::string>();
    if (x == y) return true;
    return to_upper(x) == to_upper(y);
  }
  if (ka == Kind::Boolean && kb == Kind::Boolean) return a.as<bool>() == b.as<bool>();
  if (ka == Kind::Empty && kb == Kind::Empty) return true;
  if (ka == Kind::Empty && kb == Kind::Str) return b.as<std::string>().empty();
  if (ka == Kind::Str && kb == Kind::Empty) return a.as<std::string>().empty();
  if (ka == Kind::Empty || kb == Kind::Empty) {
    // Empty equals whatever converts to zero, such as False or a Date with serial 0. Texts were
    // settled above, so "0" does not equal Empty, and a value that fails to convert is simply
    // unequal.
    auto d = to_f64(ka == Kind::Empty ? b : a);
    return d && *d == 0.0;
  }
  return false;
}

// Whole numbers are compared as integers, with no rounding to double, and texts without regard to
// case; other pairs take vba_cmp's rules, so 5 equals "5".
bool vba_eq(const Variant& a, const Variant& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (is_whole_kind(ka) && is_whole_kind(kb)) return whole_of(a) == whole_of(b);
  if (ka == Kind::Str && kb == Kind::Str) {
    const auto& x = a.as<std::string>();
    const auto& y = b.as<std::string>();
    if (x == y) return true;
    return to_upper(x) == to_upper(y);
  }
  // Whatever the ordering compares, equality compares the same way.
  auto o = vba_cmp(a, b);
  // A pair that has no order counts as unequal instead of failing, so "<>" on two records gives
  // True.
  return o && *o == Ordering::Equal;
}

namespace {

// A number, Boolean, Date or Empty as the number it compares as; none for
// the kinds that have no order (arrays, records, errors).
std::optional<double> order_number(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer:
    case Kind::Float:
    case Kind::Date:
    case Kind::Boolean:
    case Kind::Empty: {
      auto d = to_f64(v);
      return d ? std::optional<double>(*d) : std::nullopt;
    }
    case Kind::Str:
    case Kind::Error:
    case Kind::Null:
    case Kind::Array:
    case Kind::Record: return std::nullopt;
  }
  return std::nullopt;
}

// NaN must be refused here, since order_of would report it as Equal.
Result<Ordering> order_numbers(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return fail("Cannot compare NaN values");
  return order_of(x, y);
}

// A text against a value that is no text: Empty is the empty text, a numeric
// text compares as its number, and a number sorts before any other text.
Result<Ordering> order_text_against(const std::string& text, const Variant& other) {
  // The result places the other value on the left and the text on the right; vba_cmp flips it when
  // the text is its left operand. Empty is therefore Equal to "" and Less than a longer text.
  if (other.is_empty()) return order_bytes(std::string_view(), to_upper(text));
  std::optional<double> n = order_number(other);
  if (!n) return fail(std::string(msg::kTypeMismatch));
  // For 9 against "10" this compares 9 with 10 and gives Less, where comparing the characters
  // would give Greater.
  if (auto t = parse_float_text(text)) return order_numbers(*n, *t);
  return Ordering::Less;
}

Ordering flip(Ordering o) {
  return o == Ordering::Less ? Ordering::Greater : (o == Ordering::Greater ? Ordering::Less : o);
}

}  // namespace

// Fails with a type mismatch when either side is Null, an error, an array or a record. Booleans
// compare as numbers, so True is less than False.
Result<Ordering> vba_cmp(const Variant& a, const Variant& b) {
  const std::string* sa = a.get_if<std::string>();
  const std::string* sb = b.get_if<std::string>();
  if (sa && sb) return order_bytes(to_upper(*sa), to_upper(*sb));
  if (sb) return order_text_against(*sb, a);
  if (sa) {
    QV_TRY(Ordering o, order_text_against(*sa, b));
    return flip(o);
  }
  std::optional<double> x = order_number(a);
  std::optional<double> y = x ? order_number(b) : std::nullopt;
  if (!x || !y) return fail(std::string(msg::kTypeMismatch));
  return order_numbers(*x, *y);
}

// An ordering that always gives an answer, unlike vba_cmp. Texts are folded to lower case here and
// to upper case there, which matters for characters between the two ranges: "_" sorts before "a"
// here but after it in vba_cmp.
Ordering cmp_variants(const Variant& a, const Variant& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (ka == Kind::Integer && kb == Kind::Integer) return order_of(a.as<int64_t>(), b.as<int64_t>());
  bool na = ka == Kind::Integer || ka == Kind::Float;
  bool nb = kb == Kind::Integer || kb == Kind::Float;
  if (na && nb) {
    double x = ka == Kind::Float ? a.as<double>() : static_cast<double>(a.as<int64_t>());
    double y = kb == Kind::Float ? b.as<double>() : static_cast<double>(b.as<int64_t>());
    return order_of(x, y);  // NaN compares neither way: Equal
  }
  if (ka == Kind::Str && kb == Kind::Str)
    return order_bytes(to_lower(a.as<std::string>()), to_lower(b.as<std::string>()));
  if (ka == Kind::Empty && kb == Kind::Empty) return Ordering::Equal;
  if (ka == Kind::Empty) return Ordering::Less;
  if (kb == Kind::Empty) return Ordering::Greater;
  // Mixed kinds compare by their VBA text, so 10 sorts before "9", and Null, whose text is empty,
  // equals "".
  return order_bytes(to_lower(vba_to_str(a)), to_lower(vba_to_str(b)));
}

namespace {

// Operand of + - * / ^: a text that is no number is a type mismatch.
Result<double> arith_operand(const Variant& v) {
  // Differs from to_f64 in the message alone: a text that is no number gives the plain type
  // mismatch instead of being quoted.
  if (const std::string* s = v.get_if<std::string>()) {
    if (auto d = parse_float_text(*s)) return *d;
    return fail(std::string(msg::kTypeMismatch));
  }
  return to_f64(v);
}

bool small_int(const Variant& v) {
  const int64_t* i = v.get_if<int64_t>();
  return i && exact(*i);
}

}  // namespace

// A result that is not finite is a failure if both operands were finite: 1e308 * 10 overflows, and
// (-8) ^ 0.5 is NaN and so an invalid call. An operand that was already infinite or NaN lets the
// result through.
Result<Variant> finite_result(double r, double x, double y) {
  if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y))
    return fail(std::string(std::isnan(r) ? msg::kInvalidCall : msg::kOverflow));
  return whole_or_float(r);
}

namespace {

// A Date moved by a number of days stays a Date; Date - Date is a count of
// days. Dates hold whole days, so a move by a fraction gives a number.
bool gives_date(BinOp op, const Variant& lhs, const Variant& rhs) {
  const bool ld = lhs.is<Date>(), rd = rhs.is<Date>();
  if (op == op::Add) return ld || rd;
  // Exactly one side is a Date, and it may be either one.
  return op == op::Sub && ld != rd;
}

// The serial of 100-01-01, VBA's first date.
constexpr int64_t kFirstVbaDateSerial = -657435;

// Two Integers are tried in integer arithmetic first; if exact_arith declines, or another kind is
// involved, the work is done in doubles. Dates take the double path and are turned back into Dates
// at the end.
Result<Variant> arith(BinOp op, const Variant& lhs, const Variant& rhs) {
  const int64_t* a = lhs.get_if<int64_t>();
  const int64_t* b = rhs.get_if<int64_t>();
  if (int64_t v; a && b && exact_arith(op, *a, *b, v)) return Variant(v);
  QV_TRY(double x, arith_operand(lhs));
  QV_TRY(double y, arith_operand(rhs));
  double r = 0;
  switch (op) {
    case op::Add: r = x + y; break;
    case op::Sub: r = x - y; break;
    case op::Mul: r = x * y; break;
    case op::Div:
      // Tested before dividing, because finite_result would otherwise report 1 / 0 as an overflow
      // and 0 / 0 as an invalid call.
      if (y == 0) return fail(std::string(msg::kDivByZero));
      r = x / y;
      break;
    // What remains is Pow, as eval_binop sends no other operator here.
    default: r = std::pow(x, y); break;
  }
  // A day outside VBA's dates (100-01-01 to 9999-12-31) stays a number, as
  // it was before Dates moved by whole days.
  if (gives_date(op, lhs, rhs) && is_whole(r) && r >= static_cast<double>(kFirstVbaDateSerial) &&
      r <= static_cast<double>(kLastDateSerial))
    return Variant(Date{static_cast<int64_t>(r)});
  return finite_result(r, x, y);
}

Result<Variant> int_div_mod(BinOp op, const Variant& lhs, const Variant& rhs) {
  int64_t a, b;
  if (small_int(lhs) && small_int(rhs)) {
    a = lhs.as<int64_t>();
    b = rhs.as<int64_t>();
  } else {
    QV_TRY(double x, to_f64(lhs));
    QV_TRY(double y, to_f64(rhs));
    a = round_sat(x);
    b = round_sat(y);
  }
  // Checked after rounding, so a divisor of 0.4 counts as zero too.
  if (b == 0) return fail(std::string(msg::kDivByZero));
  // This quotient does not fit in 64 bits, and C++ leaves both "/" and "%" undefined for it, so
  // Mod is refused as well.
  if (b == -1 && a == INT64_MIN) return fail(std::string(msg::kIntDivOverflow));
  return Variant(op == op::IntDiv ? a / b : a % b);
}

// Two Booleans give a Boolean; any other pair works bit by bit on integers, so True And 6 is -1 &
// 6, which is 6.
Result<Variant> logical(BinOp op, const Variant& lhs, const Variant& rhs) {
  if (lhs.is<bool>() && rhs.is<bool>()) {
    bool a = lhs.as<bool>(), b = rhs.as<bool>();
    switch (op) {
      case op::And: return Variant(a && b);
      case op::Or: return Variant(a || b);
      default: return Variant(a != b);
    }
  }
  QV_TRY(int64_t a, to_i64_bitwise(lhs));
  QV_TRY(int64_t b, to_i64_bitwise(rhs));
  switch (op) {
    case op::And: return Variant(a & b);
    case op::Or: return Variant(a | b);
    default: return Variant(a ^ b);
  }
}

}  // namespace

// Null joins as empty text, so "a" & Null gives "a". Callers settle Null & Null before coming
// here.
std::string concat_text(const Variant& v) { return v.is<Null>() ? std::string() : display_text(v); }

namespace {

// A text operand is used in place without a copy; for other kinds the local string keeps the
// converted text alive while the pointer refers to it.
Result<void> append_text(std::string& s, const Variant& rhs) {
  std::string shown;
  const std::string* tail = rhs.get_if<std::string>();
  if (!tail) {
    shown = concat_text(rhs);
    tail = &shown;
  }
  // The length is checked before appending, so a failure leaves the target as it was. The sum is
  // taken in 128 bits and cannot wrap around.
  QV_TRY_VOID(check_text_cap("&", static_cast<unsigned __int128>(s.size()) + tail->size()));
  s += *tail;
  return {};
}

}  // namespace

// The "&" operator done in place, letting a text on the left grow in its own buffer. Null & Null
// leaves the left side Null, as eval_binop does.
Result<void> concat_into(Variant& lhs, const Variant& rhs) {
  if (lhs.is<Null>() && rhs.is<Null>()) return {};
  // The left side is converted before the length check, so after a failure it holds its own text
  // without the addition.
  if (!lhs.is<std::string>()) lhs = Variant(concat_text(lhs));
  return append_text(lhs.as<std::string>(), rhs);
}

Result<Variant> eval_binop(vba::BinOp op, const Variant& lhs, const Variant& rhs) {
  bool ln = lhs.is<Null>(), rn = rhs.is<Null>();
  // Null spreads to the result unless the other operand decides it alone: False And Null is False,
  // True Or Null is True. Only a Boolean can decide, so 0 And Null is Null. Since other operators
  // return here, Null + "abc" gives Null without trying to convert the text.
  if (ln || rn) {
    const Variant& other = ln ? rhs : lhs;
    switch (op) {
      case op::Concat:
        // With a single Null, "&" goes on to the second switch, where it joins as empty text.
        if (ln && rn) return Variant(Null{});
        break;
      case op::And:
        if (other.is<bool>() && !other.as<bool>()) return Variant(false);
        return Variant(Null{});
      case op::Or:
        if (other.is<bool>() && other.as<bool>()) return Variant(true);
        return Variant(Null{});
      default: return Variant(Null{});
    }
  }
  switch (op) {
    case op::Add:
      // Empty beside a text gives the text; two texts join; a text and a
      // number stay numeric.
      if (lhs.is_empty() && rhs.is<std::string>()) return rhs;
      if (rhs.is_empty() && lhs.is<std::string>()) return lhs;
      // "2" + "3" gives "23", while "2" + 3 goes on to arith and gives 5.
      if (lhs.is<std::string>() && rhs.is<std::string>()) {
        QV_TRY_VOID(check_text_cap("+", static_cast<unsigned __int128>(lhs.as<std::string>().size()) +
                                            rhs.as<std::string>().size()));
        return Variant(lhs.as<std::string>() + rhs.as<std::string>());
      }
      return arith(op, lhs, rhs);
    case op::Sub:
    case op::Mul:
    case op::Div:
    case op::Pow: return arith(op, lhs, rhs);
    case op::Mod:
    case op::IntDiv: return int_div_mod(op, lhs, rhs);
    case op::Eq:
    case op::Ne:
      // Arrays must be refused here, because vba_eq would turn the failed comparison into plain
      // inequality.
      if (lhs.is<Array>() || rhs.is<Array>()) return fail(std::string(msg::kTypeMismatch));
      // One equality test serves both operators: its answer is kept for Eq and inverted for Ne.
      return Variant(vba_eq(lhs, rhs) == (op == op::Eq));
    case op::Lt:
    case op::Le:
    case op::Gt:
    case op::Ge: {
      if (lhs.is<int64_t>() && rhs.is<int64_t>()) {
        // Compared as floats, as the general rule does.
        double a = static_cast<double>(lhs.as<int64_t>()), b = static_cast<double>(rhs.as<int64_t>());
        switch (op) {
          case op::Lt: return Variant(a < b);
          case op::Le: return Variant(a <= b);
          case op::Gt: return Variant(a > b);
          default: return Variant(a >= b);
        }
      }
      QV_TRY(Ordering o, vba_cmp(lhs, rhs));
      switch (op) {
        case op::Lt: return Variant(o == Ordering::Less);
        case op::Le: return Variant(o != Ordering::Greater);
        case op::Gt: return Variant(o == Ordering::Greater);
        default: return Variant(o != Ordering::Less);
      }
    }
    case op::Concat: {
      std::string s = concat_text(lhs);
      QV_TRY_VOID(append_text(s, rhs));
      return Variant(std::move(s));
    }
    case op::And:
    case op::Or:
    case op::Xor: return logical(op, lhs, rhs);
  }
  // Reached when the operator code matches none of the cases above.
  return fail(std::string(msg::kTypeMismatch));
}

}  // namespace quorvel
