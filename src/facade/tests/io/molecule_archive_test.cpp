// Molecules through the binary archive: read-back keeps the four blocks and the canonical SMILES,
// re-encoding gives the same bytes, and mutated archives read or fail with an archive error.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/molecules.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/model/debug_forms.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/archive_fixtures.hpp"

namespace quillmere::facade {
namespace {

using model::PropertyValue;
using types::PropertyText;
using namespace archive_fixtures;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using testing::read_smiles;

std::string smiles_of(const Molecule& m) {
  auto t = molecule_to_smiles(m, {});
  return t ? *t : "<" + t.error().message() + ">";
}

// Where two topologies part, for the failure message.
std::string first_difference(const Topology& a, const Topology& b) {
  for (std::size_t i = 0; i < std::min(a.atom_count(), b.atom_count()); ++i) {
    if (a.atoms()[i] == b.atoms()[i]) continue;
    return "atom " + std::to_string(i) + ": " + errors::debug_string(a.atoms()[i].properties) + " vs " +
           errors::debug_string(b.atoms()[i].properties);
  }
  for (std::size_t i = 0; i < std::min(a.bond_count(), b.bond_count()); ++i)
    if (!(a.bonds()[i] == b.bonds()[i])) return "bond " + std::to_string(i);
  if (!(a.adjacency() == b.adjacency())) return "adjacency";
  return "groups";
}

// The topology as the archive keeps it: each atom's source valence facts, a cache the archive
// does not carry, empty.
Topology without_valence_facts(const Topology& t) {
  Topology out = t.clone();
  test_support::edit_rows(out, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) a.properties.source_valence_facts = {};
  });
  return out;
}

// Writes, reads back and writes again; the read-back must equal the original block for block.
void expect_round_trip(const Molecule& m) {
  auto bytes = molecule_to_binary(m);
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto back = molecule_from_binary(as_bytes(*bytes));
  ASSERT_TRUE(back) << back.error().message();
  const Topology expected = without_valence_facts(m.topology());
  EXPECT_TRUE(back->topology() == expected) << first_difference(back->topology(), expected);
  EXPECT_TRUE(back->coordinates() == m.coordinates());
  EXPECT_TRUE(back->properties() == m.properties());
  EXPECT_TRUE(back->derived_cache() == m.derived_cache());
  EXPECT_EQ(smiles_of(*back), smiles_of(m));
  auto again = molecule_to_binary(*back);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *bytes);
}

TEST(MoleculeArchive, CxFixturesRoundTrip) {
  constexpr std::string_view k_inputs[] = {
      "CCO |(0,0,;1.5,0,;2.25,-1.299,)|",
      "CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|",
      "C[C@H](O)[C@@H](C)N |o1:1,3|",
      "C[C@H](O)[C@@H](C)N |&1:1,&2:3|",
      "C[C@H](O)[C@@H](C)N |a:1,o2:3|",
      "CC(*)C |$;;_AP1;$|",
      "CCO |$a;;b$|",
      "CCO |$_AV:1;;x$|",
      "CCO |atomProp:0.note.a&#46;b:2.x.y|",
      "C[CH]C |^1:1|",
      "CCCC |SgD:1,2:MW:12,13::::|",
      "CCCC |SgD:1,2:MW:12::::(1.5,2)|",
      "*CC(*)C |Sg:n:1,2:n:ht:::|",
      "CCCC |SgD:1:A:1::::,SgD:2:B:2::::,SgH:0:1|",
      "CCC |LN:1:1.3|",
      "CC(F)Cl |(0,0,;1,0,;1.5,1,;1.5,-1,),wU:1.0|",
      "CC=CC |w:1.0|",
      "N->[Fe] |C:0.0|",
      "c1ccccc1C(=O)[O-].[Na+]",
      "F/C=C/[C@@H]1CC[C@H](Cl)CC1",
      "[13CH3][2H]",
  };
  for (std::string_view input : k_inputs) {
    SCOPED_TRACE(input);
    expect_round_trip(read_smiles(input));
  }
}

TEST(MoleculeArchive, EveryFieldRoundTrips) {
  const core::IndexRows ring = core::IndexRows::from_lists({{0, 1, 2}});
  auto rings = core::SourceRingInfo::from_rings(3, 3, ring, ring);
  ASSERT_TRUE(rings);
  rings->set_find_type(core::RingFindType::Sssr);
  rings->set_fused_data({{false}}, {0});
  core::SourceRingInfo families = core::SourceRingInfo::new_empty(core::RingFindType::Unknown, 3, 3);
  families.set_ring_families(ring, ring, 1);

  DerivedCache none;
  DerivedCache all;
  all.rings = *rings;
  all.ring_families = families;
  all.valence = ValenceAssignment{{3, 2, 1}, {0, 1, -1}};
  all.validity_bit = DerivedState{1 | 2 | 4 | 8 | 128};
  DerivedCache rings_only;
  rings_only.rings = *rings;
  rings_only.validity_bit = DerivedState{1};
  for (const DerivedCache* cache : {&none, &all, &rings_only}) {
    SCOPED_TRACE(cache->validity_bit.bits);
    const Molecule m = full_molecule(*cache);
    auto bytes = molecule_to_binary(m);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto back = molecule_from_binary(as_bytes(*bytes));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(back->topology() == m.topology()) << first_difference(back->topology(), m.topology());
    EXPECT_TRUE(back->coordinates() == m.coordinates());
    EXPECT_TRUE(back->properties() == m.properties());
    EXPECT_TRUE(back->derived_cache() == m.derived_cache());
    auto again = molecule_to_binary(*back);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *bytes);
  }
}

TEST(MoleculeArchive, DerivedCacheTheMoleculeRefusesIsInvalidMolecule) {
  // Bit 1 set without ring data: the archive reads, the molecule refuses it (in the form without the
  // check, which would otherwise refuse the changed byte first).
  std::string bytes = without_checksum(*molecule_to_binary(read_smiles("CC")));
  // The derived payload is the last section: its entry, then "04 00" and the bits.
  const std::size_t at = bytes.rfind(std::string("\x03\x00\x01\x00\x01\x02", 6));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.substr(at + 10, 2), std::string("\x04\x00", 2));
  bytes[at + 12] = 2;
  auto back = molecule_from_binary(as_bytes(bytes));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().kind(), "InvalidMolecule");
}

TEST(MoleculeArchive, MutatedArchivesReadOrFail) {
  std::vector<std::string> archives;
  for (std::string_view s : {"CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "C[C@H](O)[C@@H](C)N |o1:1,3|",
                             "CCCC |SgD:1,2:MW:12,13::::|", "c1ccccc1C(=O)[O-].[Na+]"})
    archives.push_back(without_checksum(*molecule_to_binary(read_smiles(s))));
  archives.push_back(without_checksum(*molecule_to_binary(full_molecule({}))));
  const std::uint32_t seed = 20261217;
  std::mt19937 rng(seed);
  std::size_t read_back = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string a = archives[static_cast<std::size_t>(i) % archives.size()];
    const int rounds = 1 + i % 3;
    for (int k = 0; k < rounds && !a.empty(); ++k) a = mutate(std::move(a), rng);
    auto m = molecule_from_binary(as_bytes(a));
    if (!m) continue;
    ++read_back;
    // Whatever reads back is a valid molecule, so it writes again.
    auto again = molecule_to_binary(*m);
    EXPECT_TRUE(again) << "seed " << seed << " case " << i << ": " << again.error().message();
  }
  EXPECT_GT(read_back, 0u);
}

// A text that is not UTF-8 is refused on the way in and on the way out, so no archive holds one.
TEST(MoleculeArchive, TextsAreUtf8BothWays) {
  Molecule m = read_smiles("CC");
  model::PropertyStore props;
  ASSERT_TRUE(props.insert(PropertyText("note"), PropertyValue::of_string(PropertyText("bad\xFF"))));
  auto with_bad = Molecule::from_parts(m.topology(), m.coordinates(), PropertiesBlock{.props = std::move(props)});
  ASSERT_TRUE(with_bad);
  auto bytes = molecule_to_binary(*with_bad);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), "invalid molecule state after unpickling: a text of the molecule is not UTF-8");
}

// The three section payloads of an archive as the writer lays it out (manifest, state, derived).
std::array<std::string, 3> section_payloads(const std::string& archive) {
  std::array<std::string, 3> out;
  std::size_t pos = 14;
  for (std::string& payload : out) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
      len |= static_cast<std::uint32_t>(static_cast<unsigned char>(archive[pos + 6 + i])) << (8 * i);
    payload = archive.substr(pos + 10, len);
    pos += 10 + len;
  }
  return out;
}

// The container laid out around the payloads, section `order[k]` in place k.
std::string laid_out(const std::array<std::string, 3>& payloads, std::array<std::size_t, 3> order) {
  std::string out("QUILLM\0\0\x02\x00\x00\x00\x03\x00", 14);
  for (std::size_t k : order) {
    const std::string& p = payloads[k];
    const auto len = static_cast<std::uint32_t>(p.size());
    out += std::string{static_cast<char>(k + 1), '\0', '\x01', '\0', '\x01', '\x02'};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
    out += p;
  }
  return out;
}

std::string read_outcome(const std::string& bytes) {
  auto m = molecule_from_binary(as_bytes(bytes));
  if (!m) return std::string(m.error().kind()) + ": " + m.error().message();
  auto again = molecule_to_binary(*m);
  return again ? "read, writes " + std::to_string(std::hash<std::string>{}(*again)) : "read, unwritable";
}

// Every bit of a few archives flipped in turn: the archive is refused, or, where the flip lands in
// the one bit the check cannot cover (its own section's required flag, which the reader checks all
// the same), reads as the same molecule. A flip in the check's id once made it a section readers
// skip, and let a second fault through. Without the check one flip in eighteen read as another
// molecule (O=C1CCCC(=O)C1 as CC1=OC(=O)CCC1).
TEST(MoleculeArchive, EverySingleBitFlipIsRefusedOrReadsTheSameMolecule) {
  for (std::string_view s : {"O=C1CCCC(=O)C1", "C[C@H](N)C(=O)O", "F/C=C/[C@@H]1CC[C@H](Cl)CC1",
                             "CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "CCCC |SgD:1,2:MW:12,13::::|", "C[CH]C |^1:1|"}) {
    SCOPED_TRACE(s);
    const std::string archive = *molecule_to_binary(read_smiles(s));
    const std::size_t check_entry = archive.size() - 14;
    std::size_t same = 0;
    for (std::size_t bit = 0; bit < archive.size() * 8; ++bit) {
      std::string flipped = archive;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      const auto m = molecule_from_binary(as_bytes(flipped));
      if (!m) continue;
      const auto again = molecule_to_binary(*m);
      ASSERT_TRUE(again) << "bit " << bit;
      EXPECT_EQ(*again, archive) << "bit " << bit;
      EXPECT_EQ(bit, 8 * (check_entry + 4)) << "bit " << bit;
      ++same;
    }
    EXPECT_GT(same, 0u);
  }
}

// The archives written before the check, and a check that does not match what it covers or is not
// where the writer puts it: the first read as ever, the others are refused.
TEST(MoleculeArchive, TheCheckOfTheArchiveAndArchivesWrittenWithoutIt) {
  const Molecule m = read_smiles("O=C1CCCC(=O)C1");
  const std::string archive = *molecule_to_binary(m);
  ASSERT_EQ(archive.substr(12, 2), std::string("\x04\x00", 2));
  ASSERT_EQ(archive.substr(archive.size() - 14, 10), std::string("\x04\x00\x01\x00\x00\x00\x04\x00\x00\x00", 10));
  const auto older = molecule_from_binary(as_bytes(without_checksum(archive)));
  ASSERT_TRUE(older) << older.error().message();
  EXPECT_EQ(*molecule_to_binary(*older), archive);

  std::string wrong = archive;
  wrong.back() = static_cast<char>(wrong.back() ^ 0x10);
  EXPECT_EQ(read_outcome(wrong),
            "InvalidArchive: invalid archive: archive 2 checksum mismatch: the archive is damaged");
  // The check moved before the derived section still covers only what comes before it.
  const auto payloads = section_payloads(archive);
  std::string moved = without_checksum(archive);
  moved[12] = '\x04';
  const std::size_t derived_at = moved.size() - 10 - payloads[2].size();
  moved.insert(derived_at, archive.substr(archive.size() - 14));
  EXPECT_EQ(read_outcome(moved), "InvalidArchive: invalid archive: archive 2 checksum section is not the last section");
  std::string version = archive;
  version[archive.size() - 12] = '\x02';
  EXPECT_EQ(read_outcome(version), "UnsupportedSectionVersion: unsupported archive section 4 version: 2");
  std::string codec = archive;
  codec[archive.size() - 9] = '\x02';
  EXPECT_EQ(read_outcome(codec), "InvalidArchive: invalid archive: archive 2 checksum section is malformed");
}

// An archive in the writer's own layout is read by a reader of that layout alone; the same sections
// in another order go through the general section readers. Both must give the same molecule, and
// the same refusal for the same damage to one section (whichever section fails first is then the
// damaged one, in either order).
TEST(MoleculeArchive, WrittenLayoutAndOtherOrdersReadAlike) {
  std::vector<std::string> archives;
  for (std::string_view s :
       {"C[C@H](N)C(=O)O", "F/C=C/[C@@H]1CC[C@H](Cl)CC1", "[13CH3][2H]", "c1ccccc1C(=O)[O-].[Na+]", "c1ccc2ccccc2c1",
        "N->[Fe] |C:0.0|", "CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|",
        "C[C@H](O)[C@@H](C)N |o1:1,3|", "CCCC |SgD:1,2:MW:12,13::::|", "CC(*)C |$;;_AP1;$|",
        "CCO |atomProp:0.note.a&#46;b:2.x.y|", "C[CH]C |^1:1|", "CC=CC |w:1.0|"})
    archives.push_back(*molecule_to_binary(read_smiles(s)));
  archives.push_back(*molecule_to_binary(full_molecule({})));
  constexpr std::array<std::size_t, 3> k_written{0, 1, 2};
  constexpr std::array<std::size_t, 3> k_other{2, 0, 1};
  for (const std::string& a : archives) {
    const auto payloads = section_payloads(a);
    ASSERT_EQ(laid_out(payloads, k_written), without_checksum(a));
    const std::string outcome = read_outcome(a);
    EXPECT_EQ(outcome.rfind("read, writes ", 0), 0u) << outcome;
    EXPECT_EQ(read_outcome(laid_out(payloads, k_written)), outcome);
    EXPECT_EQ(read_outcome(laid_out(payloads, k_other)), outcome);
  }
  const std::uint32_t seed = 20261230;
  std::mt19937 rng(seed);
  std::size_t read_back = 0;
  for (int i = 0; i < 6000; ++i) {
    auto payloads = section_payloads(archives[static_cast<std::size_t>(i) % archives.size()]);
    std::string& damaged = payloads[static_cast<std::size_t>(i / 7) % 3];
    if (damaged.empty()) continue;
    damaged = mutate(std::move(damaged), rng);
    const std::string outcome = read_outcome(laid_out(payloads, k_written));
    EXPECT_EQ(read_outcome(laid_out(payloads, k_other)), outcome) << "seed " << seed << " case " << i;
    read_back += outcome.rfind("read", 0) == 0 ? 1 : 0;
  }
  EXPECT_GT(read_back, 0u);
}

// The ranked property list most atoms carry, with or without the possible-centre flag's entry, is
// read with the atom's last fields in one step. Any byte of that stretch changed, in either of two
// atoms' lists of each kind, must read as the general section readers read it (the sections in
// another order): the rank or the flags of more than one byte, the possible-centre count, a changed
// name or tag.
TEST(MoleculeArchive, RankedAtomListsReadAlikeWhateverTheirBytes) {
  struct Kind {
    std::string_view smiles;
    char count;          // the list's entries: two, or three with the flag
    std::size_t length;  // the bytes from the list's count to the end of the atom
  };
  constexpr std::array<std::size_t, 3> k_written{0, 1, 2};
  constexpr std::array<std::size_t, 3> k_other{2, 0, 1};
  for (const Kind& kind : {Kind{"C[C@H](N)C(=O)O", '\x02', 56}, Kind{"CC(N)C(O)C(F)C", '\x03', 82}}) {
    SCOPED_TRACE(kind.smiles);
    const auto payloads = section_payloads(*molecule_to_binary(read_smiles(kind.smiles)));
    const std::string& state = payloads[1];
    std::vector<std::size_t> lists;  // where each atom's ranked list of this kind starts (its count)
    for (std::size_t at = state.find("__computedProps"); at != std::string::npos;
         at = state.find("__computedProps", at + 1))
      if (at >= 4 && state[at - 4] == kind.count) lists.push_back(at - 4);
    ASSERT_GE(lists.size(), 2u);
    for (const std::size_t start : {lists.front(), lists.back()}) {
      for (std::size_t k = 0; k < kind.length && start + k < state.size(); ++k) {
        for (const int value : {0x00, 0x01, 0x02, 0x03, 0x7f, 0x80, 0x81, 0xff}) {
          auto changed = payloads;
          changed[1][start + k] = static_cast<char>(value);
          EXPECT_EQ(read_outcome(laid_out(changed, k_written)), read_outcome(laid_out(changed, k_other)))
              << "list at " << start << ", byte " << k << " set to " << value;
        }
      }
    }
  }
}

// A bond of the common form (one-byte ends and codes, no properties, one-byte flags) is read in one
// step, its codes tested against their bounds all at once. Any byte of such a row set to a value at
// or either side of a bound, in the first and last such bond, must read as the general section
// readers read it (the sections in another order).
TEST(MoleculeArchive, PlainBondRowsReadAlikeWhateverTheirBytes) {
  const auto payloads = section_payloads(*molecule_to_binary(read_smiles("C/C=C/c1ccccc1C#N")));
  const std::string& state = payloads[1];
  // A row: the field count 11 and tags 0 to 9 at the even places, then no properties, tag 10 and
  // the flags (23 bytes).
  constexpr std::size_t k_row = 23;
  const auto is_row = [&](std::size_t at) {
    if (state.compare(at, 2, std::string("\x0b\x00", 2)) != 0) return false;
    for (std::size_t tag = 1; tag <= 9; ++tag)
      if (state[at + 2 * tag + 1] != static_cast<char>(tag)) return false;
    return state[at + 20] == '\x00' && state[at + 21] == '\x0a';
  };
  std::vector<std::size_t> rows;
  for (std::size_t at = 0; at + k_row <= state.size(); ++at)
    if (is_row(at)) rows.push_back(at);
  ASSERT_GE(rows.size(), 2u);
  constexpr std::array<std::size_t, 3> k_written{0, 1, 2};
  constexpr std::array<std::size_t, 3> k_other{2, 0, 1};
  for (const std::size_t start : {rows.front(), rows.back()}) {
    for (std::size_t k = 0; k < k_row; ++k) {
      for (const int value : {0x00, 0x01, 0x02, 0x06, 0x07, 0x08, 0x15, 0x16, 0x7f, 0x80, 0xff}) {
        auto changed = payloads;
        changed[1][start + k] = static_cast<char>(value);
        EXPECT_EQ(read_outcome(laid_out(changed, k_written)), read_outcome(laid_out(changed, k_other)))
            << "row at " << start << ", byte " << k << " set to " << value;
      }
    }
  }
}

// Ring entries past 32 bits, in a long varint the writer never makes: the ring state holds 32-bit
// tables, so the writer's layout must not read such an entry cut down (2^32 would become atom or
// bond 0 and read), but refuse it as the section readers do.
TEST(MoleculeArchive, RingEntriesPast32BitsAreRefusedInEitherOrder) {
  const std::string archive = *molecule_to_binary(read_smiles("c1ccc2ccccc2c1"));
  const auto written = section_payloads(archive);
  // The ring record: count 11, tag 0, initialised, tag 1, find type, then the two extents (one byte
  // each here) and tag 4 before the atom rows.
  const std::string start("\x0b\x00\x01\x01", 4);
  const std::size_t record = written[2].find(start);
  ASSERT_NE(record, std::string::npos);
  const std::size_t atom_rows = record + 10;  // the byte of the row count
  ASSERT_EQ(written[2][atom_rows - 1], '\x04');
  // Past the atom rows (every count and entry one byte here) and tag 5 to the bond rows.
  std::size_t at = atom_rows + 1;
  for (int r = 0; r < written[2][atom_rows]; ++r) at += 1 + static_cast<unsigned char>(written[2][at]);
  ASSERT_EQ(written[2][at], '\x05');
  const std::size_t bond_rows = at + 1;
  struct Case {
    std::string_view what;
    std::size_t rows;              // the byte of the table's row count
    std::string_view long_varint;  // in place of the first row's first entry
    std::string_view expected;
  };
  const Case cases[] = {
      {"atom 2^32", atom_rows, {"\x80\x80\x80\x80\x10", 5}, "ring atom index out of range"},
      {"atom 2^32 + 1", atom_rows, {"\x81\x80\x80\x80\x10", 5}, "ring atom index out of range"},
      {"bond 2^32", bond_rows, {"\x80\x80\x80\x80\x10", 5}, "ring bond index out of range"},
      {"bond 2^40", bond_rows, {"\x80\x80\x80\x80\x80\x20", 6}, "ring bond index out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto payloads = written;
    payloads[2].replace(c.rows + 2, 1, c.long_varint);
    const std::string outcome = read_outcome(laid_out(payloads, {0, 1, 2}));
    EXPECT_EQ(outcome, "InvalidMolecule: invalid molecule state after unpickling: " + std::string(c.expected));
    EXPECT_EQ(read_outcome(laid_out(payloads, {2, 0, 1})), outcome);
  }
}

// The writer's layout reads both ring tables straight into the block the ring state holds, which it
// makes only for tables of as many rows and entries as each other and extents within the topology's
// counts; tables of any other shape must be read and refused as the section readers read and refuse
// them.
TEST(MoleculeArchive, RingTablesOfOtherShapesReadAsInEitherOrder) {
  const std::string archive = *molecule_to_binary(read_smiles("c1ccc2ccccc2c1"));  // 10 atoms, 11 bonds
  const auto written = section_payloads(archive);
  // The ring record: count 11, tag 0, initialised, tag 1, the find type, then tag 2 and the extents,
  // tag 4 and the atom rows, tag 5 and the bond rows (every count and entry one byte here).
  const std::size_t record = written[2].find(std::string("\x0b\x00\x01\x01", 4));
  ASSERT_NE(record, std::string::npos);
  const std::size_t extents = record + 5;
  ASSERT_EQ(written[2][extents], '\x02');
  std::size_t end = extents + 4;
  for (const char tag : {'\x04', '\x05'}) {
    ASSERT_EQ(written[2][end], tag);
    const int rows = written[2][end + 1];
    end += 2;
    for (int r = 0; r < rows; ++r) end += 1 + static_cast<unsigned char>(written[2][end]);
  }
  ASSERT_EQ(written[2][end], '\x06');
  using Table = std::vector<std::vector<int>>;
  const auto record_bytes = [](int atom_extent, int bond_extent, const Table& atoms, const Table& bonds) {
    std::string out{'\x02', static_cast<char>(atom_extent), '\x03', static_cast<char>(bond_extent)};
    for (const auto& [tag, table] : {std::pair{'\x04', &atoms}, std::pair{'\x05', &bonds}}) {
      out += {tag, static_cast<char>(table->size())};
      for (const auto& row : *table) {
        out.push_back(static_cast<char>(row.size()));
        for (const int x : row) out.push_back(static_cast<char>(x));
      }
    }
    return out;
  };
  const Table hexagons_atoms{{0, 1, 2, 3, 4, 5}, {4, 5, 6, 7, 8, 9}};
  const Table hexagons_bonds{{0, 1, 2, 3, 4, 5}, {5, 6, 7, 8, 9, 10}};
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  constexpr std::string_view k_state = "InvalidMolecule: invalid molecule state after unpickling: ";
  const Case cases[] = {
      {"two hexagons", record_bytes(10, 11, hexagons_atoms, hexagons_bonds), "read"},
      {"no rings", record_bytes(10, 11, {}, {}), "read"},
      {"extents below the counts", record_bytes(6, 6, {{0, 1, 2, 3, 4, 5}}, {{0, 1, 2, 3, 4, 5}}), "read"},
      {"an atom past its extent", record_bytes(9, 11, hexagons_atoms, hexagons_bonds), k_state},
      {"atom extent past the topology", record_bytes(11, 11, hexagons_atoms, hexagons_bonds),
       "InvalidArchive: invalid archive: ring cache extents exceed topology"},
      {"bond extent past the topology", record_bytes(10, 12, hexagons_atoms, hexagons_bonds),
       "InvalidArchive: invalid archive: ring cache extents exceed topology"},
      {"a ring fewer in the bond table", record_bytes(10, 11, hexagons_atoms, {{0, 1, 2, 3, 4, 5}}), k_state},
      {"rings only in the bond table", record_bytes(10, 11, {}, {{0, 1, 2}}), k_state},
      {"rows of other sizes, as many entries",
       record_bytes(10, 11, hexagons_atoms, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 0}}), k_state},
      {"an entry fewer in the bond table", record_bytes(10, 11, hexagons_atoms, {{0, 1, 2, 3, 4, 5}, {5, 6, 7, 8, 9}}),
       k_state},
      {"the atom table's row count in a longer form",
       std::string("\x02\x0a\x03\x0b\x04\x82\x00", 7) + record_bytes(10, 11, hexagons_atoms, hexagons_bonds).substr(6),
       "read"},
      {"a row's entry count in a longer form",
       record_bytes(10, 11, {{0, 1, 2, 3, 4, 5}}, {{0, 1, 2, 3, 4, 5}}).replace(6, 1, std::string("\x86\x00", 2)),
       "read"},
      {"the bond table cut inside its last row",
       record_bytes(10, 11, hexagons_atoms, {{0, 1, 2, 3, 4, 5}, {5, 6, 7, 8, 9, 10}}).substr(0, 28), "InvalidArchive"},
      {"a row count past the table",
       record_bytes(10, 11, {{0, 1, 2, 3, 4, 5}}, {{0, 1, 2, 3, 4, 5}}).replace(6, 1, "\x7f"), "InvalidArchive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto payloads = written;
    payloads[2].replace(extents, end - extents, c.bytes);
    const std::string outcome = read_outcome(laid_out(payloads, {0, 1, 2}));
    EXPECT_EQ(outcome.rfind(c.expected, 0), 0u) << outcome;
    EXPECT_EQ(read_outcome(laid_out(payloads, {2, 0, 1})), outcome);
  }
}

// The writer's layout reads both valence rows into one block sized for a second row as long as the
// first; rows of other lengths, which only damage makes, must be read and refused as the section
// readers read and refuse them, whichever row is off.
TEST(MoleculeArchive, ValenceRowsOfOtherLengthsReadAsInEitherOrder) {
  const std::string archive = *molecule_to_binary(read_smiles("CC"));
  const auto written = section_payloads(archive);
  // The derived record ends in the valence record: tag 0 and the two explicit valences (1, zigzag 2),
  // tag 1 and the two hydrogen counts (3, zigzag 6).
  const std::string rows("\x00\x02\x02\x02\x01\x02\x06\x06", 8);
  ASSERT_TRUE(written[2].ends_with(rows));
  struct Case {
    std::string_view what;
    std::string_view rows;
    std::string_view expected;
  };
  constexpr std::string_view k_count = "InvalidArchive: invalid archive: valence cache row count differs from topology";
  const Case cases[] = {
      {"as written", rows, "read"},
      {"hydrogen row longer", {"\x00\x02\x02\x02\x01\x03\x06\x06\x06", 9}, k_count},
      {"hydrogen row shorter", {"\x00\x02\x02\x02\x01\x01\x06", 7}, k_count},
      {"hydrogen row empty", {"\x00\x02\x02\x02\x01\x00", 6}, k_count},
      {"explicit row shorter", {"\x00\x01\x02\x01\x02\x06\x06", 7}, k_count},
      {"explicit row longer", {"\x00\x03\x02\x02\x02\x01\x02\x06\x06", 9}, k_count},
      {"both rows empty", {"\x00\x00\x01\x00", 4}, k_count},
      {"hydrogen row cut", {"\x00\x02\x02\x02\x01\x03\x06\x06", 8}, "InvalidArchive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto payloads = written;
    payloads[2].replace(payloads[2].size() - rows.size(), rows.size(), c.rows);
    const std::string outcome = read_outcome(laid_out(payloads, {0, 1, 2}));
    EXPECT_EQ(outcome.rfind(c.expected, 0), 0u) << outcome;
    EXPECT_EQ(read_outcome(laid_out(payloads, {2, 0, 1})), outcome);
  }
}

// The writer's layout takes a run of valence numbers that are each one byte eight at a time, and
// any other run number by number. Every one-byte value (the odd ones negative) at every place of
// both rows, and a number in a longer form at the places around the first eight and at the ends,
// must read as the section readers read them.
TEST(MoleculeArchive, ValenceNumbersOfEveryFormReadAsInEitherOrder) {
  const std::string archive = *molecule_to_binary(read_smiles("CCCCCCCCCCCC"));  // 12 atoms
  const auto written = section_payloads(archive);
  // The derived record ends in the valence record: tag 0, the twelve explicit valences, tag 1, the
  // twelve hydrogen counts, each a count byte and one byte a number here.
  constexpr std::size_t k_atoms = 12;
  const std::string& derived = written[2];
  const std::size_t rows = derived.size() - 2 * (2 + k_atoms);
  ASSERT_EQ(derived.substr(rows, 2), std::string("\x00\x0c", 2));
  ASSERT_EQ(derived.substr(rows + 2 + k_atoms, 2), std::string("\x01\x0c", 2));
  // The record with number `place` (0 to 23, the explicit row first) written as `number`.
  const auto with_number = [&](std::size_t place, std::string_view number) {
    auto payloads = written;
    const std::size_t at = rows + 2 + place + (place < k_atoms ? 0 : 2);
    payloads[2].replace(at, 1, number);
    return payloads;
  };
  std::vector<std::pair<std::string, std::array<std::string, 3>>> cases;
  cases.emplace_back("as written", written);
  for (std::size_t place = 0; place < 2 * k_atoms; ++place) {
    for (const int value : {0x00, 0x01, 0x02, 0x0d, 0x3e, 0x7e, 0x7f})
      cases.emplace_back("place " + std::to_string(place) + " byte " + std::to_string(value),
                         with_number(place, std::string(1, static_cast<char>(value))));
  }
  for (const std::size_t place : {0, 6, 7, 8, 9, 11, 12, 19, 20, 23}) {
    for (const std::string_view longer : {std::string_view("\x82\x00", 2), std::string_view("\x80\x01", 2),
                                          std::string_view("\xff\xff\xff\xff\x0f", 5)})
      cases.emplace_back("place " + std::to_string(place) + " in a longer form", with_number(place, longer));
  }
  std::size_t read_back = 0;
  for (const auto& [what, payloads] : cases) {
    SCOPED_TRACE(what);
    const std::string outcome = read_outcome(laid_out(payloads, {0, 1, 2}));
    EXPECT_EQ(read_outcome(laid_out(payloads, {2, 0, 1})), outcome);
    read_back += outcome.rfind("read, writes ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(read_outcome(archive).rfind("read, writes ", 0), 0u);
  EXPECT_GT(read_back, 2 * k_atoms);
}

TEST(MoleculeArchive, ChemblCorpusRoundTrips) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared data not present");
  std::size_t checked = 0;
  for (const std::string& smiles : corpus) {
    auto m = molecule_from_smiles(smiles, {});
    if (!m) continue;
    SCOPED_TRACE(smiles);
    expect_round_trip(*m);
    if (::testing::Test::HasFailure()) break;
    ++checked;
  }
  EXPECT_GT(checked, corpus.size() * 9 / 10);
}

}  // namespace
}  // namespace quillmere::facade
