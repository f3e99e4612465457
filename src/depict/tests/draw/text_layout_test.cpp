// Character boxes of labels and notes, their alignment, orientation pieces, the colon fix, the box
// overlap test and the drawing's ranges.
#include <gtest/gtest.h>

#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict {
namespace text_layout_test {
namespace {

// Checks text layout on results worked out by hand. The first tests lay a marked-up string out at
// font size 10 into one box per drawn character and compare sizes and positions; the helper below
// joins the characters of those boxes, so that a test can check their order as plain text. The
// later tests start from boxes or points built by hand, for overlap and for the drawing's ranges.
std::string chars(const std::vector<StringRect>& rects) {
  std::string s;
  for (const StringRect& r : rects) s += static_cast<char>(r.ch);
  return s;
}

TEST(TextLayout, MethylRectsFromTheWidthTable) {
  const auto r = text_to_string_rects("CH<sub>3</sub>", 10.0);
  ASSERT_EQ(r.size(), 3U);
  EXPECT_EQ(chars(r), "CH3");
  EXPECT_DOUBLE_EQ(r[0].width, 6.0);
  EXPECT_DOUBLE_EQ(r[0].height, 8.0);
  EXPECT_DOUBLE_EQ(r[1].width, 6.0);
  EXPECT_DOUBLE_EQ(r[0].trans.x, 0.0);
  EXPECT_DOUBLE_EQ(r[1].trans.x, 6.9);
  EXPECT_DOUBLE_EQ(r[2].trans.x, 13.8);
  EXPECT_EQ(r[2].draw_mode, TextDrawMode::Subscript);
  // The digit's table width 556 is scaled so that 722 gives 6.0, then shrunk by 0.66 for the
  // subscript: about 3.05. Its height shrinks likewise, 8.0 * 0.66 = 5.28.
  EXPECT_DOUBLE_EQ(r[2].width, 556.0 * 6.0 / 722.0 * 0.66);
  EXPECT_DOUBLE_EQ(r[2].height, 5.28);
  EXPECT_DOUBLE_EQ(r[2].rect_corr, -8.0);
  EXPECT_DOUBLE_EQ(r[2].trans.y, 4.0);
  EXPECT_DOUBLE_EQ(r[0].offset.y, 5.0);
  EXPECT_DOUBLE_EQ(r[0].g_centre.y, 6.0);
}

TEST(TextLayout, MarkupAndStacking) {
  const auto alone = text_to_string_rects("<sup>+</sup>", 10.0);
  ASSERT_EQ(alone.size(), 1U);
  EXPECT_EQ(alone[0].draw_mode, TextDrawMode::Superscript);
  EXPECT_DOUBLE_EQ(alone[0].trans.y, 0.0);
  EXPECT_DOUBLE_EQ(alone[0].rect_corr, 0.0);

  const auto stacked = text_to_string_rects("H<sub>2</sub><sup>+</sup>", 10.0);
  ASSERT_EQ(stacked.size(), 3U);
  EXPECT_DOUBLE_EQ(stacked[1].trans.x, stacked[2].trans.x);

  const auto isotope = text_to_string_rects("<sup>13</sup>C", 10.0);
  ASSERT_EQ(isotope.size(), 3U);
  // A script that comes before its base takes its correction from the character after it, here the
  // C.
  EXPECT_DOUBLE_EQ(isotope[0].rect_corr, isotope[2].height);

  const auto unknown = text_to_string_rects("a<b", 10.0);
  EXPECT_EQ(chars(unknown), "a<b");
}

TEST(TextLayout, LabelPiecesByOrientation) {
  const auto west = layout_atom_label("NH<sub>2</sub>", LabelOrientation::W, 10.0);
  // The pieces N and H2 change places, but the H2 piece keeps its inner order, so the 2 still
  // follows its H.
  EXPECT_EQ(chars(west), "H2N");
  EXPECT_DOUBLE_EQ(west[2].trans.x, 0.0);  // anchored on the N

  const auto east = layout_atom_label("N<sup>+</sup>H<sub>4</sub>", LabelOrientation::E, 10.0);
  EXPECT_EQ(chars(east), "NH4+");
  EXPECT_DOUBLE_EQ(east[0].trans.x, 0.0);

  const auto south = layout_atom_label("NH<sub>2</sub>", LabelOrientation::S, 10.0);
  ASSERT_EQ(south.size(), 3U);
  EXPECT_DOUBLE_EQ(south[0].y_shift, 0.0);
  // The second piece moves by 1.1 times the box height, 8.0 * 1.1 = 8.8, down for S and up for N.
  EXPECT_DOUBLE_EQ(south[1].y_shift, 8.8);
  const auto north = layout_atom_label("NH<sub>2</sub>", LabelOrientation::N, 10.0);
  EXPECT_DOUBLE_EQ(north[1].y_shift, -8.8);

  EXPECT_EQ(chars(layout_atom_label("<lit>Ab</lit>", LabelOrientation::W, 10.0)), "Ab");
  // The map number belongs to the O piece and travels with it; only the H changes sides.
  EXPECT_EQ(chars(layout_atom_label("O:3H", LabelOrientation::W, 10.0)), "HO:3");
}

TEST(TextLayout, ColonTakesTheSmallerNeighbourHeight) {
  auto r = text_to_string_rects("N:1", 10.0);
  fix_colon_rect_height("N:1", r);
  EXPECT_DOUBLE_EQ(r[1].height, 8.0);
  auto leading = text_to_string_rects(":1", 10.0);
  fix_colon_rect_height(":1", leading);
  EXPECT_DOUBLE_EQ(leading[0].height, 0.0);
  auto odd = text_to_string_rects("a>b<c", 10.0);
  fix_colon_rect_height("a>b<c", odd);  // ends although the first ">" comes before the "<"
  EXPECT_EQ(odd.size(), 5U);
}

TEST(TextLayout, BoxesCrossingLikeAPlusSignDoNotOverlap) {
  StringRect wide, tall;
  wide.width = 10, wide.height = 1;
  tall.width = 1, tall.height = 10;
  // Neither box has a corner inside the other, so a crossing does not count although the areas
  // meet.
  EXPECT_FALSE(rects_overlap(wide, {0, 0}, tall, {0, 0}, 0.0));
  EXPECT_TRUE(rects_overlap(wide, {0, 0}, wide, {4, 0}, 0.0));
  EXPECT_TRUE(rects_overlap(wide, {0, 0}, wide, {10, 0}, 0.0));  // borders count
  EXPECT_FALSE(rects_overlap(wide, {0, 0}, wide, {10.5, 0}, 0.0));
  // The gap is 10.5 - 5 - 5 = 0.5. Padding of 0.3 closes it only when counted for both boxes, 0.6
  // in all.
  EXPECT_TRUE(rects_overlap(wide, {0, 0}, wide, {10.5, 0}, 0.3));
}

TEST(TextLayout, RangesOfOnePointAreTwoByTwo) {
  MoleculeDrawing d;
  d.at_cds = {{3, 4}};
  find_drawing_extremes(d);
  compute_drawing_ranges(d);
  // A single point has no extent, so each side moves out by one: x runs from 2 to 4 and y from 3
  // to 5.
  EXPECT_DOUBLE_EQ(d.x_range, 2.0);
  EXPECT_DOUBLE_EQ(d.y_range, 2.0);
  EXPECT_DOUBLE_EQ(d.x_min, 2.0);
  EXPECT_DOUBLE_EQ(d.y_max, 5.0);
  MoleculeDrawing empty;
  find_drawing_extremes(empty);
  EXPECT_DOUBLE_EQ(empty.x_min, -1.0);
  EXPECT_DOUBLE_EQ(empty.y_max, 1.0);
}

}  // namespace
}  // namespace text_layout_test
}  // namespace quillmere::depict
