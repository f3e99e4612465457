// Worker-thread count: every call that spreads work over worker threads turns its signed request
// into a positive count by this one rule before it starts any worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::core {

using errors::ThreadCountError;

/// A request of 1 or more is the count itself. A request of 0 asks for every online processor; a
/// request of -n asks for n fewer than that, and never fewer than one worker.
[[nodiscard]] Result<std::uint32_t, ThreadCountError> resolve_thread_count(std::int32_t request);

/// The same rule with the online processor list given as text (the kernel's "0-3,8,10-11" form),
/// so the arithmetic can be checked without reading the machine's list.
[[nodiscard]] Result<std::uint32_t, ThreadCountError> resolve_thread_count_from(std::int32_t request,
                                                                               std::string_view cpu_list);

/// The number of processors in an online list: comma-separated ids and ascending ranges "a-b".
/// A trailing newline is allowed; an empty list or a malformed segment is `InvalidCpuList`.
[[nodiscard]] Result<std::uint32_t, ThreadCountError> count_cpu_list(std::string_view cpu_list);

/// Resolves `request` and runs `work` inside a worker pool of exactly that many slots (the calling
/// thread takes one); `work` receives the count. Parallel loops started inside `work` use only that
/// pool. Nothing runs when the request cannot be resolved.
[[nodiscard]] Result<void, ThreadCountError> run_with_workers(std::int32_t request,
                                                              const std::function<void(std::uint32_t)>& work);

}  // namespace quillmere::core
