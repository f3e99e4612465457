// The payload check of the archives this toolkit writes: an optional section, the last one, holding
// the CRC-32C of every byte before its entry. Readers that predate it skip it as an unknown optional
// section, and archives written before it have none and are read without the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmere::io::archive {

/// The section id of the check; version 1, optional, raw bytes, a 4-byte little-endian payload.
inline constexpr std::uint16_t k_checksum_section = 4;
/// The whole section: its 10-byte entry and the 4-byte payload.
inline constexpr std::size_t k_checksum_section_bytes = 14;

/// The CRC-32C (Castagnoli: reflected, initial and final value 0xFFFFFFFF) of `bytes`. Like every
/// CRC it finds each single-bit change and each burst of up to 32 bits.
[[nodiscard]] std::uint32_t archive_checksum(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace quillmere::io::archive
