// Benchmarks of valence assignment and radical assignment: the cost per atom should not grow with size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quillmere/core/graph/radicals.hpp"
#include "quillmere/core/graph/valence.hpp"

namespace {

using namespace quillmere;
using model::Atom;
using model::Bond;
using types::BondOrder;

// Repeating units of a drug-like chain: an aromatic six-ring (one nitrogen) hung off a backbone of
// carbon, nitrogen and oxygen atoms with single and double bonds, so rows have degrees 1 to 3 and
// both the aromatic and the plain paths of the valence code run.
model::Topology molecule_like(std::uint64_t units) {
  std::vector<Atom> atoms;
  std::vector<Bond> bonds;
  const auto add_atom = [&](unsigned z, bool aromatic) {
    Atom a;
    a.id = AtomId{atoms.size()};
    a.element = *types::Element::from_atomic_number(z);
    a.properties.is_aromatic = aromatic;
    atoms.push_back(std::move(a));
    return atoms.size() - 1;
  };
  const auto add_bond = [&](std::uint64_t u, std::uint64_t v, BondOrder order) {
    Bond b;
    b.id = BondId{bonds.size()};
    b.begin = AtomId{u};
    b.end = AtomId{v};
    b.order = order;
    b.is_aromatic = order == BondOrder::Aromatic;
    bonds.push_back(std::move(b));
  };
  std::uint64_t previous = add_atom(6, false);
  for (std::uint64_t u = 0; u < units; ++u) {
    const std::uint64_t n = add_atom(7, false);
    const std::uint64_t c = add_atom(6, false);
    const std::uint64_t o = add_atom(8, false);
    add_bond(previous, n, BondOrder::Single);
    add_bond(n, c, BondOrder::Single);
    add_bond(c, o, BondOrder::Double);
    std::uint64_t ring[6];
    for (std::uint64_t k = 0; k < 6; ++k) ring[k] = add_atom(k == 3 ? 7 : 6, true);
    for (std::uint64_t k = 0; k < 6; ++k) add_bond(ring[k], ring[(k + 1) % 6], BondOrder::Aromatic);
    add_bond(c, ring[0], BondOrder::Single);
    previous = ring[2];
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  if (!t) std::abort();
  return *std::move(t);
}

// What sanitization does once per molecule: validate, then both rows in strict mode.
void bench_assign_valences(benchmark::State& state) {
  const model::Topology t = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto rows = core::assign_valences_checked(t);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.atom_count()));
  state.SetComplexityN(static_cast<std::int64_t>(t.atom_count()));
}
BENCHMARK(bench_assign_valences)->RangeMultiplier(10)->Range(10, 100'000)->Complexity(benchmark::oN);

// The valence computation alone, without topology validation.
void bench_assign_valences_unvalidated(benchmark::State& state) {
  const model::Topology t = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  const core::ValenceGraph graph(t);
  for (auto _ : state) {
    auto rows = core::assign_valences(graph, true);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.atom_count()));
  state.SetComplexityN(static_cast<std::int64_t>(t.atom_count()));
}
BENCHMARK(bench_assign_valences_unvalidated)->RangeMultiplier(10)->Range(10, 100'000)->Complexity(benchmark::oN);

void bench_assign_radicals(benchmark::State& state) {
  model::Topology t = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  for (std::uint64_t a = 0; a < t.atom_count(); ++a)  // every atom is assigned
    t.mutable_atom_field(AtomId{a}, &model::AtomProperties::no_implicit) = true;
  for (auto _ : state) {
    auto r = core::assign_radicals(t);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.atom_count()));
  state.SetComplexityN(static_cast<std::int64_t>(t.atom_count()));
}
BENCHMARK(bench_assign_radicals)->RangeMultiplier(10)->Range(10, 100'000)->Complexity(benchmark::oN);

}  // namespace
