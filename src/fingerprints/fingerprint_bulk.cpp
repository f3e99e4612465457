// The refusals of the bulk driver that need no template.
#include "quillmere/fingerprints/fingerprint_bulk.hpp"

#include <cstring>
#include <limits>

namespace quillmere::fingerprints {

errors::ThreadCountError refused_thread_count(std::int32_t num_threads) {
  using errors::ThreadCountError;
  if (num_threads == std::numeric_limits<std::int32_t>::min()) return ThreadCountError::UndefinedSignedNegation{};
  // The platform named is the one whose automatic count the rule was written for; no platform
  // reads a processor count for bulk fingerprints.
  return ThreadCountError::AutomaticObservationUnavailable{.platform = "windows"};
}

namespace detail {
BulkWorkerFailure spawn_failure(int error_number) {
  return BulkWorkerFailure{BulkWorkerFailure::Kind::ThreadSpawn, errors::OsError{error_number, std::strerror(error_number)}};
}
}  // namespace detail

}  // namespace quillmere::fingerprints
