// The debug form of structure parts: numbers and texts by the catalogue's rules, and both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quillmere/bio/names.hpp"

namespace quillmere::bio {
namespace {

// Builds structure parts, turns them into debug text and looks for exact pieces of it. For numbers
// the path runs through one helper: it puts the value in a crystal's volume, calls debug_form, and
// cuts out what stands between "volume: " and the next comma. Texts go through the info map and
// the raw remarks. The layout test drives a DebugFormatter over a StringSink by hand, then
// compares with debug_form, which gives the same parts on one line. Expected texts are literal, so
// a change of field order or spacing shows here.
std::string volume_text(double volume) {
  BioStructureParts parts;
  parts.crystal.emplace();
  parts.crystal->volume = volume;
  const std::string text = debug_form(parts);
  const auto at = text.find("volume: ");
  if (at == std::string::npos) return "<no volume>";
  const auto end = text.find(',', at);
  return text.substr(at + 8, end - at - 8);
}

TEST(StructureDebugForm, FloatsInTheShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // The pairs sit on both sides of each switch of notation: 1e15 is written out with ".0" while
  // 1e16 takes an exponent, and 0.0001 stays decimal while 0.00001 becomes "1e-5".
  const Case cases[] = {
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e20, "1.25e20"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {-2.5e-6, "-2.5e-6"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(volume_text(c.value), c.text);
  }
}

TEST(StructureDebugForm, TextsEscapeControlAndQuoteCharacters) {
  BioStructureParts parts;
  // The literal is split after \x01 and \x7f because a hex escape takes every hex digit that
  // follows: "\x01B" would be one character, not two.
  parts.source_state.info["_struct.title"] =
      "A\x01"
      "B\x7f"
      "C\"\\\n\t\xc2\xa0\xc3\xa9'";
  // The length 4 is given since a plain C string would end before the NUL.
  parts.source_state.raw_remarks = {std::string("nul\0", 4)};
  const std::string text = debug_form(parts);
  EXPECT_NE(text.find(R"(info: {"_struct.title": "A\u{1}B\u{7f}C\"\\\n\t\u{a0}é'"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(raw_remarks: ["nul\0"])"), std::string::npos) << text;
}

TEST(StructureDebugForm, AlternateLayoutIndentsEachLevel) {
  BioStructureParts parts;
  BioNcsOperator op;
  op.id = "1";
  op.given = true;
  parts.ncs_operators.push_back(op);
  std::string text;
  errors::StringSink sink(text);
  errors::DebugFormatter f(sink, {.layout = errors::DebugLayout::Alternate});
  ASSERT_TRUE(debug_fmt(f, parts));
  // The operator at eight spaces (a list element of a field), its fields at twelve, the numbers of
  // a matrix row at twenty-four.
  const std::string expected =
      "    ncs_operators: [\n"
      "        BioNcsOperator {\n"
      "            id: \"1\",\n"
      "            given: true,\n"
      "            transform: BioTransform {\n"
      "                matrix: [\n"
      "                    [\n"
      "                        1.0,\n"
      "                        0.0,\n"
      "                        0.0,\n"
      "                    ],\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("BioStructureParts {\n    input_format: Unknown,\n    models: [],\n")) << text;
  EXPECT_TRUE(text.ends_with("    assemblies: [],\n}")) << text;
  // The compact layout of the same parts is one line.
  EXPECT_EQ(debug_form(parts).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quillmere::bio
