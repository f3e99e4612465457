// Older archive forms: the bare legacy payload, the native-state payload (raw4 and the canonical
// section of version-1.3 archives), the derived1 and canonical companions of version-1.x archives,
// and the encoders whose output each companion must equal byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/io/archive.hpp"

namespace quillmere::io::archive {

/// What a legacy payload said about one entity's computed properties, kept so that the state can
/// be written back exactly as it was read.
struct LegacyProvenance {
  std::vector<std::string> computed_names;        // ascending, no repeats
  std::string label;                              // "raw{v} atom {i}", "raw{v} bond {j}" or "raw{v} molecule"
  std::optional<model::PropertyValue> displaced;  // the text a "__computedProps" entry held on the wire
  bool had_computed_key = false;                  // the wire text map held "__computedProps"
};

struct LegacyDecoded {
  NativeStateV2 state;
  std::vector<LegacyProvenance> provenance;  // atoms, then bonds, then the molecule
};

/// Reads a whole legacy payload (its version byte 1, 2 or 3 included) into a validated state and
/// the provenance of every atom, bond and the molecule.
[[nodiscard]] Result<LegacyDecoded, PickleError> decode_legacy_payload(std::span<const std::uint8_t> bytes);

/// Writes a state back as a legacy payload of `version` (1 to 3), using the provenance its decode
/// gave; a state decoded from such a payload reproduces it byte for byte.
[[nodiscard]] Result<std::string, PickleError> encode_legacy_payload_for_check(
    const model::Topology& topology, const model::CoordinateBlock& coordinates, const ArchiveProperties& properties,
    std::uint8_t version, std::span<const LegacyProvenance> provenance);

/// Reads one native-state payload (without the envelope byte) into a validated state, checking the
/// stored adjacency against the one the bonds give.
[[nodiscard]] Result<NativeStateV2, PickleError> decode_native_state(std::span<const std::uint8_t> bytes);

/// The one native-state payload of a state (no envelope byte).
[[nodiscard]] Result<std::string, PickleError> encode_native_state(const NativeStateV2& state);

/// Reads a derived1 companion for a molecule of the given size: ring states, valence rows and the
/// two legacy flags (no validity bits are recorded).
[[nodiscard]] Result<NativeDerived, PickleError> decode_derived1_payload(std::span<const std::uint8_t> bytes,
                                                                         std::uint64_t atom_count,
                                                                         std::uint64_t bond_count);

/// The derived1 companion of a state's derived part.
[[nodiscard]] Result<std::string, PickleError> encode_derived1_companion(const NativeDerived& derived,
                                                                         const model::Topology& topology);

/// Applies a canonical companion (section version 1 or 2) to a decoded legacy state in place and
/// validates the result; on failure the state is partly updated and must be dropped.
[[nodiscard]] Result<void, PickleError> apply_canonical_payload(std::span<const std::uint8_t> bytes,
                                                                std::uint16_t section_version, NativeStateV2& state);

}  // namespace quillmere::io::archive
