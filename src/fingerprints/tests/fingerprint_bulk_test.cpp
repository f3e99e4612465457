// The bulk driver over stand-in computations: lanes, input order, the failure of the lowest
// index whatever the thread count, workers beyond the entry count, and a worker that throws.
#include "quillmere/fingerprints/fingerprint_bulk.hpp"
#include "quillmere/core/graph/worker_threads.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillmere::fingerprints {
namespace {

using Error = errors::FingerprintGeneratorError;

// Entry k views empty molecule k of one shared row, so the stand-in computation knows its index by
// the address.
constexpr std::size_t k_most_entries = 128;
const std::vector<model::Topology>& empty_molecules() {
  static const std::vector<model::Topology> molecules(k_most_entries);
  return molecules;
}
const model::PropertyStore k_no_properties;

std::vector<std::optional<core::MoleculeRef>> entries_of(std::size_t n, std::initializer_list<std::size_t> gaps = {}) {
  EXPECT_LE(n, k_most_entries);
  std::vector<std::optional<core::MoleculeRef>> entries(n);
  for (std::size_t k = 0; k < n && k < k_most_entries; ++k) entries[k].emplace(empty_molecules()[k], k_no_properties);
  for (std::size_t g : gaps) entries[g].reset();
  return entries;
}

std::size_t index_of(const core::MoleculeRef& m) {
  return static_cast<std::size_t>(&m.topology - empty_molecules().data());
}

Error worker_error(const BulkWorkerFailure& f) {
  switch (f.kind) {
    case BulkWorkerFailure::Kind::ThreadSpawn:
      return Error::ThreadSpawn{f.os_error};
    case BulkWorkerFailure::Kind::Panic:
      return Error::WorkerPanic{};
    case BulkWorkerFailure::Kind::Protocol:
      break;
  }
  return Error::WorkerProtocol{};
}

// Squares of the indices; the listed indices (below 10) fail with their own number in the message.
auto squares_failing_at(std::vector<std::size_t> failing) {
  return [failing](const core::MoleculeRef& m) -> Result<std::uint64_t, Error> {
    static constexpr const char* k_reasons[] = {"index 0", "index 1", "index 2", "index 3", "index 4",
                                                "index 5", "index 6", "index 7", "index 8", "index 9"};
    const std::size_t k = index_of(m);
    for (std::size_t f : failing)
      if (f == k) return fail(Error::Fingerprint{errors::FingerprintError::InvalidArguments{k_reasons[k]}});
    return std::uint64_t{k} * k;
  };
}

TEST(FingerprintBulk, SameListForEveryThreadCount) {
  for (std::size_t n : {0u, 1u, 3u, 10u, 57u}) {
    const auto entries =
        entries_of(n, n > 5 ? std::initializer_list<std::size_t>{0, 4, 5} : std::initializer_list<std::size_t>{});
    std::vector<std::optional<std::uint64_t>> expected;
    for (std::size_t k = 0; k < n; ++k) {
      if (entries[k])
        expected.emplace_back(std::uint64_t{k} * k);
      else
        expected.emplace_back();
    }
    for (std::uint32_t threads : {1u, 2u, 4u, 16u}) {
      SCOPED_TRACE(std::to_string(n) + " entries, " + std::to_string(threads) + " threads");
      auto r = run_fingerprint_bulk<std::uint64_t, Error>(entries, threads, squares_failing_at({}), &worker_error);
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, expected);
    }
  }
}

TEST(FingerprintBulk, LowestFailingIndexIsReported) {
  const auto entries = entries_of(20);
  for (std::uint32_t threads : {1u, 2u, 3u, 4u, 8u, 16u}) {
    SCOPED_TRACE(threads);
    auto r = run_fingerprint_bulk<std::uint64_t, Error>(entries, threads, squares_failing_at({7, 3}), &worker_error);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid fingerprint arguments: index 3");
  }
}

TEST(FingerprintBulk, OneThreadStopsAtTheFailureWorkersComputeEverything) {
  const auto entries = entries_of(12);
  for (std::uint32_t threads : {1u, 4u}) {
    std::atomic<int> computed{0};
    auto r = run_fingerprint_bulk<std::uint64_t, Error>(
        entries, threads,
        [&](const core::MoleculeRef& m) {
          ++computed;
          return squares_failing_at({2})(m);
        },
        &worker_error);
    EXPECT_FALSE(r);
    EXPECT_EQ(computed.load(), threads == 1 ? 3 : 12);
  }
}

TEST(FingerprintBulk, LaneHoldsEveryStepthPosition) {
  const auto entries = entries_of(10, {6});
  auto lane = fingerprint_lane<std::uint64_t, Error>(entries, 2, 4, squares_failing_at({}));
  ASSERT_EQ(lane.size(), 2u);  // positions 2 and 6
  EXPECT_EQ(*lane[0], std::optional<std::uint64_t>(4));
  EXPECT_EQ(*lane[1], std::optional<std::uint64_t>());
  EXPECT_TRUE((fingerprint_lane<std::uint64_t, Error>(entries, 10, 16, squares_failing_at({}))).empty());
}

TEST(FingerprintBulk, WorkerEndingByAnExceptionIsAPanic) {
  const auto entries = entries_of(9);
  const auto throwing = [](const core::MoleculeRef& m) -> Result<std::uint64_t, Error> {
    if (index_of(m) == 5) throw std::runtime_error("worker failed");
    return std::uint64_t{1};
  };
  auto r = run_fingerprint_bulk<std::uint64_t, Error>(entries, 3, throwing, &worker_error);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Topological Torsion bulk worker panicked");
  // The same computation on the calling thread lets the exception reach the caller.
  EXPECT_THROW(static_cast<void>(run_fingerprint_bulk<std::uint64_t, Error>(entries, 1, throwing, &worker_error)),
               std::runtime_error);
}

TEST(FingerprintBulk, RefusedThreadIsReportedAfterTheStartedOnesEnd) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves its shadow memory up front and reports a failed allocation itself (the
  // child then never exits), so a capped address space tests the sanitizer, not the workers.
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  // In a child whose address space has room for a few worker stacks only; the entries are made
  // before the limit, so that only the workers meet it.
  const auto entries = entries_of(100);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 3 * platform::k_worker_stack_bytes;
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    auto r = run_fingerprint_bulk<std::uint64_t, Error>(entries, 64, squares_failing_at({1}), &worker_error);
    if (r || r.error().message().rfind("Topological Torsion bulk worker creation failed: ", 0) != 0) _exit(1);
    // So many workers that not even their records fit: all are refused at once.
    auto all = run_fingerprint_bulk<std::uint64_t, Error>(entries, std::numeric_limits<std::int32_t>::max(),
                                                          squares_failing_at({}), &worker_error);
    if (all || all.error().message() !=
                   "Topological Torsion bulk worker creation failed: Cannot allocate memory (os error 12)")
      _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no address-space limit could be set";
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the refusal, not the failure of entry 1, is reported
}

TEST(FingerprintBulk, RefusedThreadCounts) {
  EXPECT_EQ(
      Error(Error::ThreadCount{core::resolve_thread_count(std::numeric_limits<std::int32_t>::min()).error()}).message(),
      "the thread-count rule cannot negate the smallest signed 32-bit value (-2147483648)");
  for (std::int32_t n : {0, -1, -2147483647}) {
    const errors::ThreadCountError e = core::resolve_thread_count(n).error();
    const auto* unavailable = e.get_if<errors::ThreadCountError::AutomaticObservationUnavailable>();
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(std::string_view(unavailable->platform), "windows");
  }
}

}  // namespace
}  // namespace quillmere::fingerprints
