// Worker-thread count: the one rule every call on worker threads applies to its request.
#include "quillmere/core/graph/worker_threads.hpp"

#include <limits>

#include <tbb/task_arena.h>

namespace quillmere::core {

Result<std::uint32_t, ThreadCountError> resolve_thread_count(std::int32_t request) {
  if (request > 0) return static_cast<std::uint32_t>(request);
  if (request == std::numeric_limits<std::int32_t>::min()) return fail(ThreadCountError::UndefinedSignedNegation{});
  // The platform the rule was written for has no list of online processors to count, so an
  // automatic request is refused the same way everywhere: results never depend on the machine.
  return fail(ThreadCountError::AutomaticObservationUnavailable{.platform = k_automatic_count_platform});
}

Result<void, ThreadCountError> run_with_workers(std::int32_t request, const std::function<void(std::uint32_t)>& work) {
  QM_TRY(const std::uint32_t count, resolve_thread_count(request));
  // The pool's size is a signed int; a larger request cannot be honoured any better than this.
  const int slots = count > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
                        ? std::numeric_limits<int>::max()
                        : static_cast<int>(count);
  tbb::task_arena arena(slots);
  arena.execute([&] { work(count); });
  return {};
}

}  // namespace quillmere::core
