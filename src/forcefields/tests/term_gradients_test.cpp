// Every energy term of the kernel library against central differences at seeded random
// geometries, under rigid motions, and adding into (never clearing) the gradient array.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quillmere/forcefields/constraints.hpp"
#include "quillmere/forcefields/distance_geometry.hpp"
#include "quillmere/forcefields/mmff/nonbonded.hpp"
#include "quillmere/forcefields/torsion_geometry.hpp"
#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

using Quad = std::array<std::uint32_t, 4>;

// V (1 + cos 3 phi) written in cos phi, with its gradient spread by the shared distribution step:
// a torsion term as the force fields build them.
class CubicTorsionTerm final : public ForceFieldContribution {
 public:
  // The barrier applies to every torsion in the list. Each entry names four atoms, and the middle
  // two span the bond.
  CubicTorsionTerm(std::vector<Quad> torsions, double barrier) : torsions_(std::move(torsions)), barrier_(barrier) {}

  Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override {
    double total = 0.0;
    for (const Quad& t : torsions_) {
      const double c = torsion_geometry(view.positions, t[0], t[1], t[2], t[3]).cos_phi;
      // Uses cos 3 phi = 4c^3 - 3c, so no angle has to be recovered. At phi = 60 degrees c = 0.5
      // and the bracket is 1 + 0.5 - 1.5 = 0. At phi = 0 it is 1 + 4 - 3 = 2, twice the barrier.
      total += barrier_ * (1.0 + 4.0 * c * c * c - 3.0 * c);
    }
    return total;
  }
  Result<void, ForceFieldTermError> gradient(const ForceFieldView& view, std::span<double> g) const override {
    for (const Quad& t : torsions_) {
      const TorsionGeometry geometry = torsion_geometry(view.positions, t[0], t[1], t[2], t[3]);
      const double c = geometry.cos_phi;
      // The second argument is dE/d(cos phi), the derivative of the polynomial in energy(), not
      // dE/d(phi). The two expressions must change together. A failure here leaves the rows
      // already added by earlier torsions in g.
      if (!distribute_torsion_gradient(geometry, barrier_ * (12.0 * c * c - 3.0), g, t[0], t[1], t[2], t[3]))
        return fail(ForceFieldTermError::TorsionDegeneratePoints{});
    }
    return {};
  }
  std::unique_ptr<ForceFieldContribution> clone_box() const override {
    return std::make_unique<CubicTorsionTerm>(*this);
  }

 private:
  std::vector<Quad> torsions_;
  double barrier_;
};

// Sums over all p.dimension coordinates, so for 4D points the fourth coordinate counts and the
// ranges built from this distance match what a 4D distance term measures.
double distance_between(const probe::Points& p, std::uint32_t i, std::uint32_t j) {
  double d2 = 0.0;
  for (std::uint32_t c = 0; c < p.dimension; ++c) {
    const double diff = p.positions[i * p.dimension + c] - p.positions[j * p.dimension + c];
    d2 += diff * diff;
  }
  return std::sqrt(d2);
}

// The angle at atom j, in degrees because the constraint ranges are in degrees. The stride is
// fixed at 3, so the points must be three-dimensional, and i and k must not coincide with j or the
// quotient divides by zero.
double angle_degrees(const probe::Points& p, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  for (std::size_t c = 0; c < 3; ++c) {
    a[c] = p.positions[3 * i + c] - p.positions[3 * j + c];
    b[c] = p.positions[3 * k + c] - p.positions[3 * j + c];
  }
  const double cos_theta =
      (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
      std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
  return std::acos(cos_theta) * 180.0 / 3.141592653589793;
}

// The triple product v1 . (v2 x v3), with vectors taken from the fourth listed atom. The stride
// follows the dimension but only x, y and z are read, so a fourth coordinate has no effect.
// Swapping two of the first three atoms flips the sign.
double signed_volume(const probe::Points& p, const Quad& atoms) {
  const auto at = [&](std::uint32_t a, std::size_t c) {
    return p.positions[atoms[a] * p.dimension + c] - p.positions[atoms[3] * p.dimension + c];
  };
  return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
         at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
         at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

// The records of each case are built around the random geometry so that some lie below their
// range, some above and some inside.
using TermFactory = std::function<std::unique_ptr<ForceFieldContribution>(const probe::Points&)>;

// One row of the table that the three tests below loop over. The factory receives the generated
// points, so a term can place its ranges relative to the geometry it will be evaluated on.
struct TermCase {
  const char* name;
  std::uint32_t dimension;
  std::uint32_t points;
  double gradient_factor;  // the analytic gradient over dE/dx: 0.5 for the deliberately half terms
  TermFactory make;
};

std::unique_ptr<ForceFieldContribution> angle_constraints(const probe::Points& p) {
  auto term = std::make_unique<AngleConstraintTerm>();
  const std::array<std::array<std::uint32_t, 3>, 3> angles = {{{0, 1, 2}, {1, 2, 3}, {3, 0, 4}}};
  // Offsets in degrees from the current angle. For an angle of 100 the ranges become 110 to 120
  // (angle too small), 80 to 90 (too large) and 95 to 105 (inside, no contribution).
  const std::array<std::pair<double, double>, 3> ranges = {{{10.0, 20.0}, {-20.0, -10.0}, {-5.0, 5.0}}};
  for (std::size_t n = 0; n < angles.size(); ++n) {
    const auto [i, j, k] = angles[n];
    const double theta = angle_degrees(p, i, j, k);
    term->add({theta + ranges[n].first, theta + ranges[n].second, 0.7 + 0.1 * static_cast<double>(n), i, j, k});
  }
  return term;
}

std::unique_ptr<ForceFieldContribution> distance_constraints(const probe::Points& p) {
  auto term = std::make_unique<DistanceConstraintTerm>();
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> pairs = {{{0, 1}, {2, 4}, {3, 1}}};
  // Factors on the current distance. A distance of 2 gets the ranges 2.4 to 3.0 (too short), 1.0
  // to 1.6 (too long) and 1.8 to 2.2 (inside).
  const std::array<std::pair<double, double>, 3> scale = {{{1.2, 1.5}, {0.5, 0.8}, {0.9, 1.1}}};
  for (std::size_t n = 0; n < pairs.size(); ++n) {
    const double d = distance_between(p, pairs[n].first, pairs[n].second);
    term->add({d * scale[n].first, d * scale[n].second, 10.0, pairs[n].first, pairs[n].second});
  }
  return term;
}

std::unique_ptr<ForceFieldContribution> dg_distances(const probe::Points& p) {
  auto term = std::make_unique<DgDistanceTerm>(DgTermHeader{p.dimension, p.count()});
  const std::array<std::pair<double, double>, 3> scale = {{{0.6, 0.8}, {1.2, 1.4}, {0.9, 1.1}}};
  std::size_t n = 0;
  for (std::uint32_t i = 1; i < p.count(); ++i) {
    // n runs on across rows instead of restarting with each i. The range cycles with period 3 and
    // the weight with period 2, so six successive pairs cover each combination once; six points
    // give 15 pairs.
    for (std::uint32_t j = 0; j < i; ++j, ++n) {
      const double d = distance_between(p, i, j);
      term->add(i, j, d * scale[n % 3].first, d * scale[n % 3].second, n % 2 == 0 ? 1.0 : 0.5);
    }
  }
  return term;
}

std::unique_ptr<ForceFieldContribution> dg_chiral_volumes(const probe::Points& p) {
  auto term = std::make_unique<DgChiralTerm>(DgTermHeader{p.dimension, p.count()});
  const std::array<Quad, 3> sets = {{{0, 1, 2, 3}, {4, 2, 1, 0}, {1, 3, 4, 2}}};
  const std::array<std::pair<double, double>, 3> offsets = {{{0.5, 1.0}, {-1.0, -0.5}, {-0.1, 0.1}}};
  for (std::size_t n = 0; n < sets.size(); ++n) {
    const double volume = signed_volume(p, sets[n]);
    // The record takes the upper bound before the lower one, hence second before first. For a
    // volume of 2 the ranges are 2.5 to 3, 1 to 1.5 and 1.9 to 2.1, so the volume is below, above
    // and inside.
    term->add({sets[n], volume + offsets[n].second, volume + offsets[n].first, 0.8});
  }
  return term;
}

std::unique_ptr<ForceFieldContribution> dg_fourth_dimension(const probe::Points& p) {
  // The header dimension is fixed at 4, so this factory needs four-dimensional points; the term
  // stops the process on a view of another dimension.
  auto term = std::make_unique<DgFourthDimensionTerm>(DgTermHeader{4, p.count()});
  for (std::uint32_t i = 0; i < p.count(); ++i) term->add({i, 0.3 + 0.2 * i});
  return term;
}

// Returns a factory, not a term, so that the flag can be bound while the result still fits the
// table. The flag is captured by value because the factory outlives this call.
TermFactory nonbonded_pairs(bool one_four) {
  return [one_four](const probe::Points& p) -> std::unique_ptr<ForceFieldContribution> {
    auto term = std::make_unique<MmffNonbondedTerm>();
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < p.count(); ++i) {
      for (std::uint32_t j = i + 1; j < p.count(); ++j, ++n) {
        const MmffVdwPair vdw{1.5 + 0.4 * static_cast<double>(n % 4), 0.05 + 0.02 * static_cast<double>(n % 3)};
        const MmffElectrostaticPair charges{0.3 - 0.1 * static_cast<double>(n % 5),
                                            static_cast<std::uint8_t>(n % 2 == 0 ? 1 : 2), one_four};
        // With n % 3 equal to 0 the pair has both parts, with 1 only van der Waals, with 2 only
        // charges. The check is an EXPECT because an ASSERT returns without a value and cannot be
        // used in a function that returns something.
        EXPECT_TRUE(term->push_pair(p.count(), i, j, n % 3 == 2 ? std::nullopt : std::optional(vdw),
                                    n % 3 == 1 ? std::nullopt : std::optional(charges)));
      }
    }
    return term;
  };
}

// The points are ignored because this energy has no range to place. Atoms 0 and 2 occur in all
// three torsions, so their gradient rows must accumulate across records.
std::unique_ptr<ForceFieldContribution> cubic_torsions(const probe::Points&) {
  return std::make_unique<CubicTorsionTerm>(std::vector<Quad>{{0, 1, 2, 3}, {4, 0, 1, 2}, {3, 2, 4, 0}}, 1.7);
}

// A new row is picked up by all three tests. The factor 0.5 belongs to terms whose energy is w x^2
// but whose gradient adds w x instead of 2 w x: at x = 0.5 and w = 2 they add 1.0 where the
// derivative is 2.0.
const TermCase k_term_cases[] = {
    {"angle constraints", 3, 5, 1.0, angle_constraints},
    {"distance constraints", 3, 5, 1.0, distance_constraints},
    {"distance-geometry distances in 3D", 3, 6, 1.0, dg_distances},
    {"distance-geometry distances in 4D", 4, 6, 1.0, dg_distances},
    {"chiral volumes", 4, 5, 0.5, dg_chiral_volumes},
    {"fourth dimension", 4, 5, 0.5, dg_fourth_dimension},
    {"non-bonded pairs", 3, 6, 1.0, nonbonded_pairs(false)},
    {"non-bonded 1-4 pairs", 3, 6, 1.0, nonbonded_pairs(true)},
    {"torsions through the gradient distribution", 3, 5, 1.0, cubic_torsions},
};

// Random points in a box of side 3, no two closer than 0.8 in their first three coordinates.
probe::Points random_points(std::mt19937_64& rng, std::uint32_t dimension, std::uint32_t count) {
  std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
  probe::Points p{dimension, std::vector<double>(std::size_t{dimension} * count), {}};
  for (std::uint32_t i = 0; i < count; ++i) {
    // Redraws the whole point until it clears all earlier ones. There is no retry limit, so the
    // count must stay small enough for the box to hold the points.
    for (;;) {
      for (std::uint32_t c = 0; c < dimension; ++c) p.positions[i * dimension + c] = coordinate(rng);
      bool apart = true;
      for (std::uint32_t j = 0; j < i && apart; ++j) {
        double d2 = 0.0;
        for (std::uint32_t c = 0; c < 3; ++c) {
          const double diff = p.positions[i * dimension + c] - p.positions[j * dimension + c];
          d2 += diff * diff;
        }
        // Compares squares, 0.64 being 0.8 squared. The fourth coordinate is left out so that 4D
        // points also stay apart in the space where volumes are measured.
        apart = d2 > 0.64;
      }
      if (apart) break;
    }
  }
  return p;
}

constexpr std::uint64_t k_seeds[] = {1, 20240601, 77, 4242};

TEST(TermGradients, MatchCentralDifferences) {
  for (const TermCase& c : k_term_cases) {
    for (const std::uint64_t seed : k_seeds) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      probe::Points points = random_points(rng, c.dimension, c.points);
      // The term is built once, at the undisplaced geometry, so its ranges stay fixed while the
      // differences move the points. Each range edge lies far from the current value compared with
      // the step: 5 degrees or more for angles, against a shift of about a thousandth of a degree.
      const auto term = c.make(points);
      const std::vector<double> analytic = probe::gradient_of(*term, points);
      std::vector<double> expected = probe::central_differences(*term, points, 1e-5);
      for (double& v : expected) v *= c.gradient_factor;
      // Without this check a term that is zero everywhere would pass, since two all-zero arrays
      // agree at any tolerance.
      ASSERT_GT(probe::largest_magnitude(expected), 1e-6) << "the geometry leaves the term inactive";
      probe::expect_close_relative(analytic, expected, 1e-6);
    }
  }
}

TEST(TermGradients, RigidMotionKeepsEnergiesAndTurnsGradients) {
  // The axis need not have unit length, as rotation_about normalises it; here its squared length
  // is 0.98.
  const probe::Rotation r = probe::rotation_about(0.3, -0.8, 0.5, 1.1);
  const std::array<double, 3> shift = {2.5, -1.0, 0.75};
  for (const TermCase& c : k_term_cases) {
    SCOPED_TRACE(c.name);
    // Reseeding for each case makes its geometry independent of the rows before it in the table.
    std::mt19937_64 rng(99);
    probe::Points points = random_points(rng, c.dimension, c.points);
    const auto term = c.make(points);
    const double energy = probe::energy_of(*term, points);
    const std::vector<double> gradient = probe::gradient_of(*term, points);

    // Only the points move. The term keeps the ranges taken from the original geometry, and the
    // fourth coordinate is carried over unchanged, so every distance, angle and volume should be
    // preserved.
    probe::Points moved{c.dimension, probe::moved(points.positions, c.dimension, r, shift), {}};
    EXPECT_NEAR(probe::energy_of(*term, moved), energy, 1e-12 * std::abs(energy));
    // A gradient is a direction, so it is rotated but not shifted; a translation here would add
    // the same constant to each atom's row.
    const std::vector<double> turned = probe::moved(gradient, c.dimension, r, {0.0, 0.0, 0.0});
    probe::expect_close_relative(probe::gradient_of(*term, moved), turned, 1e-10);
  }
}

TEST(TermGradients, AddIntoTheArrayAndNeverClearIt) {
  for (const TermCase& c : k_term_cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(5);
    probe::Points points = random_points(rng, c.dimension, c.points);
    const auto term = c.make(points);
    const std::vector<double> alone = probe::gradient_of(*term, points);
    std::vector<double> start(alone.size());
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (double& v : start) v = value(rng);
    std::vector<double> expected = start;
    for (std::size_t i = 0; i < alone.size(); ++i) expected[i] += alone[i];
    // Compared with a tolerance because the term adds its records one by one onto the start
    // values, and (s + a) + b may round differently from s + (a + b). A term that cleared the
    // array would miss by the start values themselves.
    probe::expect_close_relative(probe::gradient_of(*term, points, start), expected, 1e-12);
    // A copy made for another thread evaluates the same.
    EXPECT_EQ(probe::gradient_of(*term->clone_box(), points), alone);
  }
}

}  // namespace
}  // namespace quillmere::forcefields
