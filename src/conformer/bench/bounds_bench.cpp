// Distance bounds of the shared ChEMBL file with hydrogens added: the graph bounds alone, and the
// whole `dg_bounds` entry (perception, graph bounds, triangle smoothing). The molecules are read,
// given hydrogens and sanitized before timing; microseconds per molecule on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

// Times bounds construction on molecules that are prepared once and then shared by both
// benchmarks. A SMILES string is turned into a topology plus the ring, valence, conjugation and
// hybridization tables that the graph-bounds builder takes as input. The list is built on first
// use, which `ready` triggers ahead of the timing loop, so parsing and sanitizing stay out of the
// measured time. One benchmark hands these tables straight to the builder, while the other passes
// the bare topology.
struct Prepared {
  model::Topology topology;
  core::ValenceRows valence;
  core::SourceRingInfo rings;
  core::ConjugatedFlags conjugated;
  std::vector<types::Hybridization> hybridization;
};

// Sanitizes twice because the valences from the first pass describe the topology before hydrogens
// were added; the tables kept must match the final atoms. A failure at any step gives nullopt, and
// the molecule is left out.
std::optional<Prepared> prepare(const std::string& smiles) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  if (!parsed) return std::nullopt;
  auto first = core::sanitize_topology(std::move(parsed->topology), core::SanitizeOperations::all());
  if (!first || !first->checked_valences) return std::nullopt;
  auto added = core::add_hydrogens(std::move(first->topology), {}, {}, core::AddHsParams{}, std::nullopt,
                                   *first->checked_valences);
  if (!added) return std::nullopt;
  auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
  if (!again || !again->checked_valences) return std::nullopt;
  auto rings = core::compute_ring_info(core::RingGraphView::of(again->topology), false);
  if (!rings) return std::nullopt;
  auto conjugated = core::assign_conjugation(again->topology, *again->checked_valences);
  if (!conjugated) return std::nullopt;
  auto hybridization = core::assign_hybridization(again->topology, *again->checked_valences, *conjugated);
  if (!hybridization) return std::nullopt;
  // The topology and valences are moved only here, after the ring, conjugation and hybridization
  // calls have read them.
  return Prepared{std::move(again->topology), *std::move(again->checked_valences), *std::move(rings),
                  *std::move(conjugated), *std::move(hybridization)};
}

// Every 10th corpus molecule that reads and sanitizes with its hydrogens.
std::vector<Prepared>& molecules() {
  static std::vector<Prepared> mols = [] {
    std::vector<Prepared> out;
    const auto root = ::quillmere::test_support::source_dir();
    const auto& smiles = test_support::chembl_smiles(root);
    for (std::size_t k = 0; k < smiles.size(); k += 10) {
      if (auto p = prepare(smiles[k])) out.push_back(*std::move(p));
    }
    return out;
  }();
  return mols;
}

bool ready(benchmark::State& state) {
  if (!molecules().empty()) return true;
  state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
  return false;
}

void bench_graph_bounds(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    for (const Prepared& m : molecules()) {
      // A new matrix is created and reset for each molecule inside the loop, so that cost is part
      // of the measured time.
      auto matrix = conformer::BoundsMatrix::create(m.topology.atom_count()).value();
      conformer::reset_bounds_matrix(matrix);
      auto built = conformer::build_topology_bounds(
          conformer::BoundsInput{m.topology, m.rings, m.valence, m.hybridization, m.conjugated}, matrix, {});
      benchmark::DoNotOptimize(built);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(molecules().size()));
}
// The reported milliseconds cover one pass over the whole list; time per molecule comes from the
// items rate.
BENCHMARK(bench_graph_bounds)->Unit(benchmark::kMillisecond);

void bench_dg_bounds(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    for (const Prepared& m : molecules()) {
      // Only the topology goes in, so the prepared tables play no part here and perception is
      // repeated on each call.
      auto bounds = conformer::dg_bounds(m.topology);
      benchmark::DoNotOptimize(bounds);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(molecules().size()));
}
BENCHMARK(bench_dg_bounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
