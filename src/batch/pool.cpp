#include "quillmere/batch/pool.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "quillmere/platform/platform.hpp"

namespace quillmere::batch {
namespace {

// An arena never asks for more threads than the processors the process may use: no more could run at
// once, and the thread library would warn on standard error, where Python cannot filter it.
int arena_slots(std::size_t threads) noexcept {
  const auto usable = static_cast<std::size_t>(std::max(tbb::info::default_concurrency(), 1));
  return static_cast<int>(std::min({threads, usable, static_cast<std::size_t>(std::numeric_limits<int>::max())}));
}

tbb::task_arena& process_arena() {
  // Built on first use and kept for the life of the process.
  static tbb::task_arena arena(arena_slots(process_pool_size()));
  return arena;
}

void run_in(tbb::task_arena& arena, std::size_t count, const std::function<void(std::size_t)>& body) {
  arena.execute([&] {
    // One index per task at the finest grain: records differ widely in cost, and work stealing
    // balances them; results go to their own slots, so nothing is merged afterwards.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  });
}

void find_and_run_in(tbb::task_arena& arena, const std::function<bool(const HandRun&)>& find) {
  arena.execute([&] {
    tbb::task_group group;
    // The calling thread goes on finding while the workers take the runs; each run is split among
    // them at the finest grain, as `run_in` splits its range.
    const HandRun hand = [&group](std::size_t count, std::function<void(std::size_t)> body) {
      group.run([count, body = std::move(body)] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
        });
      });
    };
    // Cancelling skips the runs not started and the parts of started runs not yet taken.
    if (!find(hand)) group.cancel();
    group.wait();
  });
}

}  // namespace

std::optional<std::size_t> parse_pool_size(std::string_view text) noexcept {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::size_t process_pool_size() {
  static const std::size_t size = [] {
    const auto text = platform::env(std::string(k_num_threads_variable).c_str());
    if (text) {
      if (auto asked = parse_pool_size(*text)) return *asked;
    }
    return platform::processor_count();
  }();
  return size;
}

std::size_t call_pool_size(std::uint64_t n_jobs, std::size_t count) noexcept {
  const std::uint64_t records = std::max<std::uint64_t>(count, 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(n_jobs, 1), records));
}

void for_each_index(std::optional<std::uint64_t> n_jobs, std::size_t count,
                    const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (!n_jobs) {
    run_in(process_arena(), count, body);
    return;
  }
  const std::size_t threads = call_pool_size(*n_jobs, count);
  if (threads == 1) {
    // One thread is the calling thread: no pool to build.
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  tbb::task_arena arena(arena_slots(threads));
  run_in(arena, count, body);
}

void find_and_run(std::optional<std::uint64_t> n_jobs, const std::function<bool(const HandRun&)>& find) {
  if (!n_jobs) {
    find_and_run_in(process_arena(), find);
    return;
  }
  // With no count to bound it, the pool is bounded by the processors: a thread more would only wait.
  const std::size_t threads = call_pool_size(*n_jobs, platform::processor_count());
  if (threads == 1) {
    static_cast<void>(find([](std::size_t count, const std::function<void(std::size_t)>& body) {
      for (std::size_t i = 0; i < count; ++i) body(i);
    }));
    return;
  }
  tbb::task_arena arena(arena_slots(threads));
  find_and_run_in(arena, find);
}

}  // namespace quillmere::batch
