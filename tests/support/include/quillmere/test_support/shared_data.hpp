// Where the tests find their files: the source tree (its fixtures) and the shared data folder beside
// it. A test that needs the shared data skips when it is absent, except under CI=true, where the
// folder is always there and its absence is a fault of the run, so the test fails instead.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace quillmere::test_support {

/// The source tree: `QM_SOURCE_DIR` from the environment (CTest sets it), else the nearest folder
/// above the running executable that holds the tree. Found at run time, so that no compile step
/// names the clone's folder and a compile cache serves every clone.
[[nodiscard]] const std::filesystem::path& source_dir();

/// True when a missing shared data file must fail the test rather than skip it (CI=true).
[[nodiscard]] bool shared_data_required();

}  // namespace quillmere::test_support

/// Skips the test when `absent` holds, or fails it under CI=true; `what` names the missing data.
#define QM_SKIP_WITHOUT_SHARED_DATA(absent, what)                                            \
  do {                                                                                       \
    if (absent) {                                                                            \
      if (::quillmere::test_support::shared_data_required()) FAIL() << what << " (CI=true)"; \
      GTEST_SKIP() << what;                                                                  \
    }                                                                                        \
  } while (0)
