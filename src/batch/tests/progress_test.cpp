// The progress bar: where it draws, the colour rule, the line it draws and the final state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quillmere/batch/progress.hpp"

namespace quillmere::batch {
namespace {

// Drives the bar with made-up environments and with pipes in place of a terminal, so the results
// do not depend on the shell that runs the tests. This helper turns a map into the lookup that the
// drawing and colour rules take, where a missing name gives no value and an empty one is still
// set. ProgressTarget fixes the other inputs, and what the bar writes to a pipe is read back and
// compared.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProgressBar, DrawnOnlyOnATerminalThatIsNotDumb) {
  EXPECT_TRUE(bar_is_drawn(true, env_of({})));
  EXPECT_TRUE(bar_is_drawn(true, env_of({{"TERM", "xterm-256color"}})));
  // The whole value is compared, so a name that merely begins with "dumb" still gets a bar.
  EXPECT_TRUE(bar_is_drawn(true, env_of({{"TERM", "dumber"}})));
  EXPECT_FALSE(bar_is_drawn(true, env_of({{"TERM", "dumb"}})));
  EXPECT_FALSE(bar_is_drawn(false, env_of({})));
}

TEST(ProgressBar, ColourRule) {
  struct Case {
    std::map<std::string, std::string> env;
    bool drawn;
    bool colours;
  };
  // The rows give an order of precedence. CLICOLOR_FORCE with a value other than "0" wins, even
  // over NO_COLOR and a hidden bar. Next, a non-empty NO_COLOR or a CLICOLOR of "0" turns colours
  // off. Otherwise colours follow whether the bar is drawn.
  const Case cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, true, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", ""}}, false, true},  // set and not "0"
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", ""}}, true, true},  // set but empty does not count
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"CLICOLOR", "1"}}, true, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace + (c.drawn ? "drawn" : "hidden"));
    EXPECT_EQ(colours_enabled(c.drawn, env_of(c.env)), c.colours);
  }
}

// Reads until end of file, which a pipe reports only after its write end is closed. Calling this
// earlier would block.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ProgressBar, LineTemplateAndFinalState) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    ProgressBar bar(4, "Parsing SMILES", ProgressTarget{.drawn = true, .colours = false, .fd = fds[1], .width = 60});
    // The elapsed time is in nanoseconds: 3,725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(bar.render(2, 3'725'000'000'000ULL, 0), "⠁ Parsing SMILES [01:02:05] [████████████░░░░░░░░░░░░░] 2/4");
    bar.inc();
    bar.finish();
    bar.finish();  // once only
    // A single step was counted, yet the position is 4: finishing moves the bar to its full
    // length.
    EXPECT_EQ(bar.position(), 4U);
  }
  ::close(fds[1]);
  const std::string written = read_all(fds[0]);
  ::close(fds[0]);
  EXPECT_NE(written.find("] 0/4"), std::string::npos);  // the first draw
  ASSERT_GE(written.size(), 5U);
  // Seven bytes: three for "4/4", three for the escape sequence that erases the rest of the line,
  // and the newline.
  EXPECT_EQ(written.substr(written.size() - 7), "4/4\x1b[K\n");  // the final state, left on its own line
  // One newline in all shows that the second finish() wrote nothing and that earlier draws stayed
  // on the same line.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

TEST(ProgressBar, ColoursWrapSpinnerAndBar) {
  // Rendering is called directly, so the colours can be checked with no descriptor and no drawing.
  ProgressBar bar(2, "m", ProgressTarget{.drawn = false, .colours = true, .fd = -1, .width = 40});
  const std::string line = bar.render(1, 0, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(line.rfind("\x1b[32m⠂\x1b[0m m [00:00:00] [\x1b[36m", 0), 0U);
  EXPECT_NE(line.find("\x1b[34m"), std::string::npos);
}

TEST(ProgressBar, HiddenBarCountsFromManyThreadsWithoutDrawing) {
  ProgressBar bar(8000, "m", ProgressTarget{});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) bar.inc();
    });
  for (auto& t : threads) t.join();
  // Read after the joins, so all 8 x 1000 steps are in; a lost update between threads would give
  // less.
  EXPECT_EQ(bar.position(), 8000U);
  bar.finish();
  EXPECT_EQ(bar.draw_count(), 0U);
}

TEST(ProgressBar, DrawsAreRateLimited) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Nothing reads this pipe, so a draw for each step would fill its buffer and block the loop.
  ProgressBar bar(100000, "m", ProgressTarget{.drawn = true, .colours = false, .fd = fds[1], .width = 40});
  for (int i = 0; i < 100000; ++i) bar.inc();
  // A tight loop of 100000 steps takes well under a second: a handful of draws, never one per step.
  EXPECT_LT(bar.draw_count(), 100U);
  ::close(fds[1]);
  ::close(fds[0]);
}

}  // namespace
}  // namespace quillmere::batch
