// Filling a CIF block: where pairs and loops land, loop reuse, row checks and value texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io {
namespace {

// The source positions are all zero, since the builder works on items that need not come from a
// text. The default value serves the tests that look at tags and order alone.
CifItem pair_item(std::string_view tag, std::string_view value = "v") {
  return CifItem{CifPair{std::string(tag), CifValue{std::string(value), 0, 0}, 0}};
}
// The loop starts with tags and no values, so it has zero rows. The line matters just where an
// error must point back at the loop, as the mixed loop in InitLoop does with 7.
CifItem loop_item(std::vector<std::string> tags, std::uint64_t line = 0) {
  return CifItem{CifLoop{std::move(tags), {}, line}};
}

// The tag of each item: a pair's tag, a loop's first tag after "loop:".
std::vector<std::string> outline(const CifBlock& block) {
  std::vector<std::string> out;
  for (const CifItem& item : block.items) {
    // The two checks exclude each other for one item, so an item gives at most one entry. An item
    // that is neither pair nor loop gives none, and indices here would then no longer match those
    // of block.items.
    if (const CifPair* pair = item.pair()) out.push_back(pair->tag);
    if (const CifLoop* loop = item.loop()) out.push_back("loop:" + (loop->tags.empty() ? "" : loop->tags[0]));
  }
  return out;
}

using Outline = std::vector<std::string>;

TEST(CifBuilder, SetPair) {
  CifBlock block;
  block.items = {pair_item("_entry.id", "old"), loop_item({"_atom.id", "_atom.x"}), pair_item("_cell.a")};
  // The tag is found without regard to case, and the pair keeps its place but takes the new
  // spelling along with the new value.
  block.set_pair("_ENTRY.ID", "new");
  EXPECT_EQ(outline(block), (Outline{"_ENTRY.ID", "loop:_atom.id", "_cell.a"}));
  EXPECT_EQ(block.items[0].pair()->value->text, "new");

  // _atom.x is the second tag of the loop. The whole loop gives way to the pair at the same index,
  // so _atom.id goes with it.
  block.set_pair("_atom.x", "1");
  EXPECT_EQ(outline(block), (Outline{"_ENTRY.ID", "_atom.x", "_cell.a"}));

  // The third argument names a category to stay next to. The block has no _exptl item, so the new
  // pair goes to the end.
  block.set_pair("_exptl.method", "X", "_exptl");
  EXPECT_EQ(outline(block).back(), "_exptl.method");

  CifBlock ten;
  // Just index 3 belongs to _cell, so a pair placed beside its category must land at index 4 and
  // not at the end, index 10.
  for (int i = 0; i < 10; ++i) ten.items.push_back(pair_item(i == 3 ? "_cell.a" : "_other" + std::to_string(i) + ".x"));
  ten.set_pair("_cell.b", "2", "_cell.");
  EXPECT_EQ(outline(ten)[4], "_cell.b");
}

TEST(CifBuilder, InitLoop) {
  CifBlock block;
  // The _cell pairs stand at indices 2 and 5. The new loop takes the place of the first and the
  // second is dropped, so seven items become six.
  block.items = {pair_item("_a.x"), pair_item("_b.x"), pair_item("_cell.length_a"),
                 pair_item("_c.x"), pair_item("_d.x"), pair_item("_cell.length_b"),
                 pair_item("_e.x")};
  const std::array<std::string_view, 2> names = {"length_a", "length_b"};
  auto loop = block.init_loop("_cell.", names);
  ASSERT_TRUE(loop);
  EXPECT_EQ(outline(block), (Outline{"_a.x", "_b.x", "loop:_cell.length_a", "_c.x", "_d.x", "_e.x"}));
  // Gives the loop a row, so that the check for an emptied loop further down has something to
  // lose.
  ASSERT_TRUE((*loop)->add_row({"1", "2"}));

  // An existing loop of the category is reused in place, emptied, with the new tags.
  const std::array<std::string_view, 1> other = {"angle_alpha"};
  // The category is given without its closing dot this time, and the tag still comes out as
  // _cell.angle_alpha.
  auto again = block.init_loop("_cell", other);
  ASSERT_TRUE(again);
  // Compares addresses: the returned pointer must be the loop stored at index 2, not a copy or a
  // second loop.
  EXPECT_EQ(*again, block.items[2].loop());
  EXPECT_EQ((*again)->tags, (std::vector<std::string>{"_cell.angle_alpha"}));
  EXPECT_TRUE((*again)->values.empty());

  CifBlock mixed;
  // One foreign tag is enough to refuse the reuse. The error carries the loop's own line, 7, and
  // the category in lower case with its dot, and the loop keeps both tags.
  mixed.items = {loop_item({"_Cell.a", "_other.b"}, 7)};
  auto bad = mixed.init_loop("_CELL", other);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind_, CifErrorKind::InvalidLoop);
  EXPECT_EQ(bad.error().message(), "cif:7:1: Tag _other.b in loop with _cell.");
  EXPECT_EQ(mixed.items[0].loop()->tags.size(), 2u);

  CifBlock empty;
  ASSERT_TRUE(empty.init_loop("_x", other));
  EXPECT_EQ(outline(empty), (Outline{"loop:_x.angle_alpha"}));
}

TEST(CifBuilder, RowsAndValues) {
  CifLoop loop{{"_a.1", "_a.2", "_a.3", "_a.4"}, {}, 0};
  auto short_row = loop.add_row({"1", "2", "3"});
  ASSERT_FALSE(short_row);
  EXPECT_EQ(short_row.error().message(), "cif:0:0: add_row(): wrong row length.");
  // The length is checked before anything is stored, so a refused row leaves no partial values
  // behind.
  EXPECT_TRUE(loop.values.empty());
  ASSERT_TRUE(loop.add_row({"1", "2", "3", "4"}));
  ASSERT_TRUE(loop.add_row({"1", "2", "3", "4"}));
  ASSERT_TRUE(loop.add_row({"1", "2", "3", "4"}));
  EXPECT_EQ(loop.row_count(), 3u);

  // Six values do not divide by four tags. The call fails and the three rows from before stay; the
  // eight values below replace them with 8 / 4 = 2 rows.
  EXPECT_EQ(loop.set_string_values(std::vector<std::string>(6, "x")).error().message_,
            "set_string_values(): value count not a multiple of the tag count.");
  EXPECT_EQ(loop.row_count(), 3u);
  ASSERT_TRUE(loop.set_string_values(std::vector<std::string>(8, "x")));
  EXPECT_EQ(loop.row_count(), 2u);
  // Zero is a multiple of four, so an empty list is accepted and clears the loop.
  ASSERT_TRUE(loop.set_string_values({}));
  EXPECT_EQ(loop.row_count(), 0u);
  CifLoop untagged;
  // Without tags there is no row width to divide by, so even an empty list is refused.
  EXPECT_EQ(untagged.set_string_values({}).error().message_, "set_string_values(): loop without tags.");

  CifBlock block;
  const std::array<std::string_view, 2> names = {"id", "x"};
  // The second row has one value for two tags. Writing stops there with the error, and the block
  // keeps the new loop with the one row already added; nothing is rolled back.
  auto written = write_category_loop(block, "_atom", names, {{"1", "2"}, {"3"}, {"5", "6"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(block.items[0].loop()->row_count(), 1u);
}

TEST(CifBuilder, RemoveAnisotropicCategory) {
  CifBlock block;
  block.items = {pair_item("_atom_site_anisotrop.id"), loop_item({"_atom_site_anisotrop.U11"}), pair_item("_b.x")};
  // One call takes out the loop and leaves the pair that stands before it; the pair goes with the
  // second call.
  block.remove_atom_site_anisotrop();
  EXPECT_EQ(outline(block), (Outline{"_atom_site_anisotrop.id", "_b.x"}));
  block.remove_atom_site_anisotrop();
  EXPECT_EQ(outline(block), (Outline{"_b.x"}));
}

TEST(CifBuilder, ValueTexts) {
  EXPECT_EQ(optional_char_text('A'), "A");
  EXPECT_EQ(optional_char_text(std::nullopt), "?");
  // The character is taken as a code point, so 0xE9 comes out as the two UTF-8 bytes of that
  // letter, not as one raw byte.
  EXPECT_EQ(optional_char_text(0xE9), "\xc3\xa9");
  EXPECT_EQ(cif_value_or_dot(""), ".");
  EXPECT_EQ(cif_value_or_question(""), "?");
  EXPECT_EQ(cif_value_or_dot("a b"), "'a b'");
  EXPECT_EQ(cif_value_or_question("ALA"), "ALA");
  // Unquoted, the dot would read back as an empty value; the quotes keep it as text.
  EXPECT_EQ(cif_quoted("."), "'.'");
}

}  // namespace
}  // namespace quillmere::io
