// The 2D coordinate operation: ids of the new conformer, what it keeps, its failures, and the
// layout over the ChEMBL corpus (finite, repeatable, receiver untouched).
#include "quillmere/facade/depiction/depict_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace depict_ops_test {
namespace {

using model::CoordinateDimension;

// Builds a three-atom chain C-C-O whose 2D conformers carry exactly the given ids, in the given
// order, so a test can start from gaps or from the largest id. The 3D conformers get ids 0, 1 and
// so on up to `three_d`.
Molecule with_2d_ids(std::vector<std::uint64_t> ids, std::size_t three_d = 0) {
  CoordinateBlock coords;
  for (std::uint64_t id : ids) coords.conformers_2d.push_back(testing::conformer_2d(id, 3));
  for (std::size_t i = 0; i < three_d; ++i) coords.conformers_3d.push_back(testing::conformer_3d(i, 3));
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), {});
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return *std::move(m);
}

std::vector<std::uint64_t> ids_2d(const Molecule& m) {
  std::vector<std::uint64_t> out;
  for (const auto& c : m.coordinates().conformers_2d) out.push_back(c.id);
  return out;
}

TEST(With2dCoordinates, ConformerIds) {
  // With `clear` the old 2D conformers go and numbering restarts at 0. Without it the new id is
  // one past the highest one present, and gaps are not filled: {0, 3} gives 4, not 1. An empty
  // list gives 0 either way.
  struct Case {
    std::vector<std::uint64_t> before;
    bool clear;
    std::vector<std::uint64_t> after;
  } cases[] = {
      {{}, true, {0}}, {{}, false, {0}}, {{0, 3}, false, {0, 3, 4}}, {{0, 5}, false, {0, 5, 6}}, {{0, 1, 2}, true, {0}},
  };
  for (const Case& c : cases) {
    Coordinate2DParams params;
    params.clear_existing_2d = c.clear;
    // Each case also starts with two 3D conformers, so the size check below shows that clearing
    // removes 2D conformers only.
    auto r = with_2d_coordinates_with_params(with_2d_ids(c.before, 2), params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(ids_2d(*r), c.after);
    EXPECT_EQ(r->coordinates().conformers_3d.size(), 2u);
    // The new conformer is the last in the list, so `back()` is the one that must come without
    // properties.
    EXPECT_TRUE(r->coordinates().conformers_2d.back().props.empty());
  }
  // Two 3D conformers without a recorded order gain [3D, 3D, 2D]; the source dimension stays 3D.
  auto r = with_2d_coordinates_with_params(with_2d_ids({}, 2), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->coordinates().source_conformer_order,
            (std::vector<CoordinateDimension>{CoordinateDimension::ThreeD, CoordinateDimension::ThreeD,
                                              CoordinateDimension::TwoD}));
  EXPECT_EQ(r->coordinates().source_coordinate_dim, CoordinateDimension::ThreeD);
}

TEST(With2dCoordinates, FailuresLeaveTheReceiverAlone) {
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  Coordinate2DParams append;
  // Appending is what makes the id limit reachable: clearing first would restart at 0 and the call
  // would have no reason to fail.
  append.clear_existing_2d = false;
  // The next id would be the maximum plus one, which 64 bits cannot hold. The operation must
  // report this and not wrap round to 0.
  Molecule full = with_2d_ids({k_max});
  // The copy is taken before the call because the form with the trailing underscore works on the
  // molecule passed to it; after a failure its blocks must still match this copy.
  const Molecule before = full;
  auto overflow = compute_2d_coordinates_with_params_(full, append);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(),
            "2D coordinate generation failed: cannot append a 2D conformer after the maximum identifier "
            "18446744073709551615");
  testing::expect_same_blocks(full, before);

  Coordinate2DParams out_of_range;
  // Valid atom indices here are 0 to 2, so key 3 is the first one past the end.
  out_of_range.coordinate_map = {{3, {1, 1}}};
  Molecule three = with_2d_ids({});
  auto bad = compute_2d_coordinates_with_params_(three, out_of_range);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "2D coordinate generation failed: fragment layout failed: atom 3 is out of range for 3 atoms");
  EXPECT_TRUE(three.coordinates().conformers_2d.empty());
}

TEST(With2dCoordinates, ChemblCorpusLaysOutRepeatably) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared data not present");
  Coordinate2DParams ignored;
  // Setting this flag must not change the layout: the `flagged` result is compared point for point
  // with the one made from default parameters.
  ignored.force_rdkit = true;
  std::size_t laid_out = 0;
  // Takes every tenth corpus row to keep the run short. Rows that do not parse are skipped without
  // being counted, which is why the final check leaves a margin.
  for (std::size_t i = 0; i < corpus.size(); i += 10) {
    auto m = molecule_from_smiles(corpus[i], {});
    if (!m) continue;
    SCOPED_TRACE(corpus[i]);
    const Molecule before = *m;
    auto first = with_2d_coordinates_with_params(*m, {});
    ASSERT_TRUE(first) << first.error().message();
    auto second = with_2d_coordinates_with_params(*m, {});
    auto flagged = with_2d_coordinates_with_params(*m, ignored);
    ASSERT_TRUE(second && flagged);
    const auto& points = first->coordinates().conformers_2d.at(0).coords;
    ASSERT_EQ(points.size(), m->topology().atom_count());
    for (const auto& p : points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // The comparison is exact, with no tolerance, so any dependence on run order or leftover state
    // between calls shows up as a failure.
    EXPECT_EQ(points, second->coordinates().conformers_2d.at(0).coords);
    EXPECT_EQ(points, flagged->coordinates().conformers_2d.at(0).coords);
    testing::expect_same_blocks(*m, before);
    // An EXPECT does not leave the loop by itself. Stopping at the first failing molecule keeps
    // one fault from flooding the log, and that molecule is not counted as laid out.
    if (::testing::Test::HasFailure()) break;
    ++laid_out;
  }
  // Requires more than nine tenths of the sampled rows, in integer arithmetic: 1005 rows give 100,
  // then 900, then 90, so at least 91 of the 101 sampled must succeed. It also stops the test from
  // passing when nearly everything was skipped.
  EXPECT_GT(laid_out, corpus.size() / 10 * 9 / 10);
}

// A CX data field may hold bytes that are not UTF-8: the picture still draws, while the SVG text,
// which must be UTF-8, is refused and says where its valid part ends.
TEST(MoleculeDrawing, LabelBytesThatAreNotUtf8DrawAPictureButNoSvgText) {
  // In UTF-8, 0xD2 opens a two-byte sequence and needs a continuation byte after it. Here it is
  // followed by another 0xD2 or by plain ASCII, so none of these bytes forms a character.
  const std::string text = "CCCC |SgD:1:" + std::string(37, '\xd2') + " |(1,2;H:0.\xd2\xd2\xd2\xd2,2:MW:12,13::::|";
  auto m = molecule_from_smiles(text, smiles::SmilesParseParams{});
  ASSERT_TRUE(m) << m.error().message();
  auto svg = molecule_to_svg(*m, 120, 90);
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().kind(), "SvgTextProjection");
  // Drawing the same molecule as PNG must succeed, which places the failure above in turning the
  // picture into text and not in the layout.
  EXPECT_TRUE(molecule_to_png(*m, 120, 90));
}

// A data note of zero-width characters only was placed at NaN, which the PNG road's SVG reader
// refuses: every position written is a number, and the picture draws.
TEST(MoleculeDrawing, NotesOfZeroWidthCharactersArePlacedAtNumbers) {
  // The second text contains a NUL, at which the plain string constructor would stop. The explicit
  // length of 18 keeps the NUL and the five characters after it.
  for (const std::string& text : {std::string("CC |SgD:0:M:\x01\x01::::|"), std::string("CC |SgD:0:M:\0::::|", 18)}) {
    auto m = molecule_from_smiles(text, smiles::SmilesParseParams{});
    ASSERT_TRUE(m) << m.error().message();
    auto svg = molecule_to_svg(*m, 120, 90);
    ASSERT_TRUE(svg) << svg.error().message();
    EXPECT_EQ(svg->find("NaN"), std::string::npos);
    EXPECT_TRUE(molecule_to_png(*m, 120, 90));
  }
}

}  // namespace
}  // namespace depict_ops_test
}  // namespace quillmere::facade
