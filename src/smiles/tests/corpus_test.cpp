// SMILES parser over the shared ChEMBL file: every molecule reads, with its name, as a valid graph.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::smiles {
namespace {

TEST(SmilesCorpus, EveryChemblMoleculeReads) {
  const auto path = test_support::chembl_corpus_path(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(path.empty(), "shared data folder not found beside the repository");
  const auto lines = test_support::read_gzip_lines(path);
  ASSERT_GT(lines.size(), 47000u);
  std::uint64_t failures = 0, atoms = 0;
  for (const std::string& line : lines) {
    auto r = parse_smiles(line, {});
    if (!r) {
      if (++failures <= 5) ADD_FAILURE() << line << ": " << r.error().message();
      continue;
    }
    // The file is written in Kekule form, one "SMILES id" per line.
    ASSERT_TRUE(r->name.has_value()) << line;
    EXPECT_EQ(line.substr(line.find(' ') + 1), *r->name);
    for (const model::Atom& a : r->topology.atoms()) EXPECT_FALSE(a.properties.is_aromatic) << line;
    atoms += r->topology.atom_count();
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(atoms, 47000u * 10);
}

}  // namespace
}  // namespace quillmere::smiles
