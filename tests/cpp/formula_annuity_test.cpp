/*
 * Checks the annuity functions through whole formulas: each test gives run_table pairs of formula
 * and expected text, plus a sheet whose only cell holds a non-numeric text. Expected texts are
 * typed values, error values such as Error(Num), or "fail:" messages, so the rows also fix which
 * check answers first when several arguments are bad.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

CellMap annuity_sheet() { return sheet({{"A1", "abc"}}); }

}  // namespace

// Payments at the start of each period earn one period more: 1257.789 * 1.05 = 1320.679. Rate 0
// has its own rows because the usual closed form divides by the rate. The A1 row must report the
// text, not the 1/0 after it.
TEST(FormulaAnnuity, FutureAndPresentValue) {
  run_table({
      {"=FV(0.05, 10, -100)", "Float(1257.789253554884)"},
      {"=FV(0, 10, -100)", "Float(1000.0)"},
      {"=FV(0.05, 10, -100, 0, 1)", "Float(1320.6787162326282)"},
      {"=FV(A1, 1/0, 1)", "fail: Cannot convert 'abc' to a number"},
      {"=FV(1, 2)", "fail: FV requires 3 to 5 arguments"},
      {"=FV(1, 2, 3, 4, 5, 6)", "fail: FV requires 3 to 5 arguments"},
      {"=PV(0.05, 10, -100)", "Float(772.1734929184818)"},
      {"=PV(0, 10, -100)", "Float(1000.0)"},
      {"=PV(1, 2)", "fail: PV requires 3 to 5 arguments"},
  }, annuity_sheet());
}

// At 10% the interest on 1000 is 100, which the payment of 100 only just covers, so the debt never
// shrinks and NPER gives Error(Num). With rate 0 it is plain division, 1000 / 100 = 10, hence
// DivZero for a zero payment.
TEST(FormulaAnnuity, PaymentAndPeriods) {
  run_table({
      {"=PMT(0.05/12, 360, 100000)", "Float(-536.8216230121398)"},
      {"=PMT(0, 10, 1000)", "Float(-100.0)"},
      {"=PMT(0.05, 0, 1000)", "fail: PMT: nper cannot be 0"},
      {"=PMT(0, 0, 1000)", "fail: PMT: nper cannot be 0"},
      {"=PMT(1)", "fail: PMT requires 3 to 5 arguments"},
      {"=NPER(0.01, -100, 1000)", "Float(10.58864445942323)"},
      {"=NPER(0, 0, 1000)", "Error(DivZero)"},
      {"=NPER(0, -100, 1000)", "Float(10.0)"},
      {"=NPER(0.01, 100, 1000)", "Float(-9.578594039813161)"},
      {"=NPER(0.1, -100, 1000)", "Error(Num)"},
      {"=NPER(1, 2)", "fail: NPER requires 3 to 5 arguments"},
  }, annuity_sheet());
}

// Interest and principal add up to the payment: 100 + 302.11 = 402.11. With payment at the start,
// period 1 bears no interest, and period 2 bears 10% of 1000 - 365.56, which is 63.44. A
// fractional period gives Error(Value) even when nper is 1/0, so that check must stay ahead of
// nper.
TEST(FormulaAnnuity, InterestAndPrincipalParts) {
  run_table({
      {"=IPMT(0.1, 1, 3, 1000)", "Float(-100.0)"},
      {"=PPMT(0.1, 1, 3, 1000)", "Float(-302.1148036253773)"},
      {"=IPMT(0.1, 1.5, 3, 1000)", "Error(Value)"},
      {"=IPMT(0.1, 1.5, 1/0, 1000)", "Error(Value)"},
      {"=IPMT(0.1, 1, 1/0, 1000)", "fail: #DIV/0!"},
      {"=IPMT(0.1, 4, 3, 1000)", "Error(Num)"},
      {"=IPMT(0.1, 0, 3, 1000)", "Error(Num)"},
      {"=IPMT(0.1, 1, 3, 1000, 0, 1)", "Float(0.0)"},
      {"=PPMT(0.1, 1, 3, 1000, 0, 1)", "Float(-365.5589123867066)"},
      {"=PMT(0.1, 3, 1000, 0, 1)", "Float(-365.5589123867066)"},
      {"=IPMT(0.1, 2, 3, 1000, 0, 1)", "Float(-63.44410876132931)"},
      {"=IPMT(0, 2, 4, 1000)", "Float(-0.0)"},
      {"=IPMT(1, 2, 3)", "fail: IPMT requires 4 to 6 arguments"},
      {"=PPMT(1, 2, 3, 4, 5, 6, 7)", "fail: PPMT requires 4 to 6 arguments"},
  }, annuity_sheet());
}

// The sixth argument is the starting guess: 0.5 still reaches the root near 0.0136, while a guess
// of 0 gives Error(Num).
TEST(FormulaAnnuity, RateByNewton) {
  run_table({
      {"=RATE(10, -100, 800)", "Float(0.042774978035111766)"},
      {"=RATE(12, -100, 1100, 0, 0, 0.5)", "Float(0.013647030677694247)"},
      {"=RATE(10, -100, 800, 0, 0, 0)", "Error(Num)"},
      {"=RATE(1, 2)", "fail: RATE requires 3 to 6 arguments"},
  }, annuity_sheet());
}
