// Operation declaration values as the facade uses them: the record and its types come from the
// errors library (operation errors print and refer to them); the named masks are the facade's own.
#pragma once

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/op_declaration.hpp"

namespace quillmere::facade {

// ---- Masks -------------------------------------------------------------------------------------

using errors::BlockSet;
using errors::DerivedState;
using errors::SemanticPreconditionSet;

inline constexpr BlockSet k_block_topology{1};
inline constexpr BlockSet k_block_coordinates{2};
inline constexpr BlockSet k_block_properties{4};
inline constexpr BlockSet k_block_derived_cache{8};
inline constexpr BlockSet k_all_blocks{15};

inline constexpr DerivedState k_state_rings{1};
inline constexpr DerivedState k_state_ring_families{2};
inline constexpr DerivedState k_state_valence{4};
// Five further kinds of derived state that declarations use, without data of their own in the
// derived cache; they are set and cleared like the others.
inline constexpr DerivedState k_state_8{8};
inline constexpr DerivedState k_state_16{16};
inline constexpr DerivedState k_state_32{32};
inline constexpr DerivedState k_state_64{64};
inline constexpr DerivedState k_state_128{128};

// ---- Declaration kinds and record --------------------------------------------------------------

using errors::CipStateEffect;
using errors::MappingRequirement;
using errors::OperationOutputKind;
using errors::TopologyEditKind;
using OperationOutput = OperationOutputKind;
using errors::name;
using errors::OperationDomain;
using errors::OperationKind;
using errors::ParityPolicy;

using errors::BlockAccess;
using errors::DerivedEffects;
using errors::FunctionStatus;
using errors::MoleculeOpSpec;
using errors::MoleculeOpSpecRef;
using errors::UnsupportedFeatureError;

}  // namespace quillmere::facade
