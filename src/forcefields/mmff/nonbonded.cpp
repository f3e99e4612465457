// MMFF94 non-bonded term: energy and gradient of the buffered 14-7 and buffered Coulomb pairs.
#include "quillmere/forcefields/mmff/nonbonded.hpp"

namespace quillmere::forcefields {

namespace {

// The buffering constants as the double arithmetic of the published form gives them.
constexpr double k_vdw_delta = 1.07 - 1.0;
constexpr double k_vdw_gamma = 1.12 - 1.0;
constexpr double k_vdw_seven_gamma = 7.0 * 1.12;
// The comparisons are exact on purpose. 1.07 - 1.0 in doubles lands slightly above 0.07, so
// replacing the subtraction with the plain literal stops the build instead of shifting energies in
// their last digits.
static_assert(k_vdw_delta == 0.07000000000000006);
static_assert(k_vdw_gamma == 0.1200000000000001);
static_assert(k_vdw_seven_gamma == 7.840000000000001);
// Added to the distance in the Coulomb part, which keeps the denominator above zero: at r = 0 it
// is still 0.05.
constexpr double k_charge_buffer = 0.05;

// Four multiplications in a fixed order; for x = 2 the steps are 8, 64 and 128.
constexpr double pow7(double x) noexcept {
  const double x3 = x * x * x;
  return x3 * x3 * x;
}

double electrostatic_scale(std::uint8_t one_four) noexcept {
  return one_four != 0 ? MmffNonbondedTerm::k_one_four_scale : 1.0;
}

}  // namespace

// Stores the pair in the general pair table, whose columns energy and gradient read back by
// position: r_star and epsilon as the two van der Waals values, the dielectric as the first pair
// flag and the 1-4 mark as the second. Changing the argument order here means changing both
// readers.
Result<void, ForceFieldTermError> MmffNonbondedTerm::push_pair(std::uint64_t point_count, std::uint32_t i,
                                                               std::uint32_t j, std::optional<MmffVdwPair> vdw,
                                                               std::optional<MmffElectrostaticPair> electrostatics) {
  std::optional<VdwPairValues> values;
  if (vdw) values = VdwPairValues{vdw->r_star, vdw->epsilon};
  // A pair without electrostatics stores default values, which are never used because both readers
  // test the presence flag first.
  const MmffElectrostaticPair charges = electrostatics.value_or(MmffElectrostaticPair{});
  return pairs_.push_pair(point_count, i, j, values, electrostatics.has_value(), charges.charge_term,
                          charges.dielectric, charges.one_four ? std::uint8_t{1} : std::uint8_t{0});
}

Result<double, ForceFieldTermError> MmffNonbondedTerm::energy(const ForceFieldView& view) const {
  const auto first = pairs_.first_atoms();
  const auto second = pairs_.second_atoms();
  const auto flags = pairs_.flags();
  double total = 0.0;
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    QM_TRY(const double r, ForceFieldKernel::distance(view, first[p], second[p]));
    if ((flags[p] & NonbondedPairTable::k_has_vdw) != 0) {
      const double r_star = pairs_.vdw_a()[p];
      const double epsilon = pairs_.vdw_b()[p];
      // At r = r_star both a and b are 1, so the pair adds epsilon * (1 - 2), that is -epsilon.
      const double a = 1.07 * r_star / (r + k_vdw_delta * r_star);
      const double r_star7 = pow7(r_star);
      const double b = 1.12 * r_star7 / (k_vdw_gamma * r_star7 + pow7(r));
      total += epsilon * pow7(a) * (b - 2.0);
    }
    if ((flags[p] & NonbondedPairTable::k_has_electrostatics) != 0) {
      double d = r + k_charge_buffer;
      // A dielectric value of 2 selects the squared distance: r = 1.95 gives d = 2 and a divisor
      // of 4 instead of 2.
      if (pairs_.pair_flags_1()[p] == 2) d *= d;
      total += k_electrostatic_conversion * pairs_.electrostatic_values()[p] / d *
               electrostatic_scale(pairs_.pair_flags_2()[p]);
    }
  }
  return total;
}

// Adds to the gradient without clearing it, so the caller sets the starting values. If a pair
// fails, the contributions of earlier pairs remain in the buffer.
Result<void, ForceFieldTermError> MmffNonbondedTerm::gradient(const ForceFieldView& view,
                                                              std::span<double> gradient) const {
  QM_ASSERT(pairs_.empty() || view.dimension == 3);
  const auto first = pairs_.first_atoms();
  const auto second = pairs_.second_atoms();
  const auto flags = pairs_.flags();
  // The shorter span sets the limit, because each atom index is used both to read positions and to
  // write the gradient. With 9 rows atom 2 passes, its last index being 8, while atom 3 would need
  // index 11 and gives BadIndex.
  const std::size_t rows = std::min(gradient.size(), view.positions.size());
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    const std::size_t i = first[p];
    const std::size_t j = second[p];
    QM_TRY(const double r, ForceFieldKernel::distance(view, first[p], second[p]));
    if (3 * i + 2 >= rows || 3 * j + 2 >= rows) return fail(ForceFieldTermError::BadIndex{});
    const bool has_vdw = (flags[p] & NonbondedPairTable::k_has_vdw) != 0;
    const bool has_charges = (flags[p] & NonbondedPairTable::k_has_electrostatics) != 0;
    const double r_star = pairs_.vdw_a()[p];
    // The chain rule below divides by r, so a zero distance needs its own branch.
    if (r > 0.0) {
      double de_dr = 0.0;
      if (has_vdw) {
        const double epsilon = pairs_.vdw_b()[p];
        // Works in the reduced distance k, and the division by r_star further down turns the slope
        // in k into one in r. At k = 1, a is 1 and n is 1.12, so the bracket is 7 / 1.07 - 6.25,
        // about 0.29: the slope at r_star is small but not zero.
        const double k = r / r_star;
        const double a = 1.07 / ((k + 1.07) - 1.0);
        const double k3 = k * k * k;
        const double k6 = k3 * k3;
        const double n = k6 * k + k_vdw_gamma;
        de_dr += epsilon / r_star * pow7(a) *
                 ((14.0 - k_vdw_seven_gamma / n) / (k + k_vdw_delta) - k_vdw_seven_gamma * k6 / (n * n));
      }
      if (has_charges) {
        const double exponent = pairs_.pair_flags_1()[p] == 2 ? 2.0 : 1.0;
        const double d = r + k_charge_buffer;
        // The slope of 1/d is -1/d² and that of 1/d² is -2/d³, hence one power more than in the
        // energy. For d = 2 the divisor is 4 or 8.
        const double d_power = exponent == 2.0 ? d * d * d : d * d;
        de_dr += -exponent * k_electrostatic_conversion * pairs_.electrostatic_values()[p] *
                 electrostatic_scale(pairs_.pair_flags_2()[p]) / d_power;
      }
      for (std::size_t axis = 0; axis < 3; ++axis) {
        // Both atoms receive the same amount with opposite signs, so a pair adds no net force.
        const double g = de_dr / r * (view.positions[3 * i + axis] - view.positions[3 * j + axis]);
        gradient[3 * i + axis] += g;
        gradient[3 * j + axis] -= g;
      }
    } else {
      // Coincident atoms have no direction between them: push them apart on every axis.
      for (std::size_t axis = 0; axis < 3; ++axis) {
        // Fixed slopes stand in for the missing direction. With r_star = 4, atom i gets +0.04 and
        // atom j -0.04 on each axis, and a downhill step then moves them opposite ways.
        if (has_vdw) {
          gradient[3 * i + axis] += 0.01 * r_star;
          gradient[3 * j + axis] -= 0.01 * r_star;
        }
        if (has_charges) {
          gradient[3 * i + axis] += 0.02;
          gradient[3 * j + axis] -= 0.02;
        }
      }
    }
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffNonbondedTerm::clone_box() const {
  return std::make_unique<MmffNonbondedTerm>(*this);
}

}  // namespace quillmere::forcefields
