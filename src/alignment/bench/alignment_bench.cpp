// Alignment throughput: the best alignment of a many-match probe (four methyl groups with explicit
// hydrogens) onto itself, and the pairwise RMSDs of 50 conformers on 1 and 4 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quillmere/alignment/best.hpp"
#include "quillmere/alignment/molecule.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace {

using namespace quillmere;

// Neopentane with every hydrogen written: 4! * (3!)^4 = 31104 atom correspondences onto itself.
constexpr const char* k_neopentane = "[H]C([H])([H])C(C([H])([H])[H])(C([H])([H])[H])C([H])([H])[H]";

// Places atom i on a fixed winding curve and shifts each coordinate by up to spread. Atom 0 starts
// at (1.5, 0, 0) and z grows by 0.4 per atom. A spread of 0 gives the bare curve, and since rng is
// shared by reference, successive calls give different noise.
std::vector<model::Point3D> jittered(std::size_t n, std::mt19937& rng, double spread) {
  std::uniform_real_distribution<double> d(-spread, spread);
  std::vector<model::Point3D> p;
  for (std::size_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(i);
    p.push_back({1.5 * std::cos(k) + d(rng), 1.5 * std::sin(1.3 * k) + d(rng), 0.4 * k + d(rng)});
  }
  return p;
}

void bench_best_alignment_many_matches(benchmark::State& state) {
  const auto mol = test_support::sanitized(k_neopentane);
  const auto view = search::MatchTarget::of(mol.topology, &mol.rings, search::ValenceRowsView::of(mol.valence));
  // The fixed seed gives the same coordinates in every run, so timings stay comparable.
  std::mt19937 rng(7);
  const auto reference = jittered(mol.topology.atom_count(), rng, 0.0);
  const auto probe = jittered(mol.topology.atom_count(), rng, 0.2);
  std::int64_t maps_done = 0;
  for (auto _ : state) {
    // Starts empty in each iteration, so map enumeration is timed together with the scoring.
    std::vector<alignment::AtomMap> owned;
    auto maps = alignment::candidate_atom_maps(view, view, {}, 1000000, true, false, owned);
    if (!maps) {
      state.SkipWithError(maps.error().message().c_str());
      return;
    }
    auto best = alignment::best_alignment_over_atom_maps(probe, reference, *maps, std::nullopt, false,
                                                         alignment::k_default_max_iterations, 1);
    benchmark::DoNotOptimize(best);
    maps_done += static_cast<std::int64_t>(maps->size());
  }
  // The rate divides the total by the elapsed time: 31104 maps per iteration at 0.1 seconds each
  // would show as 311040 per second.
  state.counters["maps"] = benchmark::Counter(static_cast<double>(maps_done), benchmark::Counter::kIsRate);
}
BENCHMARK(bench_best_alignment_many_matches)->Unit(benchmark::kMillisecond);

void bench_pairwise_50_conformers(benchmark::State& state) {
  // A 20-atom chain-like point set, 50 perturbed copies, aligned under a few candidate maps.
  constexpr std::size_t k_atoms = 20;
  std::mt19937 rng(11);
  std::vector<model::Conformer3D> confs;
  for (std::uint64_t c = 0; c < 50; ++c)
    confs.push_back({.id = c, .coords = jittered(k_atoms, rng, 0.3), .is_3d = true});
  // The maps are the identity, a shift by one, the reversal, and one that moves only odd atoms by
  // two. For atom 19 they give 19, 0, 0 and 1. The modulo keeps indices below 20, as check_map
  // demands.
  std::vector<alignment::AtomMap> maps(4);
  for (std::uint64_t i = 0; i < k_atoms; ++i) {
    maps[0].push_back({i, i});
    maps[1].push_back({i, (i + 1) % k_atoms});
    maps[2].push_back({i, k_atoms - 1 - i});
    maps[3].push_back({i, (i % 2 == 0) ? i : (i + 2) % k_atoms});
  }
  const auto threads = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    auto r = alignment::pairwise_conformer_rmsds(confs, maps, std::nullopt, threads);
    benchmark::DoNotOptimize(r);
  }
  // Fifty conformers form 50 * 49 / 2 = 1225 unordered pairs, so the item rate counts pairs, not
  // conformers.
  state.SetItemsProcessed(state.iterations() * 50 * 49 / 2);
}
// Wall-clock time is used because the CPU time of the main thread would miss work done on worker
// threads.
BENCHMARK(bench_pairwise_50_conformers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
