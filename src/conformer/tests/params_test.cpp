// The embedding parameters: presets, the JSON text they write, what the reader accepts and the
// texts of what it refuses.
#include "quillmere/conformer/params.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::conformer {
namespace {

// Hands back the refusal text for one input so that the tables below can compare it whole. If the
// reader accepts the text, the expectation records a failure and the empty string is returned,
// because an accepted result holds no error to read.
std::string detail_of(const EmbedParams& p, std::string_view text) {
  auto r = with_json(p, text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().message();
}

// Presets are compared through their JSON text, so one comparison covers every setting that
// to_json writes. A setting left out of that text would not be noticed here.
TEST(EmbedParams, PresetsDifferOnlyWhereTheyShould) {
  EXPECT_EQ(to_json(EmbedParams{}), to_json(EmbedParams::dg()));
  EmbedParams v2 = EmbedParams::etkdg_v2();
  const EmbedParams v3 = EmbedParams::etkdg_v3();
  EXPECT_NE(to_json(v2), to_json(v3));
  // With these two flags turned on, the v2 text must equal the v3 text, so the two macrocycle
  // flags are the whole written difference between the presets.
  v2.use_macrocycle_torsions = true;
  v2.use_macrocycle14config = true;
  EXPECT_EQ(to_json(v2), to_json(v3));
  const EmbedParams sr = EmbedParams::sr_etkdg_v3();
  EXPECT_TRUE(sr.use_small_ring_torsions && !sr.use_macrocycle_torsions && sr.use_basic_knowledge);
  EXPECT_EQ(EmbedParams::kdg().et_version, 1u);
  EXPECT_FALSE(EmbedParams::etdg().enforce_chirality);
}

TEST(EmbedParams, DefaultJsonText) {
  const std::string text = to_json(EmbedParams{});
  // Searching backwards from position 0 can match only at index 0, so this is a prefix test. It
  // also pins that numbers and booleans are written as quoted strings.
  EXPECT_EQ(
      text.rfind("{\"basinThresh\":\"5\",\"boundsMatForceScaling\":\"1\",\"boxSizeMult\":\"2\",\"clearConfs\":\"true\"",
                 0),
      0u);
  EXPECT_TRUE(text.ends_with(",\"verbose\":\"false\"}"));
  for (const char* member :
       {"\"optimizerForceTol\":\"0.001\"", "\"pruneRmsThresh\":\"-1\"", "\"randomSeed\":\"-1\"", "\"ETversion\":\"2\""})
    EXPECT_NE(text.find(member), std::string::npos) << member;
  // An unset coordinate map leaves its member out altogether rather than writing null or an empty
  // object.
  EXPECT_EQ(text.find("coordMap"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(EmbedParams, CoordinateMapAndBoundsMatrixMembers) {
  EmbedParams p;
  // Atom 3 is listed first, yet the text must put -1 before it. Coordinates are written with six
  // decimals, so 0.1234567 becomes 0.123457 and 1e-8 becomes 0.000000, while the same 1e-8 in the
  // bounds matrix keeps its digits as 0.00000001.
  p.coord_map = CoordMap{{3, {1.5, 0.0, -2.0}}, {-1, {0.1234567, 1e-8, 2.0}}};
  auto matrix = BoundsMatrix::create(2).value();
  matrix.put_upper(0, 1, 1.5);
  // The lower bound of the pair (0, 1) appears in row 1, column 0 of the written matrix, and the
  // upper bound in row 0, column 1.
  matrix.put_lower(0, 1, 1e-8);
  p.bounds_mat = std::make_shared<const BoundsMatrix>(matrix);
  const std::string text = to_json(p);
  EXPECT_TRUE(text.ends_with(
      ",\"coordMap\":{\"-1\":[\"0.123457\",\"0.000000\",\"2.000000\"],\"3\":[\"1.500000\",\"0.000000\",\"-2.000000\"]},"
      "\"boundsMatrix\":[[\"0\",\"1.5\"],[\"0.00000001\",\"0\"]]}"))
      << text;
  auto back = with_json(EmbedParams{}, text);
  ASSERT_TRUE(back);
  // The rounded value comes back, not the 0.1234567 that was set, so a trip through the text is
  // lossy for coordinates.
  EXPECT_EQ((*back->coord_map)[-1][0], 0.123457);
  EXPECT_EQ((*back->coord_map)[3], (std::array<double, 3>{1.5, 0.0, -2.0}));
  // The reader accepts the boundsMatrix member but does not restore it.
  EXPECT_EQ(back->bounds_mat, nullptr);
}

TEST(EmbedParams, RoundTripRestoresEveryScalar) {
  EmbedParams p = EmbedParams::sr_etkdg_v3();
  p.max_iterations = 4294967295u;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minimum cannot
  // be spelled as one int literal.
  p.num_threads = -2147483647 - 1;
  p.random_seed = 42;
  // The sum is the double just above 0.3. A writer that shortened it to 0.3 would fail the exact
  // comparison further down.
  p.box_size_mult = 0.1 + 0.2;
  p.optimizer_force_tol = 1e-12;
  p.basin_thresh = 1e-300;
  p.prune_rms_thresh = -std::numeric_limits<double>::max();
  p.timeout = 7;
  p.verbose = true;
  // This map and the failure counts are set only to show that they do not travel: the texts still
  // match afterwards, and both come back empty.
  p.cpci = CpciMap{{{0, 1}, 0.5}};
  p.failures = {1, 2};
  auto back = with_json(EmbedParams{}, to_json(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->basin_thresh, 1e-300);
  EXPECT_EQ(back->prune_rms_thresh, -std::numeric_limits<double>::max());
  EXPECT_EQ(to_json(*back), to_json(p));
  EXPECT_EQ(back->box_size_mult, 0.1 + 0.2);
  EXPECT_FALSE(back->cpci);
  EXPECT_TRUE(back->failures.empty());
}

TEST(EmbedParams, ReaderAcceptsNativeValuesAndQuotedTexts) {
  const EmbedParams base;
  struct Case {
    const char* text;
    // Lambdas without captures convert to plain function pointers, which lets each row carry its
    // own check.
    bool (*check)(const EmbedParams&);
  };
  // Repeats are settled differently by level: the second timeout wins, but for the atom keys 1 and
  // +1, which name the same atom, the first point stays. Keys are case-sensitive, so Verbose
  // counts as unknown and is skipped. A fourth coordinate is ignored.
  const Case cases[] = {
      {"{\"maxIterations\":\"7\"}", [](const EmbedParams& p) { return p.max_iterations == 7; }},
      {"{\"maxIterations\":\"+7\"}", [](const EmbedParams& p) { return p.max_iterations == 7; }},
      {"{\"randomSeed\":-42}", [](const EmbedParams& p) { return p.random_seed == -42; }},
      {"{\"randomSeed\":\"-42\"}", [](const EmbedParams& p) { return p.random_seed == -42; }},
      {"{\"verbose\":1}", [](const EmbedParams& p) { return p.verbose; }},
      {"{\"verbose\":\"1\"}", [](const EmbedParams& p) { return p.verbose; }},
      {"{\"verbose\":\"true\"}", [](const EmbedParams& p) { return p.verbose; }},
      {"{\"clearConfs\":0}", [](const EmbedParams& p) { return !p.clear_confs; }},
      {"{\"boxSizeMult\":\"3.5\"}", [](const EmbedParams& p) { return p.box_size_mult == 3.5; }},
      {"{\"boxSizeMult\":4}", [](const EmbedParams& p) { return p.box_size_mult == 4.0; }},
      {"{\"timeout\":1,\"timeout\":2}", [](const EmbedParams& p) { return p.timeout == 2; }},
      {"{\"Verbose\":true,\"other\":[]}", [](const EmbedParams& p) { return !p.verbose; }},
      {"{\"coordMap\":{}}", [](const EmbedParams& p) { return p.coord_map && p.coord_map->empty(); }},
      {"{\"coordMap\":{\"1\":[1,2,3],\"+1\":[4,5,6,7]}}",
       [](const EmbedParams& p) { return p.coord_map->size() == 1 && p.coord_map->at(1)[0] == 1.0; }},
  };
  for (const Case& c : cases) {
    auto r = with_json(base, c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_TRUE(c.check(*r)) << c.text;
  }
}

// Empty text and a document that is no object change nothing; "NaN" and the infinities, which
// `to_json` writes for such settings, read back. Each of these was refused.
TEST(EmbedParams, WhatChangesNothingAndWhatToJsonWritesForNoNumber) {
  // These settings differ from the defaults, so a reader that returned fresh parameters instead of
  // the base would be caught. The seed inside the array must not be applied either, leaving 11.
  EmbedParams base;
  base.random_seed = 11;
  base.box_size_mult = 3.5;
  base.coord_map = CoordMap{{2, {1.0, 2.0, 3.0}}};
  for (std::string_view text : {"", "[1]", " 3 ", "null", "\"x\"", "[{\"randomSeed\":1}]"}) {
    auto r = with_json(base, text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(to_json(*r), to_json(base)) << text;
  }
  EmbedParams odd;
  odd.basin_thresh = std::numeric_limits<double>::quiet_NaN();
  odd.box_size_mult = std::numeric_limits<double>::infinity();
  odd.prune_rms_thresh = -std::numeric_limits<double>::infinity();
  const std::string text = to_json(odd);
  EXPECT_NE(text.find("\"basinThresh\":\"NaN\",\"boundsMatForceScaling\":\"1\",\"boxSizeMult\":\"inf\""),
            std::string::npos)
      << text;
  auto back = with_json(EmbedParams{}, text);
  ASSERT_TRUE(back) << back.error().message();
  // NaN never equals itself, so it needs its own test; the text comparison below works because
  // both sides spell it alike.
  EXPECT_TRUE(std::isnan(back->basin_thresh));
  EXPECT_EQ(back->box_size_mult, std::numeric_limits<double>::infinity());
  EXPECT_EQ(back->prune_rms_thresh, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(to_json(*back), text);
}

TEST(EmbedParams, RefusedValuesNameTheirKey) {
  const EmbedParams base;
  // The integer rows sit one past the limits: 4294967296 for unsigned and 2147483648 for signed.
  // The row with two bad members reports basinThresh although verbose comes first in the text, so
  // the order of checking is not document order.
  const std::pair<const char*, const char*> cases[] = {
      {"{\"timeout\":-1}", "timeout must be an unsigned 32-bit integer"},
      {"{\"maxIterations\":5.0}", "maxIterations must be an unsigned 32-bit integer"},
      {"{\"maxIterations\":4294967296}", "maxIterations must be an unsigned 32-bit integer"},
      {"{\"maxIterations\":\"\"}", "maxIterations must be an unsigned 32-bit integer"},
      {"{\"randomSeed\":2147483648}", "randomSeed must be a 32-bit integer"},
      {"{\"randomSeed\":\"+-5\"}", "randomSeed must be a 32-bit integer"},
      {"{\"verbose\":2}", "verbose must be a boolean"},
      {"{\"verbose\":\"yes\"}", "verbose must be a boolean"},
      {"{\"verbose\":\"True\"}", "verbose must be a boolean"},
      {"{\"boxSizeMult\":null}", "boxSizeMult must be a floating-point number"},
      {"{\"boxSizeMult\":\"3.5x\"}", "boxSizeMult must be a floating-point number"},
      {"{\"verbose\":2,\"basinThresh\":true}", "basinThresh must be a floating-point number"},
      {"{\"coordMap\":[]}", "coordMap must be an object"},
      {"{\"coordMap\":{\"a\":[1,2,3]}}", "coordMap key must be a 32-bit integer"},
      {"{\"coordMap\":{\"1\":3}}", "coordMap value must be an array"},
      {"{\"coordMap\":{\"1\":[1,2]}}", "coordMap value must be an array with at least three coordinates"},
      {"{\"coordMap\":{\"1\":[1,2,\"z\"]}}", "coordMap z must be a floating-point number"},
      // A point is held to the limit of every coordinate input.
      {"{\"coordMap\":{\"1\":[1,\"nan\",0]}}",
       "coordMap y must be a finite number within the coordinate limit of 1e15"},
      {"{\"coordMap\":{\"1\":[1e308,0,0]}}", "coordMap x must be a finite number within the coordinate limit of 1e15"},
  };
  for (const auto& [text, detail] : cases)
    EXPECT_EQ(detail_of(base, text), std::string("invalid embed parameters JSON: ") + detail) << text;
}

TEST(EmbedParams, ReaderFaultsGiveTheirPlace) {
  const EmbedParams base;
  // Columns count from 1 and restart after a newline. In the row lacking a comma, the quote
  // opening b is the eighth character, hence column 8. Input that ends early reports its last
  // character. Arrays, which otherwise change nothing, must still be well formed.
  const std::pair<const char*, const char*> cases[] = {
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":tru}", "expected ident at line 1 column 9"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1e999]", "number out of range at line 1 column 6"},
      {"{\n\"a\":\n}", "expected value at line 3 column 1"},
  };
  for (const auto& [text, detail] : cases)
    EXPECT_EQ(detail_of(base, text), std::string("invalid embed parameters JSON: ") + detail) << text;
  // The object plus 127 arrays makes 128 levels, which is accepted even under an unknown key.
  std::string deep(127, '[');
  deep += std::string(127, ']');
  EXPECT_TRUE(with_json(base, "{\"x\":" + deep + "}"));
  // Now 128 arrays deep; the extra pair added in the next check makes 129, and the refusal falls
  // on the 129th opening bracket.
  deep = "[" + deep + "]";
  EXPECT_EQ(detail_of(base, "[" + deep + "]"),
            "invalid embed parameters JSON: recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace quillmere::conformer
