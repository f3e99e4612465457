// QED, the quantitative estimate of drug-likeness: eight properties of the hydrogen-removed molecule,
// each through its desirability function, combined as a weighted geometric mean.
#pragma once

#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/descriptors/valence_rows.hpp"

namespace quillmere::descriptors {

/// Works on copies of what it is given, with a descriptor cache of its own that it drops: nothing of
/// the caller's molecule is read from or written to a cache. Failures name "qed", or the reused
/// descriptor that failed.
[[nodiscard]] Result<double, DescriptorError> qed(const model::Topology& topology,
                                                  const model::CoordinateBlock& coordinates,
                                                  const model::PropertyStore& properties);

}  // namespace quillmere::descriptors
