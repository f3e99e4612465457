// The worker scheme: shares, output order, failures and the refused thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "quillmere/alignment/workers.hpp"

namespace quillmere::alignment {
namespace {

using errors::AlignmentError;

// Checks how run_strided_workers shares out items, orders the results and reports failures. With n
// workers, worker w takes items w, w + n, w + 2n and so on, and the outputs are listed by worker,
// not by item. Failure shows at three levels: a refused thread count fails the whole call, a
// worker that throws leaves an empty output, and a failed item is stored as an error beside its
// index. order_of flattens the indices in output order and skips empty outputs.
std::vector<std::size_t> order_of(const std::vector<WorkerOutput<std::size_t>>& outputs) {
  std::vector<std::size_t> seen;
  for (const auto& o : outputs) {
    if (!o) continue;
    for (const auto& [i, r] : *o) seen.push_back(i);
  }
  return seen;
}

TEST(StridedWorkers, RoundRobinSharesInStartOrder) {
  const auto square = [](std::size_t i) -> Result<std::size_t, AlignmentError> { return i * i; };
  struct Case {
    std::int32_t threads;
    std::vector<std::size_t> order;
  };
  // For 7 items on 3 threads, worker 0 has 0, 3, 6, worker 1 has 1, 4 and worker 2 has 2, 5. With
  // 16 threads no worker has more than one item, so the order is the plain one again.
  const Case cases[] = {
      {1, {0, 1, 2, 3, 4, 5, 6}},
      {2, {0, 2, 4, 6, 1, 3, 5}},
      {3, {0, 3, 6, 1, 4, 2, 5}},
      {16, {0, 1, 2, 3, 4, 5, 6}},  // more threads than items
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    auto r = run_strided_workers<std::size_t>(7, c.threads, square);
    ASSERT_TRUE(r);
    EXPECT_EQ(order_of(*r), c.order);
    for (const auto& o : *r) {
      ASSERT_TRUE(o);
      // Each result carries its item index, which lets a caller put the results back in item
      // order.
      for (const auto& [i, v] : *o) EXPECT_EQ(*v, i * i);
    }
  }
  // No items is a valid request and gives no results, not an error.
  auto none = run_strided_workers<std::size_t>(0, 4, square);
  ASSERT_TRUE(none);
  EXPECT_TRUE(order_of(*none).empty());
}

TEST(StridedWorkers, OneThreadStopsAtTheFirstFailureOthersComputeEverything) {
  const auto odd_fails = [](std::size_t i) -> Result<std::size_t, AlignmentError> {
    if (i % 2 == 1) return fail(AlignmentError::ProbeAtomOutOfRange{.index = i, .atom_count = 0});
    return i;
  };
  auto one = run_strided_workers<std::size_t>(6, 1, odd_fails);
  ASSERT_TRUE(one);
  // Item 1 fails and is still listed with its error; items 2 to 5 are not run.
  EXPECT_EQ(order_of(*one), (std::vector<std::size_t>{0, 1}));
  auto two = run_strided_workers<std::size_t>(6, 2, odd_fails);
  ASSERT_TRUE(two);
  // Worker 1 holds items 1, 3 and 5, which all fail, yet it goes on to the end of its share.
  EXPECT_EQ(order_of(*two), (std::vector<std::size_t>{0, 2, 4, 1, 3, 5}));
}

TEST(StridedWorkers, AWorkerThatThrowsHasNoOutput) {
  const auto throws_on_three = [](std::size_t i) -> Result<std::size_t, AlignmentError> {
    if (i == 3) throw std::bad_alloc();
    return i;
  };
  auto r = run_strided_workers<std::size_t>(6, 3, throws_on_three);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3U);
  // Item 0 had finished before item 3 threw, but its result is lost with the worker's whole
  // output. The empty slot stays in the list, so positions still match worker numbers.
  EXPECT_FALSE((*r)[0]);  // worker 0 had items 0 and 3
  EXPECT_TRUE((*r)[1]);
  EXPECT_TRUE((*r)[2]);
}

TEST(StridedWorkers, CountsBelowOneAreRefused) {
  bool ran = false;
  const auto item = [&](std::size_t i) -> Result<std::size_t, AlignmentError> {
    ran = true;
    return i;
  };
  const std::string automatic =
      "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count";
  struct Case {
    std::int32_t threads;
    std::string message;
    std::string debug;
  };
  // Zero and -1 both ask for an automatic count and get the same refusal. The smallest 32-bit
  // value has its own error because its negation does not fit in the type. It is written as a
  // subtraction since the literal 2147483648 does not fit in an int either.
  const Case cases[] = {
      {0, automatic,
       R"(ThreadSelection(ThreadSelectionError(AutomaticObservationUnavailable { platform: "windows" })))"},
      {-1, automatic,
       R"(ThreadSelection(ThreadSelectionError(AutomaticObservationUnavailable { platform: "windows" })))"},
      {-2147483647 - 1, "the thread-count rule cannot negate the smallest signed 32-bit value (-2147483648)",
       "ThreadSelection(ThreadSelectionError(UndefinedSignedNegation))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    auto r = run_strided_workers<std::size_t>(3, c.threads, item);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().get_if<AlignmentError::ThreadSelection>(), nullptr);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().debug(), c.debug);
    // The cause is the thread-count error itself, not the record that holds it.
    EXPECT_TRUE(r.error().source().is<errors::ThreadCountError>());
    EXPECT_EQ(r.error().source().message(), c.message);
  }
  // The refusal comes before any item is started.
  EXPECT_FALSE(ran);
  // Copies share the thread-count error.
  const AlignmentError e = resolve_workers(0).error();
  const AlignmentError copy = e.copy();
  // Equal addresses show that the copy points to the same error object and did not duplicate it.
  EXPECT_EQ(e.get_if<AlignmentError::ThreadSelection>()->inner.inner.get(),
            copy.get_if<AlignmentError::ThreadSelection>()->inner.inner.get());
}

}  // namespace
}  // namespace quillmere::alignment
