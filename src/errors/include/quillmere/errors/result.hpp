// Fallible results: Result<T, E>, fail, the early-return macros and the internal-invariant check.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace quillmere {

template <class T, class E>
using Result = std::expected<T, E>;

/// The failure value of a Result: `return fail(TopologyError::SelfLoopBond{...});`.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& e) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

/// Wraps the error of `r` in the variant V of V's error type (`V::Outer`), keeping the inner error as
/// V's payload: `QM_TRY(auto mol, wrap_as<SmilesParseError::Topology>(builder.finish()));`.
template <class V, class T, class E>
[[nodiscard]] Result<T, typename V::Outer> wrap_as(Result<T, E>&& r) {
  using Outer = typename V::Outer;
  if (!r) return std::unexpected<Outer>(Outer(V{std::move(r).error()}));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(r);
  }
}

namespace errors::detail {
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line) noexcept;
}  // namespace errors::detail

}  // namespace quillmere

#define QM_CAT_(a, b) a##b
#define QM_CAT(a, b) QM_CAT_(a, b)

// C++ has no `?` operator; these macros spell out the early return. The error is passed on
// unchanged, so the enclosing function must return a Result with a compatible error type.
#define QM_TRY(decl, expr) QM_TRY_(QM_CAT(qm_try_, __COUNTER__), decl, expr)
#define QM_TRY_(r, decl, expr)                    \
  auto r = (expr);                                \
  if (!r) [[unlikely]]                            \
    return std::unexpected(std::move(r).error()); \
  decl = *std::move(r)

#define QM_TRY_VOID(expr) QM_TRY_VOID_(QM_CAT(qm_try_, __COUNTER__), expr)
#define QM_TRY_VOID_(r, expr)                       \
  do {                                              \
    auto r = (expr);                                \
    if (!r) [[unlikely]]                            \
      return std::unexpected(std::move(r).error()); \
  } while (false)

// A broken internal invariant is a bug, not an error value: stop with the condition text. Release
// builds (NDEBUG) keep the check unless QM_NO_ASSERT is set, because continuing on corrupt state
// would lose or corrupt data.
#if defined(QM_NO_ASSERT)
#define QM_ASSERT(cond) static_cast<void>(0)
#else
#define QM_ASSERT(cond)                                                         \
  do {                                                                          \
    if (!(cond)) [[unlikely]]                                                   \
      ::quillmere::errors::detail::assertion_failed(#cond, __FILE__, __LINE__); \
  } while (false)
#endif
