// The fingerprint vocabulary of the binding: fingerprint values, parameters, additional output,
// atom codes and generator state, named in the facade so that the Python layer depends on the facade
// alone. Only names; each is the fingerprint library's own.
#pragma once

#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/atom_pair.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/generator_state.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/path_fingerprints.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::facade {

using fingerprints::AtomCodeExplanation;
using fingerprints::AtomPairAtomInvariants;
using fingerprints::AtomPairFingerprintParams;
using fingerprints::AtomPairParams;
using fingerprints::AtomPairsParameters;
using fingerprints::Fingerprint;
using fingerprints::FingerprintAdditionalOutput;
using fingerprints::LayeredFingerprintLayers;
using fingerprints::LayeredFingerprintOutput;
using fingerprints::LayeredFingerprintParams;
using fingerprints::LegacyTopologicalTorsionParams;
using fingerprints::MaccsFingerprintParams;
using fingerprints::MorganAtomInvariantsChoice;
using fingerprints::MorganBondInvariants;
using fingerprints::MorganCallParams;
using fingerprints::MorganFingerprintParams;
using fingerprints::MorganInvariants;
using fingerprints::MorganParams;
using fingerprints::PatternFingerprintParams;
using fingerprints::SharedGenerator;
using fingerprints::SparseBitFingerprint;
using fingerprints::SparseCountFingerprint;
using fingerprints::SparseCountFingerprint32;
using fingerprints::TopologicalFingerprintOutput;
using fingerprints::TopologicalFingerprintOutputRequest;
using fingerprints::TopologicalFingerprintParams;
using fingerprints::TopologicalTorsionCallParams;
using fingerprints::TopologicalTorsionFingerprintParams;
using fingerprints::TopologicalTorsionParams;

}  // namespace quillmere::facade
