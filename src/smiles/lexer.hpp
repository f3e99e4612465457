// SMILES lexer: reads the atom and ring-number tokens of a SMILES text (bracket atoms, organic-
// subset atoms, the three ring-number forms). Private to the SMILES library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::smiles::detail {

/// What a bracket atom says; every part the text leaves out keeps its default.
struct BracketAtom {
  types::Element element{};
  bool aromatic = false;
  std::uint16_t isotope = 0;  // 0: none
  types::ChiralTag chiral_tag = types::ChiralTag::Unspecified;
  std::optional<std::uint32_t> chiral_permutation{};  // present: the class flag is set
  std::uint8_t hydrogens = 0;
  std::int8_t charge = 0;
  std::optional<std::uint32_t> atom_map{};
};

/// Reads the content between "[" and "]"; nothing when it is not a complete bracket atom.
[[nodiscard]] std::optional<BracketAtom> read_bracket_atom(std::string_view content) noexcept;

/// An organic-subset atom at the start of a text: its element, aromatic flag and byte length (0: the
/// text does not start with one).
struct OrganicAtom {
  types::Element element{};
  bool aromatic = false;
  std::uint8_t length = 0;
};

// Organic-subset atoms by first byte, with the length of the one-letter symbol. The row holds the
// element itself, so a read looks nothing up.
constexpr std::array<OrganicAtom, 256> make_organic_table() {
  std::array<OrganicAtom, 256> t{};
  const auto set = [&](char c, std::uint8_t z, bool aromatic) {
    t[static_cast<unsigned char>(c)] = {*types::Element::from_atomic_number(z), aromatic, 1};
  };
  set('B', 5, false), set('C', 6, false), set('N', 7, false), set('O', 8, false), set('P', 15, false);
  set('S', 16, false), set('F', 9, false), set('I', 53, false), set('*', 0, false);
  set('b', 5, true), set('c', 6, true), set('n', 7, true), set('o', 8, true), set('p', 15, true), set('s', 16, true);
  return t;
}
inline constexpr std::array<OrganicAtom, 256> k_organic = make_organic_table();
inline constexpr types::Element k_chlorine = *types::Element::from_atomic_number(17);
inline constexpr types::Element k_bromine = *types::Element::from_atomic_number(35);

/// The organic-subset atom the non-empty `text` starts with ("Cl" and "Br" before one letter); a
/// length of 0 when it starts with none. Inline: it runs once per atom of nearly every SMILES.
[[nodiscard]] inline OrganicAtom read_organic_atom(std::string_view text) noexcept {
  const OrganicAtom one = k_organic[static_cast<unsigned char>(text[0])];
  // "C" and "B" are organic themselves, so the two-letter symbols need testing only behind them.
  if (one.length != 0 && text.size() >= 2) {
    if (text[0] == 'C' && text[1] == 'l') return {k_chlorine, false, 2};
    if (text[0] == 'B' && text[1] == 'r') return {k_bromine, false, 2};
  }
  return one;
}

/// A ring number and how many bytes it took.
struct RingNumber {
  std::uint32_t number = 0;
  std::size_t length = 0;
};

/// A ring-number token at the start of `text` (a digit, "%" and two digits, or "%(" one to five
/// digits ")"). On failure, `error` names the fault as the syntax message reports it.
struct RingNumberRead {
  RingNumber ring{};
  std::string_view error{};
};
[[nodiscard]] RingNumberRead read_ring_number(std::string_view text) noexcept;

}  // namespace quillmere::smiles::detail
