// Overflow-checked integer steps for the perception counts, which report an overflow instead of
// wrapping.
#pragma once

#include <optional>

namespace quillmere::core {

template <class T>
[[nodiscard]] constexpr std::optional<T> checked_add(T a, T b) noexcept {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <class T>
[[nodiscard]] constexpr std::optional<T> checked_sub(T a, T b) noexcept {
  T r{};
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

/// `value` in T, or none when it does not fit.
template <class T, class U>
[[nodiscard]] constexpr std::optional<T> checked_cast(U value) noexcept {
  T r{};
  if (__builtin_add_overflow(value, U{0}, &r)) return std::nullopt;
  return r;
}

}  // namespace quillmere::core
