// SD files of the shared ChEMBL molecules on one core: writing all of them as one SD text (without
// coordinates, with the 2D coordinates they already carry, and laying each out), then reading that
// text back record by record with the default reader (sanitize included), its Mol blocks alone, and
// as a file through the forward SD stream, beside `from_smiles` of the same molecules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/io/sdf_stream.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

const std::vector<std::string>& corpus() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

const std::vector<facade::Molecule>& molecules() {
  static const std::vector<facade::Molecule> mols = [] {
    std::vector<facade::Molecule> out;
    for (const std::string& t : corpus()) {
      if (auto m = facade::molecule_from_smiles(t, {})) out.push_back(*std::move(m));
    }
    return out;
  }();
  return mols;
}

// The molecules with the layout the writer would compute, stored as their own 2D conformer.
const std::vector<facade::Molecule>& laid_out_molecules() {
  static const std::vector<facade::Molecule> mols = [] {
    std::vector<facade::Molecule> out;
    for (const facade::Molecule& m : molecules()) {
      auto layout = facade::layout_for_writing(m.topology(), m.properties().props);
      if (!layout) continue;
      model::CoordinateBlock coords;
      coords.conformers_2d.push_back(*std::move(layout));
      auto with = facade::Molecule::from_parts(m.topology(), std::move(coords), m.properties());
      if (with) out.push_back(*std::move(with));
    }
    return out;
  }();
  return mols;
}

std::string write_all(const std::vector<facade::Molecule>& mols, const io::MolBlockWriteParams& params,
                      std::int64_t& failed) {
  std::string file;
  failed = 0;
  for (const facade::Molecule& m : mols) {
    auto text = facade::molecule_to_sdf(m, params);
    if (!text) {
      ++failed;
      continue;
    }
    file += *text;
  }
  return file;
}

void run_write(benchmark::State& state, const std::vector<facade::Molecule>& mols,
               const io::MolBlockWriteParams& params) {
  if (mols.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t failed = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string file = write_all(mols, params, failed);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mols.size()));
}

void bench_sdf_write_no_coordinates(benchmark::State& state) {
  io::MolBlockWriteParams params;
  params.include_coordinates = false;
  run_write(state, molecules(), params);
}
BENCHMARK(bench_sdf_write_no_coordinates)->Unit(benchmark::kMillisecond);

void bench_sdf_write_with_coordinates(benchmark::State& state) { run_write(state, laid_out_molecules(), {}); }
BENCHMARK(bench_sdf_write_with_coordinates)->Unit(benchmark::kMillisecond);

void bench_sdf_write_laying_out(benchmark::State& state) { run_write(state, molecules(), {}); }
BENCHMARK(bench_sdf_write_laying_out)->Unit(benchmark::kMillisecond);

// Record texts of the SD file written with the default parameters (laid out in 2D).
const std::vector<std::string>& written_records() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> out;
    for (const facade::Molecule& m : laid_out_molecules()) {
      if (auto text = facade::molecule_to_sdf(m, {})) out.push_back(*std::move(text));
    }
    return out;
  }();
  return records;
}

void bench_sdf_read_back(benchmark::State& state) {
  const auto& records = written_records();
  if (records.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const io::SdfReadParams params;
  std::int64_t failed = 0;
  for (auto _ : state) {
    failed = 0;
    for (const std::string& r : records) {
      auto read = io::parse_sdf_record(r, params);
      if (!read) ++failed;
      benchmark::DoNotOptimize(read);
    }
  }
  state.counters["failed"] = static_cast<double>(failed);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(bench_sdf_read_back)->Unit(benchmark::kMillisecond);

// The Mol block of the same records read alone: the rows and properties, without the stereo,
// sanitizing and hydrogen removal that finish a read.
void bench_mol_block_parse(benchmark::State& state) {
  const auto& records = written_records();
  if (records.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t failed = 0;
  for (auto _ : state) {
    failed = 0;
    for (const std::string& r : records) {
      bool wedges = false;
      io::MolBlockLineCursor cursor;
      auto block = io::parse_mol_block(r, true, wedges, cursor);
      if (!block) ++failed;
      benchmark::DoNotOptimize(block);
    }
  }
  state.counters["failed"] = static_cast<double>(failed);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(bench_mol_block_parse)->Unit(benchmark::kMillisecond);

// The resident set of the process in kB, from /proc/self/statm.
std::int64_t resident_kb() {
  auto statm = platform::read_file("/proc/self/statm");
  if (!statm) return 0;
  const std::size_t space = statm->find(' ');
  if (space == std::string::npos) return 0;
  return std::stoll(statm->substr(space + 1)) * 4;
}

// The same file written to disk and read by the forward SD stream, which holds one record at a time:
// the resident set sampled every 1,000 records must not grow with the file.
void bench_sdf_stream_read(benchmark::State& state) {
  const auto& records = written_records();
  if (records.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "quillmere_sdf_stream_bench.sdf").string();
  {
    std::string file;
    for (const std::string& r : records) file += r;
    if (!platform::write_file(path, file)) {
      state.SkipWithError("cannot write the SD file");
      return;
    }
  }
  std::int64_t read = 0;
  std::int64_t failed = 0;
  std::int64_t growth = 0;
  for (auto _ : state) {
    auto stream = io::SdfRecordStream::open(path, {});
    if (!stream) {
      state.SkipWithError("cannot open the SD file");
      return;
    }
    read = 0;
    failed = 0;
    std::int64_t first = 0;
    std::int64_t peak = 0;
    for (;;) {
      auto r = stream->next();
      if (r && !r->has_value()) break;
      if (r) {
        ++read;
      } else {
        ++failed;
      }
      if ((read + failed) % 1000 == 1) {
        const std::int64_t now = resident_kb();
        if (first == 0) first = now;
        peak = std::max(peak, now);
      }
    }
    growth = peak - first;
  }
  std::filesystem::remove(path);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["rss_growth_kB"] = static_cast<double>(growth);
  state.SetItemsProcessed(state.iterations() * (read + failed));
}
BENCHMARK(bench_sdf_stream_read)->Unit(benchmark::kMillisecond);

void bench_from_smiles_same_molecules(benchmark::State& state) {
  const auto& texts = corpus();
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto m = facade::molecule_from_smiles(t, {});
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(bench_from_smiles_same_molecules)->Unit(benchmark::kMillisecond);

}  // namespace
