// Ring perception benchmarks: a growing fused polycycle (a strip of hexagons, naphthalene-like) and a
// growing chain of rings joined by single bonds, each through the symmetrised ring search, the
// depth-first rings and the ring-family decomposition.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_families.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/element.hpp"

namespace {

using namespace quillmere;
using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

model::Topology build(std::uint64_t atoms, const Edges& edges) {
  std::vector<model::Atom> rows;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    model::AtomSpec spec;
    spec.element = *types::Element::from_atomic_number(6u);
    rows.push_back(model::Atom::from_spec(AtomId{a}, std::move(spec)));
  }
  std::vector<model::Bond> bonds;
  for (std::uint64_t i = 0; i < edges.size(); ++i) {
    model::BondSpec spec;
    spec.begin = AtomId{edges[i].first};
    spec.end = AtomId{edges[i].second};
    spec.order = types::BondOrder::Single;
    bonds.push_back(model::Bond::from_spec(BondId{i}, std::move(spec)));
  }
  auto t = model::Topology::from_parts(std::move(rows), std::move(bonds), {}, {});
  return t ? *std::move(t) : model::Topology{};
}

// A strip of `rings` hexagons fused edge to edge (acenes): 4·rings + 2 atoms, one biconnected block.
model::Topology acene(std::uint64_t rings) {
  // Top row t_i and bottom row b_i for i = 0 .. rings; rungs t_i-b_i; each hexagon adds a middle
  // atom on top and bottom between rungs.
  Edges e;
  std::uint64_t next = 0;
  std::vector<std::uint64_t> top(rings + 1), bottom(rings + 1);
  for (std::uint64_t i = 0; i <= rings; ++i) {
    top[i] = next++;
    bottom[i] = next++;
    e.emplace_back(top[i], bottom[i]);
  }
  for (std::uint64_t i = 0; i < rings; ++i) {
    const std::uint64_t up = next++, down = next++;
    e.emplace_back(top[i], up);
    e.emplace_back(up, top[i + 1]);
    e.emplace_back(bottom[i], down);
    e.emplace_back(down, bottom[i + 1]);
  }
  return build(next, e);
}

// `rings` cyclohexanes joined in a line by single bonds: many small biconnected blocks.
model::Topology ring_chain(std::uint64_t rings) {
  Edges e;
  for (std::uint64_t r = 0; r < rings; ++r) {
    const std::uint64_t base = 6 * r;
    for (std::uint64_t k = 0; k < 6; ++k) e.emplace_back(base + k, base + (k + 1) % 6);
    if (r > 0) e.emplace_back(base - 3, base);
  }
  return build(6 * rings, e);
}

template <model::Topology (*Make)(std::uint64_t)>
void bench_symmetrised(benchmark::State& s) {
  const model::Topology t = Make(static_cast<std::uint64_t>(s.range(0)));
  for (auto _ : s) {
    auto r = core::compute_ring_info(core::RingGraphView::of(t), false);
    benchmark::DoNotOptimize(r);
  }
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(t.atom_count()));
  s.SetComplexityN(s.range(0));
}

template <model::Topology (*Make)(std::uint64_t)>
void bench_depth_first(benchmark::State& s) {
  const model::Topology t = Make(static_cast<std::uint64_t>(s.range(0)));
  for (auto _ : s) {
    auto r = core::compute_ring_info_for_graph(core::RingGraphView::of(t));
    benchmark::DoNotOptimize(r);
  }
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(t.atom_count()));
  s.SetComplexityN(s.range(0));
}

template <model::Topology (*Make)(std::uint64_t)>
void bench_ring_families(benchmark::State& s) {
  const model::Topology t = Make(static_cast<std::uint64_t>(s.range(0)));
  for (auto _ : s) {
    auto r = core::compute_ring_families(t, {});
    benchmark::DoNotOptimize(r);
  }
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(t.atom_count()));
  s.SetComplexityN(s.range(0));
}

BENCHMARK(bench_symmetrised<acene>)->RangeMultiplier(4)->Range(4, 1024)->Complexity();
BENCHMARK(bench_symmetrised<ring_chain>)->RangeMultiplier(4)->Range(4, 4096)->Complexity();
BENCHMARK(bench_depth_first<acene>)->RangeMultiplier(4)->Range(4, 1024)->Complexity();
BENCHMARK(bench_depth_first<ring_chain>)->RangeMultiplier(4)->Range(4, 4096)->Complexity();
BENCHMARK(bench_ring_families<acene>)->RangeMultiplier(4)->Range(4, 256)->Complexity();
BENCHMARK(bench_ring_families<ring_chain>)->RangeMultiplier(4)->Range(4, 4096)->Complexity();

}  // namespace
