// Real SD files written by another program: every FreeSolv record reads, keeps its title and data
// items, and gives the canonical SMILES of the compound's table SMILES. Then seeded mutations of
// those records: every one reads or fails with an error, and none crashes or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quillmere/io/sdf_record.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/canonical.hpp"
#include "support/mutation.hpp"

namespace quillmere::io {
namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The files write every nitro group as a neutral nitrogen with two singly bonded O- (the table
// writes [N+](=O)[O-]); the reader keeps what the file says.
bool has_file_nitro_form(const model::Topology& t) {
  for (const model::Atom& a : t.atoms()) {
    if (a.element.atomic_number() != 7 || a.properties.formal_charge != 0) continue;
    int anions = 0;
    for (const model::AdjacencyEntry& e : t.neighbors(a.id)) {
      const model::Atom& o = t.atom(e.neighbor);
      if (o.element.atomic_number() == 8 && o.properties.formal_charge == -1 &&
          t.bond(e.bond).order == types::BondOrder::Single) {
        ++anions;
      }
    }
    if (anions == 2) return true;
  }
  return false;
}

// Records whose structure differs from the table's SMILES for a reason other than the nitro form.
struct KnownDifference {
  std::string_view id;
  std::string_view reason;
};
constexpr KnownDifference k_known_differences[] = {
    {"mobley_3323117", "the table writes the sulfone charge-separated, the file with S=O bonds"},
    {"mobley_9139060", "the table has no ring stereo; the 3D file gives the trans ring"},
    {"mobley_9571888", "the table has no sulfite stereo; the 3D file gives the sulfur centre"},
};

TEST(FreeSolvCorpus, EveryRecordReadsWithItsDataAndTableStructure) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty(), "../shared/data/freesolv is not there");
  std::vector<std::string> differences;
  for (const test_support::FreeSolvCompound& c : compounds) {
    SCOPED_TRACE(c.id);
    const std::string text = file_text(c.sdf);
    auto record = parse_sdf_record(text, SdfReadParams{});
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->title(), c.id);
    ASSERT_EQ(record->data_fields.size(), 3u);
    EXPECT_EQ(record->data_fields[0].name, "partial_charges");
    EXPECT_EQ(record->data_fields[2].name, "atom_types");
    const auto* concrete = std::get_if<ConcreteMolBlock>(&record->graph);
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->properties.sdf_data_fields, record->data_fields);
    const std::string ours = test::canonical_of_record(*record);
    const std::string theirs = test::canonical_of_smiles(c.smiles);
    if (ours == theirs) continue;
    const std::string line = c.id + ": read " + ours + ", table " + theirs;
    const bool nitro = has_file_nitro_form(concrete->topology) && theirs.find("[N+]") != std::string::npos;
    const bool known = std::ranges::any_of(k_known_differences, [&](const KnownDifference& k) { return k.id == c.id; });
    std::printf("%s%s\n", line.c_str(), nitro ? " (file nitro form)" : known ? " (known)" : "");
    if (!nitro && !known) differences.push_back(line);
  }
  std::string report;
  for (const std::string& d : differences) report += d + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << compounds.size() << " differ unexplained:\n"
                                   << report;
}

// Every mutated record reads or fails with an error value; what reads is a valid graph. A crash or
// a hang would end the test run itself; the sanitizer build checks the memory of every path too.
TEST(FreeSolvCorpus, MutatedRecordsReadOrFail) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty(), "../shared/data/freesolv is not there");
  constexpr std::uint32_t k_seed = 20261217;
  constexpr int k_mutations = 6;
  std::mt19937 rng(k_seed);
  SdfReadParams strict;
  SdfReadParams lenient;
  lenient.strict_parsing = false;
  SdfReadParams raw;
  raw.sanitize = false;
  raw.remove_hydrogens = false;
  std::size_t read = 0;
  std::size_t failed = 0;
  for (const test_support::FreeSolvCompound& c : compounds) {
    const std::string original = file_text(c.sdf);
    for (int k = 0; k < k_mutations; ++k) {
      std::string text = test::mutate(original, rng);
      if (k % 2 == 1) text = test::mutate(std::move(text), rng);
      for (const SdfReadParams* params : {&strict, &lenient, &raw}) {
        auto r = parse_sdf_record(text, *params);
        if (!r) {
          ++failed;
          continue;
        }
        ++read;
        EXPECT_TRUE(test::graph_is_valid(*r)) << "seed " << k_seed << ", " << c.id << ", mutation " << k << ":\n"
                                              << text;
      }
    }
  }
  EXPECT_GT(read, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace quillmere::io
