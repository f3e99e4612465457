// Small helpers the attempt, its minimisations, its checks and the workers share.
#pragma once

#include <chrono>

#include "quillmere/conformer/dg_field.hpp"
#include "quillmere/conformer/run_records.hpp"

namespace quillmere::conformer::detail {

[[nodiscard]] inline bool deadline_passed(const Deadline& deadline) {
  return deadline && std::chrono::steady_clock::now() > *deadline;
}

[[nodiscard]] inline Result<void, EmbeddingError> count_failure(bool track, EmbedFailureCounts& counts,
                                                                EmbedFailureKind kind) {
  return record_embedding_failure(track, counts, static_cast<std::size_t>(kind));
}

}  // namespace quillmere::conformer::detail
