// Chiral tags from 3D structure: tetrahedral volumes, non-tetrahedral classes and their numbers.
#include "quillmere/core/sanitize/structure_tags.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "quillmere/core/stereo/chiral_inversion.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using model::Point3D;
using types::ChiralTag;

using test_support::topology_of;

// Centre atom 0 at the origin, neighbours 1.. at the given points.
model::Conformer3D around_origin(std::vector<Point3D> neighbours, std::uint64_t id = 0) {
  model::Conformer3D c;
  c.id = id;
  c.is_3d = true;
  c.coords.push_back({0, 0, 0});
  c.coords.insert(c.coords.end(), neighbours.begin(), neighbours.end());
  return c;
}

ValenceRows lenient_rows(const model::Topology& t) {
  auto rows = assign_valences(ValenceGraph(t), false);
  EXPECT_TRUE(rows);
  return rows ? *rows : ValenceRows{};
}

struct Tagged {
  ChiralTag tag;
  std::optional<std::uint32_t> permutation;
  bool non_explicit;
};

Tagged tag_of_centre(const model::Topology& t, const model::Conformer3D& c, bool replace = true) {
  const model::Conformer3D conformers[] = {c};
  auto r = assign_chiral_tags_from_structure(t, conformers, lenient_rows(t), -1, replace);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return {ChiralTag::Other, {}, false};
  EXPECT_TRUE(r->ran_3d);
  const model::AtomProperties& p = r->topology.atom(AtomId{0}).properties;
  return {p.chiral_tag, p.chiral_permutation(), p.props.get("_NonExplicit3DChirality") != nullptr};
}

class EnvSwitch {
 public:
  explicit EnvSwitch(const char* value) {
    if (value) {
      setenv(k_nontetrahedral_stereo_switch, value, 1);
    } else {
      unsetenv(k_nontetrahedral_stereo_switch);
    }
  }
  ~EnvSwitch() { unsetenv(k_nontetrahedral_stereo_switch); }
};

const Point3D k_x{1, 0, 0}, k_y{0, 1, 0}, k_z{0, 0, 1}, k_mx{-1, 0, 0}, k_my{0, -1, 0}, k_mz{0, 0, -1};

TEST(StructureTags, Tetrahedral) {
  EnvSwitch on(nullptr);
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::vector<Point3D> points;
    ChiralTag tag;
  };
  const Case k_cases[] = {
      {"positive volume", "C(F)(Cl)Br", {k_x, k_y, k_z}, ChiralTag::TetrahedralCcw},
      {"negative volume", "C(F)(Cl)Br", {k_x, k_z, k_y}, ChiralTag::TetrahedralCw},
      {"flat, no fourth neighbour", "C(F)(Cl)Br", {k_x, k_y, k_mx}, ChiralTag::Unspecified},
      {"flat first three, fourth decides", "C(F)(Cl)(Br)I", {k_x, k_y, k_mx, k_z}, ChiralTag::TetrahedralCw},
      {"sulfoxide sulfur", "S(=O)(C)C", {k_x, k_y, k_z}, ChiralTag::TetrahedralCcw},
      // A lone pair stands as the fourth neighbour of a pyramidal nitrogen, phosphorus or arsenic
      // too; the clean-up after reading keeps only those that cannot invert.
      {"pyramidal nitrogen", "N(C)(F)Cl", {k_x, k_y, k_z}, ChiralTag::TetrahedralCcw},
      {"pyramidal nitrogen, mirror image", "N(C)(F)Cl", {k_x, k_z, k_y}, ChiralTag::TetrahedralCw},
      {"phosphine", "P(C)(F)Cl", {k_x, k_y, k_z}, ChiralTag::TetrahedralCcw},
      {"trigonal carbon", "[C+](C)(F)Cl", {k_x, k_y, k_z}, ChiralTag::Unspecified},
      // Alike ligands leave every arrangement the same.
      {"four hydrogen atoms",
       "[P]([H])([H])([H])[H]",
       {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
       ChiralTag::Unspecified},
      {"two hydrogen atoms",
       "C([H])([H])(F)Cl",
       {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
       ChiralTag::Unspecified},
      {"hydrogen and deuterium",
       "C([H])([2H])(F)Cl",
       {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
       ChiralTag::TetrahedralCcw},
      // Two neighbours at one point: swapped, they give the same geometry, so no tag in any order
      // (with the pair second and third, the fourth neighbour alone would have decided).
      {"two of four at one point, first", "C(F)(Cl)(Br)I", {k_y, k_y, k_x, k_z}, ChiralTag::Unspecified},
      {"two of four at one point, later", "C(F)(Cl)(Br)I", {k_x, k_y, k_y, k_z}, ChiralTag::Unspecified},
      {"a neighbour at the centre's point", "C(F)(Cl)(Br)I", {k_x, k_y, {0, 0, 0}, k_z}, ChiralTag::Unspecified},
      {"carbon with three heavy neighbours", "C(=C)(F)Cl", {k_x, k_y, k_z}, ChiralTag::Unspecified},
      {"two neighbours", "C(F)Cl", {k_x, k_y}, ChiralTag::Unspecified},
      // Products past the double range leave the decision to the rounded product.
      {"volume past the double range",
       "C(F)(Cl)Br",
       {{1e200, 0, 0}, {0, 1e200, 0}, {0, 0, 1e200}},
       ChiralTag::TetrahedralCcw},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    const model::Topology t = topology_of(c.smiles);
    EXPECT_EQ(tag_of_centre(t, around_origin(c.points)).tag, c.tag);
  }
}

// The tag follows from the points alone: the same points given to the neighbours in another
// order give the tag of that order, at the volume's thresholds (0.1 is the double nearest it) and
// with coordinates so large that the volume's terms, near 1e27, cancel: rounded in doubles, two
// neighbours at one point gave a volume of +-2.7e11 in four of the six orders.
TEST(StructureTags, VolumesAreExactInEveryNeighbourOrder) {
  EnvSwitch on(nullptr);
  struct Case {
    std::string_view what;
    std::array<Point3D, 3> points;
    ChiralTag tag;  // with the points in the order given
  };
  const double far = 1.48866e19;
  const Case k_cases[] = {
      {"two neighbours at one far point",
       {{{-333, -far, 333333}, {-333, -far, 0}, {-333, -far, 0}}},
       ChiralTag::Unspecified},
      {"volume 0.1", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.1}}}, ChiralTag::Unspecified},
      {"volume just above 0.1", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.10000000000000002}}}, ChiralTag::TetrahedralCcw},
  };
  const model::Topology t = topology_of("C(F)(Cl)Br");
  constexpr std::array<std::array<std::size_t, 3>, 6> k_orders = {
      {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}}};
  for (const Case& c : k_cases) {
    for (std::size_t k = 0; k < k_orders.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << c.what << ", order " << k);
      const auto& o = k_orders[k];
      // An odd permutation of the neighbours mirrors the tag.
      const ChiralTag expected = k < 3 || c.tag == ChiralTag::Unspecified ? c.tag
                                 : c.tag == ChiralTag::TetrahedralCw      ? ChiralTag::TetrahedralCcw
                                                                          : ChiralTag::TetrahedralCw;
      EXPECT_EQ(tag_of_centre(t, around_origin({c.points[o[0]], c.points[o[1]], c.points[o[2]]})).tag, expected);
    }
  }
}

// A centre whose four neighbours stand on one side of it (three in a low tripod, one above) lies
// beyond the tripod's face: the tripod read first gives one hand, any three with the top one the
// other. Where its stored order reads the top one among the first three, the centre moves into the
// tetrahedron, and there every order reads that tag; where the stored order reads the tripod, a
// point inside would read the other hand, and none is given. So too for a centre inside already,
// one with its neighbours in a plane, and one with three neighbours.
TEST(StructureTags, ACentreMovesWhereEveryOrderReadsItsTag) {
  EnvSwitch on(nullptr);
  const double r = 1.5, h = 0.2, c120 = -0.5, s120 = 0.8660254037844386;
  const Point3D top{0, 0, 1.5}, t1{r, 0, h}, t2{r * c120, r * s120, h}, t3{r * c120, -r * s120, h};
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::vector<Point3D> neighbours;
    bool moves;
  };
  const Case k_cases[] = {
      {"beyond a face, the top neighbour read first", "C(F)(Cl)(Br)I", {top, t1, t2, t3}, true},
      {"beyond a face, the top neighbour read second", "C(F)(Cl)(Br)I", {t1, top, t2, t3}, true},
      {"beyond a face, the tripod read first", "C(F)(Cl)(Br)I", {t1, t2, t3, top}, false},
      {"inside", "C(F)(Cl)(Br)I", {k_x, k_y, k_z, {-1, -1, -1}}, false},
      {"neighbours in a plane", "C(F)(Cl)(Br)I", {k_x, k_y, k_mx, k_my}, false},
      {"three neighbours", "C(F)(Cl)Br", {t1, t2, top}, false},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    const model::Topology t = topology_of(c.smiles);
    const model::Conformer3D frame = around_origin(c.neighbours);
    const auto point = point_read_alike_in_every_order(t, frame.coords, AtomId{0}, 0.2);
    ASSERT_EQ(point.has_value(), c.moves);
    if (!point) continue;
    EXPECT_FALSE(tetrahedral_tags_in_other_orders(t, frame.coords, AtomId{0}).empty());
    model::Conformer3D moved = frame;
    moved.coords[0] = *point;
    EXPECT_TRUE(tetrahedral_tags_in_other_orders(t, moved.coords, AtomId{0}).empty());
    EXPECT_EQ(tag_of_centre(t, moved).tag, tag_of_centre(t, frame).tag);
    // As little as that takes: the tripod's face, the one it lay beyond, now spans the clearance.
    const Point3D& p = *point;
    const auto less = [&p](const Point3D& q) { return Point3D{q.x - p.x, q.y - p.y, q.z - p.z}; };
    const Point3D a = less(t1), b = less(t2), d = less(t3);
    const double tripod = a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
    EXPECT_NEAR(std::abs(tripod), 0.2, 1e-9);
  }
}

TEST(StructureTags, ExistingTagsWavyBondsAndMarks) {
  EnvSwitch on(nullptr);
  model::Topology tagged = topology_of("C(F)(Cl)Br");
  tagged.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  const model::Conformer3D flat = around_origin({k_x, k_y, k_mx});
  EXPECT_EQ(tag_of_centre(tagged, flat, false).tag, ChiralTag::TetrahedralCw);  // kept, geometry aside
  EXPECT_EQ(tag_of_centre(tagged, flat, true).tag, ChiralTag::Unspecified);
  const model::Conformer3D chiral = around_origin({k_x, k_y, k_z});
  // An atom tagged before, or with a wedge starting at it, is not marked as perceived from 3D.
  EXPECT_FALSE(tag_of_centre(tagged, chiral).non_explicit);
  model::Topology wedged = topology_of("C(F)(Cl)Br");
  wedged.mutable_bond_field(BondId{0}, &model::Bond::direction) = types::BondDirection::BeginWedge;
  EXPECT_FALSE(tag_of_centre(wedged, chiral).non_explicit);
  const Tagged plain = tag_of_centre(topology_of("C(F)(Cl)Br"), chiral);
  EXPECT_EQ(plain.tag, ChiralTag::TetrahedralCcw);
  EXPECT_TRUE(plain.non_explicit);
  // A wavy single bond starting at the atom keeps it untagged.
  model::Topology wavy = topology_of("C(F)(Cl)Br");
  wavy.mutable_bond_field(BondId{0}, &model::Bond::direction) = types::BondDirection::Unknown;
  EXPECT_EQ(tag_of_centre(wavy, chiral).tag, ChiralTag::Unspecified);
}

TEST(StructureTags, DativeBondsCountForTheirEndAtom) {
  EnvSwitch on(nullptr);
  // N(C)(C)C with a fourth bond to iron: counted only when the iron donates to the nitrogen.
  for (bool nitrogen_begins : {true, false}) {
    SCOPED_TRACE(nitrogen_begins);
    model::Topology t = topology_of("N(C)(C)(C)[Fe]");
    ASSERT_TRUE(t.edit_bond(BondId{3}, [&](model::Bond& b) {
      b.order = types::BondOrder::Dative;
      if (!nitrogen_begins) std::swap(b.begin, b.end);
    }));
    const Tagged got = tag_of_centre(t, around_origin({k_x, k_y, k_mx, k_z}));
    EXPECT_EQ(got.tag, nitrogen_begins ? ChiralTag::Unspecified : ChiralTag::TetrahedralCw);
  }
}

TEST(StructureTags, NonTetrahedralClasses) {
  const double c120 = -0.5, s120 = 0.8660254037844386;
  const Point3D e1{1, 0, 0}, e2{c120, s120, 0}, e3{c120, -s120, 0};
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::vector<Point3D> points;
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
  };
  const Case k_cases[] = {
      {"flat platinum", "[Pt](F)(Cl)(Br)I", {k_x, k_y, k_mx, k_my}, ChiralTag::SquarePlanar, 1},
      {"platinum, first and second opposite", "[Pt](F)(Cl)(Br)I", {k_x, k_mx, k_y, k_my}, ChiralTag::SquarePlanar, 2},
      {"platinum, first and last opposite", "[Pt](F)(Cl)(Br)I", {k_x, k_y, k_my, k_mx}, ChiralTag::SquarePlanar, 3},
      {"bipyramid, axis 0-4", "P(F)(F)(F)(F)F", {k_z, e1, e2, e3, k_mz}, ChiralTag::TrigonalBipyramidal, 1},
      {"bipyramid, axis 0-4, mirrored", "P(F)(F)(F)(F)F", {k_z, e2, e1, e3, k_mz}, ChiralTag::TrigonalBipyramidal, 2},
      {"octahedron 0-5, 1-3, 2-4", "S(F)(F)(F)(F)(F)F", {k_z, k_x, k_y, k_mx, k_my, k_mz}, ChiralTag::Octahedral, 1},
      {"octahedron mirrored", "S(F)(F)(F)(F)(F)F", {k_z, k_y, k_x, k_my, k_mx, k_mz}, ChiralTag::Octahedral, 2},
      {"octahedron without neighbour 5", "S(F)(F)(F)(F)F", {k_z, k_x, k_y, k_mx, k_my}, ChiralTag::Octahedral, 1},
      {"light atom", "C(F)(F)(F)(F)F", {k_z, e1, e2, e3, k_mz}, ChiralTag::Unspecified, {}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    EnvSwitch on(nullptr);
    const Tagged got = tag_of_centre(topology_of(c.smiles), around_origin(c.points));
    EXPECT_EQ(got.tag, c.tag);
    EXPECT_EQ(got.permutation, c.permutation);
    if (c.permutation) {
      EXPECT_TRUE(got.non_explicit);
    }
  }
  // Switched off, the flat platinum is left untagged: both signed volumes are zero.
  EnvSwitch off("0");
  const Tagged got = tag_of_centre(topology_of("[Pt](F)(Cl)(Br)I"), around_origin({k_x, k_y, k_mx, k_my}));
  EXPECT_EQ(got.tag, ChiralTag::Unspecified);
  EXPECT_EQ(got.permutation, std::nullopt);
}

// Over random arrangements of an octahedron and a bipyramid: the class read from the geometry
// names every geometric trans pair, and the mirror image gives the mirror class.
TEST(StructureTags, ClassesAgreeWithTheClassTables) {
  EnvSwitch on(nullptr);
  const double c120 = -0.5, s120 = 0.8660254037844386;
  struct Shape {
    std::string_view smiles;
    std::vector<Point3D> vertices;
    ChiralTag tag;
    std::span<const std::uint32_t> mirror;
  };
  const Shape k_shapes[] = {
      {"S(F)(F)(F)(F)(F)F", {k_x, k_mx, k_y, k_my, k_z, k_mz}, ChiralTag::Octahedral, octahedral_inversion_table()},
      {"P(F)(F)(F)(F)F",
       {k_z, k_mz, {1, 0, 0}, {c120, s120, 0}, {c120, -s120, 0}},
       ChiralTag::TrigonalBipyramidal,
       trigonal_bipyramidal_inversion_table()},
      {"[Pt](F)(F)(F)F", {k_x, k_mx, k_y, k_my}, ChiralTag::SquarePlanar, {}},
  };
  std::mt19937 rng(7);
  for (const Shape& s : k_shapes) {
    const model::Topology t = topology_of(s.smiles);
    const std::size_t n = s.vertices.size();
    for (int round = 0; round < 60; ++round) {
      std::vector<std::size_t> at(n);
      std::iota(at.begin(), at.end(), 0);
      std::shuffle(at.begin(), at.end(), rng);
      std::vector<Point3D> points, mirrored;
      for (std::size_t k = 0; k < n; ++k) {
        points.push_back(s.vertices[at[k]]);
        mirrored.push_back({points.back().x, points.back().y, -points.back().z});
      }
      SCOPED_TRACE(::testing::Message() << s.smiles << " round " << round);
      const model::Conformer3D conformer = around_origin(points);
      const model::Conformer3D conformers[] = {conformer};
      auto r = assign_chiral_tags_from_structure(t, conformers, lenient_rows(t), -1, true);
      ASSERT_TRUE(r);
      const model::AtomProperties& p = r->topology.atom(AtomId{0}).properties;
      ASSERT_EQ(p.chiral_tag, s.tag);
      ASSERT_TRUE(p.chiral_permutation());
      for (std::size_t k = 0; k < n; ++k) {
        std::optional<AtomId> opposite;
        for (std::size_t m = 0; m < n; ++m)
          if (points[k].x == -points[m].x && points[k].y == -points[m].y && points[k].z == -points[m].z && k != m)
            opposite = AtomId{m + 1};
        EXPECT_EQ(trans_neighbor(r->topology, AtomId{0}, AtomId{k + 1}), opposite) << "neighbour " << k;
      }
      if (s.mirror.empty()) continue;
      const Tagged image = tag_of_centre(t, around_origin(mirrored));
      ASSERT_TRUE(image.permutation);
      EXPECT_EQ(*image.permutation, s.mirror[*p.chiral_permutation()]);
    }
  }
}

TEST(StructureTags, ConformerChoiceAndErrors) {
  EnvSwitch on(nullptr);
  const model::Topology t = topology_of("C(F)(Cl)Br");
  const ValenceRows rows = lenient_rows(t);
  {
    auto r = assign_chiral_tags_from_structure(t, {}, rows, -1, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->conformer_id, std::nullopt);
    EXPECT_EQ(r->topology, t);
  }
  {
    model::Conformer3D flat = around_origin({k_x, k_y, k_z}, 4);
    flat.is_3d = false;
    const model::Conformer3D conformers[] = {flat};
    auto r = assign_chiral_tags_from_structure(t, conformers, rows, -1, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->conformer_id, 4u);
    EXPECT_FALSE(r->ran_3d);
    EXPECT_EQ(r->topology, t);
  }
  {
    const model::Conformer3D conformers[] = {around_origin({k_x, k_y, k_z}, 1), around_origin({k_x, k_z, k_y}, 2)};
    auto second = assign_chiral_tags_from_structure(t, conformers, rows, 2, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->topology.atom(AtomId{0}).properties.chiral_tag, ChiralTag::TetrahedralCw);
  }
  const model::Conformer3D one[] = {around_origin({k_x, k_y, k_z}, 1)};
  const model::Conformer3D twice[] = {around_origin({k_x, k_y, k_z}, 1), around_origin({k_x, k_y, k_z}, 1)};
  const model::Conformer3D short_rows[] = {around_origin({k_x, k_y}, 1)};
  const model::Conformer3D collapsed[] = {around_origin({k_x, k_y, {0, 0, 0}}, 1)};
  const model::Topology heavy = topology_of("[Pt](F)(Cl)Br");
  struct Case {
    std::string_view what;
    const model::Topology& topology;
    std::span<const model::Conformer3D> conformers;
    ValenceRows rows;
    std::int32_t id;
    std::string_view message;
  };
  const Case k_cases[] = {
      {"duplicate id", t, twice, rows, -1, "duplicate 3D conformer id 1"},
      {"missing id", t, one, rows, 7, "cannot find conformer with id 7"},
      {"rows", t, short_rows, rows, -1, "3D conformer 1 has 3 coordinate rows, expected 4"},
      {"valence rows", t, one, {{4, 1, 1}, {1, 0, 0, 0}}, -1, "valence field explicit_valence has 3 rows, expected 4"},
      {"implicit value",
       t,
       one,
       {{4, 1, 1, 1}, {-1, 0, 0, 0}},
       -1,
       "valence field implicit_hydrogens has invalid value -1 for atom 0"},
      {"neighbour on the centre", heavy, collapsed, lenient_rows(heavy), -1,
       "cannot normalize zero-length vector from atom 0 to atom 3"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    auto r = assign_chiral_tags_from_structure(c.topology, c.conformers, c.rows, c.id, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::core
