/*
 * Builds the run-level error of a batch from its record errors. Every failure here, including a
 * lone bad argument or a zero worker count, goes through `validation_error`, so its count and
 * suffix agree with the records it holds.
 */
#include "quillmere/batch/errors.hpp"

#include <optional>
#include <utility>

namespace quillmere::batch {

BatchValidationError validation_error(std::vector<BatchRecordError> record_errors) {
  std::string suffix;
  if (!record_errors.empty()) {
    const BatchRecordError& first = record_errors.front();
    suffix.append("; first error at ").append(first.operation).append(": ").append(first.message_);
  }
  // Count and suffix are taken before the list is moved below; afterwards neither its size nor
  // `first` may be relied on.
  const auto count = static_cast<std::uint64_t>(record_errors.size());
  return BatchValidationError{
      .errors = count, .record_errors = std::move(record_errors), .message_suffix = std::move(suffix)};
}

Result<void, BatchValidationError> apply_batch_error_mode(std::vector<BatchRecordError> record_errors,
                                                          BatchErrorMode mode) {
  if (mode == BatchErrorMode::Keep || record_errors.empty()) return {};
  return fail(validation_error(std::move(record_errors)));
}

BatchValidationError new_error_with_message(std::string_view name, std::string_view message) {
  std::vector<BatchRecordError> one;
  one.push_back(
      BatchRecordError{.index = 0, .operation = name, .message_ = std::string(message), .source_ = std::nullopt});
  return validation_error(std::move(one));
}

Result<void, BatchValidationError> check_n_jobs(std::optional<std::uint64_t> n_jobs) {
  // An unset count passes; only an explicit 0 is refused.
  if (n_jobs && *n_jobs == 0) return fail(new_error_with_message(k_n_jobs_operation, k_n_jobs_message));
  return {};
}

}  // namespace quillmere::batch
