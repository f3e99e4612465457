// Invariant checks of the decomposition: a failure is a program fault, never a reported error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quillmere::ringdecomposer::detail {

[[noreturn]] inline void invariant_failed(const char* text) noexcept {
  std::fprintf(stderr, "ring decomposition invariant failed: %s\n", text);
  std::abort();
}

// Kept in release builds too: the texts name the check that failed.
inline void check(bool condition, const char* text) noexcept {
  if (!condition) [[unlikely]]
    invariant_failed(text);
}

}  // namespace quillmere::ringdecomposer::detail
