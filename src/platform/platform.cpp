// POSIX and standard-library implementations of the platform services.
#include "quillmere/platform/platform.hpp"

#include "quillmere/platform/utf8.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// Wraps the system calls behind file, clock, random and warning services, reporting file failures
// as IoFailure values that carry either an errno or, with code 0, a fixed message. File reads
// start in open_for_reading, which may take one byte off a FIFO; that byte travels on to
// read_descriptor or into an InputFile, which must deliver it before reading more. Whole-file
// writes go either straight to the path or through a temporary file that is renamed over it.
// Warnings go to a sink held in an atomic pointer, or to standard error when it is null.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::uint64_t monotonic_ns() noexcept {
  // The steady clock's starting point is arbitrary, so only differences between two results mean
  // anything.
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

bool random_bytes(std::span<std::byte> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked, so the loop goes on from the first unfilled
    // byte.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t processor_count() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors this thread may run on, which can be fewer than the
  // machine has. The call can fail, for instance when the kernel's mask is larger than cpu_set_t,
  // and then the library's count is used, with its "unknown" answer of 0 turned into 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

std::string IoFailure::message() const {
  return code != 0 ? std::string(std::strerror(code)) : std::string(fixed_message);
}

namespace {
IoFailure from_errno(const std::string& path) { return IoFailure{errno, path}; }
IoFailure from_ec(const std::error_code& ec, const std::string& path) { return IoFailure{ec.value(), path}; }

// Closes the descriptor on every way out.
struct Descriptor {
  // A negative value means there is nothing to close.
  int fd;
  explicit Descriptor(int f) noexcept : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and reports whether the close succeeded (a late write error can surface here).
  bool close_now() noexcept {
    const int r = ::close(fd);
    // Cleared even when the close failed, so the destructor cannot close a number that another
    // open may have been given since.
    fd = -1;
    return r == 0;
  }
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from passing to programs started later with exec; `mode`
    // matters only with O_CREAT and is reduced by the umask.
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens for reading without waiting for a writer (see `read_file`), then reads block again. A FIFO
// is tested with one read while the descriptor does not block: it ends at once when no writer
// holds the FIFO, and a byte it gives is handed back in `first` (-1: none). `info` receives the
// descriptor's status (all zero when it cannot be had).
std::expected<int, IoFailure> open_for_reading(const std::string& path, int& first, struct stat& info) {
  first = -1;
  info = {};
  Descriptor file{open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(from_errno(path));
  // A zeroed status is neither a FIFO nor a regular file, so the code below skips the test read
  // and still restores blocking reads.
  if (::fstat(file.fd, &info) != 0) info = {};
  if (S_ISFIFO(info.st_mode)) {
    char byte = 0;
    ssize_t n = 0;
    do {
      n = ::read(file.fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return std::unexpected(IoFailure{0, path, IoErrorKind::NotConnected, k_fifo_without_writer_message});
    // EAGAIN means that a writer holds the FIFO but has sent nothing yet; that counts as success,
    // with `first` left at -1.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(from_errno(path));
    // Going through unsigned char keeps a 0xFF byte at 255; as a signed char it would become -1,
    // the mark for no byte.
    if (n == 1) first = static_cast<unsigned char>(byte);
  }
  // A regular file's reads never wait, whatever the flag says: two system calls a file saved.
  if (!S_ISREG(info.st_mode)) {
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Passes ownership to the caller: the local Descriptor is left with -1 and closes nothing.
  return std::exchange(file.fd, -1);
}

// Reads `fd` to its end; `info` is its status as `open_for_reading` found it (the size only sizes
// the buffer: a file that grows is still read whole).
std::expected<std::string, IoFailure> read_descriptor(int fd, const std::string& path, int first,
                                                      const struct stat& info, bool line_limit,
                                                      LongLinesAllowed long_lines) {
  std::string data;
  if (info.st_size > 0)
    data.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), k_whole_file_limit)));
  if (first >= 0) data += static_cast<char>(first);
  std::uint64_t run = data.size();  // bytes since the last line feed
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(path));
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // Checked before the append, so `data` never grows past the limit, even when a file is larger
    // than its reported size or a device never ends.
    if (data.size() + got > k_whole_file_limit)
      return std::unexpected(IoFailure{0, path, IoErrorKind::FileTooLarge, k_file_too_large_message});
    if (line_limit) {
      // Only the line open when the piece starts can pass the limit: the others end in the piece.
      const char* feed = static_cast<const char*>(std::memchr(buf, '\n', got));
      if (feed == nullptr) {
        run += got;
      } else {
        run += static_cast<std::size_t>(feed - buf);
        // With `run` at 5 and the piece "ab\ncd\nefg", the open line ends at 5 + 2 = 7, which is
        // tested here; the last feed is at index 5, so the new run is 9 - 1 - 5 = 3, for "efg". An
        // over-long run is left as it is for the check after the append.
        if (run <= k_text_line_limit) {
          const char* last = static_cast<const char*>(::memrchr(buf, '\n', got));
          run = got - 1 - static_cast<std::size_t>(last - buf);
        }
      }
    }
    data.append(buf, got);
    if (line_limit && run > k_text_line_limit) {
      // The callback sees the text read so far, this piece included. It is asked at most once per
      // read, since a yes switches the line limit off; the whole-file limit still holds.
      if (long_lines == nullptr || !long_lines(data))
        return std::unexpected(IoFailure{0, path, IoErrorKind::InvalidData, k_line_too_long_message});
      line_limit = false;
    }
  }
  return data;
}

FileIdentity identity_of(const struct stat& info) noexcept {
  return FileIdentity{
      .device = static_cast<std::uint64_t>(info.st_dev),
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0),
      .modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
      .regular = S_ISREG(info.st_mode)};
}

std::expected<void, IoFailure> write_descriptor(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(path));
    }
    // No progress on a non-empty request would otherwise repeat this loop without end.
    if (n == 0) return std::unexpected(IoFailure{0, path, IoErrorKind::WriteZero, k_write_zero_message});
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates, truncates and writes `path` directly.
std::expected<void, IoFailure> write_in_place(const std::string& path, std::string_view data) {
  // O_TRUNC empties an existing file at once, so a failure after this point does not bring the old
  // content back.
  Descriptor file{open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)};
  if (file.fd < 0) return std::unexpected(from_errno(path));
  if (auto w = write_descriptor(file.fd, data, path); !w) return w;
  if (!file.close_now()) return std::unexpected(from_errno(path));
  return {};
}

std::string random_suffix() {
  std::array<std::byte, 8> bytes{};
  if (!random_bytes(bytes)) {
    const auto t = monotonic_ns();
    // Without random bytes the clock stands in: byte i takes bits 8i to 8i + 7, lowest first.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(t >> (8 * i));
  }
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  for (std::byte b : bytes) {
    // High half first, so 0x3f gives "3f" and the eight bytes make 16 characters.
    out += k_hex[std::to_integer<unsigned>(b) >> 4];
    out += k_hex[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}
}  // namespace

std::expected<std::string, IoFailure> read_file(const std::string& path, bool line_limit, LongLinesAllowed long_lines) {
  int first = -1;
  struct stat info{};
  auto fd = open_for_reading(path, first, info);
  if (!fd) return std::unexpected(std::move(fd).error());
  // Takes over the descriptor so that it is closed whether the read succeeds or fails.
  const Descriptor file{*fd};
  return read_descriptor(file.fd, path, first, info, line_limit, long_lines);
}

std::expected<std::string, IoFailure> read_utf8_file(const std::string& path, bool line_limit) {
  auto data = read_file(path, line_limit);
  // check_utf8 returns a value when it finds a failure, so a true result here means bad text.
  if (data && check_utf8(*data))
    return std::unexpected(IoFailure{0, path, IoErrorKind::InvalidData, k_invalid_utf8_message});
  return data;
}

std::expected<void, IoFailure> write_file(const std::string& path, std::string_view data) {
  return write_in_place(path, data);
}

std::expected<void, IoFailure> replace_file(const std::string& path, std::string_view data) {
  struct stat info{};
  std::string target = path;
  bool existed = false;
  if (::stat(path.c_str(), &info) == 0) {
    // Renaming over a device or FIFO would put a regular file in its place, so these are written
    // directly.
    if (!S_ISREG(info.st_mode)) return write_in_place(path, data);
    existed = true;
    // A symbolic link keeps naming the file: the new bytes replace what it points at.
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();
  }
  const std::filesystem::path target_path(target);
  // The temporary file sits beside the target because rename cannot cross file systems; "out.txt"
  // becomes ".out.txt.tmp-" and 16 hex digits.
  const std::string temp =
      (target_path.parent_path() / ("." + target_path.filename().string() + ".tmp-" + random_suffix())).string();
  Descriptor file{open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)};
  // This return comes before the guard exists: if O_EXCL found the name already taken, that file
  // is not ours to remove. Errors name the caller's path, not the temporary one.
  if (file.fd < 0) return std::unexpected(from_errno(path));
  // Removes the temporary file unless it was renamed into place.
  struct TempGuard {
    const std::string& name;
    bool keep = false;
    ~TempGuard() {
      if (!keep) ::unlink(name.c_str());
    }
  } guard{temp};
  if (auto w = write_descriptor(file.fd, data, path); !w) return w;
  // The new file was created with default permissions, so the old ones are copied; the mask drops
  // the file type bits, turning 0100640 into 0640. It follows the write because writing can clear
  // the set-user-ID and set-group-ID bits.
  if (existed && ::fchmod(file.fd, info.st_mode & 07777) != 0) return std::unexpected(from_errno(path));
  // The bytes reach the disk before the name does, so a crash leaves the old file or the new one.
  if (::fsync(file.fd) != 0 && errno != EINVAL) return std::unexpected(from_errno(path));
  if (!file.close_now()) return std::unexpected(from_errno(path));
  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(from_errno(path));
  // After the rename the temporary name is gone, so there is nothing left to unlink.
  guard.keep = true;
  return {};
}

std::expected<std::uint64_t, IoFailure> file_size(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(from_ec(ec, path));
  return static_cast<std::uint64_t>(n);
}

bool is_directory(const std::string& path) noexcept {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::expected<void, IoFailure> create_directories(const std::string& path) {
  std::error_code ec;
  // A directory that already exists is not an error.
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(from_ec(ec, path));
  return {};
}

std::expected<InputFile, IoFailure> InputFile::open(const std::string& path) {
  int first = -1;
  struct stat info{};
  auto fd = open_for_reading(path, first, info);
  if (!fd) return std::unexpected(std::move(fd).error());
  return InputFile(*fd, path, first);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), first_(std::exchange(other.first_, -1)), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far before taking the other; the self-assignment test keeps
    // this from closing the one being kept.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    first_ = std::exchange(other.first_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileIdentity, IoFailure> InputFile::identity() const {
  struct stat info{};
  if (::fstat(fd_, &info) != 0) return std::unexpected(from_errno(path_));
  return identity_of(info);
}

std::expected<std::size_t, IoFailure> InputFile::read(std::span<char> out) {
  if (first_ >= 0 && !out.empty()) {
    // The byte taken while opening is returned alone, as a short read, and the exchange makes sure
    // it is delivered once. An empty `out` leaves it waiting.
    out[0] = static_cast<char>(std::exchange(first_, -1));
    return 1;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(from_errno(path_));
  }
}

std::expected<std::size_t, IoFailure> InputFile::read_at(std::uint64_t offset, std::span<char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread leaves the file position alone, so this does not disturb read(). Asking for 8 bytes at
    // offset 7 of a 10-byte file gets 3, then 0, and returns 3.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(path_));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string join_path(std::string_view base, std::string_view rest) {
  // An absolute `rest` replaces `base`: "/a" joined with "/b" gives "/b".
  return (std::filesystem::path(base) / std::filesystem::path(rest)).string();
}

void write_stderr_line(std::string_view line) noexcept {
  static std::mutex lock;
  // Holds the text and its newline together when several threads write.
  std::lock_guard guard(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

namespace {
std::atomic<WarningSink> g_warning_sink{nullptr};
}  // namespace

void warn(std::string_view line) noexcept {
  // Drops one newline only, since write_stderr_line adds its own and a sink receives the bare
  // line.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // sink meanwhile.
  if (const WarningSink sink = g_warning_sink.load(std::memory_order_acquire)) {
    sink(line);
    return;
  }
  write_stderr_line(line);
}

void set_warning_sink(WarningSink sink) noexcept { g_warning_sink.store(sink, std::memory_order_release); }

}  // namespace quillmere::platform
