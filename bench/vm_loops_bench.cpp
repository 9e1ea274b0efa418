// Interpreter loop speed: counting loops, an array loop, the insertion sort
// of 3,000 Longs (and the same program with every variable renamed, which
// must cost the same) and procedure calls, one of which sets its caller's
// values and objects aside; each run several times, printing
// the median. Compare with CPython running the same loops (the lines
// printed at the end).
//
//     vm_loops_bench [runs] [word]    rows whose title holds `word`, `runs`
//                                     times each (5 by default)
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.h"
#include "vm/core/vm.h"

using namespace quorvel;

namespace {

double run_once(const vba::Program& program) {
  Vm vm;
  auto t0 = std::chrono::steady_clock::now();
  auto r = run_sub(vm, program, "main");
  auto t1 = std::chrono::steady_clock::now();
  if (!r) {
    std::fprintf(stderr, "run failed: %s\n", r.error().c_str());
    return -1;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

void bench(const char* title, const std::string& source, int reps) {
  auto program = vba::parse_with_span(source);
  if (!program) {
    std::fprintf(stderr, "%s: parse failed: %s\n", title, program.error().message.c_str());
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) times.push_back(run_once(*program));
  std::sort(times.begin(), times.end());
  std::printf("%-46s median %.3f s  (min %.3f, max %.3f, %d runs)\n", title, times[times.size() / 2], times.front(),
              times.back(), reps);
}

// The insertion sort of bench/peers.py, as a Sub main.
constexpr const char* kInsertionSort = R"(Sub main()
  Dim a(1 To 3000) As Long
  Dim i As Long, j As Long, key As Long, x As Long
  x = 12345
  For i = 1 To 3000
    x = (x * 7919 + 13) Mod 100003
    a(i) = x
  Next i
  For i = 2 To 3000
    key = a(i)
    j = i - 1
    Do While j >= 1
      If a(j) <= key Then Exit Do
      a(j + 1) = a(j)
      j = j - 1
    Loop
    a(j + 1) = key
  Next i
  If a(1) > a(3000) Then Err.Raise 5
End Sub
)";

// The same program, each variable's name written out longer.
std::string renamed(std::string source) {
  for (const char* name : {"key", "a", "i", "j", "x"})
    source = std::regex_replace(source, std::regex(std::string("\\b") + name + "\\b"), std::string(name) + "_renamed");
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), reps);
  const std::string_view word = argc > 2 ? argv[2] : "";
  auto row = [&](const char* title, const std::string& source) {
    if (std::string_view(title).find(word) != std::string_view::npos) bench(title, source, reps);
  };
  row("For 1..10000000: s = s + i", "Sub main()\ns = 0\nFor i = 1 To 10000000\ns = s + i\nNext\nEnd Sub\n");
  row("nested 3000 x 1000, a(j) = i + j",
      "Sub main()\nDim a(999)\nFor i = 1 To 3000\nFor j = 0 To 999\na(j) = i + j\nNext\nNext\nEnd Sub\n");
  row("insertion sort of 3,000 Longs", kInsertionSort);
  row("the same sort, every variable renamed", renamed(kInsertionSort));
  row("calls: s = s + Sq(i) x 1000000",
      "Function Sq(n)\nSq = n * n\nEnd Function\n"
      "Sub main()\ns = 0\nFor i = 1 To 1000000\ns = s + Sq(i)\nNext\nEnd Sub\n");
  row("calls: Sub with its own loop x 300000",
      "Dim t\nSub Step3(k)\nFor i = 1 To 3\nt = t + k\nNext\nEnd Sub\n"
      "Sub main()\nt = 0\nFor i = 1 To 300000\nCall Step3(i)\nNext\nEnd Sub\n");
  row("calls: Set over the caller's range x 300000",
      "Dim t\nSub Pick(k)\nSet rg = Cells(k Mod 5 + 1, 1)\nt = t + 1\nEnd Sub\n"
      "Sub main()\nt = 0\nSet rg = Range(\"A1\")\nFor i = 1 To 300000\nCall Pick(i)\nNext\nEnd Sub\n");
  // The caller holds Ranges under three names, two of which the callee
  // declares again: they go aside and come back on every call.
  row("calls: 6 params, 6 Dims, 2 As Range x 300000",
      "Sub S(a, b, c, d, e, f)\nDim g, h, k, m\nDim r1 As Range, r2 As Range\ng = a + b\nh = c + d\nk = e + f\n"
      "m = g + h + k\nSet r1 = Cells(1, 1)\nSet r2 = Cells(2, 1)\nEnd Sub\n"
      "Sub main()\nSet r1 = Range(\"A1\")\nSet r2 = Range(\"A2\")\nSet g = Range(\"A3\")\n"
      "For i = 1 To 300000\nS i, 1, 2, 3, 4, 5\nNext\nEnd Sub\n");
  row("calls: recursive Fib(25)",
      "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
      "Sub main()\nx = Fib(25)\nEnd Sub\n");
  std::printf(
      "CPython, same machine:\n"
      "  python3 -m timeit -n1 -r5 's = 0' 'for i in range(1, 10000001): s = s + i'\n"
      "  python3 -m timeit -n1 -r5 -s 'a = [None] * 1000' "
      "'for i in range(1, 3001):' '    for j in range(0, 1000): a[j] = i + j'\n");
  return 0;
}
