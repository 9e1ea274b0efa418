#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/handoff.h"

namespace quorvel {
namespace {

// Waits for room and puts, as the readers' producing sides do.
bool put_when_room(Handoff<int>& h, int v) {
  if (!h.wait_for_room()) return false;
  h.put(v);
  return true;
}

TEST(Handoff, ItemsArriveInOrderAcrossThreads) {
  for (size_t capacity : {1u, 2u, 4u}) {
    Handoff<int> h(capacity);
    std::thread producer([&] {
      for (int i = 0; i < 5000; ++i) ASSERT_TRUE(put_when_room(h, i));
      h.close();
    });
    std::vector<int> got;
    while (std::optional<int> v = h.take()) got.push_back(*v);
    producer.join();
    ASSERT_EQ(got.size(), 5000u) << capacity;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
  }
}

// Each way a hand-off ends, seen from both sides.
TEST(Handoff, Endings) {
  const struct {
    const char* name;
    int queued;                      // items put before the ending
    void (*end)(Handoff<int>&);      // the ending
    std::vector<int> taken;          // what take gives afterwards
    bool room;                       // what wait_for_room gives afterwards
    bool failed;
  } cases[] = {
      {"close", 2, [](Handoff<int>& h) { h.close(); }, {0, 1}, true, false},
      {"stop", 2, [](Handoff<int>& h) { h.stop(); }, {}, false, false},
      {"fail", 2, [](Handoff<int>& h) { h.fail(std::make_exception_ptr(std::runtime_error("x"))); }, {0, 1}, false,
       true},
  };
  for (const auto& c : cases) {
    Handoff<int> h(4);
    for (int i = 0; i < c.queued; ++i) h.put(i);
    c.end(h);
    std::vector<int> got;
    while (std::optional<int> v = h.take()) got.push_back(*v);
    EXPECT_EQ(got, c.taken) << c.name;
    EXPECT_EQ(h.wait_for_room(), c.room) << c.name;
    EXPECT_EQ(h.failure() != nullptr, c.failed) << c.name;
  }
}

// A side waiting on the other is woken by a stop or a failure.
TEST(Handoff, WaitersWake) {
  Handoff<int> full(1);
  full.put(0);
  std::thread producer([&] { EXPECT_FALSE(full.wait_for_room()); });
  full.stop();
  producer.join();

  Handoff<int> empty(1);
  std::thread consumer([&] { EXPECT_EQ(empty.take(), std::nullopt); });
  empty.fail(std::make_exception_ptr(std::runtime_error("x")));
  consumer.join();
  EXPECT_NE(empty.failure(), nullptr);
}

TEST(Handoff, SparesKeepTheirRoom) {
  Handoff<std::string> h(2);
  EXPECT_EQ(h.spare(), std::nullopt);
  std::string spent(1000, 'x');
  spent.clear();
  size_t room = spent.capacity();
  h.give_back(std::move(spent));
  std::optional<std::string> again = h.spare();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(again->capacity(), room);
  EXPECT_EQ(h.spare(), std::nullopt);
}

}  // namespace
}  // namespace quorvel
