// POSIX and standard-library implementations of the platform services.
#include "quillmere/platform/platform.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace quillmere::platform {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::uint64_t monotonic_ns() noexcept {
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

std::int64_t system_time_ns() noexcept {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

bool random_bytes(std::span<std::byte> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t processor_count() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

std::string IoFailure::message() const { return std::strerror(code); }

namespace {
IoFailure from_errno(const std::string& path) { return IoFailure{errno, path}; }
IoFailure from_ec(const std::error_code& ec, const std::string& path) { return IoFailure{ec.value(), path}; }
}  // namespace

std::expected<std::string, IoFailure> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::unexpected(from_errno(path));
  std::string data;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool failed = std::ferror(f) != 0;
  int code = errno;
  std::fclose(f);
  if (failed) return std::unexpected(IoFailure{code, path});
  return data;
}

std::expected<std::string, IoFailure> read_file_range(const std::string& path, std::uint64_t offset,
                                                      std::uint64_t max_bytes) {
  // Closes the descriptor on every way out.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(from_errno(path));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(from_errno(path));
  // The reservation is bounded by what the file holds, so a wrong length cannot ask for more.
  const auto size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
  std::string data;
  if (offset < size) data.reserve(static_cast<std::size_t>(std::min(max_bytes, size - offset)));
  char buf[1 << 16];
  std::uint64_t done = 0;
  while (done < max_bytes) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, max_bytes - done));
    const ssize_t n = ::pread(file.fd, buf, want, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(path));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  return data;
}

std::expected<void, IoFailure> write_file(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::unexpected(from_errno(path));
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  int code = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) return std::unexpected(IoFailure{code == 0 ? EIO : code, path});
  return {};
}

std::expected<void, IoFailure> replace_file(const std::string& path, std::string_view data) {
  // The temporary sits beside the target so that the rename stays on one file system.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::array<std::byte, 8> noise{};
    if (!random_bytes(noise)) return std::unexpected(IoFailure{EIO, path});
    std::uint64_t tag = 0;
    std::memcpy(&tag, noise.data(), sizeof tag);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(tag));
    temp = dir + "." + base + suffix + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(from_errno(path));
  }
  if (fd < 0) return std::unexpected(IoFailure{EEXIST, path});
  auto give_up = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(IoFailure{code == 0 ? EIO : code, path});
  };
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return give_up(errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoFailure{code == 0 ? EIO : code, path});
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoFailure{code, path});
  }
  return {};
}

std::expected<std::uint64_t, IoFailure> file_size(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(from_ec(ec, path));
  return static_cast<std::uint64_t>(n);
}

std::expected<std::string, IoFailure> full_path(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(from_ec(ec, path));
  return p.lexically_normal().string();
}

std::expected<void, IoFailure> create_directories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(from_ec(ec, path));
  return {};
}

void write_stderr_line(std::string_view line) noexcept {
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace quillmere::platform
