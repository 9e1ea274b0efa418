// Formula engine timings: median of several runs of each workload.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "types/numtext.h"

using namespace quorvel;
using namespace quorvel::formula;

namespace {

// Builds cell maps in memory, runs formulas against them and prints one line per workload. Every
// workload except the TEXT one goes through eval_text, so its time covers parsing, evaluating and
// dropping the tree. median_ms sorts the times and takes the element at size / 2, which needs at
// least one run. Results are added to sink, which main reads at the end.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* name, double ms) {
  // Truncates to tenths of a microsecond: 1.23456 ms becomes 12345 tenths and prints as 1234.5.
  const double us = static_cast<double>(static_cast<int64_t>(ms * 10000)) / 10;
  std::string line = std::string(name) + ": median " + format_shortest(us) + " us\n";
  std::fputs(line.c_str(), stdout);
}

// Printing depends on this total at the end of main, so the compiler cannot discard the
// evaluations as unused.
int64_t sink = 0;

void consume(const Result<Variant>& v) {
  if (v && v->is<int64_t>()) sink += v->as<int64_t>();
  if (v && v->is<double>()) sink += static_cast<int64_t>(v->as<double>());
}

Result<Variant> eval_text(const char* text, const CellMap& cells) {
  auto tree = parse_formula(text);
  if (!tree) return fail(tree.error());
  return evaluate(*tree, cells);
}

}  // namespace

int main() {
  CellMap small;
  // Keys are row then column, so A1 is 3 and B1 is 4.5; the formula gives 10.5, which consume
  // truncates to 10.
  small[CellKey{1, 1}] = CellContent{std::nullopt, Variant(3)};
  small[CellKey{1, 2}] = CellContent{std::nullopt, Variant(4.5)};
  report("parse+evaluate A1*2+B1 x 1,000,000", median_ms(5, [&] {
           for (int i = 0; i < 1000000; ++i) consume(eval_text("A1*2+B1", small));
         }));

  CellMap big;
  for (uint32_t r = 1; r <= 1000000; ++r) {
    big[CellKey{r, 1}] = CellContent{std::nullopt, Variant(static_cast<int64_t>(r % 100))};
    // The texts repeat every three rows from row 1: banana, grape, apple pie. Over 1,000,000 rows
    // "*an*" matches 333,334 cells and "?pple*" 333,333.
    big[CellKey{r, 2}] = CellContent{std::nullopt, Variant(r % 3 == 0 ? "apple pie" : r % 3 == 1 ? "banana" : "grape")};
  }
  report("SUM(A1:A1000000), 1e6 stored cells", median_ms(5, [&] { consume(eval_text("SUM(A1:A1000000)", big)); }));
  report("COUNTIFS(B1:B1000000, \"*an*\"), 1e6 stored cells",
         median_ms(5, [&] { consume(eval_text("COUNTIFS(B1:B1000000, \"*an*\")", big)); }));
  report("COUNTIFS(B1:B1000000, \"?pple*\"), 1e6 stored cells",
         median_ms(5, [&] { consume(eval_text("COUNTIFS(B1:B1000000, \"?pple*\")", big)); }));

  CellMap sparse;
  // Fills rows 1000, 2000, up to 10000, so the sum is 15.
  for (uint32_t r = 1; r <= 10; ++r) sparse[CellKey{r * 1000, 1}] = CellContent{std::nullopt, Variant(1.5)};
  report("SUM(A1:A1048576), 10 stored cells",
         median_ms(101, [&] { consume(eval_text("SUM(A1:A1048576)", sparse)); }));

  std::string chain = "1";
  // Adds 999,999 terms to the first, giving a text of 1,999,999 characters.
  for (int i = 1; i < 1000000; ++i) chain += "+1";
  report("parse+evaluate+drop 1,000,000-term 1+1+...", median_ms(5, [&] { consume(eval_text(chain.c_str(), small)); }));
  report("WORKDAY.INTL(45000, 10^12)",
         median_ms(101, [&] { consume(eval_text("WORKDAY.INTL(45000, 1000000000000)", small)); }));

  // Fixed decimals over doubles of every kind of magnitude and fraction.
  CellMap amounts;
  std::vector<FormulaExpr> text_calls;
  for (uint32_t r = 1; r <= 100000; ++r) {
    // Row 1 holds about -587.27, the sign turns positive at row 48, and the last row holds about
    // 1,272,150.3.
    amounts[CellKey{r, 1}] = CellContent{std::nullopt, Variant(static_cast<double>(r) * 1234.5678 / 97.0 - 600.0)};
    // Parsed before the clock starts, so the timed loop measures evaluation alone.
    text_calls.push_back(std::move(*parse_formula("TEXT(A" + std::to_string(r) + ", \"0.00\")")));
  }
  report("TEXT(An, \"0.00\") x 100,000 doubles", median_ms(11, [&] {
           for (const FormulaExpr& call : text_calls) {
             auto v = evaluate(call, amounts);
             if (v && v->is<std::string>()) sink += static_cast<int64_t>(v->as<std::string>().size());
           }
         }));
  std::fputs(sink == 42 ? "\n" : "", stdout);
  return 0;
}
