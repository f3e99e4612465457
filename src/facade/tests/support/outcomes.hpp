// Results of operations as the facade tests compare them.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::facade::testing {

/// A copy of an operation declaration with one change made by `f`.
inline errors::MoleculeOpSpec changed(errors::MoleculeOpSpec s, const std::function<void(errors::MoleculeOpSpec&)>& f) {
  f(s);
  return s;
}

/// The message of a failed result, or "ok".
template <class T>
std::string outcome(const Result<T, errors::OperationError>& r) {
  return r ? "ok" : r.error().message();
}

/// Only the failure of a result.
template <class T>
Result<void, errors::OperationError> discard(Result<T, errors::OperationError> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace quillmere::facade::testing
