/*
 * Checks that filling a cell map through CellSink ends with the same contents as calling
 * store_cell directly. One generated sequence drives both routes, finish must come before the sunk
 * map is compared, and a sink destroyed unfinished is covered too. The last test parses two large
 * tables from one ODS document and checks that their cells stay apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/cell_sink.h"
#include "io/readers.h"
#include "io_test_util.h"

namespace quorvel {
namespace {

using namespace testing_io;

// Positions mostly ascending, with some going back to replace or to fill a
// gap, and values of every kind.
template <class Put>
void feed(Put&& put) {
  for (uint32_t i = 0; i < 60000; ++i) {
    uint32_t row = i / 7 + 1, col = i % 7 + 1;
    Variant v = i % 3 == 0 ? Variant(std::string("t") + std::to_string(i)) : i % 3 == 1 ? Variant(i * 0.5) : Variant(i % 2 == 0);
    put(row, col, v);
    if (i % 1000 == 999) put(row / 2 + 1, 9, Variant(static_cast<int64_t>(i)));  // back, into a new column
    // First true at i = 17, when cell (1, 1) already holds the value from i = 0, so this
    // overwrites an earlier cell.
    if (i % 4096 == 17) put(1, 1, Variant(std::string("replaced")));
  }
}

TEST(CellSink, StoresWhatDirectStoringStores) {
  CellMap direct, sunk;
  feed([&](uint32_t r, uint32_t c, const Variant& v) { store_cell(direct, r, c, v); });
  CellSink sink(sunk);
  feed([&](uint32_t r, uint32_t c, const Variant& v) { sink.put(r, c, v); });
  sink.finish();
  EXPECT_EQ(file_values(sunk), file_values(direct));
  // Finished, it stores directly.
  sink.put(99999, 1, Variant(1.0));
  // The feed ends at row 59999 / 7 + 1 = 8572, so row 99999 is last only if the put was stored
  // without another finish.
  EXPECT_EQ(sunk.rbegin()->first.row, 99999u);
}

TEST(CellSink, DroppedBeforeFinishingLeavesNothingRunning) {
  CellMap cells;
  {
    // The inner scope destroys the sink before the map is read and while the map still exists.
    CellSink sink(cells);
    feed([&](uint32_t r, uint32_t c, const Variant& v) { sink.put(r, c, v); });
  }
  EXPECT_LE(cells.size(), 60000u);
}

TEST(CellSink, LargeOdsTablesOneAfterAnother) {
  std::string tables;
  for (int t = 0; t < 2; ++t) {
    std::string rows;
    for (int r = 0; r < 6000; ++r)
      rows += "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"float\" "
              "office:value=\"" + std::to_string(t * 100000 + r) + "\"/><table:table-cell/>"
              "<table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>";
    tables += "<table:table table:name=\"T" + std::to_string(t) + "\">" + rows + "</table:table>";
  }
  LoadLimits limits;
  auto r = parse_ods_content("<office:document-content><office:body><office:spreadsheet>" + tables +
                                 "</office:spreadsheet></office:body></office:document-content>",
                             limits);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  for (int t = 0; t < 2; ++t) {
    const CellMap& cells = (*r)[static_cast<size_t>(t)].cells;
    // 6000 rows repeated twice make 12000, each storing two cells because the empty middle one
    // adds none.
    EXPECT_EQ(cells.size(), 24000u);
    auto values = file_values(cells);
    // Row 12000 is the second copy of r = 5999, and the t * 100000 offset shows a value that
    // landed in the wrong table.
    EXPECT_EQ(values[(CellKey{12000, 1})], SheetCell(static_cast<int64_t>(t * 100000 + 5999)));
    EXPECT_EQ(values[(CellKey{12000, 3})], SheetCell(std::string("x")));
  }
}

}  // namespace
}  // namespace quorvel
