// Mol2 files of another program's making: every FreeSolv compound reads, and its structure is the
// one of the compound's table SMILES and of its SD file.
#include "quillmere/facade/io/mol2_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quillmere/io/sdf_record.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

std::string mol2_canonical(const model::Topology& topology, const model::PropertyStore& props) {
  auto text = smiles::write_default_smiles(topology, props);
  return text ? *text : "<write failed: " + text.error().message() + ">";
}

std::string mol2_table_canonical(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{}, true);
  if (!parsed) return "<parse failed: " + parsed.error().message() + ">";
  return mol2_canonical(parsed->topology, parsed->props);
}

std::string mol2_sdf_file_canonical(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) return "<no file>";
  auto r = io::parse_sdf_record(*text, io::SdfReadParams{});
  if (!r) return "<read failed: " + r.error().message() + ">";
  const auto* concrete = std::get_if<io::ConcreteMolBlock>(&r->graph);
  return concrete ? mol2_canonical(concrete->topology, concrete->properties.props) : "<query>";
}

// Compounds whose Mol2 structure differs from the table SMILES for a reason of the file itself.
struct Mol2KnownDifference {
  std::string_view id;
  std::string_view reason;
};
constexpr Mol2KnownDifference k_mol2_known_differences[] = {
    // The Mol2 file draws sulfolane with four single S bonds (S.3, O.3): the valence rule gives each
    // oxygen -1 and leaves sulfur neutral at its allowed valence 4, a net charge of -2; the table
    // writes [S+2], the SD file S=O bonds.
    {"mobley_3323117", "single-bonded sulfone: O- twice beside a neutral S"},
    {"mobley_9139060", "the table has no ring stereo; the 3D file gives the trans ring"},
    {"mobley_9571888", "the table has no sulfite stereo; the 3D file gives the sulfur centre"},
};

TEST(Mol2FreeSolv, EveryFileReadsAsTheTableAndTheSdFileSay) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty(), "../shared/data/freesolv is not there");
  std::vector<std::string> differences;
  std::size_t read = 0;
  for (const test_support::FreeSolvCompound& c : compounds) {
    SCOPED_TRACE(c.id);
    const std::string path = (c.sdf.parent_path().parent_path() / "mol2" / (c.id + ".mol2")).string();
    auto m = read_mol2_file(path, {});
    ASSERT_TRUE(m) << m.error().message();
    ++read;
    const std::string ours = mol2_canonical(m->topology(), m->properties().props);
    const std::string table = mol2_table_canonical(c.smiles);
    const std::string sdf = mol2_sdf_file_canonical(c.sdf.string());
    if (ours == table && ours == sdf) continue;
    const bool known =
        std::ranges::any_of(k_mol2_known_differences, [&](const Mol2KnownDifference& k) { return k.id == c.id; });
    // The SD files write every nitro group as a neutral nitrogen with two O- (and the SD reader keeps
    // what the file says); the Mol2 files type it N.pl3 with O.2 oxygens, which read as the table's
    // [N+](=O)[O-].
    const bool sd_nitro =
        ours == table && (sdf.find("N([O-])[O-]") != std::string::npos || sdf.find("[O-]N([O-])") != std::string::npos);
    const std::string line = c.id + ": mol2 " + ours + ", table " + table + ", sdf " + sdf;
    std::printf("%s%s\n", line.c_str(), known ? " (known)" : sd_nitro ? " (SD file nitro form)" : "");
    if (!known && !sd_nitro) differences.push_back(line);
  }
  EXPECT_EQ(read, compounds.size());
  std::string report;
  for (const std::string& d : differences) report += d + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << compounds.size() << " differ unexplained:\n"
                                   << report;
}

TEST(Mol2Read, FileFailuresAndMoleculeParts) {
  auto missing = read_mol2_file("/nonexistent/qm/x.mol2", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("/nonexistent/qm/x.mol2: "));
  auto m = read_mol2_text(
      "@<TRIPOS>MOLECULE\nwater\n3 2\nSMALL\nNO_CHARGES\n@<TRIPOS>ATOM\n1 O1 0 0 0 O.3\n"
      "2 H1 0.96 0 0 H\n3 H2 -0.24 0.93 0 H\n@<TRIPOS>BOND\n1 1 2 1\n2 1 3 1\n",
      {});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->properties().name, "water");
  EXPECT_EQ(m->topology().atom_count(), 1u);
  EXPECT_EQ(mol2_canonical(m->topology(), m->properties().props), "O");
}

}  // namespace
}  // namespace quillmere::facade
