// Result helpers: early returns through QM_TRY and wrapping an inner error as a variant.
#include "quillmere/errors/result.hpp"

#include <gtest/gtest.h>

#include "quillmere/errors/model.gen.hpp"

namespace quillmere::errors {
namespace {

// Gives 3 or fails with AdjacencyMismatch, so the helpers below can be run down both paths.
Result<std::uint64_t, TopologyError> atom_count(bool ok) {
  if (!ok) return fail(TopologyError::AdjacencyMismatch{});
  return 3;
}

Result<std::uint64_t, TopologyError> doubled(bool ok) {
  // On success n becomes 3 and the function gives 6; on failure the error leaves doubled here and
  // the next line does not run.
  QM_TRY(std::uint64_t n, atom_count(ok));
  return 2 * n;
}

Result<void, TopologyError> check(bool ok) {
  // Passes on the error and drops the value.
  QM_TRY_VOID(atom_count(ok));
  return {};
}

TEST(Result, TryPassesValuesOnAndReturnsErrorsEarly) {
  EXPECT_EQ(*doubled(true), 6u);
  auto failed = doubled(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), "AdjacencyMismatch");
  EXPECT_TRUE(check(true));
  EXPECT_FALSE(check(false));
}

TEST(Result, WrapAsKeepsTheInnerErrorAsPayload) {
  auto wrapped = wrap_as<TopologyEditError::InvalidResult>(atom_count(false));
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "invalid edited topology: adjacency does not match topology");
  ASSERT_NE(wrapped.error().get_if<TopologyEditError::InvalidResult>(), nullptr);
  // A success keeps its value through the wrapping, and a void result can be wrapped as well.
  EXPECT_EQ(*wrap_as<TopologyEditError::InvalidResult>(atom_count(true)), 3u);
  EXPECT_TRUE(wrap_as<TopologyEditError::InvalidSource>(check(true)));
  EXPECT_FALSE(wrap_as<TopologyEditError::InvalidSource>(check(false)));
}

TEST(ResultDeathTest, AssertStopsWithTheCondition) {
  // The expected text is a regular expression, so the plus sign is escaped.
  EXPECT_DEATH(QM_ASSERT(1 + 1 == 3), "internal invariant broken: 1 \\+ 1 == 3");
}

}  // namespace
}  // namespace quillmere::errors
