// UFF over the shared ChEMBL file with hydrogens added, at seeded coordinates (a 1.5 A grid in a
// random order, jittered): typing, building the field, and one energy and gradient. The molecules
// are read, given hydrogens and sanitized before timing; microseconds per molecule on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/forcefields/uff/builder.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::forcefields;

// What the field builder needs for one molecule. coords is flat, x, y, z per atom, in atom order.
struct Prepared {
  model::Topology topology;
  core::ValenceRows valence;
  core::SourceRingInfo rings;
  std::vector<double> coords;
};

// Returns nullopt as soon as a step fails or a result it needs is absent. The same SMILES and seed
// give the same coordinates.
std::optional<Prepared> prepare(const std::string& smiles, std::uint64_t seed) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  if (!parsed) return std::nullopt;
  auto first = core::sanitize_topology(std::move(parsed->topology), core::SanitizeOperations::all());
  if (!first || !first->checked_valences) return std::nullopt;
  auto added = core::add_hydrogens(std::move(first->topology), {}, {}, core::AddHsParams{}, std::nullopt,
                                   *first->checked_valences);
  if (!added) return std::nullopt;
  // Adding hydrogens changes the atoms and bonds, so the valences and rings are taken from this
  // second pass; those of the first pass describe the smaller graph.
  auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
  if (!again || !again->checked_valences || !again->ring_info) return std::nullopt;
  Prepared p{std::move(again->topology), *std::move(again->checked_valences), *std::move(again->ring_info), {}};
  const std::uint64_t n = p.topology.atom_count();
  std::mt19937_64 rng(seed);
  // Smallest cube of cells that holds all atoms: 30 atoms need side 4, since 27 cells are too few
  // and 64 are enough.
  std::uint64_t side = 1;
  while (side * side * side < n) ++side;
  std::vector<std::uint64_t> cells(side * side * side);
  std::iota(cells.begin(), cells.end(), 0);
  // Atom a takes the a-th shuffled cell, so no two atoms share one. Neighbouring cells are 1.5
  // apart and jitter moves each atom by at most 0.3 per axis, which leaves at least 0.9 between
  // any two atoms.
  std::shuffle(cells.begin(), cells.end(), rng);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (std::uint64_t a = 0; a < n; ++a) {
    // Splits the cell number into x, y, z with x fastest: with side 4, cell 27 becomes (3, 2, 1).
    for (const std::uint64_t g : {cells[a] % side, (cells[a] / side) % side, cells[a] / (side * side)}) {
      p.coords.push_back(1.5 * static_cast<double>(g) + jitter(rng));
    }
  }
  return p;
}

// Every 10th corpus molecule that reads, sanitizes and builds a UFF field (those with a
// five-coordinate SP3D centre that has no UFF type fail the build and are left out).
std::vector<Prepared>& molecules() {
  // Built once, on the first call, and shared by all the benchmarks in this file, so they measure
  // the same set.
  static std::vector<Prepared> mols = [] {
    std::vector<Prepared> out;
    const auto root = ::quillmere::test_support::source_dir();
    const auto& smiles = test_support::chembl_smiles(root);
    std::vector<UffDiagnostic> notes;
    // The corpus index is also the seed, so a molecule's coordinates don't depend on how many
    // before it were left out.
    for (std::size_t k = 0; k < smiles.size(); k += 10) {
      auto p = prepare(smiles[k], k);
      if (!p) continue;
      // A trial build whose field is thrown away; it only decides whether the molecule is kept, so
      // that the timed builds can treat a failure as an error.
      auto field =
          build_uff_force_field(p->topology, UffConformer{0, p->coords}, &p->valence, p->rings, p->valence, notes, {});
      if (field) out.push_back(*std::move(p));
    }
    return out;
  }();
  return mols;
}

// Callers run this before their timing loop, which also makes the first call to molecules() do its
// preparation untimed. On false they must return at once, as there is nothing to measure.
bool ready(benchmark::State& state) {
  if (!molecules().empty()) return true;
  state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
  return false;
}

void bench_uff_typing(benchmark::State& state) {
  if (!ready(state)) return;
  // Loaded once before the loop, so the timing covers typing and not reading the table.
  const auto table = load_uff_parameter_table().value();
  std::vector<UffDiagnostic> notes;
  for (auto _ : state) {
    for (const Prepared& m : molecules()) {
      // Clearing keeps the notes from piling up over passes while the vector holds on to its
      // capacity.
      notes.clear();
      auto typed = assign_uff_atom_types(m.topology, &m.valence, *table, notes);
      benchmark::DoNotOptimize(typed);
    }
  }
  // One pass covers the whole set, so the reported time is per sweep; this count turns it into a
  // rate per molecule.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(molecules().size()));
}
BENCHMARK(bench_uff_typing)->Unit(benchmark::kMillisecond);

void bench_uff_build(benchmark::State& state) {
  if (!ready(state)) return;
  std::vector<UffDiagnostic> notes;
  for (auto _ : state) {
    for (Prepared& m : molecules()) {
      notes.clear();
      auto field =
          build_uff_force_field(m.topology, UffConformer{0, m.coords}, &m.valence, m.rings, m.valence, notes, {});
      if (!field) {
        state.SkipWithError(("a corpus molecule failed: " + field.error().message()).c_str());
        return;
      }
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(molecules().size()));
}
BENCHMARK(bench_uff_build)->Unit(benchmark::kMillisecond);

void bench_uff_energy_gradient(benchmark::State& state) {
  if (!ready(state)) return;
  // One field per molecule, all built before timing starts, so the loop measures evaluation
  // without construction.
  std::vector<ForceFieldKernel> fields;
  std::vector<UffDiagnostic> notes;
  for (Prepared& m : molecules()) {
    auto field =
        build_uff_force_field(m.topology, UffConformer{0, m.coords}, &m.valence, m.rings, m.valence, notes, {});
    if (!field) {
      state.SkipWithError(("a corpus molecule failed: " + field.error().message()).c_str());
      return;
    }
    fields.push_back(*std::move(field));
  }
  std::vector<double> gradient;
  for (auto _ : state) {
    for (ForceFieldKernel& f : fields) {
      // Runs on every pass, so its cost is part of the measured time.
      if (!f.initialize()) continue;
      // Molecules differ in size, so the shared buffer is resized to three components per point
      // and zeroed each time.
      gradient.assign(3 * std::size_t{f.num_points()}, 0.0);
      auto e = f.energy();
      auto g = f.gradient(gradient);
      benchmark::DoNotOptimize(e);
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(bench_uff_energy_gradient)->Unit(benchmark::kMillisecond);

}  // namespace
