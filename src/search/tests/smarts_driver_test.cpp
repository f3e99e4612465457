// SMARTS parse driver: the split into SMARTS, CX part and name, replacements, recursive-SMARTS
// labels, the CX part and the name after it, the parameters, and input that nests too deeply
// or is not SMARTS at all.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using test::failure_of;
using test::graph_of;
using test::tree_text;

std::string text_property(const model::QueryGraph& g, std::string_view key) {
  const model::PropertyValue* v = g.props.get(key);
  if (!v) return "<none>";
  return v->as_string() ? std::string(v->as_string()->view()) : "<not a text>";
}

struct SplitCase {
  std::string_view input;
  SmartsParseParams params;
  std::size_t atoms;
  std::string_view name;
  std::string_view cx_data;
};

TEST(SmartsDriver, SplitsNameAndCxPart) {
  const SmartsParseParams defaults;
  const SmartsParseParams name_only{.allow_cxsmiles = false};
  const SmartsParseParams lenient{.strict_cxsmiles = false};
  const SmartsParseParams lenient_no_name{.strict_cxsmiles = false, .parse_name = false};
  const SmartsParseParams neither{.allow_cxsmiles = false, .parse_name = false};
  const SplitCase cases[] = {
      {"CC name", defaults, 2, "name", "<none>"},
      {"CC\tname", defaults, 2, "name", "<none>"},
      {"CC   two words \t", defaults, 2, "two words", "<none>"},
      {"C  foo bar ", name_only, 1, "foo bar", "<none>"},
      {"CC |$_AV:1$| name", defaults, 2, "name", "|$_AV:1$|"},
      // A block the reader stops inside, tolerated: kept up to the stop, and no name after it.
      {"CC |$_AV:1 name", lenient, 2, "<none>", "|$_AV:1 name"},
      // Without names, text that is no CX block is ignored when failures are tolerated.
      {"CC name", lenient_no_name, 2, "<none>", "<none>"},
      {"CC", defaults, 2, "<none>", "<none>"},
      {"CC ", defaults, 2, "<none>", "<none>"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    const model::QueryGraph g = graph_of(c.input, c.params);
    EXPECT_EQ(g.atoms.size(), c.atoms);
    EXPECT_EQ(text_property(g, "_Name"), c.name);
    EXPECT_EQ(text_property(g, "_CXSMILES_Data"), c.cx_data);
  }
  // Neither option: the blank is part of the SMARTS text.
  EXPECT_EQ(failure_of("CC name", neither),
            "unexpected source byte 0x20 at position 2: unexpected character in SMARTS string");
}

TEST(SmartsDriver, CxPartFailures) {
  EXPECT_EQ(failure_of("CC |$_AV:1"), "CXSMARTS parse error: failure parsing CXSMILES extensions");
  EXPECT_EQ(failure_of("CC name", SmartsParseParams{.parse_name = false}),
            "CXSMARTS parse error: CXSMILES extension does not start with | and parseName=false");
  EXPECT_EQ(failure_of("CC", SmartsParseParams{.debug_parse = true}),
            "unsupported SMARTS feature: Bison debug_parse diagnostic output");
  // The refusal comes before anything is read.
  EXPECT_EQ(failure_of("C(((", SmartsParseParams{.debug_parse = true}),
            "unsupported SMARTS feature: Bison debug_parse diagnostic output");
}

TEST(SmartsDriver, Replacements) {
  const SmartsParseParams halogen{.replacements = {{"X", "[Cl,Br]"}}};
  const model::QueryGraph g = graph_of("CX X", halogen);
  ASSERT_EQ(g.atoms.size(), 2u);
  EXPECT_EQ(tree_text(g.atoms[1].predicate), "Or(AtomType(Cl), AtomType(Br))");
  EXPECT_EQ(text_property(g, "_Name"), "X");  // the name keeps the key

  // A value holding another key is expanded: in the same pass when that key sorts later, else in
  // the next one.
  const auto split = [](std::string_view text, SmartsParseParams p) {
    auto parts = split_smarts_name(text, p);
    return parts ? parts->smarts : "error: " + parts.error().message();
  };
  EXPECT_EQ(split("$a", {.replacements = {{"$a", "C$b"}, {"$b", "N"}}}), "CN");
  EXPECT_EQ(split("$b", {.replacements = {{"$a", "N"}, {"$b", "C$a"}}}), "CN");
  EXPECT_EQ(split("XXX", {.replacements = {{"XX", "Y"}}}), "YX");  // left to right, no overlaps
  EXPECT_EQ(split("C(=O)O", {.replacements = {}}), "C(=O)O");
}

TEST(SmartsDriver, ReplacementsThatNeverSettleFail) {
  const auto split = [](std::string_view text, SmartsParseParams p) {
    auto parts = split_smarts_name(text, p);
    return parts ? parts->smarts : parts.error().message();
  };
  EXPECT_EQ(split("C", {.replacements = {{"", "N"}}}), "SMARTS parse error: replacement key must not be empty");
  EXPECT_EQ(split("X", {.replacements = {{"X", "Y"}, {"Y", "X"}}}),
            "SMARTS parse error: replacements do not settle: key 'Y' still occurs after 34 passes");
  EXPECT_EQ(split("CX", {.replacements = {{"X", "X"}}}),
            "SMARTS parse error: replacements do not settle: key 'X' still occurs after 33 passes");
  EXPECT_EQ(split("X", {.replacements = {{"X", "XX"}}}),
            "SMARTS parse error: replacements grow the SMARTS text beyond 1048576 bytes");
  // A key re-created where two replacements meet.
  EXPECT_EQ(split("AB", {.replacements = {{"AB", "XBB"}, {"X", "A"}}}),
            "SMARTS parse error: replacements do not settle: key 'X' still occurs after 34 passes");
  // A key a key text never reaches leaves the text alone, and the unused key is harmless.
  EXPECT_EQ(split("CC", {.replacements = {{"X", "XX"}}}), "CC");
}

TEST(SmartsDriver, RecursiveSmartsLabels) {
  const auto labelled = [](std::string_view text) {
    auto r = label_recursive_smarts(text);
    return r ? *r : r.error().message();
  };
  EXPECT_EQ(labelled("[$(C)]-[$(C)]"), "[$(C)_100]-[$(C)_100]");
  EXPECT_EQ(labelled("[$(C)]-[$(N)]-[$(C)]"), "[$(C)_100]-[$(N)_101]-[$(C)_100]");
  EXPECT_EQ(labelled("[$([C;$(N)])]"), "[$([C;$(N)_100])_101]");
  EXPECT_EQ(labelled("[$(C)_5]"), "[$(C)_5]");
  EXPECT_EQ(labelled("C)C"), "C)C");
  EXPECT_EQ(labelled("[$(C(C)"), "[$(C(C)");
  // Past the first sixteen texts the labels go on in order of appearance, a repeated text keeping
  // its label.
  std::string many, expected;
  for (int k = 0; k < 40; ++k) {
    const int atoms = k % 20 + 1;
    const std::string part = "$(" + std::string(static_cast<std::size_t>(atoms), 'C') + ")";
    many += "[" + part + "]";
    expected += "[" + part + "_" + std::to_string(100 + atoms - 1) + "]";
  }
  EXPECT_EQ(labelled(many), expected);
  // Error positions count in the labelled text.
  EXPECT_EQ(failure_of("[$(C)]C?"),
            "unexpected source byte 0x3f at position 11: unexpected character in SMARTS string");
}

TEST(SmartsDriver, ParamsDebugForm) {
  EXPECT_EQ(SmartsParseParams{}.debug(),
            "SmartsParseParams { allow_cxsmiles: true, strict_cxsmiles: true, parse_name: true, merge_hs: false, "
            "skip_cleanup: false, debug_parse: false, replacements: {} }");
  const SmartsParseParams p{.merge_hs = true, .replacements = {{"b", "N"}, {"a", "C"}}};
  EXPECT_EQ(p.debug(),
            "SmartsParseParams { allow_cxsmiles: true, strict_cxsmiles: true, parse_name: true, merge_hs: true, "
            "skip_cleanup: false, debug_parse: false, replacements: {PropertyText([97]): PropertyText([67]), "
            "PropertyText([98]): PropertyText([78])} }");
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SmartsDriver, DeepNestingFailsOnceWithoutOverflow) {
  const std::size_t n = 100000;
  const std::string limit = "SMARTS parse error: query nests deeper than 256 levels";
  EXPECT_EQ(failure_of("C" + repeated("(C", n) + repeated(")", n)), limit + " at position 513");
  EXPECT_EQ(failure_of(repeated("[$(", n) + "C" + repeated(")]", n)), limit + " at position 770");
  // Nesting the label step lets through still deepens the trees the parser builds.
  EXPECT_EQ(failure_of(repeated("[C&$(", 200) + "C" + repeated(")]", 200)).substr(0, limit.size()), limit);
  // A flat list of one operator nests nothing, however long: it reads, into a tree no deeper than
  // the limit, and so do lists joined by an operator of their own kind ("&" and ";" both join under
  // And). A long list under an operator of the other kind leaves it no level.
  EXPECT_EQ(failure_of("[" + repeated("C&", n) + "C]"), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("C,", n) + "C]"), "parsed");
  EXPECT_EQ(failure_of("[C" + repeated(";!N", n) + "]"), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("C&", 300) + "C;N]"), "parsed");
  EXPECT_EQ(failure_of("[N;" + repeated("C&", 300) + "C]"), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("C&", 300) + "C;" + repeated("N&", 300) + "N]"), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("C&", 300) + "C,N]"), limit + " at position 1");
  EXPECT_EQ(failure_of("[" + repeated("C,", 300) + "C;N]"), limit + " at position 1");
  EXPECT_EQ(failure_of("C" + repeated("-&", n) + "-C").substr(0, limit.size()), limit);
  // Within the limit everything reads; long flat input is no problem.
  EXPECT_EQ(failure_of("C" + repeated("(C", 200) + repeated(")", 200)), "parsed");
  EXPECT_EQ(failure_of(repeated("[$(", 60) + "C" + repeated(")]", 60)), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("C,", 200) + "C]"), "parsed");
  // "*" beside another primitive drops out of the tree and adds no level: the writer spells the
  // isotope read from "[C000...]" as "0*", and that text must read back as the graph it came from.
  EXPECT_EQ(failure_of("[C" + repeated("&0*", 200) + "]"), "parsed");
  EXPECT_EQ(failure_of(repeated("C", n)), "parsed");
  EXPECT_EQ(failure_of(repeated("C1CC1", n / 5)), "parsed");
  EXPECT_EQ(failure_of("[" + repeated("!", n) + "C]"), "parsed");
}

// Every input reads or fails with a SMARTS parse error; a read graph is a valid one.
class SmartsRobustness : public ::testing::Test {
 protected:
  static void check(const std::string& text, std::uint32_t seed) {
    auto g = parse_smarts_with_params(text, SmartsParseParams{.strict_cxsmiles = false});
    if (g) {
      auto valid = model::validate_query_graph(*g);
      EXPECT_TRUE(valid) << "seed " << seed << ": " << text;
    } else {
      EXPECT_FALSE(g.error().message().empty()) << "seed " << seed << ": " << text;
    }
  }
};

TEST_F(SmartsRobustness, RandomTexts) {
  static constexpr std::string_view k_alphabet =
      "CNOSPFIBrlcnospHDRXZdhkrvxzu*Aa[]()$@#%&,;!:=~/\\-+.^{}_0123456789 \t>< \x01\x80\xff";
  for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> length(0, 40), pick(0, k_alphabet.size() - 1);
    std::string text;
    for (std::size_t i = length(rng); i > 0; --i) text += k_alphabet[pick(rng)];
    check(text, seed);
  }
}

TEST_F(SmartsRobustness, MutatedPatterns) {
  static constexpr std::string_view k_seeds[] = {
      "[$([N;!H0;v3,v4&+1]),$([O,S;H1;+0]),n&H1&+0]",
      "[#7;+,$([N;H2&+0][$([C,a]);!$([C,a](=O))])]",
      "F/C=C/C=C/F",
      "[C@@H]1(N)CC[C@]2(O)CCCC[C@H]12",
      "[Pt@SP1](F)(Cl)(Br)I",
      "S[Co@OH1]1(F)(Cl)(Br)I.N1",
      "C%10CC%(10)C1CC=1",
      "[D{2-3};R0,k{5-6}]~[+{1-2}]",
      "[2H][CH2:4][13c]1ccc[nH]1",
      "C([H])([H])[$(C[H])] name",
  };
  std::uint32_t seed = 0;
  for (std::string_view source : k_seeds) {
    for (int round = 0; round < 400; ++round) {
      std::mt19937 rng(++seed);
      std::string text(source);
      std::uniform_int_distribution<int> edits(1, 4), byte(0, 255), kind(0, 2);
      for (int e = edits(rng); e > 0; --e) {
        std::uniform_int_distribution<std::size_t> at(0, text.size());
        const std::size_t p = at(rng);
        switch (kind(rng)) {
          case 0:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(p), static_cast<char>(byte(rng)));
            break;
          case 1:
            if (p < text.size()) text.erase(p, 1);
            break;
          default:
            if (p < text.size()) text[p] = source[p % source.size()] ^ static_cast<char>(byte(rng) & 7);
            break;
        }
      }
      check(text, seed);
      check(text, seed);  // the same text twice: nothing is kept between calls
      SmartsParseParams merge{.merge_hs = true, .skip_cleanup = (seed % 2) == 0};
      auto g = parse_smarts_with_params(text, merge);
      if (g) {
        EXPECT_TRUE(model::validate_query_graph(*g)) << "seed " << seed << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::search
