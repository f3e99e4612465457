// The runner: order, the worker-count check before any record, the hook and stopping.
#include <gtest/gtest.h>

#include <atomic>

#include "quillmere/batch/runner.hpp"

namespace quillmere::batch {
namespace {

// Runs map_records and checks what it hands back: results by index, or a single batch error when
// the worker count is refused or the run is stopped. RunControl carries the two callbacks in and
// the stopped flag out through a pointer, so it has to outlive the call. The counters hooked and
// done are atomic because workers may reach them at the same time.
TEST(BatchRunner, ResultsInIndexOrderAndTheHookOncePerRecord) {
  std::atomic<int> hooked{0};
  RunControl control{.after_record = [&] { hooked.fetch_add(1); }, .stop_requested = {}, .stopped = false};
  for (std::optional<std::uint64_t> n_jobs :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}, std::optional<std::uint64_t>{8}}) {
    // The same control serves all three rounds, so the count starts afresh for each.
    hooked = 0;
    auto out = map_records<std::size_t>(
        500, RunSettings{.n_jobs = n_jobs, .progress_bar = false, .message = "", .control = &control},
        [](std::size_t i) { return i * 3; });
    ASSERT_TRUE(out);
    // Each index has its own value, so a result stored in the wrong slot would show.
    for (std::size_t i = 0; i < out->size(); ++i) ASSERT_EQ((*out)[i], i * 3);
    EXPECT_EQ(hooked.load(), 500);
  }
}

TEST(BatchRunner, ZeroJobsFailsBeforeAnyRecordEvenWhenEmpty) {
  int calls = 0;
  // The empty batch proves that the worker count is checked before the run can end early for want
  // of records.
  for (std::size_t count : {0U, 3U}) {
    auto out =
        map_records<int>(count, RunSettings{.n_jobs = 0, .progress_bar = true, .message = "m", .control = nullptr},
                         [&](std::size_t) { return ++calls; });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(),
              "batch validation failed with 1 errors; first error at n_jobs: n_jobs must be >= 1");
  }
  EXPECT_EQ(calls, 0);
}

TEST(BatchRunner, AStopRequestSkipsTheRecordsNotStarted) {
  std::atomic<int> done{0};
  // The stop is requested from the first time the callback is asked, though some records may
  // already have run by then.
  RunControl control{.after_record = {}, .stop_requested = [] { return true; }, .stopped = false};
  auto out = map_records<int>(
      100000, RunSettings{.n_jobs = 1, .progress_bar = false, .message = "", .control = &control}, [&](std::size_t) {
        // At 20 microseconds or more a record, the full run would take at least 2 seconds, which
        // leaves ample time for the stop to be noticed.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        return done.fetch_add(1);
      });
  ASSERT_FALSE(out);
  EXPECT_TRUE(control.stopped);
  EXPECT_EQ(out.error().record_errors.at(0).operation, "batch.stopped");
  EXPECT_LT(done.load(), 100000);
}

}  // namespace
}  // namespace quillmere::batch
