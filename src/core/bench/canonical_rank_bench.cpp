// Canonical ranking and Kekule assignment at molecule and sheet sizes: ranking a 100- and a
// 1,000-atom molecule, long chains and chains of rings (which split one class a step at a time and
// must stay near linear), and kekulizing fused aromatic sheets of thousands of atoms, which must stay
// near linear rather than explode in the number of ways to place the double bonds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/benzenoids.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/model/topology.hpp"

namespace {

using namespace quillmere;

// A drug-like chain: a carbon backbone with a branch on every third atom (alternating O and N), a
// ring closure every twelve atoms and a double bond every seventh, so classes split unevenly.
model::Topology molecule_like(std::uint64_t n) {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  const auto bond = [&](std::uint64_t u, std::uint64_t v, types::BondOrder order) {
    model::BondSpec spec;
    spec.begin = AtomId{u};
    spec.end = AtomId{v};
    spec.order = order;
    bonds.push_back(model::Bond::from_spec(BondId{bonds.size()}, std::move(spec)));
  };
  std::uint64_t prev = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    const unsigned z = a % 3 == 0 && a > 0 ? (a % 2 ? 8u : 7u) : 6u;
    atoms.push_back(model::Atom{AtomId{a}, *types::Element::from_atomic_number(z), {}});
    if (a == 0) continue;
    if (a % 3 == 0) {
      bond(prev, a, types::BondOrder::Single);
    } else {
      bond(prev, a, a % 7 == 0 ? types::BondOrder::Double : types::BondOrder::Single);
      prev = a;
      if (a % 12 == 11 && a >= 6) bond(a, a - 5, types::BondOrder::Single);
    }
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  return t ? *std::move(t) : model::Topology{};
}

constexpr core::RankOptions k_writer{.break_ties = true,
                                     .include_chirality = true,
                                     .include_isotopes = true,
                                     .include_stereo_groups = true,
                                     .chirality_refinement = true,
                                     .gate_ring_stereo = true};

void BM_RankMolecule(benchmark::State& state) {
  const auto t = molecule_like(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto r = core::rank_graph_atoms(t, k_writer);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RankMolecule)->Arg(100)->Arg(1000);

// An unbranched chain, or a chain of cyclohexanes joined 1,4, of n atoms.
model::Topology chain_like(std::uint64_t n, bool rings) {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  const auto bond = [&](std::uint64_t u, std::uint64_t v) {
    model::BondSpec spec;
    spec.begin = AtomId{u};
    spec.end = AtomId{v};
    spec.order = types::BondOrder::Single;
    bonds.push_back(model::Bond::from_spec(BondId{bonds.size()}, std::move(spec)));
  };
  for (std::uint64_t a = 0; a < n; ++a) {
    atoms.push_back(model::Atom{AtomId{a}, *types::Element::from_atomic_number(6), {}});
    if (!rings) {
      if (a > 0) bond(a - 1, a);
    } else if (a % 6 != 0) {
      bond(a - 1, a);
      if (a % 6 == 5) bond(a, a - 5);
    } else if (a > 0) {
      bond(a - 3, a);  // the previous ring's fourth atom
    }
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  return t ? *std::move(t) : model::Topology{};
}

void BM_RankChain(benchmark::State& state) {
  const auto t = chain_like(static_cast<std::uint64_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto r = core::rank_graph_atoms(t, k_writer);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RankChain)
    ->ArgNames({"atoms", "rings"})
    ->Args({1000, 0})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Unit(benchmark::kMillisecond);

// A sheet is the hard case for ranking: nearly every atom ties until ties are broken.
void BM_RankSheet(benchmark::State& state) {
  const auto t = core::testing::aromatic_sheet(10, static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto r = core::rank_graph_atoms(t, k_writer);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.atom_count()));
}
BENCHMARK(BM_RankSheet)->Arg(11)->Arg(101);

void BM_KekulizeSheet(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  const auto t = core::testing::aromatic_sheet(rows, 2 * rows + 1);
  for (auto _ : state) {
    auto r = core::kekulize(t, {});
    if (!r) state.SkipWithError("not kekulized");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.atom_count()));
}
BENCHMARK(BM_KekulizeSheet)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
