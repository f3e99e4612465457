// Operating-system services behind one small interface: environment, clocks, random bytes,
// processor count, whole-file reads and writes, and a locked standard-error line writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::platform {

/// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> env(const char* name);

/// Nanoseconds from a steady clock; only differences are meaningful.
std::uint64_t monotonic_ns() noexcept;

/// Nanoseconds since the Unix epoch by the system clock.
std::int64_t system_time_ns() noexcept;

/// Fills `out` from the operating system's random source. Returns false when the source fails.
[[nodiscard]] bool random_bytes(std::span<std::byte> out) noexcept;

/// The number of processors this process may run on; at least 1.
std::size_t processor_count() noexcept;

/// An operating-system failure: the errno value and the path it concerns.
struct IoFailure {
  int code = 0;
  std::string path;
  std::string message() const;  // strerror text
};

[[nodiscard]] std::expected<std::string, IoFailure> read_file(const std::string& path);
/// At most `max_bytes` bytes of the file from byte `offset`; fewer when the file ends first (no
/// error). The file is opened for the call and closed on every path; interrupted reads are retried.
[[nodiscard]] std::expected<std::string, IoFailure> read_file_range(const std::string& path, std::uint64_t offset,
                                                                   std::uint64_t max_bytes);
[[nodiscard]] std::expected<void, IoFailure> write_file(const std::string& path, std::string_view data);
/// Writes `data` to a new file beside `path` and renames it over `path`, so that a failure leaves
/// any earlier file whole and no partial file behind. The failure names `path`.
[[nodiscard]] std::expected<void, IoFailure> replace_file(const std::string& path, std::string_view data);
[[nodiscard]] std::expected<std::uint64_t, IoFailure> file_size(const std::string& path);
[[nodiscard]] std::expected<std::string, IoFailure> full_path(const std::string& path);
[[nodiscard]] std::expected<void, IoFailure> create_directories(const std::string& path);

/// Writes `line` and a newline to standard error as one unit, so lines from several threads never
/// interleave.
void write_stderr_line(std::string_view line) noexcept;

}  // namespace quillmere::platform
