// The progress bar of batch runs, drawn on standard error: a spinner, the operation's message, the
// elapsed time, a bar filling the terminal's width and "pos/len". It is drawn only where standard
// error is a terminal and TERM is not "dumb"; elsewhere it counts without drawing. Advancing it is
// one atomic add; a draw happens at most 20 times a second, on the thread that advanced it, and the
// final state is drawn and left on screen by `finish` (or the destructor).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::batch {

/// The environment as the bar reads it (a test passes its own).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// Whether a bar goes to the terminal: standard error is one and TERM is not exactly "dumb"
/// (unset TERM counts as not dumb).
[[nodiscard]] bool bar_is_drawn(bool stderr_is_terminal, const EnvLookup& env);

/// The colour rule: CLICOLOR_FORCE set and not "0" turns colours on; else NO_COLOR set and not
/// empty turns them off; else CLICOLOR "0" turns them off; else they are on exactly when the bar
/// is drawn.
[[nodiscard]] bool colours_enabled(bool drawn, const EnvLookup& env);

/// Where and how a bar draws.
struct ProgressTarget {
  bool drawn = false;  // false: a hidden counter
  bool colours = false;
  int fd = 2;                // the file descriptor drawn to
  std::optional<int> width;  // the line width; unset: the terminal's, else 80
};

/// The target for standard error under the process's environment.
[[nodiscard]] ProgressTarget stderr_target();

class ProgressBar {
 public:
  /// Starts a bar of `length` steps with `message`, and draws it once.
  ProgressBar(std::uint64_t length, std::string message, ProgressTarget target);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  /// Advances by one step; safe from any thread.
  void inc() noexcept;
  /// Sets the position to the length, draws the final state and ends the line. Idempotent.
  void finish() noexcept;

  [[nodiscard]] std::uint64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
  [[nodiscard]] bool drawn() const noexcept { return target_.drawn; }
  /// How many times the bar has been drawn (the rate limit's observable effect).
  [[nodiscard]] std::uint64_t draw_count() const noexcept { return draws_.load(std::memory_order_relaxed); }

  /// The line for `position` after `elapsed_ns` at spinner step `tick` (the blank frame when
  /// `final`), without the carriage return: what a draw writes.
  [[nodiscard]] std::string render(std::uint64_t position, std::uint64_t elapsed_ns, std::uint64_t tick,
                                   bool final = false) const;

 private:
  void draw(bool final) noexcept;

  std::uint64_t length_;
  std::string message_;
  ProgressTarget target_;
  std::uint64_t start_ns_;
  std::atomic<std::uint64_t> position_{0};
  std::atomic<std::uint64_t> next_draw_ns_{0};
  std::atomic<std::uint64_t> draws_{0};
  std::atomic<bool> finished_{false};
  std::mutex draw_mutex_;
  std::uint64_t tick_ = 0;  // under draw_mutex_
};

/// The bar of one run on standard error when `shown`, else none.
[[nodiscard]] std::unique_ptr<ProgressBar> make_progress_bar(bool shown, std::uint64_t length,
                                                             std::string_view message);

}  // namespace quillmere::batch
