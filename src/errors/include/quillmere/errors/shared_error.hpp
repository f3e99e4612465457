// SharedError: an error of any generated type, held through a shared handle, so that records which
// keep "the failure itself" (batch record errors) can hold errors of every library without naming
// them. Copies share the error; its debug form and message are the held error's own.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "quillmere/errors/error_ref.hpp"

namespace quillmere::errors {

class SharedError {
 public:
  /// Empty: holds nothing (only a default for containers; records hold it optionally).
  SharedError() noexcept = default;

  /// Moves `error` into a new shared allocation.
  template <class E>
  [[nodiscard]] static SharedError of(E error) {
    auto held = std::make_shared<const E>(std::move(error));
    const ErrorRef ref = ErrorRef::of(*held);
    return SharedError(std::move(held), ref);
  }

  [[nodiscard]] ErrorRef ref() const noexcept { return ref_; }
  [[nodiscard]] explicit operator bool() const noexcept { return static_cast<bool>(ref_); }
  [[nodiscard]] std::string message() const { return ref_ ? ref_.message() : std::string(); }
  /// How many holders share the error (copies of records share it).
  [[nodiscard]] long use_count() const noexcept { return held_.use_count(); }

  bool debug_fmt(DebugFormatter& f) const { return ref_ ? ref_.debug_fmt(f) : f.write("()"); }
  void write_message(std::string& out) const {
    if (ref_) ref_.write_message(out);
  }

  /// Two handles are equal when they share one error.
  friend bool operator==(const SharedError& a, const SharedError& b) noexcept { return a.held_ == b.held_; }

 private:
  SharedError(std::shared_ptr<const void> held, ErrorRef ref) noexcept : held_(std::move(held)), ref_(ref) {}

  std::shared_ptr<const void> held_;
  ErrorRef ref_;
};

}  // namespace quillmere::errors
