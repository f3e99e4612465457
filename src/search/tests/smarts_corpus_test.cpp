// Real SMARTS: every built-in pattern of the toolkit reads with its atom and bond counts, and every
// ChEMBL SMILES reads as SMARTS into the graph the SMILES parser makes of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::search {
namespace {

const std::filesystem::path k_here = test_support::source_dir() / "src" / "search" / "tests";

struct BuiltinPattern {
  std::string source, key;
  std::size_t atoms = 0, bonds = 0;
  std::string smarts;
};

std::vector<BuiltinPattern> builtin_patterns() {
  std::vector<BuiltinPattern> out;
  std::ifstream in(k_here / "cases" / "builtin_patterns.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    BuiltinPattern p;
    std::string atoms, bonds;
    std::getline(fields, p.source, '\t');
    std::getline(fields, p.key, '\t');
    std::getline(fields, atoms, '\t');
    std::getline(fields, bonds, '\t');
    std::getline(fields, p.smarts);
    p.atoms = std::stoul(atoms);
    p.bonds = std::stoul(bonds);
    out.push_back(std::move(p));
  }
  return out;
}

TEST(SmartsCorpus, BuiltinPatternsRead) {
  const std::vector<BuiltinPattern> patterns = builtin_patterns();
  std::size_t maccs = 0, pattern = 0, feature = 0, rotatable = 0;
  for (const BuiltinPattern& p : patterns) {
    SCOPED_TRACE(p.source + " " + p.key + ": " + p.smarts);
    auto g = parse_smarts(p.smarts);
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(g->atoms.size(), p.atoms);
    EXPECT_EQ(g->bonds.size(), p.bonds);
    maccs += p.source == "maccs";
    pattern += p.source == "pattern";
    feature += p.source == "feature";
    rotatable += p.source == "rotatable";
  }
  EXPECT_EQ(maccs, 136u);
  EXPECT_EQ(pattern, 13u);
  EXPECT_EQ(feature, 6u);
  EXPECT_EQ(rotatable, 1u);
}

// A SMILES is a SMARTS: the same atoms and bonds, whatever the predicates.
TEST(SmartsCorpus, ChemblSmilesReadAsSmarts) {
  const auto& corpus = test_support::chembl_smiles(k_here.parent_path().parent_path().parent_path());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL SMILES not found");
  std::vector<std::string> failures;
  std::size_t compared = 0;
  for (const std::string& text : corpus) {
    auto g = parse_smarts(text);
    if (!g) {
      failures.push_back(text + ": " + g.error().message());
      continue;
    }
    auto reference = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    if (!reference) continue;  // read as SMARTS, but not a SMILES this toolkit reads: nothing to compare
    ++compared;
    if (g->atoms.size() != reference->topology.atom_count() || g->bonds.size() != reference->topology.bond_count())
      failures.push_back(text + ": " + std::to_string(g->atoms.size()) + " atoms, " + std::to_string(g->bonds.size()) +
                         " bonds");
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << corpus.size() << " texts";
  EXPECT_GT(compared, corpus.size() * 99 / 100);
}

}  // namespace
}  // namespace quillmere::search
