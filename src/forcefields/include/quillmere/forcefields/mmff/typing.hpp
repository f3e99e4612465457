// MMFF94 atom typing: heavy atoms from their element, neighbours, bond orders, charges and the
// aromatic five- and six-membered rings they sit in; hydrogens from the atom they are bonded to.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

/// What typing reads of a prepared molecule: the topology (Kekule orders, MMFF94 aromatic flags),
/// its ring state and its two valence rows, indexed by atom.
struct MmffTypingInput {
  const model::Topology& topology;
  const core::SourceRingInfo& rings;
  std::span<const std::int32_t> explicit_valence;
  std::span<const std::int32_t> implicit_hydrogens;
};

/// Degree plus hydrogens carried on the atom plus implicit hydrogens. Reports
/// `AtomIndexOutOfRange` for an atom beyond the atoms or the implicit-hydrogen row.
[[nodiscard]] Result<std::uint32_t, errors::MmffMolPropertiesError> mmff_total_degree(const MmffTypingInput& in,
                                                                                      std::uint64_t atom);
/// Explicit valence plus implicit hydrogens; range errors as `mmff_total_degree`.
[[nodiscard]] Result<std::int32_t, errors::MmffMolPropertiesError> mmff_total_valence(const MmffTypingInput& in,
                                                                                      std::uint64_t atom);
/// A nitrogen of total degree 3 or more with an oxygen neighbour of total degree 1.
[[nodiscard]] Result<bool, errors::MmffMolPropertiesError> mmff_is_n_oxide(const MmffTypingInput& in,
                                                                           std::uint64_t atom);
/// True when some ring of six members holds the atom and all six of its bonds are aromatic.
[[nodiscard]] bool mmff_in_aromatic_six_ring(const MmffTypingInput& in, std::uint64_t atom) noexcept;

/// The MMFF94 type of a non-hydrogen atom, 0 when no rule covers it. Neighbours are visited in
/// adjacency order, which several rules depend on.
[[nodiscard]] Result<std::uint8_t, errors::MmffMolPropertiesError> mmff_heavy_atom_type(const MmffTypingInput& in,
                                                                                        std::uint64_t atom);

/// The type of a hydrogen from the types of its neighbours (`types`, by atom index); 0 without a
/// neighbour that decides.
[[nodiscard]] std::uint8_t mmff_hydrogen_type(const model::Topology& topology, std::span<const std::uint8_t> types,
                                              std::uint64_t atom) noexcept;

}  // namespace quillmere::forcefields
