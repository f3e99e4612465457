// CX extension block reader: records and their contents, consumed lengths, and every failure text.
#include "quillmere/cx/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::cx {
namespace {

// Uses EXPECT, so the result is returned even after a failed read and the caller's own checks
// still run.
CxExtensions read_ok(std::string_view text, std::optional<CxAtomWindow> window = std::nullopt) {
  CxExtensions r = parse_cx_extensions(text, window);
  EXPECT_TRUE(r.complete) << text << ": " << (r.error ? r.error->message() : "");
  EXPECT_FALSE(r.error);
  return r;
}

// Fetches record i as kind R. The reference points into `r`: with a temporary from read_ok it is
// valid only to the end of the full expression, so tests that keep the record copy it with `const
// auto`. It does not check that there are no further records.
template <class R>
const R& only(const CxExtensions& r, std::size_t i = 0) {
  // A static fallback gives a wrong index or kind something to return, so the test reports a
  // failure instead of throwing from std::get.
  static const R empty{};
  if (i >= r.records.size() || !std::holds_alternative<R>(r.records[i])) {
    ADD_FAILURE() << "record " << i << " has another kind";
    return empty;
  }
  return std::get<R>(r.records[i]);
}

// One row of the failure table. The offset counts bytes from the start of the text, so the opening
// bar is byte 0.
struct Failure {
  std::string_view text;
  std::string_view message;
  std::uint64_t offset;
};

// Pins the exact wording and position of each failure. The position is not always the start of the
// record: "|rb:0:1|" reports byte 7, just after the count, while "|rb0|" reports byte 1, where the
// keyword begins. A change in how far the reader moves before it fails shows up here.
TEST(CxParse, FailuresCarryTheirTextAndByte) {
  // Rows whose text just stops, such as "|(1,2", give the length of the text as their offset: 5
  // bytes, offset 5.
  constexpr Failure k_cases[] = {
      {"abc", "CXSMILES extension does not start with |", 0},
      {"", "CXSMILES extension does not start with |", 0},
      {"|", "failure parsing CXSMILES extensions", 1},
      {"|c:1", "failure parsing CXSMILES extensions", 4},
      {"|rb:0:1|", "unrecognized CX ring-bond count", 7},
      {"|$a&#59b$|", "failure parsing CXSMILES extensions: quoted block not terminated with ';'", 3},
      {"|$&#99999999999;$|", "invalid CX character code", 2},
      // Surrogates and codes past U+10FFFF are no characters.
      {"|$&#55296;$|", "invalid CX character code", 2},
      {"|$a&#57343;$|", "invalid CX character code", 3},
      {"|$&#1114112;$|", "invalid CX character code", 2},
      {"|Sg:zz:1|", "unknown CX polymer SGroup type", 7},
      {"|(1,2;x,0)|", "invalid CX coordinate", 9},
      // Numbers to the number reader, but no coordinate: refused where read, as the Mol readers do.
      {"|(nan,0,;1,0,)|", "invalid CX coordinate", 8},
      {"|(0,-inf,)|", "invalid CX coordinate", 9},
      {"|(1,2", "unterminated CX coordinate record", 5},
      {"|$A;B", "unterminated CX atom record", 5},
      {"|atomProp:0.a.b", "unterminated CX atomProp record", 15},
      // An entry starts with its atom number: a sign or a letter there is refused, where it was
      // passed over and the digits after it named another atom ("-1" atom 1).
      {"|atomProp:-1.a.b|", "invalid CX integer", 10},
      {"|atomProp:0.a.b:x1.c.d|", "invalid CX integer", 16},
      {"|atomProp:+0.a.b|", "invalid CX integer", 10},
      {"|C0.1|", "expected ':', found CX syntax mismatch", 2},
      {"|C:0,1|", "expected '.', found CX syntax mismatch", 4},
      {"|Z:99999999999|", "invalid CX integer", 3},
      {"|^8:0|", "invalid CX radical marker", 2},
      {"|^", "invalid CX radical marker", 2},
      {"|^1:0", "unterminated CX radical record", 5},
      {"|u", "unterminated CX index list", 2},
      {"|o1x|", "expected ':', found CX syntax mismatch", 3},
      {"|rb0|", "invalid CX ring-bond record", 1},
      {"|rb:0", "expected ':' before CX ring-bond count", 5},
      {"|sx|", "invalid CX substitution record", 1},
      {"|s:0", "expected ':' before CX substitution count", 4},
      {"|LN1|", "invalid CX link-node record", 1},
      {"|LN:1.1|", "expected ':' in CX link node", 5},
      {"|LN:1:1:3|", "expected '.' in CX link node", 7},
      {"|SgH1|", "invalid CX SGroup hierarchy record", 1},
      {"|Sgx|", "invalid CX polymer SGroup record", 1},
      {"|SgD0|", "invalid CX data SGroup record", 1},
      {"|SgD:0:N:V|", "parse_data_sgroup_attr: first >= last", 11},
      // The byte after the atoms is skipped as their ":"; the first byte of a character there would
      // have left its second to begin the field name, which was then no text.
      {"|SgD:0\xc3\xa9:::::|", "invalid CX data SGroup record", 6},
      {"|SgD:0,1\xe2\x82\xac:::::|", "invalid CX data SGroup record", 8},
      {"|(1e16,0,0)|", "CX coordinate beyond the coordinate limit of 1e15", 10},
      {"|m0|", "invalid CX variable-attachment record", 1},
      {"|m:0.1|", "improperly formatted m: block", 4},
      {"|w|", "invalid CX wedge record", 1},
      {"|wx:1.0|", "invalid CX wedge marker", 1},
      {"|wU|", "invalid CX wedge record", 1},
      {"|c1|", "invalid CX double-bond stereo record", 1},
  };
  for (const Failure& c : k_cases) {
    // Every row runs through the same checks, so the trace is what names the text that failed.
    SCOPED_TRACE(c.text);
    const CxExtensions r = parse_cx_extensions(c.text, std::nullopt);
    EXPECT_FALSE(r.complete);
    // ASSERT, because the lines below dereference the error; a failure here leaves the whole test,
    // not just this row.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message_, c.message);
    EXPECT_EQ(r.error->offset, c.offset);
    // The stored message_ is the bare text, and message() adds the position to it, as in "invalid
    // CX integer at byte 3".
    EXPECT_EQ(r.error->message(), std::string(c.message) + " at byte " + std::to_string(c.offset));
  }
}

TEST(CxParse, DiagnosticOnlyForRingBondCounts) {
  // A refused ring-bond count sets both the error and this line of diagnostic text, newline
  // included. The second read fails too, but leaves the diagnostic empty.
  EXPECT_EQ(parse_cx_extensions("|rb:0:1|", std::nullopt).diagnostic, "unrecognized rb value: 1\n");
  EXPECT_FALSE(parse_cx_extensions("|c:1", std::nullopt).diagnostic);
}

TEST(CxParse, ConsumedStopsAtTheClosingBar) {
  // Both bars are counted: "|c:1|" is 5 bytes, and the space and name after it are left to the
  // caller.
  EXPECT_EQ(read_ok("|c:1| name").consumed, 5u);
  const CxExtensions empty = read_ok("||");
  EXPECT_EQ(empty.consumed, 2u);
  EXPECT_TRUE(empty.records.empty());
  // A bar inside a label does not end the block.
  const CxExtensions r = read_ok("|$a&#124;b$| x");
  // The escape counts at its written length: six bytes for "&#124;" and six for the rest of the
  // block make 12, though the label holds only three characters.
  EXPECT_EQ(r.consumed, 12u);
  EXPECT_EQ(only<CxAtomLabels>(r).labels, (std::vector<std::optional<std::string>>{"a|b"}));
}

// Covers missing numbers, missing points, the atom window and repeated records. In the expected
// points the first flag is `present`, then come x, y and z, and the last flag is `written`.
TEST(CxParse, Coordinates) {
  const auto flat = only<CxCoordinates>(read_ok("|(0,0;1.5,0)|"));
  ASSERT_EQ(flat.points.size(), 2u);
  // A missing z reads as 0 and the point still counts as present.
  EXPECT_EQ(flat.points[1], (CxPoint{true, 1.5, 0, 0, true}));
  EXPECT_FALSE(flat.three_d);

  // The window {0, 1} takes in atom 0 only, whose z is 1 here.
  EXPECT_TRUE(only<CxCoordinates>(read_ok("|(0,0,1;1,0,0)|", CxAtomWindow{0, 1})).three_d);
  // The raised atom lies outside the window.
  EXPECT_FALSE(only<CxCoordinates>(read_ok("|(0,0,0;1,0,1)|", CxAtomWindow{0, 1})).three_d);
  // A height of 0.001 is still taken as flat.
  EXPECT_FALSE(only<CxCoordinates>(read_ok("|(0,0,0.001)|")).three_d);
  EXPECT_TRUE(only<CxCoordinates>(read_ok("|()|")).points.empty());
  // An empty point keeps its place, so the points after it still line up with their atoms.
  EXPECT_FALSE(only<CxCoordinates>(read_ok("|(;1,1)|")).points[0].present);
  // Numbers after the third are accepted and dropped.
  EXPECT_EQ(only<CxCoordinates>(read_ok("|(1,2,3,4)|")).points[0], (CxPoint{true, 1, 2, 3, true}));
  // One number is enough for a point to be present; the empty x becomes 0.
  EXPECT_EQ(only<CxCoordinates>(read_ok("|(,2)|")).points[0], (CxPoint{true, 0, 2, 0, true}));

  // The "x" would fail with "invalid CX coordinate" if it were read, as the failure table shows.
  // It passes here because atom 1 is outside the window.
  const CxExtensions windowed = read_ok("|(1,2;x,0;)|", CxAtomWindow{0, 1});
  EXPECT_FALSE(only<CxCoordinates>(windowed).points[1].present);
  // A point outside the window is not read, but the text is seen to hold one.
  EXPECT_TRUE(only<CxCoordinates>(windowed).points[1].written);
  EXPECT_FALSE(only<CxCoordinates>(windowed).points[2].written);

  const CxExtensions two = read_ok("|(0,0),(1,1)|");
  ASSERT_EQ(two.records.size(), 3u);  // the "," after ")" is unrecognized text
  // The ordinal counts coordinate records alone: the second one is at index 2 of the records but
  // has ordinal 1.
  EXPECT_EQ(only<CxCoordinates>(two, 0).ordinal, 0u);
  EXPECT_EQ(only<CxUnrecognized>(two, 1).text, ",");
  EXPECT_EQ(only<CxCoordinates>(two, 2).ordinal, 1u);
}

TEST(CxParse, LabelsValuesAndProperties) {
  using Texts = std::vector<std::optional<std::string>>;
  // A label's position in the list is its atom, so the empty middle item must stay as nullopt and
  // not be dropped.
  EXPECT_EQ(only<CxAtomLabels>(read_ok("|$A;;C$|")).labels, (Texts{"A", std::nullopt, "C"}));
  // Labels and values both start with "$"; the "_AV:" after it selects values and is not part of
  // the first one.
  EXPECT_EQ(only<CxAtomValues>(read_ok("|$_AV:x;y$|")).values, (Texts{"x", "y"}));
  EXPECT_EQ(only<CxAtomLabels>(read_ok("|$a&#59;b$|")).labels, (Texts{"a;b"}));
  // "&#;" vanishes, while the "&" before "c" opens no escape and stays.
  EXPECT_EQ(only<CxAtomLabels>(read_ok("|$a&#;b&c$|")).labels, (Texts{"ab&c"}));
  // An escaped character is stored as UTF-8, not cut to its low byte.
  EXPECT_EQ(only<CxAtomLabels>(read_ok("|$a&#233;b;&#416;;&#128512;;&#0;$|")).labels,
            (Texts{"a\xc3\xa9"
                   "b",
                   "\xc6\xa0", "\xf0\x9f\x98\x80", std::string(1, '\0')}));
  EXPECT_EQ(only<CxAtomProperties>(read_ok("|atomProp:0.x.a&#416;b|")).entries,
            (std::vector<CxAtomProperty>{{0, "x",
                                          "a\xc6\xa0"
                                          "b"}}));

  // The comma after the closing "$" becomes a record of its own, unlike the one after the atomProp
  // record below.
  const CxExtensions three = read_ok("|$A$,c:1|");
  ASSERT_EQ(three.records.size(), 3u);
  EXPECT_EQ(only<CxUnrecognized>(three, 1).text, ",");
  EXPECT_EQ(only<CxDoubleBondStereo>(three, 2).bonds, (std::vector<std::uint64_t>{1}));

  // Four entries are written and two are kept: "2..z" has no name and "3.e." no value. Code 46 is
  // ".", and written as an escape it does not split name from value, which gives ".k" and "x.y".
  const CxExtensions props = read_ok("|atomProp:0.n.v:1.&#46;k.x&#46;y:2..z:3.e.,c:0|");
  const auto& entries = only<CxAtomProperties>(props).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (CxAtomProperty{0, "n", "v"}));
  EXPECT_EQ(entries[1], (CxAtomProperty{1, ".k", "x.y"}));
  EXPECT_EQ(props.records.size(), 2u);  // the "," ends the record and is consumed
}

TEST(CxParse, ListRecords) {
  // "^5" after the comma goes on in the same record, so one record holds all three entries. The
  // second field is not the digit from the text: markers 1, 3 and 5 are stored as 1, 2 and 3.
  const auto rad = only<CxRadicals>(read_ok("|^1:0,2,^5:4|")).entries;
  EXPECT_EQ(rad, (std::vector<CxRadical>{{0, 1}, {2, 1}, {4, 3}}));
  EXPECT_EQ(only<CxRadicals>(read_ok("|^3:1|")).entries, (std::vector<CxRadical>{{1, 2}}));

  // The first field is 2 for "&", 1 for "o" and 0 for "a"; a group written without a number gets
  // 0. The comma before each new group belongs to the list before it, so no unrecognized records
  // appear between them.
  const CxExtensions groups = read_ok("|&1:1,2,o2:3,a:4,o:5|");
  ASSERT_EQ(groups.records.size(), 4u);
  EXPECT_EQ(only<CxStereoGroup>(groups, 0), (CxStereoGroup{2, 1, {1, 2}}));
  EXPECT_EQ(only<CxStereoGroup>(groups, 1), (CxStereoGroup{1, 2, {3}}));
  EXPECT_EQ(only<CxStereoGroup>(groups, 2), (CxStereoGroup{0, 0, {4}}));
  EXPECT_EQ(only<CxStereoGroup>(groups, 3), (CxStereoGroup{1, 0, {5}}));

  // The fields are the case, the count and the atom. "*" is case 2 with count 0. A ring-bond count
  // of 4 is case 1 and a count of 0 is case 0, whereas the substitution count 9 below is case 0,
  // so the case numbers cannot be shared between the two records.
  EXPECT_EQ(only<CxRingBondCounts>(read_ok("|rb:0:4,1:*,2:0|")).entries,
            (std::vector<CxQueryCount>{{1, 4, 0}, {2, 0, 1}, {0, 0, 2}}));
  EXPECT_EQ(only<CxSubstitutionCounts>(read_ok("|s:0:9,1:*|")).entries,
            (std::vector<CxQueryCount>{{0, 9, 0}, {2, 0, 1}}));

  const auto pairs = only<CxBondPairs>(read_ok("|H:1.0,2.1|"));
  // "H" and "C" blocks are classified alike, so `kind` has to tell them apart.
  EXPECT_EQ(pairs.kind, 1);
  EXPECT_EQ(pairs.pairs, (std::vector<CxIndexPair>{{1, 0}, {2, 1}}));
  EXPECT_EQ(only<CxZeroBonds>(read_ok("|Z:0,3|")).bonds, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(only<CxUnsaturation>(read_ok("|u:2|")).atoms, (std::vector<std::uint64_t>{2}));

  // "1:1.3" gives atom 1 with the range 1 to 3. The second pair of numbers is optional: without it
  // the last field is nullopt, and with "3.5" it holds {3, 5}.
  const auto links = only<CxLinkNodes>(read_ok("|LN:1:1.3,4:2.5.3.5|")).entries;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], (CxLinkNode{1, 1, 3, std::nullopt}));
  EXPECT_EQ(links[1], (CxLinkNode{4, 2, 5, std::pair<std::uint64_t, std::uint64_t>{3, 5}}));

  // The stored order is the reverse of the written one: the atom before the colon comes last.
  EXPECT_EQ(only<CxVariableAttachments>(read_ok("|m:0:2.3.4|")).groups,
            (std::vector<CxAttachmentGroup>{{{2, 3, 4}, 0}}));
  // Dots separate the children of one parent, and commas separate the parents.
  EXPECT_EQ(only<CxSGroupHierarchy>(read_ok("|SgH:0:1.2,3:4|")).entries,
            (std::vector<CxHierarchyEntry>{{0, {1, 2}}, {3, {4}}}));
}

TEST(CxParse, StereoRecords) {
  // The three keywords store 1 for "c", 2 for "t" and 0 for "ctu". As "ctu" also starts with "c",
  // this guards the lookahead in the classifier.
  const CxExtensions db = read_ok("|c:1,2,t:3,ctu:4|");
  ASSERT_EQ(db.records.size(), 3u);
  EXPECT_EQ(only<CxDoubleBondStereo>(db, 0), (CxDoubleBondStereo{1, {1, 2}}));
  EXPECT_EQ(only<CxDoubleBondStereo>(db, 1), (CxDoubleBondStereo{2, {3}}));
  EXPECT_EQ(only<CxDoubleBondStereo>(db, 2), (CxDoubleBondStereo{0, {4}}));

  // The first two numbers of each entry keep their written order. The last two come from the
  // letter after "w": "U" gives 1 and 1, "D" gives 3 and 2, and none gives 2 and 0.
  const CxExtensions w = read_ok("|wU:1.0,wD:2.1,w:3.2|");
  ASSERT_EQ(w.records.size(), 3u);
  EXPECT_EQ(only<CxWedges>(w, 0).entries, (std::vector<CxWedge>{{1, 0, 1, 1}}));
  EXPECT_EQ(only<CxWedges>(w, 1).entries, (std::vector<CxWedge>{{2, 1, 3, 2}}));
  EXPECT_EQ(only<CxWedges>(w, 2).entries, (std::vector<CxWedge>{{3, 2, 2, 0}}));
}

TEST(CxParse, SubstanceGroups) {
  const auto poly = only<CxPolymerSGroup>(read_ok("|Sg:n:1,2:n:ht|"));
  EXPECT_EQ(poly, (CxPolymerSGroup{"n", {1, 2}, "n", "ht", {}, {}}));
  // The fields after the atoms may be left out altogether.
  EXPECT_TRUE(read_ok("|Sg:blk:1|").complete);
  // The two trailing index lists are stored apart, {0} and then {2}, and are empty in the first
  // case above.
  EXPECT_EQ(only<CxPolymerSGroup>(read_ok("|Sg:alt:0,1:x:hh:0:2|")),
            (CxPolymerSGroup{"alt", {0, 1}, "x", "hh", {0}, {2}}));

  // Empty text fields come back as empty strings, but missing coordinates as nullopt, so the two
  // stay distinct.
  const auto data = only<CxDataSGroup>(read_ok("|SgD:0:N:V::::|"));
  EXPECT_EQ(data, (CxDataSGroup{{0}, "N", "V", "", "", "", std::nullopt}));
  // The coordinates are kept as text, without their parentheses.
  EXPECT_EQ(only<CxDataSGroup>(read_ok("|SgD:0,1:N:V:=:i:t:(1,2)|")),
            (CxDataSGroup{{0, 1}, "N", "V", "=", "i", "t", "1,2"}));
}

TEST(CxParse, UnrecognizedText) {
  // Bytes that start no record are gathered into a single record up to the next keyword, comma
  // included.
  const CxExtensions r = read_ok("|xyz,c:1|");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(only<CxUnrecognized>(r, 0).text, "xyz,");
  EXPECT_EQ(only<CxDoubleBondStereo>(r, 1).bonds, (std::vector<std::uint64_t>{1}));
  // The "#" keeps this from being read as stereo group "&".
  EXPECT_EQ(only<CxUnrecognized>(read_ok("|&#1|")).text, "&#1");
  // "r" without "b" and "L" without "N" start no record, so both land in the same text.
  EXPECT_EQ(only<CxUnrecognized>(read_ok("|rL|")).text, "rL");
}

TEST(CxParse, FailedRecordStaysWithCheckpoints) {
  // The third record breaks off where "." should follow the 1. It still counts among the records,
  // and the two before it keep their contents.
  const CxExtensions r = parse_cx_extensions("|c:1,Z:0,wU:1", std::nullopt);
  ASSERT_FALSE(r.complete);
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.error->message_, "expected '.', found CX syntax mismatch");
  EXPECT_EQ(only<CxZeroBonds>(r, 1).bonds, (std::vector<std::uint64_t>{0}));
  // Calling front() on an empty vector is undefined, so this has to stop the test.
  ASSERT_FALSE(r.checkpoints.empty());
  const CxCheckpoint first = r.checkpoints.front();
  EXPECT_EQ(first, (CxCheckpoint{0, 0, 0, 3, 0}));  // the cis record, after its keyword
  // The fourth field is the byte reached: 3 after "|c:" and 4 once the bond number has been read.
  EXPECT_EQ(r.checkpoints[1], (CxCheckpoint{1, 0, 0, 4, 1}));
}

}  // namespace
}  // namespace quillmere::cx

namespace quillmere::cx {
namespace {

// Random blocks over the bytes that records are made of: every read ends with either a complete
// block or an error, never past the text.
TEST(CxParse, RandomBlocksEndCleanly) {
  // Made of keyword letters, digits and separators, so that many blocks get past the classifier
  // and into the record readers.
  constexpr std::string_view k_alphabet = "|$&#;:.,()*^0123456789-eaouwcCHZLNSgDHmrbstUDAVPp_x ";
  const unsigned seed = 20261216;
  // A fixed seed repeats the run, but uniform_int_distribution may give other values with another
  // standard library; the trace therefore prints the text as well as the seed.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, k_alphabet.size() - 1), length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    // Without the opening bar every block would fail at byte 0.
    std::string text = "|";
    for (std::size_t n = length(rng); n > 0; --n) text.push_back(k_alphabet[pick(rng)]);
    // The window of four atoms also exercises the skipping of points outside it.
    const CxExtensions r = parse_cx_extensions(text, CxAtomWindow{0, 4});
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << text);
    ASSERT_EQ(r.complete, !r.error.has_value());
    // Has to come before the next check, which uses `consumed` as an index.
    ASSERT_LE(r.consumed, text.size());
    if (r.complete) {
      ASSERT_EQ(text[r.consumed - 1], '|');
    }
  }
}

}  // namespace
}  // namespace quillmere::cx
