// CIP descriptors of the sequence rules: codes, texts and the classes the rules compare them by.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere::stereo {

/// The descriptor codes; rule tables index by them, so they are fixed.
enum class CipDescriptor : std::uint8_t {
  NONE = 0,
  UNKNOWN = 1,
  ns = 2,
  R = 3,
  S = 4,
  r = 5,
  s = 6,
  SeqTrans = 7,
  SeqCis = 8,
  E = 9,
  Z = 10,
  M = 11,
  P = 12,
  m = 13,
  p = 14,
  SP_4 = 15,
  TBPY_5 = 16,
  OC_6 = 17,
};

/// The text a label is written as ("e" for `SeqTrans`, "z" for `SeqCis`).
[[nodiscard]] std::string_view cip_descriptor_text(CipDescriptor d) noexcept;

/// Rule 4a's stereogenic class: 0 none, 1 pseudo, 2 true stereogenic; none for the
/// higher-coordination codes, which the rules cannot rank.
[[nodiscard]] std::optional<int> stereogenic_class(CipDescriptor d) noexcept;

/// Rule 3: Z before E before everything else.
[[nodiscard]] int rule3_order(CipDescriptor d) noexcept;

/// Rule 4c: r and m before s and p before everything else.
[[nodiscard]] int rule4c_order(CipDescriptor d) noexcept;

/// R, seqCis and M read as R; S, seqTrans and P as S; every other code as NONE.
[[nodiscard]] CipDescriptor normalise_descriptor(CipDescriptor d) noexcept;

}  // namespace quillmere::stereo
