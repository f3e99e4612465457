// Tests of the platform services that can fail in ways worth catching.
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(Platform, PositionedReadsStopAtTheEndOfTheFile) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_platform_positioned.bin").string();
  ASSERT_TRUE(qp::write_file(path, "0123456789"));
  auto file = qp::InputFile::open(path);
  ASSERT_TRUE(file);
  struct Case {
    std::uint64_t offset;
    std::size_t want;
    std::string_view got;
  };
  for (const Case c : {Case{2, 3, "234"}, Case{0, 3, "012"}, Case{7, 8, "789"}, Case{10, 4, ""}, Case{50, 4, ""}}) {
    std::string out(c.want, '-');
    auto n = file->read_at(c.offset, out);
    ASSERT_TRUE(n);
    EXPECT_EQ(out.substr(0, *n), c.got) << "from " << c.offset;
  }
  std::filesystem::remove(path);
  auto gone = qp::InputFile::open(path);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, ENOENT);
  EXPECT_EQ(gone.error().path, path);
}

// A read that takes lines holds no more than the line limit of a file without line breaks; a line
// of exactly the limit is read, one byte more is refused, and so is a device that never ends.
TEST(Platform, LineReadsStopAtALineOverTheLimit) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_platform_long_line.txt").string();
  const auto limit = static_cast<std::size_t>(qp::k_text_line_limit);
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"a\n" + std::string(limit, 'x') + "\nb\n", true},
      {"a\n" + std::string(limit, 'x'), true},
      {"a\n" + std::string(limit + 1, 'x') + "\nb\n", false},
      {std::string(limit + 1, 'x'), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qp::write_file(path, c.text));
    auto lines = qp::read_file(path, true);
    EXPECT_EQ(lines.has_value(), c.read) << c.text.size();
    if (!lines) {
      EXPECT_EQ(lines.error().kind(), qp::IoErrorKind::InvalidData);
      EXPECT_EQ(lines.error().message(), qp::k_line_too_long_message);
    }
    EXPECT_EQ(qp::read_file(path).value_or("").size(), c.text.size());
  }
  // Past the limit a text that may hold long lines is read on to its end.
  const auto json = [](std::string_view read) noexcept { return read.starts_with("{"); };
  ASSERT_TRUE(qp::write_file(path, "{" + std::string(limit + 1, ' ') + "}"));
  EXPECT_EQ(qp::read_file(path, true, json).value_or("").size(), limit + 3);
  std::filesystem::remove(path);
  auto zero = qp::read_file("/dev/zero", true);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), qp::k_line_too_long_message);
}

// A FIFO that no writer holds is refused at once on both ways of reading a file, where it would
// read as empty; one a writer holds reads whole, its first byte too.
TEST(Platform, FifosAreReadOnlyWhileAWriterHoldsThem) {
  const auto fifo =
      (std::filesystem::temp_directory_path() / ("qm_platform_fifo_" + std::to_string(::getpid()))).string();
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto whole = qp::read_file(fifo);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind(), qp::IoErrorKind::NotConnected);
  EXPECT_EQ(whole.error().message(), qp::k_fifo_without_writer_message);
  EXPECT_EQ(whole.error().path, fifo);
  auto opened = qp::InputFile::open(fifo);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), qp::k_fifo_without_writer_message);

  const std::string text = "first line\nsecond line\n";
  for (const bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "InputFile" : "read_file");
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the reader
      if (fd < 0) return;
      std::ignore = ::write(fd, text.data(), text.size());
      ::close(fd);
    });
    // The writer holds the FIFO once a reader opens it; until then a reader is refused, so it tries
    // again after a pause.
    std::string got;
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (forward) {
        auto f = qp::InputFile::open(fifo);
        if (!f) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        std::array<char, 4> piece{};
        while (auto n = f->read(piece)) {
          if (*n == 0) break;
          got.append(piece.data(), *n);
        }
      } else {
        auto r = qp::read_file(fifo);
        if (!r) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        got = *r;
      }
      break;
    }
    writer.join();
    EXPECT_EQ(got, text);
  }
  std::filesystem::remove(fifo);
}

TEST(Platform, ProcessorCountIsPositive) { EXPECT_GE(qp::processor_count(), 1u); }

TEST(Platform, ErrnoValuesMapToTheirKinds) {
  using K = qp::IoErrorKind;
  const std::pair<int, K> cases[] = {
      {ENOENT, K::NotFound},
      {EACCES, K::PermissionDenied},
      {EPERM, K::PermissionDenied},
      {EEXIST, K::AlreadyExists},
      {ENOTDIR, K::NotADirectory},
      {EISDIR, K::IsADirectory},
      {ENOSPC, K::StorageFull},
      {EINTR, K::Interrupted},
      {EROFS, K::ReadOnlyFilesystem},
      {ENOTEMPTY, K::DirectoryNotEmpty},
      {EPIPE, K::BrokenPipe},
      {EXDEV, K::CrossesDevices},
      {ENAMETOOLONG, K::InvalidFilename},
      {EAGAIN, K::WouldBlock},
      {EMFILE, K::TooManyOpenFiles},
      {ENOMEM, K::OutOfMemory},
      {EINVAL, K::InvalidInput},
      {EDOM, K::Uncategorized},
      {0, K::Uncategorized},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(qp::io_error_kind(code), kind) << "errno " << code;
}

// Whole-file writes replace the file only once every byte is written: what a reader of the path sees
// is the old file or the new one, and a failed write leaves no stray file behind.
class PlatformWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm_platform_write_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(PlatformWrite, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const auto path = (dir_ / "out.txt").string();
  ASSERT_TRUE(qp::replace_file(path, "a much longer first version"));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  ASSERT_TRUE(qp::replace_file(path, "short"));
  EXPECT_EQ(*qp::read_file(path), "short");
  EXPECT_EQ(
      std::filesystem::status(path).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PlatformWrite, WritesThroughASymbolicLink) {
  const auto target = dir_ / "target.txt";
  const auto link = dir_ / "link.txt";
  ASSERT_TRUE(qp::replace_file(target.string(), "old"));
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(qp::replace_file(link.string(), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*qp::read_file(target.string()), "new");
}

TEST_F(PlatformWrite, NeverCreatesParentDirectories) {
  const auto path = (dir_ / "missing" / "out.txt").string();
  auto r = qp::replace_file(path, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_EQ(r.error().kind(), qp::IoErrorKind::NotFound);
  EXPECT_EQ(r.error().path, path);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(PlatformWrite, AFailedWriteKeepsTheOldFile) {
  // /dev/full accepts no bytes, so the device case goes in place and fails; a regular file's
  // replacement fails before the rename when the directory refuses the new file.
  auto full = qp::replace_file("/dev/full", "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), qp::IoErrorKind::StorageFull);
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  const auto path = (dir_ / "kept.txt").string();
  ASSERT_TRUE(qp::replace_file(path, "old"));
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto r = qp::replace_file(path, "new");
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qp::IoErrorKind::PermissionDenied);
  EXPECT_EQ(*qp::read_file(path), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST(Platform, Utf8FileReadRefusesOtherBytes) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_platform_bad_utf8.txt").string();
  ASSERT_TRUE(qp::write_file(path, "ok\n\xff\xfe\n"));
  auto r = qp::read_utf8_file(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 0);
  EXPECT_EQ(r.error().kind(), qp::IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
}

// The validator skips ASCII a word at a time: a bad or cut sequence must be found at its own byte
// whatever the length of the ASCII run before it, and whatever follows it.
TEST(Platform, Utf8FailuresAreFoundAfterAnyAsciiRun) {
  struct Case {
    const char* tail;
    std::optional<std::uint8_t> error_len;
  };
  const Case cases[] = {
      {"\xff"
       "abcdefghijkl",
       1},                       // never a lead byte
      {"\xc3(abcdefghijkl", 1},  // lead byte, then no continuation
      {"\xe2\x82"
       "abcdefghijkl",
       2},  // three-byte sequence cut after two
      {"\xed\xa0\x80"
       "abcdefghijkl",
       1},                         // a surrogate
      {"\xe2\x82", std::nullopt},  // the text ends inside a sequence
  };
  for (std::size_t run = 0; run <= 17; ++run) {
    const std::string ascii(run, 'a');
    EXPECT_FALSE(qp::check_utf8(ascii + "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" + ascii)) << run;
    for (const Case& c : cases) {
      const auto failure = qp::check_utf8(ascii + c.tail);
      ASSERT_TRUE(failure) << run << " " << c.tail;
      EXPECT_EQ(*failure, (qp::Utf8Failure{run, c.error_len})) << run << " " << c.tail;
    }
  }
}

namespace {
std::vector<std::string> g_sunk;
void sink_line(std::string_view line) noexcept { g_sunk.emplace_back(line); }
}  // namespace

// Warnings go to standard error until a host installs its sink, one line each, the trailing newline
// many callers write dropped; uninstalling goes back to standard error.
TEST(Platform, WarningsGoToTheInstalledSinkElseStandardError) {
  ::testing::internal::CaptureStderr();
  qp::warn("before\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "before\n");
  g_sunk.clear();
  qp::set_warning_sink(&sink_line);
  ::testing::internal::CaptureStderr();
  qp::warn("to the sink\n");
  qp::warn("no newline");
  qp::set_warning_sink(nullptr);
  qp::warn("after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
  EXPECT_EQ(g_sunk, (std::vector<std::string>{"to the sink", "no newline"}));
}
