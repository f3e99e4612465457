/*
 * Shows the progress of a run as one terminal line that each draw overwrites. Workers add to an
 * atomic position, and whichever of them claims the next due time does the drawing; a mutex then
 * keeps draws from mixing and guards the spinner step. `render` only composes the text, while
 * `draw` adds the cursor control and writes it. Whether to draw and whether to colour are settled
 * once, in the target handed to the constructor.
 */
#include "quillmere/batch/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "quillmere/platform/platform.hpp"

namespace quillmere::batch {
namespace {

constexpr std::uint64_t k_redraw_interval_ns = 50'000'000;  // at most 20 draws a second
constexpr int k_default_width = 80;
// Spinner frames; the last one is the finished state.
constexpr std::array<std::string_view, 9> k_spinner = {"⠁", "⠂", "⠄", "⡀", "⢀", "⠠", "⠐", "⠈", " "};
constexpr std::string_view k_filled = "█";
constexpr std::string_view k_empty = "░";
constexpr std::string_view k_green = "\x1b[32m";
constexpr std::string_view k_cyan = "\x1b[36m";
constexpr std::string_view k_blue = "\x1b[34m";
constexpr std::string_view k_reset = "\x1b[0m";
constexpr std::string_view k_clear_to_end = "\x1b[K";

// An unset variable gives false, whatever `off` is.
bool set_and_not(const std::optional<std::string>& value, std::string_view off) { return value && *value != off; }

std::size_t display_width(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so the three bytes of "█" count as one
  // column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;  // every code point here is one column
  return n;
}

// Keeps the last two digits only, so 107 would print as "07"; the caller caps or reduces its
// values to stay below 100.
void two_digits(std::string& out, std::uint64_t v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failing terminal only loses the picture
    // A write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int terminal_width(int fd) noexcept {
  winsize size{};
  // A terminal may report 0 columns, which is treated like a failed query.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return k_default_width;
}

}  // namespace

bool bar_is_drawn(bool stderr_is_terminal, const EnvLookup& env) {
  if (!stderr_is_terminal) return false;
  const auto term = env("TERM");
  return !(term && *term == "dumb");
}

bool colours_enabled(bool drawn, const EnvLookup& env) {
  // The order is the precedence: forcing wins over NO_COLOR and applies even to a bar that is not
  // drawn.
  if (set_and_not(env("CLICOLOR_FORCE"), "0")) return true;
  if (set_and_not(env("NO_COLOR"), "")) return false;
  if (const auto clicolor = env("CLICOLOR"); clicolor && *clicolor == "0") return false;
  return drawn;
}

ProgressTarget stderr_target() {
  const EnvLookup env = [](const char* name) { return platform::env(name); };
  ProgressTarget target;
  target.drawn = bar_is_drawn(::isatty(2) == 1, env);
  target.colours = colours_enabled(target.drawn, env);
  return target;
}

ProgressBar::ProgressBar(std::uint64_t length, std::string message, ProgressTarget target)
    : length_(length), message_(std::move(message)), target_(target), start_ns_(platform::monotonic_ns()) {
  draw(false);
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::inc() noexcept {
  position_.fetch_add(1, std::memory_order_relaxed);
  if (!target_.drawn) return;
  const std::uint64_t now = platform::monotonic_ns();
  // It starts at 0, so the first step draws at once; later ones wait for the interval.
  std::uint64_t due = next_draw_ns_.load(std::memory_order_relaxed);
  // One thread wins the slot; the others go on with their records.
  if (now < due || !next_draw_ns_.compare_exchange_strong(due, now + k_redraw_interval_ns)) return;
  draw(false);
}

void ProgressBar::finish() noexcept {
  // The exchange lets one caller through, so the destructor draws nothing after an explicit
  // `finish`.
  if (finished_.exchange(true)) return;
  position_.store(length_, std::memory_order_relaxed);
  draw(true);
}

std::string ProgressBar::render(std::uint64_t position, std::uint64_t elapsed_ns, std::uint64_t tick,
                                bool final) const {
  const bool colour = target_.colours;
  // The finished state shows the blank frame rather than a moving one.
  const std::string_view spinner = final ? k_spinner.back() : k_spinner[tick % (k_spinner.size() - 1)];
  std::string head;
  std::string tail;
  std::uint64_t seconds = elapsed_ns / 1'000'000'000;
  std::string elapsed;
  // Hours stop at 99 while minutes and seconds run on; 3725 seconds give "01:02:05".
  two_digits(elapsed, seconds / 3600 > 99 ? 99 : seconds / 3600);
  elapsed += ':';
  two_digits(elapsed, (seconds / 60) % 60);
  elapsed += ':';
  two_digits(elapsed, seconds % 60);
  head.append(message_).append(" [").append(elapsed).append("] [");
  tail.append("] ").append(std::to_string(position)).append("/").append(std::to_string(length_));
  const int width = target_.width.value_or(target_.drawn ? terminal_width(target_.fd) : k_default_width);
  // Two columns for the spinner and its blank; the bar takes what is left, at least 10 columns.
  const std::size_t fixed = 2 + display_width(head) + display_width(tail);
  // One column stays free so that the line does not reach the terminal's edge: width 80 with 40
  // fixed columns leaves a bar of 39. A narrow terminal still gets 10, and the line may then be
  // wider than it.
  const std::size_t bar =
      static_cast<std::size_t>(width) > fixed + 10 ? static_cast<std::size_t>(width) - fixed - 1 : 10;
  // A length of 0 shows a full bar and avoids the division. The position is capped at the length,
  // and the result is rounded down: 30 of 120 on 39 columns is 9.75, so 9 are filled.
  const std::size_t filled =
      length_ == 0 ? bar
                   : static_cast<std::size_t>((static_cast<long double>(std::min(position, length_)) / length_) * bar);

  std::string line;
  // Colour codes are added after the widths are computed, as they take no columns.
  if (colour) line.append(k_green);
  line.append(spinner);
  if (colour) line.append(k_reset);
  line.append(" ").append(head);
  if (colour) line.append(k_cyan);
  for (std::size_t i = 0; i < filled; ++i) line.append(k_filled);
  if (colour) line.append(k_blue);
  for (std::size_t i = filled; i < bar; ++i) line.append(k_empty);
  if (colour) line.append(k_reset);
  line.append(tail);
  return line;
}

void ProgressBar::draw(bool final) noexcept {
  if (!target_.drawn) return;
  try {
    std::lock_guard lock(draw_mutex_);
    std::string line = "\r";
    // The position is read under the lock, so a thread that had to wait shows the current count.
    // Clearing to the end removes what a longer earlier line left behind.
    line.append(render(position(), platform::monotonic_ns() - start_ns_, tick_++, final)).append(k_clear_to_end);
    if (final) line.append("\n");
    write_all(target_.fd, line);
    draws_.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    // An allocation failure while drawing loses one picture, never the run.
  }
}

std::unique_ptr<ProgressBar> make_progress_bar(bool shown, std::uint64_t length, std::string_view message) {
  // Null means no bar was asked for; a bar that was asked for may still be a hidden counter.
  if (!shown) return nullptr;
  return std::make_unique<ProgressBar>(length, std::string(message), stderr_target());
}

}  // namespace quillmere::batch
