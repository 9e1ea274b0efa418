// Workbook files: save and load of a generated workbook, beside the floor of
// inflating its sheet part. Prints medians in milliseconds.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/workbook_io.h"

using namespace quorvel;

namespace {

// Generates a ten-column sheet of mixed values at two sizes, then saves it, reads it back and
// inflates its sheet part for each file format. The three timings of a format share one path, so
// the save has to come first: load and inflate read the file its last repetition left. Any failed
// save or load aborts the run.
template <class F>
double median_ms(F&& f, int repeat = 5) {
  std::vector<double> t;
  for (int i = 0; i < repeat; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Reads the entry in 64 KiB pieces and throws them away, so only decompression and file access are
// timed. zip_discard closes the archive without writing to it.
void inflate_part(const std::string& path, const char* part) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  zip_file_t* f = zip_fopen(za, part, 0);
  std::vector<char> buf(1 << 16);
  while (zip_fread(f, buf.data(), buf.size()) > 0) {
  }
  zip_fclose(f);
  zip_discard(za);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  for (uint32_t cells : {100000u, 1000000u}) {
    CellMap m;
    const uint32_t cols = 10;
    for (uint32_t i = 0; i < cells; ++i) {
      // Counts row by row from 1: i = 9 is row 1, column 10, and i = 10 is row 2, column 1.
      uint32_t r = i / cols + 1, c = i % cols + 1;
      // The column fixes the kind: 3, 6 and 9 hold text, 1, 4, 7 and 10 integers, 2, 5 and 8
      // doubles.
      Variant v = c % 3 == 0   ? Variant("text " + std::to_string(i % 1000))
                  : c % 3 == 1 ? Variant(static_cast<int64_t>(i))
                               : Variant(i * 0.25 + 0.1);
      m[CellKey{r, c}] = CellContent{std::nullopt, std::move(v)};
    }
    for (const char* ext : {".xlsx", ".ods"}) {
      std::string path = dir + "/qv_bench_" + std::to_string(cells) + ext;
      double save = median_ms([&] {
        if (!save_workbook(path, {{"sheet1", &m}})) std::abort();
      });
      size_t got = 0;
      double load = median_ms([&] {
        auto r = read_workbook(path);
        if (!r) std::abort();
        got = (*r)[0].cells.size();
      });
      // The second character tells the formats apart: 'x' in ".xlsx", 'o' in ".ods".
      const char* part = ext[1] == 'x' ? "xl/worksheets/sheet1.xml" : "content.xml";
      double floor = median_ms([&] { inflate_part(path, part); });
      std::printf("%8u cells %-5s save %9.2f ms  load %9.2f ms  inflate floor %8.2f ms  load/floor %.2f  (%zu read)\n",
                  cells, ext, save, load, floor, load / floor, got);
    }
  }
  return 0;
}
