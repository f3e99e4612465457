#include "quillmere/core/graph/worker_threads.hpp"

#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace quillmere::core {
namespace {

TEST(ResolveThreadCount, PositiveRequestsPassAndTheRestAreRefused) {
  struct Case {
    std::int32_t request;
    std::uint32_t count;                 // 0: refused
    bool negation;                       // refused as UndefinedSignedNegation, else as unavailable
  };
  const Case cases[] = {
      {1, 1, false},
      {4, 4, false},
      {std::numeric_limits<std::int32_t>::max(), 2147483647U, false},
      {0, 0, false},
      {-1, 0, false},
      {std::numeric_limits<std::int32_t>::min() + 1, 0, false},
      {std::numeric_limits<std::int32_t>::min(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto got = resolve_thread_count(c.request);
    if (c.count != 0) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.count);
      continue;
    }
    ASSERT_FALSE(got);
    if (c.negation) {
      EXPECT_NE(got.error().get_if<ThreadCountError::UndefinedSignedNegation>(), nullptr);
    } else {
      const auto* unavailable = got.error().get_if<ThreadCountError::AutomaticObservationUnavailable>();
      ASSERT_NE(unavailable, nullptr);
      EXPECT_EQ(got.error().message(),
                "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count");
    }
  }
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
