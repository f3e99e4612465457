// Double-bond stereo detection benchmark: a conjugated polyene whose double bonds are all labelled
// trans, from 100 to 10,000 double bonds; each run takes a copy of the labelled topology.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/element.hpp"

namespace {

using namespace quillmere;

// Atoms 0 .. 2n + 1 in a chain; bond i joins atoms i and i + 1 and is double for odd i.
model::Topology labelled_polyene(std::uint64_t double_bonds) {
  const std::uint64_t atoms = 2 * double_bonds + 2;
  std::vector<model::Atom> rows;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    model::AtomSpec spec;
    spec.element = *types::Element::from_atomic_number(6u);
    rows.push_back(model::Atom::from_spec(AtomId{a}, std::move(spec)));
  }
  std::vector<model::Bond> bonds;
  for (std::uint64_t i = 0; i + 1 < atoms; ++i) {
    model::BondSpec spec;
    spec.begin = AtomId{i};
    spec.end = AtomId{i + 1};
    spec.order = i % 2 == 1 ? types::BondOrder::Double : types::BondOrder::Single;
    if (i % 2 == 1) {
      spec.stereo = types::BondStereo::Trans;
      spec.stereo_atoms = std::pair{AtomId{i - 1}, AtomId{i + 2}};
    }
    bonds.push_back(model::Bond::from_spec(BondId{i}, std::move(spec)));
  }
  auto t = model::Topology::from_parts(std::move(rows), std::move(bonds), {}, {});
  return t ? *std::move(t) : model::Topology{};
}

void bench_detect_polyene(benchmark::State& state) {
  const model::Topology t = labelled_polyene(static_cast<std::uint64_t>(state.range(0)));
  auto rings = core::compute_ring_info_for_topology(t, false);
  if (!rings) {
    state.SkipWithError("ring perception failed");
    return;
  }
  for (auto _ : state) {
    auto r = core::detect_bond_stereochemistry(t.clone(), *rings);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_detect_polyene)->RangeMultiplier(10)->Range(100, 10000);

}  // namespace
