// Bulk fingerprints: one computation over a list of prepared molecules, on the calling thread or
// on exactly T scoped worker threads that take every T-th position, merged back in input order.
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/platform/scoped_threads.hpp"

namespace quillmere::fingerprints {

/// Why the workers of a bulk run delivered no complete result.
struct BulkWorkerFailure {
  enum class Kind : std::uint8_t { ThreadSpawn, Panic, Protocol };
  Kind kind = Kind::Protocol;
  errors::OsError os_error{0, {}};  // for ThreadSpawn
};

/// Entry k is the prepared molecule of input k, or nothing for a gap.
using BulkEntries = std::span<const std::optional<core::MoleculeRef>>;

/// The outcomes of positions start, start + step, ... below the entry count, in that order: nothing
/// for a gap, else what `compute(molecule)` returned. A failure does not stop the lane.
template <class T, class E, class Compute>
[[nodiscard]] std::vector<Result<std::optional<T>, E>> fingerprint_lane(BulkEntries entries, std::size_t start,
                                                                        std::size_t step, const Compute& compute) {
  std::vector<Result<std::optional<T>, E>> lane;
  if (start < entries.size()) lane.reserve((entries.size() - start + step - 1) / step);
  for (std::size_t k = start; k < entries.size(); k += step) {
    if (!entries[k]) {
      lane.emplace_back(std::nullopt);
      continue;
    }
    Result<T, E> r = compute(*entries[k]);
    if (r) {
      lane.emplace_back(std::optional<T>(*std::move(r)));
    } else {
      lane.emplace_back(fail(std::move(r).error()));
    }
  }
  return lane;
}

namespace detail {
BulkWorkerFailure spawn_failure(int error_number);
}  // namespace detail

/// The values of every entry in input order, or the failure of the lowest failing position.
/// `threads` 1 computes on the calling thread and stops at the first failure; more start exactly
/// that many workers (also beyond the entry count), each computing its whole lane, and join them
/// all before anything is decided. A refused thread, then a worker that ended by an exception,
/// then a short lane are reported through `worker_error(BulkWorkerFailure) -> E`, before any
/// molecule's failure.
template <class T, class E, class Compute, class WorkerError>
[[nodiscard]] Result<std::vector<std::optional<T>>, E> run_fingerprint_bulk(BulkEntries entries, std::uint32_t threads,
                                                                            const Compute& compute,
                                                                            const WorkerError& worker_error) {
  const std::size_t n = entries.size();
  std::vector<std::optional<T>> values;
  values.reserve(n);
  if (threads <= 1) {
    for (const auto& entry : entries) {
      if (!entry) {
        values.emplace_back();
        continue;
      }
      Result<T, E> r = compute(*entry);
      if (!r) return fail(std::move(r).error());
      values.emplace_back(*std::move(r));
    }
    return values;
  }
  std::vector<std::vector<Result<std::optional<T>, E>>> lanes;
  try {
    lanes.resize(threads);
  } catch (const std::bad_alloc&) {
    // More workers than their lanes can be kept for: the system refuses them all.
    return fail(worker_error(detail::spawn_failure(ENOMEM)));
  }
  const platform::ScopedThreadsRun run = platform::run_scoped_threads_reporting(
      threads, [&](std::size_t w) { lanes[w] = fingerprint_lane<T, E>(entries, w, threads, compute); });
  if (run.spawn_error != 0) return fail(worker_error(detail::spawn_failure(run.spawn_error)));
  for (platform::WorkerEnd end : run.ends) {
    if (end != platform::WorkerEnd::Finished)
      return fail(worker_error(BulkWorkerFailure{BulkWorkerFailure::Kind::Panic}));
  }
  std::vector<std::size_t> read(threads, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t w = k % threads;
    if (read[w] >= lanes[w].size()) return fail(worker_error(BulkWorkerFailure{BulkWorkerFailure::Kind::Protocol}));
    auto& outcome = lanes[w][read[w]++];
    if (!outcome) return fail(std::move(outcome).error());
    values.push_back(*std::move(outcome));
  }
  return values;
}

}  // namespace quillmere::fingerprints
