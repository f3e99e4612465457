#include "quillmere/core/graph/worker_threads.hpp"

#include <charconv>
#include <limits>
#include <string>

#include <tbb/task_arena.h>

#include "quillmere/platform/platform.hpp"

namespace quillmere::core {
namespace {

constexpr const char* k_cpu_online_path = "/sys/devices/system/cpu/online";

ThreadCountError invalid_segment(std::string_view segment, std::string_view reason) {
  return ThreadCountError::InvalidCpuList{.segment = std::string(segment),
                                          .reason = std::string(reason)};
}

// One processor id: decimal digits only, so "+1", " 1" and "1x" are refused rather than guessed at.
bool parse_id(std::string_view text, std::uint32_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

Result<std::uint32_t, ThreadCountError> count_cpu_list(std::string_view list) {
  while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.remove_suffix(1);
  if (list.empty()) return fail(invalid_segment("", "the list is empty"));
  std::uint64_t total = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view segment = list.substr(0, comma);
    const std::size_t dash = segment.find('-');
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (dash == std::string_view::npos) {
      if (!parse_id(segment, first)) return fail(invalid_segment(segment, "not a processor id"));
      last = first;
    } else {
      if (!parse_id(segment.substr(0, dash), first) || !parse_id(segment.substr(dash + 1), last)) {
        return fail(invalid_segment(segment, "not a range of processor ids"));
      }
      if (last < first) return fail(invalid_segment(segment, "the range is descending"));
    }
    total += std::uint64_t{last} - first + 1;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
      return fail(invalid_segment(segment, "the processor count overflows"));
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return static_cast<std::uint32_t>(total);
}

Result<std::uint32_t, ThreadCountError> resolve_thread_count_from(std::int32_t request, std::string_view cpu_list) {
  if (request > 0) return static_cast<std::uint32_t>(request);
  if (request == std::numeric_limits<std::int32_t>::min()) return fail(ThreadCountError::UndefinedSignedNegation{});
  const auto fewer = static_cast<std::uint32_t>(-request);
  QM_TRY(const std::uint32_t online, count_cpu_list(cpu_list));
  return online > fewer ? online - fewer : 1U;
}

Result<std::uint32_t, ThreadCountError> resolve_thread_count(std::int32_t request) {
  if (request > 0) return static_cast<std::uint32_t>(request);
  // Refused before the list is read, so the answer does not depend on the machine.
  if (request == std::numeric_limits<std::int32_t>::min()) return fail(ThreadCountError::UndefinedSignedNegation{});
  auto text = platform::read_file(k_cpu_online_path);
  if (!text) {
    return fail(ThreadCountError::ObservationIo{.reason = text.error().path + ": " + text.error().message()});
  }
  return resolve_thread_count_from(request, *text);
}

Result<void, ThreadCountError> run_with_workers(std::int32_t request, const std::function<void(std::uint32_t)>& work) {
  QM_TRY(const std::uint32_t count, resolve_thread_count(request));
  // The pool's size is a signed int; a larger request cannot be honoured any better than this.
  const int slots = count > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
                        ? std::numeric_limits<int>::max()
                        : static_cast<int>(count);
  tbb::task_arena arena(slots);
  arena.execute([&] { work(count); });
  return {};
}

}  // namespace quillmere::core
