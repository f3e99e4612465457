// Distance-geometry error terms of conformer embedding: distance-bound violations, chiral-volume
// violations and a penalty on a fourth coordinate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields {

/// The field a distance-geometry term was made for. Every evaluation checks that the view has the
/// owner's dimension; a term without an owner, a mismatch or an empty position or gradient array
/// stops the process as a broken invariant ("no owner", "force field has wrong dimension",
/// "bad vector"): these are defects of the builder, never error values.
struct DgTermHeader {
  std::optional<std::uint32_t> owner_dimension;
  /// When present, the record indices added to the term must be below it.
  std::optional<std::uint32_t> owner_points;
  friend bool operator==(const DgTermHeader&, const DgTermHeader&) = default;
};

/// One bounded pair; the squares of the bounds are stored beside them.
struct DgDistanceRecord {
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  double upper = 0.0;
  double lower = 0.0;
  double upper2 = 0.0;
  double lower2 = 0.0;
  double weight = 0.0;
  friend bool operator==(const DgDistanceRecord&, const DgDistanceRecord&) = default;
};

/// One chiral set: the signed volume of atoms 1 to 3 relative to atom 4 is held in
/// [lower_volume, upper_volume].
struct DgChiralRecord {
  std::array<std::uint32_t, 4> atoms{};
  double upper_volume = 0.0;
  double lower_volume = 0.0;
  double weight = 0.0;
  friend bool operator==(const DgChiralRecord&, const DgChiralRecord&) = default;
};

struct DgFourthDimensionRecord {
  std::uint32_t point = 0;
  double weight = 0.0;
  friend bool operator==(const DgFourthDimensionRecord&, const DgFourthDimensionRecord&) = default;
};

/// Distance-bound violations over all `dimension` coordinates: weight * v^2 with
/// v = d^2/upper^2 - 1 above the upper bound and v = 2 lower^2/(lower^2 + d^2) - 1 below the lower
/// one. The gradient is the exact derivative.
class DgDistanceTerm final : public ForceFieldContribution {
 public:
  explicit DgDistanceTerm(DgTermHeader header) : header_(header) {}

  /// Appends the pair with its bounds and their squares.
  void add(std::uint32_t i, std::uint32_t j, double lower, double upper, double weight);
  [[nodiscard]] const DgTermHeader& header() const noexcept { return header_; }
  [[nodiscard]] std::span<const DgDistanceRecord> records() const noexcept { return records_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  DgTermHeader header_;
  std::vector<DgDistanceRecord> records_;
};

/// Chiral-volume violations over the first three coordinates of each point:
/// weight * (vol - bound)^2 outside the range. Its gradient is deliberately half the derivative of
/// that energy (weight * (vol - bound) * dvol, without the factor 2); the embedding's minimisation
/// schedule is tuned to it.
class DgChiralTerm final : public ForceFieldContribution {
 public:
  explicit DgChiralTerm(DgTermHeader header) : header_(header) {}

  void add(const DgChiralRecord& record);
  [[nodiscard]] const DgTermHeader& header() const noexcept { return header_; }
  [[nodiscard]] std::span<const DgChiralRecord> records() const noexcept { return records_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  DgTermHeader header_;
  std::vector<DgChiralRecord> records_;
};

/// weight * x4^2 for the fourth coordinate x4 of each recorded point of a four-dimensional field.
/// Its gradient is deliberately half the derivative (weight * x4).
class DgFourthDimensionTerm final : public ForceFieldContribution {
 public:
  explicit DgFourthDimensionTerm(DgTermHeader header) : header_(header) {}

  void add(const DgFourthDimensionRecord& record);
  [[nodiscard]] const DgTermHeader& header() const noexcept { return header_; }
  [[nodiscard]] std::span<const DgFourthDimensionRecord> records() const noexcept { return records_; }

  [[nodiscard]] Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override;
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const override;
  [[nodiscard]] std::unique_ptr<ForceFieldContribution> clone_box() const override;

 private:
  DgTermHeader header_;
  std::vector<DgFourthDimensionRecord> records_;
};

}  // namespace quillmere::forcefields
