// Mol blocks and SD records of molecules: a molecule without coordinates is laid out in 2D, and what
// is written reads back as the same structure, stereo included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quillmere/facade/mol_write.hpp"
#include "quillmere/facade/smiles_read.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

// A write failure becomes bracketed text, not an assertion, so a comparison with a real canonical
// SMILES fails and prints the reason.
std::string canonical_of(const model::Topology& topology, const model::PropertyStore& props) {
  auto text = smiles::write_default_smiles(topology, props);
  return text ? *text : "<write failed: " + text.error().message() + ">";
}

// Parses one SD record and gives its canonical SMILES. A read failure or a graph that is not a
// concrete mol block comes back as a bracketed marker, so the corpus loop can record it and go on
// to the next molecule.
std::string canonical_of_sdf(std::string_view text) {
  auto r = io::parse_sdf_record(text, io::SdfReadParams{});
  if (!r) return "<read failed: " + r.error().message() + ">";
  const auto* concrete = std::get_if<io::ConcreteMolBlock>(&r->graph);
  if (concrete == nullptr) return "<query>";
  return canonical_of(concrete->topology, concrete->properties.props);
}

Molecule molecule(std::string_view smiles) {
  auto m = molecule_from_smiles(smiles, {});
  EXPECT_TRUE(m) << smiles;
  return *std::move(m);
}

TEST(MoleculeMolWrite, LaysOutAMoleculeWithoutCoordinatesAndLeavesItUnchanged) {
  const Molecule m = molecule("C[C@H](N)C(=O)O");
  auto text = molecule_to_sdf(m, {});
  ASSERT_TRUE(text) << text.error().message();
  // The writer needs 2D coordinates for its output but must not store them in the molecule it was
  // given, so the conformer list is still empty after the call.
  EXPECT_TRUE(m.coordinates().conformers_2d.empty());
  EXPECT_NE(text->find("  Quillmere         2D\n"), std::string::npos) << *text;
  // Alanine has one tetrahedral centre, so equal canonical SMILES also show that the centre
  // survived the layout and the read.
  EXPECT_EQ(canonical_of_sdf(*text), canonical_of(m.topology(), m.properties().props));
  io::MolBlockWriteParams flat;
  flat.include_stereo = false;  // no layout: every atom at the origin
  auto plain = molecule_to_mol_block(m, flat);
  ASSERT_TRUE(plain);
  // With stereo switched off the nitrogen line carries three zero coordinates, which shows that no
  // layout was run.
  EXPECT_NE(plain->find("    0.0000    0.0000    0.0000 N "), std::string::npos);
  // For a molecule without coordinates the explicit 2D writer and the default writer must give the
  // same text, and neither may leave a conformer behind.
  auto two_d = molecule_to_sdf_2d(m, {});
  ASSERT_TRUE(two_d) << two_d.error().message();
  EXPECT_EQ(*two_d, *text);
  EXPECT_TRUE(m.coordinates().conformers_2d.empty());
}

TEST(MoleculeMolWrite, StereoGroupsSurviveTheRoundTrip) {
  // The suffix puts atoms 1 and 3, the two centres, into one "and" group. Its number, 4, is not
  // compared after the round trip; the kind, the size and the canonical SMILES are.
  const Molecule m = molecule("C[C@H](O)[C@@H](N)CC |&4:1,3|");
  ASSERT_EQ(m.topology().stereo_groups().size(), 1u);
  auto text = molecule_to_sdf(m, {});
  ASSERT_TRUE(text) << text.error().message();
  // No format is requested here, yet the group must appear as a V30 collection line.
  EXPECT_NE(text->find("M  V30 MDLV30/STERAC"), std::string::npos) << *text;
  auto read = io::parse_sdf_record(*text, io::SdfReadParams{});
  ASSERT_TRUE(read) << read.error().message();
  // std::get throws if the record was read as something other than a concrete mol block, which
  // gtest reports as a failure of this test.
  const auto& back = std::get<io::ConcreteMolBlock>(read->graph);
  ASSERT_EQ(back.topology.stereo_groups().size(), 1u);
  EXPECT_EQ(back.topology.stereo_groups()[0].kind, model::StereoGroupKind::And);
  EXPECT_EQ(back.topology.stereo_groups()[0].atoms.size(), 2u);
  EXPECT_EQ(canonical_of(back.topology, back.properties.props), canonical_of(m.topology(), m.properties().props));
}

// Every corpus molecule, written with the default parameters (so laid out in 2D) as V2000 and as
// V3000, reads back as the same canonical SMILES, tetrahedral and double-bond stereo included.
TEST(MoleculeMolWrite, ChemblCorpusRoundTripsThroughBothLayouts) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "../shared/data/chembl-47k.smi.gz is not there");
  std::size_t written = 0;
  std::vector<std::string> failures;
  for (const std::string& smiles : corpus) {
    auto m = molecule_from_smiles(smiles, {});
    // A SMILES the reader refuses is skipped and not counted, since this test is about writing.
    // The count check at the end keeps such skips from hiding a broken reader.
    if (!m) continue;
    const std::string expected = canonical_of(m->topology(), m->properties().props);
    for (io::SdfFormat format : {io::SdfFormat::V2000, io::SdfFormat::V3000}) {
      io::MolBlockWriteParams params;
      params.format = format;
      auto text = molecule_to_sdf(*m, params);
      std::string got = text ? canonical_of_sdf(*text) : "<write failed: " + text.error().message() + ">";
      if (got != expected) {
        failures.push_back(smiles + (format == io::SdfFormat::V2000 ? " V2000: " : " V3000: ") + got + " != " +
                           expected);
      }
    }
    // Counts molecules, not writes, and counts them whether or not they matched; the final message
    // therefore doubles it for the two formats.
    ++written;
  }
  // Every mismatch is printed, because the assertion below shows just the first.
  for (const std::string& f : failures) std::printf("%s\n", f.c_str());
  // More than nine tenths of the corpus must have been read: for 1000 entries, at least 901.
  EXPECT_GT(written, corpus.size() * 9 / 10);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << 2 * written << " writes differ; first: "
                                << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace quillmere::facade
