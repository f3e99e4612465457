// Shared pieces of the CX field writers: output positions, escaped text and the wedge records.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/stereo_coordinates.hpp"
#include "quillmere/smiles/cx_write.hpp"

namespace quillmere::smiles::detail {

inline constexpr std::uint64_t k_unwritten = std::numeric_limits<std::uint64_t>::max();

/// Output position per atom (or bond) row, `k_unwritten` for rows the text did not write; the
/// first listing of a row counts. Entries not below `rows` are left out.
[[nodiscard]] std::vector<std::uint64_t> atom_positions(std::uint64_t rows, std::span<const AtomId> order);
[[nodiscard]] std::vector<std::uint64_t> bond_positions(std::uint64_t rows, std::span<const BondId> order);

void append_decimal(std::string& out, std::uint64_t v);

/// The Mol-file code of a bond's wedge mark: 1 wedge, 2 hash, 6 wavy, 0 none.
[[nodiscard]] constexpr std::uint8_t wedge_code(types::BondDirection d) noexcept {
  switch (d) {
    case types::BondDirection::BeginWedge:
      return 1;
    case types::BondDirection::BeginDash:
      return 2;
    case types::BondDirection::Unknown:
      return 6;
    default:
      return 0;
  }
}

/// Appends `text` so that the CX reader gives it back on one line: every byte of `stops`, every "|",
/// line feed and carriage return, and an "&" that would start a "&#N;" escape are written as "&#N;".
void append_cx_text(std::string& out, std::string_view text, std::string_view stops);

/// What the wedge records need beyond the topology and the output orders.
struct BondConfigurationInput {
  bool has_conformer = false;
  bool atropisomer_only = false;
  const CxWedgeMap* wedges = nullptr;
  const core::WedgeTable* wedge_table = nullptr;  // the same choice in the stereo-code form
  const core::BondStereoContext* context = nullptr;
  std::span<const std::uint64_t> bond_numbers{};  // the number written per output position; empty: the position
};

/// "w:", "wD:" and "wU:" records, in that order.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_bond_configuration(
    const model::Topology& topology, std::span<const AtomId> atom_order, std::span<const BondId> bond_order,
    const BondConfigurationInput& input);

}  // namespace quillmere::smiles::detail
