// VBA's value rules: the two-operand operators, number conversions, truth,
// equality and the two orderings. Failure texts are matched word for word when
// a failure becomes Err.Number, so they are kept exactly.
#pragma once

#include <cstdint>

#include "types/result.h"
#include "types/variant.h"

namespace quorvel {

namespace vba {
// Operator codes 0 to 16, defined with the syntax tree.
enum class BinOp : uint8_t;
}  // namespace vba

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Whole number toward zero, saturating (NaN gives 0).
int64_t trunc_sat(double d);
// Nearest whole number, ties to even, then saturating.
int64_t round_sat(double d);

Result<double> to_f64(const Variant& v);
// The number a conversion function (CDbl, CSng, CInt, CLng, CBool) reads:
// a text as parse_typed_number reads it, any other value as to_f64 does.
Result<double> converted_number(const Variant& v);
Result<int64_t> to_i64_bitwise(const Variant& v);
using quorvel::is_truthy;
// The = operator: texts against texts case-insensitively, everything else
// the way vba_cmp orders it (so 5 = "5" and -1 = True).
bool vba_eq(const Variant& a, const Variant& b);
// The equality of Match, criteria and Cells.Find: numbers with numbers,
// texts with texts, Empty with 0 and the empty text; nothing across kinds.
bool same_value(const Variant& a, const Variant& b);
Result<Ordering> vba_cmp(const Variant& a, const Variant& b);
// The comparator of Range Sort: total, never fails.
Ordering cmp_variants(const Variant& a, const Variant& b);

// r from finite x and y: NaN fails with "Invalid procedure call or
// argument", an infinity with "Overflow"; otherwise stored by the
// whole-number rule.
Result<Variant> finite_result(double r, double x, double y);

Result<Variant> eval_binop(vba::BinOp op, const Variant& lhs, const Variant& rhs);
// lhs = lhs & rhs, extending lhs's text in place: a text built by repeated
// "&" costs linear time. Held to the built-in text cap.
Result<void> concat_into(Variant& lhs, const Variant& rhs);
// The text "&" joins for a value: "" for Null, else its display text.
std::string concat_text(const Variant& v);

}  // namespace quorvel
