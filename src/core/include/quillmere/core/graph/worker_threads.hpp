// Worker-thread count: every call that spreads work over worker threads turns its signed request
// into a positive count by this one rule before it starts any worker.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::core {

using errors::ThreadCountError;

/// The platform an automatic request names when it is refused.
inline constexpr std::string_view k_automatic_count_platform = "windows";

/// A request of 1 or more is the count itself. The smallest signed value is refused with
/// `UndefinedSignedNegation`, and every other request of 0 or less, which would ask for a count
/// derived from the online processors, with `AutomaticObservationUnavailable`.
[[nodiscard]] Result<std::uint32_t, ThreadCountError> resolve_thread_count(std::int32_t request);

}  // namespace quillmere::core
