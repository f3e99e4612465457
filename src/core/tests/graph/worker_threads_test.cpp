/*
 * Runs resolve_thread_count over a table of signed requests: positive ones come back unchanged as
 * an unsigned count, while zero and negatives fail with one of two error alternatives.
 */
#include "quillmere/core/graph/worker_threads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillmere::core {
namespace {

TEST(ResolveThreadCount, PositiveRequestsPassAndTheRestAreRefused) {
  struct Case {
    std::int32_t request;
    std::uint32_t count;  // 0: refused
    bool negation;        // refused as UndefinedSignedNegation, else as unavailable
  };
  // The minimum has its own error because its negation does not fit in int32_t; min + 1 negates to
  // 2147483647, so it is refused the same way as 0 and -1.
  const Case cases[] = {
      {1, 1, false},
      {4, 4, false},
      {std::numeric_limits<std::int32_t>::max(), 2147483647U, false},
      {0, 0, false},
      {-1, 0, false},
      {std::numeric_limits<std::int32_t>::min() + 1, 0, false},
      {std::numeric_limits<std::int32_t>::min(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto got = resolve_thread_count(c.request);
    if (c.count != 0) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.count);
      continue;
    }
    ASSERT_FALSE(got);
    if (c.negation) {
      EXPECT_NE(got.error().get_if<ThreadCountError::UndefinedSignedNegation>(), nullptr);
    } else {
      // The message below is compared word for word, platform name included.
      const auto* unavailable = got.error().get_if<ThreadCountError::AutomaticObservationUnavailable>();
      ASSERT_NE(unavailable, nullptr);
      EXPECT_EQ(got.error().message(),
                "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count");
    }
  }
}

}  // namespace
}  // namespace quillmere::core
