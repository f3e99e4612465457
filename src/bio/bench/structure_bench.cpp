// Structure tables at scale: building and validating a 100,000-atom structure from parts, and
// projecting it onto its amino-acid residues.
#include <benchmark/benchmark.h>

#include "quillmere/bio/protein.hpp"
#include "quillmere/bio/residue.hpp"

namespace {

using namespace quillmere::bio;

// 10 chains of 1,000 residues of 10 atoms; every fifth residue is a water, so the projection
// keeps four in five.
BioStructureParts large_parts() {
  // Rows refer to each other by position, so they are appended strictly in order and each span is
  // worked out from where its rows will land: chain 3, for instance, covers the 1,000 residues
  // from 3000 on.
  BioStructureParts p;
  p.models.push_back({{0, 10}, 1});
  for (std::uint32_t c = 0; c < 10; ++c) {
    BioChainRow chain;
    chain.model_id = 0;
    chain.residue_span = {c * 1000, 1000};
    p.chains.push_back(chain);
    for (std::uint32_t r = 0; r < 1000; ++r) {
      BioResidueRow res;
      res.chain_id = c;
      // Residues 4, 9, 14 and so on are waters, 200 in each chain, which leaves 8,000 residues
      // with 80,000 atoms for the projection.
      const char* name = r % 5 == 4 ? "HOH" : "ALA";
      res.name = *ResidueName::from_ascii(name);
      res.residue_info_kind = residue_info(lookup_residue_identity(name)).kind;
      // Taken before the inner loop adds atoms, while the size is still the index of this
      // residue's first atom.
      res.atom_span = {static_cast<std::uint32_t>(p.atoms.size()), 10};
      for (int a = 0; a < 10; ++a) {
        BioAtomRow atom;
        // The residue is appended after its atoms, so the current size is already the index it
        // will get.
        atom.residue_id = static_cast<BioResidueId>(p.residues.size());
        atom.name = *AtomName::from_ascii("CA");
        p.atoms.push_back(atom);
        // Exactly one position is added per atom, in the same order, so that both share an index.
        p.coordinates.positions.push_back({static_cast<double>(a), static_cast<double>(r), static_cast<double>(c)});
      }
      p.residues.push_back(res);
    }
  }
  return p;
}

void bench_from_parts(benchmark::State& state) {
  // Built once outside the timed loop, so that making the rows is not measured.
  const BioStructureParts parts = large_parts();
  for (auto _ : state) {
    auto s = BioStructure::from_parts(parts);
    // Keeps the compiler from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(s);
  }
  // Counted in atoms, 100,000 per iteration, so that the rates of the three benchmarks can be
  // compared.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(parts.atoms.size()));
}
BENCHMARK(bench_from_parts)->Unit(benchmark::kMillisecond);

void bench_validate(benchmark::State& state) {
  const BioStructure s = *BioStructure::from_parts(large_parts());
  for (auto _ : state) {
    auto r = s.validate();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.atoms().size()));
}
BENCHMARK(bench_validate)->Unit(benchmark::kMillisecond);

void bench_project(benchmark::State& state) {
  // The projection is timed on a finished structure; building it stays outside the loop.
  const BioStructure s = *BioStructure::from_parts(large_parts());
  for (auto _ : state) {
    auto p = Protein::project(s);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.atoms().size()));
}
BENCHMARK(bench_project)->Unit(benchmark::kMillisecond);

}  // namespace
