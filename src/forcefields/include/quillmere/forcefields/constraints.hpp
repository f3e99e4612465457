// Flat-bottomed restraint terms that hold angles and distances inside given ranges: free inside the
// range, rising quadratically outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields {

/// The angle i-j-k (j the centre) is held in [minimum, maximum] degrees; the energy outside is
/// force_constant times the squared excess in degrees.
struct AngleConstraint {
  double minimum = 0.0;
  double maximum = 0.0;
  double force_constant = 0.0;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  std::uint32_t k = 0;
  friend bool operator==(const AngleConstraint&, const AngleConstraint&) = default;
};

/// The distance of points i and j is held in [minimum, maximum]; the energy outside is half the
/// force constant times the squared excess.
struct DistanceConstraint {
  double minimum = 0.0;
  double maximum = 0.0;
  double force_constant = 0.0;
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  friend bool operator==(const DistanceConstraint&, const DistanceConstraint&) = default;
};

/// Angle constraints of a three-dimensional field, summed in list order. Never reports an error;
/// squared bond lengths are floored at 1e-5, so coincident atoms stay finite. Indices beyond the
/// positions are a defect of the builder.
class AngleConstraintTerm final : public ForceFieldContribution {
 public:
  AngleConstraintTerm() = default;
  explicit AngleConstraintTerm(std::vector<AngleConstraint> constraints) : constraints_(std::move(constraints)) {}

  void add(const AngleConstraint& c) { constraints_.push_back(c); }
  [[nodiscard]] std::span<const AngleConstraint> constraints() const noexcept { return constraints_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  std::vector<AngleConstraint> constraints_;
};

/// Distance constraints, summed in list order. The distance is taken over the field's `dimension`
/// coordinates, the gradient applied to the first three (the fields that use it are 3D). An empty
/// term evaluates to 0.0 on any view; otherwise it reports `NotInitialized` for an uninitialised
/// view and `IndexOutOfRange` (`I` or `J`) for a point not below the point count. A failing
/// gradient leaves the contributions of the constraints before it in the array.
class DistanceConstraintTerm final : public ForceFieldContribution {
 public:
  DistanceConstraintTerm() = default;
  explicit DistanceConstraintTerm(std::vector<DistanceConstraint> constraints) : constraints_(std::move(constraints)) {}

  void add(const DistanceConstraint& c) { constraints_.push_back(c); }
  [[nodiscard]] std::span<const DistanceConstraint> constraints() const noexcept { return constraints_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  std::vector<DistanceConstraint> constraints_;
};

}  // namespace quillmere::forcefields
