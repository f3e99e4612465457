// Small V3000 blocks each paired with the V2000 block of the same molecule: both read with the
// default parameters must give the same molecule (or query graph), substance groups and link nodes.
// Features V2000 cannot write (enhanced stereo, SAP labels) are checked on the V3000 block alone.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/sdf_record.hpp"
#include "support/canonical.hpp"
#include "support/mol_text.hpp"
#include "support/mutation.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io::v3000_pairs_test {
namespace {

using test::atom_line;
using test::bond_line;
using test::v3000_ctab;
using test::v3000_text;

// What two readings must share of a substance group.
struct GroupView {
  // The tag alone is kept, so groups whose kinds differ in anything besides the tag still compare
  // equal.
  model::SubstanceGroupKind::Tag kind;
  std::vector<AtomId> atoms;
  std::vector<BondId> bonds;
  // This is the id the reader assigned, not the number written in the block: in the polymer case
  // the second group names parent 1 and holds id 0.
  std::optional<SubstanceGroupId> parent;
  std::optional<types::PropertyText> label;
  std::optional<model::SGroupConnection> connection;
  // Both formats must come to the same points. The polymer case writes four numbers in M  SDI (0.5
  // 1 and 0.5 -1) but nine in BRKXYZ, where every z and the whole third point are 0.
  std::vector<model::SGroupBracket> brackets;
  std::optional<types::PropertyText> field_name;
  std::vector<types::PropertyText> values;

  // A field added to the struct joins the comparison by itself, but it says nothing until
  // group_views fills it.
  friend bool operator==(const GroupView&, const GroupView&) = default;
};

std::vector<GroupView> group_views(std::span<const model::SubstanceGroup> groups) {
  std::vector<GroupView> out;
  for (const model::SubstanceGroup& g : groups) {
    // The values go in by position and must follow the field order of GroupView. The last three
    // braces are brackets, field_name and values. Label and field_name have the same type, so
    // swapping them would still compile.
    GroupView v{g.kind.tag, g.atoms, g.bonds, g.parent, g.label, g.connection, {}, {}, {}};
    // Without a display the brackets stay empty, so a group with no display equals one whose
    // display has no brackets. In the same way a group without data keeps no field name and no
    // values.
    if (g.display) v.brackets = g.display->brackets;
    if (g.data) {
      v.field_name = g.data->field_name;
      v.values = g.data->values;
    }
    out.push_back(std::move(v));
  }
  return out;
}

// What two readings must share of a whole record.
struct RecordView {
  std::string smiles;                                  // canonical SMILES, or "<query>"
  std::vector<model::AtomPredicateTree> atom_queries;  // of a query graph
  std::vector<model::BondPredicateTree> bond_queries;
  std::vector<GroupView> groups;
  std::string link_nodes;

  friend bool operator==(const RecordView&, const RecordView&) = default;
};

// Returns the comparable view of one block, or nothing when the block fails to read. The block
// ends at its own last line, so the record separator is added here.
std::optional<RecordView> view_of(std::string_view block, const SdfReadParams& params) {
  auto record = parse_sdf_record(std::string(block) + "$$$$\n", params);
  // An ASSERT would not compile in a function that returns a value. The failure is therefore
  // recorded here, and the empty result lets the caller stop.
  EXPECT_TRUE(record) << (record ? "" : record.error().message());
  if (!record) return std::nullopt;
  RecordView v;
  v.smiles = test::canonical_of_record(*record);
  v.link_nodes = test::text_property(test::molecule_props(record->graph), "_molLinkNodes");
  // A concrete molecule leaves both query lists empty. For a query graph the predicates are what
  // tells two readings apart, since its SMILES is just the "<query>" marker.
  if (const auto* c = std::get_if<ConcreteMolBlock>(&record->graph)) {
    v.groups = group_views(c->topology.substance_groups());
  } else {
    const auto& g = std::get<QueryMolBlock>(record->graph).graph;
    // Predicates are collected in row order, so a reading that swapped two different atoms would
    // not match either.
    for (const model::QueryAtom& a : g.atoms) v.atom_queries.push_back(a.predicate);
    for (const model::QueryBond& b : g.bonds) v.bond_queries.push_back(b.predicate);
    v.groups = group_views(g.substance_groups);
  }
  return v;
}

// One molecule in both formats. The same params go to both reads, so a difference can come only
// from the text.
struct PairCase {
  std::string_view name;
  std::string v2000;
  std::string v3000;
  SdfReadParams params = {};
};

// Ethanol-like chain C-C-O with the atom, bond and property lines given.
std::string chain_v2000(std::initializer_list<std::string_view> properties, int bond_stereo = 0) {
  // Atoms, coordinates and bond order match chain_v3000 row for row; a change in one needs the
  // same change in the other.
  return test::mol_block({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C"), atom_line(2, 0, 0, "O")},
                         {bond_line(1, 2, 1, bond_stereo), bond_line(2, 3, 1)}, properties);
}
std::string chain_v3000(std::vector<std::string> atom_keywords, std::vector<std::string> blocks = {}, int sgroups = 0,
                        std::string_view bond_keywords = "") {
  // Pads a short list with empty keywords so that the indices 0 to 2 below exist. {"", "
  // ATTCHPT=-1"} thus leaves atoms 1 and 3 plain. Each keyword brings its own leading blank, as it
  // is appended directly to the atom line.
  atom_keywords.resize(3);
  // The sgroups value goes into the counts line as it is given. It has to equal the number of
  // group lines in blocks, or a strict read fails on the count.
  return v3000_text(
      v3000_ctab({"1 C 0 0 0 0" + atom_keywords[0], "2 C 1 0 0 0" + atom_keywords[1], "3 O 2 0 0 0" + atom_keywords[2]},
                 {"1 1 1 2" + std::string(bond_keywords), "2 1 2 3"}, blocks, sgroups));
}

// A block with enhanced stereo: two centres, one in the ABS group and one in an OR group.
std::string enhanced_stereo_v3000() {
  // Atom 1 has three drawn neighbours (F, Cl and atom 4) and a wedge to F; atom 4 has four (atom
  // 1, Br, O and N) and a hashed bond to Br. Both are carbons with all different neighbours, so
  // both are true centres that a stereo group can name.
  return v3000_text(
      v3000_ctab({"1 C 0 0 0 0 CFG=1", "2 F 0 1 0 0", "3 Cl 1 -0.5 0 0", "4 C -1 -0.5 0 0 CFG=2", "5 Br -2 0 0 0",
                  "6 O -1 -1.5 0 0", "7 N -2 -1 0 0"},
                 {"1 1 1 2 CFG=1", "2 1 1 3", "3 1 1 4", "4 1 4 5 CFG=3", "5 1 4 6", "6 1 4 7"},
                 {"BEGIN COLLECTION", "MDLV30/STEABS ATOMS=(1 1)", "MDLV30/STEREL1 ATOMS=(1 4)", "END COLLECTION"}));
}

// Bromochlorofluoromethane drawn flat with one wedge, or in 3D with its hydrogen.
std::string halomethane_v2000(bool three_d) {
  // The 3D form has no wedge at all: the handedness comes from the coordinates, and the "3D" in
  // the header line marks them as such.
  if (three_d) {
    return test::mol_block({atom_line(0, 0, 0, "C"), atom_line(0, 0, 1.1, "F"), atom_line(1.04, 0, -0.37, "Cl"),
                            atom_line(-0.52, 0.9, -0.37, "Br"), atom_line(-0.52, -0.9, -0.37, "H")},
                           {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1), bond_line(1, 5, 1)}, {},
                           "  quillmer          3D");
  }
  // The fourth value of the first bond, 1, is the V2000 wedge and corresponds to CFG=1 in the
  // V3000 twin.
  return test::mol_block(
      {atom_line(0, 0, 0, "C"), atom_line(0, 1, 0, "F"), atom_line(1, -0.5, 0, "Cl"), atom_line(-1, -0.5, 0, "Br")},
      {bond_line(1, 2, 1, 1), bond_line(1, 3, 1), bond_line(1, 4, 1)});
}
std::string halomethane_v3000(bool three_d) {
  if (three_d) {
    // Same atom order and coordinates as the V2000 form. A mirrored coordinate here would give the
    // other enantiomer and a different SMILES.
    return v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 F 0 0 1.1 0", "3 Cl 1.04 0 -0.37 0", "4 Br -0.52 0.9 -0.37 0",
                                  "5 H -0.52 -0.9 -0.37 0"},
                                 {"1 1 1 2", "2 1 1 3", "3 1 1 4", "4 1 1 5"}),
                      "  quillmer          3D");
  }
  return v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 F 0 1 0 0", "3 Cl 1 -0.5 0 0", "4 Br -1 -0.5 0 0"},
                               {"1 1 1 2 CFG=1", "2 1 1 3", "3 1 1 4"}));
}

std::vector<PairCase> pair_cases() {
  // RecordView has no field for attachment points, so the two attachment cases turn on their
  // expansion. The other cases keep the default parameters.
  SdfReadParams expand;
  expand.expand_attachment_points = true;
  // The two formats code some values differently. Both attachment points are 3 in M  APO but -1 in
  // ATTCHPT. M  LIN gives atom 2, a maximum repeat of 3 and neighbours 1 and 3; LINKNODE writes
  // the range 1 3, then two bonds as the atom pairs 2 1 and 2 3. M  ALS with F (not negated) and
  // two symbols is the list [C,N].
  return {
      {"charge, isotope and radical", chain_v2000({"M  CHG  1   3  -1", "M  ISO  1   1  13", "M  RAD  1   2   2"}),
       chain_v3000({" MASS=13", " RAD=2", " CHG=-1"})},
      {"stereo from a wedge", halomethane_v2000(false), halomethane_v3000(false)},
      {"stereo from 3D", halomethane_v2000(true), halomethane_v3000(true)},
      {"superatom", chain_v2000({"M  STY  1   1 SUP", "M  SAL   1  2   2   3", "M  SBL   1  1   1", "M  SMT   1 OH"}),
       chain_v3000({}, {"BEGIN SGROUP", "1 SUP 0 ATOMS=(2 2 3) XBONDS=(1 1) LABEL=OH", "END SGROUP"}, 1)},
      {"data group", chain_v2000({"M  STY  1   1 DAT", "M  SAL   1  1   3", "M  SDT   1 pKa", "M  SED   1 15.9"}),
       chain_v3000({}, {"BEGIN SGROUP", "1 DAT 0 ATOMS=(1 3) FIELDNAME=pKa FIELDDATA=15.9", "END SGROUP"}, 1)},
      {"data group setting hydrogens",
       chain_v2000({"M  STY  1   1 DAT", "M  SAL   1  1   3", "M  SDT   1 HYD", "M  SED   1 1"}),
       chain_v3000({}, {"BEGIN SGROUP", "1 DAT 0 ATOMS=(1 3) FIELDNAME=HYD FIELDDATA=1", "END SGROUP"}, 1)},
      {"polymer with brackets and a parent",
       chain_v2000({"M  STY  2   1 SRU   2 SRU", "M  SAL   1  1   2", "M  SBL   1  2   1   2", "M  SCN  1   1 HT ",
                    "M  SDI   1  4    0.5000    1.0000    0.5000   -1.0000", "M  SAL   2  1   2", "M  SPL  1   2   1"}),
       chain_v3000({},
                   {"BEGIN SGROUP", "1 SRU 0 ATOMS=(1 2) XBONDS=(2 1 2) CONNECT=HT BRKXYZ=(9 0.5 1 0 0.5 -1 0 0 0 0)",
                    "2 SRU 0 ATOMS=(1 2) PARENT=1", "END SGROUP"},
                   2)},
      {"attachment point", chain_v2000({"M  APO  1   1   1"}), chain_v3000({" ATTCHPT=1"}), expand},
      {"both attachment points", chain_v2000({"M  APO  1   2   3"}), chain_v3000({"", " ATTCHPT=-1"}), expand},
      {"link node", chain_v2000({"M  LIN  1   2   3   1   3"}), chain_v3000({}, {"LINKNODE 1 3 2 2 1 2 3"})},
      {"atom list and ring-bond count", chain_v2000({"M  ALS   1  2 F C   N   ", "M  RBC  1   2  -1"}),
       v3000_text(v3000_ctab({"1 [C,N] 0 0 0 0", "2 C 1 0 0 0 RBCNT=-1", "3 O 2 0 0 0"}, {"1 1 1 2", "2 1 2 3"}))},
  };
}

TEST(V3000AgainstV2000, SameMoleculeFromBothBlocks) {
  for (const PairCase& c : pair_cases()) {
    SCOPED_TRACE(std::string(c.name));
    const auto from_v2000 = view_of(c.v2000, c.params);
    const auto from_v3000 = view_of(c.v3000, c.params);
    // Both views are dereferenced below, so a failed read ends the test here; the trace names the
    // case.
    ASSERT_TRUE(from_v2000 && from_v3000);
    // Fields are compared one at a time so that a failure shows which one differs. A field added
    // to RecordView needs its own line here.
    EXPECT_EQ(from_v3000->smiles, from_v2000->smiles);
    EXPECT_EQ(from_v3000->atom_queries, from_v2000->atom_queries);
    EXPECT_EQ(from_v3000->bond_queries, from_v2000->bond_queries);
    EXPECT_EQ(from_v3000->groups, from_v2000->groups);
    EXPECT_EQ(from_v3000->link_nodes, from_v2000->link_nodes);
  }
}

TEST(V3000AgainstV2000, WhatOnlyV3000Writes) {
  // Enhanced stereo: two centres in one OR group and one in the ABS group.
  auto record = parse_sdf_record(enhanced_stereo_v3000() + "$$$$\n", SdfReadParams{});
  ASSERT_TRUE(record) << record.error().message();
  const auto& topology = std::get<ConcreteMolBlock>(record->graph).topology;
  const auto groups = topology.stereo_groups();
  // The block holds one centre in each group: file atom 1 is row 0 and file atom 4 is row 3.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].kind, model::StereoGroupKind::Absolute);
  EXPECT_EQ(groups[0].atoms, std::vector<AtomId>{AtomId{0}});
  EXPECT_EQ(groups[1].kind, model::StereoGroupKind::Or);
  // The id is the number that ends the keyword, here the 1 of STEREL1.
  EXPECT_EQ(groups[1].id, 1u);
  EXPECT_EQ(groups[1].atoms, std::vector<AtomId>{AtomId{3}});

  // A superatom's attachment point with its label and leaving atom.
  auto sap = parse_sdf_record(
      chain_v3000({}, {"BEGIN SGROUP", "1 SUP 0 ATOMS=(2 2 3) XBONDS=(1 1) LABEL=OH SAP=(3 2 1 1)", "END SGROUP"}, 1) +
          "$$$$\n",
      SdfReadParams{});
  ASSERT_TRUE(sap) << sap.error().message();
  const auto& sgroups = std::get<ConcreteMolBlock>(sap->graph).topology.substance_groups();
  ASSERT_EQ(sgroups.size(), 1u);
  ASSERT_EQ(sgroups[0].attach_points.size(), 1u);
  // SAP=(3 2 1 1) is a count of three, then attachment atom 2 (row 1), leaving atom 1 (row 0) and
  // the label "1".
  EXPECT_EQ(sgroups[0].attach_points[0].atom, AtomId{1});
  EXPECT_EQ(sgroups[0].attach_points[0].leaving_atom, AtomId{0});
  EXPECT_EQ(sgroups[0].attach_points[0].label, types::PropertyText("1"));
}

// The seeded mutations of the V2000 corpus test, on the V3000 fixtures: every text reads or fails
// with an error value, and what reads is a valid graph.
TEST(V3000AgainstV2000, MutatedV3000BlocksReadOrFail) {
  std::vector<std::string> fixtures{enhanced_stereo_v3000()};
  for (const PairCase& c : pair_cases()) fixtures.push_back(c.v3000);
  constexpr std::uint32_t k_seed = 20261217;
  constexpr int k_mutations = 400;
  // One generator runs through all fixtures, so adding or moving a fixture changes the mutations
  // of those after it. The seed by itself does not recreate one text, which is why a failure
  // prints the text too.
  std::mt19937 rng(k_seed);
  SdfReadParams strict;
  SdfReadParams lenient;
  lenient.strict_parsing = false;
  lenient.expand_attachment_points = true;
  // With sanitizing and hydrogen removal off, the validity check sees the graph without those
  // later steps.
  SdfReadParams raw;
  raw.sanitize = false;
  raw.remove_hydrogens = false;
  std::size_t read = 0;
  std::size_t failed = 0;
  for (std::size_t f = 0; f < fixtures.size(); ++f) {
    // The separator is part of the text being mutated, so the end of the record can be damaged as
    // well.
    const std::string original = fixtures[f] + "$$$$\n";
    for (int k = 0; k < k_mutations; ++k) {
      std::string text = test::mutate(original, rng, test::k_v3000_inserted_lines);
      // Odd rounds get a second mutation on top of the first, so half of the texts carry two.
      if (k % 2 == 1) text = test::mutate(std::move(text), rng, test::k_v3000_inserted_lines);
      for (const SdfReadParams* params : {&strict, &lenient, &raw}) {
        auto r = parse_sdf_record(text, *params);
        if (!r) {
          // A returned error is an accepted result; a crash or an escaping exception is what would
          // fail the test here.
          ++failed;
          continue;
        }
        ++read;
        EXPECT_TRUE(test::graph_is_valid(*r)) << "seed " << k_seed << ", fixture " << f << ", mutation " << k << ":\n"
                                              << text;
      }
    }
  }
  // Both counts must be above zero. If every text failed, the validity check would never run, and
  // if every text read, the error paths would go untested.
  EXPECT_GT(read, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace quillmere::io::v3000_pairs_test
