// The optional `additional_output` argument of the fingerprint methods: the caller's object, held
// exclusively for the run, or nothing.
#pragma once

#include <optional>

#include "runtime/py_args.hpp"
#include "generated/py_catalogue.gen.hpp"

namespace quillmere::py {

using FingerprintOutputArg = std::optional<ClassMutArg<cls::FingerprintAdditionalOutput>>;

inline facade::FingerprintAdditionalOutput* output_of(const FingerprintOutputArg& output) {
  return output ? &**output : nullptr;
}

}  // namespace quillmere::py
