// Scoped worker threads: how each worker ended, the stack each one gets, and a refused creation,
// which stops further starts and leaves the started workers joined.
#include "quillmere/platform/scoped_threads.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace quillmere::platform {
namespace {

// Runs small worker functions on scoped threads and checks what comes back: how each worker ended,
// how much stack it had, and what is reported when the system refuses a thread. Worker index and
// position in the returned ends agree, so the expected vectors read in start order. The refusal
// case runs in a forked child, whose exit status the parent turns into a pass, a skip or a
// failure.
TEST(ScopedThreads, EndsInStartOrder) {
  std::atomic<int> ran{0};
  const ScopedThreadsRun run = run_scoped_threads_reporting(5, [&](std::size_t w) {
    ++ran;
    if (w == 3) throw std::runtime_error("worker failed");
  });
  EXPECT_EQ(run.spawn_error, 0);
  EXPECT_EQ(ran.load(), 5);
  const std::vector<WorkerEnd> expected{WorkerEnd::Finished, WorkerEnd::Finished, WorkerEnd::Finished,
                                        WorkerEnd::Failed, WorkerEnd::Finished};
  EXPECT_EQ(run.ends, expected);
  // The plain variant reports one bool per worker, and a thrown int counts as a failure just as a
  // std::exception does.
  EXPECT_EQ(run_scoped_threads(5,
                               [](std::size_t w) {
                                 if (w == 1) throw 1;
                               }),
            (std::vector<bool>{true, false, true, true, true}));
  EXPECT_TRUE(run_scoped_threads_reporting(0, [](std::size_t) {}).ends.empty());
}

TEST(ScopedThreads, EveryWorkerHasTheFixedStack) {
  std::vector<std::size_t> sizes(3, 0);
  const ScopedThreadsRun run = run_scoped_threads_reporting(3, [&](std::size_t w) {
    pthread_attr_t attr;
    // A worker that cannot query its attributes leaves its size at 0, which then shows up in the
    // comparison below.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &sizes[w]);
    pthread_attr_destroy(&attr);
  });
  ASSERT_EQ(run.spawn_error, 0);
  for (std::size_t s : sizes) EXPECT_EQ(s, k_worker_stack_bytes);
}

// The address-space size of this process in bytes.
std::size_t address_space_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return read == 1 ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(ScopedThreads, RefusedCreationStopsStartingAndJoinsTheStarted) {
  // In a child whose address space has room for few stacks, so the parent is untouched.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports only through _exit: 0 as expected, 1 no creation refused, 2 wrong ends or
  // count, 3 no limit set.
  if (child == 0) {
    const std::size_t now = address_space_bytes();
    if (now == 0) _exit(3);
    const rlimit limit{now + 3 * k_worker_stack_bytes, now + 3 * k_worker_stack_bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    std::atomic<int> ran{0};
    const ScopedThreadsRun run = run_scoped_threads_reporting(64, [&](std::size_t) { ++ran; });
    if (run.spawn_error == 0) _exit(1);
    // With ends of Finished, Finished, NotStarted and so on, started is 2, and ran must be 2 as
    // well.
    std::size_t started = 0;
    while (started < run.ends.size() && run.ends[started] == WorkerEnd::Finished) ++started;
    for (std::size_t w = started; w < run.ends.size(); ++w)
      if (run.ends[w] != WorkerEnd::NotStarted) _exit(2);
    _exit(static_cast<int>(started) == ran.load() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no address-space limit could be set";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillmere::platform
