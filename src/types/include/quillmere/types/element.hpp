// Element vocabulary: the codes 0 ("*", the dummy or any-atom element) to 118 and their symbols.
// Per-element data (valences, radii, masses, isotopes) lives in the periodic table of quillmere::core.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::types {

inline constexpr std::size_t k_element_count = 119;
inline constexpr std::uint8_t k_max_atomic_number = 118;

/// Symbols indexed by atomic number; the periodic table checks its rows against this list.
inline constexpr std::array<std::string_view, k_element_count> k_element_symbols = {
    "*",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As",
    "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho",
    "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po",
    "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md",
    "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};

namespace detail {

// Symbol lookup runs once per bracket atom in every reader, so it is a table index rather than a
// scan: a symbol is "*" or an upper-case letter with at most one lower-case letter after it, and the
// key (first letter, optional second letter) selects one of 26 * 27 slots.
inline constexpr std::uint8_t k_no_element = 0xff;
inline constexpr std::size_t k_symbol_slots = 26 * 27;

constexpr std::size_t symbol_slot(char first, char second) noexcept {
  return static_cast<std::size_t>(first - 'A') * 27 + (second == '\0' ? 0 : static_cast<std::size_t>(second - 'a') + 1);
}

constexpr std::array<std::uint8_t, k_symbol_slots> make_symbol_slots() noexcept {
  std::array<std::uint8_t, k_symbol_slots> slots{};
  for (auto& s : slots) s = k_no_element;
  for (std::size_t z = 1; z < k_element_count; ++z) {
    std::string_view s = k_element_symbols[z];
    slots[symbol_slot(s[0], s.size() > 1 ? s[1] : '\0')] = static_cast<std::uint8_t>(z);
  }
  return slots;
}

inline constexpr std::array<std::uint8_t, k_symbol_slots> k_symbol_slot_table = make_symbol_slots();

}  // namespace detail

/// A chemical element by atomic number, 0 to 118; 0 is the dummy element "*". One byte, so it fits
/// in every atom row. Values outside 0..118 cannot be made: use `from_atomic_number` to check one.
class Element {
 public:
  /// The dummy element "*".
  constexpr Element() noexcept = default;

  [[nodiscard]] static constexpr std::optional<Element> from_atomic_number(std::uint64_t number) noexcept {
    if (number > k_max_atomic_number) return std::nullopt;
    return Element(static_cast<std::uint8_t>(number));
  }

  /// The element whose symbol is exactly `text`, letter case included ("Cl", not "cl" or "CL").
  /// The former placeholder names "Uut" (113) and "Uup" (115) are still accepted, because older files
  /// use them; the symbols printed for those elements are "Nh" and "Mc".
  [[nodiscard]] static constexpr std::optional<Element> from_symbol(std::string_view text) noexcept {
    if (text.size() == 1 && text[0] == '*') return Element();
    if (text.size() == 3) {
      if (text == "Uut") return Element(113);
      if (text == "Uup") return Element(115);
      return std::nullopt;
    }
    if (text.empty() || text.size() > 2 || text[0] < 'A' || text[0] > 'Z') return std::nullopt;
    char second = '\0';
    if (text.size() == 2) {
      if (text[1] < 'a' || text[1] > 'z') return std::nullopt;
      second = text[1];
    }
    std::uint8_t z = detail::k_symbol_slot_table[detail::symbol_slot(text[0], second)];
    if (z == detail::k_no_element) return std::nullopt;
    return Element(z);
  }

  [[nodiscard]] constexpr std::uint8_t atomic_number() const noexcept { return atomic_number_; }
  [[nodiscard]] constexpr std::string_view symbol() const noexcept { return k_element_symbols[atomic_number_]; }
  [[nodiscard]] constexpr bool is_dummy() const noexcept { return atomic_number_ == 0; }

  /// Appends the form messages print: the symbol (C, or * for the dummy element).
  void display_fmt(std::string& out) const { out += symbol(); }
  /// The hook error messages print a field through (UnknownIsotope prints "for element C").
  void write_message(std::string& out) const { display_fmt(out); }

  /// Appends the debug form: Element { atomic_number: 6 }.
  void append_debug(std::string& out) const {
    out += "Element { atomic_number: ";
    if (atomic_number_ >= 100) out += static_cast<char>('0' + atomic_number_ / 100);
    if (atomic_number_ >= 10) out += static_cast<char>('0' + atomic_number_ / 10 % 10);
    out += static_cast<char>('0' + atomic_number_ % 10);
    out += " }";
  }
  [[nodiscard]] std::string debug() const {
    std::string out;
    append_debug(out);
    return out;
  }

  friend constexpr bool operator==(Element, Element) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Element, Element) noexcept = default;

 private:
  explicit constexpr Element(std::uint8_t number) noexcept : atomic_number_(number) {}

  std::uint8_t atomic_number_ = 0;
};

static_assert(sizeof(Element) == 1);

namespace detail {
// Two symbols sharing a slot would make one of them unreadable; the compiler checks every one.
constexpr bool symbols_round_trip() noexcept {
  for (unsigned z = 0; z < k_element_count; ++z) {
    auto e = Element::from_symbol(k_element_symbols[z]);
    if (!e || e->atomic_number() != z) return false;
  }
  return true;
}
static_assert(symbols_round_trip());
}  // namespace detail

}  // namespace quillmere::types
