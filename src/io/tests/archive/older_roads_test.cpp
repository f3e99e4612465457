// The roads of the older inputs through the archive reader: raw4 payloads, version-1.x containers
// with their framing records, and every companion cross-check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive_older.hpp"
#include "quillmere/test_support/older_archives.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace older_roads_test {

using model::PropertyValue;
using test_support::canonical_payload;
using test_support::legacy_manifest;
using test_support::state_envelope;
using test_support::v1_archive;
using test_support::V1Section;
using types::PropertyText;

// Flattens a read into one line, so a table row can pin the error kind and the exact message
// together: a failure becomes "Kind: message" and a success "ok", with nothing said about the
// state that was read.
std::string read_outcome(const std::string& bytes) {
  auto r = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!r) return std::string(r.error().kind()) + ": " + r.error().message();
  return "ok";
}

// The topology is copied through clone() and the other parts by plain assignment, so the copy can
// be changed while `s` still serves as the unmarked original. The parts are listed by hand: one
// that is not named here stays at its default in the copy.
NativeStateV2 copy_of(const NativeStateV2& s) {
  NativeStateV2 out;
  out.derived = s.derived;
  out.topology = s.topology.clone();
  out.coordinates = s.coordinates;
  out.properties.name = s.properties.name;
  out.properties.props = s.properties.props;
  return out;
}

// Two carbons joined by one bond; atom 0 carries "x" = `x`.
NativeStateV2 ethane(PropertyValue x) {
  std::vector<model::Atom> atoms(2);
  for (std::uint64_t i = 0; i < 2; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].element = *types::Element::from_atomic_number(6);
  }
  EXPECT_TRUE(atoms[0].properties.props.insert(PropertyText("x"), std::move(x)));
  model::Bond b;
  b.id = BondId{0};
  // Only the end is set. The begin keeps its default, which has to be atom 0 for this to be the
  // bond between the two atoms.
  b.end = AtomId{1};
  b.order = types::BondOrder::Single;
  NativeStateV2 s;
  s.topology = *model::Topology::from_parts(std::move(atoms), {b}, {}, {});
  s.properties.name = "ethane";
  return s;
}

// The result starts with its version byte, which v12 reads back to fill the envelope. A failed
// encoding is reported as a non-fatal test failure and gives an empty string, so the calling test
// still runs on.
std::string legacy_of(const NativeStateV2& s, std::uint8_t version) {
  auto r = encode_legacy_payload_for_check(s.topology, s.coordinates, s.properties, version,
                                           test_support::provenance_for(s, version));
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string();
}

// The bytes carry no leading version byte: callers put "\x04" in front of them for a raw4 payload
// and pass them bare as the canonical section of a 1.3 archive.
std::string native_of(const NativeStateV2& s) {
  auto r = encode_native_state(s);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string();
}

// Payload of section 3. The result is dereferenced without a check, so `s` has to be a state this
// encoder accepts.
std::string derived1_of(const NativeStateV2& s) { return *encode_derived1_companion(s.derived, s.topology); }

// The braces give id, payload, version, flags and codec, in that order. Sections 1 and 2 need
// codec 1, so it is spelled out; sections 3 and 4 refuse codec 1 and are mostly written with the
// defaults.
V1Section manifest_section() { return {1, legacy_manifest(), 1, 1, 1}; }
// `version` goes into the envelope and must equal the first byte of `payload`; otherwise the
// reader stops with "payload version disagrees with envelope". A test about any other rule has to
// keep the two equal.
V1Section state_section(std::string payload, std::uint8_t version) {
  return {2, state_envelope(payload, version), 1, 1, 1};
}

// A version-1.2 archive whose legacy payload and canonical companion are given.
std::string v12(const std::string& legacy, const std::string& canonical, const NativeStateV2& s,
                std::uint16_t canonical_version = 2) {
  // Taking the envelope version from the payload's own first byte keeps the two in agreement, so a
  // bad row gets as far as the comparison between the legacy and the canonical state.
  return v1_archive(2, {manifest_section(),
                        state_section(legacy, static_cast<std::uint8_t>(legacy[0])),
                        {3, derived1_of(s)},
                        {4, canonical, canonical_version}});
}

// A native payload of `s` whose first atom stores its isotope as present and 0, a form the
// encoder never writes.
std::string non_canonical_native(const NativeStateV2& s) {
  std::string bytes = native_of(s);
  // The sum counts the bytes in front of the first atom's isotope marker, 14 in bare native bytes
  // without the raw4 lead byte. It has to follow any change to the layout before that marker.
  const std::size_t isotope_at = 4 + 8 + 1 + 1;
  bytes[isotope_at] = 1;
  // A present isotope is followed by its value, so two zero bytes go in behind the marker and the
  // payload grows by two. Without them the bytes that follow would be taken for the value.
  bytes.insert(isotope_at + 1, 2, '\0');
  return bytes;
}

// Both payloads decode to a state. The reader then compares the payload with the encoding of that
// state, so the second one is refused for its form and not for what it says.
TEST(OlderRoads, Raw4PayloadMustBeItsOwnEncoding) {
  const NativeStateV2 s = ethane(PropertyValue::of_int(7));
  EXPECT_EQ(read_outcome("\x04" + native_of(s)), "ok");
  EXPECT_EQ(read_outcome("\x04" + non_canonical_native(s)),
            "InvalidArchive: invalid archive: raw4 disagrees with validated native state");
}

TEST(OlderRoads, NoEnvelopeIsALegacyPayload) {
  const NativeStateV2 s = ethane(PropertyValue::of_string(PropertyText("1")));
  // These bytes go in bare, with no container around them, and the first byte selects the version.
  // Empty input has no byte to select by and ends as a short read.
  for (std::uint8_t v = 1; v <= 3; ++v) EXPECT_EQ(read_outcome(legacy_of(s, v)), "ok");
  EXPECT_EQ(read_outcome(""), "UnexpectedEof: unexpected end of data while reading pickle");
}

TEST(OlderRoads, ContainerAndFramingRules) {
  const NativeStateV2 s = ethane(PropertyValue::of_string(PropertyText("1")));
  const std::string legacy = legacy_of(s, 3);
  // One good state section is shared by the rows, which then replace, repeat or drop a part, so
  // the expected message points to the rule that part broke.
  const V1Section state = state_section(legacy, 3);
  // Container 1.0 asks for no more than a manifest and a state, so with a good state beside it the
  // outcome depends on the manifest. `version` and `codec` belong to the section's frame; the
  // manifest payload declares a state codec and a state version of its own.
  const auto with_manifest = [&](std::string payload, std::uint16_t version = 1, std::uint8_t codec = 1) {
    return v1_archive(0, {{1, std::move(payload), version, 1, codec}, state});
  };
  const auto with_envelope = [&](std::string envelope) {
    return v1_archive(0, {manifest_section(), {2, std::move(envelope), 1, 1, 1}});
  };
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // The required sections grow with the minor version: 1.0 needs 1 and 2, 1.1 adds 3 and 1.2 adds
  // 4. The canonical rows can use an empty payload because a bad version or codec is reported
  // ahead of it. The two u16 rows sit on either side of the 16-bit limit: FF FF 03 gives 127 + 127
  // * 128 + 3 * 16384 = 65535, which is then refused as a state version, while a last byte of 4
  // would pass 65535 and fails the decode itself.
  const Case cases[] = {
      {"1.0, manifest and state", v1_archive(0, {manifest_section(), state}), "ok"},
      {"manifest not flagged required", v1_archive(0, {{1, legacy_manifest(), 1, 0, 1}, state}), "ok"},
      {"1.1 state not flagged required",
       v1_archive(1, {manifest_section(), {2, state.payload, 1, 0, 1}, {3, derived1_of(s)}}),
       "InvalidArchive: invalid archive: required section missing required flag"},
      {"1.4", v1_archive(4, {}), "UnsupportedArchiveVersion: unsupported archive version: 1.4"},
      {"no manifest", v1_archive(0, {state}), "MissingRequiredSection: missing required archive section: 1"},
      {"no state", v1_archive(0, {manifest_section()}), "MissingRequiredSection: missing required archive section: 2"},
      {"1.1 without derived state", v1_archive(1, {manifest_section(), state}),
       "MissingRequiredSection: missing required archive section: 3"},
      {"1.2 without canonical state", v1_archive(2, {manifest_section(), state, {3, derived1_of(s)}}),
       "MissingRequiredSection: missing required archive section: 4"},
      {"unknown optional section", v1_archive(0, {manifest_section(), {9, "?", 1, 0, 0}, state}), "ok"},
      {"unknown required section", v1_archive(0, {manifest_section(), {9, "?", 1, 1, 0}, state}),
       "UnknownRequiredSection: unknown required archive section: 9"},
      {"repeated section", v1_archive(0, {manifest_section(), manifest_section(), state}),
       "DuplicateSection: duplicate archive section: 1"},
      {"1.0 with a canonical section", v1_archive(0, {manifest_section(), state, {4, "", 1}}),
       "UnsupportedSectionVersion: unsupported archive section 4 version: 1"},
      {"1.2 canonical version 3", v1_archive(2, {manifest_section(), state, {3, derived1_of(s)}, {4, "", 3}}),
       "UnsupportedSectionVersion: unsupported archive section 4 version: 3"},
      {"canonical codec 1", v1_archive(2, {manifest_section(), state, {3, derived1_of(s)}, {4, "", 2, 1, 1}}),
       "InvalidArchive: invalid archive: canonical state codec"},
      {"derived codec 1", v1_archive(1, {manifest_section(), state, {3, derived1_of(s), 1, 1, 1}}),
       "InvalidArchive: invalid archive: derived state uses unsupported codec 1"},
      {"derived version 2", v1_archive(1, {manifest_section(), state, {3, derived1_of(s), 2}}),
       "UnsupportedSectionVersion: unsupported archive section 3 version: 2"},
      {"state codec 0", v1_archive(0, {manifest_section(), {2, state.payload, 1, 1, 0}}),
       "InvalidArchive: invalid archive: molecule state uses unsupported codec 0"},
      {"manifest codec 2", with_manifest(legacy_manifest(), 1, 2),
       "InvalidArchive: invalid archive: manifest uses unsupported codec 2"},
      {"manifest version 2", with_manifest(legacy_manifest(), 2),
       "UnsupportedSectionVersion: unsupported archive section 1 version: 2"},
      {"manifest with a byte left", with_manifest(legacy_manifest() + "x"),
       "InvalidArchive: invalid archive: manifest decode failed: The original data was not well encoded"},
      {"manifest cut", with_manifest(legacy_manifest().substr(0, 3)),
       "InvalidArchive: invalid archive: manifest decode failed: Hit the end of buffer, expected more data"},
      {"manifest producer not UTF-8", with_manifest(legacy_manifest("\xFF")),
       "InvalidArchive: invalid archive: manifest decode failed: Tried to parse invalid utf-8"},
      {"manifest u16 of three bytes ending in 4", with_manifest(test::hex_string("00 01 FF FF 04")),
       "InvalidArchive: invalid archive: manifest decode failed: Found a varint that didn't terminate. Is the usize "
       "too "
       "big for this platform?"},
      {"manifest u16 of three bytes ending in 3", with_manifest(test::hex_string("00 01 FF FF 03")),
       "UnsupportedSectionVersion: unsupported archive section 2 version: 65535"},
      {"manifest declares codec 0", with_manifest(legacy_manifest("p", 0)),
       "InvalidArchive: invalid archive: manifest declares unsupported molecule state codec 0"},
      {"manifest declares state version 2", with_manifest(legacy_manifest("p", 1, 2)),
       "UnsupportedSectionVersion: unsupported archive section 2 version: 2"},
      {"envelope encoding 1", with_envelope(state_envelope(legacy, 3, 1)),
       "InvalidArchive: invalid archive: molecule state declares unsupported encoding 1"},
      {"envelope payload version 5", with_envelope(state_envelope("\x05", 5)),
       "UnsupportedVersion: unsupported pickle version: 5"},
      {"envelope payload empty", with_envelope(state_envelope("", 3)),
       "InvalidArchive: invalid archive: payload version disagrees with envelope"},
      {"envelope payload of another version", with_envelope(state_envelope(legacy, 2)),
       "InvalidArchive: invalid archive: payload version disagrees with envelope"},
      {"envelope cut", with_envelope(state_envelope(legacy, 3).substr(0, 10)),
       "InvalidArchive: invalid archive: molecule state decode failed: Hit the end of buffer, expected more data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_outcome(c.bytes), c.expected);
  }
}

TEST(OlderRoads, Version13CrossChecks) {
  NativeStateV2 s = ethane(PropertyValue::of_int(7));
  s.derived.legacy_flag_1 = 1;
  // Bit 8 and legacy_flag_1 go together: native validation refuses recorded bits that disagree
  // with the flags, so setting one without the other would spoil every row here.
  s.derived.validity_bits = 8;
  const std::string native = native_of(s);
  NativeStateV2 other = ethane(PropertyValue::of_int(8));
  // `version` is the state envelope's. The canonical section is always framed as version 3, the
  // form that goes with 1.3, where a 1.2 archive refuses it.
  const auto archive = [&](std::string state_payload, std::uint8_t version, std::string canonical,
                           std::string derived) {
    return v1_archive(3, {manifest_section(),
                          state_section(std::move(state_payload), version),
                          {3, std::move(derived)},
                          {4, std::move(canonical), 3}});
  };
  std::string other_flags = derived1_of(s);
  // Overwriting the last byte keeps the record's length, so it still decodes and is refused for
  // disagreeing with the state, not for being malformed.
  other_flags.back() = 1;
  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // In 1.3 the canonical section must be its own encoding, as raw4 must, and then both must
  // describe the same state. The row with another state pairs two payloads that are each well
  // formed, holding 8 and 7, so it fails on the comparison alone.
  const Case cases[] = {
      {"companions agree", archive("\x04" + native, 4, native, derived1_of(s)), "ok"},
      {"legacy payload", archive(legacy_of(s, 3), 3, native, derived1_of(s)),
       "InvalidArchive: invalid archive: archive1.3 requires raw4"},
      {"no canonical section",
       v1_archive(3, {manifest_section(), state_section("\x04" + native, 4), {3, derived1_of(s)}}),
       "MissingRequiredSection: missing required archive section: 4"},
      {"canonical not in canonical form", archive("\x04" + native, 4, non_canonical_native(s), derived1_of(s)),
       "InvalidArchive: invalid archive: canonical3 disagrees with validated native state"},
      {"raw4 of another state", archive("\x04" + native_of(other), 4, native, derived1_of(s)),
       "InvalidArchive: invalid archive: canonical state disagrees with raw4 companion"},
      {"derived flags differ", archive("\x04" + native, 4, native, other_flags),
       "InvalidArchive: invalid archive: NativeStateV2 disagrees with derived1 companion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_outcome(c.bytes), c.expected);
  }
}

TEST(OlderRoads, Version12CrossChecks) {
  const NativeStateV2 s = ethane(PropertyValue::of_int(1));
  const std::string legacy = legacy_of(s, 3);
  const NativeStateV2 changed = ethane(PropertyValue::of_int(2));
  NativeStateV2 marked = copy_of(s);
  // The stored value stays 1 and only its computed mark differs from `s`. That mismatch has its
  // own message, separate from the one for a changed value. The assertion is fatal because without
  // the mark the row would test nothing.
  ASSERT_TRUE(marked.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::props).mark_computed("x"));

  // An empty molecule with two 3D conformers: the conformer ids sit at fixed offsets.
  NativeStateV2 two_conformers;
  two_conformers.coordinates.conformers_3d = {{0, {}, true, {}}, {1, {}, true, {}}};
  const std::string two = legacy_of(two_conformers, 2);
  std::string ids_5_9 = two;
  // With no atoms there are no coordinate rows, so both conformer records have the same length:
  // the ids at 14 and 27 are 13 bytes apart. The edit touches the legacy bytes alone, while the
  // canonical payload keeps ids 0 and 1.
  ids_5_9[14] = 5;
  ids_5_9[27] = 9;
  const std::string empty_canonical = canonical_payload(two_conformers, 2);
  std::string trust_0 = two;
  // Two records of 13 bytes make the 26, so 14 + 26 + 1 = 41 lies past both conformers.
  trust_0[14 + 26 + 1] = 0;

  struct Case {
    std::string_view what;
    std::string bytes;
    std::string_view expected;
  };
  // The last row breaks two rules at once and fixes their order: the legacy payload is parsed
  // before the absence of section 4 is reported, so the trailing byte is what the reader names.
  const Case cases[] = {
      {"companions agree", v12(legacy, canonical_payload(s, 2), s), "ok"},
      {"canonical section version 1", v12(legacy, canonical_payload(s, 1), s, 1), "ok"},
      {"raw4 payload",
       v1_archive(2, {manifest_section(),
                      state_section("\x04" + native_of(s), 4),
                      {3, derived1_of(s)},
                      {4, canonical_payload(s, 2), 2}}),
       "InvalidArchive: invalid archive: old archive cannot contain raw4"},
      {"canonical changes a stored value", v12(legacy, canonical_payload(changed, 2), s),
       "InvalidArchive: invalid archive: canonical state disagrees with legacy companion"},
      {"canonical marks a name computed", v12(legacy, canonical_payload(marked, 2), s),
       "InvalidArchive: invalid archive: canonical computed membership disagrees with old wire in raw3 atom 0"},
      {"conformer ids 0 and 1", v12(two, empty_canonical, two_conformers), "ok"},
      {"conformer ids 5 and 9", v12(ids_5_9, empty_canonical, two_conformers),
       "InvalidArchive: invalid archive: canonical state disagrees with legacy companion"},
      {"topology trust 0", v12(trust_0, empty_canonical, two_conformers),
       "InvalidArchive: invalid archive: canonical state disagrees with legacy companion"},
      {"malformed legacy and no canonical section",
       v1_archive(2, {manifest_section(), state_section(legacy + "x", 3), {3, derived1_of(s)}}),
       "InvalidArchive: invalid archive: trailing raw molecule bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_outcome(c.bytes), c.expected);
  }
}

TEST(OlderRoads, Version10DerivedSectionReplacesTheDerivedPart) {
  NativeStateV2 s = ethane(PropertyValue::of_int(1));
  // Two lists with one entry per atom, hence two entries in each for ethane.
  s.derived.valence = ValenceRows{{4, 4}, {3, 3}};
  s.derived.legacy_flag_2 = 1;
  // Section 3 is optional in 1.0, but when it is there the derived part is taken from it. The
  // legacy encoder is not handed `s.derived` as an argument.
  const std::string bytes = v1_archive(0, {manifest_section(), state_section(legacy_of(s, 1), 1), {3, derived1_of(s)}});
  auto r = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->derived.valence, s.derived.valence);
  EXPECT_EQ(r->derived.legacy_flag_2, 1);
  // The flag comes back without recorded validity bits, a combination that native validation
  // accepts.
  EXPECT_FALSE(r->derived.validity_bits);
}

// Seeded changes of the kept archives of every form: each changed input reads or fails with an
// archive error, and whatever reads is a state whose raw4 payload reads back to the same payload.
TEST(OlderRoads, MutatedFixturesReadOrFail) {
  const std::filesystem::path dir = test_support::source_dir() / "src/io/tests/cases/older_archives";
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Besides catching a missing fixture set, this keeps `i % inputs.size()` below from dividing by
  // zero.
  ASSERT_FALSE(inputs.empty());
  // Directory order is unspecified, so sorting by content makes a case number name the same
  // starting archive on every machine.
  std::sort(inputs.begin(), inputs.end());
  const std::uint32_t seed = 431;
  std::mt19937 rng(seed);
  // `n` must be at least 1, since n - 1 would wrap at 0; the mutation loop stops on an empty
  // string for that reason. The distribution's output may differ between standard libraries, so a
  // reported seed and case repeat with the same library.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static constexpr std::uint8_t k_bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x80, 0xFF, 0x0F, 0x40};
  std::size_t read_back = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string a = inputs[static_cast<std::size_t>(i) % inputs.size()];
    // Applies one to three changes, i % 3 + 1, and stops early when a truncation has emptied the
    // input.
    for (int k = 0; k <= i % 3 && !a.empty(); ++k) {
      const std::size_t pos = pick(a.size());
      switch (pick(4)) {
        case 0:
          a[pos] = static_cast<char>(k_bytes[pick(std::size(k_bytes))]);
          break;
        case 1:
          a[pos] = static_cast<char>(a[pos] ^ (1 << pick(8)));
          break;
        case 2:
          // `pos` is below the size, so at least one byte goes, and a `pos` of 0 leaves nothing.
          a.resize(pos);
          break;
        default:
          a.insert(pos, 1, static_cast<char>(k_bytes[pick(std::size(k_bytes))]));
      }
    }
    auto r = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()));
    // A refusal is a good outcome here; the input just has to come back as an error instead of
    // crashing the reader.
    if (!r) continue;
    ++read_back;
    auto native = encode_native_state(*r);
    ASSERT_TRUE(native) << "seed " << seed << " case " << i << ": " << native.error().message();
    const std::string raw4 = "\x04" + *native;
    // Reading raw4 checks the payload against its own encoding, so this also shows that the
    // encoder's output is in canonical form.
    auto again = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(raw4.data()), raw4.size()));
    ASSERT_TRUE(again) << "seed " << seed << " case " << i << ": " << again.error().message();
    EXPECT_EQ(*encode_native_state(*again), *native) << "seed " << seed << " case " << i;
  }
  // Guards against an empty test: if every changed input were refused, the round trip above would
  // never have run.
  EXPECT_GT(read_back, 0u);
}

}  // namespace older_roads_test
}  // namespace quillmere::io::archive
