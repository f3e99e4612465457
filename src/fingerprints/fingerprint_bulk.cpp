// The part of the bulk driver that needs no template: the refusal of a worker that cannot start.
#include "quillmere/fingerprints/fingerprint_bulk.hpp"

#include <cstring>

namespace quillmere::fingerprints {

namespace detail {
BulkWorkerFailure spawn_failure(int error_number) {
  return BulkWorkerFailure{BulkWorkerFailure::Kind::ThreadSpawn,
                           errors::OsError{error_number, std::strerror(error_number)}};
}
}  // namespace detail

}  // namespace quillmere::fingerprints
