// CID selection text read and written back, atom matching against structures read from PDB and
// built from parts, the selection copy and the translation.
#include "quillmere/bio/selection.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/protein.hpp"
#include "support/pdb_lines.hpp"
#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

// These two stand for the open ends of a residue range, so a range without a lower or upper bound
// needs no extra flag.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// After a recorded failure the caller gets the default selection, which selects everything, and
// the test can go on.
BioSelection parsed(std::string_view text) {
  auto s = parse_cid(text);
  EXPECT_TRUE(s) << text << ": " << (s ? "" : s.error().message());
  return s ? *s : BioSelection{};
}

// Text that parses gives "accepted", which equals none of the expected messages, so a missing
// refusal shows up as a mismatch.
std::string parse_failure(std::string_view text) {
  auto s = parse_cid(text);
  return s ? std::string("accepted") : s.error().message();
}

// Builds a list that names its items. CidList{} is the other case, a component without
// restriction.
CidList list(std::string text, bool negated = false) { return CidList{std::move(text), false, negated}; }

TEST(CidParse, Components) {
  EXPECT_EQ(parsed(""), BioSelection{});
  EXPECT_EQ(parsed("*"), BioSelection{});
  EXPECT_EQ(parsed("/"), BioSelection{});
  // A leading slash makes the first component the model; without it the text starts with the
  // chains, as in "A,B". In "//A" the model is left empty and so not restricted.
  EXPECT_EQ(parsed("/1").model, 1);
  EXPECT_EQ(parsed("/1").chains, CidList{});
  EXPECT_EQ(parsed("/0/A").chains, list("A"));
  EXPECT_EQ(parsed("//A").chains, list("A"));
  // Blanks and a plus sign may precede the model number. A blank after it is refused, which the
  // failure cases show.
  EXPECT_EQ(parsed("/ 7/A").model, 7);
  EXPECT_EQ(parsed("/+7/A").model, 7);
  EXPECT_EQ(parsed("A,B").chains, list("A,B"));
  EXPECT_EQ(parsed("!A").chains, list("A", true));
  EXPECT_EQ(parsed("A-1").chains, list("A-1"));
  EXPECT_EQ(parsed("q<5").chains, list("q<5"));
  // A text that begins with "*" begins with the chains: "*-20" is every chain, not a residue range.
  EXPECT_TRUE(parsed("*-20").chains.match_all);
  EXPECT_EQ(parsed("*-20").residue_to, (CidSequenceId{kMax, '*'}));
  EXPECT_EQ(parsed("*/*-20").residue_to, (CidSequenceId{20, ' '}));

  struct Range {
    const char* text;
    // Each end is a number and an insertion code, where a blank means no code and '*' any code.
    CidSequenceId from, to;
  };
  // A single number sets both ends. "5-" leaves the upper end open, and "-" alone starts at 0.
  // "-5" is the number minus five and not a range up to 5; that one is written "*-5". The number
  // -2147483648 equals the open lower end, so the component reads as if no residue were given.
  const Range ranges[] = {
      {"A/10", {10, ' '}, {10, ' '}},
      {"A/10-20", {10, ' '}, {20, ' '}},
      {"A/10A-20B", {10, 'A'}, {20, 'B'}},
      {"A/10.A", {10, 'A'}, {10, 'A'}},
      {"A/5-", {5, ' '}, {kMax, ' '}},
      {"A/*-5", {kMin, '*'}, {5, ' '}},
      {"A/-", {0, ' '}, {kMax, ' '}},
      {"A/-5", {-5, ' '}, {-5, ' '}},
      {"A//CA", {kMin, ' '}, {kMax, '*'}},
      {"A/*/CA", {kMin, '*'}, {kMax, '*'}},
      {"A/-2147483648", {kMin, ' '}, {kMax, '*'}},
  };
  for (const Range& r : ranges) {
    const BioSelection s = parsed(r.text);
    EXPECT_EQ(s.residue_from, r.from) << r.text;
    EXPECT_EQ(s.residue_to, r.to) << r.text;
  }
  EXPECT_EQ(parsed("A/(ALA,GLY)").residue_names, list("ALA,GLY"));
  EXPECT_EQ(parsed("A/10(ALA)").residue_names, list("ALA"));
  EXPECT_EQ(parsed("A//CA").atom_names, list("CA"));
  // An atom component that is present but empty gives a list with empty text, which is not equal
  // to the unrestricted CidList{}.
  EXPECT_EQ(parsed("A/10/").atom_names, list(""));

  const BioSelection elements = parsed("A//CA[!C,N]:B");
  ASSERT_TRUE(elements.elements);
  // The exclamation mark applies to the whole list: both carbon (6) and nitrogen (7) are off, and
  // every other element is on.
  for (std::size_t e = 0; e < k_selection_elements; ++e) EXPECT_EQ((*elements.elements)[e], e != 6 && e != 7) << e;
  EXPECT_EQ(elements.altlocs, list("B"));
  EXPECT_FALSE(parsed("[*]").elements);
  // Returns the indexes that are switched on. A selection without an element list gives an empty
  // result.
  auto only = [](std::string_view text) {
    std::vector<std::size_t> on;
    const BioSelection s = parsed(text);
    for (std::size_t e = 0; e < k_selection_elements; ++e)
      if (s.elements && (*s.elements)[e]) on.push_back(e);
    return on;
  };
  // X has index 0, and D has its own index 119 apart from hydrogen. Metals and nonmetals together
  // make 94 + 26 = 120 entries.
  EXPECT_EQ(only("[x]"), std::vector<std::size_t>{0});
  EXPECT_EQ(only("[d]"), std::vector<std::size_t>{119});
  EXPECT_EQ(only("[metals]").size(), 94u);
  EXPECT_EQ(only("[nonmetals]").size(), 26u);
  EXPECT_EQ(parsed("CA[C]junk").atom_names, list("CA"));  // "junk" is not read

  // The middle value is the comparison: -1 for less than, 1 for greater than. A filter alone
  // leaves the chains unrestricted.
  EXPECT_EQ(parsed(";q<0.5").property_filters, (std::vector<PropertyFilter>{{'q', -1, 0.5}}));
  EXPECT_EQ(parsed(";q<0.5").chains, CidList{});
  EXPECT_EQ(parsed("; b > 30 ").property_filters, (std::vector<PropertyFilter>{{'b', 1, 30}}));
  EXPECT_TRUE(std::isinf(parsed(";q<inf").property_filters.at(0).value));
  // The entity kinds let through, in the order Unknown, Polymer, NonPolymer, Branched, Water.
  struct Flags {
    const char* text;
    std::array<bool, k_entity_kinds> kinds;
    std::size_t filters;
  };
  // Kinds joined by a comma within one filter add up, while filters separated by semicolons must
  // all hold. So ";polymer,solvent" lets two kinds through and ";polymer;solvent" none. Property
  // filters are not counted here: the last case has two flag filters around its q filter.
  const Flags flags[] = {{"", {true, true, true, true, true}, 0},
                         {";polymer", {false, true, false, false, false}, 1},
                         {";solvent", {false, false, false, false, true}, 1},
                         {";!polymer", {true, false, true, true, true}, 1},
                         {";polymer,solvent", {false, true, false, false, true}, 1},
                         {";!polymer,solvent", {true, false, true, true, false}, 1},
                         // Every filter holds: none is dropped for the one after it.
                         {";!polymer;!solvent", {true, false, true, true, false}, 2},
                         {";polymer;solvent", {false, false, false, false, false}, 2},
                         {";polymer;q<1;polymer", {false, true, false, false, false}, 2}};
  for (const Flags& f : flags) {
    const BioSelection s = parsed(f.text);
    EXPECT_EQ(s.entity_kinds, f.kinds) << f.text;
    EXPECT_EQ(s.flag_filters.size(), f.filters) << f.text;
  }
}

TEST(CidParse, Failures) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The text after "near" starts where reading stopped, and the whole input follows the colon.
  // Both number cases lie beyond 2147483647, the largest i32. "A/CA" fails because the second
  // component is the residue; an atom name needs "A//CA". Group names such as metals must be in
  // lower case, and a semicolon must be followed by a filter.
  const Case cases[] = {
      {"A!", "Invalid selection syntax ('!' in a list) near \"!\": A!"},
      {"/x/A", "Invalid selection syntax (at model number): /x/A"},
      {"/7 /A", "Invalid selection syntax (at model number): /7 /A"},
      {"/99999999999/A", "CID sequence number out of representable range: 99999999999"},
      {"A/2147483648", "CID sequence number out of representable range: 2147483648"},
      {"A/CA", "Invalid selection syntax (at residue): A/CA"},
      {"[]", "Invalid selection syntax in [...]: []"},
      {"[C,]", "Invalid selection syntax in [...]: [C,]"},
      {"[Metals]", "Invalid selection syntax in [...]: [Metals]"},
      {"[E]", "Invalid selection syntax (invalid element in [...]): [E]"},
      {"CA[C", "Invalid selection syntax (no matching ']'): CA[C"},
      {";q<", "Invalid selection syntax (expected number) near \"\": ;q<"},
      {";x<5", "Invalid selection syntax near \"x<5\": ;x<5"},
      {";q<5x", "Invalid selection syntax near \"x\": ;q<5x"},
      {";water", "Invalid selection syntax at water: ;water"},
      {"A;", "Invalid selection syntax at : A;"},
      {"A;polymer;", "Invalid selection syntax at : A;polymer;"},
      {"A\xff!", "Invalid selection syntax ('!' in a list) near \"!\": A\xff!"},
      {"A/1.\xff", "Invalid selection syntax (at residue): A/1.\xff"},
      {"ABCDEFGH/ ;q<5", "Invalid selection syntax (at residue): ABCDEFGH/ ;q<5"},
      {"A\xff\xfe/(]", "Invalid selection syntax (']' in a list) near \"]\": A\xff\xfe/(]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_failure(c.text), c.message) << c.text;
  // The snippet shows bytes that are not UTF-8 as the replacement character.
  EXPECT_EQ(parse_failure("AB]\xff"), "Invalid selection syntax (']' in a list) near \"]\xEF\xBF\xBD\": AB]\xff");
}

TEST(CidText, WritesTheRecord) {
  BioSelection s;
  s.model = 1;
  s.chains = list("A");
  s.residue_from = {10, ' '};
  s.residue_to = {20, ' '};
  s.atom_names = list("CA,CB");
  // emplace() creates the set with every element off, so only the carbon switched on next is
  // selected.
  s.elements.emplace();
  (*s.elements)[6] = true;
  s.property_filters.push_back({'q', 1, 0.5});
  EXPECT_EQ(to_cid(s), "/1/A/10.-20./CA,CB[C];q>0.5");
  EXPECT_EQ(to_cid(BioSelection{}), "//*//");
  const char* texts[] = {"/1/A/10.-20./CA,CB[C];q>0.5",
                         "//*//",
                         "/2/!A,B/5.A(ALA,GLY)-7/!CA[!C,N]:A,;polymer;b<30",
                         "//A/5.-/",
                         "//A/-5./[D,X,Cl]",
                         "//*//;!solvent;q=0.1;b>1e+20",
                         "//*//;!polymer;!solvent",
                         "//*//;polymer,solvent;b<30;!solvent",
                         "//A/10./[!metals]"};
  // Two properties are checked: writing what was just written changes nothing, and the written
  // text parses to the same record as the original. The second also catches a part that is lost in
  // the first writing and then stays lost.
  for (const char* t : texts) {
    const std::string written = to_cid(parsed(t));
    EXPECT_EQ(to_cid(parsed(written)), written) << t;
    EXPECT_EQ(parsed(written), parsed(t)) << t;
  }
  EXPECT_EQ(to_cid(parsed("/1/A/10.-20./CA,CB[C];q>0.5")), "/1/A/10.-20./CA,CB[C];q>0.5");
  EXPECT_EQ(to_cid(parsed(";!polymer;!solvent")), "//*//;!polymer;!solvent");
  // Every element selects what no list selects; "[*]" would read back as no list.
  EXPECT_EQ(to_cid(parsed("[metals,nonmetals]")), "//*//");
  EXPECT_EQ(to_cid(parsed("//A//CA[metals,nonmetals]")), "//A//CA");
  // Here no element is left, the opposite of no list. The brackets must be written, or the text
  // would select every atom.
  EXPECT_EQ(to_cid(parsed("[!metals,nonmetals]")), "//*//[!metals,nonmetals]");
  EXPECT_EQ(cid_list_text(list("A", true)), "!A");
  // Ends the bare forms would misread: a wildcard code, and an open lower end before an upper one.
  EXPECT_EQ(to_cid(parsed("A/3*-5")), "//A/3.*-5./");
  EXPECT_EQ(parsed("//A/3.*-5./").residue_from, (CidSequenceId{3, '*'}));
  EXPECT_EQ(to_cid(parsed("A/*-0o")), "//A/*-0.o/");
  EXPECT_EQ(parsed("//A/*-0.o/").residue_from, (CidSequenceId{kMin, '*'}));
}

// Whole items are compared, not substrings: C is not in "CA,CB". An empty name matches only an
// empty item, such as the one after the comma in "A,".
TEST(CidText, ListMembership) {
  EXPECT_TRUE(cid_list_contains("CA", "CA"));
  EXPECT_TRUE(cid_list_contains("CB", "CA,CB"));
  EXPECT_FALSE(cid_list_contains("C", "CA,CB"));
  EXPECT_TRUE(cid_list_contains("", "A,"));
  EXPECT_FALSE(cid_list_contains("", "A"));
  EXPECT_FALSE(cid_list_contains("CA,CB", "CA"));
}

// ---- matching -------------------------------------------------------------------------------

using testing::atom_line;
using testing::AtomLine;
using testing::PartsBuilder;

BioStructure from_pdb(const std::string& text) {
  auto s = read_pdb(text, "<string>", {});
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return *s;
}

// Parses the text and returns the matching atom rows in order. Rows count from 0 and a TER has
// none, so in the tests below an atom with serial n is row n - 1.
std::vector<BioAtomId> ids(const BioStructure& s, std::string_view cid) {
  auto got = select_atom_ids(s, parsed(cid));
  EXPECT_TRUE(got) << cid;
  return got ? *got : std::vector<BioAtomId>{};
}

using Ids = std::vector<BioAtomId>;

TEST(Selection, MatchesAtoms) {
  const BioStructure s = from_pdb(
      atom_line({.serial = 1, .name = " N  ", .element = " N"}) + atom_line({.serial = 2, .name = " CA "}) +
      atom_line({.serial = 3, .name = " CB ", .altloc = 'A', .occupancy = 0.1}) +
      atom_line({.serial = 4, .name = " CB ", .altloc = 'B', .occupancy = 0.9, .b = 40}) +
      atom_line({.serial = 5, .name = " D  ", .residue = "GLY", .seq = 2, .element = " D"}) +
      atom_line({.serial = 6, .name = " H  ", .residue = "GLY", .seq = 2, .element = " H"}) + testing::card("TER") +
      atom_line({.serial = 7, .name = " CA ", .residue = "GLY", .chain = "B", .seq = 10}) + testing::card("TER") +
      atom_line({.record = "HETATM",
                 .serial = 8,
                 .name = " O  ",
                 .residue = "HOH",
                 .chain = "B",
                 .seq = 20,
                 .element = " O"}));
  EXPECT_EQ(ids(s, ""), (Ids{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ids(s, "//*//CA"), (Ids{1, 6}));  // the stored " CA " of PDB input
  EXPECT_EQ(ids(s, "B"), (Ids{6, 7}));
  // The range ends are inclusive: residue 10 is selected, and the water at 20 lies outside.
  EXPECT_EQ(ids(s, "//B/10-15"), (Ids{6}));
  EXPECT_EQ(ids(s, "//A/(GLY)"), (Ids{4, 5}));
  // Deuterium and hydrogen are told apart, so neither element selects the other.
  EXPECT_EQ(ids(s, "[D]"), (Ids{4}));
  EXPECT_EQ(ids(s, "[H]"), (Ids{5}));
  // The trailing comma adds an empty item, which matches atoms without an alternate location. N,
  // CA and the CB labelled A are selected, but with ":A" alone only that CB remains.
  EXPECT_EQ(ids(s, "//A/1/:A,"), (Ids{0, 1, 2}));
  EXPECT_EQ(ids(s, "//A/1/:A"), (Ids{2}));
  EXPECT_EQ(ids(s, ";q=0.1"), (Ids{2}));  // the stored single-precision 0.1
  EXPECT_EQ(ids(s, ";b>30"), (Ids{3}));
  EXPECT_EQ(ids(s, ";solvent"), (Ids{7}));
  EXPECT_EQ(ids(s, ";!solvent"), (Ids{0, 1, 2, 3, 4, 5, 6}));
}

// A polymer residue, a ligand and a water: flag filters select by entity kind, and a selection
// with several keeps every one of them.
TEST(Selection, EveryFlagFilterHolds) {
  const BioStructure s = from_pdb(
      atom_line({.serial = 1, .name = " CA "}) + testing::card("TER") +
      atom_line({.record = "HETATM", .serial = 2, .name = "FE  ", .residue = "HEM", .seq = 10, .element = "FE"}) +
      atom_line({.record = "HETATM", .serial = 3, .name = " O  ", .residue = "HOH", .seq = 20, .element = " O"}));
  struct Case {
    const char* text;
    Ids selected;
  };
  // Row 0 is the polymer, row 1 the ligand and row 2 the water. The ligand is the only row that is
  // neither polymer nor solvent, so it alone passes ";!polymer;!solvent".
  const Case cases[] = {
      {";polymer", {0}},           {";solvent", {2}},          {";!polymer", {1, 2}},        {";!solvent", {0, 1}},
      {";!polymer;!solvent", {1}}, {";!polymer,solvent", {1}}, {";polymer,solvent", {0, 2}}, {";polymer;solvent", {}},
      {";!solvent;polymer", {0}}};
  for (const Case& c : cases) {
    EXPECT_EQ(ids(s, c.text), c.selected) << c.text;
    // Selecting again through the written text shows that to_cid keeps every filter, also where
    // the order of the filters differs.
    EXPECT_EQ(ids(s, to_cid(parsed(c.text))), c.selected) << c.text;  // the written text selects the same
  }
}

TEST(Selection, NamesOfInputsBuiltFromParts) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {" CA "}, 1}});
  b.parts().models[0].source_model_number = 1;
  b.parts().input_format = BioCoordinateFormat::Pdb;
  EXPECT_EQ(ids(b.build(), "//*//CA"), (Ids{0}));
  // Only the input format changes. For PDB input the blanks around a stored name do not count,
  // while for mmCIF the name must match exactly, so " CA " is no longer found by CA.
  b.parts().input_format = BioCoordinateFormat::Mmcif;
  EXPECT_EQ(ids(b.build(), "//*//CA"), (Ids{}));
  // The empty atom component that the text of a selection of everything ends with selects every atom.
  EXPECT_EQ(ids(b.build(), "//*/1/"), (Ids{0}));
  EXPECT_EQ(ids(b.build(), to_cid(BioSelection{})), (Ids{0}));
}

TEST(Selection, RowsThatCannotBeTested) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}}).model().chain("A", {{"ALA", {"CA"}, 1}});
  b.parts().models[1].source_model_number = 2;
  // The first model has no number, so a test against 2 cannot be decided. The walk stops with an
  // error and does not skip the row.
  auto walked = select_atom_ids(b.build(), parsed("/2"));
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message(), "bio selection match failed: model row has no source model number");
  b.parts().models[0].source_model_number = 1;
  // Now the models can be tested, but the chain in model 2 has no identity. That is an error even
  // though the selection does not restrict chains. The message prefix also differs: it names the
  // copy, not the match.
  b.parts().chains[1].source.auth_chain_id.reset();
  auto chain = with_selection(b.build(), parsed("/2"));
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().message(), "selection copy failed: chain row has no source chain identity");
  EXPECT_TRUE(with_selection(b.build(), parsed("/1")));  // the chain without identity is not visited
}

TEST(Selection, CopyKeepsWhatPasses) {
  BioStructure s = from_pdb(atom_line({.serial = 1, .name = " N  ", .element = " N"}) + atom_line({.serial = 2}) +
                            atom_line({.serial = 3, .name = " CA ", .residue = "GLY", .seq = 2}) +
                            atom_line({.serial = 4, .chain = "B", .seq = 5}) + testing::card("CONECT    1    2"));
  auto all = with_selection(s, BioSelection{});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->atoms().size(), 4u);
  EXPECT_EQ(all->coordinates(), s.coordinates());
  // The CONECT data is dropped even when all atoms are kept.
  EXPECT_TRUE(all->source_state().conect_map.empty());
  for (const BioAtomRow& a : all->atoms()) EXPECT_FALSE(a.pdb_coordinate_text);
  // Equal addresses show that the copy refers to the same entity table as the source.
  EXPECT_EQ(&all->entities(), &s.entities());  // shared, not copied

  auto ca = with_selection(s, parsed("A//CA"));
  ASSERT_TRUE(ca);
  EXPECT_EQ(ca->chains().size(), 1u);
  ASSERT_EQ(ca->residues().size(), 2u);
  // The spans are rebuilt for the new rows as first row and count: the N is gone, so the first
  // residue has one atom and the second starts at row 1.
  EXPECT_EQ(ca->residues()[0].atom_span, (BioRowSpan{0, 1}));
  EXPECT_EQ(ca->residues()[1].atom_span, (BioRowSpan{1, 1}));
  EXPECT_EQ(ca->coordinates().positions,
            (std::vector<Position>{s.coordinates().positions[1], s.coordinates().positions[2]}));
  // The atom names restrict atoms only. Residues that pass the chain and residue tests stay
  // although nothing in them matches.
  auto empty_residues = with_selection(s, parsed("A//ZZ"));
  ASSERT_TRUE(empty_residues);
  EXPECT_EQ(empty_residues->residues().size(), 2u);  // kept, without atoms
  EXPECT_EQ(empty_residues->atoms().size(), 0u);
  // A model number that does not occur gives an empty structure, not an error.
  auto no_model = with_selection(s, parsed("/9"));
  ASSERT_TRUE(no_model);
  EXPECT_EQ(no_model->models().size(), 0u);
  EXPECT_EQ(no_model->coordinates().positions.size(), 0u);
  EXPECT_EQ(s.atoms().size(), 4u);  // the source is untouched
}

TEST(Selection, EditedProteinMustHoldOnlyAminoAcids) {
  const BioStructure s = from_pdb(
      atom_line({.serial = 1}) + testing::card("TER") +
      atom_line({.record = "HETATM", .serial = 3, .name = " O  ", .residue = "HOH", .seq = 9, .element = " O"}));
  auto all = with_selection(s, BioSelection{});
  ASSERT_TRUE(all);
  // from_edited checks the rows and refuses the water at row 1, whereas Protein::project would
  // leave it out.
  auto refused = Protein::from_edited(*all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "protein contains non-amino-acid residue at row 1");
  auto ala = with_selection(s, parsed("//A/1"));
  ASSERT_TRUE(ala);
  EXPECT_TRUE(Protein::from_edited(*ala));
}

TEST(Translation, MovesOnlyTheCoordinates) {
  BioStructure s = from_pdb(atom_line({.serial = 1, .x = 1, .y = 2, .z = 3}));
  auto moved = translated(s, {1, -2, 0.5});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->coordinates().positions[0], (Position{2, 0, 3.5}));
  EXPECT_EQ(s.coordinates().positions[0], (Position{1, 2, 3}));
  // The atom table is shared between the two structures; only the coordinates are new.
  EXPECT_EQ(&moved->atoms(), &s.atoms());
  auto same = translated(s, {0, 0, 0});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, s);
  // A shift by zero gives equal values but still a coordinate table of its own.
  EXPECT_NE(&same->coordinates(), &s.coordinates());
  BioStructureParts empty;
  // A structure without atoms has nothing to move, and this counts as success.
  EXPECT_TRUE(translated(*BioStructure::from_parts(empty), {1, 1, 1}));
}

}  // namespace
}  // namespace quillmere::bio
