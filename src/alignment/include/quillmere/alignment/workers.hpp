// Round-robin shares of alignment items over a literal number of scoped worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quillmere/errors/alignment.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::alignment {

/// The items one worker computed, in its own order, each with its index; nothing when the worker
/// ended abnormally (or could not be started).
template <class T>
using WorkerOutput = std::optional<std::vector<std::pair<std::size_t, Result<T, errors::AlignmentError>>>>;

/// The worker count of a request by the thread-count rule every worker run shares; a request
/// below 1 is refused as `ThreadSelection`.
[[nodiscard]] Result<std::size_t, errors::AlignmentError> resolve_workers(std::int32_t num_threads);

namespace detail {
/// Runs `work(w)` for every worker w on `count` scoped threads (2 MiB stack each), joined in start
/// order; entry w is false when worker w did not run to its end.
std::vector<bool> run_workers(std::size_t count, const std::function<void(std::size_t)>& work);
}  // namespace detail

/// Computes items 0 .. n-1 with `item(i)`. One thread: on the calling thread in index order, stopping
/// after the first failed item (one output). m > 1 threads: worker w computes w, w + m, ... in order
/// and records every result; outputs come back in start order. Threads beyond the item count would
/// have nothing to do and are not started, which changes no result. A thread count below 1 is
/// `ThreadSelection`.
template <class T, class Item>
[[nodiscard]] Result<std::vector<WorkerOutput<T>>, errors::AlignmentError> run_strided_workers(std::size_t n,
                                                                                               std::int32_t num_threads,
                                                                                               const Item& item) {
  QM_TRY(const std::size_t m, resolve_workers(num_threads));
  std::vector<WorkerOutput<T>> outputs;
  if (m == 1) {
    auto& out = outputs.emplace_back(std::in_place);
    for (std::size_t i = 0; i < n; ++i) {
      Result<T, errors::AlignmentError> r = item(i);
      const bool failed = !r;
      out->emplace_back(i, std::move(r));
      if (failed) break;
    }
    return outputs;
  }
  const std::size_t started = m < n ? m : n;
  outputs.resize(started);
  for (auto& o : outputs) o.emplace();
  const std::vector<bool> finished = detail::run_workers(started, [&](std::size_t w) {
    auto& out = *outputs[w];
    for (std::size_t i = w; i < n; i += m) out.emplace_back(i, item(i));
  });
  for (std::size_t w = 0; w < started; ++w) {
    if (!finished[w]) outputs[w].reset();
  }
  return outputs;
}

}  // namespace quillmere::alignment
