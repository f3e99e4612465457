// BFGS minimisation of synthetic 1,000-point fields: a lattice of springs, and a distance-geometry
// field over the same lattice, each from a fixed perturbed start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/forcefields/constraints.hpp"
#include "quillmere/forcefields/distance_geometry.hpp"

namespace {

using namespace quillmere::forcefields;

constexpr std::uint32_t k_side = 10;  // 10 x 10 x 10 points
constexpr double k_spacing = 1.5;

// z varies fastest, the same order in which perturbed_lattice appends points, so index i owns
// coordinates 3i to 3i + 2. With side 10, (1, 2, 3) maps to 123.
std::uint32_t lattice_index(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x * k_side + y) * k_side + z; }

// The fixed seed makes the noise, up to 0.4 on each coordinate, identical on every call.
std::vector<double> perturbed_lattice(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> noise(-0.4, 0.4);
  std::vector<double> flat;
  for (std::uint32_t x = 0; x < k_side; ++x)
    for (std::uint32_t y = 0; y < k_side; ++y)
      for (std::uint32_t z = 0; z < k_side; ++z)
        for (const std::uint32_t c : {x, y, z}) flat.push_back(k_spacing * c + noise(rng));
  return flat;
}

// Pairs of lattice points one step apart along an axis, a face diagonal or a body diagonal, with
// their ideal distance.
template <class F>
void for_each_neighbour_pair(F&& f) {
  for (std::uint32_t x = 0; x < k_side; ++x)
    for (std::uint32_t y = 0; y < k_side; ++y)
      for (std::uint32_t z = 0; z < k_side; ++z)
        for (std::uint32_t dx = 0; dx <= 1; ++dx)
          for (std::uint32_t dy = 0; dy <= 1; ++dy)
            for (std::uint32_t dz = 0; dz <= 1; ++dz) {
              // Offsets are only 0 or +1, so a pair comes up once, from its lower corner, and the
              // second index is the larger. A (1, 1, 1) offset gives 1.5 * sqrt(3), about 2.598.
              if (dx + dy + dz == 0 || x + dx >= k_side || y + dy >= k_side || z + dz >= k_side) continue;
              f(lattice_index(x, y, z), lattice_index(x + dx, y + dy, z + dz),
                k_spacing * std::sqrt(static_cast<double>(dx + dy + dz)));
            }
}

std::unique_ptr<ForceFieldContribution> springs() {
  auto term = std::make_unique<DistanceConstraintTerm>();
  for_each_neighbour_pair([&](std::uint32_t i, std::uint32_t j, double d) { term->add({d, d, 10.0, i, j}); });
  return term;
}

std::unique_ptr<ForceFieldContribution> bounds() {
  auto term = std::make_unique<DgDistanceTerm>(DgTermHeader{3, k_side * k_side * k_side});
  // The larger index j goes first here, unlike in springs(). The window is 5% either side of the
  // ideal distance: 1.425 to 1.575 for an axis neighbour at 1.5.
  for_each_neighbour_pair(
      [&](std::uint32_t i, std::uint32_t j, double d) { term->add(j, i, 0.95 * d, 1.05 * d, 1.0); });
  return term;
}

void run(benchmark::State& state, std::unique_ptr<ForceFieldContribution> (*make)(), std::uint32_t max_iterations,
         double tolerance) {
  const std::vector<double> start = perturbed_lattice(42);
  std::vector<double> storage = start;
  // The kernel works on views into storage, so storage must outlive it and keep its buffer.
  ForceFieldKernel kernel(3, point_views(storage, 3));
  kernel.add_term(make());
  std::uint32_t iterations = 0;
  for (auto _ : state) {
    // Minimising writes the final positions back, so without this reset later passes would start
    // at the minimum. Both vectors have equal size, so the copy reuses the buffer the views point
    // into.
    storage = start;
    // minimize_bfgs returns NotInitialized unless this has run first. The reset and this call are
    // both inside the timed region.
    if (!kernel.initialize()) state.SkipWithError("initialize failed");
    auto outcome = minimize_bfgs(kernel, max_iterations, tolerance);
    if (!outcome) {
      state.SkipWithError(outcome.error().debug().c_str());
      break;
    }
    // Every pass starts from the same coordinates, so the last count stands for all of them.
    iterations = outcome->iterations;
    benchmark::DoNotOptimize(storage.data());
  }
  state.counters["iterations"] = iterations;
}

void bench_bfgs_springs(benchmark::State& state) { run(state, springs, 1000, 1e-4); }
void bench_bfgs_distance_bounds(benchmark::State& state) { run(state, bounds, 400, 1e-3); }

}  // namespace

BENCHMARK(bench_bfgs_springs)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_bfgs_distance_bounds)->Unit(benchmark::kMillisecond);
