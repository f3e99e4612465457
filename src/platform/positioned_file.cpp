/*
 * Opens a file read-only and reads it at offsets the caller gives. Each object owns one
 * descriptor, which becomes -1 when moved from and is closed on destruction or when another is
 * assigned over it. Reads use pread, which leaves the file position untouched, so they do not
 * depend on one another's order.
 */
#include "quillmere/platform/positioned_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmere::platform {

std::expected<PositionedFile, IoFailure> PositionedFile::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoFailure{errno, path});
  return PositionedFile(fd, path);
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PositionedFile::~PositionedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, IoFailure> PositionedFile::read_at(std::uint64_t offset, std::span<char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoFailure{errno, path_});
    }
    // End of file: the count returned is then smaller than `out`, and 0 for an offset past the
    // end.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace quillmere::platform
