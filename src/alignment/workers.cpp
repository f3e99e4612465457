// The thread-count refusal and the hand-over to the platform's scoped threads.
#include "quillmere/alignment/workers.hpp"

#include <memory>

#include "quillmere/core/graph/worker_threads.hpp"

#include "quillmere/platform/scoped_threads.hpp"

namespace quillmere::alignment {

// Turns a requested thread count into a worker count, or wraps the refusal in an AlignmentError,
// and hands the work to the platform's scoped threads. A shared pointer holds the thread-count
// error, so copies of the AlignmentError can share it.
Result<std::size_t, errors::AlignmentError> resolve_workers(std::int32_t num_threads) {
  auto count = core::resolve_thread_count(num_threads);
  if (!count) {
    // The error is moved out of `count`, which must not be read again afterwards.
    return fail(errors::AlignmentError::ThreadSelection{
        errors::ThreadSelectionError{std::make_shared<const errors::ThreadCountError>(std::move(count).error())}});
  }
  return static_cast<std::size_t>(*count);
}

namespace detail {
std::vector<bool> run_workers(std::size_t count, const std::function<void(std::size_t)>& work) {
  return platform::run_scoped_threads(count, work);
}
}  // namespace detail

}  // namespace quillmere::alignment
