// Binary molecule archive: the version-2 writer, the reader with its input recognition, and the
// native molecule state every read yields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/graph/valence_block.hpp"
#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io::archive {

using errors::PickleError;

struct RingRecord;
struct CompactRingRecord;
struct MoleculeStateRecord;
struct DerivedStateRecord;

/// One explicit valence and one implicit hydrogen count per atom, in the block a molecule's derived
/// cache holds them in, so a decoded state hands it over.
using ValenceRows = core::ValenceBlock;

/// The molecule-level properties as an archive carries them.
struct ArchiveProperties {
  std::optional<std::string> name;
  model::PropertyStore props;
  std::vector<model::SdfDataField> sdf_data_fields;
  std::vector<model::SdfPropertyList> sdf_property_lists;
};

/// The derived part of a decoded state. `validity_bits` is set when the archive recorded it; the
/// two flags mirror bits 8 and 16.
struct NativeDerived {
  std::optional<core::SourceRingInfo> rings;
  std::optional<core::SourceRingInfo> ring_families;
  std::optional<ValenceRows> valence;
  std::optional<std::uint16_t> validity_bits;
  std::uint8_t legacy_flag_1 = 0;
  std::uint8_t legacy_flag_2 = 0;
};

/// The decoded state of one molecule, before it becomes a molecule value. Each atom's source
/// valence facts are empty: the archive does not carry them.
struct NativeStateV2 {
  NativeDerived derived;
  model::Topology topology;
  model::CoordinateBlock coordinates;
  ArchiveProperties properties;
};

/// What the writer reads of a molecule, borrowed for the call: the molecule's view, whose rings and
/// valence rows are those its derived cache stores (the archive records the cache as it stands,
/// with its validity bits beside it), and the ring families, which no other reader takes.
struct ArchiveSource {
  core::MoleculeRef molecule;
  std::uint16_t validity_bits = 0;
  const core::SourceRingInfo* ring_families = nullptr;
};

/// The producer version a written manifest names: a fixed text of the format, not the package
/// version, so that an archive's bytes do not change with a release.
inline constexpr std::string_view k_archive_producer_version = "0.5.0-rc.15";
/// Archives longer than this are neither written nor read.
inline constexpr std::uint64_t k_archive_byte_limit = 268'435'456;
/// Rows per list an archive may hold.
inline constexpr std::uint64_t k_archive_row_limit = 1'000'000;

/// Writes the version-2 archive of a molecule, after the reader's own checks: topology, conformer
/// rows and order, validity bits below 256, no bond query, row limits, valence rows and ring caches
/// that fit the topology, section and archive sizes. Nothing partial is returned.
[[nodiscard]] Result<std::string, PickleError> encode_molecule_archive(const ArchiveSource& source);

/// Reads any archive input into a validated native state: version-2 archives, version-1.x archives
/// with their companions, raw4 payloads and bare legacy payloads (the empty input included).
[[nodiscard]] Result<NativeStateV2, PickleError> decode_molecule_archive(std::span<const std::uint8_t> bytes);

/// The checks every road runs on its final state: topology, conformer rows, source conformer order,
/// recorded validity bits against the two flags.
[[nodiscard]] Result<void, PickleError> validate_native_state(const NativeStateV2& state);

/// Where the block holds a coordinate that is NaN, infinite or beyond the coordinate limit
/// (`model::coordinate_in_range`; "3D conformer 0 has ... at row 2"), or nothing; archives are
/// refused such points both ways.
[[nodiscard]] std::optional<std::string> first_non_finite_point(const model::CoordinateBlock& coordinates);

/// Turns decoded sections into a validated state, converting every archive code.
[[nodiscard]] Result<NativeStateV2, PickleError> assemble_molecule_state(MoleculeStateRecord state,
                                                                         DerivedStateRecord derived);

/// The rest of `assemble_molecule_state` for atom and bond rows already built from the state's
/// records (`atom_from_record`, `bond_from_record`, in order, within the row limits); the records'
/// own atom and bond lists are not read, and what the records hold is taken.
[[nodiscard]] Result<NativeStateV2, PickleError> assemble_built_rows(std::vector<model::Atom>&& atoms,
                                                                     std::vector<model::Bond>&& bonds,
                                                                     const model::WideBondEnds& ends,
                                                                     MoleculeStateRecord& state,
                                                                     DerivedStateRecord& derived);

/// Rebuilds a stored ring state against a topology of `atom_count` atoms and `bond_count` bonds.
[[nodiscard]] Result<core::SourceRingInfo, PickleError> ring_record_to_ring_state(RingRecord record,
                                                                                  std::uint64_t atom_count,
                                                                                  std::uint64_t bond_count);
[[nodiscard]] Result<core::SourceRingInfo, PickleError> ring_record_to_ring_state(CompactRingRecord record,
                                                                                  std::uint64_t atom_count,
                                                                                  std::uint64_t bond_count);

/// One entry of an archive's section table; the payload is a view into the input.
struct ArchiveSectionEntry {
  std::uint16_t id = 0;
  std::uint16_t version = 0;
  std::uint8_t flags = 0;
  std::uint8_t codec = 0;
  std::span<const std::uint8_t> payload;
};

struct ArchiveSectionTable {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::vector<ArchiveSectionEntry> sections;
};

/// Reads the 14-byte header and the section table after a magic the caller has recognised.
/// Versions are returned, not judged.
[[nodiscard]] Result<ArchiveSectionTable, PickleError> read_archive_section_table(
    std::span<const std::uint8_t> bytes, std::span<const std::uint8_t, 8> magic);

}  // namespace quillmere::io::archive
