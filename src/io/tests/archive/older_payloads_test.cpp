// Older archive payloads read on their own: native-state payloads, legacy payloads, derived1 and
// canonical companions, with byte layouts written out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive_older.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace older_payloads_test {

using model::PropertyValue;
using types::PropertyText;

// Little-endian bytes appended field by field.
struct Bytes {
  // Calls only append, so fields land in the order they are chained. Each call returns the builder
  // itself, which lets a chain start from a temporary Bytes{}; it must become a string within the
  // same full expression, as a kept reference would outlive the builder.
  std::string s;
  Bytes& u8(std::uint64_t v) { return le(v, 1); }
  Bytes& u16(std::uint64_t v) { return le(v, 2); }
  Bytes& u32(std::uint64_t v) { return le(v, 4); }
  Bytes& u64(std::uint64_t v) { return le(v, 8); }
  // The bit pattern is written, not a converted number, so 1.5 keeps its fraction and a NaN
  // reaches the reader as a NaN.
  Bytes& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
  // The length counts bytes and no terminator follows: text("ab") appends 02 00 00 00 61 62, and
  // an empty text is four zero bytes.
  Bytes& text(std::string_view t) {
    u32(t.size());
    s += t;
    return *this;
  }
  // No length is written, so this suits records that are already laid out and fragments that are
  // wrong on purpose.
  Bytes& raw(std::string_view t) {
    s += t;
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    s.append(n, '\0');
    return *this;
  }
  Bytes& le(std::uint64_t v, int width) {
    // The lowest byte goes first whatever the host's byte order: u32(1'000'001), which is 0xF4241,
    // gives 41 42 0F 00. Bits above the width are dropped without notice, and a width over 8 would
    // shift by 64 or more, which is undefined.
    for (int i = 0; i < width; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  operator std::string() const { return s; }  // NOLINT: a builder reads as its bytes
};

std::span<const std::uint8_t> view(const std::string& s) {
  // The span borrows the string. A temporary passed here lives until the end of the full
  // expression, so the decoder has to be called in that same expression, as the tests below do.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class T>
std::string outcome(const Result<T, PickleError>& r) {
  // Kind and message are joined so that one comparison fixes both. The wording of an error is
  // therefore part of what these tests hold, and a reworded message makes them fail.
  if (r) return "ok";
  return std::string(r.error().kind()) + ": " + r.error().message();
}

// ---- native-state payloads -------------------------------------------------------------------

// One native atom record with every field at its default: 43 bytes.
std::string native_atom(std::uint64_t id, std::uint8_t element = 6,
                        std::string_view isotope = std::string_view("\x00", 1),
                        std::string_view attachment = std::string_view("\x00", 1)) {
  // The sizes add up as 8 + 1 + 1 + 1 + 12 + 4 + 1 + 1 + 8 + 4 + 1 + 1 = 43. Isotope and
  // attachment are optional fields whose default is a single zero presence byte; a caller that
  // passes a longer fragment makes the record longer. The explicit length 1 in the defaults is
  // needed because a plain "\x00" would convert to an empty view.
  return Bytes{}
      .u64(id)
      .u8(element)
      .u8(0)
      .raw(std::string(isotope.data(), isotope.size()))
      .zeros(12)
      .u32(0)
      .u8(0xFF)
      .u8(0xFF)
      .u64(0)
      .u32(0)
      .u8(0)
      .raw(attachment);
}

// The three ids take 24 bytes, the order code sits at offset 24, and the remaining 18 bytes are
// zero, 43 in total. The ids are full 64-bit fields, so a test can store one that no 32-bit table
// can hold.
std::string native_bond(std::uint64_t id, std::uint64_t begin, std::uint64_t end) {
  return Bytes{}.u64(id).u64(begin).u64(end).u8(1).zeros(6).u64(0).u32(0);
}

// Everything after the adjacency rows of a payload without coordinates, groups or derived data.
constexpr std::size_t k_empty_tail = 37;

struct NativeParts {
  // Atoms and bonds are kept as finished records, so a test can replace a single one with a faulty
  // one while the counts still follow from the vector sizes.
  std::vector<std::string> atoms;
  std::vector<std::string> bonds;
  // Entry i is the row of atom i, a list of (neighbour atom, bond) pairs. It is stated separately
  // from the bonds, which is what lets a test make the two disagree.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> rows;
  std::string tail = std::string(k_empty_tail, '\0');
};

// Nothing is checked here, since most callers want a payload with a fault. For ethane the parts
// are 4 + 2 * 43 bytes of atoms, 4 + 43 of bonds, 4 + 2 * 20 of rows and the 37 of the tail, 218
// in all.
std::string native_payload(const NativeParts& p) {
  Bytes b;
  b.u32(p.atoms.size());
  for (const auto& a : p.atoms) b.raw(a);
  b.u32(p.bonds.size());
  for (const auto& x : p.bonds) b.raw(x);
  b.u32(p.rows.size());
  for (const auto& row : p.rows) {
    b.u32(row.size());
    // Neighbour first, then bond, both 64 bits wide: a row with one entry takes 4 + 16 = 20 bytes.
    for (auto [n, bond] : row) b.u64(n).u64(bond);
  }
  return b.raw(p.tail);
}

// Two carbons joined by bond 0, rows as the bond gives them.
NativeParts ethane_parts() { return {{native_atom(0), native_atom(1)}, {native_bond(0, 0, 1)}, {{{1, 0}}, {{0, 0}}}}; }

// Three zero counts of four bytes each and the 37-byte tail make the 49.
TEST(NativePayload, EmptyMoleculeIsFortyNineZeroBytes) {
  auto encoded = encode_native_state(NativeStateV2{});
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, std::string(49, '\0'));
  auto decoded = decode_native_state(view(*encoded));
  ASSERT_TRUE(decoded) << outcome(decoded);
  EXPECT_EQ(decoded->topology.atom_count(), 0u);
  EXPECT_FALSE(decoded->derived.validity_bits || decoded->derived.rings || decoded->derived.valence);
  // The hand-written builder has to agree with the encoder on the empty molecule, because the
  // fault cases below start from its tail.
  EXPECT_EQ(native_payload(NativeParts{}), std::string(49, '\0'));
}

TEST(NativePayload, DecodedStateReencodesToItsBytes) {
  const std::string bytes = native_payload(ethane_parts());
  auto state = decode_native_state(view(bytes));
  ASSERT_TRUE(state) << outcome(state);
  EXPECT_EQ(state->topology.bond_count(), 1u);
  // Source valence facts have a place here, unlike in the version-2 records.
  EXPECT_EQ(state->topology.atoms()[0].properties.source_valence_facts.explicit_valence, -1);
  auto again = encode_native_state(*state);
  ASSERT_TRUE(again);
  // Comparing with the hand-written bytes, not with a second decode, also catches a field that
  // reader and encoder misplace in the same way.
  EXPECT_EQ(test::to_hex(*again), test::to_hex(bytes));
}

TEST(NativePayload, RefusesLayoutFaults) {
  NativeParts swapped = ethane_parts();
  // Atom 0 now claims atom 0 as its neighbour and atom 1 claims atom 1. Counts and ranges still
  // hold, so only a comparison with the rows derived from the bonds finds this.
  std::swap(swapped.rows[0], swapped.rows[1]);
  NativeParts one_row = ethane_parts();
  one_row.rows.pop_back();
  // Stored ids wider than the table's 32 bits whose truncations are the right ids.
  NativeParts wide_neighbor = ethane_parts();
  // The neighbour becomes 4294967297, whose low 32 bits are 1, the correct atom. A reader that
  // narrowed before comparing would accept it.
  wide_neighbor.rows[0][0].first += std::uint64_t{1} << 32;
  NativeParts wide_bond = ethane_parts();
  wide_bond.rows[1][0].second += std::uint64_t{1} << 32;
  // A bond end past the row's 32 bits whose truncation is the right atom, alone and after a bond
  // with a wrong stated id (the end's range is checked first, as validation does).
  NativeParts wide_end = ethane_parts();
  // The end is 4294967297 and would narrow to atom 1. The expected message states the full number,
  // so the range check has to work on the stored width.
  wide_end.bonds[0] = native_bond(0, 0, (std::uint64_t{1} << 32) + 1);
  NativeParts wide_end_after_id = ethane_parts();
  wide_end_after_id.atoms.push_back(native_atom(2));
  // Bond 0 states id 5 and bond 1 begins at 4294967296, and the range fault of bond 1 is the one
  // reported. The third atom makes end atom 2 valid. The payload still has two rows for three
  // atoms, so the expected error also shows that the ends are checked before the row count.
  wide_end_after_id.bonds = {native_bond(5, 0, 1), native_bond(1, std::uint64_t{1} << 32, 2)};
  NativeParts empty_order = ethane_parts();
  // The fragment is a presence byte of 1 followed by a four-byte count of 0: an order that is
  // there but has no entries. Without the explicit length 5 the literal would end at its first
  // zero byte.
  empty_order.atoms[0] = native_atom(0, 6, std::string_view("\x00", 1), std::string_view("\x01\x00\x00\x00\x00", 5));
  NativeParts element_119 = ethane_parts();
  element_119.atoms[0] = native_atom(0, 119);

  // Tails of an empty molecule with one field changed.
  const auto tail = [](auto fill) {
    // The callback writes the complete tail; the three counts before it stay zero. Callers pad
    // with k_empty_tail less the part of the empty tail they have already written, so that
    // everything after the changed field still reads as absent.
    Bytes b;
    fill(b);
    return native_payload(NativeParts{{}, {}, {}, b});
  };
  // One 2D conformer with id 0 and no points carries a two-entry map. Only its leading count
  // belongs to the empty tail, hence the padding of 37 - 4 = 33 bytes.
  const std::string unordered_map = tail(
      [](Bytes& b) { b.u32(1).u64(0).u32(0).u32(2).text("b").text("1").text("a").text("2").zeros(k_empty_tail - 4); });
  // The counterpart that must pass: "a" is a prefix of "ab" and so sorts before it. An order that
  // compared the length prefixes or looked only at the first letter could get this wrong.
  const std::string prefix_map = tail(
      [](Bytes& b) { b.u32(1).u64(0).u32(0).u32(2).text("a").text("1").text("ab").text("2").zeros(k_empty_tail - 4); });
  // After one 2D conformer and no 3D ones, the occurrence order is present and lists two markers
  // of value 0. These replace the first ten bytes of the empty tail, the two counts and two
  // presence bytes, so 27 zeros follow.
  const std::string order_two_2d = tail(
      [](Bytes& b) { b.u32(1).u64(0).u32(0).u32(0).u32(0).u8(0).u8(1).u32(2).u8(0).u8(0).zeros(k_empty_tail - 10); });
  // The second of the six closing bytes is set to 1, so ring data follows, and its first count of
  // 1 is already more than this molecule's zero atoms.
  const std::string ring_extent = tail([](Bytes& b) { b.zeros(k_empty_tail - 6).u8(0).u8(1).u32(1).u32(0).zeros(32); });
  // The fourth closing byte announces valence rows: one explicit value, 7, and an empty implicit
  // list, where a molecule without atoms may have no rows at all.
  const std::string valence_rows =
      tail([](Bytes& b) { b.zeros(k_empty_tail - 6).u8(0).u8(0).u8(0).u8(1).u32(1).u32(7).u32(0).u8(0).u8(0); });
  // The name's presence byte is at offset 18, after ten coordinate bytes and two four-byte counts.
  // None of the announced text follows, so the expected StringTooLong shows that the limit is
  // tested before the bytes are asked for.
  const std::string long_name = tail([](Bytes& b) { b.zeros(18).u8(1).u32(10'000'001); });
  // The code 4 is reached only if each field before it has its right width. The 40 zeros after it
  // keep the reader from running out of data, which would report a different error.
  const std::string connection_4 = tail([](Bytes& b) {
    b.u32(0)
        .u32(0)
        .u8(0)
        .u8(0)
        .u32(1)  // no conformers, one substance group
        .u64(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .u32(0)
        .u32(0)
        .u32(0)  // id, two optionals, kind, atoms, bonds, roles
        .u32(0)
        .u32(0)
        .u32(0)
        .u8(0)
        .u8(0)  // three id lists, parent, label
        .u8(1)
        .u8(4)
        .zeros(40);
  });
  // The group lists bonds 3 and 5, then roles for 5 and 3. Both are members, so the descending
  // order is the only fault in the role list. The molecule has no bonds at all, yet the role
  // record is what gets reported: it is refused before the group's ids are compared with the
  // topology.
  const std::string roles = [](std::uint64_t first, std::uint64_t second) {
    return native_payload(NativeParts{{},
                                      {},
                                      {},
                                      Bytes{}
                                          .u32(0)
                                          .u32(0)
                                          .u8(0)
                                          .u8(0)
                                          .u32(1)
                                          .u64(0)
                                          .zeros(3)
                                          .u32(0)
                                          .u32(2)
                                          .u64(3)
                                          .u64(5)
                                          .u32(2)
                                          .u64(first)
                                          .u8(1)
                                          .u64(second)
                                          .u8(1)
                                          .zeros(60)});
  }(5, 3);
  // The group lists bond 5 alone while its single role is for bond 3, so order and uniqueness hold
  // and only membership fails.
  const std::string role_not_member = [] {
    return native_payload(NativeParts{
        {},
        {},
        {},
        Bytes{}.u32(0).u32(0).u8(0).u8(0).u32(1).u64(0).zeros(3).u32(0).u32(1).u64(5).u32(1).u64(3).u8(1).zeros(60)});
  }();

  // The bytes are owned by the case, because view only borrows them.
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // The empty molecule ends at byte 49, so the fiftieth zero is trailing data. In the last case 45
  // bytes follow a count of 46: a record needs at least one byte, so the count is refused before
  // any atom is read.
  const Case cases[] = {
      {"one byte after the derived part", std::string(50, '\0'),
       "InvalidArchive: invalid archive: trailing NativeStateV2 bytes"},
      {"rows swapped", native_payload(swapped),
       "InvalidArchive: invalid archive: native adjacency disagrees with validated topology"},
      {"neighbour id past 32 bits", native_payload(wide_neighbor),
       "InvalidArchive: invalid archive: native adjacency disagrees with validated topology"},
      {"bond id past 32 bits", native_payload(wide_bond),
       "InvalidArchive: invalid archive: native adjacency disagrees with validated topology"},
      {"bond end past 32 bits", native_payload(wide_end),
       "InvalidMolecule: invalid molecule state after unpickling: invalid bond endpoint in bond 0: end atom 4294967297 "
       "is out of range for 2 atoms"},
      {"bond begin past 32 bits after a wrong id", native_payload(wide_end_after_id),
       "InvalidMolecule: invalid molecule state after unpickling: invalid bond endpoint in bond 1: begin atom "
       "4294967296 is out of range for 3 atoms"},
      {"one row for two atoms", native_payload(one_row),
       "InvalidArchive: invalid archive: native adjacency row count disagreement"},
      {"empty attachment order", native_payload(empty_order),
       "InvalidMolecule: invalid molecule state after unpickling: template attachment order must contain at least one "
       "entry"},
      {"element 119", native_payload(element_119), "InvalidEnumValue: invalid enum value: 119 for Element"},
      {"text map b then a", unordered_map,
       "InvalidArchive: invalid archive: unordered or duplicate native scalar map key"},
      {"text map a then ab", prefix_map, "ok"},
      {"two 2D markers, one 2D conformer", order_two_2d,
       "InvalidArchive: invalid archive: native conformer occurrence order disagreement"},
      {"ring extent above the atom count", ring_extent,
       "InvalidArchive: invalid archive: native ring extent exceeds topology"},
      {"valence rows for no atoms", valence_rows,
       "InvalidArchive: invalid archive: native valence row count disagreement"},
      {"name of 10,000,001 bytes", long_name, "StringTooLong: string too long: 10000001"},
      {"connection code 4", connection_4, "InvalidEnumValue: invalid enum value: 4 for SGroupConnection"},
      {"roles 5 then 3", roles, "InvalidArchive: invalid archive: invalid native sparse role record"},
      {"role for a bond not in the group", role_not_member,
       "InvalidArchive: invalid archive: invalid native sparse role record"},
      {"1,000,001 atoms", Bytes{}.u32(1'000'001).zeros(45),
       "InvalidArchive: invalid archive: invalid bounded count: 1000001"},
      {"atom count beyond the bytes", Bytes{}.u32(46).zeros(45),
       "InvalidArchive: invalid archive: invalid bounded count: 46"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(decode_native_state(view(c.bytes))), c.expected);
  }
}

TEST(NativePayload, TopologyFaultsAreInvalidMolecule) {
  // Both records are well formed and only their order is wrong: the atom at position 0 states id
  // 1. The fault thus belongs to the topology's validation and is reported as InvalidMolecule, not
  // as InvalidArchive.
  NativeParts reversed = ethane_parts();
  reversed.atoms = {native_atom(1), native_atom(0)};
  auto r = decode_native_state(view(native_payload(reversed)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "InvalidMolecule");
}

TEST(NativePayload, CutPayloadsRunOutOfBytes) {
  NativeParts p = ethane_parts();
  const std::string bytes = native_payload(p);
  // The loop tries every proper prefix, from nothing up to one byte short of the whole. No prefix
  // may read as a smaller molecule.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    auto r = decode_native_state(view(bytes.substr(0, n)));
    ASSERT_FALSE(r);
    const std::string_view kind = r.error().kind();
    // Two errors are right, depending on where the cut falls. Inside a field the data runs out;
    // just after a count, the count can exceed the bytes that remain and is refused by itself.
    EXPECT_TRUE(kind == "UnexpectedEof" || outcome(r).find("invalid bounded count") != std::string::npos) << outcome(r);
  }
}

TEST(NativeEncoder, WritesCodesAndRecordsFaults) {
  NativeStateV2 s;
  std::vector<model::Atom> atoms(2);
  // The default id would be the same for both atoms, and the topology wants ids that match
  // positions.
  for (std::uint64_t i = 0; i < 2; ++i) atoms[i].id = AtomId{i};
  model::Bond dative;
  // The bond's begin is left at its default; only the end is set, to atom 1.
  dative.id = BondId{0};
  dative.end = AtomId{1};
  dative.order = types::BondOrder::Dative;
  dative.direction = types::BondDirection::EndUpRight;
  dative.set_stereo_atoms({AtomId{0}});  // one reference atom has no place: written as none
  auto t = model::Topology::from_parts(std::move(atoms), {dative}, {}, {});
  ASSERT_TRUE(t);
  s.topology = *std::move(t);
  auto bytes = encode_native_state(s);
  ASSERT_TRUE(bytes) << outcome(bytes);
  // The first bond starts after the atom count, two atoms of 43 bytes each and the bond count: 4 +
  // 86 + 4 = 94. The offsets below hold only while the atoms have no optional fields, since these
  // lengthen their records.
  const std::size_t bond_at = 4 + 2 * 43 + 4;
  EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[bond_at + 24]), 14);  // Dative
  EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[bond_at + 26]), 3);   // EndUpRight
  EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[bond_at + 29]), 0);   // no stereo pair

  // One 2D marker is listed although the state has no conformer. The encoder refuses this just as
  // the decoder does, so it cannot write a payload that its own reader would turn down.
  s.coordinates.source_conformer_order = std::vector{types::CoordinateDimension::TwoD};
  EXPECT_EQ(outcome(encode_native_state(s)),
            "InvalidArchive: invalid archive: native conformer occurrence order disagreement");
  // A fault of an atom is met first, so it is the one reported.
  NativeStateV2 labelled = NativeStateV2{s.derived, s.topology.clone(), s.coordinates, {}};
  // The state also carries the conformer order fault from above, so it has two faults at once. The
  // byte 0xFF cannot occur in UTF-8. Working on a clone leaves the topology of s as it was for the
  // checks that follow.
  ASSERT_TRUE(labelled.topology.edit_atom(AtomId{0}, [](model::Atom& a) {
    a.properties.set_template_attachment_order(*model::TemplateAttachmentOrder::create({{AtomId{1}, "\xFF"}}));
  }));
  EXPECT_EQ(outcome(encode_native_state(labelled)),
            "InvalidMolecule: invalid molecule state after unpickling: invalid UTF-8 in pickle string");
  // The marker has to go first, or its fault might be reported in place of the name's.
  s.coordinates.source_conformer_order.reset();
  s.properties.name = std::string(10'000'001, 'x');
  EXPECT_EQ(outcome(encode_native_state(s)), "StringTooLong: string too long: 10000001");
  // The pair of lengths fixes the limit from both sides: 10,000,000 bytes pass and one more is
  // refused.
  s.properties.name = std::string(10'000'000, 'x');
  EXPECT_EQ(outcome(encode_native_state(s)), "ok");
}

// ---- derived1 companion ----------------------------------------------------------------------

TEST(Derived1Payload, LayoutAndFaults) {
  NativeDerived d;
  // With no rings and no valence rows the payload is three zero presence bytes and two flag bytes,
  // so the last byte shows where this flag is stored.
  d.legacy_flag_2 = 1;
  auto bytes = encode_derived1_companion(d, model::Topology{});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(test::to_hex(*bytes), "00 00 00 00 01");

  model::Topology three;
  {
    std::vector<model::Atom> atoms(3);
    for (std::uint64_t i = 0; i < 3; ++i) atoms[i].id = AtomId{i};
    three = *model::Topology::from_parts(std::move(atoms), {}, {}, {});
  }
  // Two rows in each list against three atoms. The encoder is given the topology for this
  // comparison, since the companion itself holds no atom count.
  d.valence = ValenceRows{{1, 2}, {0, 0}};
  EXPECT_EQ(outcome(encode_derived1_companion(d, three)),
            "InvalidMolecule: invalid molecule state after unpickling: valence cache row count does not match atom "
            "count");

  // The ring state is present, initialised and of find type 2, with one row holding one atom
  // index, 5. For five atoms the valid indices are 0 to 4, so this is the first one out of range.
  const std::string ring_row_5 = Bytes{}.u8(1).u8(1).u8(2).u32(1).u32(1).u32(5).zeros(40);
  struct Case {
    std::string_view what;
    std::string bytes;
    // The atom count comes from outside the payload, so the same bytes can be right for one
    // molecule and wrong for another.
    std::uint64_t atoms;
    std::string_view expected;
  };
  // Most cases are padded with more zeros than needed, so that the named fault is met before the
  // data ends. The ones about trailing bytes and flags have exact lengths, because there the
  // length is what is tested. In the case with short implicit rows the explicit list has its one
  // row, so the check has to look at both lists.
  const Case cases[] = {
      {"flags only", Bytes{}.zeros(3).u8(1).u8(0), 0, "ok"},
      {"presence byte 2", Bytes{}.u8(2).zeros(4), 0, "InvalidEnumValue: invalid enum value: 2 for bool"},
      {"one byte after the flags", Bytes{}.zeros(6), 0,
       "InvalidArchive: invalid archive: trailing bytes after derived state: 1"},
      {"atom index 5 of 5 atoms", ring_row_5, 5,
       "InvalidArchive: invalid archive: atom rings atom index 5 is out of range for 5 atoms"},
      {"row longer than the atoms", Bytes{}.u8(1).u8(1).u8(2).u32(1).u32(3).zeros(40), 2,
       "InvalidArchive: invalid archive: atom rings row length 3 exceeds atom count 2"},
      {"find type 4", Bytes{}.u8(1).u8(1).u8(4).zeros(40), 0,
       "InvalidEnumValue: invalid enum value: 4 for RingFindType"},
      {"two valence rows for three atoms", Bytes{}.u8(0).u8(0).u8(1).u32(2).zeros(20), 3,
       "InvalidArchive: invalid archive: explicit valence rows 2 do not match atom count 3"},
      {"implicit rows short", Bytes{}.u8(0).u8(0).u8(1).u32(1).u32(4).u32(0).zeros(6), 1,
       "InvalidArchive: invalid archive: implicit hydrogen rows 0 do not match atom count 1"},
      {"uninitialised ring state with a find type", Bytes{}.u8(1).u8(0).u8(2).zeros(40), 0,
       "InvalidArchive: invalid archive: uninitialized ring state contains materialized data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(decode_derived1_payload(view(c.bytes), c.atoms, 0)), c.expected);
  }
}

// ---- legacy payloads -------------------------------------------------------------------------

struct LegacyAtom {
  // Tests set these fields with designated initialisers, which C++ accepts only in declaration
  // order: moving props below names would break the calls that set both.
  std::uint8_t element = 6;
  std::string isotope = std::string("\x00", 1);
  std::uint8_t query = 0;
  // Four zero bytes are a text map with a count of 0. A replacement must bring its own count, as
  // text_map does.
  std::string props = std::string(4, '\0');
  std::string names = std::string(4, '\0');  // version 3 only
};

std::string legacy_atom(const LegacyAtom& a, std::uint8_t version) {
  Bytes b;
  // With default fields, a version 1 or 2 record has 1 + 1 + 1 + 12 + 4 + 1 + 4 + 1 = 25 bytes,
  // and version 3 adds the four-byte count of names before the last byte.
  b.u8(a.element).u8(0).raw(a.isotope).zeros(12).u32(0).u8(a.query).raw(a.props);
  if (version == 3) b.raw(a.names);
  return b.u8(0);
}

std::string legacy_payload(std::uint8_t version, const std::vector<LegacyAtom>& atoms = {},
                           const std::string& bonds = std::string(4, '\0'),
                           const std::string& coords = std::string(6, '\0'), std::uint8_t trust = 1,
                           const std::string& groups = std::string(4, '\0')) {
  Bytes b;
  // The default version 1 payload has 36 bytes: the version, the atom count, 4 for bonds, 6 for
  // coordinates, 4 for groups and 17 zeros for the rest.
  b.u8(version).u32(atoms.size());
  for (const LegacyAtom& a : atoms) b.raw(legacy_atom(a, version));
  b.raw(bonds).raw(coords);
  // The trust byte exists from version 2 on, so the argument has no effect for version 1. Version
  // 3 has a further count near the end, which makes the default sizes 36, 37 and 41 bytes.
  if (version >= 2) b.u8(trust);
  b.raw(groups).u32(0).u8(0).u32(0);
  if (version == 3) b.u32(0);
  return b.u32(0).u32(0);
}

std::string text_map(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  Bytes b;
  // Entries are written as given, neither sorted nor checked, so a test can store the same key
  // twice.
  b.u32(entries.size());
  for (auto [k, v] : entries) b.text(k).text(v);
  return b;
}

std::string names(std::initializer_list<std::string_view> list) {
  // A list has the same shape as a text map without values: a count, then each name with its
  // length.
  Bytes b;
  b.u32(list.size());
  for (auto n : list) b.text(n);
  return b;
}

TEST(LegacyPayload, SmallestPayloadsPerVersion) {
  const std::string v1 = legacy_payload(1);
  EXPECT_EQ(v1, "\x01" + std::string(35, '\0'));
  EXPECT_EQ(outcome(decode_legacy_payload(view(v1))), "ok");
  // Changing only the version byte leaves 36 bytes where version 2 needs 37 for its trust byte.
  // The reader therefore runs out at the end, which shows that the layout follows from the first
  // byte.
  std::string v2 = v1;
  v2[0] = 2;
  EXPECT_EQ(outcome(decode_legacy_payload(view(v2))), "UnexpectedEof: unexpected end of data while reading pickle");
  EXPECT_EQ(outcome(decode_legacy_payload(view(legacy_payload(2)))), "ok");
  EXPECT_EQ(outcome(decode_legacy_payload(view(legacy_payload(3)))), "ok");
}

TEST(LegacyPayload, RefusesLayoutFaults) {
  // The record is begin 0, end 1, order code 14, a zero byte, direction code 4, five zero bytes
  // and an empty text map, after a bond count of 1.
  const std::string one_bond = Bytes{}.u32(1).u32(0).u32(1).u8(14).u8(0).u8(4).zeros(5).raw(text_map({}));
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // The two element 200 cases differ by the last of the atom's 25 bytes: cut after 24 the error is
  // the missing data, so the element code is judged only once its record has been read. Isotope
  // 65536 is the first value that 16 bits cannot hold. Query marker 1 is a valid flag that is
  // refused for its meaning, while 2 is no flag at all.
  const Case cases[] = {
      {"one byte 1", "\x01", "UnexpectedEof: unexpected end of data while reading pickle"},
      {"version 0", std::string("\x00\x00", 2), "UnsupportedVersion: unsupported pickle version: 0"},
      {"element 200", legacy_payload(1, {{.element = 200}}), "InvalidEnumValue: invalid enum value: 200 for Element"},
      {"element 200 cut before its residue flag", legacy_payload(1, {{.element = 200}}).substr(0, 1 + 4 + 24),
       "UnexpectedEof: unexpected end of data while reading pickle"},
      {"isotope 65536", legacy_payload(1, {{.isotope = Bytes{}.u8(1).u32(65536)}}),
       "InvalidMolecule: invalid molecule state after unpickling: out of range integral type conversion attempted"},
      {"query atom", legacy_payload(1, {{.query = 1}}),
       "InvalidMolecule: invalid molecule state after unpickling: query state in concrete molecule payload"},
      {"query marker 2", legacy_payload(1, {{.query = 2}}), "InvalidEnumValue: invalid enum value: 2 for bool"},
      {"repeated key", legacy_payload(1, {{.props = text_map({{"a", "1"}, {"a", "2"}})}}),
       "InvalidArchive: invalid archive: duplicate property name"},
      {"text map of 1,000,001 entries", legacy_payload(1, {{.props = Bytes{}.u32(1'000'001)}}),
       "StringTooLong: string too long: 1000001"},
      {"computed name without value", legacy_payload(3, {{.names = names({"x"})}}),
       "InvalidArchive: invalid archive: computed property name without value"},
      {"computed name twice", legacy_payload(3, {{.props = text_map({{"x", "1"}}), .names = names({"x", "x"})}}),
       "InvalidArchive: invalid archive: duplicate computed property name"},
      {"1,000,001 computed names", legacy_payload(3, {{.names = Bytes{}.u32(1'000'001)}}),
       "InvalidArchive: invalid archive: unreasonable computed-property count: 1000001"},
      {"empty atom key", legacy_payload(1, {{.props = text_map({{"", "1"}})}}),
       "InvalidMolecule: invalid molecule state after unpickling: atom property key cannot be empty"},
      {"bad UTF-8", legacy_payload(1, {{.props = text_map({{"\xFF", "1"}})}}),
       "InvalidMolecule: invalid molecule state after unpickling: invalid UTF-8 in pickle string"},
      {"trust 3", legacy_payload(2, {}, std::string(4, '\0'), std::string(6, '\0'), 3),
       "InvalidEnumValue: invalid enum value: 3 for legacy TopologyTrust"},
      {"dimension 3", legacy_payload(1, {}, std::string(4, '\0'), std::string("\x00\x00\x00\x00\x00\x03", 6)),
       "InvalidEnumValue: invalid enum value: 3 for CoordinateDimension"},
      {"one extra byte", legacy_payload(1) + std::string(1, '\0'),
       "InvalidArchive: invalid archive: trailing raw molecule bytes"},
      {"atom count beyond the bytes", Bytes{}.u8(1).u32(40).zeros(30),
       "InvalidArchive: invalid archive: invalid bounded count: 40"},
      {"3D conformer with one point for two atoms",
       legacy_payload(1, {{}, {}}, std::string(4, '\0'),
                      Bytes{}.u8(0).u32(1).u32(7).u32(1).f64(0).f64(0).f64(0).u8(1).u32(0).u8(0)),
       "InvalidMolecule: invalid molecule state after unpickling: 3D conformer 7 has 1 coordinate rows, expected 2"},
      // No reader gives a molecule such a coordinate: an archive holding one is refused, not read.
      {"3D conformer with a NaN coordinate",
       legacy_payload(1, {{}}, std::string(4, '\0'),
                      Bytes{}.u8(0).u32(1).u32(7).u32(1).f64(0).f64(std::nan("")).f64(0).u8(1).u32(0).u8(0)),
       "InvalidMolecule: invalid molecule state after unpickling: 3D conformer 7 has a coordinate that is not "
       "finite at row 0"},
      {"3D conformer beyond the coordinate limit",
       legacy_payload(1, {{}}, std::string(4, '\0'),
                      Bytes{}.u8(0).u32(1).u32(7).u32(1).f64(0).f64(0).f64(-2e15).u8(1).u32(0).u8(0)),
       "InvalidMolecule: invalid molecule state after unpickling: 3D conformer 7 has a coordinate beyond the "
       "coordinate limit of 1e15 at row 0"},
      {"dative bond", legacy_payload(1, {{}, {}}, one_bond), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(decode_legacy_payload(view(c.bytes))), c.expected);
  }
}

TEST(LegacyPayload, DecodedFields) {
  const std::string one_bond = Bytes{}.u32(1).u32(0).u32(1).u8(14).u8(0).u8(4).zeros(5).raw(text_map({}));
  // The first atom's isotope is present with value 0, unlike the second atom's, which is absent.
  // Both mean no isotope after reading.
  auto r = decode_legacy_payload(view(legacy_payload(1, {{.isotope = Bytes{}.u8(1).u32(0)}, {}}, one_bond)));
  ASSERT_TRUE(r) << outcome(r);
  EXPECT_FALSE(r->state.topology.atoms()[0].properties.isotope);
  const model::Bond& b = r->state.topology.bonds()[0];
  EXPECT_EQ(b.order, types::BondOrder::Dative);
  EXPECT_EQ(b.direction, types::BondDirection::EndDownRight);
  EXPECT_EQ(r->provenance.size(), 4u);  // two atoms, one bond, the molecule
  // Provenance is a flat list, so the first bond's entry comes after those of the two atoms, at
  // index 2. The label combines the payload version with the record's kind and its own index.
  EXPECT_EQ(r->provenance[2].label, "raw1 bond 0");
}

TEST(LegacyPayload, ComputedNamesAndTheirProvenance) {
  // Version 3 keeps computed names in a list apart from the properties. The reader turns them into
  // a "__computedProps" entry placed after the stored ones, which is why one stored property gives
  // a store of two.
  auto plain =
      decode_legacy_payload(view(legacy_payload(3, {{.props = text_map({{"x", "1"}}), .names = names({"x"})}})));
  ASSERT_TRUE(plain) << outcome(plain);
  const model::PropertyStore& store = plain->state.topology.atoms()[0].properties.props;
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store.entries()[0].key, "x");
  EXPECT_EQ(store.entries()[1].key, "__computedProps");
  EXPECT_EQ(store.entries()[1].value, PropertyValue::of_string_vector({PropertyText("x")}));
  EXPECT_EQ(plain->provenance[0].label, "raw3 atom 0");
  // The entry was made by the reader and was not in the payload. The encoder needs this
  // distinction, or it would write the key out as a stored property.
  EXPECT_FALSE(plain->provenance[0].had_computed_key);

  auto displaced = decode_legacy_payload(
      view(legacy_payload(3, {{.props = text_map({{"__computedProps", "abc"}, {"x", "1"}}), .names = names({"x"})}})));
  ASSERT_TRUE(displaced) << outcome(displaced);
  const model::PropertyStore& s2 = displaced->state.topology.atoms()[0].properties.props;
  // Here the payload has both a stored "__computedProps" text and a list of names. The store then
  // holds an empty list, so neither "x" as a computed name nor "abc" can be recovered from the
  // state alone.
  EXPECT_EQ(*s2.get("__computedProps"), PropertyValue::of_string_vector({}));
  const LegacyProvenance& p = displaced->provenance[0];
  EXPECT_TRUE(p.had_computed_key);
  EXPECT_EQ(p.computed_names, std::vector<std::string>{"x"});
  ASSERT_TRUE(p.displaced);
  // The original value moves to the provenance, from which the encoder can put it back.
  EXPECT_EQ(*p.displaced, PropertyValue::of_string(PropertyText("abc")));

  // Written back with that provenance, the payload is the one read.
  for (const auto& payload :
       {legacy_payload(3, {{.props = text_map({{"x", "1"}}), .names = names({"x"})}}),
        legacy_payload(3, {{.props = text_map({{"__computedProps", "abc"}, {"x", "1"}}), .names = names({"x"})}}),
        legacy_payload(1, {{.props = text_map({{"__computedProps", "[x]"}, {"x", "1"}})}})}) {
    // The three payloads cover a key made by the reader, a key that was displaced, and a version 1
    // text that was turned into a list. Each loses its original form in the state, so equal bytes
    // depend on the provenance.
    auto d = decode_legacy_payload(view(payload));
    ASSERT_TRUE(d) << outcome(d);
    const NativeStateV2& s = d->state;
    // The first byte of a legacy payload is its version, which makes the encoder use the layout
    // the payload was read from.
    auto again = encode_legacy_payload_for_check(s.topology, s.coordinates, s.properties,
                                                 static_cast<std::uint8_t>(payload[0]), d->provenance);
    ASSERT_TRUE(again) << outcome(again);
    EXPECT_EQ(test::to_hex(*again), test::to_hex(payload));
  }
}

// Payloads without computed names keep the list as its text under "__computedProps": it is read
// back as the list, and a text that is no list form is refused, since every later call needs a list.
TEST(LegacyPayload, ComputedListTextReadsAsTheList) {
  for (const std::uint8_t version : {std::uint8_t{1}, std::uint8_t{2}}) {
    auto d =
        decode_legacy_payload(view(legacy_payload(version, {{.props = text_map({{"__computedProps", "[rank,x]"}})}})));
    ASSERT_TRUE(d) << outcome(d);
    EXPECT_EQ(*d->state.topology.atoms()[0].properties.props.get("__computedProps"),
              PropertyValue::of_string_vector({PropertyText("rank"), PropertyText("x")}));
    // "[]" is a valid list with no names and has to stay an entry with an empty value, not become
    // a missing property.
    auto empty =
        decode_legacy_payload(view(legacy_payload(version, {{.props = text_map({{"__computedProps", "[]"}})}})));
    ASSERT_TRUE(empty) << outcome(empty);
    EXPECT_EQ(*empty->state.topology.atoms()[0].properties.props.get("__computedProps"),
              PropertyValue::of_string_vector({}));
    // The message names the payload version and the record, so both versions are compared with
    // their own label. Version 3 is left out, since a stored "abc" is accepted there beside its
    // separate list of names.
    EXPECT_EQ(outcome(decode_legacy_payload(
                  view(legacy_payload(version, {{.props = text_map({{"__computedProps", "abc"}})}})))),
              "InvalidArchive: invalid archive: computed property list in raw" + std::to_string(version) +
                  " atom 0 is not a list: 'abc'");
  }
}

TEST(LegacyPayload, SubstanceGroupRolesComeFromItsOwnBonds) {
  // Two bonds; the group lists bond 1 and names bonds 1 and 7 as contained.
  const std::string bonds =
      Bytes{}.u32(2).u32(0).u32(1).zeros(8).raw(text_map({})).u32(1).u32(2).zeros(8).raw(text_map({}));
  // After the count, id and three single bytes come an empty atom list, a bond list holding 1, and
  // a contained list holding 7 and then 1. The bond that does not belong comes first, so the
  // reader must pass over it and go on to the next.
  const std::string group = Bytes{}
                                .u32(1)
                                .u32(0)
                                .u8(0)
                                .u8(0)
                                .u8(0)
                                .u32(0)
                                .u32(1)
                                .u32(1)
                                .u32(2)
                                .u32(7)
                                .u32(1)
                                .u32(0)
                                .zeros(3)
                                .u8(0)
                                .u8(0)
                                .zeros(5)
                                .u32(0)
                                .u32(0)
                                .u32(0)
                                .u32(0);
  auto r = decode_legacy_payload(view(legacy_payload(1, {{}, {}, {}}, bonds, std::string(6, '\0'), 1, group)));
  ASSERT_TRUE(r) << outcome(r);
  const model::SubstanceGroup& g = r->state.topology.substance_groups()[0];
  // Bond 7 is dropped without an error: it is not among the group's bonds, and a role may exist
  // only for one that is.
  ASSERT_EQ(g.bond_roles.size(), 1u);
  EXPECT_EQ(g.bond_roles.begin()->first, BondId{1});
  EXPECT_EQ(g.bond_roles.begin()->second, model::SGroupBondRole::Contained);
}

// ---- canonical companion ---------------------------------------------------------------------

NativeStateV2 four_atoms() {
  // The canonical companion adds to a molecule that is already there, so its tests need a base
  // state: four default atoms without bonds or properties.
  auto r = decode_legacy_payload(view(legacy_payload(1, {{}, {}, {}, {}})));
  EXPECT_TRUE(r) << outcome(r);
  // A failed read is recorded above and an empty state returned, so the caller goes on and fails
  // in its own checks.
  return r ? std::move(r->state) : NativeStateV2{};
}

std::string canonical_of_four_atoms(const std::string& first_atom_props, const std::string& tail = {}) {
  Bytes b;
  // The first atom is the one that varies. With an empty property list the payload up to its end
  // is 2 + 4 + 4 + 8 + 1 + 1 = 20 bytes, a number that one of the refused cases relies on to cut
  // the string.
  b.u16(0).u32(4).raw(first_atom_props).u64(0).u8(0).u8(0);
  // The other three atoms have an empty property count and the same ten closing bytes, 14 bytes
  // each.
  for (int i = 0; i < 3; ++i) b.u32(0).u64(0).u8(0).u8(0);
  b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  // The tail comes after the last count, where version 1 ends and version 2 goes on.
  return b.raw(tail);
}

TEST(CanonicalPayload, AppliesOrRefuses) {
  const std::string computed_abc =
      Bytes{}.u32(3).text("a").u8(1).u32(1).u8(1).text("b").u8(0).text("x").u8(0).text("c").u8(2).u32(3).u8(1);
  NativeStateV2 s = four_atoms();
  // The outcome template deduces its type from a Result and allows no conversion on the way, so
  // the value is turned into a Result first.
  ASSERT_EQ(
      outcome(Result<void, PickleError>(apply_canonical_payload(view(canonical_of_four_atoms(computed_abc)), 1, s))),
      "ok");
  const model::PropertyStore& store = s.topology.atoms()[0].properties.props;
  ASSERT_EQ(store.size(), 4u);
  // The payload gives a, b and c, each as name, kind, value and a flag for computed. The flags are
  // set on a and c, and the reader collects these names into one list placed after the three
  // properties, in payload order.
  EXPECT_EQ(store.entries()[3].key, "__computedProps");
  EXPECT_EQ(store.entries()[3].value, PropertyValue::of_string_vector({PropertyText("a"), PropertyText("c")}));
  EXPECT_EQ(store.entries()[0].value, PropertyValue::of_int(1));

  struct Case {
    std::string_view what;
    std::string bytes;
    // The version is passed beside the bytes, as the payload starts with its validity bits and
    // does not state its own version.
    std::uint16_t version;
    std::string_view expected;
  };
  // The extra zero byte is trailing data under version 1 but an absent conformer order under
  // version 2. For the last two cases part of a good payload is replaced: substr(2) drops the
  // validity bits, so that 256, which needs a ninth bit, can stand there, and substr(20) drops
  // everything up to the end of the first atom, which is rewritten with an attachment order of no
  // entries.
  const Case cases[] = {
      {"one byte", std::string(1, '\0'), 1, "UnexpectedEof: unexpected end of data while reading pickle"},
      {"three atoms for four", Bytes{}.u16(0).u32(3).zeros(20), 1,
       "DataLengthMismatch: data length mismatch: expected 4, got 3"},
      {"name twice", canonical_of_four_atoms(Bytes{}.u32(2).text("x").u8(1).u32(1).u8(0).text("x").u8(1).u32(1).u8(0)),
       1, "InvalidArchive: invalid archive: empty or duplicate ordered property name"},
      {"kind 6", canonical_of_four_atoms(Bytes{}.u32(1).text("x").u8(6).zeros(8)), 1,
       "InvalidEnumValue: invalid enum value: 6 for PropertyValue"},
      {"extra bytes under version 1", canonical_of_four_atoms(Bytes{}.u32(0), std::string(1, '\0')), 1,
       "InvalidArchive: invalid archive: trailing canonical state bytes"},
      {"the same bytes under version 2", canonical_of_four_atoms(Bytes{}.u32(0), std::string(1, '\0')), 2, "ok"},
      {"conformer order byte 4", canonical_of_four_atoms(Bytes{}.u32(0), Bytes{}.u8(1).u32(1).u8(4)), 2,
       "InvalidEnumValue: invalid enum value: 4 for CoordinateDimension"},
      {"validity bits 256", Bytes{}.u16(256).raw(canonical_of_four_atoms(Bytes{}.u32(0)).substr(2)), 1,
       "InvalidArchive: invalid archive: invalid native derived-validity metadata"},
      {"empty attachment order",
       Bytes{}.u16(0).u32(4).u32(0).u64(0).u8(0).u8(1).u32(0).raw(canonical_of_four_atoms(Bytes{}.u32(0)).substr(20)),
       1,
       "InvalidMolecule: invalid molecule state after unpickling: template attachment order must contain at least one "
       "entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Applying a payload changes the state in place, so each case starts from a new one and
    // nothing left by an earlier case can affect it.
    NativeStateV2 state = four_atoms();
    EXPECT_EQ(outcome(Result<void, PickleError>(apply_canonical_payload(view(c.bytes), c.version, state))), c.expected);
  }
}

}  // namespace older_payloads_test
}  // namespace quillmere::io::archive
