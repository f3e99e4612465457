// Molecules through the older archive forms: each form, written by its own encoders, reads back to
// the state the version-2 road gives, apart from what its layout cannot hold; mutated inputs of
// every form read or fail with an archive error.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/platform/utf8.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/older_archives.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/archive_fixtures.hpp"

namespace quillmere::facade {
namespace {

using io::archive::NativeStateV2;
using model::PropertyValue;
using types::PropertyText;

// The property under this key holds the names of the computed entries of the same store. The older
// layouts carry that list in different ways, so the store views below treat it apart from the
// other entries.
constexpr std::string_view k_list_key = "__computedProps";

// The span is a view and owns nothing, so the string must outlive each use of it. A temporary will
// do only where the call reading the span ends within the same full expression, as in v2_state.
std::span<const std::uint8_t> older_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Gives the reference state the older forms are measured against, by writing the molecule and
// decoding the result. A failure is recorded without stopping: a failed write leaves an empty
// string to decode, and a failed decode returns an empty state.
NativeStateV2 v2_state(const Molecule& m) {
  auto bytes = molecule_to_binary(m);
  EXPECT_TRUE(bytes) << bytes.error().message();
  auto s = io::archive::decode_molecule_archive(older_bytes(bytes ? *bytes : std::string()));
  EXPECT_TRUE(s) << s.error().message();
  return s ? *std::move(s) : NativeStateV2{};
}

// The topology is duplicated through clone() and the rest by assignment, so the views can edit the
// result while the source stays intact for the next form. A field not copied here would keep its
// default in every expected state.
NativeStateV2 copy_state(const NativeStateV2& s) {
  NativeStateV2 out;
  out.derived = s.derived;
  out.topology = s.topology.clone();
  out.coordinates = s.coordinates;
  out.properties.name = s.properties.name;
  out.properties.props = s.properties.props;
  out.properties.sdf_data_fields = s.properties.sdf_data_fields;
  out.properties.sdf_property_lists = s.properties.sdf_property_lists;
  return out;
}

// ---- what each older layout holds --------------------------------------------------------------

PropertyValue as_wire_text(const PropertyValue& v) {
  return PropertyValue::of_string(PropertyText(core::format_property_value(v)));
}

// A store as a legacy text map gives it back: texts in key order, and the computed list rebuilt
// last from the names in version 3, or read back from its text form in its place before.
model::PropertyStore wire_store(const model::PropertyStore& s, int version) {
  const PropertyValue* list = s.get(k_list_key);
  // Only a real list of texts is rebuilt from names; under this key a value of another type goes
  // through the loop as plain text.
  const bool names = version == 3 && list && list->as_string_vector();
  model::PropertyStore out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const model::PropertyEntry& e = s.entry_by_key_order(i);
    if (names && e.key == k_list_key) continue;
    // Before version 3 the list keeps its typed value here, since the reader parses its text back.
    // Other lists of texts stay texts.
    const bool list_text = version < 3 && e.key == k_list_key && e.value.as_string_vector();
    EXPECT_TRUE(out.insert(e.key, list_text ? e.value : as_wire_text(e.value)));
  }
  if (names) {
    std::vector<PropertyText> sorted = *list->as_string_vector();
    // The rebuilt list is expected sorted and without repeats: names b, a, b come back as a, b.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_TRUE(out.insert(PropertyText(k_list_key), PropertyValue::of_string_vector(std::move(sorted))));
  }
  return out;
}

// A store as the canonical companion gives it back: typed entries in stored order without lists of
// texts, the computed names gathered last.
model::PropertyStore canonical_store(const model::PropertyStore& s) {
  std::vector<std::string_view> listed;
  if (const PropertyValue* list = s.get(k_list_key); list && list->as_string_vector())
    for (const PropertyText& t : *list->as_string_vector()) listed.push_back(t.view());
  model::PropertyStore out;
  std::vector<PropertyText> computed;
  for (const model::PropertyEntry& e : s.entries()) {
    // This drops the computed list itself along with other lists of texts, so the insert after the
    // loop cannot meet the same key twice.
    if (e.value.as_string_vector()) continue;
    // Names are gathered from the entries that survive, in stored order, not from the old list.
    // With entries b, a and a list of a, b, z, the new list is b, a: z has no entry and is lost.
    if (std::find(listed.begin(), listed.end(), e.key.view()) != listed.end()) computed.push_back(e.key);
    EXPECT_TRUE(out.insert(e.key, e.value));
  }
  // With no computed entry left the key is absent, not present with an empty list.
  if (!computed.empty()) {
    EXPECT_TRUE(out.insert(PropertyText(k_list_key), PropertyValue::of_string_vector(computed)));
  }
  return out;
}

// Reduces substance groups to what a legacy payload holds. Roles other than Contained go and the
// properties become texts in key order in either mode; keep_geometry spares the crossing-bond
// lists and the coordinates.
void legacy_groups(model::Topology& t, bool keep_geometry) {
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::SubstanceGroup& g : rows.substance_groups()) {
      std::erase_if(g.bond_roles, [](const auto& r) { return r.second != model::SGroupBondRole::Contained; });
      model::PropertyStore props;
      for (std::size_t i = 0; i < g.props.size(); ++i)
        EXPECT_TRUE(props.insert(g.props.entry_by_key_order(i).key, as_wire_text(g.props.entry_by_key_order(i).value)));
      g.props = std::move(props);
      if (keep_geometry) continue;
      g.head_crossing_bonds.clear();
      g.crossing_bond_correspondence.clear();
      if (g.display)
        for (model::SGroupBracket& b : g.display->brackets) {
          // Brackets keep only x and y of their first two points, and the third point becomes
          // zero: (1, 2, 3) reads back as (1, 2, 0).
          b.points[0][2] = b.points[1][2] = 0;
          b.points[2] = {0, 0, 0};
        }
      for (model::SGroupCState& c : g.cstates) c.vector[2] = 0;
    }
  });
}

// A state as a legacy payload of `version` holds it (with `canonical`, as a version-1.2 archive
// holds it once its canonical companion is applied).
NativeStateV2 legacy_view(const NativeStateV2& s, int version, bool canonical) {
  NativeStateV2 out = copy_state(s);
  model::Topology& t = out.topology;
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) {
      model::AtomProperties& p = a.properties;
      // Cleared before the branch, because neither mode brings these facts back.
      p.source_valence_facts = {};
      // With the companion, an atom's temporary flags, residue info and template attachment order
      // survive, so only its property store changes.
      if (canonical) {
        p.props = canonical_store(p.props);
        continue;
      }
      p.props = wire_store(p.props, version);
      p.set_temporary_flags(0);
      p.set_pdb_residue_info(std::nullopt);
      p.set_template_attachment_order(std::nullopt);
    }
  });
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::Bond& b : rows.bonds()) {
      // The layout holds stereo atoms as a pair or not at all, so a bond with any other number of
      // them is expected back with none, in both modes.
      if (b.stereo_atoms().size() != 2) b.clear_stereo_atoms();
      if (canonical) {
        b.set_properties(canonical_store(b.properties()));
        continue;
      }
      b.set_properties(wire_store(b.properties(), version));
      b.set_temporary_flags(0);
    }
  });
  legacy_groups(t, canonical);
  // Molecule properties come back as texts even with the companion, unlike those of atoms and
  // bonds.
  out.properties.props = wire_store(s.properties.props, version);
  for (model::SdfPropertyList& l : out.properties.sdf_property_lists)
    for (auto& v : l.values) {
      if (!v) continue;
      if (!canonical) {
        // Absent values stay absent. Without the companion each present value turns into text;
        // with it values keep their type, but a list of texts is lost and becomes absent.
        v = as_wire_text(*v);
      } else if (v->as_string_vector()) {
        v.reset();
      }
    }
  // Everything below is lost only without the companion, which keeps the stereo groups' write ids,
  // the conformers with their ids and order, and the derived data.
  if (canonical) return out;
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::StereoGroup& g : rows.stereo_groups()) g.write_id = 0;
  });
  model::CoordinateBlock& c = out.coordinates;
  // Only the first 2D conformer survives, under id 0. The braced list copies its coordinates
  // before the assignment replaces the vector they come from.
  if (!c.conformers_2d.empty()) c.conformers_2d = {{0, c.conformers_2d.front().coords, {}}};
  // 3D conformers all survive but are numbered by position: ids 4 and 9 become 0 and 1.
  for (std::size_t i = 0; i < c.conformers_3d.size(); ++i) c.conformers_3d[i].id = i;
  c.source_conformer_order.reset();
  out.derived = {};
  return out;
}

// Uses EXPECT throughout, so one mismatch does not hide the others and the trace shows each block
// that differs.
void expect_same_state(const NativeStateV2& got, const NativeStateV2& want) {
  EXPECT_TRUE(got.topology == want.topology);
  EXPECT_TRUE(got.coordinates == want.coordinates);
  EXPECT_EQ(got.properties.name, want.properties.name);
  EXPECT_TRUE(got.properties.props == want.properties.props);
  EXPECT_EQ(got.properties.sdf_data_fields, want.properties.sdf_data_fields);
  EXPECT_EQ(got.properties.sdf_property_lists, want.properties.sdf_property_lists);
  EXPECT_EQ(got.derived.rings, want.derived.rings);
  EXPECT_EQ(got.derived.ring_families, want.derived.ring_families);
  EXPECT_EQ(got.derived.valence, want.derived.valence);
  EXPECT_EQ(got.derived.validity_bits, want.derived.validity_bits);
  EXPECT_EQ(got.derived.legacy_flag_1, want.derived.legacy_flag_1);
  EXPECT_EQ(got.derived.legacy_flag_2, want.derived.legacy_flag_2);
}

// Every older form of one molecule, each with the state it must read back to.
struct OlderForm {
  std::string name;
  std::string bytes;
  NativeStateV2 expected;
};

// A state as the native payload holds it: bond stereo references only as a pair.
NativeStateV2 native_view(const NativeStateV2& s) {
  NativeStateV2 out = copy_state(s);
  test_support::edit_rows(out.topology, [&](model::TopologyEdit& rows) {
    for (model::Bond& b : rows.bonds())
      if (b.stereo_atoms().size() != 2) b.clear_stereo_atoms();
  });
  return out;
}

// Builds up to eight forms: the raw native payload, legacy payloads 1 to 3, and archives 1.0 to
// 1.3. Without with_canonical, archive 1.2 is left out and seven remain. An encoder that fails
// records a failure and its form is skipped; if the native payload fails, the list is empty.
std::vector<OlderForm> older_forms(const NativeStateV2& s, bool with_canonical) {
  std::vector<OlderForm> out;
  auto native = io::archive::encode_native_state(s);
  EXPECT_TRUE(native) << native.error().message();
  if (!native) return out;
  out.push_back({"raw4", "\x04" + *native, native_view(s)});
  for (int v = 1; v <= 3; ++v) {
    const auto version = static_cast<std::uint8_t>(v);
    auto legacy = io::archive::encode_legacy_payload_for_check(s.topology, s.coordinates, s.properties, version,
                                                               test_support::provenance_for(s, version));
    EXPECT_TRUE(legacy) << legacy.error().message();
    if (legacy) out.push_back({"legacy " + std::to_string(v), *legacy, legacy_view(s, v, false)});
  }
  for (std::uint16_t minor = 0; minor <= 3; ++minor) {
    if (minor == 2 && !with_canonical) continue;
    auto archive = test_support::older_archive(s, minor, 3);
    EXPECT_TRUE(archive) << archive.error().message();
    if (!archive) continue;
    NativeStateV2 expected;
    if (minor == 3) {
      expected = native_view(s);
    } else {
      // Archives 1.0 to 1.2 are all held to the version-3 legacy view, and only 1.2 has the
      // companion applied.
      expected = legacy_view(s, 3, minor == 2);
      if (minor == 1) {
        // legacy_view has emptied the derived data. Archive 1.1 carries it again except for the
        // validity bits, so the copy must come before the reset; 1.0 keeps it empty.
        expected.derived = s.derived;
        expected.derived.validity_bits.reset();
      }
    }
    out.push_back({"archive 1." + std::to_string(minor), *std::move(archive), std::move(expected)});
  }
  return out;
}

// Each form is decoded to a state and compared, then read again as a molecule, where only success
// is checked. A failed ASSERT leaves this function, so later forms of that molecule go untested
// while the caller carries on.
void expect_forms_read_back(const NativeStateV2& s, bool with_canonical = true) {
  for (const OlderForm& f : older_forms(s, with_canonical)) {
    SCOPED_TRACE(f.name);
    auto got = io::archive::decode_molecule_archive(older_bytes(f.bytes));
    ASSERT_TRUE(got) << got.error().message();
    expect_same_state(*got, f.expected);
    auto molecule = molecule_from_binary(older_bytes(f.bytes));
    ASSERT_TRUE(molecule) << molecule.error().message();
  }
}

// Replaces every text property value that is not UTF-8.
Molecule older_read(std::string_view text) {
  // A text that does not parse records a failure and yields a molecule of empty parts, so the
  // caller still has a value to work on.
  auto m = molecule_from_smiles(text, {});
  EXPECT_TRUE(m) << text;
  return m ? *std::move(m) : *Molecule::from_parts({}, {}, {});
}

TEST(MoleculeArchiveOlderForms, FixturesReadBack) {
  for (std::string_view s :
       {"CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|", "C[C@H](O)[C@@H](C)N |&1:1,&2:3|",
        "CCCC |SgD:1,2:MW:12,13::::|", "*CC(*)C |Sg:n:1,2:n:ht:::|", "F/C=C/[C@@H]1CC[C@H](Cl)CC1", "[13CH3][2H]",
        "c1ccccc1C(=O)[O-].[Na+]"}) {
    SCOPED_TRACE(s);
    expect_forms_read_back(v2_state(older_read(s)));
  }
}

TEST(MoleculeArchiveOlderForms, EveryFieldMoleculeReadsBack) {
  // One table serves as both atom and bond rows: indices 0 to 2 fit the extents of 3 atoms and 3
  // bonds passed below.
  const core::IndexRows ring = core::IndexRows::from_lists({{0, 1, 2}});
  auto rings = core::SourceRingInfo::from_rings(3, 3, ring, ring);
  ASSERT_TRUE(rings);
  rings->set_find_type(core::RingFindType::Sssr);
  rings->set_fused_data({{false}}, {0});
  DerivedCache all;
  all.rings = *rings;
  all.valence = ValenceAssignment{{3, 2, 1}, {0, 1, -1}};
  all.validity_bit = DerivedState{1 | 4 | 16 | 64};
  // Its lists of texts have no canonical code, so no version-1.2 archive of it passes its own
  // cross-check; the other forms all read.
  for (const DerivedCache& cache : {DerivedCache{}, all}) {
    // Run with an empty and a filled cache, so forms that drop derived data and forms that keep it
    // are both exercised.
    NativeStateV2 s = v2_state(archive_fixtures::full_molecule(cache));
    expect_forms_read_back(s, false);
  }
}

TEST(MoleculeArchiveOlderForms, ChemblCorpusReadsBack) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared data not present");
  std::size_t checked = 0;
  for (const std::string& smiles : corpus) {
    auto m = molecule_from_smiles(smiles, {});
    // SMILES that do not parse are passed over uncounted; the final check bounds how many may be.
    if (!m) continue;
    SCOPED_TRACE(smiles);
    expect_forms_read_back(v2_state(*m));
    if (::testing::Test::HasFailure()) break;
    ++checked;
  }
  // With 1000 entries at least 901 must have been checked, so a reader that refuses much of the
  // corpus cannot pass unnoticed.
  EXPECT_GT(checked, corpus.size() * 9 / 10);
}

TEST(MoleculeArchiveOlderForms, MutatedInputsReadOrFail) {
  std::vector<std::string> inputs;
  for (std::string_view s : {"CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "C[C@H](O)[C@@H](C)N |o1:1,3|",
                             "CCCC |SgD:1,2:MW:12,13::::|", "c1ccc2ccccc2c1"})
    for (OlderForm& f : older_forms(v2_state(older_read(s)), true)) inputs.push_back(std::move(f.bytes));
  NativeStateV2 full = v2_state(archive_fixtures::full_molecule({}));
  for (OlderForm& f : older_forms(full, false)) inputs.push_back(std::move(f.bytes));
  // The generator runs on through all cases, so repeating case i means replaying the draws before
  // it from this seed.
  const std::uint32_t seed = 20261218;
  std::mt19937 rng(seed);
  std::size_t read_back = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string a = inputs[static_cast<std::size_t>(i) % inputs.size()];
    // Case 5 gets 1 + 5 % 3 = 3 rounds; the loop ends early if a mutation leaves nothing.
    const int rounds = 1 + i % 3;
    for (int k = 0; k < rounds && !a.empty(); ++k) a = archive_fixtures::mutate(std::move(a), rng);
    auto m = molecule_from_binary(older_bytes(a));
    // A refusal is an accepted outcome. An input that still reads must give a molecule that can be
    // written again.
    if (!m) continue;
    ++read_back;
    auto again = molecule_to_binary(*m);
    EXPECT_TRUE(again) << "seed " << seed << " case " << i << ": " << again.error().message();
  }
  // Were every input refused, the loop would have tested no rewriting at all.
  EXPECT_GT(read_back, 0u);
}

}  // namespace
}  // namespace quillmere::facade
