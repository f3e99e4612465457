// The batch runner: the steps every batch operation takes. A progress bar when asked (created
// first, finished on every path), the worker-count check, the ordered parallel map over the
// record indices with the per-record hook, and the stop request the calling thread polls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quillmere/batch/errors.hpp"
#include "quillmere/batch/pool.hpp"
#include "quillmere/batch/progress.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::batch {

/// How often the calling thread asks whether the run should stop.
inline constexpr std::uint64_t k_stop_poll_interval_ns = 50'000'000;

/// The operation id of a run stopped on request.
inline constexpr std::string_view k_stopped_operation = "batch.stopped";

/// What the caller lends a run: a hook called once after every record (from the worker that did
/// it), and a question the calling thread asks between its records, at most every 50 ms; when it
/// answers yes the records not yet started are skipped and `stopped` is set.
struct RunControl {
  std::function<void()> after_record;
  std::function<bool()> stop_requested;
  bool stopped = false;
};

/// One run's settings, resolved by the operation.
struct RunSettings {
  std::optional<std::uint64_t> n_jobs;
  bool progress_bar = false;
  std::string_view message;  // the bar's text
  RunControl* control = nullptr;
};

/// `per_record(i)` for every index in [0, count), results in index order. A worker count of 0 fails
/// before any record; a stopped run fails with one record {operation "batch.stopped"} after the
/// records already started have finished.
template <class Out, class F>
[[nodiscard]] Result<std::vector<Out>, BatchValidationError> map_records(std::size_t count, const RunSettings& settings,
                                                                         F&& per_record) {
  auto bar = make_progress_bar(settings.progress_bar, count, settings.message);
  QM_TRY_VOID(check_n_jobs(settings.n_jobs));
  std::vector<std::optional<Out>> slots(count);
  RunControl* control = settings.control;
  const bool can_stop = control != nullptr && static_cast<bool>(control->stop_requested);
  const bool has_hook = control != nullptr && static_cast<bool>(control->after_record);
  std::atomic<bool> stop{false};
  const std::thread::id caller = std::this_thread::get_id();
  std::uint64_t next_poll = platform::monotonic_ns() + k_stop_poll_interval_ns;  // the calling thread's only
  for_each_index(settings.n_jobs, count, [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (can_stop && std::this_thread::get_id() == caller) {
      const std::uint64_t now = platform::monotonic_ns();
      if (now >= next_poll) {
        next_poll = now + k_stop_poll_interval_ns;
        if (control->stop_requested()) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
    slots[i].emplace(per_record(i));
    if (has_hook) control->after_record();
    if (bar) bar->inc();
  });
  if (bar) bar->finish();
  if (stop.load()) {
    control->stopped = true;
    return fail(new_error_with_message(k_stopped_operation, "the run was stopped before every record was processed"));
  }
  std::vector<Out> out;
  out.reserve(count);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace quillmere::batch
