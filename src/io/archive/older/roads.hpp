// The three roads of the older inputs, called by the archive driver once it has told them apart.
#pragma once

#include <cstdint>
#include <span>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive.hpp"

namespace quillmere::io::archive::older {

/// A whole input without a recognised envelope, read as a bare legacy payload.
[[nodiscard]] PResult<NativeStateV2> decode_without_envelope(std::span<const std::uint8_t> bytes);
/// The bytes after the leading 4 of a raw4 input; they must be the state's own encoding.
[[nodiscard]] PResult<NativeStateV2> decode_raw4(std::span<const std::uint8_t> payload);
/// A whole version-1.x archive, magic included.
[[nodiscard]] PResult<NativeStateV2> decode_v1x(std::span<const std::uint8_t> bytes);

}  // namespace quillmere::io::archive::older
