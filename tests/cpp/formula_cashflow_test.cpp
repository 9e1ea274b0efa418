/*
 * Checks present values and rates of return over cash flows held in ranges. All the tests share
 * one sheet, whose columns pair good flows with flawed ones: blanks, texts, one-sided signs and a
 * date of another type. The rows thus fix both the numbers and which flaw leads to which error
 * value.
 */
#include <gtest/gtest.h>

#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// A: flows for IRR; B: flows with a blank at B2; C, D: dated flows; E: MIRR flows.
CellMap flows_sheet() {
  // G repeats C with a text in its second row, and J repeats D with a Date value in its first;
  // each makes the dated functions give Error(Value). F holds only texts. H has no negative flow,
  // which leaves MIRR nothing to divide by.
  return sheet({{"A1", -70000}, {"A2", 12000},  {"A3", 15000},  {"A4", 18000},  {"A5", 21000},
                {"A6", 26000},  {"B1", -1000},  {"B3", 600},    {"B4", 700},    {"C1", -10000},
                {"C2", 2750},   {"C3", 4250},   {"C4", 3250},   {"C5", 2750},   {"D1", 39448},
                {"D2", 39508},  {"D3", 39751},  {"D4", 39859},  {"D5", 39904},  {"E1", -120000},
                {"E2", 39000},  {"E3", 30000},  {"E4", 21000},  {"E5", 37000},  {"E6", 46000},
                {"F1", "x"},    {"F2", "y"},    {"G1", -10000}, {"G2", "x"},    {"G3", 4250},
                {"G4", 3250},   {"G5", 2750},   {"H1", 100},    {"H2", 200},    {"J1", Date{39448}},
                {"J2", 39508},  {"J3", 39751},  {"J4", 39859},  {"J5", 39904}});
}

}  // namespace

// NPV discounts even its first flow by one period: -10000 / 1.1 + 3000 / 1.21 and so on gives
// 1188.44. A blank takes up no period, so B3 is discounted as the second flow, not the third.
TEST(FormulaCashflow, PresentValues) {
  run_table({
      {"=NPV(0.1, -10000, 3000, 4200, 6800)", "Float(1188.4434123352216)"},
      {"=NPV(0.1, Z1:Z3)", "Float(-0.0)"},
      {"=NPV(0.1, B1:B4)=NPV(0.1, B1, B3, B4)", "Boolean(true)"},
      {"=NPV(0.1)", "fail: NPV requires at least 2 arguments"},
      {"=XNPV(0.09, C1:C5, D1:D5)", "Float(2086.647602031535)"},
      {"=XNPV(0.09, G1:G5, D1:D5)", "Error(Value)"},
      {"=XNPV(0.09, C1:C3, D1:D4)", "Error(Value)"},
      {"=XNPV(0.09, C1:C5, J1:J5)", "Error(Value)"},
      {"=XNPV(0.09, C1:C5)", "fail: XNPV requires 3 arguments"},
  }, flows_sheet());
}

// Without A6 the inflows total 66000 against 70000 paid, so the rate turns negative. Flows are
// checked before the later arguments: IRR over texts and MIRR over a single flow give Error(Num)
// although 1/0 follows.
TEST(FormulaCashflow, RatesOfReturn) {
  run_table({
      {"=IRR(A1:A6)", "Float(0.08663094803653162)"},
      {"=IRR(A1:A5)", "Float(-0.021244848273410943)"},
      {"=IRR(F1:F2)", "Error(Num)"},
      {"=IRR(F1:F2, 1/0)", "Error(Num)"},
      {"=IRR(A1:A6, 0.1, 1)", "fail: IRR requires 1 to 2 arguments"},
      {"=MIRR(E1:E6, 0.1, 0.12)", "Float(0.1260941303659051)"},
      {"=MIRR(H1:H2, 0.1, 0.12)", "Error(DivZero)"},
      {"=MIRR(H1, 1/0, 0.12)", "Error(Num)"},
      {"=MIRR(H1:H2, 0.1)", "fail: MIRR requires 3 arguments"},
      {"=XIRR(C1:C5, D1:D5)", "Float(0.3733625335188315)"},
      {"=XIRR(C1:C3, D1:D4)", "Error(Value)"},
      {"=XIRR(C1:C5, J1:J5)", "Error(Value)"},
      {"=XIRR(F1:F2, D1:D2)", "Error(Value)"},
      {"=XIRR(C1:C5)", "fail: XIRR requires 2 to 3 arguments"},
  }, flows_sheet());
}
