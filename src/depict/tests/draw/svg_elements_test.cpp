// The element texts, colour notation, number forms and the trace switch of the SVG writer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict {
namespace svg_elements_test {
namespace {

// The exact binary value of the double is rounded, not its decimal spelling, and only a true tie
// goes to the even digit. 20.25 and 0.25 are held exactly, so they tie and give 20.2 and 0.2;
// 20.35 and 0.05 are stored slightly above their spelling and go up to 20.4 and 0.1. A negative
// value that rounds to zero keeps its sign.
TEST(SvgNumbers, OneDecimalIsCorrectlyRoundedWithTiesToEven) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{20.25, "20.2"},
               {20.35, "20.4"},
               {0.05, "0.1"},
               {0.25, "0.2"},
               {-0.04, "-0.0"},
               {-0.0, "-0.0"},
               {3.0, "3.0"},
               {1e20, "100000000000000000000.0"},
               {std::nan(""), "NaN"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(one_decimal(c.value), c.text) << c.value;
}

// Large and small magnitudes are written out with all their zeros, while 0.1 stays "0.1" rather
// than showing the digits of its binary value. Unlike the one-decimal form, a whole number gets no
// decimal point.
TEST(SvgNumbers, ShortestFormNeverUsesAnExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.0, "1"},          {0.0, "0"},   {0.5, "0.5"},         {-0.0, "-0"}, {1e21, "1000000000000000000000"},
               {1e-7, "0.0000001"}, {0.1, "0.1"}, {std::nan(""), "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(shortest_number(c.value), c.text) << c.value;
}

// Channels are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5 and so 7F, 1.2 gives
// FF and -0.3 gives 00. A NaN channel becomes 00. The alpha pair is left out when alpha is close
// enough to 1, as at 0.9995, although truncation there would give FE; a NaN alpha is left out too.
TEST(SvgColours, HexTextByAlpha) {
  const struct {
    DrawColour colour;
    const char* text;
  } cases[] = {{{1, 1, 1, 1}, "#FFFFFF"},
               {{1, 0, 0, 0.5}, "#FF00007F"},
               {{0, 0, 0, 0.9995}, "#000000"},
               {{1.2, -0.3, 0.8, 1}, "#FF00CC"},
               {{0.5, std::nan(""), 0, std::nan("")}, "#7F0000"}};
  for (const auto& c : cases) EXPECT_EQ(colour_to_hex(c.colour), c.text);
}

TEST(SvgElements, BondLines) {
  // The closing quote is missing on purpose: the dashed case adds its dash array inside the same
  // style attribute, and the others close it at once.
  const std::string style_tail =
      "style='fill:none;fill-rule:evenodd;stroke:#000000;stroke-width:2.0px;"
      "stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1";
  // An atom index of -1 writes no class, and a bond line with both ends on one atom names that
  // atom once. The start y of 20.25 shows the tie rule of one-decimal numbers at work in a path.
  const struct {
    std::int64_t atom1, atom2;
    std::vector<double> dash;
    std::string text;
  } cases[] = {
      {1, 2, {}, "<path class='bond-3 atom-1 atom-2' d='M 10.0,20.2 L 30.0,40.0' " + style_tail + "' />\n"},
      {1, 1, {}, "<path class='bond-3 atom-1' d='M 10.0,20.2 L 30.0,40.0' " + style_tail + "' />\n"},
      {-1, -1, {}, "<path class='bond-3' d='M 10.0,20.2 L 30.0,40.0' " + style_tail + "' />\n"},
      {1,
       2,
       {6.0, 6.0},
       "<path class='bond-3 atom-1 atom-2' d='M 10.0,20.2 L 30.0,40.0' " + style_tail + ";stroke-dasharray:6,6' />\n"},
  };
  for (const auto& c : cases) {
    std::string doc;
    write_bond_line(doc, BondLine{c.dash, {10, 20.25}, {30, 40}, {0, 0, 0, 1}, 2.0, c.atom1, c.atom2, 3, false}, 5.0);
    EXPECT_EQ(doc, c.text);
  }
}

// The tip is the first point and the other two are the corners of the wide end. The first line
// lies a third of the way along, at x = 10/3 with y = ±1/3, written 3.3 and ±0.3; the last lies on
// the wide end itself. Only the first takes the first colour here.
TEST(SvgElements, HashedWedgeOfLengthTenHasThreeLines) {
  WedgeShape w;
  w.points = {{0, 0}, {10, 1}, {10, -1}};
  w.colour1 = {1, 0, 0, 1};
  w.colour2 = {0, 0, 1, 1};
  w.width = 2.0;
  w.atom1 = 0, w.atom2 = 1, w.bond = 0;
  w.hashed = true;
  std::string doc;
  write_wedge(doc, w);
  std::vector<std::string> lines;
  // Each line must end in a newline to be counted; text after the last newline would be dropped.
  for (std::size_t start = 0, end; (end = doc.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(doc.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[0].find("stroke:#FF0000"), std::string::npos);
  EXPECT_NE(lines[1].find("stroke:#0000FF"), std::string::npos);
  EXPECT_NE(lines[2].find("stroke:#0000FF"), std::string::npos);
  EXPECT_NE(lines[0].find("<path class='bond-0 atom-0 atom-1' d='M 3.3,0.3 L 3.3,-0.3' style="), std::string::npos);
  EXPECT_NE(lines[2].find("d='M 10.0,1.0 L 10.0,-1.0'"), std::string::npos);
}

TEST(SvgElements, SolidWedgeFormsByPointCount) {
  WedgeShape w;
  w.colour1 = {0, 0, 0, 1};
  w.colour2 = {1, 0, 0, 1};
  w.width = 1.0;
  const struct {
    std::size_t points;
    std::size_t paths;
  } cases[] = {{2, 0}, {3, 1}, {6, 1}, {9, 2}, {12, 4}};
  for (const auto& c : cases) {
    // All points coincide, so the path count can depend only on how many points there are, not on
    // the shape.
    w.points.assign(c.points, DrawPoint{1, 2});
    std::string doc;
    write_wedge(doc, w);
    std::size_t n = 0;
    for (std::size_t p = doc.find("<path"); p != std::string::npos; p = doc.find("<path", p + 1)) ++n;
    EXPECT_EQ(n, c.paths) << c.points;
  }
  // The atoms and bond were never set, so their defaults of 0 show up as a repeated "atom-0": a
  // wedge does not merge equal atoms as a bond line does. The stroke is half the given width,
  // 0.5px for 1.0.
  w.points = {{0, 0}, {1, 0}, {1, 1}};
  std::string doc;
  write_wedge(doc, w);
  EXPECT_EQ(doc,
            "<path class='bond-0 atom-0 atom-0' d='M 0.0,0.0 L 1.0,0.0 L 1.0,1.0 Z' style='fill:#000000;"
            "fill-rule:evenodd;fill-opacity:1;stroke:#000000;stroke-width:0.5px;stroke-linecap:butt;"
            "stroke-linejoin:miter;stroke-miterlimit:10;stroke-opacity:1;' />\n");
}

TEST(SvgElements, TextOfALabelIsOneElementPerCharacter) {
  std::string doc;
  // The sub tags are consumed by the layout and leave only a smaller size on the "2", 7px against
  // 12px, so three characters remain to be written.
  const auto rects = layout_text_rects("NH<sub>2</sub>", TextAlign::Start, 12.0);
  write_svg_text(doc, rects, 100, 50, {0, 0, 0, 1}, 12.0, "atom-0");
  EXPECT_NE(doc.find("' class='atom-0' style='font-size:12px;font-style:normal;font-weight:normal;"
                     "fill-opacity:1;stroke:none;font-family:sans-serif;text-anchor:start;fill:#000000' >N</text>"),
            std::string::npos);
  EXPECT_NE(doc.find("font-size:12px;font-style:normal;font-weight:normal;fill-opacity:1;stroke:none;"
                     "font-family:sans-serif;text-anchor:start;fill:#000000' >H</text>"),
            std::string::npos);
  EXPECT_NE(doc.find("font-size:7px;font-style:normal;font-weight:normal;fill-opacity:1;stroke:none;"
                     "font-family:sans-serif;text-anchor:start;fill:#000000' >2</text>"),
            std::string::npos);
  std::size_t n = 0;
  for (std::size_t p = doc.find("<text"); p != std::string::npos; p = doc.find("<text", p + 1)) ++n;
  EXPECT_EQ(n, 3U);
}

// A multi-byte character is decoded before it is written: C3 A9 gives 3 * 64 + 41 = 233, and E2 82
// AC gives 8364. The count of one element catches a split into separate bytes. An empty class name
// leaves out the attribute altogether.
TEST(SvgElements, MarkupBytesBecomeEntitiesAndUtf8OneReference) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"&", ">&amp;</"},         {"\"", ">&quot;</"},           {"'", ">&apos;</"}, {"<", ">&lt;</"}, {">", ">&gt;</"},
      {"\xC3\xA9", ">&#233;</"}, {"\xE2\x82\xAC", ">&#8364;</"}};
  for (const auto& c : cases) {
    std::string doc;
    write_svg_text(doc, layout_text_rects(c.text, TextAlign::Start, 10.0), 0, 0, {0, 0, 0, 1}, 10.0, "");
    EXPECT_NE(doc.find(c.written), std::string::npos) << doc;
    EXPECT_EQ(doc.find("class="), std::string::npos);
    std::size_t n = 0;
    for (std::size_t p = doc.find("<text"); p != std::string::npos; p = doc.find("<text", p + 1)) ++n;
    EXPECT_EQ(n, 1U) << c.text;
  }
}

TEST(SvgElements, RadicalDotIsAFilledPolylineOfSeventyFivePoints) {
  std::string doc;
  write_radical_dot(doc, 10, 10, 1, 4);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // outline begins at the centre plus the radius along x, (11, 10).
  EXPECT_EQ(doc.rfind("<path class='atom-4' d='M 11.0,10.0 L ", 0), 0U);
  EXPECT_NE(doc.find(" L 10.0,10.0 Z' style='fill:#000000;fill-rule:evenodd;fill-opacity:1;stroke:#000000;"
                     "stroke-width:0.0px;"),
            std::string::npos);
  std::size_t n = 0;
  for (std::size_t p = doc.find(" L "); p != std::string::npos; p = doc.find(" L ", p + 1)) ++n;
  // The opening M is the 75th point. The last L returns to the centre before Z closes the path.
  EXPECT_EQ(n, 74U);
}

// A leading plus and leading zeros are accepted, but spaces, an empty value and a number too large
// to hold turn the trace off instead of matching some row.
TEST(SvgTrace, RowSwitchReadsTheEnvironmentAtEveryCall) {
  const struct {
    const char* value;
    bool traced;
  } cases[] = {{"+58", true},
               {"58", true},
               {"58 ", false},
               {"-58", false},
               {"", false},
               {"0058", true},
               {"99999999999999999999999", false},
               {"5 8", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(setenv("QUILLMERE_DEBUG_SVG_ROW", c.value, 1), 0);
    EXPECT_EQ(svg_row_trace_enabled(58), c.traced) << '"' << c.value << '"';
  }
  // The variable belongs to the whole process and still holds the last case's value; removing it
  // lets the final check cover an absent variable rather than an unreadable one.
  unsetenv("QUILLMERE_DEBUG_SVG_ROW");
  EXPECT_FALSE(svg_row_trace_enabled(58));
}

}  // namespace
}  // namespace svg_elements_test
}  // namespace quillmere::depict
