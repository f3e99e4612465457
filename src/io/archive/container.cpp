// Archive container and decoding driver: input recognition, the 14-byte header and section table,
// the version-2 road from sections to a validated native state, and the dispatch to the older roads.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/checksum.hpp"
#include "archive/older/roads.hpp"
#include "quillmere/io/archive.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

constexpr std::uint8_t k_magic_v2[8] = {'Q', 'U', 'I', 'L', 'L', 'M', 0, 0};
constexpr std::uint8_t k_magic_v1[8] = {'Q', 'U', 'I', 'L', 'L', 'P', 'K', 'L'};
constexpr std::uint16_t k_section_limit = 1024;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

bool starts_with(std::span<const std::uint8_t> bytes, const std::uint8_t (&magic)[8]) noexcept {
  return bytes.size() >= 8 && std::equal(magic, magic + 8, bytes.begin());
}

PickleError decode_failure(const errors::StorageError& e) {
  return PickleError::InvalidArchive{"archive 2 decode: " + e.message()};
}

// One section payload holding one top-level record, read by `body` after its entry count.
template <class T, class F>
Result<T, PickleError> decode_section(std::span<const std::uint8_t> payload, F body) {
  StorageReader r(payload);
  auto decoded = [&]() -> SResult<T> {
    QM_TRY(std::uint64_t count, r.u64());
    QM_TRY_VOID(r.enter());
    QM_TRY(T value, body(r, count));
    r.leave();
    QM_TRY_VOID(r.finish());
    return value;
  }();
  if (!decoded) return fail(decode_failure(decoded.error()));
  return *std::move(decoded);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The three payloads of an archive whose header and section table are what the writer makes
// (version 2.0; sections 1 to 3 in order, each required, of the storage codec and version 1; then
// the checksum section matching every byte before it, or, as written before it existed, nothing;
// nothing after the last), as `read_archive_section_table` would give them, without making the
// table, and in `check` the checksum the archive holds, if any (not yet compared). False for
// anything else.
bool written_payloads(std::span<const std::uint8_t> bytes, std::array<std::span<const std::uint8_t>, 3>& out,
                      std::optional<std::uint32_t>& check) {
  if (bytes.size() < 14 || le16(bytes, 8) != 2 || le16(bytes, 10) != 0) return false;
  const std::uint16_t count = le16(bytes, 12);
  if (count != 3 && count != 4) return false;
  std::size_t pos = 14;
  for (std::uint16_t i = 0; i < 3; ++i) {
    if (bytes.size() - pos < 10) return false;
    if (le16(bytes, pos) != i + 1 || le16(bytes, pos + 2) != 1 || bytes[pos + 4] != 1 || bytes[pos + 5] != 2)
      return false;
    const std::uint32_t len =
        static_cast<std::uint32_t>(bytes[pos + 6]) | (static_cast<std::uint32_t>(bytes[pos + 7]) << 8) |
        (static_cast<std::uint32_t>(bytes[pos + 8]) << 16) | (static_cast<std::uint32_t>(bytes[pos + 9]) << 24);
    pos += 10;
    if (bytes.size() - pos < len) return false;
    out[i] = bytes.subspan(pos, len);
    pos += len;
  }
  if (count == 3) return pos == bytes.size();
  if (bytes.size() - pos != k_checksum_section_bytes) return false;
  if (le16(bytes, pos) != k_checksum_section || le16(bytes, pos + 2) != 1 || bytes[pos + 4] != 0 ||
      bytes[pos + 5] != 0 || le32(bytes, pos + 6) != 4)
    return false;
  check = le32(bytes, pos + 10);
  return true;
}

// The checksum section of a version-2 table, when there is one: it must be the last section, of
// version 1 and raw bytes, and hold the CRC-32C of every byte before its entry. An archive without
// one (written before the check existed, sections 1 to 3 alone) is read unchecked. In the layout
// the writer makes, sections 1 to 3 in order and a last optional section of four bytes, that last
// section is the check whatever its id says: a damaged id would otherwise have the check skipped
// as an unknown optional section, and the damage it was written to find read unnoticed.
Result<void, PickleError> check_archive_checksum(std::span<const std::uint8_t> bytes,
                                                 const ArchiveSectionTable& table) {
  const std::span<const ArchiveSectionEntry> s = table.sections;
  if (s.size() == 4 && s[0].id == 1 && s[1].id == 2 && s[2].id == 3 && s[3].flags == 0 && s[3].payload.size() == 4 &&
      s[3].id != k_checksum_section)
    return fail(PickleError::MissingRequiredSection{k_checksum_section});
  for (std::size_t k = 0; k < table.sections.size(); ++k) {
    const ArchiveSectionEntry& e = table.sections[k];
    if (e.id != k_checksum_section) continue;
    if (k + 1 != table.sections.size())
      return fail(PickleError::InvalidArchive{"archive 2 checksum section is not the last section"});
    if (e.version != 1) return fail(PickleError::UnsupportedSectionVersion{e.id, e.version});
    if (e.codec != 0 || e.payload.size() != 4)
      return fail(PickleError::InvalidArchive{"archive 2 checksum section is malformed"});
    const auto start = static_cast<std::size_t>(e.payload.data() - bytes.data()) - 10;
    if (le32(e.payload, 0) != archive_checksum(bytes.first(start)))
      return fail(PickleError::InvalidArchive{"archive 2 checksum mismatch: the archive is damaged"});
  }
  return {};
}

Result<NativeStateV2, PickleError> decode_v2(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > k_archive_byte_limit) return fail(PickleError::InvalidArchive{"archive 2 byte limit exceeded"});
  // What the writer makes is read without the section table or the general record machinery; any
  // other layout, and any fault, is read by the section readers below, which report it. The rows and
  // records are the section readers' own, so the assembly's verdict is theirs too.
  // The check is compared after the read, on bytes the read has brought into the cache; an archive
  // it refuses is read again below, which reports the mismatch before anything else.
  std::array<std::span<const std::uint8_t>, 3> payloads;
  if (std::optional<std::uint32_t> check; written_payloads(bytes, payloads, check)) {
    WrittenRows written;
    if (read_written_sections(payloads[0], payloads[1], payloads[2], written)) {
      auto state = assemble_built_rows(std::move(written.atoms), std::move(written.bonds), written.ends, written.state,
                                       written.derived);
      if (!check || *check == archive_checksum(bytes.first(bytes.size() - k_checksum_section_bytes))) return state;
    }
  }
  QM_TRY(ArchiveSectionTable table, read_archive_section_table(bytes, std::span<const std::uint8_t, 8>(k_magic_v2)));
  if (table.major != 2 || table.minor != 0)
    return fail(PickleError::UnsupportedArchiveVersion{table.major, table.minor});
  QM_TRY_VOID(check_archive_checksum(bytes, table));

  // Every archive written has sections 1 to 3 only: the set of all ids is made for the first other.
  std::uint64_t seen_low = 0;
  std::unique_ptr<std::bitset<65536>> seen;
  std::optional<MetadataRecord> manifest;
  std::optional<MoleculeStateRecord> state;
  std::optional<DerivedStateRecord> derived;
  for (const ArchiveSectionEntry& e : table.sections) {
    if (e.id < 64) {
      if (seen_low >> e.id & 1) return fail(PickleError::DuplicateSection{e.id});
      seen_low |= std::uint64_t{1} << e.id;
    } else {
      if (!seen) seen = std::make_unique<std::bitset<65536>>();
      if (seen->test(e.id)) return fail(PickleError::DuplicateSection{e.id});
      seen->set(e.id);
    }
    if (e.id == k_checksum_section) continue;  // checked above, whatever its flag
    if (e.id < 1 || e.id > 3) {
      if (e.flags & 1) return fail(PickleError::UnknownRequiredSection{e.id});
      continue;
    }
    if ((e.flags & 1) == 0) return fail(PickleError::InvalidArchive{"archive 2 required block flag absent"});
    if (e.codec != 2) return fail(PickleError::InvalidArchive{"archive 2 block codec mismatch"});
    if (e.version != 1) return fail(PickleError::UnsupportedSectionVersion{e.id, e.version});
    if (e.id == 1) {
      QM_TRY(manifest, decode_section<MetadataRecord>(e.payload, read_metadata));
    } else if (e.id == 2) {
      QM_TRY(state, decode_section<MoleculeStateRecord>(e.payload, read_molecule_state));
    } else {
      QM_TRY(derived, decode_section<DerivedStateRecord>(e.payload, read_derived_state));
    }
  }
  if (!manifest) return fail(PickleError::MissingRequiredSection{1});
  if (manifest->codec_name != "qm-storage-v1" || manifest->format_a != 1 || manifest->format_b != 1)
    return fail(PickleError::InvalidArchive{"archive 2 metadata disagrees with block contract"});
  if (!state) return fail(PickleError::MissingRequiredSection{2});
  if (!derived) return fail(PickleError::MissingRequiredSection{3});
  return assemble_molecule_state(*std::move(state), *std::move(derived));
}

}  // namespace

Result<ArchiveSectionTable, PickleError> read_archive_section_table(std::span<const std::uint8_t> bytes,
                                                                    std::span<const std::uint8_t, 8> magic) {
  if (bytes.size() < 8 || !std::equal(magic.begin(), magic.end(), bytes.begin()))
    return fail(PickleError::InvalidArchive{"magic mismatch"});
  if (bytes.size() < 14) return fail(PickleError::UnexpectedEof{});
  ArchiveSectionTable table;
  table.major = le16(bytes, 8);
  table.minor = le16(bytes, 10);
  const std::uint16_t count = le16(bytes, 12);
  if (count > k_section_limit)
    return fail(PickleError::InvalidArchive{"unreasonable section count: " + std::to_string(count)});
  table.sections.reserve(count);
  std::size_t pos = 14;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t left = bytes.size() - pos;
    if (left < 5) return fail(PickleError::UnexpectedEof{});
    // The flags are judged before the codec byte is known to be there.
    if (bytes[pos + 4] > 1) return fail(PickleError::InvalidArchive{"unknown section flags"});
    if (left < 10) return fail(PickleError::UnexpectedEof{});
    ArchiveSectionEntry e;
    e.id = le16(bytes, pos);
    e.version = le16(bytes, pos + 2);
    e.flags = bytes[pos + 4];
    e.codec = bytes[pos + 5];
    const std::uint32_t len =
        static_cast<std::uint32_t>(bytes[pos + 6]) | (static_cast<std::uint32_t>(bytes[pos + 7]) << 8) |
        (static_cast<std::uint32_t>(bytes[pos + 8]) << 16) | (static_cast<std::uint32_t>(bytes[pos + 9]) << 24);
    pos += 10;
    if (bytes.size() - pos < len) return fail(PickleError::UnexpectedEof{});
    e.payload = bytes.subspan(pos, len);
    pos += len;
    table.sections.push_back(e);
  }
  if (pos != bytes.size())
    return fail(
        PickleError::InvalidArchive{"trailing bytes after archive sections: " + std::to_string(bytes.size() - pos)});
  return table;
}

Result<NativeStateV2, PickleError> decode_molecule_archive(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return older::decode_without_envelope(bytes);
  if (bytes[0] == 4) return older::decode_raw4(bytes.subspan(1));
  if (starts_with(bytes, k_magic_v2)) return decode_v2(bytes);
  if (starts_with(bytes, k_magic_v1)) return older::decode_v1x(bytes);
  return older::decode_without_envelope(bytes);
}

}  // namespace quillmere::io::archive
