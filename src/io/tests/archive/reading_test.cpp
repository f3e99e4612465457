// Archive reading: input recognition, the container and section rules, the version-2 road, the
// state assembly with its limits and model checks, and the derived state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive.hpp"
#include "quillmere/io/archive_records.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace reading_test {

using test::hex_string;

constexpr std::string_view k_manifest =
    "04 00 0B 30 2E 35 2E 30 2D 72 63 2E 31 35 01 0D 71 6D 2D 73 74 6F 72 61 67 65 2D 76 31 02 01 03 01";
// A leading count is followed by key and value pairs with the keys in ascending order. The table
// below relies on this shape when it drops key 3 or supplies an unknown key 4.
constexpr std::string_view k_empty_state = "0C 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00";
constexpr std::string_view k_empty_derived = "04 00 00 01 00 02 00 03 00";

// The defaults are what an archive 2 block must have: flagged required, codec 2, version 1. The
// braces run id, payload, flags, codec, version, which is not the order on the wire, so {9, "zz",
// 0, 7, 5} is an optional section with codec 7 and version 5.
struct Section {
  std::uint16_t id;
  std::string payload;  // raw bytes
  std::uint8_t flags = 1;
  std::uint8_t codec = 2;
  std::uint16_t version = 1;
};

// Low byte first, so 1025, or 0x0401, is written as 01 04.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Writes a 14-byte header, made of the magic, both version numbers and the section count, then a
// 10-byte frame in front of each payload. The count and the lengths are taken from the arguments
// and are therefore always right; tests that need wrong ones edit the finished bytes. The magic is
// given with an explicit length because it contains NUL bytes, at which a plain literal would end.
std::string archive(const std::vector<Section>& sections, std::uint16_t major = 2, std::uint16_t minor = 0,
                    std::string_view magic = std::string_view("QUILLM\0\0", 8)) {
  std::string out(magic);
  put16(out, major);
  put16(out, minor);
  put16(out, static_cast<std::uint16_t>(sections.size()));
  for (const Section& s : sections) {
    put16(out, s.id);
    put16(out, s.version);
    out.push_back(static_cast<char>(s.flags));
    out.push_back(static_cast<char>(s.codec));
    const auto n = static_cast<std::uint32_t>(s.payload.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out += s.payload;
  }
  return out;
}

Section manifest() { return {1, hex_string(k_manifest)}; }
Section state() { return {2, hex_string(k_empty_state)}; }
Section derived() { return {3, hex_string(k_empty_derived)}; }

// Success also reports the atom count, so a row shows that the expected molecule was read and not
// merely that nothing failed.
std::string read_outcome(std::string_view bytes) {
  auto r = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!r) return std::string(r.error().kind()) + ": " + r.error().message();
  return "ok " + std::to_string(r->topology.atom_count()) + " atoms";
}

TEST(ArchiveReading, ContainerAndSectionRules) {
  const std::string good = archive({manifest(), state(), derived()});
  std::string manifest_bad_codec = hex_string(k_manifest);
  // One letter of the codec name changes and its length does not, so the manifest still decodes
  // and is refused for its content.
  manifest_bad_codec[17] = 'X';  // "qm-Xtorage-v1"
  std::string header_1025 = archive({});
  // Bytes 12 and 13 of the header hold the section count, low byte first. The archive has no
  // sections behind it, yet 1025 is refused as a count, which shows that the limit is checked
  // before any section is read.
  header_1025[12] = 0x01;
  header_1025[13] = 0x04;
  std::string header_1024 = header_1025;
  // A count of 0x0400, or 1024, is the largest one accepted, so this input gets past the limit and
  // fails on the first section it cannot find.
  header_1024[12] = 0x00;
  // The bytes end right after the flags of the first section. The flags are judged before the
  // codec is read; if both were read first, this would be reported as a short read.
  std::string flags_cut =
      archive({}).substr(0, 12) + std::string("\x01\x00", 2) + std::string("\x09\x00\x01\x00\x02", 5);
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // Several rows fix which error wins when two apply. A bad manifest is reported ahead of a
  // missing state, and with both sections gone the manifest is the one named. Repeats are refused
  // even for an unknown optional id. The unknown sections that are passed over carry an odd codec
  // and version, so neither is looked at for them.
  const Case cases[] = {
      {"empty molecule", good, "ok 0 atoms"},
      {"sections 3, 1, 2", archive({derived(), manifest(), state()}), "ok 0 atoms"},
      {"optional unknown section", archive({manifest(), {9, "zz", 0, 7, 5}, state(), derived()}), "ok 0 atoms"},
      {"optional unknown section last", archive({manifest(), state(), derived(), {9, "zz", 0, 7, 5}}), "ok 0 atoms"},
      // The writer's layout ends with the check: four optional bytes there under another id are a
      // check whose id was damaged, not a section to pass over.
      {"the check under another id", archive({manifest(), state(), derived(), {9, "abcd", 0, 0}}),
       "MissingRequiredSection: missing required archive section: 4"},
      {"required unknown section", archive({manifest(), {9, "", 1}, state(), derived()}),
       "UnknownRequiredSection: unknown required archive section: 9"},
      {"unknown section twice", archive({{9, "", 0}, {9, "", 0}, manifest(), state(), derived()}),
       "DuplicateSection: duplicate archive section: 9"},
      {"manifest twice", archive({manifest(), manifest(), state(), derived()}),
       "DuplicateSection: duplicate archive section: 1"},
      {"version 2.1", archive({manifest(), state(), derived()}, 2, 1),
       "UnsupportedArchiveVersion: unsupported archive version: 2.1"},
      {"version 1.4", archive({}, 1, 4, "QUILLPKL"), "UnsupportedArchiveVersion: unsupported archive version: 1.4"},
      {"magic and too little header", std::string("QUILLM\0\0\x02\x00\x00", 11),
       "UnexpectedEof: unexpected end of data while reading pickle"},
      {"section count 1025", header_1025, "InvalidArchive: invalid archive: unreasonable section count: 1025"},
      {"section count 1024", header_1024, "UnexpectedEof: unexpected end of data while reading pickle"},
      {"flags 2, codec cut off", flags_cut, "InvalidArchive: invalid archive: unknown section flags"},
      {"payload cut", good.substr(0, good.size() - 1), "UnexpectedEof: unexpected end of data while reading pickle"},
      {"byte after the last payload", good + "x",
       "InvalidArchive: invalid archive: trailing bytes after archive sections: 1"},
      {"no sections", archive({}), "MissingRequiredSection: missing required archive section: 1"},
      {"neither manifest nor state", archive({derived()}),
       "MissingRequiredSection: missing required archive section: 1"},
      {"bad codec name and no state", archive({{1, manifest_bad_codec}, derived()}),
       "InvalidArchive: invalid archive: archive 2 metadata disagrees with block contract"},
      {"no derived state", archive({manifest(), state()}),
       "MissingRequiredSection: missing required archive section: 3"},
      {"section not flagged required", archive({{1, hex_string(k_manifest), 0}, state(), derived()}),
       "InvalidArchive: invalid archive: archive 2 required block flag absent"},
      {"section codec 1", archive({manifest(), {2, hex_string(k_empty_state), 1, 1}, derived()}),
       "InvalidArchive: invalid archive: archive 2 block codec mismatch"},
      {"section version 2", archive({manifest(), state(), {3, hex_string(k_empty_derived), 1, 2, 2}}),
       "UnsupportedSectionVersion: unsupported archive section 3 version: 2"},
      {"stray byte after the state", archive({manifest(), {2, hex_string(k_empty_state) + "x"}, derived()}),
       "InvalidArchive: invalid archive: archive 2 decode: Trailing input"},
      {"manifest key 4", archive({{1, hex_string("01 04 00")}, state(), derived()}),
       "InvalidArchive: invalid archive: archive 2 decode: Type Metadata is missing invalid field tag 4"},
      {"derived state without key 3", archive({manifest(), state(), {3, hex_string("03 00 00 01 00 02 00")}}),
       "InvalidArchive: invalid archive: archive 2 decode: Type DerivedState expected tag 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_outcome(c.bytes), c.expected);
  }
}

// Each older form goes down its own road: a raw4 payload is cut off inside its bond count, while
// the same bytes after any other first byte are a legacy payload of an unknown version.
TEST(ArchiveReading, SendsOlderFormsDownTheirRoads) {
  struct Case {
    std::string bytes;
    std::string_view expected;
  };
  // A container is recognised only by its full eight-byte magic. "QUILLM" and "QUILLPK" are too
  // short for that, so their first byte is taken as a legacy version: 'Q' is 81. "QUILLPKL" with
  // one more byte is a container whose header is cut off.
  const Case cases[] = {
      {"", "UnexpectedEof: unexpected end of data while reading pickle"},
      {std::string("\x04\x00\x00\x00\x00\x00\x00", 7), "UnexpectedEof: unexpected end of data while reading pickle"},
      {std::string("\x05\x00\x00\x00\x00\x00\x00", 7), "UnsupportedVersion: unsupported pickle version: 5"},
      {"QUILLM", "UnsupportedVersion: unsupported pickle version: 81"},
      {"QUILLPK", "UnsupportedVersion: unsupported pickle version: 81"},
      {"QUILLPKL\x01", "UnexpectedEof: unexpected end of data while reading pickle"},
      {archive({}, 1, 2, "QUILLPKL"), "MissingRequiredSection: missing required archive section: 1"},
  };
  for (const Case& c : cases) {
    // The trace is in hex because the inputs contain NUL and other unprintable bytes.
    SCOPED_TRACE(test::to_hex(c.bytes));
    EXPECT_EQ(read_outcome(c.bytes), c.expected);
  }
}

TEST(ArchiveReading, ByteLimitComesBeforeParsing) {
  std::string big = archive({manifest(), state(), derived()});
  // The input still begins with a complete archive, so the parser would have complained about
  // trailing bytes; getting the limit message shows that the size is tested first.
  big.resize(k_archive_byte_limit + 1, '\0');
  EXPECT_EQ(read_outcome(big), "InvalidArchive: invalid archive: archive 2 byte limit exceeded");
  // Exactly the limit is allowed, and parsing then finds the padding. The archive itself takes 111
  // bytes: 14 of header, three frames of 10, and payloads of 33, 25 and 9.
  big.resize(k_archive_byte_limit);
  EXPECT_EQ(read_outcome(big), "InvalidArchive: invalid archive: trailing bytes after archive sections: " +
                                   std::to_string(k_archive_byte_limit - 111));
}

// ---- assembly ----------------------------------------------------------------------------------

AtomRecord carbon() {
  AtomRecord a;
  a.element = 6;
  return a;
}

BondRecord single(std::uint64_t a, std::uint64_t b) {
  BondRecord r;
  r.begin = a;
  r.end = b;
  r.order = 1;
  return r;
}

// The value is always the integer 1, which matters where a key is expected to hold something other
// than an integer.
PropertyRecord prop(std::string name, bool computed = false) {
  return {std::move(name), model::PropertyValue::of_int(1), computed};
}

MoleculeStateRecord ethane() {
  MoleculeStateRecord m;
  m.atoms = {carbon(), carbon()};
  m.bonds = {single(0, 1)};
  return m;
}

// Takes both records by value, since assembly consumes them. An omitted derived record stands for
// a molecule with no derived state.
std::string assembled(MoleculeStateRecord m, DerivedStateRecord d = {}) {
  auto r = assemble_molecule_state(std::move(m), std::move(d));
  if (!r) return std::string(r.error().kind()) + ": " + r.error().message();
  return "ok";
}

TEST(ArchiveAssembly, RefusesWhatTheModelRefuses) {
  struct Case {
    std::string_view what;
    MoleculeStateRecord state;
    std::string_view expected;
  };
  std::vector<Case> cases;
  // Every row starts from a fresh ethane and applies its own change to it, so rows cannot affect
  // each other. The first row changes nothing and proves that the base is accepted.
  auto add = [&](std::string_view what, auto change, std::string_view expected) {
    MoleculeStateRecord m = ethane();
    change(m);
    cases.push_back({what, std::move(m), expected});
  };
  add("ethane", [](MoleculeStateRecord&) {}, "ok");
  // 118 is the highest element number accepted, and the next row shows 119 refused.
  add("element 118", [](MoleculeStateRecord& m) { m.atoms[0].element = 118; }, "ok");
  add(
      "element 119", [](MoleculeStateRecord& m) { m.atoms[0].element = 119; },
      "InvalidEnumValue: invalid enum value: 119 for Element");
  // The computed mark is not part of the key: "a" plain and "a" computed still collide.
  add(
      "repeated atom key", [](MoleculeStateRecord& m) { m.atoms[0].props = {prop("a"), prop("a", true)}; },
      "InvalidArchive: invalid archive: duplicate property key");
  add(
      "repeated bond key", [](MoleculeStateRecord& m) { m.bonds[0].props = {prop("a"), prop("a")}; },
      "InvalidArchive: invalid archive: duplicate property key");
  add(
      "empty computed atom key", [](MoleculeStateRecord& m) { m.atoms[0].props = {prop("", true)}; },
      "InvalidMolecule: invalid molecule state after unpickling: atom property key cannot be empty");
  add(
      "empty bond key", [](MoleculeStateRecord& m) { m.bonds[0].props = {prop("")}; },
      "InvalidMolecule: invalid molecule state after unpickling: bond property key cannot be empty");
  // Marking "b" computed means adding its name to the list kept under "__computedProps". Here that
  // key already holds an integer, so there is no list to add to.
  add(
      "computed list of the wrong kind",
      [](MoleculeStateRecord& m) { m.atoms[0].props = {prop("__computedProps"), prop("b", true)}; },
      "InvalidMolecule: invalid molecule state after unpickling: computed property list has the wrong value kind: Int");
  // emplace() makes the list present but empty, which is refused, while an absent list is fine.
  add(
      "empty attachment order", [](MoleculeStateRecord& m) { m.atoms[0].attachments.emplace(); },
      "InvalidMolecule: invalid molecule state after unpickling: template attachment order must contain at least one "
      "entry");
  // Targets have to be unique even when the labels differ, as "R1" and "R2" do here.
  add(
      "repeated attachment target", [](MoleculeStateRecord& m) { m.atoms[0].attachments = {{{1, "R1"}, {1, "R2"}}}; },
      "InvalidMolecule: invalid molecule state after unpickling: template attachment entry 1 repeats target 1 from "
      "entry 0");
  add(
      "both stereo forms",
      [](MoleculeStateRecord& m) {
        // A bond may state its stereo atoms as a pair or as a list, not both. The list counts as
        // stated even though it is empty.
        m.bonds[0].stereo_pair = {{0, 1}};
        m.bonds[0].stereo_list.emplace();
      },
      "InvalidMolecule: invalid molecule state after unpickling: conflicting bond stereo reference representations");
  add(
      "bond end out of range", [](MoleculeStateRecord& m) { m.bonds[0].end = 5; },
      "InvalidMolecule: invalid molecule state after unpickling: invalid bond endpoint in bond 0: end atom 5 is out "
      "of range for 2 atoms");
  add(
      "role of a bond outside the group",
      [](MoleculeStateRecord& m) {
        SGroupRecord s;
        // The group lists no bonds, so a role for bond 0 refers to a bond outside it, although the
        // molecule has that bond.
        s.bond_roles = {{0, model::SGroupBondRole::Crossing}};
        m.substance_groups.push_back(std::move(s));
      },
      "InvalidArchive: invalid archive: invalid or duplicate SGroup role");
  add(
      "second role of a bond",
      [](MoleculeStateRecord& m) {
        SGroupRecord s;
        // Bond 0 is a member this time, so the first role is accepted and the second one for the
        // same bond is what gets refused.
        s.group.bonds = {BondId{0}};
        s.bond_roles = {{0, model::SGroupBondRole::Crossing}, {0, model::SGroupBondRole::Contained}};
        m.substance_groups.push_back(std::move(s));
      },
      "InvalidArchive: invalid archive: invalid or duplicate SGroup role");
  add(
      "empty group property key",
      [](MoleculeStateRecord& m) {
        SGroupRecord s;
        s.props = {{"", model::PropertyValue::of_int(1)}};
        m.substance_groups.push_back(std::move(s));
      },
      "InvalidMolecule: invalid molecule state after unpickling: property key must not be empty");
  add(
      "short 2D conformer", [](MoleculeStateRecord& m) { m.conformers_2d.push_back({0, {{0, 0}}, {}}); },
      "DataLengthMismatch: data length mismatch: expected 2, got 1");
  add(
      "repeated conformer key",
      [](MoleculeStateRecord& m) { m.conformers_3d.push_back({0, {{}, {}}, true, {{"k", "a"}, {"k", "b"}}}); },
      "InvalidArchive: invalid archive: duplicate text property key");
  add(
      "repeated molecule key", [](MoleculeStateRecord& m) { m.props = {prop("a", true), prop("a")}; },
      "InvalidArchive: invalid archive: duplicate molecule property");
  add(
      "empty molecule key", [](MoleculeStateRecord& m) { m.props = {prop("")}; },
      "InvalidMolecule: invalid molecule state after unpickling: property key must not be empty");
  // The stated order names one 2D conformer while the molecule has none, so the counts 1 and 0
  // disagree with 0 and 0.
  add(
      "source order against conformers",
      [](MoleculeStateRecord& m) { m.source_conformer_order = std::vector{types::CoordinateDimension::TwoD}; },
      "InvalidMolecule: invalid molecule state after unpickling: source conformer order contains 1 2D and 0 3D "
      "entries; expected 0 and 0");
  // The loop variable is not const because each state is moved into the assembly.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(assembled(std::move(c.state)), c.expected);
  }
}

// A bond row holds its ends in 32 bits; an archive states them in 64. An end past 32 bits must be
// refused by its stated value, as validation reports it, never read as its truncation (each one
// here truncates to an atom the molecule has).
TEST(ArchiveAssembly, RefusesBondEndsPastThirtyTwoBitsAsStated) {
  // The value is 4294967296, whose low 32 bits are 0, so wide + 1 would truncate to atom 1 and
  // wide + 2 to atom 2.
  constexpr std::uint64_t wide = std::uint64_t{1} << 32;
  struct Case {
    std::string_view what;
    std::vector<BondRecord> bonds;
    std::string_view expected;
  };
  // Both ends of this bond are in range; its empty property key is its sole fault. It serves the
  // final check of this test.
  BondRecord keyless = single(1, 2);
  keyless.props = {prop("")};
  // The rows fix the order of the reports: begin before end within a bond, and the earlier bond
  // before the later one, whether its fault is a narrow value such as 5, a wide one or a repeated
  // pair. Bonds (0, 1) and (1, 0) count as the same pair.
  const std::vector<Case> cases = {
      {"end", {single(0, wide + 1)}, "end atom 4294967297 is out of range for 3 atoms"},
      {"begin, before the end", {single(wide, wide + 1)}, "begin atom 4294967296 is out of range for 3 atoms"},
      {"after a good bond",
       {single(0, 1), single(wide + 2, 1)},
       "invalid bond endpoint in bond 1: begin atom 4294967298 is out of range for 3 atoms"},
      {"an earlier end out of range",
       {single(0, 5), single(0, wide + 1)},
       "invalid bond endpoint in bond 0: end atom 5 is out of range for 3 atoms"},
      {"an earlier repeated pair",
       {single(0, 1), single(1, 0), single(1, wide + 2)},
       "adjacency does not match topology"},
      {"a later end out of range",
       {single(0, wide + 1), single(0, 7)},
       "invalid bond endpoint in bond 0: end atom 4294967297 is out of range for 3 atoms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoleculeStateRecord m;
    // Three atoms make 0, 1 and 2 valid, so a truncated end would pass unnoticed.
    m.atoms = {carbon(), carbon(), carbon()};
    m.bonds = c.bonds;
    const std::string outcome = assembled(std::move(m));
    EXPECT_TRUE(outcome.starts_with("InvalidMolecule: invalid molecule state after unpickling: ")) << outcome;
    // The expected text is only a suffix, because some rows leave out the bond number and the
    // shared start is tested separately.
    EXPECT_TRUE(outcome.ends_with(c.expected)) << outcome;
  }
  // The rows after it are still read, and their own refusals come first.
  MoleculeStateRecord m;
  m.atoms = {carbon(), carbon(), carbon()};
  m.bonds = {single(0, wide + 1), keyless};
  EXPECT_EQ(assembled(std::move(m)),
            "InvalidMolecule: invalid molecule state after unpickling: bond property key cannot be empty");
}

TEST(ArchiveAssembly, ConvertsCodesAndKeepsStoredForms) {
  MoleculeStateRecord m = ethane();
  // A stored isotope of 0 means none and is read as absent, while 13 is kept.
  m.atoms[0].isotope = 0;
  m.atoms[1].isotope = 13;
  m.bonds[0].order = 14;
  m.bonds[0].direction = 3;
  // An empty list without a pair is accepted and reads as a bond with no stereo atoms.
  m.bonds[0].stereo_list.emplace();
  m.atoms[0].props = {prop("c", true), prop("b")};
  auto r = assemble_molecule_state(std::move(m), {});
  ASSERT_TRUE(r) << r.error().message();
  const model::Topology& t = r->topology;
  EXPECT_FALSE(t.atoms()[0].properties.isotope);
  EXPECT_EQ(t.atoms()[1].properties.isotope, 13);
  EXPECT_EQ(t.atoms()[0].properties.source_valence_facts, model::SourceAtomValenceFacts{});
  EXPECT_EQ(t.bonds()[0].order, types::BondOrder::Dative);
  EXPECT_EQ(t.bonds()[0].direction, types::BondDirection::EndUpRight);
  EXPECT_TRUE(t.bonds()[0].stereo_atoms().empty());
  // The computed key is listed first, then stored; the plain one follows.
  const auto entries = t.atoms()[0].properties.props.entries();
  // Two stored properties become three entries, because the list of computed names is an entry
  // itself. The assertion is fatal since the lines after it index into the result.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key.view(), "__computedProps");
  EXPECT_EQ(entries[1].key.view(), "c");
  EXPECT_EQ(entries[2].key.view(), "b");
}

TEST(ArchiveAssembly, AtomLimitComesFirst) {
  MoleculeStateRecord m;
  // The row limit is 1000000, so this is the smallest atom count that is refused.
  m.atoms.resize(k_archive_row_limit + 1);
  m.atoms[0].element = 200;  // never looked at
  EXPECT_EQ(assembled(std::move(m)), "TooManyAtoms: too many atoms: 1000001");
}

// Initialised but with no rings, and with extents equal to ethane's two atoms and one bond, so a
// row can change one field and step over one limit.
RingRecord ring_of_ethane_extent() {
  RingRecord g;
  g.initialized = true;
  g.find_type = 2;
  g.atom_extent = 2;
  g.bond_extent = 1;
  return g;
}

TEST(ArchiveAssembly, DerivedState) {
  struct Case {
    std::string_view what;
    DerivedStateRecord derived;
    std::string_view expected;
  };
  std::vector<Case> cases;
  // The molecule is ethane in every row, so a row varies the derived record alone.
  auto add = [&](std::string_view what, auto change, std::string_view expected) {
    DerivedStateRecord d;
    change(d);
    cases.push_back({what, std::move(d), expected});
  };
  add("empty", [](DerivedStateRecord&) {}, "ok");
  add("bits 24", [](DerivedStateRecord& d) { d.validity_bits = 24; }, "ok");
  add("initialised rings", [](DerivedStateRecord& d) { d.rings = ring_of_ethane_extent(); }, "ok");
  add(
      "smaller extents",
      [](DerivedStateRecord& d) {
        d.rings = ring_of_ethane_extent();
        // The extents are upper bounds, not exact matches: 1 is accepted for a molecule of two
        // atoms.
        d.rings->atom_extent = 1;
      },
      "ok");
  add(
      "larger bond extent",
      [](DerivedStateRecord& d) {
        d.ring_families = ring_of_ethane_extent();
        // Ethane has one bond, so an extent of 2 is one too many. Setting it on the families shows
        // that they are held to the same bound as the rings.
        d.ring_families->bond_extent = 2;
      },
      "InvalidArchive: invalid archive: ring cache extents exceed topology");
  add(
      "uninitialised with a find type",
      [](DerivedStateRecord& d) {
        d.rings = RingRecord{};
        // A present but uninitialised record must be left at its defaults; even a find type counts
        // as content.
        d.rings->find_type = 2;
      },
      "InvalidMolecule: invalid molecule state after unpickling: uninitialized ring state contains materialized data");
  add("uninitialised and empty", [](DerivedStateRecord& d) { d.rings = RingRecord{}; }, "ok");
  add(
      "ring tables of different length",
      [](DerivedStateRecord& d) {
        d.rings = ring_of_ethane_extent();
        // One row of ring atoms stands against no row of ring bonds, and the two tables must have
        // one row per ring each.
        d.rings->atom_rings = core::IndexRows::from_lists({{0, 1}});
      },
      "InvalidMolecule: invalid molecule state after unpickling: ring atom/bond table length mismatch");
  add(
      "too many rings",
      [](DerivedStateRecord& d) {
        d.rings = ring_of_ethane_extent();
        // The limit applies to this table even though there are no rings for it to describe.
        d.rings->num_fused_bonds.resize(k_archive_row_limit + 1);
      },
      "InvalidArchive: invalid archive: archive 2 row limit exceeded");
  // Each of the two lists needs one entry per atom, so a single 4 in the first list is one short
  // for ethane.
  add("valence rows", [](DerivedStateRecord& d) { d.valence = ValenceRecord{{4, 4}, {3, 3}}; }, "ok");
  add(
      "valence rows one short", [](DerivedStateRecord& d) { d.valence = ValenceRecord{{4}, {3, 3}}; },
      "InvalidArchive: invalid archive: valence cache row count differs from topology");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(assembled(ethane(), std::move(c.derived)), c.expected);
  }
  DerivedStateRecord d;
  // 24 is 8 + 16, and assembly sets both legacy flags from those two bits. This keeps bits and
  // flags in step, as native validation demands.
  d.validity_bits = 24;
  auto r = assemble_molecule_state(ethane(), std::move(d));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->derived.legacy_flag_1, 1);
  EXPECT_EQ(r->derived.legacy_flag_2, 1);
}

TEST(ArchiveAssembly, NativeStateValidation) {
  auto base = assemble_molecule_state(ethane(), {});
  ASSERT_TRUE(base);
  struct Case {
    std::string_view what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(NativeStateV2&);
    std::string_view expected;
  };
  const Case cases[] = {
      {"valid", [](NativeStateV2&) {}, "ok"},
      {"short 3D conformer", [](NativeStateV2& s) { s.coordinates.conformers_3d.push_back({7, {{}}, true, {}}); },
       "invalid molecule state after unpickling: 3D conformer 7 has 1 coordinate rows, expected 2"},
      {"bit 8 without its flag", [](NativeStateV2& s) { s.derived.validity_bits = 8; },
       "invalid archive: invalid native derived-validity metadata"},
      {"bits 24 with both flags",
       [](NativeStateV2& s) {
         // The same bits are accepted once both flags are set, whereas 8 without its flag is
         // refused in the row before.
         s.derived.validity_bits = 24;
         s.derived.legacy_flag_1 = s.derived.legacy_flag_2 = 1;
       },
       "ok"},
      {"bits 256", [](NativeStateV2& s) { s.derived.validity_bits = 256; },
       "invalid archive: invalid native derived-validity metadata"},
      {"flags without recorded bits",
       [](NativeStateV2& s) {
         // Without recorded bits there is nothing for the flags to disagree with, so a flag alone
         // is accepted.
         s.derived.validity_bits.reset();
         s.derived.legacy_flag_1 = 1;
       },
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row changes a fresh copy, which keeps `base` valid for the rows after it; the topology
    // has to be copied through clone().
    NativeStateV2 s{base->derived, base->topology.clone(), base->coordinates, base->properties};
    c.change(s);
    auto r = validate_native_state(s);
    // Compares the message without the error kind, so these expected texts lack the prefix that
    // the other tables have.
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.expected);
  }
}

}  // namespace reading_test
}  // namespace quillmere::io::archive
