// Interpreter loop speed: a counting loop and a nested loop writing an array,
// each run several times; prints the median. Compare with CPython running
// the same loops (the lines printed at the end).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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

void bench(const char* title, const char* source, int reps) {
  auto program = vba::parse_with_span(source);
  if (!program) {
    std::fprintf(stderr, "%s: parse failed: %s\n", title, program.error().message.c_str());
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) times.push_back(run_once(*program));
  std::sort(times.begin(), times.end());
  std::printf("%-40s median %.3f s  (min %.3f, max %.3f, %d runs)\n", title, times[times.size() / 2], times.front(),
              times.back(), reps);
}

}  // namespace

int main() {
  bench("For 1..10000000: s = s + i",
        "Sub main()\ns = 0\nFor i = 1 To 10000000\ns = s + i\nNext\nEnd Sub\n", 5);
  bench("nested 3000 x 1000, a(j) = i + j",
        "Sub main()\nDim a(999)\nFor i = 1 To 3000\nFor j = 0 To 999\na(j) = i + j\nNext\nNext\nEnd Sub\n", 5);
  std::printf(
      "CPython, same machine:\n"
      "  python3 -m timeit -n1 -r5 's = 0' 'for i in range(1, 10000001): s = s + i'\n"
      "  python3 -m timeit -n1 -r5 -s 'a = [None] * 1000' "
      "'for i in range(1, 3001):' '    for j in range(0, 1000): a[j] = i + j'\n");
  return 0;
}
