// Molecules through the binary archive: read-back keeps the four blocks and the canonical SMILES,
// re-encoding gives the same bytes, and mutated archives read or fail with an archive error.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "quillmere/facade/molecule_archive.hpp"
#include "quillmere/facade/smiles_read.hpp"
#include "quillmere/facade/smiles_write.hpp"
#include "quillmere/model/debug_forms.hpp"
#include "quillmere/test_support/corpus.hpp"

namespace quillmere::facade {
namespace {

using model::PropertyValue;
using types::PropertyText;

// The span points into the string and copies nothing, so the string must outlive it and must not
// be resized while the span is in use.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A fatal assertion cannot be used in a function that returns a value. A parse failure is
// therefore recorded as a non-fatal one, and an empty molecule lets the caller go on.
Molecule read(std::string_view text) {
  auto m = molecule_from_smiles(text, {});
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return m ? *std::move(m) : *Molecule::from_parts({}, {}, {});
}

// A write error comes back as text in angle brackets, so a comparison of two results shows the
// error where the SMILES would stand.
std::string smiles_of(const Molecule& m) {
  auto t = molecule_to_smiles(m, {});
  return t ? *t : "<" + t.error().message() + ">";
}

// Where two topologies part, for the failure message.
std::string first_difference(const Topology& a, const Topology& b) {
  // The loops stop at the shorter list. A difference in count alone is not reported as an atom or
  // a bond and falls through to the later answers.
  for (std::size_t i = 0; i < std::min(a.atom_count(), b.atom_count()); ++i) {
    if (a.atoms()[i] == b.atoms()[i]) continue;
    // Atoms are compared whole but only their properties are printed. Two equal texts here mean
    // that the atoms part in another field, such as the element.
    return "atom " + std::to_string(i) + ": " + errors::debug_string(a.atoms()[i].properties) + " vs " +
           errors::debug_string(b.atoms()[i].properties);
  }
  for (std::size_t i = 0; i < std::min(a.bond_count(), b.bond_count()); ++i)
    if (!(a.bonds()[i] == b.bonds()[i])) return "bond " + std::to_string(i);
  if (!(a.adjacency() == b.adjacency())) return "adjacency";
  // Reached by elimination: the shared atoms, the shared bonds and the adjacency agree, so what is
  // left is mainly the groups.
  return "groups";
}

// The topology as the archive keeps it: each atom's source valence facts, a cache the archive
// does not carry, empty.
Topology without_valence_facts(const Topology& t) {
  // The clone keeps the molecule's own topology untouched, since the caller goes on to compare and
  // write that molecule.
  Topology out = t.clone();
  for (model::Atom& a : out.mutable_atoms()) a.properties.source_valence_facts = {};
  return out;
}

// Writes, reads back and writes again; the read-back must equal the original block for block.
void expect_round_trip(const Molecule& m) {
  // A failed ASSERT returns from this helper only, not from the test that called it. A caller that
  // wants to stop has to ask for the failure itself, as the corpus test does.
  auto bytes = molecule_to_binary(m);
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto back = molecule_from_binary(as_bytes(*bytes));
  ASSERT_TRUE(back) << back.error().message();
  // Only the topology needs adjusting before the comparison; the other three blocks must come back
  // exactly as they were.
  const Topology expected = without_valence_facts(m.topology());
  EXPECT_TRUE(back->topology() == expected) << first_difference(back->topology(), expected);
  EXPECT_TRUE(back->coordinates() == m.coordinates());
  EXPECT_TRUE(back->properties() == m.properties());
  EXPECT_TRUE(back->derived_cache() == m.derived_cache());
  EXPECT_EQ(smiles_of(*back), smiles_of(m));
  auto again = molecule_to_binary(*back);
  ASSERT_TRUE(again);
  // Comparing bytes also catches what == on doubles can hide, such as -0.0 read back as 0.0, and
  // shows that the encoding depends on the molecule's content alone.
  EXPECT_TRUE(*again == *bytes);
}

TEST(MoleculeArchive, CxFixturesRoundTrip) {
  // Most inputs carry a CXSMILES extension, among them coordinates, enhanced stereo, atom labels
  // and values, radicals, substance groups and link nodes. In atomProp a dot separates the fields,
  // so the dot inside a value is written as &#46;. The last three are plain SMILES with charges,
  // ring and double-bond stereo, and isotopes.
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
    // The trace names the input in each failure message, and the loop carries on to the next input
    // after a failure.
    SCOPED_TRACE(input);
    expect_round_trip(read(input));
  }
}

// The flag decides whether the same eight entries go in as computed or as ordinary values, so both
// kinds of store can be checked with identical content.
PropertyStore store_of_every_kind(bool computed) {
  PropertyStore s;
  const auto put = [&](std::string_view key, PropertyValue v) {
    auto r = computed ? s.set_computed(PropertyText(key), std::move(v)) : s.insert(PropertyText(key), std::move(v));
    EXPECT_TRUE(r);
  };
  // The byte 0xFF cannot occur in UTF-8, so the text has to travel as raw bytes.
  put("s", PropertyValue::of_string(PropertyText("text\xFF")));
  put("i", PropertyValue::of_int(-7));
  // 4000000000 is above the signed 32-bit maximum of 2147483647 but below 2^32, so a reader that
  // went through a signed 32-bit integer would change it.
  put("u", PropertyValue::of_uint(4000000000u));
  put("iv", PropertyValue::of_int_vector({1, -2, 3}));
  put("sv", PropertyValue::of_string_vector({PropertyText("a"), PropertyText("")}));
  // A NaN with extra payload bits. Since a NaN is not equal to itself under plain ==, the store
  // comparison cannot rest on that operator, and the payload survives only if the bits are carried
  // over.
  put("d", PropertyValue::of_double(std::bit_cast<double>(0x7FF8000000000123ull)));
  // -0.0 equals 0.0 under ==, so the lost sign would show in the bits and not in the value.
  put("nz", PropertyValue::of_double(-0.0));
  put("b", PropertyValue::of_bool(true));
  return s;
}

// A three-membered ring that fills every field an archive record carries.
struct FullState {
  Topology topology;
  CoordinateBlock coordinates;
  PropertiesBlock properties;
};

FullState full_state() {
  using types::BondOrder;
  std::vector<model::Atom> atoms(3);
  // The ids equal the row indexes, and the atomic numbers 6, 7 and 8 give three different
  // elements, so swapped rows would be noticed.
  for (std::uint64_t i = 0; i < 3; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].element = *types::Element::from_atomic_number(6 + i);
  }
  model::AtomProperties& p = atoms[0].properties;
  p.formal_charge = -1;
  p.explicit_hydrogens = 2;
  p.chiral_tag = types::ChiralTag::TetrahedralCcw;
  p.chiral_permutation = 3;
  p.unknown_stereo = true;
  p.mol_parity = -1;
  p.mol_inversion_flag = 2;
  p.implicit_hydrogen = true;
  p.tracked_isotopic_hydrogens = {2, 3};
  p.is_aromatic = true;
  p.isotope = 13;
  p.atom_map = 7;
  p.no_implicit = true;
  p.radical_electrons = 1;
  p.hybridization = types::Hybridization::Sp3d2;
  // All 64 bits are set, so a narrower field on either side would lose some of them.
  p.temporary_flags = std::numeric_limits<std::uint64_t>::max();
  // Atom 0 gets computed entries and atom 1 ordinary ones, while atom 2 keeps its defaults, so a
  // nearly empty record is covered as well.
  p.props = store_of_every_kind(true);
  model::AtomPdbResidueInfo pdb;
  pdb.atom_name = PropertyText(" CA ");
  pdb.serial_number = -5;
  pdb.alt_loc = PropertyText("B");
  pdb.residue_name = PropertyText("GLY");
  pdb.residue_number = 12;
  pdb.chain_id = PropertyText("A");
  pdb.insertion_code = PropertyText("x");
  pdb.occupancy = 0.5;
  pdb.temp_factor = -0.0;
  pdb.is_hetero_atom = true;
  pdb.secondary_structure = 2;
  pdb.segment_number = 9;
  pdb.monomer_class = PropertyText("AA");
  p.pdb_residue_info = pdb;
  // Atoms 1 and 2 are the ring neighbours of atom 0, the atom that this order is set on.
  auto order = model::TemplateAttachmentOrder::create({{AtomId{1}, "R1"}, {AtomId{2}, "R2"}});
  EXPECT_TRUE(order);
  p.set_template_attachment_order(*std::move(order));
  atoms[1].properties.props = store_of_every_kind(false);

  std::vector<model::Bond> bonds(3);
  const BondOrder orders[] = {BondOrder::Dative, BondOrder::Hydrogen, BondOrder::DativeRight};
  for (std::uint64_t i = 0; i < 3; ++i) {
    bonds[i].id = BondId{i};
    bonds[i].begin = AtomId{i};
    // The modulo closes the ring: the bonds run 0-1, 1-2 and 2-0, and the last one has a begin
    // index above its end index.
    bonds[i].end = AtomId{(i + 1) % 3};
    bonds[i].order = orders[i];
  }
  bonds[0].stereo = types::BondStereo::Cis;
  // The stereo atom lists hold two, three and no entries over the three bonds, so the length has
  // to be stored with each list.
  bonds[0].stereo_atoms = {AtomId{2}, AtomId{1}};
  bonds[0].direction = types::BondDirection::EndUpRight;
  bonds[1].stereo = types::BondStereo::AtropCcw;
  bonds[1].stereo_atoms = {AtomId{0}, AtomId{1}, AtomId{2}};
  bonds[1].direction = types::BondDirection::EndDownRight;
  bonds[1].is_aromatic = bonds[1].is_conjugated = bonds[1].unknown_stereo = true;
  bonds[2].properties = store_of_every_kind(true);
  bonds[2].temporary_flags = 5;

  using Tag = model::SubstanceGroupKind::Tag;
  model::SubstanceGroup g;
  g.id = SubstanceGroupId{0};
  // The two numbers differ from each other and from the group's id 0, so fields read in the wrong
  // order would not compare equal.
  g.rdkit_sequence_id = 5;
  g.external_id = 6;
  g.kind = model::SubstanceGroupKind::generic(PropertyText("xyz"));
  g.atoms = {AtomId{0}, AtomId{1}};
  g.bonds = {BondId{0}, BondId{2}};
  // The roles cover the same two bonds as g.bonds, and the head crossing bond below is the one
  // marked Crossing here. Keep these lists in step when changing one.
  g.bond_roles = {{BondId{0}, model::SGroupBondRole::Contained}, {BondId{2}, model::SGroupBondRole::Crossing}};
  g.head_crossing_bonds = {BondId{2}};
  g.crossing_bond_correspondence = {BondId{0}};
  g.parent_atoms = {AtomId{1}};
  g.label = PropertyText("lbl");
  // The unknown form carries its own text, while the child group below uses a plain tag. For the
  // bracket style it is the other way round, so both forms of both types are written.
  g.connection = model::SGroupConnection::unknown(PropertyText("qq"));
  g.subtype = PropertyText("ALT");
  g.bracket_style = model::SGroupBracketStyle(model::SGroupBracketStyle::Tag::Parenthesis);
  g.expansion_state = PropertyText("E");
  g.group_class = PropertyText("AA");
  g.component_number = 4;
  model::SGroupBracket bracket;
  bracket.points[0] = {1, 2, 3};
  bracket.points[1] = {4, 5, 6};
  bracket.points[2] = {7, 8, -0.0};
  g.display = model::SGroupDisplay{{bracket}, std::array<double, 2>{0.5, 1.5}, PropertyText("t")};
  // Each text is different, so two strings swapped by the writer or the reader would be seen.
  g.data = model::SGroupData{PropertyText("n"), PropertyText("T"), PropertyText("i"), PropertyText("d"),
                             PropertyText("u"), PropertyText("q"), PropertyText("o"), {PropertyText("v1")}};
  // The first attach point has its optional fields filled and the second has them absent, which
  // covers both states of each.
  g.attach_points = {{AtomId{0}, AtomId{2}, PropertyText("1"), 2}, {AtomId{1}, std::nullopt, std::nullopt, std::nullopt}};
  g.cstates = {model::SGroupCState{BondId{2}, model::SGroupPoint{0.25, -1, 3}}};
  EXPECT_TRUE(g.props.insert(PropertyText("index"), PropertyValue::of_uint(1)));
  g.data_fields = {PropertyText("f1"), PropertyText("")};
  model::SubstanceGroup child;
  child.id = SubstanceGroupId{1};
  child.kind = Tag::Superatom;
  // The parent is named by the id of the group before it, so the link is valid only while both
  // groups are passed to from_parts together.
  child.parent = SubstanceGroupId{0};
  child.connection = model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail);
  child.bracket_style = model::SGroupBracketStyle::unknown(PropertyText("curly"));

  // The second group has no id, a zero and two empty lists, so the absent and empty forms are
  // written next to a filled group.
  std::vector<model::StereoGroup> stereo = {{1, 2, model::StereoGroupKind::Or, {AtomId{0}}, {BondId{0}}},
                                             {std::nullopt, 0, model::StereoGroupKind::And, {}, {}}};
  auto topology = Topology::from_parts(std::move(atoms), std::move(bonds), {std::move(g), std::move(child)},
                                       std::move(stereo));
  EXPECT_TRUE(topology) << topology.error().message();

  // If the parts were refused, the failure is already recorded above and an empty topology stands
  // in, so the error result is not dereferenced.
  FullState s{topology ? *std::move(topology) : Topology{}, {}, {}};
  // The conformer ids run across both lists: 0 and 2 are 2D and 1 is 3D. That matches the source
  // order set below, which must hold two 2D entries and one 3D entry.
  s.coordinates.conformers_2d = {{0, {{0, 0}, {1, 0}, {0.5, 0.8}}, {{PropertyText("k"), PropertyText("v")}}},
                                 {2, {{-0.0, 1e300}, {2, 0}, {3, 0}}, {}}};
  // The keys stand as "b" before "a", so a writer or reader that sorted them would fail the
  // comparison.
  s.coordinates.conformers_3d = {{1, {{0, 0, 0}, {1, 0, 0}, {0, 1, -0.0}}, true,
                                  {{PropertyText("b"), PropertyText("2")}, {PropertyText("a"), PropertyText("1")}}}};
  s.coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  s.coordinates.source_conformer_order = std::vector{types::CoordinateDimension::TwoD, types::CoordinateDimension::ThreeD,
                                                     types::CoordinateDimension::TwoD};
  s.properties.name = "full";
  s.properties.props = store_of_every_kind(true);
  EXPECT_TRUE(s.properties.props.insert(PropertyText("plain"), PropertyValue::of_int(1)));
  s.properties.sdf_data_fields = {{"F", "line 1\nline 2"}, {"", ""}};
  // Each list needs one row per atom or per bond, here three of either. Missing values still count
  // as rows and must keep their places.
  s.properties.sdf_property_lists = {
      {types::SdfPropertyListTarget::Atom, PropertyText("L"),
       {PropertyValue::of_int(1), std::nullopt, PropertyValue::of_string(PropertyText("x"))}},
      {types::SdfPropertyListTarget::Bond, PropertyText("B"), {std::nullopt, std::nullopt, std::nullopt}}};
  return s;
}

// The blocks go through from_state_blocks because from_parts takes no derived cache. Each call
// builds a fresh state, so the molecules differ only in the cache passed in.
Molecule full_molecule(DerivedCache cache) {
  FullState s = full_state();
  auto m = Molecule::from_state_blocks(std::make_shared<const Topology>(std::move(s.topology)),
                                       std::make_shared<const CoordinateBlock>(std::move(s.coordinates)),
                                       std::make_shared<const PropertiesBlock>(std::move(s.properties)),
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(m) << m.error().message();
  return m ? *std::move(m) : *Molecule::from_parts({}, {}, {});
}

TEST(MoleculeArchive, EveryFieldRoundTrips) {
  // One row serves as both the atom list and the bond list of the ring, since atoms 0, 1, 2 are
  // joined in a cycle by bonds 0, 1, 2.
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
  // One entry per atom in each list, with a negative value in the second to check that the sign is
  // kept.
  all.valence = ValenceAssignment{{3, 2, 1}, {0, 1, -1}};
  all.validity_bit = DerivedState{1 | 2 | 4 | 8 | 128};
  DerivedCache rings_only;
  rings_only.rings = *rings;
  rings_only.validity_bit = DerivedState{1};
  // The three caches hold nothing, every part set above, and rings alone, so parts are written
  // both present and absent. The validity bits are set to go with the data in each.
  for (const DerivedCache* cache : {&none, &all, &rings_only}) {
    SCOPED_TRACE(cache->validity_bit.bits);
    const Molecule m = full_molecule(*cache);
    auto bytes = molecule_to_binary(m);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto back = molecule_from_binary(as_bytes(*bytes));
    ASSERT_TRUE(back) << back.error().message();
    // The topology is compared directly, without clearing the valence facts first, because these
    // atoms were built by hand and never given any.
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
  // Bit 1 set without ring data: the archive reads, the molecule refuses it.
  std::string bytes = *molecule_to_binary(read("CC"));
  // The derived payload is the last section: its entry, then "04 00" and the bits.
  const std::size_t at = bytes.rfind(std::string("\x03\x00\x01\x00\x01\x02", 6));
  ASSERT_NE(at, std::string::npos);
  // This check guards the write below: the match starts at `at`, the two fixed bytes lie at
  // offsets 10 and 11, and the bits follow at 12. If the layout moves, the test stops here and
  // does not change some unrelated byte.
  ASSERT_EQ(bytes.substr(at + 10, 2), std::string("\x04\x00", 2));
  bytes[at + 12] = 2;
  auto back = molecule_from_binary(as_bytes(bytes));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().kind(), "InvalidMolecule");
}

// Seeded changes of real archives: bytes changed, cut, put in and varints made longer.
std::string mutate(std::string a, std::mt19937& rng) {
  // Gives an index from 0 to n - 1. n must not be zero, because n - 1 would wrap round to the
  // largest value, so mutate needs a string that is not empty.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static constexpr std::uint8_t k_bytes[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0xFF, 0x0B, 0x14, 0x18};
  const std::size_t pos = pick(a.size());
  switch (pick(5)) {
    case 0: a[pos] = static_cast<char>(k_bytes[pick(std::size(k_bytes))]); break;
    case 1: a[pos] = static_cast<char>(a[pos] ^ (1 << pick(8))); break;
    // Keeps the first pos bytes. With pos 0 nothing is left, which is why the calling loop tests
    // for an empty string before each further round.
    case 2: a.resize(pos); break;
    case 3: a.insert(pos, 1, static_cast<char>(k_bytes[pick(std::size(k_bytes))])); break;
    default:
      // A varint byte gets a continuation and a zero group: the same value, one byte longer.
      if (static_cast<unsigned char>(a[pos]) < 0x80) {
        // For example 0x05 becomes 0x85 0x00, which a varint reader still takes as 5. A byte of
        // 0x80 or more already has its continuation bit set and is left alone.
        a[pos] = static_cast<char>(a[pos] | 0x80);
        a.insert(pos + 1, 1, '\0');
      }
  }
  return a;
}

TEST(MoleculeArchive, MutatedArchivesReadOrFail) {
  std::vector<std::string> archives;
  for (std::string_view s : {"CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "C[C@H](O)[C@@H](C)N |o1:1,3|",
                             "CCCC |SgD:1,2:MW:12,13::::|", "c1ccccc1C(=O)[O-].[Na+]"})
    archives.push_back(*molecule_to_binary(read(s)));
  archives.push_back(*molecule_to_binary(full_molecule({})));
  // A fixed seed makes a reported case repeatable. The mapping done by uniform_int_distribution is
  // left to the standard library, so case numbers may differ between implementations.
  const std::uint32_t seed = 20261217;
  std::mt19937 rng(seed);
  std::size_t read_back = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string a = archives[static_cast<std::size_t>(i) % archives.size()];
    // Gives one, two or three changes in turn. With five archives and a cycle of three, each
    // archive meets each number of rounds.
    const int rounds = 1 + i % 3;
    for (int k = 0; k < rounds && !a.empty(); ++k) a = mutate(std::move(a), rng);
    auto m = molecule_from_binary(as_bytes(a));
    // A refusal is a proper outcome for a damaged archive, so it is not counted as a failure.
    if (!m) continue;
    ++read_back;
    // Whatever reads back is a valid molecule, so it writes again.
    auto again = molecule_to_binary(*m);
    EXPECT_TRUE(again) << "seed " << seed << " case " << i << ": " << again.error().message();
  }
  // Without this the test would also pass if the reader refused every archive and the write check
  // above never ran.
  EXPECT_GT(read_back, 0u);
}

TEST(MoleculeArchive, ChemblCorpusRoundTrips) {
  const auto& corpus = test_support::chembl_smiles(QM_SOURCE_DIR);
  if (corpus.empty()) GTEST_SKIP() << "shared data not present";
  std::size_t checked = 0;
  for (const std::string& smiles : corpus) {
    auto m = molecule_from_smiles(smiles, {});
    // SMILES that the parser refuses are not this test's concern; the final count keeps them from
    // becoming too many.
    if (!m) continue;
    SCOPED_TRACE(smiles);
    expect_round_trip(*m);
    // Stops at the first molecule that fails, so one defect does not flood the output with the
    // rest of the corpus.
    if (::testing::Test::HasFailure()) break;
    ++checked;
  }
  // For a corpus of 1000 lines, at least 901 must have been read and checked, so a parser that
  // refuses much of the input cannot make the test pass.
  EXPECT_GT(checked, corpus.size() * 9 / 10);
}

}  // namespace
}  // namespace quillmere::facade
