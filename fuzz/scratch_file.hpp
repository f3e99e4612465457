// A file for harnesses whose readers take a path. Its name is removed as soon as it is made and
// the file is reached through this process's descriptor, so nothing is left behind however the
// process ends: fork-mode runs start and kill many processes, one file each.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/quillmere_fuzz_XXXXXX";
    fd_ = ::mkstemp(name);
    if (fd_ < 0 || ::unlink(name) != 0) {
      std::perror("scratch file");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the whole content; a reader opening `path()` afterwards sees exactly `text`.
  void write(std::string_view text) const {
    if (::ftruncate(fd_, 0) != 0) fail();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n <= 0) fail();
      done += static_cast<std::size_t>(n);
    }
  }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  [[noreturn]] static void fail() {
    std::perror("scratch file write");
    std::abort();
  }
  int fd_ = -1;
  std::string path_;
};
