// The ordered parallel map: every index once, on the pools a call asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "quillmere/batch/pool.hpp"

namespace quillmere::batch {
namespace {

// Runs the parallel loop on the process pool and on call pools of several sizes, checking that no
// index is lost or repeated and that the thread count stays within bounds. Callbacks that may run
// at once share their results through atomics or a mutex. The last tests check the size rules by
// themselves, without starting work.
TEST(BatchPool, EveryIndexOnceWhateverThePool) {
  // No value selects the process pool. The largest value must be cut down to the work at hand,
  // since that many threads could not be started.
  const std::optional<std::uint64_t> pools[] = {std::nullopt, 1, 2, 8, std::numeric_limits<std::uint64_t>::max()};
  for (const auto& n_jobs : pools) {
    SCOPED_TRACE(n_jobs ? std::to_string(*n_jobs) : "process pool");
    std::vector<std::atomic<int>> seen(1000);
    for_each_index(n_jobs, seen.size(), [&](std::size_t i) { seen[i].fetch_add(1); });
    for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
    for_each_index(n_jobs, 0, [&](std::size_t) { FAIL() << "no index in an empty range"; });
  }
}

TEST(BatchPool, CallPoolsHaveAtMostTheThreadsAsked) {
  std::mutex m;
  std::set<std::thread::id> threads;
  for_each_index(2, 200, [&](std::size_t) {
    // The pause keeps one thread from emptying the range before others wake, so a surplus thread
    // would have a chance to show up in the set.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(m);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_LE(threads.size(), 2U);
  threads.clear();
  // No lock is needed here: with one job the callback runs on the calling thread, which the next
  // check confirms.
  for_each_index(1, 50, [&](std::size_t) { threads.insert(std::this_thread::get_id()); });
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(BatchPool, SizesAreBoundedByTheRecords) {
  // The smaller of jobs and records, but at least 1: 8 jobs for 3 records give 3, and 4 jobs for
  // no records still give 1.
  EXPECT_EQ(call_pool_size(8, 3), 3U);
  EXPECT_EQ(call_pool_size(std::numeric_limits<std::uint64_t>::max(), 5), 5U);
  EXPECT_EQ(call_pool_size(4, 0), 1U);
  EXPECT_EQ(call_pool_size(2, 100), 2U);
  EXPECT_GE(process_pool_size(), 1U);
}

TEST(BatchPool, EnvironmentSizeIsAPositiveInteger) {
  EXPECT_EQ(parse_pool_size("6"), 6U);
  for (const char* refused : {"", "0", "-2", " 4", "4x", "lots"}) EXPECT_FALSE(parse_pool_size(refused)) << refused;
}

}  // namespace
}  // namespace quillmere::batch
