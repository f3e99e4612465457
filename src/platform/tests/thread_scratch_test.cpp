// Tests of the per-thread tables: a nested call must never share the table in use, and a table
// given back must not keep what it held.
#include "quillmere/platform/thread_scratch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qp = quillmere::platform;

namespace {

struct Table {
  std::vector<int> values;
};

std::atomic<int> counted_tables_alive{0};

struct CountedTable {
  CountedTable() { ++counted_tables_alive; }
  CountedTable(const CountedTable&) { ++counted_tables_alive; }
  CountedTable& operator=(const CountedTable&) = default;
  ~CountedTable() { --counted_tables_alive; }
};

}  // namespace

TEST(ThreadScratch, LendsOneTablePerThreadAndAFreshOneToANestedCall) {
  const Table* first = nullptr;
  {
    const qp::ThreadScratch<Table> outer;
    outer->values.assign(100, 1);
    first = &*outer;
    const qp::ThreadScratch<Table> nested;
    EXPECT_NE(&*nested, first);
    EXPECT_TRUE(nested->values.empty());
    nested->values.push_back(2);
    EXPECT_EQ(outer->values.size(), 100u);
  }
  {
    // Kept between calls: the same table, with what the last call left for the caller to empty.
    const qp::ThreadScratch<Table> again;
    EXPECT_EQ(&*again, first);
    EXPECT_EQ(again->values.size(), 100u);
  }
  const Table* other_thread = nullptr;
  std::thread([&] {
    const qp::ThreadScratch<Table> there;
    other_thread = &*there;
  }).join();
  EXPECT_NE(other_thread, first);
}

TEST(ThreadScratch, AGivenBackTableStartsFresh) {
  {
    const qp::ThreadScratch<Table> huge(true);
    huge->values.assign(1 << 16, 7);
  }
  const qp::ThreadScratch<Table> next;
  EXPECT_TRUE(next->values.empty());
  EXPECT_EQ(next->values.capacity(), 0u);
}

TEST(ThreadScratch, AThreadsTableIsFreedWhenTheThreadEnds) {
  // Each thread's kept table goes with it; a thread that lends it twice still made only one.
  for (int round = 0; round < 3; ++round) {
    std::thread([] {
      {
        const qp::ThreadScratch<CountedTable> first;
      }
      const qp::ThreadScratch<CountedTable> second;
      EXPECT_EQ(counted_tables_alive.load(), 1);
    }).join();
    EXPECT_EQ(counted_tables_alive.load(), 0);
  }
}
