// Benchmarks of topology edits: removing the leaf atoms of a molecule (as hydrogen removal does) and
// appending bonds to an open editor (as builders do); the cost per atom should not grow with size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quillmere/model/topology_edit.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::model;

// A backbone chain with a leaf atom on every third atom and a ring closure every twelve atoms.
Topology molecule_like(std::uint64_t n, bool with_bonds = true) {
  std::vector<Atom> atoms;
  atoms.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) atoms.push_back(Atom{AtomId{i}, *Element::from_atomic_number(6u), {}});
  std::vector<Bond> bonds;
  auto add = [&](std::uint64_t u, std::uint64_t v) {
    Bond b;
    b.id = BondId{bonds.size()};
    b.begin = AtomId{u};
    b.end = AtomId{v};
    b.order = BondOrder::Single;
    bonds.push_back(std::move(b));
  };
  std::uint64_t backbone_prev = 0;
  for (std::uint64_t a = 1; with_bonds && a < n; ++a) {
    add(backbone_prev, a);
    if (a % 3 != 0) {
      backbone_prev = a;
      if (a % 12 == 11 && a >= 6) add(a, a - 5);
    }
  }
  return *Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
}

void bench_remove_leaf_atoms(benchmark::State& state) {
  const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
  const Topology source = molecule_like(n);
  for (auto _ : state) {
    TopologyEditor editor(source.clone());
    for (std::uint64_t a = 3; a < n; a += 3) static_cast<void>(editor.remove_atom(a));
    auto edited = apply_topology_edit(std::move(editor));
    benchmark::DoNotOptimize(edited);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_remove_leaf_atoms)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

void bench_append_bonds(benchmark::State& state) {
  const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
  const Topology atoms_only = molecule_like(n, false);
  for (auto _ : state) {
    TopologyEditor editor(atoms_only.clone());
    for (std::uint64_t a = 1; a < n; ++a) static_cast<void>(editor.add_bond(a - 1, a, BondOrder::Single));
    auto edited = apply_topology_edit(std::move(editor));
    benchmark::DoNotOptimize(edited);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bench_append_bonds)->Arg(50)->Arg(500)->Arg(5000)->Arg(50000);

}  // namespace
