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
#include <utility>

#include "quillmere/platform/io_error.hpp"

namespace quillmere::platform {

/// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> env(const char* name);

/// Nanoseconds from a steady clock; only differences are meaningful.
std::uint64_t monotonic_ns() noexcept;

/// Fills `out` from the operating system's random source. Returns false when the source fails.
[[nodiscard]] bool random_bytes(std::span<std::byte> out) noexcept;

/// The number of processors this process may run on; at least 1.
std::size_t processor_count() noexcept;

/// An I/O failure and the path it concerns: an errno value, or (code 0) a kind with a fixed message
/// for failures the system does not number, such as a write that accepts no bytes.
struct IoFailure {
  int code = 0;
  std::string path;
  IoErrorKind fixed_kind = IoErrorKind::Other;
  std::string_view fixed_message{};

  [[nodiscard]] IoErrorKind kind() const noexcept { return code != 0 ? io_error_kind(code) : fixed_kind; }
  [[nodiscard]] std::string message() const;  // the system's text for the code, else the fixed message
};

/// The fixed messages of the failures that carry no errno value.
inline constexpr std::string_view k_invalid_utf8_message = "stream did not contain valid UTF-8";
inline constexpr std::string_view k_write_zero_message = "failed to write whole buffer";
/// The most a whole-file read takes: far above any molecule or structure file, and a bound on what
/// a device that never ends (/dev/zero) or a runaway pipe can make the reader hold.
inline constexpr std::uint64_t k_whole_file_limit = std::uint64_t{1} << 30;
inline constexpr std::string_view k_file_too_large_message =
    "file holds more than 1073741824 bytes, the most a whole-file read takes";

/// What identifies a file's contents at one moment: the file (device and inode), its size and its
/// modification time. Two equal identities name the same unchanged file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool regular = false;  // a regular file, which can be read again by position
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The most one line may hold where a reader takes a file as lines: far above any molecule or
/// structure file, and a bound on what a file without line breaks (/dev/zero, a file of one byte
/// repeated) makes the reader hold before it refuses.
inline constexpr std::uint64_t k_text_line_limit = std::uint64_t{1} << 26;
inline constexpr std::string_view k_line_too_long_message =
    "file holds a line longer than 67108864 bytes, the most one line may hold";
/// The failure of opening a FIFO that no writer holds open: read, it would end at once, as an empty
/// file does.
inline constexpr std::string_view k_fifo_without_writer_message =
    "FIFO has no writer: it would read as empty, so it is not read";

/// Files are opened for reading without waiting for a writer, and a FIFO is read only while a
/// writer holds it open: one with none fails at once (kind `NotConnected`), where the open would
/// otherwise wait for a writer or the reads end as for an empty file; reads then block as usual.
/// Says, from the bytes read so far, whether a file whose line passed `k_text_line_limit` is one that
/// may hold such lines (a JSON text, say).
using LongLinesAllowed = bool (*)(std::string_view read) noexcept;
/// The whole file, at most `k_whole_file_limit` bytes (beyond: kind `FileTooLarge`); with
/// `line_limit`, a line (the bytes between two line feeds) of more than `k_text_line_limit` bytes
/// fails as kind `InvalidData` as soon as it is read, unless `long_lines` allows them from there on.
[[nodiscard]] std::expected<std::string, IoFailure> read_file(const std::string& path, bool line_limit = false,
                                                              LongLinesAllowed long_lines = nullptr);
/// The whole file, which must be UTF-8; other bytes fail with kind `InvalidData` and the message
/// "stream did not contain valid UTF-8". `line_limit` as for `read_file`.
[[nodiscard]] std::expected<std::string, IoFailure> read_utf8_file(const std::string& path, bool line_limit = false);
/// Creates or truncates the file at `path` and writes `data`, retrying interrupted writes; a write
/// that takes no bytes fails with kind `WriteZero` ("failed to write whole buffer").
[[nodiscard]] std::expected<void, IoFailure> write_file(const std::string& path, std::string_view data);
/// Replaces the file at `path` by `data` as a whole: the bytes go to a new file beside it, which is
/// renamed over the old one only once every byte is written, so a failed write (a full disk, say)
/// leaves an existing file as it was and no partial file behind. An existing file keeps its
/// permission bits, a symbolic link keeps pointing at the file it names, and a path that is not a
/// regular file (a device, a pipe) is written in place. Parent directories are never created. The
/// failure names `path`. Every file writer of the molecule formats writes through this.
[[nodiscard]] std::expected<void, IoFailure> replace_file(const std::string& path, std::string_view data);
[[nodiscard]] std::expected<std::uint64_t, IoFailure> file_size(const std::string& path);
/// Whether `path` names a directory (after following links); false when it cannot be examined.
[[nodiscard]] bool is_directory(const std::string& path) noexcept;
[[nodiscard]] std::expected<void, IoFailure> create_directories(const std::string& path);
/// A file open for reading, closed when the value goes away; reads it forward in pieces, or by
/// position, where any number of threads may read the one open file at once.
class InputFile {
 public:
  [[nodiscard]] static std::expected<InputFile, IoFailure> open(const std::string& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Up to `out.size()` bytes into `out`; 0 at the end of the file. Interrupted reads are retried.
  [[nodiscard]] std::expected<std::size_t, IoFailure> read(std::span<char> out);
  /// Up to `out.size()` bytes from byte `offset` into `out`, fewer only where the file ends; the
  /// forward position stays where it was. Interrupted reads are retried.
  [[nodiscard]] std::expected<std::size_t, IoFailure> read_at(std::uint64_t offset, std::span<char> out) const;
  /// The open file's identity now.
  [[nodiscard]] std::expected<FileIdentity, IoFailure> identity() const;

 private:
  InputFile(int fd, std::string path, int first) noexcept : fd_(fd), first_(first), path_(std::move(path)) {}
  int fd_ = -1;
  int first_ = -1;  // the byte the FIFO test took, read before the descriptor's own; -1: none
  std::string path_;
};

/// `base` joined with `rest` by the platform's rule: an absolute `rest` replaces `base`.
[[nodiscard]] std::string join_path(std::string_view base, std::string_view rest);

/// Writes `line` and a newline to standard error as one unit, so lines from several threads never
/// interleave. For debug traces; warnings go through `warn`.
void write_stderr_line(std::string_view line) noexcept;

/// Receives each warning line (without its newline). Called on whichever thread warns, so it must
/// be safe to call from several threads at once.
using WarningSink = void (*)(std::string_view line) noexcept;

/// Reports a recoverable problem: one line, without a trailing newline (one is dropped). By
/// default the line goes to standard error; a host that has its own warning machinery (the Python
/// module) installs a sink instead.
void warn(std::string_view line) noexcept;

/// Installs `sink` for every later warning; null restores standard error.
void set_warning_sink(WarningSink sink) noexcept;

}  // namespace quillmere::platform
