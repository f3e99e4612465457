// Ring-system templates: loading rows into size groups, the loading failures, and laying out ring
// systems from a template's drawing.
#include "quillmere/depict/ring_templates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::depict {
namespace ring_templates_test {
namespace {

// Puts a template text in place of the built-in one for one test.
class TemplateText {
 public:
  explicit TemplateText(std::string text) { replace_ring_templates_for_tests(std::move(text)); }
  TemplateText(const TemplateText&) = delete;
  TemplateText& operator=(const TemplateText&) = delete;
  ~TemplateText() { replace_ring_templates_for_tests(std::nullopt); }
};

std::vector<model::Point2D> polygon_points(int n, double side) {
  const double radius = side / (2.0 * std::sin(std::numbers::pi / n));
  std::vector<model::Point2D> points;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n;
    points.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return points;
}

std::string row_of(std::string_view smarts, const std::vector<model::Point2D>& points) {
  std::string row = std::string(smarts) + " |(";
  for (const model::Point2D& p : points) row += std::to_string(p.x) + "," + std::to_string(p.y) + ",;";
  row.back() = ')';
  return row + "|\r\n";
}

// A regular n-gon of n single-bonded ring atoms with the given side, as a template row.
std::string polygon_row(int n, double side) {
  std::string smarts = "[!#200]1";
  for (int k = 1; k < n; ++k) smarts += "-[!#200]";
  return row_of(smarts + "-1", polygon_points(n, side));
}

// A square with a substituent slot: atom 0 may only be an atom with exactly two neighbours.
constexpr std::string_view k_square_degree_two = "[!#200&D2]1-[!#200]-[!#200]-[!#200]-1 |(0,0,;2,0,;2,2,;0,2,)|\r\n";
constexpr std::string_view k_square = "[!#200]1-[!#200]-[!#200]-[!#200]-1 |(0,0,;3,0,;3,3,;0,3,)|\r\n";

double distance(const model::Point2D& a, const model::Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A template's drawing: the reader keeps CX points as a conformer without the 3D flag.
std::vector<model::Point2D> drawing_of(const model::QueryGraph& q) {
  if (!q.conformers_2d.empty()) return q.conformers_2d.front().coords;
  std::vector<model::Point2D> points;
  for (const model::Point3D& p : q.conformers_3d.at(0).coords) points.push_back({p.x, p.y});
  return points;
}

model::Conformer2D layout(std::string_view smiles, bool templates) {
  const auto mol = test_support::sanitized(smiles);
  Coordinate2DParams params;
  params.use_ring_templates = templates;
  auto r = compute_2d_coordinates(mol.topology, model::PropertyStore{}, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : model::Conformer2D{};
}

TEST(RingTemplateLoading, GroupsBySizeInTextOrderWithEachAtomsPoint) {
  const std::string text = std::string(k_square) + polygon_row(6, 1.5) + std::string(k_square_degree_two);
  auto lib = load_ring_system_templates_from(text);
  ASSERT_TRUE(lib) << lib.error().message();
  ASSERT_EQ(lib->by_atom_count.size(), 2u);
  const auto& fours = lib->by_atom_count.at(4);
  ASSERT_EQ(fours.size(), 2u);
  EXPECT_EQ(drawing_of(fours[0].query)[1].x, 3.0);  // the first square comes first
  EXPECT_EQ(drawing_of(fours[1].query)[2].y, 2.0);
  EXPECT_EQ(fours[0].rings.ring_count(), 1u);
  EXPECT_EQ(lib->by_atom_count.at(6).size(), 1u);
  // A last line without its line end is a row too.
  auto unterminated = load_ring_system_templates_from(k_square.substr(0, k_square.size() - 2));
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->by_atom_count.at(4).size(), 1u);

  auto built_in = load_ring_system_templates_from(built_in_ring_templates());
  ASSERT_TRUE(built_in) << built_in.error().message();
  std::vector<std::pair<std::uint64_t, std::size_t>> groups;
  for (const auto& [size, list] : built_in->by_atom_count) groups.emplace_back(size, list.size());
  EXPECT_EQ(groups, (std::vector<std::pair<std::uint64_t, std::size_t>>{{6, 1}, {7, 1}, {8, 1}}));
  EXPECT_EQ(built_in->by_atom_count.at(8).front().rings.ring_count(), 6u);  // every face of the cage
}

TEST(RingTemplateLoading, TheFirstFailingRowEndsTheLoad) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  const Case cases[] = {
      {std::string(k_square) + "[!#200]1-[!#200 |(0,0,)|\r\n" + "C1CC1 |(x)|\r\n", "invalid default template row 1: "},
      {"[!#200]1-[!#200]-[!#200]-1 |(0,0,;1,0,;x)|\r\n", "invalid default template row 0: "},
      {std::string(k_square) + std::string(k_square) + "[#200]1-[!#200]-[!#200]-1 |(0,0,;1,0,;0,1,)|\r\n",
       "non-Element atom identity in template row 2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto lib = load_ring_system_templates_from(c.text);
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().message().substr(0, c.message_start.size()), c.message_start) << lib.error().message();
  }
}

TEST(RingTemplateLayout, CubaneAndTheBridgedSystemsTakeTheTemplateDrawing) {
  const auto built_in = load_ring_system_templates_from(built_in_ring_templates());
  ASSERT_TRUE(built_in);
  for (const char* smiles : {"C12C3C4C1C5C2C3C45", "C1CC2CC1C2", "C1CC2CCC1C2"}) {
    SCOPED_TRACE(smiles);
    const model::Conformer2D on = layout(smiles, true);
    const model::Conformer2D off = layout(smiles, false);
    const auto drawing = drawing_of(built_in->by_atom_count.at(on.coords.size()).front().query);
    // The template's own distances, up to the order in which its atoms met the molecule's.
    std::vector<double> expected, got, polygon;
    for (std::size_t i = 0; i < drawing.size(); ++i)
      for (std::size_t j = i + 1; j < drawing.size(); ++j) {
        expected.push_back(distance(drawing[i], drawing[j]));
        got.push_back(distance(on.coords[i], on.coords[j]));
        polygon.push_back(distance(off.coords[i], off.coords[j]));
      }
    std::ranges::sort(expected);
    std::ranges::sort(got);
    std::ranges::sort(polygon);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-9) << k;
    double differs = 0.0;
    for (std::size_t k = 0; k < got.size(); ++k) differs = std::max(differs, std::abs(polygon[k] - expected[k]));
    EXPECT_GT(differs, 0.1);
  }
}

TEST(RingTemplateLayout, FiltersRingSizesAndDoubleBondStereo) {
  // Rings of 8 and 9 atoms drawn with sides of 4: only the lone 9-ring is offered a template.
  const TemplateText text(polygon_row(8, 4.0) + polygon_row(9, 4.0) + std::string(k_square_degree_two));
  const auto side = [](const model::Conformer2D& c) { return distance(c.coords[0], c.coords[1]); };
  EXPECT_NEAR(side(layout("C1CCCCCCC1", true)), 1.5, 1e-9);
  EXPECT_NEAR(side(layout("C1CCCCCCCC1", true)), 4.0, 1e-6);
}

// Cyclononene with its double bond 4=5 marked cis or trans by the neighbours 3 and 6.
model::Topology cyclononene(types::BondStereo stereo) {
  const auto mol = test_support::sanitized("C1CCCC=CCCC1");
  std::vector<model::Atom> atoms(mol.topology.atoms().begin(), mol.topology.atoms().end());
  std::vector<model::Bond> bonds(mol.topology.bonds().begin(), mol.topology.bonds().end());
  for (model::Bond& bond : bonds) {
    if (bond.order != types::BondOrder::Double) continue;
    bond.stereo = stereo;
    bond.set_stereo_atoms({types::AtomId{3}, types::AtomId{6}});
  }
  return *model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
}

TEST(RingTemplateLayout, ARingDoubleBondDrawnAgainstItsStereoRejectsTheTemplate) {
  // Two drawings of the ring with its double bond 4=5: a regular nonagon, whose ring neighbours of
  // the bond lie on one side (cis), then a larger one with atom 4 mirrored across the line through
  // its ring neighbours, which draws the bond trans.
  const std::string ring = "[!#200]1-[!#200]-[!#200]-[!#200]-[!#200]=[!#200]-[!#200]-[!#200]-[!#200]-1";
  std::vector<model::Point2D> trans = polygon_points(9, 6.0);
  const Vec2 mirrored = reflect_point({trans[4].x, trans[4].y}, {trans[3].x, trans[3].y}, {trans[5].x, trans[5].y});
  trans[4] = {mirrored.x, mirrored.y};
  const TemplateText text(row_of(ring, polygon_points(9, 4.0)) + row_of(ring, trans));
  const auto side_of = [](types::BondStereo stereo) {
    Coordinate2DParams params;
    params.use_ring_templates = true;
    auto r = compute_2d_coordinates(cyclononene(stereo), model::PropertyStore{}, params);
    EXPECT_TRUE(r);
    return r ? distance(r->coords[7], r->coords[8]) : 0.0;
  };
  EXPECT_NEAR(side_of(types::BondStereo::Cis), 4.0, 1e-6);
  EXPECT_NEAR(side_of(types::BondStereo::Z), 4.0, 1e-6);
  EXPECT_NEAR(side_of(types::BondStereo::None), 4.0, 1e-6);
  EXPECT_NEAR(side_of(types::BondStereo::Trans), 6.0, 1e-6);  // the first is rejected, the next taken
  EXPECT_NEAR(side_of(types::BondStereo::E), 6.0, 1e-6);
}

TEST(RingTemplateLayout, RingsPeeledOffTheirSystemLeaveACoreThatTakesItsTemplate) {
  // Norbornane (atoms 0 to 6 of each molecule) drawn on a heptagon of side 4 is the only template.
  // Rings fused on one of its bonds, one after another, or spiro on one atom, are peeled off, the
  // outer first; what is left takes the drawing, and the peeled rings their polygons.
  const std::vector<model::Point2D> drawing = polygon_points(7, 4.0);
  const TemplateText text(row_of("[!#200]1-[!#200]-[!#200]2-[!#200]-[!#200]-[!#200]-1-[!#200]-2", drawing));
  const auto distances = [](const std::vector<model::Point2D>& points) {
    std::vector<double> out;
    for (std::size_t i = 0; i < 7; ++i)
      for (std::size_t j = i + 1; j < 7; ++j) out.push_back(distance(points[i], points[j]));
    std::ranges::sort(out);
    return out;
  };
  const std::vector<double> expected = distances(drawing);
  for (const char* smiles : {"C13C4C2CCC1C2.C3CCC4", "C13C4C2CCC1C2.C3C5C6C4.C5CCC6", "C1CC2C56CC1C2.C5CCC6",
                             "C13C4C2C56CC1C2.C3CCC4.C5CCC6"}) {
    SCOPED_TRACE(smiles);
    const std::vector<double> got = distances(layout(smiles, true).coords);
    const std::vector<double> polygons = distances(layout(smiles, false).coords);
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_NEAR(got[k], expected[k], 1e-6) << k;
      EXPECT_GT(std::abs(polygons[k] - expected[k]), 0.1) << k;
    }
  }
}

TEST(RingTemplateLayout, DegreeTwoTemplateAtomsNeedUnsubstitutedAtoms) {
  // Bicyclo[2.1.1]hexane has two one-atom bridges; the built-in drawing asks for exactly two
  // neighbours on one of them. One methyl leaves the other bridge for it, two leave none.
  const auto same = [](std::string_view smiles) { return layout(smiles, true).coords == layout(smiles, false).coords; };
  EXPECT_FALSE(same("C1CC2CC1C2"));
  EXPECT_FALSE(same("C1CC2C(C)C1C2"));
  EXPECT_TRUE(same("C1CC2C(C)C1C2C"));
}

TEST(RingTemplateLayout, TemplatesOffParseNothingAndFixedAtomsKeepPolygons) {
  const auto cubane = test_support::sanitized("C12C3C4C1C5C2C3C45");
  Coordinate2DParams params;
  params.coordinate_map = {{0, Vec2{0.0, 0.0}}, {1, Vec2{1.5, 0.0}}};
  auto polygons = compute_2d_coordinates(cubane.topology, model::PropertyStore{}, params);
  params.use_ring_templates = true;
  auto fixed = compute_2d_coordinates(cubane.topology, model::PropertyStore{}, params);
  ASSERT_TRUE(polygons && fixed);
  EXPECT_EQ(fixed->coords, polygons->coords);

  const TemplateText broken("not a template\r\n");
  EXPECT_EQ(layout("C1CCCCCCCC1", false).coords.size(), 9u);  // never read
  params = {};
  params.use_ring_templates = true;
  auto failed = compute_2d_coordinates(cubane.topology, model::PropertyStore{}, params);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("template loading failed: invalid default template row 0: "))
      << failed.error().message();
}

}  // namespace
}  // namespace ring_templates_test
}  // namespace quillmere::depict
