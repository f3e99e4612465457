// The error policy of batch operations and the run-level failures every batch runner builds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/batch.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/shared_error.hpp"

namespace quillmere::batch {

using errors::BatchRecordError;
using errors::BatchValidationError;

/// What a batch call does with failed records: RAISE fails the call with one error over all of
/// them (the default everywhere), KEEP leaves them in the result as error records.
enum class BatchErrorMode : std::uint8_t { Raise = 0, Keep = 1 };

/// The operation id of worker-count failures.
inline constexpr std::string_view k_n_jobs_operation = "n_jobs";
inline constexpr std::string_view k_n_jobs_message = "n_jobs must be >= 1";

/// The error over `record_errors` (in record order): their count, and the first one quoted in the
/// suffix "; first error at {operation}: {message}" (empty when there is none).
[[nodiscard]] BatchValidationError validation_error(std::vector<BatchRecordError> record_errors);

/// The mode's decision on an already collected failure list: KEEP and an empty list succeed.
[[nodiscard]] Result<void, BatchValidationError> apply_batch_error_mode(std::vector<BatchRecordError> record_errors,
                                                                        BatchErrorMode mode);

/// The record {index, operation, the error's text} that keeps `error` itself as its source.
template <class E>
[[nodiscard]] BatchRecordError record_error(std::uint64_t index, std::string_view operation, E error) {
  std::string message = error.message();
  return BatchRecordError{.index = index,
                          .operation = operation,
                          .message_ = std::move(message),
                          .source_ = errors::SharedError::of(std::move(error))};
}

/// The run-level error for a bad argument: one record {index 0, operation `name`, `message`}.
[[nodiscard]] BatchValidationError new_error_with_message(std::string_view name, std::string_view message);

/// The worker-count check every runner makes before it processes a record.
[[nodiscard]] Result<void, BatchValidationError> check_n_jobs(std::optional<std::uint64_t> n_jobs);

}  // namespace quillmere::batch
