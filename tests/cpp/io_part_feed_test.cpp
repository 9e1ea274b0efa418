#include <gtest/gtest.h>

#include "io/part_feed.h"
#include "io/zip_archive.h"
#include "io_test_util.h"

namespace quorvel {
namespace {

using namespace testing_io;

// Varied text well past the size that gets a worker, with a two-byte
// character at odd offsets so pieces end inside characters.
std::string big_body() {
  std::string body;
  for (int i = 0; body.size() < 3 * kFeedWorkerFrom; ++i) body += "<c r=\"A" + std::to_string(i * 7919 % 100003) + "\">\xC3\xA9</c>";
  return body;
}

// The whole text through a feed, or its failure; the budget is the caller's.
std::string read_all(const std::string& zip, ReadBudget& budget, size_t stop_after = SIZE_MAX) {
  auto za = zip_open_file(write_temp("feed.zip", zip));
  if (!za) return za.error();
  auto feed = PartFeed::open(za->get(), "p.xml", budget);
  if (!feed) return feed.error();
  std::string buf;
  for (size_t pieces = 0; !feed->done() && pieces < stop_after; ++pieces) {
    if (auto r = feed->read_into(buf); !r) return r.error();
  }
  buf.resize(buf.size() - feed->held_back());
  return buf;
}

TEST(PartFeed, HandsOutWhatTheStreamReads) {
  for (const std::string& body : {std::string("<a>small</a>"), big_body()}) {
    ReadBudget budget;
    EXPECT_EQ(read_all(make_zip({{"p.xml", body}}), budget), body);
    EXPECT_EQ(budget.remaining, kLoadBudget - body.size());
    EXPECT_FALSE(budget.exhausted);
  }
}

TEST(PartFeed, FailuresArriveInOrder) {
  const std::string body = big_body();
  const std::string good = make_zip({{"p.xml", body}});
  size_t local = find_headers(good, kLocalSig)[0];
  std::string late = good;
  late[local + 30 + 5 + (get_u32(good, local + 18) * 3 / 4)] ^= 0x55;
  std::string bad_text = body;
  bad_text[bad_text.size() - 10] = '\xFF';
  const struct {
    std::string zip;
    const char* error;
  } cases[] = {
      {late, "Invalid checksum"},
      {make_zip({{"p.xml", bad_text}}), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    ReadBudget budget;
    EXPECT_EQ(read_all(c.zip, budget), c.error);
    // A part that failed is not charged.
    EXPECT_EQ(budget.remaining, kLoadBudget);
  }
}

TEST(PartFeed, LoadBudgetSpentByTheWorker) {
  const std::string body = big_body();
  ReadBudget budget;
  budget.remaining = body.size() - 1;
  EXPECT_EQ(read_all(make_zip({{"p.xml", body}}), budget), "workbook parts exceed 1024 MiB in total");
  EXPECT_TRUE(budget.exhausted);
}

TEST(PartFeed, StoppingEarlyLeavesNothingRunning) {
  ReadBudget budget;
  std::string first = read_all(make_zip({{"p.xml", big_body()}}), budget, 1);
  EXPECT_FALSE(first.empty());
  EXPECT_LT(first.size(), kFeedWorkerFrom);
  // Not read to its end: not charged.
  EXPECT_EQ(budget.remaining, kLoadBudget);
}

}  // namespace
}  // namespace quorvel
