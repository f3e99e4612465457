// Descriptor queries of a Molecule: the checks on its derived state, its descriptor cache, and one
// entry per descriptor method. Every failure is a DescriptorReadError: a missing prepared valence
// assignment (checked first), missing ring information, a poisoned cache, or the descriptor's own
// DescriptorError as `Algorithm`. None of them changes the molecule's state blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/descriptors/chi.hpp"
#include "quillmere/descriptors/counts.hpp"
#include "quillmere/descriptors/crippen.hpp"
#include "quillmere/descriptors/quantum_numbers.hpp"
#include "quillmere/descriptors/surface.hpp"
#include "quillmere/descriptors/smarts_counts.hpp"
#include "quillmere/descriptors/stereo_centers.hpp"
#include "quillmere/errors/descriptors.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

template <class T>
using DescriptorResult = Result<T, errors::DescriptorReadError>;

// Weights and formula: the prepared valence rows when the molecule has them, else rows computed for
// the call; no requirement and no cache.
[[nodiscard]] DescriptorResult<double> molecular_weight(const Molecule& molecule, bool only_heavy);
[[nodiscard]] DescriptorResult<double> exact_molecular_weight(const Molecule& molecule, bool only_heavy);
[[nodiscard]] DescriptorResult<std::string> molecular_formula(const Molecule& molecule, bool separate_isotopes,
                                                              bool abbreviate_h_isotopes);

// Counts. `total_atom_count` and `fraction_csp3` require the prepared valence; `num_rings` and the
// ring classes require stored ring information (bit 1); spiro and bridgehead atoms require nothing
// and find rings for the call when the stored ones are not smallest rings.
[[nodiscard]] DescriptorResult<std::uint32_t> num_heavy_atoms(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> total_atom_count(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> fraction_csp3(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_rings(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_ring_class(const Molecule& molecule,
                                                             descriptors::RingClass ring_class);
[[nodiscard]] DescriptorResult<std::uint32_t> num_spiro_atoms(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_bridgehead_atoms(const Molecule& molecule);

/// Requires the prepared valence and stored ring information; perceives stereo on a copy unless the
/// molecule's properties hold "_StereochemDone".
[[nodiscard]] DescriptorResult<std::uint32_t> num_atom_stereo_centers(const Molecule& molecule,
                                                                      descriptors::StereoCenterKind kind);

// Donor, acceptor, heteroatom, amide and rotatable-bond counts. `lipinski_hba` and
// `num_heteroatoms` require nothing; `lipinski_hbd` and `num_hbd` the prepared valence; the others
// the prepared valence and initialised rings. None uses the cache.
[[nodiscard]] DescriptorResult<std::uint32_t> lipinski_hba(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> lipinski_hbd(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_heteroatoms(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_hba(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_hbd(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_amide_bonds(const Molecule& molecule);
[[nodiscard]] DescriptorResult<std::uint32_t> num_rotatable_bonds(const Molecule& molecule,
                                                                  descriptors::RotatableBondsOptions mode);

/// Requires the prepared valence and initialised rings; the totals are cached per
/// `include_hydrogens`, the contribution lists (of the molecule as stored) once.
[[nodiscard]] DescriptorResult<descriptors::CrippenTotals> crippen_descriptors(const Molecule& molecule,
                                                                               bool include_hydrogens, bool force);

/// Labute ASA: requires the prepared valence and initialised rings; cached per `include_hydrogens`.
[[nodiscard]] DescriptorResult<double> labute_asa(const Molecule& molecule, bool include_hydrogens, bool force);
[[nodiscard]] DescriptorResult<descriptors::LabuteAsa> labute_asa_contributions(const Molecule& molecule,
                                                                                bool include_hydrogens, bool force);

/// SlogP or SMR VSA bins, the default edges when `edges` is empty; the bins themselves are not cached,
/// the Labute and Crippen contributions they come from are.
[[nodiscard]] DescriptorResult<std::vector<double>> vsa_bins(const Molecule& molecule,
                                                             descriptors::VsaProperty property,
                                                             const std::optional<std::vector<double>>& edges,
                                                             bool force);

/// The 42 molecular quantum numbers: requires the prepared valence and ring information; no cache.
[[nodiscard]] DescriptorResult<descriptors::MolecularQuantumNumbers> mqns(const Molecule& molecule);

/// QED of a hydrogen-removed copy: requires the prepared valence and initialised rings; neither
/// reads nor fills the molecule's cache.
[[nodiscard]] DescriptorResult<double> qed(const Molecule& molecule);

/// Requires the prepared valence and initialised rings; cached per `include_sulfur_phosphorus`.
[[nodiscard]] DescriptorResult<double> tpsa(const Molecule& molecule, bool include_sulfur_phosphorus, bool force);

/// chi_0_n ... chi_4_n and chi_0_v ... chi_4_v (`order` 0 to 4): requires the prepared valence; the
/// family's weights are cached. Orders 0 and 1 sum over atoms and over every bond, the others over
/// paths.
[[nodiscard]] DescriptorResult<double> chi_index(const Molecule& molecule, descriptors::ChiWeights family,
                                                 std::uint32_t order, bool force);
/// chi_n_n and chi_n_v: any order, always over paths.
[[nodiscard]] DescriptorResult<double> chi_n_index(const Molecule& molecule, descriptors::ChiWeights family,
                                                   std::uint32_t order, bool force);
/// The degree-based Chi0 and Chi1 of the topology alone.
[[nodiscard]] DescriptorResult<double> degree_chi_0(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> degree_chi_1(const Molecule& molecule);

// Shape indices of the topology alone.
[[nodiscard]] double hall_kier_alpha(const Molecule& molecule);
/// Alpha and one contribution per atom (0.0 for dummy atoms).
[[nodiscard]] std::pair<double, std::vector<double>> hall_kier_alpha_with_contributions(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> kappa_1(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> kappa_2(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> kappa_3(const Molecule& molecule);
[[nodiscard]] DescriptorResult<double> phi(const Molecule& molecule);

}  // namespace quillmere::facade
