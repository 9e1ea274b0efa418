// Parses a generated module of many procedures and prints the median time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "parser/parser.h"

// Builds one source text of 2,000 procedures that mix loops, Select Case, If chains and nested
// calls, then parses it 15 times. The clock stops before the parse result is destroyed, so freeing
// it is not measured. A failed parse prints its message and ends the program with 1.
int main() {
  std::string src = "Attribute VB_Name = \"Bench\"\nOption Explicit\n";
  for (int s = 0; s < 2000; ++s) {
    src += "Public Sub Proc" + std::to_string(s) + "(ByVal a As Long, b)\n";
    src += "  total = 0\n  For i = 1 To a Step 2\n    If i Mod 3 = 0 Then total = total + i * 2 Else total = total - 1\n";
    src += "    Select Case i\n      Case 1, 3 To 5, Is > 10\n        s = s & \"x\" & CStr(i)\n      Case Else\n";
    src += "        DoWork i, b\n    End Select\n  Next i\n  Do While total > 0\n    total = total \\ 2\n  Loop\n";
    src += "  If a > 1 Then\n    x = (a + 1) ^ 2 - -b\n  ElseIf a = 0 Then\n    x = Not b And c Or d\n  Else\n    x = f(g(1, 2), h(3))\n  End If\n";
    src += "End Sub\n\n";
  }
  std::vector<double> ms;
  size_t statements = 0;
  for (int run = 0; run < 15; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = quorvel::vba::parse_with_span(src);
    auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::printf("parse failed: %s\n", r.error().message.c_str());
      return 1;
    }
    // Reset on each run, so the printed count belongs to one parse and not to all 15.
    statements = 0;
    for (const auto& s : r->subs) statements += s.body.size();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // With 15 sorted times this is index 7, the exact middle.
  double median = ms[ms.size() / 2];
  std::printf("module: %zu bytes, %zu top-level statements\n", src.size(), statements);
  // Bytes / 1000 / milliseconds equals megabytes per second: 1,000,000 bytes in 10 ms print as
  // 100.0 MB/s.
  std::printf("parse_with_span median: %.2f ms (%.1f MB/s)\n", median, static_cast<double>(src.size()) / 1e3 / median);
}
