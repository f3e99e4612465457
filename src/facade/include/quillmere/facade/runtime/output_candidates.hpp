// Output candidates of multiple-output operations: each candidate becomes the four state blocks of
// one output molecule under the operation's declaration, with reconstruction-origin checks and the
// grouping of reaction products into product sets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/derived_cache.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

/// Derived rows a candidate brings along: ring information and valence rows for its own topology.
struct CandidateDerivedRows {
  std::optional<RingState> rings;
  std::optional<ValenceAssignment> valence;
};

/// One output as the operation's algorithm produced it.
struct OutputCandidate {
  Topology topology;
  std::optional<CoordinateBlock> coordinates;  // none: the source coordinates stand for it
  PropertiesBlock properties;
  std::optional<CandidateDerivedRows> derived_rows;
  bool reconstruction_origins_checked = false;  // set when `check_reconstruction_origins` accepted it
};

/// Checks one candidate against the source and the declaration (declaration shape, mapping
/// evidence, write authority for changed blocks, derived effects, the CIP contract and the preserve
/// proof) and returns the output's four blocks; unchanged blocks are shared with the source. The
/// candidate is consumed in every case; the source is never changed.
[[nodiscard]] Result<MoleculeBlocks, OperationError> finish_output_candidate(const Molecule& source,
                                                                             const MoleculeOpSpec& spec,
                                                                             OutputCandidate candidate);

/// The proofs a candidate's preserved states are held to.
enum class CandidateProof : std::uint8_t {
  UnchangedInput,               // blocks and the preserved validity equal the source's
  StableAtomCoordinates,        // same atoms and coordinates; only state 32
  StereoisomerRingFamilyGraph,  // same atoms, bonds and adjacency; only ring families (state 2)
};

/// The preserve step of a candidate: `states` must be declared preserve and not handled yet, and
/// `proof` must hold against the source. Fails with `DerivedEffectContract` (action "preserve").
[[nodiscard]] Result<void, OperationError> preserve_candidate_states(OpContext& ctx, DerivedState states,
                                                                     CandidateProof proof);

/// Where a row of a reconstructed result came from: an input and a row of it.
struct RowOrigin {
  std::uint64_t input = 0;
  std::uint64_t row = 0;
};

struct InputRowCounts {
  std::uint64_t atoms = 0;
  std::uint64_t bonds = 0;
};

/// A result built from several inputs (reaction products), with the evidence of where its rows came from.
struct ReconstructionRecord {
  Topology topology;
  CoordinateBlock coordinates;
  std::vector<std::optional<RowOrigin>> atom_origins;             // one per result atom
  std::vector<std::optional<RowOrigin>> bond_origins;             // one per result bond
  std::vector<std::int32_t> explicit_valence;                     // one per result atom
  std::vector<std::int32_t> implicit_hydrogens;                   // one per result atom
  std::optional<std::vector<std::uint8_t>> ring_atom_membership;  // one per atom, when given
  std::optional<std::vector<std::uint8_t>> ring_bond_membership;  // one per bond, when given
};

/// Row counts first (`InvalidAlgorithmResult`), then every origin within its input
/// (`InvalidReconstructionOrigin`), the ring-membership rows, the topology and the coordinates.
[[nodiscard]] Result<void, OperationError> check_reconstruction_origins(std::string_view operation,
                                                                        std::span<const InputRowCounts> inputs,
                                                                        const ReconstructionRecord& record);

/// Splits products into consecutive sets of the given lengths; every product must be used exactly
/// once (`InvalidAlgorithmResult` "product set length" or "ungrouped products"). On failure every
/// product is released.
template <class Product>
[[nodiscard]] Result<std::vector<std::vector<Product>>, OperationError> group_reaction_products(
    std::vector<Product> products, std::span<const std::uint64_t> lengths) {
  std::vector<std::vector<Product>> sets;
  std::uint64_t next = 0;
  for (std::uint64_t length : lengths) {
    const std::uint64_t remaining = products.size() - next;
    if (length > remaining) {
      return fail(OperationError::InvalidAlgorithmResult{
          .operation = "reaction_products", .field = "product set length", .actual = length, .expected = remaining});
    }
    std::vector<Product> set;
    set.reserve(length);
    for (std::uint64_t i = 0; i < length; ++i) set.push_back(std::move(products[next + i]));
    next += length;
    sets.push_back(std::move(set));
  }
  if (next != products.size()) {
    return fail(OperationError::InvalidAlgorithmResult{.operation = "reaction_products",
                                                       .field = "ungrouped products",
                                                       .actual = products.size() - next,
                                                       .expected = 0});
  }
  return sets;
}

}  // namespace quillmere::facade
