// Worker-thread count: the one rule every call on worker threads applies to its request.
#include "quillmere/core/graph/worker_threads.hpp"

#include <limits>

namespace quillmere::core {

Result<std::uint32_t, ThreadCountError> resolve_thread_count(std::int32_t request) {
  if (request > 0) return static_cast<std::uint32_t>(request);
  if (request == std::numeric_limits<std::int32_t>::min()) return fail(ThreadCountError::UndefinedSignedNegation{});
  // The platform the rule was written for has no list of online processors to count, so an
  // automatic request is refused the same way everywhere: results never depend on the machine.
  return fail(ThreadCountError::AutomaticObservationUnavailable{.platform = k_automatic_count_platform});
}

}  // namespace quillmere::core
