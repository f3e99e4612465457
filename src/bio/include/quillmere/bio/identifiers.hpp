// Bounded source identifiers of structure rows: chain ids, residue and atom names, sequence ids.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere::bio {

/// Which reader built a structure; identifier texts of PDB input are read back trimmed.
enum class BioCoordinateFormat : std::uint8_t { Unknown, Detect, Pdb, Mmcif, Mmjson, ChemComp };

/// Up to four ASCII bytes, zero-padded, with their count. Built only through `from_ascii`, so every
/// byte below `len` is below 0x80 and every byte after it is zero.
template <class Tag>
struct PackedAscii {
  std::array<std::uint8_t, 4> bytes{};
  std::uint8_t len = 0;

  /// The identifier of `text`, or nothing when it has more than 4 bytes or a byte of 0x80 or above.
  [[nodiscard]] static constexpr std::optional<PackedAscii> from_ascii(std::string_view text) noexcept {
    if (text.size() > 4) return std::nullopt;
    PackedAscii out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto b = static_cast<std::uint8_t>(text[i]);
      if (b >= 0x80) return std::nullopt;
      out.bytes[i] = b;
    }
    out.len = static_cast<std::uint8_t>(text.size());
    return out;
  }
  /// The stored bytes, untrimmed.
  [[nodiscard]] std::string_view raw() const noexcept { return {reinterpret_cast<const char*>(bytes.data()), len}; }
  friend constexpr bool operator==(const PackedAscii&, const PackedAscii&) = default;
};

struct ChainIdTag;
struct ResidueNameTag;
struct AtomNameTag;
using PdbChainId = PackedAscii<ChainIdTag>;
using ResidueName = PackedAscii<ResidueNameTag>;
using AtomName = PackedAscii<AtomNameTag>;

/// The text of a residue or atom name as the structure reads it back: trimmed for PDB input.
[[nodiscard]] std::string_view identifier_text(std::string_view raw, BioCoordinateFormat format) noexcept;

/// Skips leading ASCII white space, ends at the first NUL, line feed or carriage return, and drops
/// trailing ASCII white space.
[[nodiscard]] std::string_view trim_identifier_text(std::string_view text) noexcept;

using AltLocLabel = std::uint8_t;
using PdbAtomSerial = std::int32_t;

/// The sequence number that stands for a missing one in sequence-number arithmetic.
inline constexpr std::int32_t k_missing_seq_num = INT32_MIN;

/// An author sequence number with its insertion code.
struct PdbSeqId {
  std::int32_t seq_num = 0;
  std::optional<std::uint8_t> ins_code;
  friend constexpr bool operator==(const PdbSeqId&, const PdbSeqId&) = default;
};

}  // namespace quillmere::bio
