// Tests of the platform services that can fail in ways worth catching.
#include "quillmere/platform/platform.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace qp = quillmere::platform;

TEST(Platform, EnvDistinguishesUnsetFromEmpty) {
  ::setenv("QM_PLATFORM_TEST_EMPTY", "", 1);
  ::unsetenv("QM_PLATFORM_TEST_UNSET");
  EXPECT_EQ(qp::env("QM_PLATFORM_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(qp::env("QM_PLATFORM_TEST_UNSET"), std::nullopt);
}

TEST(Platform, RandomBytesAreNotAllZero) {
  std::array<std::byte, 64> buf{};
  ASSERT_TRUE(qp::random_bytes(buf));
  bool any = false;
  for (auto b : buf) any = any || b != std::byte{0};
  EXPECT_TRUE(any);
}

TEST(Platform, FileRoundTripKeepsBinaryData) {
  auto dir = std::filesystem::temp_directory_path() / "qm_platform_test" / "nested";
  ASSERT_TRUE(qp::create_directories(dir.string()));
  auto path = (dir / "data.bin").string();
  std::string data("a\0b\r\nc", 6);
  ASSERT_TRUE(qp::write_file(path, data));
  auto back = qp::read_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
  EXPECT_EQ(qp::file_size(path).value_or(0), 6u);
}

TEST(Platform, MissingFileReportsErrnoAndPath) {
  auto r = qp::read_file("/nonexistent/qm/file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_EQ(r.error().path, "/nonexistent/qm/file");
}

TEST(Platform, ProcessorCountIsPositive) { EXPECT_GE(qp::processor_count(), 1u); }
