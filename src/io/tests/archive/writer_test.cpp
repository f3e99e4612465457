// Archive writer: the exact bytes of small states, the writer's choices between stored forms, and
// its refusals in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillmere/io/archive.hpp"
#include "quillmere/model/predicate.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace writer_test {

using test::hex_string;
using test::to_hex;

// Owns everything an archive is written from, so that a case can change a single part and leave
// the rest empty.
struct State {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  std::optional<std::string> name;
  model::PropertyStore props;
  std::uint16_t bits = 0;
  std::optional<ValenceRows> valence;
  std::optional<core::SourceRingInfo> rings;
  std::optional<core::SourceRingInfo> families;

  // The view and the source only refer to this object's members, so encoding has to finish before
  // the state changes or goes away. Absent rings and families are passed as null pointers, and an
  // absent name or valence leaves its field of the view unset.
  Result<std::string, PickleError> write() const {
    core::MoleculeRef view{
        .topology = topology, .properties = props, .rings = rings ? &*rings : nullptr, .coordinates = coordinates};
    if (valence) view.valence = core::ValenceRowsView{valence->explicit_valence(), valence->implicit_hydrogens()};
    if (name) view.name = *name;
    return encode_molecule_archive(
        ArchiveSource{.molecule = view, .validity_bits = bits, .ring_families = families ? &*families : nullptr});
  }
};

// A state made by `change` from the empty one.
template <class F>
State state(F change) {
  State s;
  change(s);
  return s;
}

// Links nothing by itself: without bonds the result is just that many separate carbon atoms. Bond
// ids are overwritten with their positions, so callers need not set them. If the parts are
// rejected, the test is marked as failed and an empty topology is returned, letting the remaining
// cases run.
model::Topology chain(std::uint64_t atoms, std::vector<model::Bond> bonds = {}) {
  std::vector<model::Atom> rows;
  rows.reserve(atoms);
  for (std::uint64_t i = 0; i < atoms; ++i) rows.push_back({AtomId{i}, *types::Element::from_atomic_number(6), {}});
  for (std::uint64_t i = 0; i < bonds.size(); ++i) bonds[i].id = BondId{i};
  auto t = model::Topology::from_parts(std::move(rows), std::move(bonds), {}, {});
  EXPECT_TRUE(t) << t.error().message();
  return t ? *std::move(t) : model::Topology{};
}

// The id is left for chain() to assign.
model::Bond bond(std::uint64_t a, std::uint64_t b, std::vector<std::uint64_t> stereo_atoms = {}) {
  model::Bond r;
  r.begin = AtomId{a};
  r.end = AtomId{b};
  r.order = types::BondOrder::Single;
  std::vector<AtomId> refs;
  for (std::uint64_t s : stereo_atoms) refs.push_back(AtomId{s});
  r.set_stereo_atoms(refs);
  return r;
}

std::string written(const State& s) {
  auto r = s.write();
  // A refusal comes back as its kind, a colon and the message, the form the expected texts use.
  return r ? to_hex(*r) : std::string(r.error().kind()) + ": " + r.error().message();
}

// The derived-state payload: the last section of the archive.
std::string derived_payload(const State& s) {
  auto r = s.write();
  if (!r) return r.error().message();
  const std::string& a = *r;
  // The manifest and state entries come first, then the derived payload's entry and the payload.
  std::size_t pos = 14;
  const auto length_at = [&](std::size_t entry) {
    // An entry is 10 bytes with its payload length at offset 6, little-endian. Three of the four
    // length bytes are read, enough for payloads below 16 MiB. The casts to unsigned char keep
    // bytes from 0x80 up from being sign-extended.
    return static_cast<std::size_t>(static_cast<unsigned char>(a[entry + 6]) |
                                    (static_cast<unsigned char>(a[entry + 7]) << 8) |
                                    (static_cast<unsigned char>(a[entry + 8]) << 16));
  };
  // Steps over two entries with their payloads. For the empty molecule: 14 + 10 + 33 = 57, then 57
  // + 10 + 25 = 92, where the derived entry starts.
  for (int i = 0; i < 2; ++i) pos += 10 + length_at(pos);
  return to_hex(a.substr(pos + 10, length_at(pos)));
}

// The three sections, then the check: section 4, version 1, optional, raw, four bytes, the CRC-32C
// of the 111 bytes before it, little-endian (0x8C8ABBD3; the CRC-32C of "123456789" is 0xE3069283).
TEST(ArchiveWriter, EmptyMoleculeIsExactly125Bytes) {
  // The state and derived payloads are records: a field count, then each tag with its value. The
  // empty state has 0x0C fields, each a tag and a 00, so 1 + 12 * 2 = 25 bytes, the 0x19 in its
  // entry; the derived one has 1 + 4 * 2 = 9.
  const std::string expected = hex_string(
      "51 55 49 4C 4C 4D 00 00 02 00 00 00 04 00"
      " 01 00 01 00 01 02 21 00 00 00"
      " 04 00 0B 30 2E 35 2E 30 2D 72 63 2E 31 35 01 0D 71 6D 2D 73 74 6F 72 61 67 65 2D 76 31 02 01 03 01"
      " 02 00 01 00 01 02 19 00 00 00"
      " 0C 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00"
      " 03 00 01 00 01 02 09 00 00 00"
      " 04 00 00 01 00 02 00 03 00"
      " 04 00 01 00 00 00 04 00 00 00 D3 BB 8A 8C");
  // Checks the literal itself before it is compared: 14 + 43 + 35 + 19 + 14 bytes.
  ASSERT_EQ(expected.size(), 125u);
  EXPECT_EQ(written(State{}), to_hex(expected));
}

// The check of archives of many lengths (below, at and past the blocks the CRC instruction takes three
// at a time) is the CRC-32C of the bytes before it, as a bit-by-bit reckoning gives it.
TEST(ArchiveWriter, TheCheckIsTheCrc32cOfTheBytesBeforeIt) {
  // The reflected form of CRC-32C: bits are taken lowest first, the register starts as all ones
  // and is inverted at the end. It is kept slow and plain so that it shares nothing with the code
  // under test.
  const auto crc32c_bit_by_bit = [](std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
      crc ^= static_cast<unsigned char>(ch);
      for (int k = 0; k < 8; ++k) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return ~crc;
  };
  // Proves the reference against the published check value before archives are measured with it.
  EXPECT_EQ(crc32c_bit_by_bit("123456789"), 0xE3069283u);
  std::set<std::size_t> lengths;
  for (std::uint64_t atoms : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233}) {
    const auto r = state([&](State& s) { s.topology = chain(atoms); }).write();
    ASSERT_TRUE(r);
    const std::string& a = *r;
    lengths.insert(a.size());
    std::uint32_t check = 0;
    for (int i = 0; i < 4; ++i)
      check |= static_cast<std::uint32_t>(static_cast<unsigned char>(a[a.size() - 4 + i])) << (8 * i);
    // The last 14 bytes are the check section, a 10-byte entry and the 4-byte value, and are not
    // covered by the check.
    EXPECT_EQ(check, crc32c_bit_by_bit(std::string_view(a).substr(0, a.size() - 14))) << a.size() << " bytes";
  }
  // Makes sure that the largest archive passes 1536 bytes, two rounds of three 256-byte blocks;
  // otherwise the block path could go untested without notice.
  EXPECT_GT(*lengths.rbegin(), 3u * 256u * 2u);
}

TEST(ArchiveWriter, DerivedStatePayload) {
  struct Case {
    std::string_view what;
    State state;
    std::string_view expected;
  };
  // The validity bits are a varint, so 0x87 takes two bytes, 87 01, and 255 becomes FF 01.
  std::vector<Case> cases;
  cases.push_back({"bits 0x87", state([](State& s) { s.bits = 0x87; }), "04 00 87 01 01 00 02 00 03 00"});
  cases.push_back({"bits 255", state([](State& s) { s.bits = 255; }), "04 00 FF 01 01 00 02 00 03 00"});
  // With bit value 4 clear the rows are left out without an error, and field 3 is written as
  // absent.
  cases.push_back({"valence rows without their bit", state([](State& s) {
                     s.topology = chain(1);
                     s.valence = ValenceRows{{4}, {4}};
                   }),
                   "04 00 00 01 00 02 00 03 00"});
  // With the bit set, field 3 is present (01) and holds a record of two lists with one item each.
  // The items are zigzag encoded: 4 becomes 08 and -1 becomes 01.
  cases.push_back({"valence rows", state([](State& s) {
                     s.topology = chain(1);
                     s.bits = 4;
                     s.valence = ValenceRows{{4}, {-1}};
                   }),
                   "04 00 04 01 00 02 00 03 01 02 00 01 08 01 01 01"});
  // A cache that exists but was never filled is still written as present, with its 11 fields all
  // 00, which keeps it distinct from having no cache.
  cases.push_back({"uninitialised ring cache", state([](State& s) { s.rings = core::SourceRingInfo{}; }),
                   "04 00 00 01 01 0B 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 02 00 03 00"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(derived_payload(c.state), c.expected);
  }
}

TEST(ArchiveWriter, StereoAtomsChooseTheirField) {
  // Two stereo atoms: field 7 holds the pair and the record has 11 fields.
  State pair = state([](State& s) { s.topology = chain(8, {bond(0, 1, {4, 7})}); });
  EXPECT_NE(written(pair).find("0B 00 00 01 01 02 01 03 00 04 00 05 00 06 00 07 01 02 04 07 08 00 09 00 0A 00"),
            std::string::npos);
  // Three: field 7 is absent and field 11 holds the list; 12 fields.
  State three = state([](State& s) { s.topology = chain(8, {bond(0, 1, {2, 3, 4})}); });
  EXPECT_NE(
      written(three).find("0C 00 00 01 01 02 01 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 01 03 02 03 04"),
      std::string::npos);
}

TEST(ArchiveWriter, RefusalsInOrder) {
  struct Case {
    std::string_view what;
    State state;
    std::string_view expected;
  };
  std::vector<Case> cases;
  State short_2d = state([](State& s) { s.topology = chain(2); });
  // One coordinate row for two atoms.
  short_2d.coordinates.conformers_2d.push_back({3, {{0, 0}}, {}});
  cases.push_back({"short 2D conformer", std::move(short_2d),
                   "InvalidMolecule: invalid molecule state after unpickling: 2D conformer 3 has 1 coordinate rows, "
                   "expected 2"});
  State order = state([](State& s) { s.topology = chain(1); });
  // The order lists a 3D conformer although the block holds none.
  order.coordinates.source_conformer_order = std::vector{types::CoordinateDimension::ThreeD};
  cases.push_back({"source order", std::move(order),
                   "InvalidMolecule: invalid molecule state after unpickling: source conformer order contains 0 2D and "
                   "1 3D entries; expected 0 and 0"});
  // 255 is accepted in the payload test, so this is the first value past the known bits.
  cases.push_back({"bits 256", state([](State& s) { s.bits = 256; }),
                   "InvalidArchive: invalid archive: unknown native derived-validity bits"});
  // Carries two faults at once, unknown bits and a query bond; the message that comes back shows
  // which check runs first.
  State query = state([](State& s) {
    s.topology = chain(2, {bond(0, 1)});
    s.bits = 256;
  });
  // Expected to succeed, since without the query the case would no longer prove any order.
  EXPECT_TRUE(query.topology.edit_bond(BondId{0}, [&](model::Bond& row) { row.set_query(model::BondQuery{}); }));
  cases.push_back({"bits before the query", std::move(query),
                   "InvalidArchive: invalid archive: unknown native derived-validity bits"});
  // The query sits on the second of two bonds, so the message has to name the right one and not
  // simply bond 0.
  State query2 = state([](State& s) { s.topology = chain(3, {bond(0, 1), bond(1, 2)}); });
  EXPECT_TRUE(query2.topology.edit_bond(BondId{1}, [&](model::Bond& row) { row.set_query(model::BondQuery{}); }));
  // Refused in words that name the bond and say why, where the words once spoke of unpickling.
  cases.push_back({"query bond", std::move(query2),
                   "Unarchivable: molecule cannot be archived: bond 1 holds a query (such as the \"~\" bond of "
                   "SMILES), which an archive cannot hold"});
  cases.push_back({"valence rows one short", state([](State& s) {
                     s.topology = chain(2);
                     // Without this bit the rows would be skipped and the mismatch never noticed.
                     s.bits = 4;
                     s.valence = ValenceRows{{4}, {4, 4}};
                   }),
                   "InvalidArchive: invalid archive: valence cache row count differs from topology"});
  State wide_rings = state([](State& s) { s.topology = chain(1); });
  // The cache claims two atoms where the topology has one.
  wide_rings.rings = core::SourceRingInfo::new_empty(core::RingFindType::Sssr, 2, 0);
  cases.push_back({"ring cache wider than the topology", std::move(wide_rings),
                   "InvalidArchive: invalid archive: ring cache extents exceed topology"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(c.state), c.expected);
  }
}

// Up to the rows a reader takes the writer writes; past them it refuses with the row-limit message.
TEST(ArchiveWriter, RowLimit) {
  constexpr std::uint64_t n = k_archive_row_limit;
  // Returns a single word on success instead of hex, because dumping an archive with this many
  // rows would be slow and unreadable.
  const auto refused = [](const State& s) {
    auto r = s.write();
    return r ? std::string("written") : std::string(r.error().kind()) + ": " + r.error().message();
  };
  // A triangle's ring, `count` times over: each a row of the ring tables.
  const auto rings = [](std::uint64_t count) {
    core::IndexRows atoms, bonds;
    for (std::uint64_t i = 0; i < count; ++i) {
      atoms.push_row(std::vector<std::uint64_t>{0, 1, 2});
      bonds.push_row(std::vector<std::uint64_t>{0, 1, 2});
    }
    // The extents of three atoms and three bonds must match the triangle topology below, or the
    // case would fail for its extents and not for its row count.
    auto info = core::SourceRingInfo::from_rings(3, 3, atoms, bonds);
    EXPECT_TRUE(info);
    return info ? *std::move(info) : core::SourceRingInfo{};
  };
  const auto triangle = [] { return chain(3, {bond(0, 1), bond(1, 2), bond(2, 0)}); };
  struct Case {
    const char* what;
    State state;
    std::string expected;
  };
  std::vector<Case> cases;
  // Together with the next case this fixes the boundary: n rows pass and n + 1 do not.
  cases.push_back({"atoms at the limit", state([&](State& x) { x.topology = chain(n); }), "written"});
  cases.push_back({"one atom more", state([&](State& x) { x.topology = chain(n + 1); }),
                   "InvalidArchive: invalid archive: archive 2 row limit exceeded"});
  cases.push_back({"one bond more", state([&](State& x) {
                     std::vector<model::Bond> bonds;
                     // Gives n - 1 bonds, and the two added below bring the total to n + 1. The
                     // atoms stay at n, so only the bond table is over the limit, and the extra
                     // bonds join pairs that the loop has not already joined.
                     for (std::uint64_t i = 0; i + 1 < n; ++i) bonds.push_back(bond(i, i + 1));
                     bonds.push_back(bond(0, 2));
                     bonds.push_back(bond(0, 3));
                     x.topology = chain(n, std::move(bonds));
                   }),
                   "InvalidArchive: invalid archive: archive 2 row limit exceeded"});
  cases.push_back({"one ring more", state([&](State& x) {
                     x.topology = triangle();
                     x.rings = rings(n + 1);
                   }),
                   "InvalidArchive: invalid archive: archive 2 row limit exceeded"});
  cases.push_back({"one ring family more", state([&](State& x) {
                     x.topology = triangle();
                     core::IndexRows atoms, bonds;
                     // Runs to n inclusive, which makes n + 1 families.
                     for (std::uint64_t i = 0; i <= n; ++i) {
                       atoms.push_row(std::vector<std::uint64_t>{0, 1, 2});
                       bonds.push_row(std::vector<std::uint64_t>{0, 1, 2});
                     }
                     // A single ring keeps the ring tables small, so the refusal can only come
                     // from the families.
                     x.families = rings(1);
                     x.families->set_ring_families(std::move(atoms), std::move(bonds), n + 1);
                   }),
                   "InvalidArchive: invalid archive: archive 2 row limit exceeded"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refused(c.state), c.expected);
  }
}

}  // namespace writer_test
}  // namespace quillmere::io::archive
