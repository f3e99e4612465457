// Chiral tags from wedge and hash bonds: decided and undecided drawings, the hydrogen rule, the
// existing-tag rule, wavy bonds and the input checks.
#include "quillmere/core/stereo/wedge_chirality.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quillmere/smiles/parse.hpp"

namespace quillmere::core {
namespace {

using model::Point3D;
using types::BondDirection;
using types::ChiralTag;

// A fatal assertion cannot be used in a function that returns a value, so a parse error is
// recorded as a failure and an empty topology is returned.
model::Topology graph(std::string_view smiles) {
  auto m = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  if (!m) {
    ADD_FAILURE() << smiles << ": " << m.error().message();
    return {};
  }
  return std::move(m->topology);
}

// The centre must be atom 1 and the marks must sit on bonds that begin there, because a wedge
// belongs to the begin atom of its bond. Bond 0 begins at atom 0, so no drawing marks it.
struct Drawing {
  std::string_view name;
  std::string_view smiles;  // atom 1 is the centre; bonds 1.. begin at it
  // There is one point per atom, in SMILES order. In FC(Cl)(Br)I, bond 1 leads to atom 2 and bond
  // 3 to atom 4.
  std::vector<Point3D> points;
  std::vector<std::pair<std::size_t, BondDirection>> marks;
  bool decided;
};

// Each call parses a new topology, so a run never sees marks or tags from the one before. The
// fields name and decided are not read here.
ChiralTag tag_of(const Drawing& d, bool flip = false) {
  model::Topology t = graph(d.smiles);
  // The pair is copied, so flipping the direction leaves the drawing itself unchanged for the next
  // call.
  for (auto [bond, dir] : d.marks) {
    // Every direction other than a wedge turns into a wedge, which is a true mirror image as long
    // as the drawings use wedges and hashes alone.
    if (flip) dir = dir == BondDirection::BeginWedge ? BondDirection::BeginDash : BondDirection::BeginWedge;
    t.mutable_bond_field(BondId{bond}, &model::Bond::direction) = dir;
  }
  // The 0 is the conformer id, which appears in error messages, and false leaves tags that already
  // exist in place.
  auto r = assign_chiral_tags_from_wedges(t, d.points, 0, false);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return t.atom(AtomId{1}).properties.chiral_tag;
}

TEST(WedgeChirality, DrawingsThatDecideAndDrawingsThatDoNot) {
  // Atoms 0 and 4 stand above and below the centre, atoms 2 and 3 to its left and right.
  const std::vector<Point3D> cross = {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  // Atom 4 lies inside the triangle of the other three neighbours, about 0.36 from the centre,
  // like the bond of a tetrahedron that points at the viewer. It is the one that gets marked.
  const std::vector<Point3D> tetra = {{0, 1, 0}, {0, 0, 0}, {-0.87, -0.5, 0}, {0.87, -0.5, 0}, {0.3, -0.2, 0}};
  // The undecided rows fail for different reasons: too many neighbours, a centre that is not
  // tetrahedral, or positions that cannot be told apart, such as (1, 0) and (1, 0.01).
  const Drawing k_cases[] = {
      {"cross, one wedge", "FC(Cl)(Br)I", cross, {{1, BondDirection::BeginWedge}}, true},
      {"projection, one wedge", "FC(Cl)(Br)I", tetra, {{3, BondDirection::BeginWedge}}, true},
      {"wedge and hash", "FC(Cl)(Br)I", cross, {{1, BondDirection::BeginWedge}, {3, BondDirection::BeginDash}}, true},
      {"three neighbours",
       "FC(Cl)Br",
       {{0, 1, 0}, {0, 0, 0}, {-0.87, -0.5, 0}, {0.87, -0.5, 0}},
       {{1, BondDirection::BeginWedge}},
       true},
      {"five neighbours",
       "FC(Cl)(Br)(I)C",
       {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, 1, 0}},
       {{1, BondDirection::BeginWedge}},
       false},
      {"double bond at the centre",
       "FC(Cl)=C",
       {{0, 1, 0}, {0, 0, 0}, {-0.87, -0.5, 0}, {0.87, -0.5, 0}},
       {{1, BondDirection::BeginWedge}},
       false},
      {"double bond at phosphorus", "FP(Cl)(Br)=O", cross, {{1, BondDirection::BeginWedge}}, true},
      // Heavier atoms keep four ligands tetrahedral beside a multiple bond; nitrogen does not.
      {"double bond at selenium", "F[Se](Cl)(Br)=O", cross, {{1, BondDirection::BeginWedge}}, true},
      {"double bond at iodine", "F[I](Cl)(Br)=O", cross, {{1, BondDirection::BeginWedge}}, true},
      {"double bond at nitrogen", "F[N+](Cl)(Br)=O", cross, {{1, BondDirection::BeginWedge}}, false},
      {"plain neighbour on the centre",
       "FC(Cl)(Br)I",
       {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
       {{1, BondDirection::BeginWedge}},
       false},
      {"two neighbours on one spot",
       "FC(Cl)(Br)I",
       {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {1, 0.01, 0}},
       {{1, BondDirection::BeginWedge}},
       false},
      // A wedged neighbour on the centre is lifted and still counts.
      {"wedged neighbour on the centre",
       "FC(Cl)(Br)I",
       {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
       {{1, BondDirection::BeginWedge}},
       true},
  };
  for (const Drawing& d : k_cases) {
    SCOPED_TRACE(d.name);
    const ChiralTag wedge = tag_of(d);
    // An undecided drawing must leave the tag unspecified, and there is no mirror image to
    // compare, so the case ends here.
    if (!d.decided) {
      EXPECT_EQ(wedge, ChiralTag::Unspecified);
      continue;
    }
    EXPECT_NE(wedge, ChiralTag::Unspecified);
    // The mirror image: every wedge a hash and every hash a wedge.
    const ChiralTag hash = tag_of(d, true);
    EXPECT_NE(hash, ChiralTag::Unspecified);
    // Swapping wedges and hashes must give the opposite tag. Checking just that each tag is set
    // would miss a reader that ignores the direction.
    EXPECT_NE(hash, wedge);
  }
}

// A cross drawing reads as a Fischer projection: the horizontal neighbours above the plane, the
// vertical ones below, so each of these single marks describes the same centre.
TEST(WedgeChirality, MarksThatDescribeOneCentreAgree) {
  const std::vector<Point3D> cross = {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  // Bond 1 goes to the left neighbour, bond 2 to the right one and bond 3 to the bottom one.
  // Raising either side or lowering the bottom therefore tells the same story.
  const ChiralTag left = tag_of({"", "FC(Cl)(Br)I", cross, {{1, BondDirection::BeginWedge}}, true});
  // Without this check, three unspecified tags would also agree with each other.
  EXPECT_NE(left, ChiralTag::Unspecified);
  EXPECT_EQ(tag_of({"", "FC(Cl)(Br)I", cross, {{2, BondDirection::BeginWedge}}, true}), left);
  EXPECT_EQ(tag_of({"", "FC(Cl)(Br)I", cross, {{3, BondDirection::BeginDash}}, true}), left);
}

TEST(WedgeChirality, ImplicitHydrogenOfAThreeNeighbourCentreBecomesExplicit) {
  model::Topology t = graph("FC(Cl)Br");
  t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::BeginWedge;
  const std::vector<Point3D> points = {{0, 1, 0}, {0, 0, 0}, {-0.87, -0.5, 0}, {0.87, -0.5, 0}};
  ASSERT_TRUE(assign_chiral_tags_from_wedges(t, points, 0, false));
  // The centre has three drawn neighbours, so its fourth is the implicit hydrogen. It is turned
  // into an explicit count of 1.
  EXPECT_EQ(t.atom(AtomId{1}).properties.explicit_hydrogens, 1);
  EXPECT_EQ(t.atom(AtomId{1}).properties.source_valence_facts, (model::SourceAtomValenceFacts{4, 0}));
  // Also when the drawing decides nothing.
  model::Topology flat = graph("FC(Cl)Br");
  flat.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::BeginWedge;
  // Atom 3 is drawn 0.0001 away from atom 0, so the two share a direction and the drawing decides
  // nothing. The hydrogen count must change all the same.
  const std::vector<Point3D> line = {{0, 1, 0}, {0, 0, 0}, {-0.87, -0.5, 0}, {0, 1.0001, 0}};
  ASSERT_TRUE(assign_chiral_tags_from_wedges(flat, line, 0, false));
  EXPECT_EQ(flat.atom(AtomId{1}).properties.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(flat.atom(AtomId{1}).properties.explicit_hydrogens, 1);
}

TEST(WedgeChirality, ExistingTagsAndWavyBonds) {
  const std::vector<Point3D> cross = {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  // Each run starts from its own parse, so the tag written in the SMILES is the existing tag and
  // replace alone says whether the drawing may override it.
  auto run = [&](std::string_view smiles, std::vector<std::pair<std::size_t, BondDirection>> marks, bool replace) {
    model::Topology t = graph(smiles);
    for (auto [bond, dir] : marks) t.mutable_bond_field(BondId{bond}, &model::Bond::direction) = dir;
    EXPECT_TRUE(assign_chiral_tags_from_wedges(t, cross, 0, replace));
    return t.atom(AtomId{1}).properties.chiral_tag;
  };
  const ChiralTag drawn = run("FC(Cl)(Br)I", {{1, BondDirection::BeginWedge}}, false);
  // The existing tag is picked as the opposite of the drawn one. If they were equal, a kept tag
  // could not be told from a replaced one.
  const ChiralTag other = drawn == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
  const std::string_view tagged = other == ChiralTag::TetrahedralCw ? "F[C@@](Cl)(Br)I" : "F[C@](Cl)(Br)I";
  // This confirms the starting point: the parser yields the intended tag, and a drawing without
  // marks does not disturb it. The checks below mean nothing otherwise, so a failure ends the
  // test.
  ASSERT_EQ(run(tagged, {}, false), other);
  EXPECT_EQ(run(tagged, {{1, BondDirection::BeginWedge}}, false), other);  // kept
  EXPECT_EQ(run(tagged, {{1, BondDirection::BeginWedge}}, true), drawn);   // replaced
  EXPECT_EQ(run(tagged, {{1, BondDirection::Unknown}}, false), other);     // nothing decided yet
  // With replacement on, a wavy bond counts as a statement that the centre is unknown, and the
  // existing tag is removed.
  EXPECT_EQ(run(tagged, {{1, BondDirection::Unknown}}, true), ChiralTag::Unspecified);
  // The wedge on bond 1 alone would give the drawn tag, as in the first run. The wavy bond 2 at
  // the same centre outweighs it.
  EXPECT_EQ(run("FC(Cl)(Br)I", {{1, BondDirection::BeginWedge}, {2, BondDirection::Unknown}}, false),
            ChiralTag::Unspecified);
}

TEST(WedgeChirality, InputChecks) {
  model::Topology t = graph("FC(Cl)(Br)I");
  // Two rows are given for five atoms. No bond is marked, so the row count is checked even when
  // there is no wedge to read, and the id 7 comes back in the message.
  auto rows = assign_chiral_tags_from_wedges(t, std::vector<Point3D>(2), 7, false);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "3D conformer 7 has 2 coordinate rows, expected 5");
}

}  // namespace
}  // namespace quillmere::core
