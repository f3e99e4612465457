// MMFF94 non-bonded term: buffered 14-7 van der Waals and buffered Coulomb interactions of atom
// pairs, one batched term per molecule; the embedding's refinement field uses it for charges too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "quillmere/forcefields/kernel.hpp"
#include "quillmere/forcefields/nonbonded_pairs.hpp"

namespace quillmere::forcefields {

/// The van der Waals constants of a pair after the builder's combination rules.
struct MmffVdwPair {
  double r_star = 0.0;   // minimum-energy separation, A
  double epsilon = 0.0;  // well depth, kcal/mol
};

/// The electrostatic part of a pair.
struct MmffElectrostaticPair {
  double charge_term = 0.0;     // q_i q_j / D, the dielectric constant folded in
  std::uint8_t dielectric = 1;  // exponent of the distance: 1 constant, 2 distance-dependent
  bool one_four = false;        // a 1-4 pair: its electrostatic energy is scaled by 0.75
};

/// Every non-bonded pair of a molecule. Per pair, with R the distance:
/// van der Waals eps * (1.07 R*/(R + 0.07 R*))^7 * (1.12 R*^7/(0.12 R*^7 + R^7) - 2), which is -eps
/// at R = R*; electrostatics 332.0716 * charge_term / (R + 0.05)^n, times 0.75 for a 1-4 pair. The
/// buffering keeps both finite at R = 0; there the gradient pushes the two atoms apart by fixed
/// amounts on every axis. Distances come from the kernel's cache, so the field is three-dimensional.
///
/// Reports the distance errors of `ForceFieldKernel::distance` unchanged, and `BadIndex` in the
/// gradient for an atom without a gradient or position row (earlier pairs' contributions stay).
class MmffNonbondedTerm final : public ForceFieldContribution {
 public:
  static constexpr double k_electrostatic_conversion = 332.0716;
  static constexpr double k_one_four_scale = 0.75;

  MmffNonbondedTerm() = default;

  /// Appends the pair (i, j) with the parts given; with neither, nothing happens. Reports
  /// `BondIndexOutOfRange` (`First` for i, checked first, or `Second` for j) for an atom not below
  /// `point_count` or beyond the pair table's 16-bit atom range.
  [[nodiscard]] Result<void, ForceFieldTermError> push_pair(std::uint64_t point_count, std::uint32_t i, std::uint32_t j,
                                                            std::optional<MmffVdwPair> vdw,
                                                            std::optional<MmffElectrostaticPair> electrostatics);

  /// The pairs: van der Waals values (R*, eps), electrostatic value charge_term, pair flag 1 the
  /// dielectric exponent, pair flag 2 the 1-4 flag.
  [[nodiscard]] const NonbondedPairTable& pairs() const noexcept { return pairs_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  NonbondedPairTable pairs_;
};

}  // namespace quillmere::forcefields
