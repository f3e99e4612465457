// Golden texts of errors: each case names an error and the message and debug form it must print.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "quillmere/errors/error_ref.hpp"

namespace quillmere::test_support {

struct GoldenError {
  errors::ErrorRef error;
  std::string_view message;
  std::string_view debug;
};

/// Expects every case's message and debug form, naming the case by its debug form on failure.
inline void expect_golden(std::span<const GoldenError> cases) {
  for (const GoldenError& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

inline void expect_golden(std::initializer_list<GoldenError> cases) {
  expect_golden(std::span<const GoldenError>(cases.begin(), cases.size()));
}

}  // namespace quillmere::test_support
