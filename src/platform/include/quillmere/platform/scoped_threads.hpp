// Scoped worker threads with a fixed stack reservation, created and joined inside one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quillmere::platform {

/// The stack reservation of a scoped worker thread.
inline constexpr std::size_t k_worker_stack_bytes = std::size_t{2} << 20;

/// Starts `count` threads with `k_worker_stack_bytes` of stack each, runs `work(w)` on thread w,
/// and joins them in start order before returning. Entry w of the result is true when thread w ran
/// `work` to its end; it is false when the thread could not be started or `work` ended by an
/// exception (which is caught on that thread). The caller's data may be read in place.
std::vector<bool> run_scoped_threads(std::size_t count, const std::function<void(std::size_t)>& work);

/// How one scoped worker ended.
enum class WorkerEnd : std::uint8_t { Finished, Failed, NotStarted };

struct ScopedThreadsRun {
  std::vector<WorkerEnd> ends;  // one per requested thread, in start order (none: see below)
  int spawn_error = 0;          // the error number of the refused creation; 0 when all started
};

/// `run_scoped_threads` for callers that report a refused creation: at the first thread the system
/// refuses, no further thread is started; the started ones are joined before returning. A count
/// too large to keep the threads' records starts none: `ENOMEM` and no ends.
ScopedThreadsRun run_scoped_threads_reporting(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace quillmere::platform
