// SMILES writing throughput over the shared ChEMBL file: read plus canonical write, and canonical
// write alone, in molecules per second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/test_support/corpus.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

const std::vector<std::string>& corpus() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

// Turns off the CXSMILES and name options, so both benchmarks here read their input under the same
// settings and differ only in whether the reading is timed.
smiles::SmilesParseParams plain_params() {
  smiles::SmilesParseParams p;
  p.allow_cxsmiles = false;
  p.parse_name = false;
  return p;
}

void bench_read_and_write(benchmark::State& state) {
  const auto& texts = corpus();
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  // Both parameter sets are built once outside the loop, which leaves only the parse and the write
  // in the measured time.
  const smiles::SmilesParseParams params = plain_params();
  const smiles::SmilesWriteParams write_params;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto m = smiles::parse_smiles(t, params);
      // A failed read or write stops the benchmark, because the item count below assumes that
      // every text went through both steps.
      if (!m) {
        state.SkipWithError("a corpus molecule failed to read");
        return;
      }
      auto s = smiles::write_smiles(core::MoleculeRef{m->topology, m->props}, write_params);
      if (!s) {
        state.SkipWithError(("a corpus molecule failed to write: " + s.error().message()).c_str());
        return;
      }
      // Nothing else uses the written text, so this keeps the compiler from discarding the work
      // that produced it.
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(bench_read_and_write)->Unit(benchmark::kMillisecond);

void bench_write(benchmark::State& state) {
  const auto& texts = corpus();
  // The molecules are parsed and held before the timed loop, so the loop measures writing alone.
  std::vector<smiles::ParsedMolecule> mols;
  for (const std::string& t : texts) {
    // Lines that fail to read are left out here instead of ending the run.
    if (auto m = smiles::parse_smiles(t, plain_params())) mols.push_back(*std::move(m));
  }
  if (mols.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const smiles::SmilesWriteParams write_params;
  for (auto _ : state) {
    for (const auto& m : mols) {
      auto s = smiles::write_smiles(core::MoleculeRef{m.topology, m.props}, write_params);
      benchmark::DoNotOptimize(s);
    }
  }
  // The count comes from `mols`, not `texts`, since lines dropped while reading are never written.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mols.size()));
}
BENCHMARK(bench_write)->Unit(benchmark::kMillisecond);

}  // namespace
