// Version-2 record readers: property values and lists, atom records, substance groups and the
// molecule state, from bytes written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive_records.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace records_test {

using test::hex_bytes;

// A record's bytes: the entry count, then "tag value" for each tag of `fields` in the given order.
std::string record_hex(const std::vector<std::pair<int, std::string>>& fields, int count = -1) {
  // The digit table turns one number into two hex digits and a space: 20 gives "14 ". The shift
  // indexes the table directly, so a tag or count must lie in 0 to 255, and a larger one would
  // read past the sixteen digits.
  static constexpr char k_digits[] = "0123456789ABCDEF";
  const auto byte = [&](int v) { return std::string{k_digits[v >> 4], k_digits[v & 15], ' '}; };
  // A negative count means "as many as there are fields". The count takes a single byte, which is
  // enough for the records here, the longest of which has 21 entries.
  std::string out = byte(count < 0 ? static_cast<int>(fields.size()) : count);
  for (const auto& [tag, value] : fields) out += byte(tag) + value + " ";
  return out;
}

// The fields of a record with defaults, `changes` replacing or adding some, `dropped` left out.
std::string fields_hex(std::map<int, std::string> fields, const std::map<int, std::string>& changes,
                       std::vector<int> dropped = {}) {
  // Changes go in before the drops, so a tag named in both ends up absent. A change to a tag the
  // defaults lack adds a field, which is how the cases with one unexpected tag are built.
  for (const auto& [t, v] : changes) fields[t] = v;
  for (int t : dropped) fields.erase(t);
  // The map hands the fields over sorted by tag, so the written record is in ascending order and
  // its count follows the changes and drops. A record with repeated or reordered tags can't be
  // built here and has to go through record_hex.
  std::vector<std::pair<int, std::string>> list(fields.begin(), fields.end());
  return record_hex(list);
}

// The worked example: an uncharged, non-aromatic sp3 carbon with every optional field absent.
const std::map<int, std::string> k_carbon = {{0, "06"},  {1, "00"},  {2, "00"},  {3, "00"},  {4, "00"},
                                             {5, "00"},  {6, "00"},  {7, "00"},  {8, "00"},  {9, "00"},
                                             {10, "04"}, {11, "00"}, {12, "00"}, {13, "00"}, {14, "00"},
                                             {15, "00"}, {16, "00"}, {17, "00"}, {18, "00"}, {19, "00"}};

// Runs one reader over hex bytes and reduces the result to a string, so that success and failure
// fit the same table column. T can't be deduced from a plain function passed as show, so callers
// name it, and the function then converts to std::function.
template <class T, class F>
std::string outcome(const std::string& hex, F read, std::function<std::string(const T&)> show) {
  // The bytes sit in a local that outlives the reader and the call to show, so anything that
  // refers to them stays valid until the text is built.
  const auto bytes = hex_bytes(hex);
  StorageReader r(bytes);
  auto v = read(r);
  if (!v) return "error: " + v.error().message();
  // A reader that stops early has accepted a malformed length or skipped a field. Reporting the
  // leftover, as in "left 2", makes such a case fail even when the decoded value looks right.
  if (r.remaining() != 0) return "left " + std::to_string(r.remaining());
  return show(*v);
}

// Puts the name of the held alternative before the value, since Int 5 and UInt 5 would otherwise
// read alike. Lists give their length and not their elements.
std::string value_text(const model::PropertyValue& v) {
  struct Show {
    std::string operator()(const types::PropertyText& s) const { return "String " + std::string(s.view()); }
    std::string operator()(std::int32_t i) const { return "Int " + std::to_string(i); }
    std::string operator()(std::uint32_t u) const { return "UInt " + std::to_string(u); }
    std::string operator()(const std::vector<std::int32_t>& l) const { return "IntVector " + std::to_string(l.size()); }
    std::string operator()(const std::vector<types::PropertyText>& l) const {
      return "StringVector " + std::to_string(l.size());
    }
    // std::to_string prints a double with six decimals, hence "Double 0.000000" for zero in the
    // expected texts.
    std::string operator()(double d) const { return "Double " + std::to_string(d); }
    std::string operator()(bool b) const { return b ? "Bool true" : "Bool false"; }
  };
  return std::visit(Show{}, v.storage());
}

// The first byte picks the alternative: 00 text, 01 Int, 02 UInt, 03 IntVector, 04 Double, 05
// Bool, 06 StringVector. 07 is the first number past the end and must be refused by name.
TEST(ArchiveRecords, PropertyValues) {
  struct Case {
    std::string_view hex;
    std::string_view expected;
  };
  // Int is zigzag coded: 0A is 10 and gives 5, 01 gives -1. UInt is a plain variable-length
  // number, seven bits a byte, so FF FF FF FF 0F is the largest 32-bit value. A text is its length
  // and then its bytes: "00 03 61 62" promises three and holds two. "06 02 01 61 00" is a list of
  // two texts, "a" and an empty one.
  const Case cases[] = {
      {"01 01", "Int -1"},
      {"01 0A", "Int 5"},
      {"02 FF FF FF FF 0F", "UInt 4294967295"},
      {"04 00", "Double 0.000000"},
      {"05 01", "Bool true"},
      {"05 02", "error: Bad boolean byte 0x02"},
      {"00 03 61 62", "error: Tried to read 3 bytes from slice, with 2 byte remaining"},
      {"00 01 41", "String A"},
      // Texts are checked where they are decoded, so no later writer meets bytes it cannot write.
      {"00 01 FF", "error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"06 00", "StringVector 0"},
      {"06 02 01 61 00", "StringVector 2"},
      {"03 00", "IntVector 0"},
      {"03 02 01 02", "IntVector 2"},
      {"07", "error: Type Value received invalid variant tag 7"},
  };
  for (const Case& c : cases) {
    // The trace puts the case's bytes into a failure message; without it, failures from this loop
    // would share one source line.
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(outcome<model::PropertyValue>(std::string(c.hex), read_property_value, value_text), c.expected);
  }
}

// Writes the entries in the order they were read, each closed by a semicolon, so a changed order
// shows up as a different text. An empty list gives an empty string.
std::string property_list_text(const std::vector<PropertyRecord>& list) {
  std::string out;
  for (const PropertyRecord& p : list) out += p.name + "=" + value_text(p.value) + (p.computed ? " computed;" : ";");
  return out;
}

TEST(ArchiveRecords, PropertyLists) {
  struct Case {
    std::string_view hex;
    std::string_view expected;
  };
  // The first byte is the list length, the second the entry count of the property record. In the
  // first case 03 entries follow: tag 00 with the text "a", tag 01 with the value 01 0A, which is
  // Int 5, and tag 02 with the computed flag. The second case moves tag 02 to the front and must
  // read the same. A tag left out and a tag too many give different messages, and with no entries
  // the lowest tag is the one reported.
  const Case cases[] = {
      {"01 03 00 01 61 01 01 0A 02 00", "a=Int 5;"},
      {"01 03 02 00 00 01 61 01 01 0A", "a=Int 5;"},
      {"01 03 00 01 61 01 05 01 02 01", "a=Bool true computed;"},
      {"01 02 00 01 61 01 01 0A", "error: Type Property expected tag 2"},
      {"01 04 00 01 61 01 01 0A 02 00 03 00", "error: Type Property is missing invalid field tag 3"},
      {"01 00", "error: Type Property expected tag 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(outcome<std::vector<PropertyRecord>>(std::string(c.hex), read_property_list, property_list_text),
              c.expected);
  }
}

// Prints enums as their numbers and optional parts when they are present, so a field wrongly read
// as present changes the text. The "+optional" mark says that at least one of four fields is set.
std::string atom_text(const AtomRecord& a) {
  std::string out = "Z" + std::to_string(a.element) + " q" + std::to_string(a.formal_charge);
  if (a.isotope) out += " iso" + std::to_string(*a.isotope);
  out += " chiral" + std::to_string(static_cast<int>(a.chiral_tag));
  out += " hyb" + std::to_string(static_cast<int>(a.hybridization));
  if (a.pdb) out += " pdb:" + std::string(a.pdb->atom_name.view());
  if (a.attachments) out += " attach" + std::to_string(a.attachments->size());
  if (a.chiral_permutation || a.mol_parity || a.mol_inversion_flag || a.atom_map) out += " +optional";
  return out;
}

TEST(ArchiveRecords, AtomRecords) {
  // Tags 0 to 11 without tag 12, for the case in which the nested record is one field short and
  // the error has to name PdbInfo, not the atom.
  const std::string pdb_12 = fields_hex({{0, "01 4E"},
                                         {1, "02"},
                                         {2, "00"},
                                         {3, "00"},
                                         {4, "00"},
                                         {5, "00"},
                                         {6, "00"},
                                         {7, "00"},
                                         {8, "00"},
                                         {9, "00"},
                                         {10, "00"},
                                         {11, "00"}},
                                        {});
  // The complete nested record, tags 0 to 12. Tag 0 holds the one-letter text 4E, "N", which
  // atom_text prints after "pdb:".
  const std::string pdb = fields_hex({{0, "01 4E"},
                                      {1, "02"},
                                      {2, "00"},
                                      {3, "00"},
                                      {4, "00"},
                                      {5, "00"},
                                      {6, "00"},
                                      {7, "00"},
                                      {8, "00"},
                                      {9, "00"},
                                      {10, "00"},
                                      {11, "00"},
                                      {12, "01 41"}},
                                     {});
  // Differs from the complete record in its last field alone: a text of one byte, FF, which can't
  // occur in UTF-8. The error thus comes from the final text, after the other twelve fields have
  // been read.
  const std::string pdb_bad = fields_hex({{0, "01 4E"},
                                          {1, "02"},
                                          {2, "00"},
                                          {3, "00"},
                                          {4, "00"},
                                          {5, "00"},
                                          {6, "00"},
                                          {7, "00"},
                                          {8, "00"},
                                          {9, "00"},
                                          {10, "00"},
                                          {11, "00"},
                                          {12, "01 FF"}},
                                         {});
  // The hex is an owning string because fields_hex returns a temporary, and a view of it would
  // dangle once the table is built. The expected texts are literals, so views are enough for them.
  struct Case {
    std::string what;
    std::string hex;
    std::string_view expected;
  };
  // Charge and element are single raw bytes: FF is -1 and C8 is 200, which decodes although no
  // such element exists. An optional field starts with a presence byte, 01 for present, so "01 0D"
  // is isotope 13. A presence byte of 02 counts as absent, while 02 in a boolean is an error. The
  // attachment reads as present, one item, two entries, tag 0 with 01, then tag 1 with the
  // two-letter text "R1".
  const Case cases[] = {
      {"worked example", fields_hex(k_carbon, {}), "Z6 q0 chiral0 hyb4"},
      {"charge -1", fields_hex(k_carbon, {{1, "FF"}}), "Z6 q-1 chiral0 hyb4"},
      {"isotope 13", fields_hex(k_carbon, {{2, "01 0D"}}), "Z6 q0 iso13 chiral0 hyb4"},
      {"presence byte 02", fields_hex(k_carbon, {{2, "02"}}), "Z6 q0 chiral0 hyb4"},
      {"octahedral", fields_hex(k_carbon, {{3, "08"}}), "Z6 q0 chiral8 hyb4"},
      {"chirality 9", fields_hex(k_carbon, {{3, "09"}}), "error: Type ChiralRecord received invalid variant tag 9"},
      {"hybridisation 9", fields_hex(k_carbon, {{10, "09"}}),
       "error: Type HybridRecord received invalid variant tag 9"},
      {"aromatic byte 2", fields_hex(k_carbon, {{9, "02"}}), "error: Bad boolean byte 0x02"},
      {"entry count 0", "00", "error: Type AtomRecord expected tag 0"},
      {"no tag 19", fields_hex(k_carbon, {}, {19}), "error: Type AtomRecord expected tag 19"},
      {"tag 20", fields_hex(k_carbon, {{20, "00"}}), "error: Type AtomRecord is missing invalid field tag 20"},
      {"optionals present", fields_hex(k_carbon, {{4, "01 02"}, {6, "01 01"}, {7, "01 02"}, {11, "01 05"}}),
       "Z6 q0 chiral0 hyb4 +optional"},
      {"pdb info", fields_hex(k_carbon, {{18, "01 " + pdb}}), "Z6 q0 chiral0 hyb4 pdb:N"},
      {"pdb text not utf-8", fields_hex(k_carbon, {{18, "01 " + pdb_bad}}),
       "error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"pdb info without tag 12", fields_hex(k_carbon, {{18, "01 " + pdb_12}}), "error: Type PdbInfo expected tag 12"},
      {"empty attachment order", fields_hex(k_carbon, {{19, "01 00"}}), "Z6 q0 chiral0 hyb4 attach0"},
      {"attachment", fields_hex(k_carbon, {{19, "01 01 02 00 01 01 02 52 31"}}), "Z6 q0 chiral0 hyb4 attach1"},
      {"attachment without label", fields_hex(k_carbon, {{19, "01 01 01 00 01"}}),
       "error: Type Attachment expected tag 1"},
      {"attachment label not utf-8", fields_hex(k_carbon, {{19, "01 01 02 00 01 01 01 FF"}}),
       "error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"element 200 decodes", fields_hex(k_carbon, {{0, "C8"}}), "Z200 q0 chiral0 hyb4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome<AtomRecord>(c.hex, read_atom_record, atom_text), c.expected);
  }
  // Entries in descending tag order read the same, and a repeated tag keeps its second value.
  std::vector<std::pair<int, std::string>> reversed(k_carbon.rbegin(), k_carbon.rend());
  // The extra charge of 5 goes in front and the usual 00 comes later, so q0 in the result proves
  // that the later entry won; q5 would mean the first was kept. record_hex counts 21 entries, the
  // repeat included.
  reversed.insert(reversed.begin(), {1, "05"});
  EXPECT_EQ(outcome<AtomRecord>(record_hex(reversed), read_atom_record, atom_text), "Z6 q0 chiral0 hyb4");
}

// The worked example: a superatom over atoms 1 and 2 with crossing bond 0 and the label "abc".
const std::map<int, std::string> k_superatom = {
    {0, "00"},    {1, "00"},          {2, "00"},  {3, "01 00"}, {5, "02 01 02"},
    {6, "01 00"}, {7, "01 02 00 00"}, {8, "00"},  {9, "00"},    {10, "01 03 61 62 63"},
    {11, "00"},   {12, "00"},         {13, "00"}, {14, "00"},   {15, "00"},
    {16, "00"},   {17, "00"},         {18, "00"}, {19, "00"},   {20, "00"},
    {21, "00"},   {22, "00"},         {23, "00"}, {24, "00"}};

// Shows the names of kind, role and connection, so the mapping from archive number to model value
// is tested along with the decoding. The text of a generic kind appears in brackets even when
// empty, as in "Generic()".
std::string sgroup_text(const SGroupRecord& s) {
  const model::SubstanceGroup& g = s.group;
  std::string out = std::string(model::name(g.kind.tag));
  if (g.kind.tag == model::SubstanceGroupKind::Tag::Generic)
    out += "(" + std::string(g.kind.generic_value.view()) + ")";
  out += " atoms" + std::to_string(g.atoms.size()) + " roles" + std::to_string(s.bond_roles.size());
  // The first role stands for the list, which suffices because the cases hold a single pair. The
  // emptiness check has to come first, as indexing an empty vector is undefined.
  if (!s.bond_roles.empty()) out += std::string(" ") + std::string(model::name(s.bond_roles[0].second));
  if (g.label) out += " label " + std::string(g.label->view());
  if (g.connection) {
    out += std::string(" connection ") + std::string(model::name(g.connection->tag));
    if (!g.connection->unknown_value.empty()) out += "(" + std::string(g.connection->unknown_value.view()) + ")";
  }
  return out;
}

// An atom's property list in the form most ranked atoms have is read as that form; every other
// list, near misses included, is read entry by entry, and a list that cannot be read fails as it
// always did.
TEST(ArchiveRecords, RankedAtomPropertyLists) {
  // One property entry: a name of 0F, that is 15, letters, then a value of alternative 06 with one
  // text of 8 letters, then the computed flag 00. The list length is not part of it; each case
  // writes that byte itself.
  const std::string list =
      "03 00 0F 5F 5F 63 6F 6D 70 75 74 65 64 50 72 6F 70 73 01 06 01 08 5F 43 49 50 52 61 6E 6B 02 00 ";
  // The value is spliced in as raw bytes after the UInt marker 02, which lets a case choose an
  // unusual encoding of the same number.
  const auto rank = [](const std::string& value, const std::string& computed = "00") {
    return "03 00 08 5F 43 49 50 52 61 6E 6B 01 02 " + value + " 02 " + computed + " ";
  };
  // The value here is a zigzag Int, so 02 means 1 and 04 means 2. The first is what the ranked
  // form accepts as "possible"; the second sends the list down the general path.
  const auto flag = [](const std::string& value) {
    return "03 00 12 5F 43 68 69 72 61 6C 69 74 79 50 6F 73 73 69 62 6C 65 01 01 " + value + " 02 00 ";
  };
  // Prints the general entries and the ranked form one after the other. If a reader filled both,
  // or left one behind from an earlier tag 16, both would appear and the comparison would fail.
  const auto show = [](const AtomRecord& a) {
    std::string out = property_list_text(a.props);
    if (a.ranked_props)
      out += "ranked " + std::to_string(a.ranked_props->rank) + (a.ranked_props->possible ? " possible" : "");
    return out;
  };
  const std::string general = "01 03 00 01 61 01 01 0A 02 00";
  struct Case {
    std::string what;
    std::string props;
    std::string expected;
  };
  // AC 02 is 44 plus 2 times 128, or 300. 85 00 is 5 with a needless second byte, and is still
  // accepted as the ranked form. A fifth byte of 8F asks for a sixth, which is more than 32 bits
  // can use, so it fails. A computed rank, swapped entries or a list without a rank are valid
  // lists of another form and must come back entry by entry. In the last two cases the later list
  // replaces the earlier one, whichever form each has.
  const Case cases[] = {
      {"rank 5", "02 " + list + rank("05"), "ranked 5"},
      {"rank of two bytes", "02 " + list + rank("AC 02"), "ranked 300"},
      {"largest rank", "02 " + list + rank("FF FF FF FF 0F"), "ranked 4294967295"},
      {"rank not minimally written", "02 " + list + rank("85 00"), "ranked 5"},
      {"possible centre", "03 " + list + rank("07") + flag("02"), "ranked 7 possible"},
      {"flag of another value", "03 " + list + rank("07") + flag("04"),
       "__computedProps=StringVector 1;_CIPRank=UInt 7;_ChiralityPossible=Int 2;"},
      {"rank flagged computed", "02 " + list + rank("05", "01"),
       "__computedProps=StringVector 1;_CIPRank=UInt 5 computed;"},
      {"rank before the list", "02 " + rank("05") + list, "_CIPRank=UInt 5;__computedProps=StringVector 1;"},
      {"list alone", "01 " + list, "__computedProps=StringVector 1;"},
      {"rank of more than five bytes", "02 " + list + rank("FF FF FF FF 8F"), "error: Bits overflow"},
      {"general list after the ranked form", "02 " + list + rank("05") + " 10 " + general, "a=Int 5;"},
      {"ranked form after a general list", general + " 10 02 " + list + rank("05"), "ranked 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A repeated tag 16 is written after the record's other fields, so the count grows by one.
    const bool repeated = c.what.find(" after ") != std::string::npos;
    // The case names matter to the code: " after " in a name marks a value that carries a second
    // tag 16, written as 10 in hex, inside it. Keep that word out of the names of other cases.
    std::string hex = fields_hex(k_carbon, {{16, c.props}});
    // fields_hex knows of 20 entries and writes 14. The second tag 16 is hidden in the value of
    // the first, so the count has to become 15, which is 21, or the reader would stop one entry
    // early.
    if (repeated) hex.replace(0, 2, "15");
    EXPECT_EQ(outcome<AtomRecord>(hex, read_atom_record, std::function<std::string(const AtomRecord&)>(show)),
              c.expected);
  }
  // The form's deepest name is six levels below the list: the nesting limit applies to it as to
  // the entries read one by one.
  const auto bytes = hex_bytes(fields_hex(k_carbon, {{16, "02 " + list + rank("05")}}));
  // Seven levels are just enough and six are one too few, so the pair pins the limit from both
  // sides. A shortcut for the ranked form that didn't count its levels would pass with 7 and be
  // caught with 6.
  for (const std::uint32_t limit : {7u, 6u}) {
    SCOPED_TRACE(limit);
    StorageReader r(bytes, limit);
    auto a = read_atom_record(r);
    if (limit == 7) {
      // An assertion that ends the test is needed here, because the next line dereferences the
      // result, which holds no record after a failure.
      ASSERT_TRUE(a) << a.error().message();
      EXPECT_EQ(show(*a), "ranked 5");
    } else {
      ASSERT_FALSE(a);
      EXPECT_EQ(a.error().message(), StorageError(StorageError::RecursionLimit{6}).message());
    }
  }
}

// The base record reads: kind 01 with an empty entry count 00, two atoms 1 and 2, and one bond
// role written as a pair, 02 00 00, for bond 0 and role Crossing. It has no tag 4, since the
// format skips that number and refuses it.
TEST(ArchiveRecords, SubstanceGroupRecords) {
  struct Case {
    std::string what;
    std::string hex;
    std::string_view expected;
  };
  // Too few and too many elements fail differently. Here the 02 announces two points of three
  // values where a bracket needs three, and the length is reported. In the next string the 03
  // points are right, but the first point announces 04 values, and the fixed array runs out of
  // room.
  const std::string bracket_2 = "01 03 00 01 02 03 00 00 00 03 00 00 00";  // a bracket of two points
  const std::string point_4 = "01 03 00 01 03 04 00 00 00 00";             // a point of four values
  // A kind without data still carries an entry count, which must be 00: "05 00" is Copolymer and
  // "05 01" fails. Kind 0E, the highest, is followed by a text instead. A connection works the
  // same way after its presence byte: 01 00 is HeadToTail, 03 and a text is Unknown. A role pair
  // is checked for its length as well, so one element and three elements both fail. The cstate
  // case changes nothing in the text; it shows that its bytes are read to the end.
  const Case cases[] = {
      {"worked example", fields_hex(k_superatom, {}), "Superatom atoms2 roles1 Crossing label abc"},
      {"no label", fields_hex(k_superatom, {{10, "00"}}), "Superatom atoms2 roles1 Crossing"},
      {"generic", fields_hex(k_superatom, {{3, "0E 03 61 62 63"}}), "Generic(abc) atoms2 roles1 Crossing label abc"},
      {"generic without text", fields_hex(k_superatom, {{3, "0E 00"}}), "Generic() atoms2 roles1 Crossing label abc"},
      {"copolymer", fields_hex(k_superatom, {{3, "05 00"}}), "Copolymer atoms2 roles1 Crossing label abc"},
      {"unit kind with an entry", fields_hex(k_superatom, {{3, "05 01"}}),
       "error: Caller did not decode all available map entries"},
      {"kind 15", fields_hex(k_superatom, {{3, "0F"}}), "error: Type SGroupKindRecord received invalid variant tag 15"},
      {"tag 4", fields_hex(k_superatom, {{4, "00"}}), "error: Type SGroup is missing invalid field tag 4"},
      {"entry count 0", "00", "error: Type SGroup expected tag 0"},
      {"no tag 24", fields_hex(k_superatom, {}, {24}), "error: Type SGroup expected tag 24"},
      {"head to tail", fields_hex(k_superatom, {{11, "01 01 00"}}),
       "Superatom atoms2 roles1 Crossing label abc connection HeadToTail"},
      {"unknown connection", fields_hex(k_superatom, {{11, "01 03 03 61 62 63"}}),
       "Superatom atoms2 roles1 Crossing label abc connection Unknown(abc)"},
      {"connection presence 02", fields_hex(k_superatom, {{11, "02"}}), "Superatom atoms2 roles1 Crossing label abc"},
      {"connection 4", fields_hex(k_superatom, {{11, "01 04"}}),
       "error: Type ConnectionRecord received invalid variant tag 4"},
      {"bracket 4", fields_hex(k_superatom, {{13, "01 04"}}),
       "error: Type BracketRecord received invalid variant tag 4"},
      {"contained", fields_hex(k_superatom, {{7, "01 02 00 01"}}), "Superatom atoms2 roles1 Contained label abc"},
      {"role pair of one", fields_hex(k_superatom, {{7, "01 01 00"}}), "error: No remaining elements"},
      {"role pair of three", fields_hex(k_superatom, {{7, "01 03 00 00 00"}}),
       "error: Caller did not decode all available map entries"},
      {"role 2", fields_hex(k_superatom, {{7, "01 02 00 02"}}),
       "error: Type BondRoleRecord received invalid variant tag 2"},
      {"bracket of two points", fields_hex(k_superatom, {{17, bracket_2}}),
       "error: Array with length 2 does not have the expected 3 number of elements"},
      {"point of four values", fields_hex(k_superatom, {{17, point_4}}),
       "error: Out of capacity when constructing array"},
      {"group data without tag 7", fields_hex(k_superatom, {{18, "01 07 00 00 01 00 02 00 03 00 04 00 05 00 06 00"}}),
       "error: Type GroupData expected tag 7"},
      {"attach point without tag 3", fields_hex(k_superatom, {{19, "01 03 00 01 01 00 02 00"}}),
       "error: Type AttachPoint expected tag 3"},
      {"cstate", fields_hex(k_superatom, {{20, "01 02 00 00 01 03 00 00 00"}}),
       "Superatom atoms2 roles1 Crossing label abc"},
      {"label not utf-8", fields_hex(k_superatom, {{10, "01 01 FF"}}),
       "error: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome<SGroupRecord>(c.hex, read_sgroup_record, sgroup_text), c.expected);
  }
}

// Twelve fields, each a single 00 for an empty list or an absent value. Written out, this is the
// same record as the "smallest" case spells by hand.
const std::map<int, std::string> k_empty_state = {{0, "00"}, {1, "00"}, {2, "00"}, {3, "00"}, {4, "00"},  {5, "00"},
                                                  {6, "00"}, {7, "00"}, {8, "00"}, {9, "00"}, {10, "00"}, {11, "00"}};

// A bond record from 0 to 1 with the given field values.
std::string bond_hex(const std::map<int, std::string>& changes, std::vector<int> dropped = {}) {
  // The default order 01 is Single. Tag 11, the stereo list, is not among the defaults because a
  // bond may omit it, whereas leaving out tag 10 is an error.
  return fields_hex({{0, "00"},
                     {1, "01"},
                     {2, "01"},
                     {3, "00"},
                     {4, "00"},
                     {5, "00"},
                     {6, "00"},
                     {7, "00"},
                     {8, "00"},
                     {9, "00"},
                     {10, "00"}},
                    changes, dropped);
}

// Adapts read_molecule_state to the one-argument form that outcome calls. That function expects
// the entry count to have been read already, so the count is taken and the level entered here
// first.
SResult<MoleculeStateRecord> read_state(StorageReader& r) {
  QM_TRY(std::uint64_t count, r.u64());
  QM_TRY_VOID(r.enter());
  return read_molecule_state(r, count);
}

// Passes order and direction through the conversion from archive numbers before looking up their
// names. The enum value is the index into the name table, so the table's order must match the
// enum's.
std::string state_text(const MoleculeStateRecord& m) {
  std::string out = "atoms" + std::to_string(m.atoms.size()) + " bonds" + std::to_string(m.bonds.size());
  out += m.source_conformer_order ? " order" : " no order";
  for (const BondRecord& b : m.bonds) {
    out += " order=" +
           std::string(types::k_bond_order_names[static_cast<std::size_t>(bond_order_from_archive(b.order))].name);
    out += " dir=" +
           std::string(
               types::k_bond_direction_names[static_cast<std::size_t>(bond_direction_from_archive(b.direction))].name);
    if (b.stereo_pair) out += " pair";
    if (b.stereo_list) out += " list" + std::to_string(b.stereo_list->size());
  }
  for (const model::StereoGroup& g : m.stereo_groups) out += g.id ? " group id" : " group without id";
  // Reports the row count of the first 2D conformer; the coordinates themselves are not compared.
  if (!m.conformers_2d.empty()) out += " c2 rows" + std::to_string(m.conformers_2d[0].coords.size());
  return out;
}

TEST(ArchiveRecords, MoleculeStateRecords) {
  struct Case {
    std::string what;
    std::string hex;
    std::string_view expected;
  };
  // Tag 1 is the bond list, so the leading 01 is its length and the bond record follows as its one
  // element.
  const auto with_bond = [](const std::string& bond) { return fields_hex(k_empty_state, {{1, "01 " + bond}}); };
  // Numbers are hex: order 0E is 14, Dative; 12 is 18, Hydrogen; 16 is 22, one that is refused.
  // Tag 5 may be missing and then reads as no source order, while tag 4 is required. The stereo
  // pair 01 02 04 07 is present, two long, atoms 4 and 7. The reader accepts a bond with both
  // stereo forms, and bonds or a source order in a state without atoms, so such consistency is not
  // checked at this level. In the last case the rows 00 and 07 both count as absent, one byte
  // each.
  const Case cases[] = {
      {"smallest", "0C 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00",
       "atoms0 bonds0 no order"},
      {"no tag 5", fields_hex(k_empty_state, {}, {5}), "atoms0 bonds0 no order"},
      {"source order present", fields_hex(k_empty_state, {{5, "01 02 02 03"}}), "atoms0 bonds0 order"},
      {"no tag 4", fields_hex(k_empty_state, {}, {4}), "error: Type MoleculeState expected tag 4"},
      {"tag 12", fields_hex(k_empty_state, {{12, "00"}}), "error: Type MoleculeState is missing invalid field tag 12"},
      {"dative", with_bond(bond_hex({{2, "0E"}})), "atoms0 bonds1 no order order=Dative dir=None"},
      {"hydrogen", with_bond(bond_hex({{2, "12"}})), "atoms0 bonds1 no order order=Hydrogen dir=None"},
      {"order 22", with_bond(bond_hex({{2, "16"}})), "error: Type BondOrderRecord received invalid variant tag 22"},
      {"stereo 8", with_bond(bond_hex({{3, "08"}})), "error: Type BondStereoRecord received invalid variant tag 8"},
      {"direction 3", with_bond(bond_hex({{4, "03"}})), "atoms0 bonds1 no order order=Single dir=EndUpRight"},
      {"direction 4", with_bond(bond_hex({{4, "04"}})), "atoms0 bonds1 no order order=Single dir=EndDownRight"},
      {"direction 7", with_bond(bond_hex({{4, "07"}})),
       "error: Type BondDirectionRecord received invalid variant tag 7"},
      {"stereo pair", with_bond(bond_hex({{7, "01 02 04 07"}})), "atoms0 bonds1 no order order=Single dir=None pair"},
      {"stereo list", with_bond(bond_hex({{11, "01 03 01 02 03"}})),
       "atoms0 bonds1 no order order=Single dir=None list3"},
      {"both forms decode", with_bond(bond_hex({{7, "01 02 04 07"}, {11, "01 00"}})),
       "atoms0 bonds1 no order order=Single dir=None pair list0"},
      {"bond without tag 10", with_bond(bond_hex({}, {10})), "error: Type BondRecord expected tag 10"},
      {"stereo group without id", fields_hex(k_empty_state, {{7, "01 05 00 00 01 00 02 01 03 00 04 00"}}),
       "atoms0 bonds0 no order group without id"},
      {"stereo kind 3", fields_hex(k_empty_state, {{7, "01 05 00 00 01 00 02 03 03 00 04 00"}}),
       "error: Type StereoGroupKindRecord received invalid variant tag 3"},
      {"conformer point of three", fields_hex(k_empty_state, {{2, "01 03 00 00 01 01 03 00 00 00 02 00"}}),
       "error: Out of capacity when constructing array"},
      {"conformer point of one", fields_hex(k_empty_state, {{2, "01 03 00 00 01 01 01 00 02 00"}}),
       "error: Array with length 1 does not have the expected 2 number of elements"},
      {"conformer rows", fields_hex(k_empty_state, {{2, "01 03 00 00 01 02 02 00 00 02 00 00 02 00"}}),
       "atoms0 bonds0 no order c2 rows2"},
      {"dimension 0", fields_hex(k_empty_state, {{4, "01 00"}}),
       "error: Type DimensionRecord received invalid variant tag 0"},
      {"target 2", fields_hex(k_empty_state, {{11, "01 03 00 02 01 00 02 00"}}),
       "error: Type PropertyTargetRecord received invalid variant tag 2"},
      {"row presence byte 00", fields_hex(k_empty_state, {{11, "01 03 00 00 01 00 02 02 00 07"}}),
       "atoms0 bonds0 no order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Errors from the count, the state and its nested bonds arrive through the same path, so the
    // type named in the message is what tells the level at which reading failed.
    EXPECT_EQ(outcome<MoleculeStateRecord>(c.hex, read_state, state_text), c.expected);
  }
}

}  // namespace records_test
}  // namespace quillmere::io::archive
