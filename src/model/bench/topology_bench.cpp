// Benchmarks of topology construction and validation: the cost per atom should not grow with size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quillmere/model/topology.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::model;

// A molecule-like graph: a backbone chain with a one-atom branch on every third atom and a ring
// closure every twelve atoms, so rows have the degrees (1 to 4) of organic molecules.
struct Graph {
  std::uint64_t atoms = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bonds;
};

Graph molecule_like(std::uint64_t n) {
  Graph g;
  g.atoms = n;
  std::uint64_t backbone_prev = 0;
  for (std::uint64_t a = 1; a < n; ++a) {
    if (a % 3 == 0) {
      g.bonds.emplace_back(backbone_prev, a);  // branch atom hangs off the backbone
    } else {
      g.bonds.emplace_back(backbone_prev, a);
      backbone_prev = a;
      if (a % 12 == 11 && a >= 6) g.bonds.emplace_back(a, a - 5);  // ring closure
    }
  }
  return g;
}

std::vector<Atom> atom_rows(const Graph& g) {
  std::vector<Atom> atoms;
  atoms.reserve(g.atoms);
  for (std::uint64_t i = 0; i < g.atoms; ++i) atoms.push_back(Atom{AtomId{i}, *Element::from_atomic_number(6u), {}});
  return atoms;
}

std::vector<Bond> bond_rows(const Graph& g) {
  std::vector<Bond> bonds;
  bonds.reserve(g.bonds.size());
  for (auto [u, v] : g.bonds) {
    Bond b;
    b.id = BondId{bonds.size()};
    b.begin = AtomId{u};
    b.end = AtomId{v};
    b.order = BondOrder::Single;
    bonds.push_back(std::move(b));
  }
  return bonds;
}

// What a reader does at the end of a record: assemble the rows into a topology, which builds the
// adjacency and validates. The rows are taken back out after each round, so the figure is the
// assembly itself and not the caller's making of rows.
void bench_build_topology(benchmark::State& state) {
  const Graph g = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  std::vector<Atom> atoms = atom_rows(g);
  std::vector<Bond> bonds = bond_rows(g);
  for (auto _ : state) {
    auto t = Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
    if (!t) {
      state.SkipWithError("benchmark topology is invalid");
      return;
    }
    benchmark::DoNotOptimize(t->adjacency().entries().data());
    Topology::Parts parts = std::move(*t).into_parts();
    atoms = std::move(parts.atoms);
    bonds = std::move(parts.bonds);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_build_topology)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

// What making a topology from stored parts (a reader's, a builder's) checks.
void bench_validate_topology(benchmark::State& state) {
  const Graph g = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  auto t = Topology::from_parts(atom_rows(g), bond_rows(g), {}, {});
  if (!t) {
    state.SkipWithError("benchmark topology is invalid");
    return;
  }
  const Topology::Parts parts = std::move(*t).into_parts();
  for (auto _ : state) {
    auto r = validate_topology(parts);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_validate_topology)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

// The adjacency build alone, the part of construction that allocates.
void bench_build_adjacency(benchmark::State& state) {
  const Graph g = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  const std::vector<Bond> bonds = bond_rows(g);
  for (auto _ : state) {
    auto a = Adjacency::build(g.atoms, bonds);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_build_adjacency)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

}  // namespace
