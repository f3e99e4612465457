// The MMFF94 bonded terms: bond stretch, angle bend, stretch-bend, out-of-plane bend and torsion.
// Each holds every interaction of its kind in one molecule as parallel vectors (entry n of each
// vector is interaction n); the builder appends with `push`. MMFF94 and MMFF94s share them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields {

/// Quartic stretch 71.96625 kb dr^2 (1 - 2 dr + 7/3 dr^2), dr = r - r0 in A.
class MmffBondStretchTerm final : public ForceFieldContribution {
 public:
  void push(std::uint32_t i, std::uint32_t j, double r0, double kb);
  [[nodiscard]] std::size_t size() const noexcept { return atom_i.size(); }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

  std::vector<std::uint32_t> atom_i, atom_j;
  std::vector<double> r0, kb;
};

/// Cubic bend 0.0219... ka dtheta^2 (1 - 0.006981317 dtheta) in degrees, or for a linear centre
/// 143.9325 ka (1 + cos theta).
class MmffAngleBendTerm final : public ForceFieldContribution {
 public:
  void push(std::uint32_t i, std::uint32_t j, std::uint32_t k, bool linear, double theta0, double ka);
  [[nodiscard]] std::size_t size() const noexcept { return atom_i.size(); }
  [[nodiscard]] bool is_linear(std::size_t entry) const noexcept {
    return ((linear[entry / 64] >> (entry % 64)) & 1U) != 0;
  }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

  std::vector<std::int16_t> atom_i, atom_j, atom_k;  // j is the centre
  std::vector<std::uint64_t> linear;                 // bit e % 64 of word e / 64 for entry e
  std::vector<double> theta0, ka;
};

/// Stretch-bend coupling 2.512... dtheta (kba_ijk dr_ij + kba_kji dr_kj).
class MmffStretchBendTerm final : public ForceFieldContribution {
 public:
  void push(std::uint32_t i, std::uint32_t j, std::uint32_t k, double r0_ij, double r0_kj, double theta0,
            double kba_ijk, double kba_kji);
  [[nodiscard]] std::size_t size() const noexcept { return atom_i.size(); }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

  std::vector<std::int16_t> atom_i, atom_j, atom_k;
  std::vector<double> r0_ij, r0_kj, theta0, kba_ijk, kba_kji;
};

/// Wilson-angle bend 0.0219... koop chi^2, chi the angle of the bond j-l to the plane i-j-k.
class MmffOopBendTerm final : public ForceFieldContribution {
 public:
  void push(std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t l, double koop);
  [[nodiscard]] std::size_t size() const noexcept { return atom_i.size(); }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

  std::vector<std::int32_t> atom_i, atom_j, atom_k, atom_l;  // j the centre, l out of the plane
  std::vector<double> koop;
};

/// Three-term torsion 0.5 (V1 (1 + cos phi) + V2 (1 - cos 2phi) + V3 (1 + cos 3phi)).
class MmffTorsionTerm final : public ForceFieldContribution {
 public:
  /// The highest atom the 16-bit atom columns address.
  static constexpr std::uint32_t k_max_atom = 32767;

  void push(std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t l, double v1, double v2, double v3);
  [[nodiscard]] std::size_t size() const noexcept { return atom_i.size(); }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

  std::vector<std::uint16_t> atom_i, atom_j, atom_k, atom_l;
  std::vector<double> v1, v2, v3;
};

}  // namespace quillmere::forcefields
