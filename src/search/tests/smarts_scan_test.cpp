// SMARTS scanner: tokens per context, the bracket element table, spans and the unclosed bracket.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../smarts_parser.hpp"
#include "quillmere/search/smarts_scan.hpp"

namespace quillmere::search {
namespace {

// The tokens between Start and the last one, each in its debug form, separated by blanks; the
// last token is named after a bar.
std::string scanned(std::string_view text) {
  auto tokens = scan_smarts_tokens(text, smarts_scan_range(text));
  if (!tokens) return "error: " + tokens.error().message();
  std::string out;
  for (std::size_t i = 1; i < tokens->size(); ++i) {
    if (i + 1 == tokens->size()) out += "| ";
    out += token_debug((*tokens)[i]);
    if (i + 1 < tokens->size()) out += ' ';
  }
  return out;
}

struct ScanCase {
  std::string_view text;
  std::string_view tokens;
};

constexpr ScanCase k_scan_cases[] = {
    // The element table wins over the one-letter primitives inside brackets.
    {"[Db]", R"(AtomOpen AtomElement("Db") AtomClose | EndOfStream)"},
    {"[Xe]", R"(AtomOpen AtomElement("Xe") AtomClose | EndOfStream)"},
    {"[Zn]", R"(AtomOpen AtomElement("Zn") AtomClose | EndOfStream)"},
    {"[Nh]", R"(AtomOpen OrganicElement("N") AtomPrimitive(104) AtomClose | EndOfStream)"},
    {"[Og]", R"(AtomOpen OrganicElement("O") | BadCharacter(103))"},
    {"[Cl]", R"(AtomOpen OrganicElement("Cl") AtomClose | EndOfStream)"},
    {"[Co]", R"(AtomOpen AtomElement("Co") AtomClose | EndOfStream)"},
    {"[Cc]", R"(AtomOpen OrganicElement("C") AromaticElement("c") AtomClose | EndOfStream)"},
    {"[Uut]", R"(AtomOpen AtomElement("Uut") AtomClose | EndOfStream)"},
    {"[se]", R"(AtomOpen AromaticElement("se") AtomClose | EndOfStream)"},
    {"se", R"(AromaticElement("s") | BadCharacter(101))"},
    {"D", "| BadCharacter(68)"},
    {"CH", R"(OrganicElement("C") AtomPrimitive(72) | EndOfStream)"},
    // Chirality classes, with blanks skipped after the "@".
    {"[C@TH1]", R"(AtomOpen OrganicElement("C") ChiralClass("TH") Digit(1) AtomClose | EndOfStream)"},
    {"[C@ TH2]", R"(AtomOpen OrganicElement("C") ChiralClass("TH") Digit(2) AtomClose | EndOfStream)"},
    {"[C@@]", R"(AtomOpen OrganicElement("C") At At AtomClose | EndOfStream)"},
    {"[C@XY]", R"(AtomOpen OrganicElement("C") At AtomPrimitive(88) AtomElement("Y") AtomClose | EndOfStream)"},
    // Recursion opens only inside brackets.
    {"[$(CC)]", R"(AtomOpen BeginRecurse OrganicElement("C") OrganicElement("C") EndRecurse AtomClose | EndOfStream)"},
    {"$(CC)", R"(BondSpec(36) GroupOpen OrganicElement("C") OrganicElement("C") GroupClose | EndOfStream)"},
    {"C\\\\C", R"(OrganicElement("C") BondSpec(92) OrganicElement("C") | EndOfStream)"},
    {"C\\C", R"(OrganicElement("C") BondSpec(92) OrganicElement("C") | EndOfStream)"},
    {"[C^3]", R"(AtomOpen OrganicElement("C") Hybridization(3) AtomClose | EndOfStream)"},
    {"[C^7]", R"(AtomOpen OrganicElement("C") | BadCharacter(94))"},
    {"C(C", R"(OrganicElement("C") GroupOpen OrganicElement("C") | EndOfStream)"},
    {"C->N<-O", R"(OrganicElement("C") DativeRight OrganicElement("N") DativeLeft OrganicElement("O") | EndOfStream)"},
    {"C%(12)", R"(OrganicElement("C") Percent GroupOpen Digit(1) Digit(2) GroupClose | EndOfStream)"},
    {"[*;a,A]", "AtomOpen SimpleAtomQuery(42) Semi SimpleAtomQuery(97) Or SimpleAtomQuery(65) AtomClose | EndOfStream"},
    {"[D{1-}]", "AtomOpen AtomPrimitive(68) RangeOpen Digit(1) Minus RangeClose AtomClose | EndOfStream"},
    // A line feed ends the text; a bracket left open before it is not reported here.
    {"CC\nOO", R"(OrganicElement("C") OrganicElement("C") | EndOfStream)"},
    {"[C\nO", R"(AtomOpen OrganicElement("C") | EndOfStream)"},
    // Only the terminating zero byte: the text has no byte above 0x20.
    {"   ", "| BadCharacter(0)"},
    {"C\xc3\xa9", R"(OrganicElement("C") | BadCharacter(195))"},
};

TEST(SmartsScan, TokensOfEachContext) {
  for (const ScanCase& c : k_scan_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scanned(c.text), c.tokens);
  }
}

TEST(SmartsScan, UnclosedBracketAtTheLastOpening) {
  EXPECT_EQ(scanned("[C"), "error: unclosed bracket at position 0");
  EXPECT_EQ(scanned("[C][N"), "error: unclosed bracket at position 3");
  EXPECT_EQ(scanned("  [C"), "error: unclosed bracket at position 0");
}

TEST(SmartsScan, SpansCountFromTheRangeStart) {
  const std::string_view text = "  [C@@H]\t";
  const SmartsScanRange range = smarts_scan_range(text);
  EXPECT_EQ(range.begin, 2u);
  EXPECT_EQ(range.end, 8u);
  auto tokens = scan_smarts_tokens(text, range);
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 8u);
  const SmartsToken& start = tokens->front();
  EXPECT_EQ(token_debug(start), "Start(Molecule)");
  EXPECT_EQ(start.begin, 2u);
  EXPECT_EQ(start.end, 2u);
  const SmartsToken& second_at = (*tokens)[4];
  EXPECT_EQ(second_at.kind, SmartsTokenKind::At);
  EXPECT_EQ(second_at.begin, 5u);
  EXPECT_EQ(second_at.rel_begin, 3u);
  EXPECT_EQ(second_at.rel_end, 4u);
  const SmartsToken& end = tokens->back();
  EXPECT_EQ(end.kind, SmartsTokenKind::EndOfStream);
  EXPECT_EQ(end.begin, 8u);
  EXPECT_EQ(end.end, end.begin);
}

TEST(SmartsScan, RangeKeepsNonAsciiBytesAtTheEnds) {
  // Bytes above 0x7f at either end are read (and refused) like the same bytes inside the text.
  const std::string_view text =
      "\xc3\xa9"
      "C\xc3\xa9 ";
  const SmartsScanRange range = smarts_scan_range(text);
  EXPECT_EQ(range.begin, 0u);
  EXPECT_EQ(range.end, 5u);
}

// The events of the direct reader, or none when it refuses the text.
std::optional<detail::EventList> direct_events(std::string_view text, SmartsScanRange range) {
  detail::EventList events;
  if (!detail::read_smarts_events_direct(text, range, events)) return std::nullopt;
  return events;
}

// The events of the scanner and the event stage, or none when either fails.
std::optional<detail::EventList> staged_events(std::string_view text, SmartsScanRange range) {
  std::vector<SmartsToken> tokens;
  std::vector<std::uint8_t> stack;
  detail::EventList events;
  if (!detail::scan_smarts_tokens_into(text, range, tokens, stack)) return std::nullopt;
  if (!detail::parse_smarts_token_stream(text, tokens, events)) return std::nullopt;
  return events;
}

// The recursive SMARTS the direct reader keeps with a text, each checked against the part read on
// its own: it spans "$(" to its ")" and has the events the part gives alone. How many were kept.
std::size_t expect_parts_as_read_alone(std::string_view text, SmartsScanRange range) {
  detail::EventList events;
  detail::RecursiveParts parts;
  if (!detail::read_smarts_events_direct(text, range, events, &parts)) return 0;
  EXPECT_EQ(events, direct_events(text, range)) << "keeping the parts changed the events of \"" << text << "\"";
  for (std::size_t i = 0; i < parts.count; ++i) {
    const detail::RecursivePartEvents& part = parts.parts[i];
    EXPECT_EQ(text.substr(part.offset, 2), "$(") << text;
    EXPECT_EQ(text.substr(part.offset + 2 + part.length, 1), ")") << text;
    const std::string_view inner = text.substr(part.offset + 2, part.length);
    EXPECT_EQ(part.events, direct_events(inner, SmartsScanRange{0, inner.size()}))
        << "the part \"" << inner << "\" of \"" << text << "\" reads otherwise on its own";
  }
  return parts.count;
}

// A text the direct reader takes must give the events of the two stages, field by field, and the
// parts it keeps the events they give alone.
void expect_same_events(std::string_view text, SmartsScanRange range) {
  const auto direct = direct_events(text, range);
  if (!direct) return;
  const auto staged = staged_events(text, range);
  ASSERT_TRUE(staged) << "the direct reader took \"" << text << "\", which the two stages refuse";
  EXPECT_EQ(*direct, *staged) << "events differ for \"" << text << "\"";
  expect_parts_as_read_alone(text, range);
}

TEST(SmartsDirectEvents, TakesTheUsualTextsAsTheTwoStagesRead) {
  for (std::string_view text : {"CCO",
                                "c1ccccc1",
                                "OC(=O)C%12CC%(123)CC%12%(123)",
                                "[C@@H](Cl)Br",
                                "[nH]1cccc1",
                                "[13CH3:7]",
                                "F/C=C\\Cl",
                                "C\\\\C",
                                "C#N",
                                "C->[Fe]",
                                "[Fe]<-N",
                                "*~[*]A.a",
                                "C!@;=,:&C",
                                "[as][se][si][te]",
                                "[C@TH1]",
                                "[C@ TH2]",
                                "[Sc][Ac][Cs][Cl][Br][Uut]",
                                "[A][a][*][c;!H0,X3]",
                                "C@C",
                                "C$C",
                                "[#6^3R2x3D2X4v4h1k5r6z1Z1d2]",
                                "IC(F)(Br)B",
                                "  CC  ",
                                "%(0)%(00012)",
                                "[C@@SP3]",
                                "[C@OH12]",
                                "[O-][N+](=O)c1ccc(cc1)S(=O)(=O)N",
                                "[2H]C([2H])([2H])[2H]",
                                "C{}",
                                "[C{1-2}]",
                                "[$(CC)]C",
                                "[$(c1ccccc1)_100,$([nH]):2]",
                                "[$([Sc]Sc),$(*as[as]),$(A[a]a)]",
                                "[$(C(=O)[$(N(C)[$(*)])]);!$(C$C)_7]",
                                "[$(C@TH1C)]",
                                "[13$(C)c]"}) {
    const SmartsScanRange range = smarts_scan_range(text);
    const bool usual = text != "C{}";
    EXPECT_EQ(direct_events(text, range).has_value(), usual) << text;
    expect_same_events(text, range);
  }
}

TEST(SmartsDirectEvents, RefusesWhatNeedsTheTwoStages) {
  for (std::string_view text :
       {"[C[N]]", "[C(N)]", "C\nC", "CH", "C+", "[CH", "C]",        "%0",   "%1",     "%(",  "%(123456)", "%()",
        "C C",    "C@TH",   "{",    "_",  "",   "   ", "C\xc3\xa9", "[Ee]", "[C\nH]", "C^1", "<C"}) {
    EXPECT_FALSE(direct_events(text, smarts_scan_range(text))) << text;
  }
  // A recursive SMARTS the scanner's contexts would pair otherwise, or that stops early.
  for (std::string_view text : {"[$(C])]", "[$([C(N)])]", "[$([C)])]", "[$([C[N]])]", "[$(C", "[$(C)", "[$(C\nC)]",
                                "[$(CX)]", "[$(C?)]", "[$([N", "[$(C(C)]"}) {
    EXPECT_FALSE(direct_events(text, smarts_scan_range(text))) << text;
  }
  // A range inside a larger text, as for a recursive SMARTS, stops at its own end.
  const std::string_view inner = "CC[N+]";
  EXPECT_FALSE(direct_events(inner, SmartsScanRange{0, 5}));
  expect_same_events(inner, SmartsScanRange{1, 6});
}

TEST(SmartsDirectEvents, AgreesWithTheTwoStagesOnEveryShortText) {
  // Every text of up to four bytes from a small alphabet, then longer random ones from a wide one.
  constexpr std::string_view k_small = "C[]()%1c@Hl:";
  std::string text;
  const auto all_of_length = [&](auto&& self, std::size_t length) -> void {
    if (text.size() == length) {
      expect_same_events(text, smarts_scan_range(text));
      return;
    }
    for (char c : k_small) {
      text.push_back(c);
      self(self, length);
      text.pop_back();
    }
  };
  for (std::size_t length = 1; length <= 4; ++length) all_of_length(all_of_length, length);

  constexpr std::string_view k_wide = "CcNnOoSsBrlIFbpAaH*[]()=#-:/\\@%0123456789.,;&!+~$^_{}<>TPhDXRei \n";
  std::mt19937 random(20261231);
  std::size_t taken = 0;
  for (int i = 0; i < 20000; ++i) {
    text.clear();
    const std::size_t length = 1 + random() % 16;
    for (std::size_t k = 0; k < length; ++k) text.push_back(k_wide[random() % k_wide.size()]);
    if (direct_events(text, smarts_scan_range(text))) ++taken;
    expect_same_events(text, smarts_scan_range(text));
  }
  EXPECT_GT(taken, 100u);  // the comparison above saw texts the direct reader takes

  // Texts of pieces that open and close brackets, groups and recursive SMARTS, nested in any order,
  // with the letters whose tokens differ between the contexts.
  constexpr std::string_view k_pieces[] = {"[", "]", "$(", "(", ")",   "C", "c", "Sc", "as", "*", "a",  "A", "X",
                                           "H", "1", "_1", "@", "@TH", ",", ";", "!",  "=",  "$", "\n", " "};
  std::size_t recursive_taken = 0;
  for (int i = 0; i < 20000; ++i) {
    text = "[$(";
    const std::size_t pieces = 1 + random() % 12;
    for (std::size_t k = 0; k < pieces; ++k) text += k_pieces[random() % std::size(k_pieces)];
    if (random() % 2 == 0) text += ")]";
    if (direct_events(text, smarts_scan_range(text))) ++recursive_taken;
    expect_same_events(text, smarts_scan_range(text));
  }
  EXPECT_GT(recursive_taken, 100u);
}

TEST(SmartsDirectEvents, KeepsTheRecursivePartsThatReadAlone) {
  // The text, and how many of its parts are kept: a part inside a part's bracket, or one whose own
  // reading stops (a hydrogen or a chirality class outside brackets), is read again when parsed.
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const auto nested = [](std::size_t groups, std::string_view inside) {
    std::string text = "[$(";
    for (std::size_t i = 0; i < groups; ++i) text += "C(";
    text += inside;
    for (std::size_t i = 0; i < groups; ++i) text += ')';
    return text + ")]";
  };
  const Case cases[] = {
      {"[$(CC)]C", 1},
      {"[$(c1ccccc1)_100,$([nH]):2]", 2},
      {"[$([Sc]Sc),$(*as[as]),$(A[a]a)]", 3},
      {"[$(C(=O)[$(N(C)[$(*)])]);!$(C$C)_7]", 2},
      {"[$(C%(12)CC%(12))]", 1},
      {"[$(C%12CC%12)]C[$(*)]", 2},
      {"[$(CH)]", 0},
      {"[$(C@TH1C)]", 0},
      {"[13$(C)c]", 1},
      // The scanner's contexts hold 64 levels: the part's "$(", its groups, a bracket and what opens
      // inside it.
      {nested(63, "C"), 1},
      {nested(62, "[C]"), 1},
      {nested(62, "C%(12)C%(12)"), 1},
      {nested(61, "[$(C)]"), 1},
  };
  for (const Case& c : cases) {
    const SmartsScanRange range = smarts_scan_range(c.text);
    ASSERT_TRUE(direct_events(c.text, range)) << c.text;
    expect_same_events(c.text, range);
    EXPECT_EQ(expect_parts_as_read_alone(c.text, range), c.kept) << c.text;
  }
  // One level more than those is refused, as the scanner's contexts would pair it otherwise.
  for (const std::string& text :
       {nested(64, "C"), nested(63, "[C]"), nested(63, "C%(12)C%(12)"), nested(62, "[$(C)]")}) {
    EXPECT_FALSE(direct_events(text, smarts_scan_range(text))) << text;
  }
}

}  // namespace
}  // namespace quillmere::search
