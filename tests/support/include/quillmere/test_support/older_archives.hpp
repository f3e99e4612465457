// Older archive forms built for tests: version-1.x containers with their framing records and
// companions, the provenance a legacy payload of a state carries, and the canonical companion a
// version-1.2 writer stored beside it. No archive of these forms exists outside this project.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive_older.hpp"

namespace quillmere::test_support {

using io::archive::LegacyProvenance;
using io::archive::NativeStateV2;

// Appends the low width bytes of v, lowest first: 258 in width 2 gives 02 01. Higher bytes are
// dropped without notice, and width must not exceed 8, because a shift by 64 or more is undefined.
inline void put_le(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes AC
// 02. The loop tests at its end so that 0 still writes one byte.
inline std::string compact_length(std::uint64_t v) {
  std::string out;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
  return out;
}

/// The manifest record of a version-1.x archive.
inline std::string legacy_manifest(std::string_view producer = "0.4.2", std::uint8_t codec = 1,
                                   std::uint16_t state_version = 1) {
  // With the defaults the record is 8 bytes: the length 05, the five characters of "0.4.2", then
  // 01 for the codec and 01 for the state version.
  std::string out = compact_length(producer.size());
  out += producer;
  out.push_back(static_cast<char>(codec));
  out += compact_length(state_version);
  return out;
}

/// The molecule-state envelope of a version-1.x archive.
inline std::string state_envelope(std::string_view payload, std::uint8_t version, std::uint8_t encoding = 0) {
  // The encoding byte comes first in the output, although the parameters list the version first.
  std::string out;
  out.push_back(static_cast<char>(encoding));
  out.push_back(static_cast<char>(version));
  out += compact_length(payload.size());
  out += payload;
  return out;
}

// Callers fill this by position, so the member order matters: in {1, legacy_manifest(), 1, 0, 1}
// the last three are version, flags and codec. The order on the wire is different and is set in
// v1_archive.
struct V1Section {
  std::uint16_t id = 0;
  std::string payload;
  std::uint16_t version = 1;
  std::uint8_t flags = 1;
  std::uint8_t codec = 0;
};

// Writes a 14-byte header (8 of magic, then major, minor and section count in 2 bytes each), then
// for each section 10 bytes of fields followed by its payload. Sections go out in the order given,
// with no sorting or check for repeated ids.
inline std::string v1_archive(std::uint16_t minor, const std::vector<V1Section>& sections, std::uint16_t major = 1) {
  std::string out = "QUILLPKL";
  put_le(out, major, 2);
  put_le(out, minor, 2);
  put_le(out, sections.size(), 2);
  for (const V1Section& s : sections) {
    put_le(out, s.id, 2);
    put_le(out, s.version, 2);
    out.push_back(static_cast<char>(s.flags));
    out.push_back(static_cast<char>(s.codec));
    put_le(out, s.payload.size(), 4);
    out += s.payload;
  }
  return out;
}

/// The provenance a legacy payload of `version` written from this state carries: in version 3 the
/// computed names are those the store lists; the wire text map holds "__computedProps" only where
/// the store keeps it as anything but its list (or, before version 3, at all).
inline std::vector<LegacyProvenance> provenance_for(const NativeStateV2& state, std::uint8_t version) {
  // One record per property store, in the order atoms, bonds, molecule. The labels follow the same
  // pattern, such as "raw3 atom 0".
  std::vector<LegacyProvenance> out;
  const auto add = [&](const model::PropertyStore& store, std::string label) {
    LegacyProvenance p;
    p.label = std::move(label);
    const model::PropertyValue* list = store.get("__computedProps");
    if (version == 3 && list && list->as_string_vector()) {
      for (const auto& t : *list->as_string_vector()) p.computed_names.emplace_back(t.view());
      // Sorting must come first, since unique removes only neighbouring duplicates.
      std::sort(p.computed_names.begin(), p.computed_names.end());
      p.computed_names.erase(std::unique(p.computed_names.begin(), p.computed_names.end()), p.computed_names.end());
    } else {
      // Reached before version 3, or in version 3 when the key is missing or holds something other
      // than a list of texts; only a missing key gives false.
      p.had_computed_key = list != nullptr;
    }
    out.push_back(std::move(p));
  };
  const std::string v = "raw" + std::to_string(version);
  for (const auto& a : state.topology.atoms()) add(a.properties.props, v + " atom " + std::to_string(index(a.id)));
  for (const auto& b : state.topology.bonds()) add(b.properties(), v + " bond " + std::to_string(index(b.id)));
  add(state.properties.props, v + " molecule");
  return out;
}

namespace detail {

inline void canonical_text(std::string& out, std::string_view t) {
  put_le(out, t.size(), 4);
  out += t;
}

// A value the canonical layout can hold; a list of texts has no code there.
inline bool canonical_value(std::string& out, const model::PropertyValue& v) {
  // The leading byte is a code of this layout, not a PropertyValueKind. They agree up to 3, but
  // with no code for a list of texts, Double is 4 and Bool is 5 here, against 5 and 6 in the
  // enumeration, so a cast of the kind would write wrong codes.
  if (const auto* s = v.as_string()) {
    out.push_back(0);
    canonical_text(out, s->view());
  } else if (const auto* i = v.as_int()) {
    out.push_back(1);
    put_le(out, static_cast<std::uint32_t>(*i), 4);
  } else if (const auto* u = v.as_uint()) {
    out.push_back(2);
    put_le(out, *u, 4);
  } else if (const auto* l = v.as_int_vector()) {
    out.push_back(3);
    put_le(out, l->size(), 4);
    for (std::int32_t x : *l) put_le(out, static_cast<std::uint32_t>(x), 4);
  } else if (const auto* d = v.as_double()) {
    out.push_back(4);
    put_le(out, std::bit_cast<std::uint64_t>(*d), 8);
  } else if (const auto* b = v.as_bool()) {
    out.push_back(5);
    out.push_back(*b ? 1 : 0);
  } else {
    // Nothing has been appended at this point, so a refused value leaves out as it was.
    return false;
  }
  return true;
}

// Entries are gathered in body first because the count stands before them and is known only after
// unsupported values are skipped. A store with an Int "a" and a "__computedProps" list naming "a"
// gives count 1: the list itself is skipped and survives as the computed byte 1 after the value of
// "a".
inline void canonical_store(std::string& out, const model::PropertyStore& store) {
  std::vector<std::string_view> computed;
  if (const auto* list = store.get("__computedProps"); list && list->as_string_vector())
    for (const auto& t : *list->as_string_vector()) computed.push_back(t.view());
  std::string body;
  std::uint32_t n = 0;
  for (const auto& e : store.entries()) {
    std::string entry;
    canonical_text(entry, e.key.view());
    // The key is already in entry here, which is why each entry has its own buffer: skipping it
    // leaves no stray key in body.
    if (!canonical_value(entry, e.value)) continue;
    entry.push_back(std::find(computed.begin(), computed.end(), e.key.view()) != computed.end() ? 1 : 0);
    body += entry;
    ++n;
  }
  put_le(out, n, 4);
  out += body;
}

inline void canonical_text_map(std::string& out, const model::TextMap& map) {
  put_le(out, map.size(), 4);
  for (const auto& [k, v] : map) {
    canonical_text(out, k.view());
    canonical_text(out, v.view());
  }
}

}  // namespace detail

/// The canonical companion of a state, as a version-1.2 writer stored it (section version 1 or 2).
inline std::string canonical_payload(const NativeStateV2& s, std::uint16_t section_version) {
  using detail::canonical_text;
  std::string out;
  const auto& d = s.derived;
  // Bits already stored in the state win, even if they differ from what is present. Otherwise they
  // are built from the parts: rings and valence without the others give 1 + 4 = 5.
  const std::uint16_t bits = d.validity_bits.value_or(
      static_cast<std::uint16_t>((d.rings ? 1 : 0) | (d.ring_families ? 2 : 0) | (d.valence ? 4 : 0) |
                                 (d.legacy_flag_1 ? 8 : 0) | (d.legacy_flag_2 ? 16 : 0)));
  put_le(out, bits, 2);
  for (const auto* r : {&d.rings, &d.ring_families}) {
    // An absent part writes no bytes at all, not a pair of zero counts.
    if (!*r) continue;
    put_le(out, (*r)->atom_members().row_count(), 4);
    put_le(out, (*r)->bond_members().row_count(), 4);
  }
  const auto& t = s.topology;
  put_le(out, t.atom_count(), 4);
  // Atoms carry no id in the output; their position identifies them, so they must be written in
  // topology order. The same holds for the bonds below.
  for (const auto& a : t.atoms()) {
    const auto& p = a.properties;
    detail::canonical_store(out, p.props);
    put_le(out, p.temporary_flags(), 8);
    // A presence byte comes before each optional block: 1 and the fields, or a lone 0.
    if (const model::AtomPdbResidueInfo* info = p.pdb_residue_info()) {
      out.push_back(1);
      canonical_text(out, info->atom_name.view());
      put_le(out, static_cast<std::uint32_t>(info->serial_number), 4);
      canonical_text(out, info->alt_loc.view());
      canonical_text(out, info->residue_name.view());
      put_le(out, static_cast<std::uint32_t>(info->residue_number), 4);
      canonical_text(out, info->chain_id.view());
      canonical_text(out, info->insertion_code.view());
      put_le(out, std::bit_cast<std::uint64_t>(info->occupancy), 8);
      put_le(out, std::bit_cast<std::uint64_t>(info->temp_factor), 8);
      out.push_back(info->is_hetero_atom ? 1 : 0);
      put_le(out, info->secondary_structure, 4);
      put_le(out, info->segment_number, 4);
      canonical_text(out, info->monomer_class.view());
    } else {
      out.push_back(0);
    }
    if (const model::TemplateAttachmentOrder* order = p.template_attachment_order()) {
      out.push_back(1);
      put_le(out, order->entries().size(), 4);
      for (const auto& e : order->entries()) {
        // Ids are 8 bytes in memory but take 4 here, so only values below 2^32 are kept whole.
        put_le(out, index(e.target), 4);
        canonical_text(out, e.label);
      }
    } else {
      out.push_back(0);
    }
  }
  put_le(out, t.bond_count(), 4);
  for (const auto& b : t.bonds()) {
    detail::canonical_store(out, b.properties());
    put_le(out, b.temporary_flags(), 8);
  }
  const auto& c = s.coordinates;
  // The 2D and 3D conformers are written as two separate lists, which loses how they were
  // interleaved; the tail of section version 2 records that order.
  put_le(out, c.conformers_2d.size(), 4);
  for (const auto& conf : c.conformers_2d) {
    put_le(out, conf.id, 8);
    put_le(out, conf.coords.size(), 4);
    for (const auto& p : conf.coords) {
      put_le(out, std::bit_cast<std::uint64_t>(p.x), 8);
      put_le(out, std::bit_cast<std::uint64_t>(p.y), 8);
    }
    detail::canonical_text_map(out, conf.props);
  }
  put_le(out, c.conformers_3d.size(), 4);
  for (const auto& conf : c.conformers_3d) {
    put_le(out, conf.id, 8);
    put_le(out, conf.coords.size(), 4);
    for (const auto& p : conf.coords)
      for (double x : {p.x, p.y, p.z}) put_le(out, std::bit_cast<std::uint64_t>(x), 8);
    // Only the 3D list has this byte; it copies the conformer's own flag and is not implied by the
    // list it is in.
    out.push_back(conf.is_3d ? 1 : 0);
    detail::canonical_text_map(out, conf.props);
  }
  put_le(out, t.substance_groups().size(), 4);
  for (const auto& g : t.substance_groups()) {
    out.push_back(g.display ? 1 : 0);
    if (g.display) {
      // Brackets are counted, but the points and numbers inside each one follow without a count.
      put_le(out, g.display->brackets.size(), 4);
      for (const auto& br : g.display->brackets)
        for (const auto& p : br.points)
          for (double x : p) put_le(out, std::bit_cast<std::uint64_t>(x), 8);
    }
    put_le(out, g.cstates.size(), 4);
    for (const auto& cs : g.cstates) {
      put_le(out, index(cs.bond), 4);
      for (double x : cs.vector) put_le(out, std::bit_cast<std::uint64_t>(x), 8);
    }
    // Both lists are written even when empty, each with its own count, and in this fixed order.
    for (const auto* list : {&g.head_crossing_bonds, &g.crossing_bond_correspondence}) {
      put_le(out, list->size(), 4);
      for (BondId b : *list) put_le(out, index(b), 4);
    }
  }
  put_le(out, t.stereo_groups().size(), 4);
  for (const auto& g : t.stereo_groups()) put_le(out, g.write_id, 4);
  const auto& lists = s.properties.sdf_property_lists;
  put_le(out, lists.size(), 4);
  for (const auto& l : lists) {
    out.push_back(static_cast<char>(l.target));
    canonical_text(out, l.name.view());
    put_le(out, l.values.size(), 4);
    for (const auto& v : l.values) {
      std::string value;
      // The value goes to a separate buffer because the held byte must precede it. A missing entry
      // and a list of texts both end as a lone 0, so values keep their positions in the list.
      const bool held = v && detail::canonical_value(value, *v);
      out.push_back(held ? 1 : 0);
      out += value;
    }
  }
  // Section version 1 ends before this point. Version 2 always adds at least the presence byte.
  if (section_version >= 2) {
    out.push_back(c.source_conformer_order ? 1 : 0);
    if (const auto& order = c.source_conformer_order) {
      put_le(out, order->size(), 4);
      // Writes the number of dimensions, 2 or 3, not the code of the enumeration.
      for (auto dim : *order) out.push_back(dim == types::CoordinateDimension::TwoD ? 2 : 3);
    }
  }
  return out;
}

/// A whole version-1.`minor` archive of a state, built as its writer built it: a legacy payload of
/// `legacy_version` with the derived1 and canonical companions (minors 0 to 2), or a raw4 payload
/// with its canonical3 and derived1 companions (minor 3). Fails where an encoder refuses the state.
inline Result<std::string, errors::PickleError> older_archive(const NativeStateV2& s, std::uint16_t minor,
                                                              std::uint8_t legacy_version = 3) {
  std::vector<V1Section> sections;
  sections.push_back({1, legacy_manifest(), 1, 0, 1});
  // Encoded for every minor, so a state this encoder refuses fails for minor 0 too, although that
  // form does not store the companion.
  QM_TRY(std::string derived1, io::archive::encode_derived1_companion(s.derived, s.topology));
  if (minor == 3) {
    QM_TRY(std::string native, io::archive::encode_native_state(s));
    // The same native bytes go in twice: here behind a 04 byte and inside an envelope of version
    // 4, and below bare, as section 4 with version 3. legacy_version plays no part in this branch.
    sections.push_back({2, state_envelope("\x04" + native, 4), 1, 1, 1});
    sections.push_back({3, derived1});
    sections.push_back({4, native, 3});
    return v1_archive(3, sections);
  }
  // The provenance must be built for the same version as the payload, since version 3 records
  // computed names where earlier ones record only that the key was there.
  QM_TRY(std::string legacy,
         io::archive::encode_legacy_payload_for_check(s.topology, s.coordinates, s.properties, legacy_version,
                                                      provenance_for(s, legacy_version)));
  sections.push_back({2, state_envelope(legacy, legacy_version), 1, 1, 1});
  // Each minor adds to the one before: 0 has sections 1 and 2, 1 adds section 3, and 2 adds
  // section 4.
  if (minor >= 1) sections.push_back({3, derived1});
  // The two 2s must agree: the first chooses the layout of the payload, the second is the section
  // version written beside it.
  if (minor == 2) sections.push_back({4, canonical_payload(s, 2), 2});
  return v1_archive(minor, sections);
}

}  // namespace quillmere::test_support
