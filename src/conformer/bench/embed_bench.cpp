// Conformer embedding speed: one `etkdg_v3` conformer of each of 200 ChEMBL molecules with
// hydrogens on one core, and 50 conformers of one drug-sized molecule on 1, 2, 4 and 8 workers
// (wall time, so the speed-up is the ratio of conformers per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/conformer/embed_conformers.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

// Measures embedding in two ways: a sweep over many molecules with one conformer each, and many
// conformers of one molecule at several worker counts. Both take their input from the same parse,
// sanitize, add hydrogens, sanitize again sequence, which yields nothing if a step fails. Inputs
// are held in function-local statics, so they are built once, before timing starts. Both also fix
// the random seed.
std::optional<model::Topology> with_hydrogens(const std::string& smiles) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  if (!parsed) return std::nullopt;
  auto first = core::sanitize_topology(std::move(parsed->topology), core::SanitizeOperations::all());
  if (!first || !first->checked_valences) return std::nullopt;
  auto added = core::add_hydrogens(std::move(first->topology), {}, {}, core::AddHsParams{}, std::nullopt,
                                   *first->checked_valences);
  if (!added) return std::nullopt;
  auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
  if (!again) return std::nullopt;
  return std::move(again->topology);
}

// 200 corpus molecules, evenly spaced through the file, that read and take hydrogens.
std::vector<model::Topology>& molecules() {
  static std::vector<model::Topology> mols = [] {
    std::vector<model::Topology> out;
    const auto root = ::quillmere::test_support::source_dir();
    const auto& smiles = test_support::chembl_smiles(root);
    // For 47,000 lines the step is 118, which offers 399 candidates for 200 places and so leaves
    // room for molecules that fail to prepare. The added 1 keeps the step above zero for files of
    // under 400 lines, where the loop would otherwise never advance.
    const std::size_t step = smiles.size() / 400 + 1;
    for (std::size_t k = 0; k < smiles.size() && out.size() < 200; k += step)
      if (auto t = with_hydrogens(smiles[k])) out.push_back(*std::move(t));
    return out;
  }();
  return mols;
}

void bench_etkdg_v3_chembl_200(benchmark::State& state) {
  if (molecules().empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t made = 0;
  for (auto _ : state) {
    for (const model::Topology& t : molecules()) {
      conformer::EmbedParams params = conformer::EmbedParams::etkdg_v3();
      params.random_seed = 42;
      auto outcome = conformer::embed_conformers(t, {}, {}, 1, params);
      // A failed embedding adds nothing to `made`, yet the molecule still counts as a processed
      // item below.
      if (outcome) made += static_cast<std::int64_t>(outcome->conformers.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(molecules().size()));
  // Averages over iterations, so the counter reads as conformers made per sweep and shows how many
  // molecules embedded.
  state.counters["conformers"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}
BENCHMARK(bench_etkdg_v3_chembl_200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Imatinib, 68 atoms with hydrogens.
void bench_etkdg_v3_50_conformers(benchmark::State& state) {
  static const model::Topology t = *with_hydrogens("Cc1ccc(NC(=O)c2ccc(CN3CCN(C)CC3)cc2)cc1Nc1nccc(-c2cccnc2)n1");
  for (auto _ : state) {
    conformer::EmbedParams params = conformer::EmbedParams::etkdg_v3();
    params.random_seed = 42;
    // The worker count is the `Arg` value of the registration below.
    params.num_threads = static_cast<std::int32_t>(state.range(0));
    auto outcome = conformer::embed_conformers(t, {}, {}, 50, params);
    benchmark::DoNotOptimize(outcome);
  }
  // Counts the 50 conformers requested, whatever number the call returned.
  state.SetItemsProcessed(state.iterations() * 50);
}
// Without `UseRealTime` the rate would rest on the main thread's CPU time, which leaves out work
// done on other threads.
BENCHMARK(bench_etkdg_v3_50_conformers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
