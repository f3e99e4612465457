#include "quillmere/core/graph/worker_threads.hpp"

#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace quillmere::core {
namespace {

TEST(ResolveThreadCount, CountsFromAnOnlineList) {
  struct Case {
    std::int32_t request;
    std::string_view list;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {4, "garbage", 4},  // a positive request never reads the list
      {1, "", 1},
      {std::numeric_limits<std::int32_t>::max(), "0", 2147483647U},
      {0, "0-7\n", 8},
      {0, "0,2-3,8", 4},
      {-1, "0-7", 7},
      {-7, "0-7", 1},
      {-100, "0-3", 1},  // never fewer than one worker
  };
  for (const Case& c : cases) {
    const auto got = resolve_thread_count_from(c.request, c.list);
    ASSERT_TRUE(got) << c.request << " " << c.list << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.request << " " << c.list;
  }
}

TEST(ResolveThreadCount, RefusesTheSmallestRequest) {
  const auto got = resolve_thread_count(std::numeric_limits<std::int32_t>::min());
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().get_if<ThreadCountError::UndefinedSignedNegation>(), nullptr);
  EXPECT_FALSE(resolve_thread_count_from(std::numeric_limits<std::int32_t>::min(), "0-7"));
}

TEST(ResolveThreadCount, NamesTheBadSegmentOfAList) {
  struct Case {
    std::string_view list;
    std::string_view segment;
  };
  const Case cases[] = {
      {"", ""}, {"\n", ""}, {"0-3,,5", ""}, {"0-3,x", "x"}, {"5-2", "5-2"},
      {"0-", "0-"}, {"-3", "-3"}, {"1 ", "1 "}, {"0-4294967295", "0-4294967295"},
  };
  for (const Case& c : cases) {
    const auto got = resolve_thread_count_from(0, c.list);
    ASSERT_FALSE(got) << c.list;
    const auto* bad = got.error().get_if<ThreadCountError::InvalidCpuList>();
    ASSERT_NE(bad, nullptr) << c.list;
    EXPECT_EQ(bad->segment, c.segment) << c.list;
  }
  EXPECT_EQ(count_cpu_list("5-2").error().message(),
            "invalid CPU online list at segment 5-2: the range is descending");
}

TEST(ResolveThreadCount, AutomaticRequestOnThisMachine) {
  const auto got = resolve_thread_count(0);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_GE(*got, 1U);
}

TEST(RunWithWorkers, PoolHasTheResolvedSize) {
  for (const std::int32_t request : {1, 2, 4}) {
    int seen = 0;
    std::uint32_t given = 0;
    const auto ran = run_with_workers(request, [&](std::uint32_t count) {
      given = count;
      seen = tbb::this_task_arena::max_concurrency();
    });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(given, static_cast<std::uint32_t>(request));
    EXPECT_EQ(seen, request);
  }
}

TEST(RunWithWorkers, OneWorkerKeepsLoopsOnTheCallingThread) {
  std::mutex m;
  std::set<std::thread::id> threads;
  const auto ran = run_with_workers(1, [&](std::uint32_t) {
    tbb::parallel_for(0, 1000, [&](int) {
      const std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
    });
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(RunWithWorkers, RefusedRequestRunsNothing) {
  bool ran_work = false;
  const auto ran = run_with_workers(std::numeric_limits<std::int32_t>::min(), [&](std::uint32_t) { ran_work = true; });
  ASSERT_FALSE(ran);
  EXPECT_FALSE(ran_work);
}

}  // namespace
}  // namespace quillmere::core
