// A file read by position, for many readers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "quillmere/platform/platform.hpp"

namespace quillmere::platform {

/// A file open for reading in which every read names its own offset, so any number of threads may
/// read one open file at once; closed when the value goes away.
class PositionedFile {
 public:
  [[nodiscard]] static std::expected<PositionedFile, IoFailure> open(const std::string& path);
  PositionedFile(PositionedFile&& other) noexcept;
  PositionedFile& operator=(PositionedFile&& other) noexcept;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  ~PositionedFile();

  /// Up to `out.size()` bytes from byte `offset` into `out`, fewer only where the file ends.
  /// Interrupted reads are retried.
  [[nodiscard]] std::expected<std::size_t, IoFailure> read_at(std::uint64_t offset, std::span<char> out) const;

 private:
  PositionedFile(int fd, std::string path) noexcept : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace quillmere::platform
