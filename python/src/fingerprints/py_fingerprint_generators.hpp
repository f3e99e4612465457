// The value of the generator and settings classes: a holder of the generator's shared state.
#pragma once

#include "quillmere/facade/fingerprints/fingerprint_values.hpp"

namespace quillmere::py {

/// A generator object, or a settings handle taken from it; all of them reach the one state.
struct FingerprintGeneratorHandle {
  facade::SharedGenerator state;
};

}  // namespace quillmere::py
