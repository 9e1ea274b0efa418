// The read audit of the test builds: a function whose table row says it reads
// only what its arguments name, while it reads elsewhere, fails the formula
// naming the function and the cell.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "formula/functions/functions.h"
#include "formula/read_audit.h"
#include "formula/recalc_pass.h"
#include "formula_test_util.h"

using namespace quorvel;
using namespace quorvel::formula;
using namespace quorvel::formula::testing;

namespace {

// The tables' rows as they are, whatever a test faked.
struct FakeRow {
  FakeRow(FuncId id, Reads reads) { fake_reads_row(std::pair{id, reads}); }
  ~FakeRow() { fake_reads_row(std::nullopt); }
};

const CellMap* clock_reads = nullptr;

// A clock that reads B7 of the sheet being evaluated: RAND's handler then
// reads a cell no argument names.
std::optional<ClockReading> clock_reading_b7() {
  if (clock_reads) (void)find_cell(*clock_reads, 7, 2);
  return ClockReading{1, 2};
}

TEST(ReadAudit, TheTestsRunWithIt) { EXPECT_TRUE(set_read_audit(true)); }

// INDIRECT and CELL reach their cells through reach_area; with a row that
// says Reads::Named the reach itself is caught.
TEST(ReadAudit, ARowSayingNamedThatReachesIsCaught) {
  const CellMap cells = sheet({{"A1", Variant(int64_t{4})}, {"B7", Variant(int64_t{5})}});
  EXPECT_EQ(run(R"(=INDIRECT("B7"))", cells), "Integer(5)");
  EXPECT_EQ(run(R"(=CELL("contents"))", cells), "Integer(4)");
  {
    const FakeRow fake(FuncId::INDIRECT, Reads::Named);
    EXPECT_EQ(run(R"(=INDIRECT("B7"))", cells),
              "fail: read audit: INDIRECT reached B7 while running, but no function of its formula reads anywhere");
    // Another function of the formula that reads anywhere vouches for it.
    EXPECT_EQ(run(R"(=INDIRECT("B7")+OFFSET(A1,0,0))", cells), "Integer(9)");
  }
  {
    const FakeRow fake(FuncId::CELL, Reads::Clock);
    EXPECT_EQ(run(R"(=1+CELL("type"))", cells),
              "fail: read audit: CELL reached A1 while running, but no function of its formula reads anywhere");
  }
}

// A handler that reads a cell outside its arguments without reaching it is
// caught whatever its row says, and the failure survives IFERROR.
TEST(ReadAudit, AReadOutsideTheNamedCellsIsCaught) {
  const CellMap cells = sheet({{"A1", Variant(int64_t{4})}, {"B7", Variant(int64_t{5})}});
  clock_reads = &cells;
  set_rand_clock(clock_reading_b7);
  const std::string caught = "fail: read audit: RAND read B7, a cell its formula does not name";
  EXPECT_EQ(run("=RAND()", cells), caught);
  EXPECT_EQ(run("=IFERROR(RAND(),0)+A1", cells), caught);
  EXPECT_EQ(run("=SUM(A1:A3)+RAND()", cells), caught);
  // Named, the read is the formula's own.
  EXPECT_NE(run("=RAND()+B7", cells).rfind("fail", 0), 0u);
  EXPECT_NE(run("=IF(FALSE,SUM(B1:B9),RAND())", cells).rfind("fail", 0), 0u);
  set_rand_clock(nullptr);
  clock_reads = nullptr;
  EXPECT_NE(run("=RAND()", cells).rfind("fail", 0), 0u);
}

// Areas read through the pass's column snapshots and running sums reach past
// what a formula asked for; only what it asked for is its read.
TEST(ReadAudit, CachesReadForTheFormulaThatAsked) {
  CellMap cells;
  for (uint32_t r = 1; r <= 40; ++r) put(cells, r, 1, Variant(int64_t{r}));
  const RecalcPass pass;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run("=SUM(A1:A10)", cells), "Integer(55)");
    EXPECT_EQ(run("=SUM(A5:A6)+COUNT(A30:A31)", cells), "Integer(13)");
    EXPECT_EQ(run("=MATCH(7,A1:A20,0)", cells), "Integer(7)");
  }
}

}  // namespace
