// Atom-pair atom codes: the packed branch count, pi-electron count, element class and CIP label of
// one atom that the atom-pair and topological-torsion fingerprints are built from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::fingerprints {

using errors::AtomCodeError;
using errors::FingerprintComputeError;

/// The fixed widths of the code and of the packed atom-pair code.
inline constexpr std::uint32_t k_num_branch_bits = 3;
inline constexpr std::uint32_t k_num_pi_bits = 2;
inline constexpr std::uint32_t k_num_type_bits = 4;
inline constexpr std::uint32_t k_num_chiral_bits = 2;
inline constexpr std::uint32_t k_code_size = k_num_branch_bits + k_num_pi_bits + k_num_type_bits;
inline constexpr std::uint32_t k_num_path_bits = 5;
inline constexpr std::uint32_t k_max_path_length = (1u << k_num_path_bits) - 1;
inline constexpr std::uint32_t k_num_atom_pair_fingerprint_bits = 2 * k_code_size + k_num_path_bits;

/// Atomic numbers by element-type index; the last entry, 0, is the class of every other element.
inline constexpr std::array<std::uint8_t, 16> k_atom_pair_atom_types{5,  6,  7,  8,  9,  14, 15, 16,
                                                                     17, 33, 34, 35, 51, 52, 53, 0};
static_assert(k_atom_pair_atom_types.size() == (1u << k_num_type_bits));

struct AtomCodeOptions {
  std::uint32_t branch_subtract = 0;         // taken off the degree before the branch count is formed
  bool include_chirality = false;            // add the CIP label in bits 9 and 10
  bool use_legacy_stereo_perception = true;  // false: label a copy first when no labels were computed
};

/// The molecule's own copy with CIP labels assigned, made only when labels had to be computed.
struct LabelledMolecule {
  model::Topology topology;
  model::PropertyStore properties;
};

struct AtomCodeResult {
  std::uint32_t code = 0;
  std::optional<LabelledMolecule> labelled;  // absent: the molecule as given was read
};

/// The code of `atom`: branch count (degree less `branch_subtract`, modulo 7), pi electrons
/// (modulo 3), element type and, with chirality, 1 or 2 << 9 for a "_CIPCode" of "R" or "S".
/// `explicit_valence` is the atom's prepared explicit valence, absent without a row; only a
/// non-aromatic atom that is not SP3 needs it. Fails with `Precondition` (atom out of range,
/// missing valence, an adjacency entry that does not fit, an unsupported bond order, a valence below
/// the counted bonds), `Cip` and `PropertyString`. The molecule is only read; labels computed for
/// the chirality bits are written to the returned copy.
[[nodiscard]] Result<AtomCodeResult, AtomCodeError> atom_pair_atom_code(const model::Topology& topology,
                                                                        const model::PropertyStore& properties,
                                                                        std::uint64_t atom,
                                                                        std::optional<std::int32_t> explicit_valence,
                                                                        const AtomCodeOptions& options);

/// A code taken apart: the element symbol of its type ("*" for the class of every other element),
/// its stored branch and pi fields, and, when asked for, its label ("", "R" or "S").
struct AtomCodeExplanation {
  std::string symbol;
  std::uint32_t branch_count = 0;
  std::uint32_t pi_electrons = 0;
  std::optional<std::string> chirality;

  friend bool operator==(const AtomCodeExplanation&, const AtomCodeExplanation&) = default;
};

/// The element symbol of an element-type index below 16.
[[nodiscard]] std::string_view atom_type_symbol(std::uint32_t type_index) noexcept;

/// Decodes the low 9 bits of `code` (and bits 9 and 10 with `include_chirality`); bits above are
/// ignored. Codes are taken as given, so a branch field of 7, which no computed code holds, reads as
/// 7. Fails with the chirality field itself when it is 3, which no label has.
[[nodiscard]] Result<AtomCodeExplanation, std::uint32_t> explain_atom_code(std::uint64_t code, bool include_chirality);

/// The constants of the encoding, as one namespace of Python static methods.
struct AtomPairsParameters {};

/// One atom code per atom, in atom order, lowered by 2 (modulo 2^32) with the torsion correction.
/// CIP labels, when they must be computed, are computed once for the call. Fails with `Topology`
/// and `AtomCode`.
[[nodiscard]] Result<std::vector<std::uint32_t>, FingerprintComputeError> atom_pair_atom_invariants(
    const core::MoleculeRef& molecule, bool include_chirality, bool topological_torsion_correction,
    bool use_legacy_stereo_perception);

}  // namespace quillmere::fingerprints
