// QED, the quantitative estimate of drug-likeness: eight properties of the hydrogen-removed molecule,
// each through its desirability function, combined as a weighted geometric mean.
#pragma once

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/descriptors/valence_rows.hpp"

namespace quillmere::descriptors {

/// Works on copies of what it is given, with a descriptor cache of its own that it drops: nothing of
/// the caller's molecule is read from or written to a cache. Failures name "qed", or the reused
/// descriptor that failed.
/// Reads the view's topology, coordinates and properties.
[[nodiscard]] Result<double, DescriptorError> qed(const core::MoleculeRef& molecule);

}  // namespace quillmere::descriptors
