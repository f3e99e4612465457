// CIF text writer: the layout under each switch, refusals, and documents that read back the same
// under every combination of the switches.
#include "quillmere/io/cif/cif_write.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"
#include "support/cif_outline.hpp"

namespace quillmere::io {
namespace {

// Builds CIF documents in memory, passes them to write_cif_document and checks the outcome in
// three ways. The layout cases compare the written text byte for byte, the refusal test expects an
// InvalidValue error, and the round trip parses the text again and compares outlines under 32
// option sets. The builder helpers store a value exactly as given, so a value that needs quotes or
// a text field must arrive already in that form, either typed out or made by cif_quote_value.
CifItem pair_of(std::string tag, std::string value) {
  return CifItem{CifPair{std::move(tag), CifValue{std::move(value), 0, 0}, 0}};
}
// Values are one flat list in row order: tags _x.a and _x.b with values a, bbbb, cc, d make the
// rows "a bbbb" and "cc d". Nothing here checks that the count is a multiple of the tag count, so
// callers must keep to that.
CifItem loop_of(std::vector<std::string> tags, std::vector<std::string> values) {
  CifLoop loop{std::move(tags), {}, 0};
  for (std::string& v : values) loop.values.push_back(CifValue{std::move(v), 0, 0});
  return CifItem{std::move(loop)};
}
// The name goes in without its prefix, which the writer adds: "1ABC" comes out as data_1ABC, and
// an empty name as a bare data_ line.
CifDoc doc_of(std::string name, std::vector<CifItem> items) {
  CifDoc doc;
  doc.blocks.push_back(CifBlock{std::move(name), std::move(items), 0});
  return doc;
}

// One document, the options to write it with, and the complete expected text. The comparison is
// exact, so blank lines, padding and the last line end all count.
struct LayoutCase {
  std::string_view what;
  CifDoc doc;
  CifWriteOptions options;
  std::string text;
};

std::vector<LayoutCase> layout_cases() {
  const auto entry = [] { return doc_of("1ABC", {pair_of("_entry.id", "1ABC"), pair_of("_cell.length_a", "10")}); };
  // Aligned to 3, the first column is padded to its widest value, the two bytes of "cc", and not
  // to 3, which gives "a", two spaces, "bbbb". The last value of a row gets no padding.
  const auto table = [] { return doc_of("t", {loop_of({"_x.a", "_x.b"}, {"a", "bbbb", "cc", "d"})}); };
  // 30 bytes long, to test the line limit from both sides. The separating space is not counted: 30
  // + 90 = 120 stays on one line, while 30 + 91 = 121 moves the value to a line of its own.
  const std::string tag30 = "_category_name.item_name_12345";
  return {
      {"blank line between categories", entry(), {}, "data_1ABC\n_entry.id 1ABC\n\n_cell.length_a 10\n"},
      {"hash lines", entry(), {.misuse_hash = true}, "data_1ABC\n#\n_entry.id 1ABC\n#\n_cell.length_a 10\n#\n"},
      {"compact", entry(), {.compact = true}, "data_1ABC\n_entry.id 1ABC\n_cell.length_a 10\n"},
      {"one category, then its loop",
       doc_of("c", {pair_of("_cell.length_a", "1"), pair_of("_cell.length_b", "2"), loop_of({"_cell.x"}, {"3"})}),
       {},
       "data_c\n_cell.length_a 1\n_cell.length_b 2\n\nloop_\n_cell.x\n3\n"},
      {"tags without a dot",
       doc_of("d", {pair_of("_a", "1"), pair_of("_b.c", "2"), pair_of("_b.d", "3"), pair_of("_e", "4")}),
       {},
       "data_d\n_a 1\n_b.c 2\n_b.d 3\n\n_e 4\n"},
      {"loop unaligned", table(), {}, "data_t\nloop_\n_x.a\n_x.b\na bbbb\ncc d\n"},
      {"loop aligned to 3", table(), {.align_loops = 3}, "data_t\nloop_\n_x.a\n_x.b\na  bbbb\ncc d\n"},
      {"one-row loop as pairs",
       doc_of("p", {loop_of({"_x.a", "_x.b"}, {"1", "2"})}),
       {.prefer_pairs = true},
       "data_p\n_x.a 1\n_x.b 2\n"},
      {"two-row loop stays a loop", table(), {.prefer_pairs = true}, "data_t\nloop_\n_x.a\n_x.b\na bbbb\ncc d\n"},
      {"empty loop writes nothing",
       doc_of("e", {pair_of("_a.x", "1"), loop_of({"_b.x"}, {}), pair_of("_c.x", "2")}),
       {},
       "data_e\n_a.x 1\n\n\n_c.x 2\n"},
      {"120 bytes on one line",
       doc_of("l", {pair_of(tag30, std::string(90, 'v'))}),
       {},
       "data_l\n" + tag30 + " " + std::string(90, 'v') + "\n"},
      {"121 bytes on two lines",
       doc_of("l", {pair_of(tag30, std::string(91, 'v'))}),
       {},
       "data_l\n" + tag30 + "\n" + std::string(91, 'v') + "\n"},
      {"pairs aligned to 40",
       doc_of("a", {pair_of("_cell.len", "1"), pair_of("_cell.a_very_long_tag_name_of_45_bytes_xxxxxxx", "2")}),
       {.align_pairs = 40},
       "data_a\n_cell.len" + std::string(32, ' ') + "1\n_cell.a_very_long_tag_name_of_45_bytes_xxxxxxx 2\n"},
      {"text fields with LF line ends",
       doc_of("f", {pair_of("_t.a", ";x\r\ny\r\n;"), loop_of({"_u.a", "_u.b"}, {"1", ";z\n;", "2", "3"})}),
       {.align_loops = 4},
       "data_f\n_t.a\n;x\ny\n;\n\nloop_\n_u.a\n_u.b\n1\n;z\n;\n2 3\n"},
      // A carriage return of the line before a CR LF line end keeps that line end, so that it reads
      // back as part of the line.
      {"text field with a carriage return ending a line",
       doc_of("r", {pair_of("_t.a", ";x\r\r\ny\r\r\r\n;")}),
       {},
       "data_r\n_t.a\n;x\r\r\ny\r\r\r\n;\n"},
      {"bare values beginning with ; off the first column",
       doc_of("s", {loop_of({"_a.x", "_a.y"}, {";x", "1", ";y", "2"}), pair_of("_b.x", ";" + std::string(130, 'v'))}),
       {},
       "data_s\nloop_\n_a.x\n_a.y\n ;x 1\n ;y 2\n\n_b.x\n ;" + std::string(130, 'v') + "\n"},
      {"frames and blocks",
       [] {
         // doc_of makes a single block of ready items, so the frame and the second block are added
         // by hand in a lambda that is called on the spot.
         CifDoc doc = doc_of("", {pair_of("_a.x", "1")});
         // Inside the frame _b.x and _c.x are of different categories, yet the expected text has
         // no blank line between them, unlike items directly in a block.
         doc.blocks[0].items.push_back(
             CifItem{CifFrame{CifBlock{"f", {pair_of("_b.x", "2"), pair_of("_c.x", "3")}, 0}}});
         // A block without items still writes its header line, with a blank line before it.
         doc.blocks.push_back(CifBlock{"second", {}, 0});
         return doc;
       }(),
       {},
       "data_\n_a.x 1\n\nsave_f\n_b.x 2\n_c.x 3\nsave_\n\ndata_second\n"},
  };
}

TEST(CifWrite, Layouts) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.what);
    auto text = write_cif_document(c.doc, c.options);
    // Must be fatal, since the next line dereferences the result. It also ends the loop, so cases
    // after a refused one do not run.
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.text);
  }
}

// A value whose text field would end early would put the rest of it into the document as items.
TEST(CifWrite, RefusesTextThatWouldNotReadBack) {
  // A line that begins with a semicolon closes a text field. Here the field would end right after
  // x, and _injected.tag 1 would be read as an item.
  const std::string injected = cif_quote_value("x\n;\n_injected.tag 1\n");
  // The unsafe text is tried as a pair and as the second value of a loop, so both writing paths
  // must refuse it. The other two are a text field whose last semicolon follows a lone carriage
  // return instead of a line feed, and a quoted value holding a byte that is not UTF-8.
  for (const CifDoc& doc : {doc_of("a", {pair_of("_a.x", injected)}), doc_of("a", {loop_of({"_a.x"}, {"1", injected})}),
                            doc_of("a", {pair_of("_a.x", ";no end\r;")}), doc_of("a", {pair_of("_a.x", "'\xff'")})}) {
    auto text = write_cif_document(doc, {});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind_, CifErrorKind::InvalidValue);
  }
}

// The texts a reader may meet in a value; each is stored as cif_quote_value makes it.
const std::string_view k_texts[] = {
    "plain",
    "A B",
    "O'Brien",
    "say \"hi\"",
    "both ' and \" here",
    "#hash",
    "a#b",
    "a' b",
    "a\" b",
    "line1\nline2",
    "\nstarts with a line feed",
    "ends with a line feed\n",
    "cr\rinside",
    "end\r",
    "",
    ".",
    "?",
    "data_x",
    "loop_",
    "_tag",
    ";semi",
    "tab\there",
    "caf\xc3\xa9",
    "'quoted'",
    "x;\ny",
    "a\r\nb",
};

// A text as reading its written form gives it back: line ends in text fields become line feeds.
std::string read_back(std::string_view text) {
  std::string out(text);
  // Texts without a line feed keep their carriage returns, as "cr\rinside" and "end\r" do.
  if (out.find('\n') != std::string::npos) {
    // Drops one carriage return per line end. After the erase, i stands on the line feed, so the
    // search goes on past it and a second carriage return before it stays: "\r\r\n" becomes
    // "\r\n".
    for (std::size_t i = out.find("\r\n"); i != std::string::npos; i = out.find("\r\n", i)) out.erase(i, 1);
  }
  return out;
}

// A document made with the builder: pairs of several categories, a loop of many rows, a loop of
// one row, an empty loop, and a second block.
CifDoc built_document() {
  CifDoc doc;
  CifBlock block{"1ABC", {}, 0};
  // The remainder by 3 deals the texts out in turn to _pair0, _pair1 and _pair2, while the item
  // number keeps each tag unique. The round trip test builds the same tags to find the values, so
  // both must change together.
  for (std::size_t i = 0; i < std::size(k_texts); ++i)
    block.set_pair("_pair" + std::to_string(i % 3) + ".item" + std::to_string(i),
                   cif_quote_value(std::string(k_texts[i])), "_pair" + std::to_string(i % 3));
  const std::array<std::string_view, 3> names = {"id", "text", "other"};
  std::vector<std::vector<std::string>> rows;
  // The third column runs through the texts backwards, so a row mixes different kinds of value:
  // the first holds "plain" beside "a\r\nb".
  for (std::size_t i = 0; i < std::size(k_texts); ++i)
    rows.push_back({std::to_string(i + 1), cif_quote_value(std::string(k_texts[i])),
                    cif_quote_value(std::string(k_texts[std::size(k_texts) - 1 - i]))});
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be used
  // in a function that returns a document.
  EXPECT_TRUE(write_category_loop(block, "_atom_site", names, std::move(rows)));
  // A single row, the shape that prefer_pairs writes as pairs. Its last value is a text field, so
  // that path has to handle several lines too.
  EXPECT_TRUE(write_category_loop(block, "_single", names, {{"1", "'a b'", ";x\ny\n;"}}));
  EXPECT_TRUE(write_category_loop(block, "_empty", names, {}));
  doc.blocks.push_back(std::move(block));
  CifBlock second{"second", {}, 0};
  second.set_pair("_entry.id", "2");
  doc.blocks.push_back(std::move(second));
  return doc;
}

TEST(CifWrite, RoundTripUnderEveryLayout) {
  const CifDoc doc = built_document();
  // Five switches, one bit each, give 2^5 = 32 layouts. Layout 5 is binary 00101: align_pairs is
  // 40 and prefer_pairs is on.
  for (int bits = 0; bits < 32; ++bits) {
    // The casts are needed: braces refuse to narrow an int that is not a constant to 16 bits.
    const CifWriteOptions options{.align_pairs = static_cast<std::uint16_t>((bits & 1) != 0 ? 40 : 0),
                                  .align_loops = static_cast<std::uint16_t>((bits & 2) != 0 ? 5 : 0),
                                  .prefer_pairs = (bits & 4) != 0,
                                  .compact = (bits & 8) != 0,
                                  .misuse_hash = (bits & 16) != 0};
    SCOPED_TRACE("layout " + std::to_string(bits));
    auto text = write_cif_document(doc, options);
    ASSERT_TRUE(text) << text.error().message();
    auto back = parse_cif(*text, "<string>");
    ASSERT_TRUE(back) << back.error().message() << "\n" << *text;
    // Under prefer_pairs the one-row loop comes back as pairs, so the original is outlined with
    // that switch too, while the parsed document is outlined as it stands.
    EXPECT_EQ(test::outline(*back, false), test::outline(doc, options.prefer_pairs));
  }
  // The contents themselves, not only their agreement between writer and reader.
  auto back = parse_cif(*write_cif_document(doc, {}), "<string>");
  ASSERT_TRUE(back);
  for (std::size_t i = 0; i < std::size(k_texts); ++i) {
    const CifValue* v = back->blocks[0].find_value("_pair" + std::to_string(i % 3) + ".item" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    // Compares the unquoted value with the source text, which would catch a mistake that writer
    // and reader share and the outlines cannot show.
    EXPECT_EQ(cif_value_as_string(v->text), read_back(k_texts[i])) << i;
  }
}

}  // namespace
}  // namespace quillmere::io
