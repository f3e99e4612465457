// BFGS minimiser: start checks, convergence on analytic fields, the iteration limit, and the
// coordinates left untouched by every failure.
#include "quillmere/forcefields/bfgs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quillmere/forcefields/constraints.hpp"
#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

// (1 - x)^2 + 100 (y - x^2)^2 over one two-dimensional point: the curved valley with its minimum
// at (1, 1).
std::unique_ptr<probe::FunctionTerm> banana() {
  return std::make_unique<probe::FunctionTerm>(
      [](std::span<const double> p) {
        const double a = 1.0 - p[0];
        const double b = p[1] - p[0] * p[0];
        return a * a + 100.0 * b * b;
      },
      [](std::span<const double> p, std::span<double> g) {
        const double b = p[1] - p[0] * p[0];
        g[0] += -2.0 * (1.0 - p[0]) - 400.0 * p[0] * b;
        g[1] += 200.0 * b;
      });
}

struct Field {
  std::vector<double> storage;
  ForceFieldKernel kernel;

  Field(std::vector<double> start, std::uint32_t dimension) : storage(std::move(start)) {
    kernel = ForceFieldKernel(dimension, point_views(storage, dimension));
  }
};

TEST(MinimizeBfgs, ReachesTheMinimaOfABowlAndABanana) {
  Field bowl({3.0, -2.0, 0.5, 1.0, 1.0, 1.0}, 3);
  const std::vector<double> centre = {1.0, 2.0, -3.0, 0.5, 0.25, -0.75};
  bowl.kernel.add_term(probe::bowl(centre, 2.5));
  ASSERT_TRUE(bowl.kernel.initialize());
  auto bowl_run = minimize_bfgs(bowl.kernel, 200, 1e-8);
  ASSERT_TRUE(bowl_run) << bowl_run.error().debug();
  EXPECT_EQ(bowl_run->status, 0u);
  EXPECT_GE(bowl_run->iterations, 1u);
  for (std::size_t i = 0; i < centre.size(); ++i) EXPECT_NEAR(bowl.storage[i], centre[i], 1e-6) << i;

  Field valley({-1.2, 1.0}, 2);
  valley.kernel.add_term(banana());
  ASSERT_TRUE(valley.kernel.initialize());
  auto valley_run = minimize_bfgs(valley.kernel, 1000, 1e-10);
  ASSERT_TRUE(valley_run) << valley_run.error().debug();
  EXPECT_EQ(valley_run->status, 0u);
  EXPECT_GT(valley_run->iterations, 5u);
  EXPECT_NEAR(valley.storage[0], 1.0, 1e-4);
  EXPECT_NEAR(valley.storage[1], 1.0, 1e-4);
}

TEST(MinimizeBfgs, LeavesFixedPointsWhereTheyAre) {
  Field field({0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, 3);
  field.kernel.add_term(
      std::make_unique<DistanceConstraintTerm>(std::vector<DistanceConstraint>{{2.0, 2.0, 10.0, 0, 1}}));
  field.kernel.fixed_points() = {0};
  ASSERT_TRUE(field.kernel.initialize());
  auto run = minimize_bfgs(field.kernel, 100, 1e-6);
  ASSERT_TRUE(run) << run.error().debug();
  EXPECT_EQ(run->status, 0u);
  EXPECT_EQ(field.storage[0], 0.0);
  EXPECT_EQ(field.storage[1], 0.0);
  EXPECT_EQ(field.storage[2], 0.0);
  EXPECT_NEAR(field.storage[3], 2.0, 1e-4);
}

TEST(MinimizeBfgs, NothingToDoAndTheZeroLimit) {
  // No terms: nothing is evaluated or written.
  Field empty({1.0, 2.0, 3.0}, 3);
  ASSERT_TRUE(empty.kernel.initialize());
  EXPECT_EQ(minimize_bfgs(empty.kernel, 100, 1e-4), (BfgsOutcome{0, 0}));

  // A limit of 0 evaluates once and moves nothing.
  int evaluations = 0;
  Field limited({3.0, -2.0, 0.5}, 3);
  limited.kernel.add_term(probe::bowl({0.0, 0.0, 0.0}, 1.0, &evaluations));
  ASSERT_TRUE(limited.kernel.initialize());
  EXPECT_EQ(minimize_bfgs(limited.kernel, 0, 1e-4), (BfgsOutcome{1, 0}));
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(limited.storage, (std::vector<double>{3.0, -2.0, 0.5}));

  // Already at the minimum: the gradient is exactly zero, so the run is converged at once rather
  // than failing for want of a descent direction.
  Field at_rest({0.0, 0.0, 0.0, 1.0, 1.0, 1.0}, 3);
  at_rest.kernel.add_term(probe::bowl({0.0, 0.0, 0.0, 1.0, 1.0, 1.0}, 1.0));
  ASSERT_TRUE(at_rest.kernel.initialize());
  EXPECT_EQ(minimize_bfgs(at_rest.kernel, 100, 1e-4), (BfgsOutcome{0, 0}));
  EXPECT_EQ(at_rest.storage, (std::vector<double>{0.0, 0.0, 0.0, 1.0, 1.0, 1.0}));
}

TEST(MinimizeBfgs, IterationLimitKeepsTheLastAcceptedPositions) {
  Field valley({-1.2, 1.0}, 2);
  valley.kernel.add_term(banana());
  ASSERT_TRUE(valley.kernel.initialize());
  const double start = probe::ok(valley.kernel.energy());
  auto run = minimize_bfgs(valley.kernel, 3, 1e-10);
  ASSERT_TRUE(run);
  EXPECT_EQ(*run, (BfgsOutcome{1, 3}));
  ASSERT_TRUE(valley.kernel.initialize());
  EXPECT_LT(probe::ok(valley.kernel.energy()), start);
}

TEST(MinimizeBfgs, RefusesBadTolerancesBeforeAnyEvaluation) {
  for (const double tolerance : {0.0, -1e-4, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(tolerance);
    int evaluations = 0;
    Field field({3.0, -2.0, 0.5}, 3);
    field.kernel.add_term(probe::bowl({0.0, 0.0, 0.0}, 1.0, &evaluations));
    ASSERT_TRUE(field.kernel.initialize());
    auto run = minimize_bfgs(field.kernel, 100, tolerance);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().debug(), "OptimizerBadTolerance");
    EXPECT_EQ(evaluations, 0);
  }
}

TEST(MinimizeBfgs, FailuresLeaveTheCoordinatesUnchanged) {
  const std::vector<double> start = {3.0, -2.0, 0.5, 1.0, 1.0, 1.0};

  Field uninitialised(start, 3);
  uninitialised.kernel.add_term(probe::bowl({0, 0, 0, 0, 0, 0}, 1.0));
  EXPECT_EQ(probe::error_of(minimize_bfgs(uninitialised.kernel, 100, 1e-4)), "NotInitialized");

  // A field that is not a number where it starts has no minimum to report.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Field not_a_number(start, 3);
  not_a_number.kernel.add_term(std::make_unique<probe::FunctionTerm>(
      [nan](std::span<const double>) { return nan; }, [](std::span<const double>, std::span<double>) {}));
  ASSERT_TRUE(not_a_number.kernel.initialize());
  EXPECT_EQ(probe::error_of(minimize_bfgs(not_a_number.kernel, 100, 1e-4)), "OptimizerBadDirection");
  EXPECT_EQ(not_a_number.storage, start);

  Field nan_gradient(start, 3);
  nan_gradient.kernel.add_term(
      std::make_unique<probe::FunctionTerm>([](std::span<const double>) { return 1.0; },
                                            [nan](std::span<const double>, std::span<double> g) { g[0] += nan; }));
  ASSERT_TRUE(nan_gradient.kernel.initialize());
  EXPECT_EQ(probe::error_of(minimize_bfgs(nan_gradient.kernel, 100, 1e-4)), "OptimizerBadDirection");
  EXPECT_EQ(nan_gradient.storage, start);

  // A gradient that disagrees with its energy: every trial step along it goes uphill, the line
  // search shrinks the step below its floor and the run stops where it started.
  Field uphill(start, 3);
  uphill.kernel.add_term(
      std::make_unique<probe::FunctionTerm>([](std::span<const double> x) { return x[0]; },
                                            [](std::span<const double>, std::span<double> g) { g[0] -= 1.0; }));
  ASSERT_TRUE(uphill.kernel.initialize());
  EXPECT_EQ(minimize_bfgs(uphill.kernel, 100, 1e-4), (BfgsOutcome{0, 1}));
  EXPECT_EQ(uphill.storage, start);

  // A term error in the line search ends the run with that error.
  Field failing(start, 3);
  failing.kernel.add_term(
      std::make_unique<DistanceConstraintTerm>(std::vector<DistanceConstraint>{{5.0, 6.0, 1.0, 0, 2}}));
  ASSERT_TRUE(failing.kernel.initialize());
  EXPECT_EQ(probe::error_of(minimize_bfgs(failing.kernel, 100, 1e-4)),
            "IndexOutOfRange { argument: J, index: 2, upper_bound: 2 }");
  EXPECT_EQ(failing.storage, start);
}

}  // namespace
}  // namespace quillmere::forcefields
