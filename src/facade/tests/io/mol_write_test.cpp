// Mol blocks and SD records of molecules: a molecule without coordinates is laid out in 2D, and what
// is written reads back as the same structure, stereo included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quillmere/facade/io/mol2_read.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

std::string canonical_of(const model::Topology& topology, const model::PropertyStore& props) {
  auto text = smiles::write_default_smiles(topology, props);
  return text ? *text : "<write failed: " + text.error().message() + ">";
}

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
  EXPECT_TRUE(m.coordinates().conformers_2d.empty());
  EXPECT_NE(text->find("  Quillmere         2D\n"), std::string::npos) << *text;
  EXPECT_EQ(canonical_of_sdf(*text), canonical_of(m.topology(), m.properties().props));
  io::MolBlockWriteParams flat;
  flat.include_stereo = false;  // no layout: every atom at the origin
  auto plain = molecule_to_mol_block(m, flat);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("    0.0000    0.0000    0.0000 N "), std::string::npos);
  auto two_d = molecule_to_sdf_2d(m, {});
  ASSERT_TRUE(two_d) << two_d.error().message();
  EXPECT_EQ(*two_d, *text);
  EXPECT_TRUE(m.coordinates().conformers_2d.empty());
}

TEST(MoleculeMolWrite, StereoGroupsSurviveTheRoundTrip) {
  const Molecule m = molecule("C[C@H](O)[C@@H](N)CC |&4:1,3|");
  ASSERT_EQ(m.topology().stereo_groups().size(), 1u);
  auto text = molecule_to_sdf(m, {});
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_NE(text->find("M  V30 MDLV30/STERAC"), std::string::npos) << *text;
  auto read = io::parse_sdf_record(*text, io::SdfReadParams{});
  ASSERT_TRUE(read) << read.error().message();
  const auto& back = std::get<io::ConcreteMolBlock>(read->graph);
  ASSERT_EQ(back.topology.stereo_groups().size(), 1u);
  EXPECT_EQ(back.topology.stereo_groups()[0].kind, model::StereoGroupKind::And);
  EXPECT_EQ(back.topology.stereo_groups()[0].atoms.size(), 2u);
  EXPECT_EQ(canonical_of(back.topology, back.properties.props), canonical_of(m.topology(), m.properties().props));
}

io::MolBlockWriteParams v3000() {
  io::MolBlockWriteParams params;
  params.format = io::SdfFormat::V3000;
  return params;
}

io::SdfReadParams lenient() {
  io::SdfReadParams params;
  params.strict_parsing = false;
  return params;
}

Molecule mol_or_die(std::string_view text, const io::SdfReadParams& params = {}) {
  auto m = molecule_from_mol_block_text(text, params);
  EXPECT_TRUE(m) << (m ? "" : m.error().message()) << "\n" << text;
  return m ? *std::move(m) : molecule("C");
}

// The canonical SMILES of a Mol block read back as a molecule, or why it does not read.
std::string canonical_of_mol(std::string_view text, const io::SdfReadParams& params = {}) {
  auto m = molecule_from_mol_block_text(text, params);
  if (!m) return "<read failed: " + m.error().message() + ">";
  return canonical_of(m->topology(), m->properties().props);
}

std::string test_v3000_block(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds) {
  std::string text = "\n  Quillmere         2D\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\n";
  text += "M  V30 COUNTS " + std::to_string(atoms.size()) + " " + std::to_string(bonds.size()) + " 0 0 0\n";
  text += "M  V30 BEGIN ATOM\n";
  for (const std::string& a : atoms) text += "M  V30 " + a + "\n";
  text += "M  V30 END ATOM\nM  V30 BEGIN BOND\n";
  for (const std::string& b : bonds) text += "M  V30 " + b + "\n";
  return text + "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
}

std::string dummy_label(const Molecule& m, std::uint64_t atom) {
  const model::PropertyValue* v = m.topology().atom(AtomId{atom}).properties.props.get("dummyLabel");
  return v == nullptr || v->as_string() == nullptr ? "<none>" : v->as_string()->str();
}

// A plain dummy atom is "R" in both layouts, which V2000 reads as an any-atom query: a V2000 request
// is written as V3000, which reads "R" as the dummy atom it is.
TEST(MoleculeMolWrite, PlainDummyAtomsReadBack) {
  for (std::string_view smiles : {"*C", "[*]CC", "C[*:1]", "*c1ccccc1"}) {
    SCOPED_TRACE(smiles);
    const Molecule m = molecule(smiles);
    const std::string expected = canonical_of(m.topology(), m.properties().props);
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = molecule_to_mol_block(m, params);
      ASSERT_TRUE(text) << text.error().message();
      EXPECT_NE(text->find(" V3000\n"), std::string::npos) << *text;
      EXPECT_EQ(canonical_of_mol(*text), expected) << *text;
    }
  }
}

// Labels that lenient reading keeps: one wider than the three V2000 symbol columns, one with a
// blank, one with a quote. Each reads back with the label it had, from V2000 where it fits; the
// quote has no V3000 spelling the reader undoes, so V3000 refuses it rather than write another atom.
TEST(MoleculeMolWrite, DummyLabelsKeepTheirTextAndColumns) {
  const Molecule wide = mol_or_die(test_v3000_block({"1 R100 0 0 0 0", "2 C 1.5 0 0 0"}, {"1 1 1 2"}), lenient());
  const Molecule blank = mol_or_die(test_v3000_block({"1 \"Xx y\" 0 0 0 0", "2 C 1.5 0 0 0"}, {"1 1 1 2"}), lenient());
  const Molecule quote = mol_or_die(
      "\n  Quillmere         2D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 Cl\" 0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n  1  2  1  0\nM  END\n",
      lenient());
  const struct {
    const Molecule* m;
    std::string_view label;
    std::string_view layout;  // written for a V2000 request
  } cases[] = {{&wide, "R100", " V3000\n"}, {&blank, "Xx y", " V3000\n"}, {&quote, "Cl\"", " V2000\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(dummy_label(*c.m, 0), c.label);
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = molecule_to_mol_block(*c.m, params);
      if (c.label == "Cl\"" && params.format == io::SdfFormat::V3000) {
        ASSERT_FALSE(text);
        EXPECT_EQ(
            text.error().message(),
            "MolBlock writing failed: the label 'Cl\"' of atom 1 reads back as another atom in any Mol block layout");
        continue;
      }
      ASSERT_TRUE(text) << text.error().message();
      if (params.format == io::SdfFormat::V2000) {
        EXPECT_NE(text->find(c.layout), std::string::npos) << *text;
      }
      const Molecule back = mol_or_die(*text, lenient());
      EXPECT_EQ(dummy_label(back, 0), c.label) << *text;
      EXPECT_EQ(back.topology().atom(AtomId{1}).element.atomic_number(), 6) << *text;
    }
  }
}

// A symbol field a lenient read keeps as the label of a query atom (its hydrogen-count field makes
// it one). "C (" fits V2000's three columns, and V3000 has no token for it, so that layout refuses it
// rather than write a line no reader takes; V3000 reads "[C" as an atom list, so it refuses that too.
// The V2000 writer ends a symbol at a NUL byte, so "\0 C" would be written blank, which reads as no
// element: a V2000 request goes to V3000 and is refused.
TEST(MoleculeMolWrite, QueryLabelsReadBackOrAreRefused) {
  using namespace std::string_literals;
  const struct {
    std::string symbol;  // columns 32-34
    bool v2000_written;
  } cases[] = {{"C (", true}, {"[C ", true}, {"\0 C"s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const std::string label = c.symbol.substr(0, c.symbol.find_last_not_of(' ') + 1);
    const std::string block =
        "\n  Quillmere         3D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 " +
        c.symbol +
        " 0  0  0  1  0  0  0  0  0  0  0  0\n"
        "    1.5000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n  1  2  1  0\n"
        "M  END\n$$$$\n";
    auto raw = io::parse_sdf_record(block, lenient());
    ASSERT_TRUE(raw) << raw.error().message();
    auto record = finish_sdf_record(std::move(*raw), 0);
    ASSERT_TRUE(record) << record.error().message();
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = sdf_record_to_sdf(*record, params);
      if (!text) {
        EXPECT_TRUE(params.format == io::SdfFormat::V3000 || !c.v2000_written);
        EXPECT_NE(text.error().message().find("the label '" + label + "' of atom 1 reads back as another atom"),
                  std::string::npos)
            << text.error().message();
        continue;
      }
      EXPECT_TRUE(c.v2000_written && params.format == io::SdfFormat::V2000) << *text;
      auto back = io::parse_sdf_record(*text, lenient());
      ASSERT_TRUE(back) << back.error().message() << "\n" << *text;
      auto again = finish_sdf_record(std::move(*back), 0);
      ASSERT_TRUE(again) << again.error().message() << "\n" << *text;
    }
  }
}

// Groups numbered 3 and 7 in the file are written as 1 and 2, and the parent link follows them;
// after a lenient read drops group 1, the link of group 3 to group 2 must not turn into a self-link.
TEST(MoleculeMolWrite, ParentLinksFollowTheWrittenGroupNumbers) {
  const auto block = [](std::vector<std::string> lines) {
    std::string text = "\n  Quillmere         2D\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n";
    for (int i = 0; i < 3; ++i)
      text += "    " + std::to_string(i) + ".0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
    text += "  1  2  1  0\n  2  3  1  0\n";
    for (const std::string& l : lines) text += l + "\n";
    return text + "M  END\n";
  };
  const Molecule read =
      mol_or_die(block({"M  STY  2   3 SUP   7 SUP", "M  SAL   3  1   1", "M  SAL   7  1   2", "M  SPL  1   7   3"}));
  const Molecule dropped = mol_or_die(block({"M  STY  3   1 SRU   2 SUP   3 SUP", "M  SST  1   1 XYZ",
                                             "M  SAL   2  1   1", "M  SAL   3  1   2", "M  SPL  1   3   2"}),
                                      lenient());
  for (const Molecule* m : {&read, &dropped}) {
    ASSERT_EQ(m->topology().substance_groups().size(), 2u);
    ASSERT_EQ(m->topology().substance_groups()[1].parent, SubstanceGroupId{0});
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = molecule_to_mol_block(*m, params);
      ASSERT_TRUE(text) << text.error().message();
      EXPECT_NE(text->find(params.format == io::SdfFormat::V2000 ? "M  SPL  1   2   1\n" : " PARENT=1"),
                std::string::npos)
          << *text;
      const Molecule back = mol_or_die(*text);
      ASSERT_EQ(back.topology().substance_groups().size(), 2u) << *text;
      EXPECT_EQ(back.topology().substance_groups()[1].parent, SubstanceGroupId{0}) << *text;
    }
  }
}

// Hydrogens held as counts on a hypervalent atom (as hydrogen removal leaves them after a Mol2 read)
// are more than the default valence gives: the valence field states them, so C[SH5] does not come
// back as CS. The same molecule from SMILES had them all along.
TEST(MoleculeMolWrite, HydrogensBeyondTheDefaultValenceAreStated) {
  std::string mol2 =
      "@<TRIPOS>MOLECULE\nsh5\n10 9 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
      "1 C1 0 0 0 C.3\n2 S1 1.8 0 0 S.3\n";
  for (int k = 0; k < 8; ++k)
    mol2 += std::to_string(k + 3) + " H" + std::to_string(k) + " " + std::to_string(k) + " 1 0 H\n";
  mol2 += "@<TRIPOS>BOND\n1 1 2 1\n";
  for (int k = 0; k < 8; ++k)
    mol2 += std::to_string(k + 2) + " " + (k < 3 ? "1 " : "2 ") + std::to_string(k + 3) + " 1\n";
  auto read = read_mol2_text(mol2, {});
  ASSERT_TRUE(read) << read.error().message();
  const Molecule from_smiles = molecule("C[SH5]");
  for (const Molecule* m : {static_cast<const Molecule*>(&*read), &from_smiles}) {
    const std::string expected = canonical_of(m->topology(), m->properties().props);
    ASSERT_EQ(expected, "C[SH5]");
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = molecule_to_sdf(*m, params);
      ASSERT_TRUE(text) << text.error().message();
      EXPECT_EQ(canonical_of_sdf(*text), expected) << *text;
    }
  }
}

// A radical whose bonds add nothing to its valence (a dative bond it gives) was written with the
// default valence, and the reader gave it hydrogens: [C]->C read back as [CH2]->C.
TEST(MoleculeMolWrite, RadicalsWhoseBondsAddNoValenceReadBack) {
  for (std::string_view smiles : {"[C]->C", "[N]->[Fe]", "[CH]->C", "[C]", "C[N]C"}) {
    SCOPED_TRACE(smiles);
    const Molecule m = molecule(smiles);
    const std::string expected = canonical_of(m.topology(), m.properties().props);
    for (const io::MolBlockWriteParams& params : {io::MolBlockWriteParams{}, v3000()}) {
      auto text = molecule_to_sdf(m, params);
      ASSERT_TRUE(text) << text.error().message();
      EXPECT_EQ(canonical_of_sdf(*text), expected) << *text;
    }
  }
}

// What a layout cannot hold is named to the caller: an alias and a value in V3000, a parent that
// is not there, and a data field the record cannot carry.
TEST(MoleculeMolWrite, WhatIsLeftOutIsReported) {
  std::string v2000 =
      "\n  Quillmere         2D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n  1  2  1  0\n"
      "A    1\nMe\nV    2 seven\nM  END\n";
  const Molecule m = mol_or_die(v2000);
  WriteNotes notes;
  auto kept = molecule_to_mol_block(m, {}, &notes);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(mol_or_die(*kept).topology().atom(AtomId{0}).properties.props.get("molFileAlias")->as_string()->str(),
            "Me");
  auto v3 = molecule_to_mol_block(m, v3000(), &notes);
  ASSERT_TRUE(v3);
  EXPECT_EQ(notes, (WriteNotes{"the alias of atom 1 is left out: a V3000 Mol block has no place for it",
                               "the value of atom 2 is left out: a V3000 Mol block has no place for it"}));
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
    if (!m) continue;
    const std::string expected = canonical_of(m->topology(), m->properties().props);
    for (io::SdfFormat format : {io::SdfFormat::V2000, io::SdfFormat::V3000}) {
      io::MolBlockWriteParams params;
      params.format = format;
      auto text = molecule_to_sdf(*m, params);
      std::string got = text ? canonical_of_sdf(*text) : "<write failed: " + text.error().message() + ">";
      if (got != expected) {
        failures.push_back(smiles + (format == io::SdfFormat::V2000 ? " V2000: " : " V3000: ") + got +
                           " != " + expected);
      }
    }
    ++written;
  }
  for (const std::string& f : failures) std::printf("%s\n", f.c_str());
  EXPECT_GT(written, corpus.size() * 9 / 10);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << 2 * written
                                << " writes differ; first: " << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace quillmere::facade
