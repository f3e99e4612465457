// ErrorRef: a non-owning view of any generated error value, and the registry row behind it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "quillmere/errors/debug.hpp"

namespace quillmere::errors {

class ErrorRef;

namespace detail {
template <class V, class Variant>
struct is_alternative : std::false_type {};
template <class V, class... Ts>
struct is_alternative<V, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<V, Ts> || ...)> {};
/// A generated error converts implicitly from each of its variant structs, and from nothing else.
template <class V, class Variant>
concept variant_of = is_alternative<std::decay_t<V>, Variant>::value;
}  // namespace detail

/// The one text every error answers to the deprecated description query.
inline constexpr std::string_view k_error_description = "description() is deprecated; use Display";

/// One row per generated error type: its names, its Python mapping and its operations. The row's
/// address is the type identity.
struct ErrorType {
  std::string_view name;          // C++ type name, e.g. "TopologyError"
  std::string_view owner;         // library that raises it
  std::string_view python_class;  // exception class at the Python boundary; empty when it has none
  std::string_view domain;        // the exception's `domain` attribute; empty when it has none
  void (*write_message)(const void* value, std::string& out);
  bool (*debug_fmt)(const void* value, DebugFormatter& f);
  ErrorRef (*source)(const void* value);
  std::string_view (*kind)(const void* value);
};

/// A borrowed error of any generated type; valid while the error it views lives. Walking causes is
/// a plain loop: `for (ErrorRef e = ErrorRef::of(err); e; e = e.source()) ...`.
class ErrorRef {
 public:
  constexpr ErrorRef() noexcept = default;
  constexpr ErrorRef(const ErrorType& type, const void* value) noexcept : type_(&type), value_(value) {}

  /// Views a generated error value (any type with an error_type_of overload).
  template <class E>
  [[nodiscard]] static ErrorRef of(const E& e) noexcept {
    return ErrorRef(error_type_of(static_cast<const E*>(nullptr)), &e);
  }

  [[nodiscard]] explicit constexpr operator bool() const noexcept { return value_ != nullptr; }
  [[nodiscard]] const ErrorType* type() const noexcept { return type_; }
  [[nodiscard]] std::string_view type_name() const noexcept { return type_ ? type_->name : std::string_view(); }
  [[nodiscard]] std::string_view kind() const { return type_->kind(value_); }
  void write_message(std::string& out) const { type_->write_message(value_, out); }
  [[nodiscard]] std::string message() const {
    std::string out;
    write_message(out);
    return out;
  }
  [[nodiscard]] bool debug_fmt(DebugFormatter& f) const { return type_->debug_fmt(value_, f); }
  [[nodiscard]] std::string debug() const { return debug_string(*this); }
  /// The inner error this one reports as its cause, or an empty ref.
  [[nodiscard]] ErrorRef source() const { return type_->source(value_); }
  /// The older name of `source`; the same answer for every value.
  [[nodiscard]] ErrorRef cause() const { return source(); }
  [[nodiscard]] static constexpr std::string_view description() noexcept { return k_error_description; }

  template <class E>
  [[nodiscard]] bool is() const noexcept {
    return value_ && type_ == &error_type_of(static_cast<const E*>(nullptr));
  }
  /// The viewed value as E, or null when it is of another type.
  template <class E>
  [[nodiscard]] const E* as() const noexcept {
    return is<E>() ? static_cast<const E*>(value_) : nullptr;
  }
  [[nodiscard]] const void* address() const noexcept { return value_; }

  /// Two refs are equal when they view the same object as the same type.
  friend bool operator==(const ErrorRef& a, const ErrorRef& b) noexcept {
    return a.type_ == b.type_ && a.value_ == b.value_;
  }

 private:
  const ErrorType* type_ = nullptr;
  const void* value_ = nullptr;
};

/// Every generated error type, in data-file order.
[[nodiscard]] std::span<const ErrorType* const> all_error_types() noexcept;

}  // namespace quillmere::errors
