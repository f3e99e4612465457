// The JSON forms of the fingerprint generators' parameters, named in the facade for the binding.
// Only names; each is the fingerprint library's own.
#pragma once

#include "quillmere/fingerprints/generator_json.hpp"

namespace quillmere::facade {

using fingerprints::atom_pair_invariants_info;
using fingerprints::atom_pair_invariants_json;
using fingerprints::atom_pair_params_info;
using fingerprints::atom_pair_params_json;
using fingerprints::atom_pair_params_with_json;
using fingerprints::morgan_params_info;
using fingerprints::morgan_params_json;
using fingerprints::morgan_params_with_json;
using fingerprints::torsion_params_info;
using fingerprints::torsion_params_json;
using fingerprints::torsion_params_with_json;

}  // namespace quillmere::facade
