// Record errors, the error mode and the run-level errors: texts, debug forms and the shared source.
#include <gtest/gtest.h>

#include "quillmere/batch/errors.hpp"
#include "quillmere/errors/alignment.gen.hpp"

namespace quillmere::batch {
namespace {

// Builds errors by hand or through the library's own constructors and compares them with exact
// strings, so a change of wording in a message or debug form fails here. The helper leaves source_
// empty, and the one test that needs a cause sets it afterwards. The error-mode test feeds the
// same two failures in under both modes, so the mode alone decides whether the call succeeds.
BatchRecordError record(std::uint64_t index, std::string_view operation, std::string message) {
  return BatchRecordError{
      .index = index, .operation = operation, .message_ = std::move(message), .source_ = std::nullopt};
}

TEST(BatchErrors, DisplayTexts) {
  EXPECT_EQ(record(4, "batch.sanitize", "boom").message(), "batch.sanitize at 4: boom");
  EXPECT_EQ(new_error_with_message("n_jobs", "n_jobs must be >= 1").message(),
            "batch validation failed with 1 errors; first error at n_jobs: n_jobs must be >= 1");
  // With no record errors there is nothing to quote, so the "; first error at" part is left out
  // instead of being printed blank.
  EXPECT_EQ(validation_error({}).message(), "batch validation failed with 0 errors");
}

TEST(BatchErrors, RaiseQuotesTheFirstOfAllFailuresKeepAndNoneSucceed) {
  std::vector<BatchRecordError> two{record(1, "batch.from_smiles_list", "first"),
                                    record(3, "batch.from_smiles_list", "second")};
  // The list is passed without a move because it is compared with the returned errors below and
  // then used again under Keep.
  auto raised = apply_batch_error_mode(two, BatchErrorMode::Raise);
  ASSERT_FALSE(raised);
  // The count covers both failures, while the message quotes just the first in list order, the one
  // at index 1.
  EXPECT_EQ(raised.error().errors, 2U);
  EXPECT_EQ(raised.error().record_errors, two);
  EXPECT_EQ(raised.error().message(),
            "batch validation failed with 2 errors; first error at batch.from_smiles_list: first");
  EXPECT_TRUE(apply_batch_error_mode(two, BatchErrorMode::Keep));
  EXPECT_TRUE(apply_batch_error_mode({}, BatchErrorMode::Raise));
}

TEST(BatchErrors, SourceIsSharedByCopiesAndReportedAsTheCause) {
  BatchRecordError with_source = record(0, "batch.sanitize", "no conformers");
  with_source.source_ = errors::SharedError::of(errors::AlignmentError{errors::AlignmentError::NoConformers{}});
  const BatchRecordError copy = with_source;
  // Two owners, with_source and copy: copying a record adds an owner of the same cause.
  EXPECT_EQ(copy.source_->use_count(), 2);
  const errors::ErrorRef cause = errors::ErrorRef::of(copy).source();
  // The cause keeps its concrete type behind the reference, so a caller can ask for the alignment
  // error itself and not merely its text.
  ASSERT_TRUE(cause.is<errors::AlignmentError>());
  EXPECT_EQ(cause.message(), "molecule has no 3D conformers");
  EXPECT_EQ(copy.debug(),
            "BatchRecordError { index: 0, operation: \"batch.sanitize\", message: \"no conformers\", source: "
            "Some(NoConformers) }");
  EXPECT_EQ(record(2, "to_smiles", "x").debug(),
            "BatchRecordError { index: 2, operation: \"to_smiles\", message: \"x\", source: None }");
  EXPECT_FALSE(errors::ErrorRef::of(new_error_with_message("n_jobs", "m")).source());
}

TEST(BatchErrors, ZeroJobsIsRefusedOthersPass) {
  EXPECT_TRUE(check_n_jobs(std::nullopt));
  EXPECT_TRUE(check_n_jobs(1));
  auto zero = check_n_jobs(0);
  ASSERT_FALSE(zero);
  // Using at() makes an empty error list throw, and so fail the test, where an unchecked index
  // would be undefined behaviour.
  EXPECT_EQ(zero.error().record_errors.at(0).operation, "n_jobs");
}

}  // namespace
}  // namespace quillmere::batch
