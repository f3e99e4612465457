// The five UFF energy terms (bond stretch, angle bend, torsion, inversion, van der Waals) and the
// helpers that choose their atoms and numbers: numeric bond orders, angle values, the packed pair
// index, the torsion central-bond search, the inversion adder and the atom-to-fragment map.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/kernel.hpp"
#include "quillmere/forcefields/uff/parameters.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::UffBuilderError;

/// Harmonic stretch 0.5 kb (d - r0)^2 between points i and j.
class UffBondStretchTerm final : public ForceFieldContribution {
 public:
  UffBondStretchTerm(double r0, double kb, std::uint32_t i, std::uint32_t j) noexcept
      : r0_(r0), kb_(kb), i_(i), j_(j) {}
  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;
  [[nodiscard]] double force_constant() const noexcept { return kb_; }
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> atoms() const noexcept { return {i_, j_}; }

 private:
  double r0_, kb_;
  std::uint32_t i_, j_;
};

/// The numbers of an angle term; `order` 0 is the three-term Fourier form, 1 to 4 the periodic
/// form of that periodicity.
struct UffAngleValues {
  double ka = 0.0;
  double c0 = 0.0, c1 = 0.0, c2 = 0.0;
  double theta0 = 0.0;
  std::uint32_t i = 0, j = 0, k = 0;  // j is the centre
  std::uint32_t order = 0;
  friend bool operator==(const UffAngleValues&, const UffAngleValues&) = default;
};

/// Angle bend around centre j. Periodic orders get a steep wall below 30 degrees, where their
/// Fourier form has a false minimum at 0.
class UffAngleBendTerm final : public ForceFieldContribution {
 public:
  explicit UffAngleBendTerm(const UffAngleValues& values) noexcept : v_(values) {}
  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;
  [[nodiscard]] const UffAngleValues& values() const noexcept { return v_; }

 private:
  UffAngleValues v_;
};

/// Torsion (V/2)(1 - cos_term cos(n phi)) about the bond j-k; n is 2, 3 or 6.
class UffTorsionTerm final : public ForceFieldContribution {
 public:
  UffTorsionTerm(double v, double cos_term, std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t l,
                 std::uint32_t order) noexcept
      : v_(v), cos_term_(cos_term), atoms_{i, j, k, l}, order_(order) {}
  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;
  [[nodiscard]] double barrier() const noexcept { return v_; }
  [[nodiscard]] double cos_term() const noexcept { return cos_term_; }
  [[nodiscard]] std::uint32_t order() const noexcept { return order_; }
  [[nodiscard]] const std::array<std::uint32_t, 4>& atoms() const noexcept { return atoms_; }

 private:
  double v_, cos_term_;
  std::array<std::uint32_t, 4> atoms_;
  std::uint32_t order_;
};

/// Out-of-plane bend at centre atom 2: K (C0 + C1 sin Y + C2 (2 sin^2 Y - 1)), Y the angle between
/// the bond to atom 4 and the plane of atoms 1, 2, 3. Never fails.
class UffInversionTerm final : public ForceFieldContribution {
 public:
  UffInversionTerm(double k, double c0, double c1, double c2, std::array<std::uint32_t, 4> atoms) noexcept
      : k_(k), c0_(c0), c1_(c1), c2_(c2), atoms_(atoms) {}
  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;
  [[nodiscard]] double force_constant() const noexcept { return k_; }
  [[nodiscard]] const std::array<std::uint32_t, 4>& atoms() const noexcept { return atoms_; }

 private:
  double k_, c0_, c1_, c2_;
  std::array<std::uint32_t, 4> atoms_;
};

/// Lennard-Jones 12-6, D (u^12 - 2 u^6) with u = x_ij / d, nothing beyond the cutoff.
class UffVdwTerm final : public ForceFieldContribution {
 public:
  UffVdwTerm(double x_ij, double d_ij, double cutoff, std::uint32_t i, std::uint32_t j) noexcept
      : x_(x_ij), d_(d_ij), cutoff_(cutoff), i_(i), j_(j) {}
  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> atoms() const noexcept { return {i_, j_}; }

 private:
  double x_, d_, cutoff_;
  std::uint32_t i_, j_;
};

/// The number of a bond order (aromatic 1.5, dative 1, ionic, hydrogen, zero and unspecified 0);
/// three-centre, left and right dative and other orders are `BadBondType` without a bond.
[[nodiscard]] Result<double, errors::ValenceError> bond_order_as_number(types::BondOrder order);

/// The UFF rest length of a bond of order n between rows a and b: the radii sum with the bond-order
/// and electronegativity corrections.
[[nodiscard]] double uff_rest_length(const UffAtomParameters& a, const UffAtomParameters& b, double n) noexcept;

/// The angle term of atoms i, j (centre), k with bond orders n_ij and n_jk and order code `code`
/// (0 to 29 as they are; 30, 35, 40, 45 the ring angles of 150, 60, 135 and 90 degrees, taken with
/// the order-0 form, as is any other code from 30 up). Reports `AngleIndexOutOfRange` for an index
/// repeated or not below `num_points`, and `BadBondOrder` for an order not above 0.
[[nodiscard]] Result<UffAngleValues, ForceFieldTermError> uff_angle_term_parameters(
    std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint64_t num_points, double n_ij, double n_jk,
    const UffAtomParameters& pi, const UffAtomParameters& pj, const UffAtomParameters& pk, std::uint32_t code);

/// The packed index of the unordered pair (i, j) in the upper triangle with diagonal of n atoms.
[[nodiscard]] Result<std::uint32_t, UffBuilderError> relation_matrix_index(std::uint64_t n, std::uint64_t i,
                                                                           std::uint64_t j);

/// The central bonds of torsions: every bond between two atoms that are in no triple bond and have
/// more than one neighbour, once each, in the matcher's order. Every such bond is returned, however
/// many there are.
[[nodiscard]] Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>, errors::ForceFieldQueryError>
find_torsion_bonds(const model::Topology& topology);

/// Three inversion terms for each trigonal C, N or O centre (SP2, three neighbours) and each
/// three-coordinate P, As, Sb or Bi. Reports `ParamsLengthMismatch`, `SourceInversionIndexOverflow`
/// and `InversionContribution`; terms added before a failure stay.
[[nodiscard]] Result<void, UffBuilderError> add_uff_inversion_terms(const model::Topology& topology,
                                                                    std::uint64_t parameter_count,
                                                                    ForceFieldKernel& kernel);

/// One fragment number per atom from the atom lists of the fragments, in fragment order. Reports
/// `AtomOutOfRange`, `DuplicateAtom` and `MissingAtom`.
[[nodiscard]] Result<std::vector<std::uint64_t>, errors::MoleculeFragmentsFailure> map_atoms_to_fragments(
    std::uint64_t atom_count, const core::IndexRows& fragments);

/// The connected components of the molecule's bonds, each the ascending list of its atoms,
/// numbered by their lowest atom.
[[nodiscard]] core::IndexRows connected_atom_sets(const model::Topology& topology);

}  // namespace quillmere::forcefields
