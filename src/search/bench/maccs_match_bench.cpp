// Substructure match throughput: the 136 MACCS key patterns, each asked whether it occurs, against
// every molecule of the shared ChEMBL file, on one core; matches tested per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

const std::filesystem::path k_here = test_support::source_dir() / "src" / "search" / "bench" / "maccs_match_bench.cpp";

struct Prepared {
  model::Topology topology;
  core::ValenceRows valence;
  core::SourceRingInfo rings;
};

// Built on the first call and kept, so parsing and sanitizing stay outside the timed loop and the
// pointers the benchmark takes into these rows stay valid.
const std::vector<Prepared>& targets() {
  static const std::vector<Prepared> out = [] {
    std::vector<Prepared> v;
    // Four parent_path() steps undo src/search/bench/ and the file name, which gives source_dir()
    // again.
    for (const std::string& text :
         test_support::chembl_smiles(k_here.parent_path().parent_path().parent_path().parent_path())) {
      auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
      if (!parsed) continue;
      auto s = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
      // Both optionals are checked here because the next line dereferences them; a molecule
      // lacking either is left out.
      if (!s || !s->checked_valences || !s->ring_info) continue;
      v.push_back({std::move(s->topology), *std::move(s->checked_valences), *std::move(s->ring_info)});
    }
    return v;
  }();
  return out;
}

const std::vector<search::CompiledQuery>& keys() {
  static const std::vector<search::CompiledQuery> out = [] {
    std::vector<search::CompiledQuery> v;
    std::ifstream in(k_here.parent_path() / "maccs_key_smarts.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // The pattern is everything after the first space. Without a space, npos + 1 wraps to 0 and
      // the whole line is parsed.
      auto q = search::parse_smarts(line.substr(line.find(' ') + 1));
      if (!q) continue;
      auto c = search::compile_query(*std::move(q));
      if (c) v.push_back(*std::move(c));
    }
    return v;
  }();
  return out;
}

void bench_maccs_key_matches(benchmark::State& state) {
  const auto& mols = targets();
  const auto& patterns = keys();
  // keys() silently drops lines that fail to parse or compile, so this count keeps a partial set
  // from being timed.
  if (mols.empty() || patterns.size() != 136) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz or a key pattern is missing");
    return;
  }
  search::SubstructMatchParams params;
  params.max_matches = 1;
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const Prepared& m : mols) {
      // Made once per molecule and used for all patterns, but inside the timed loop, so its cost
      // is part of the result.
      const auto target = search::MatchTarget::of(m.topology, &m.rings, search::ValenceRowsView::of(m.valence));
      const auto prepared =
          search::PreparedTarget::borrowing(m.topology.adjacency(), &m.rings, search::ValenceRowsView::of(m.valence));
      for (const search::CompiledQuery& q : patterns) {
        auto r = search::find_substruct_matches_generic(target, q, params, prepared);
        // A failed search adds 0, just as no match does, so errors show only as a lower hit count.
        hits += r && !r->empty();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mols.size() * patterns.size()));
  // Divided by the iterations, so the figure is hits per pass whatever the iteration count.
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(bench_maccs_key_matches)->Unit(benchmark::kMillisecond)->Iterations(1);
