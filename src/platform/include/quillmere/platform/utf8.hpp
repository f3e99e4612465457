// UTF-8 validation that reports where the first bad sequence starts and how long it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere::platform {

/// Where a text stops being UTF-8: the length of its valid prefix, and the length of the maximal
/// ill-formed subpart found there, or nothing when the text ends inside a sequence that could still
/// be completed.
struct Utf8Failure {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len{};

  friend bool operator==(const Utf8Failure&, const Utf8Failure&) = default;
};

/// Nothing when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above
/// U+10FFFF), else the first failure.
[[nodiscard]] std::optional<Utf8Failure> check_utf8(std::string_view bytes) noexcept;

}  // namespace quillmere::platform
