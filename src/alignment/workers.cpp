// The thread-count refusal and the hand-over to the platform's scoped threads.
#include "quillmere/alignment/workers.hpp"

#include <limits>
#include <memory>

#include "quillmere/platform/scoped_threads.hpp"

namespace quillmere::alignment {

errors::AlignmentError thread_selection_error(std::int32_t num_threads) {
  using errors::ThreadCountError;
  if (num_threads == std::numeric_limits<std::int32_t>::min()) {
    return errors::AlignmentError::ThreadSelection{
        std::make_shared<const ThreadCountError>(ThreadCountError::UndefinedSignedNegation{})};
  }
  return errors::AlignmentError::ThreadSelection{std::make_shared<const ThreadCountError>(
      ThreadCountError::AutomaticObservationUnavailable{.platform = platform::platform_name()})};
}

namespace detail {
std::vector<bool> run_workers(std::size_t count, const std::function<void(std::size_t)>& work) {
  return platform::run_scoped_threads(count, work);
}
}  // namespace detail

}  // namespace quillmere::alignment
