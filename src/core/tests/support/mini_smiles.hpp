// A small line-notation reader for perception tests: enough SMILES to spell test molecules
// (organic subset, bracket atoms with hydrogens and charge, - = # : bonds, branches, ring
// closures). It is a test fixture, not a parser: bad input fails the test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::core::testing {

namespace mini_smiles_detail {

// Reads a test molecule with a single cursor, `pos`, which each reading step moves past the text
// it consumes. read() runs the loop: it hands atoms to atom(), which passes bracketed ones to
// bracket_atom(), and joins them through bond(). Atom rows are finished as they are met, but bonds
// stay as specs until mol() numbers them by position and validates the whole. A failure is
// reported to gtest and clears `ok`, after which reading stops.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  std::vector<model::Atom> atoms;
  std::vector<model::BondSpec> bonds;
  bool ok = true;

  [[nodiscard]] bool at_end() const { return pos >= text.size(); }
  // The '\0' given at the end matches no token, so a look ahead after the last character falls
  // through to the caller's failure branch or ends its loop.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text[pos]; }

  // Returns the index of the new atom, or nullopt with `ok` cleared when the symbol is not an
  // element. An aromatic symbol arrives in lower case and is capitalised for the lookup.
  std::optional<std::uint64_t> add_atom(std::string_view symbol, bool aromatic, bool bracket, int hydrogens,
                                        int charge) {
    std::string s(symbol);
    if (aromatic) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    const auto element = types::Element::from_symbol(s);
    if (!element) {
      ADD_FAILURE() << "unknown element " << s;
      ok = false;
      return std::nullopt;
    }
    model::AtomSpec spec;
    spec.element = *element;
    spec.properties.is_aromatic = aromatic;
    // A bracket atom has just the hydrogens written in it, so this is set even for [C], where the
    // count is 0.
    spec.properties.no_implicit = bracket;
    spec.properties.explicit_hydrogens = static_cast<std::uint8_t>(hydrogens);
    spec.properties.formal_charge = static_cast<std::int8_t>(charge);
    atoms.push_back(model::Atom::from_spec(AtomId{atoms.size()}, std::move(spec)));
    return atoms.size() - 1;
  }

  std::optional<std::uint64_t> atom() {
    const char c = peek();
    if (c == '[') return bracket_atom();
    // Must be tried before the single letters: otherwise "Cl" would be read as carbon and the
    // left-over 'l' would fail as unexpected.
    static constexpr std::array<std::string_view, 2> two{"Cl", "Br"};
    for (std::string_view t : two) {
      if (text.substr(pos, 2) == t) {
        pos += 2;
        return add_atom(t, false, false, 0, 0);
      }
    }
    if (std::string_view("BCNOPSFI*").find(c) != std::string_view::npos) {
      ++pos;
      return add_atom(std::string(1, c), false, false, 0, 0);
    }
    if (std::string_view("bcnops").find(c) != std::string_view::npos) {
      ++pos;
      return add_atom(std::string(1, c), true, false, 0, 0);
    }
    ADD_FAILURE() << "unexpected '" << c << "' at " << pos << " in " << text;
    ok = false;
    return std::nullopt;
  }

  std::optional<std::uint64_t> bracket_atom() {
    ++pos;  // '['
    std::string symbol;
    const bool aromatic = std::islower(static_cast<unsigned char>(peek())) != 0;
    symbol += text[pos++];
    // Takes a second small letter, so [Na] reads Na and [se] reads aromatic Se. In [nH] the
    // capital H is left for the hydrogen count.
    if (symbol != "*" && std::islower(static_cast<unsigned char>(peek())) != 0 && peek() != 'h') {
      symbol += text[pos++];
    }
    int hydrogens = 0;
    if (peek() == 'H') {
      ++pos;
      hydrogens = 1;
      if (std::isdigit(static_cast<unsigned char>(peek())) != 0) hydrogens = text[pos++] - '0';
    }
    int charge = 0;
    // One digit is read per sign and the terms are summed: "+2" and "++" both give 2, a lone "-"
    // gives -1.
    while (peek() == '+' || peek() == '-') {
      const int sign = text[pos++] == '+' ? 1 : -1;
      if (std::isdigit(static_cast<unsigned char>(peek())) != 0) {
        charge += sign * (text[pos++] - '0');
      } else {
        charge += sign;
      }
    }
    // Whatever the steps above did not consume ends here, so isotopes, chirality marks and atom
    // maps fail the test: [C@H] stops at '@'.
    if (peek() != ']') {
      ADD_FAILURE() << "unclosed bracket in " << text;
      ok = false;
      return std::nullopt;
    }
    ++pos;
    return add_atom(symbol, aromatic, true, hydrogens, charge);
  }

  // Both atoms must already be in `atoms`, as their flags choose the order when none was written.
  // An explicit symbol wins: the '-' in "c1ccccc1-c1ccccc1" keeps the bond between the rings
  // single and not aromatic.
  void bond(std::uint64_t a, std::uint64_t b, std::optional<types::BondOrder> order) {
    model::BondSpec spec;
    spec.begin = AtomId{a};
    spec.end = AtomId{b};
    const bool both_aromatic = atoms[a].properties.is_aromatic && atoms[b].properties.is_aromatic;
    spec.order = order ? *order : (both_aromatic ? types::BondOrder::Aromatic : types::BondOrder::Single);
    spec.is_aromatic = spec.order == types::BondOrder::Aromatic;
    bonds.push_back(std::move(spec));
  }

  void read() {
    std::vector<std::uint64_t> branch_stack;
    std::array<std::optional<std::pair<std::uint64_t, std::optional<types::BondOrder>>>, 100> open{};
    // The atom a bond or ring closure attaches to; k_none before the first atom and after a dot.
    constexpr std::uint64_t k_none = ~std::uint64_t{0};
    std::uint64_t previous = k_none;
    std::optional<types::BondOrder> pending;
    while (ok && !at_end()) {
      const char c = peek();
      if (c == '(') {
        ++pos;
        if (previous != k_none) branch_stack.push_back(previous);
      } else if (c == ')') {
        ++pos;
        if (branch_stack.empty()) {
          ADD_FAILURE() << "unbalanced ')' in " << text;
          ok = false;
          return;
        }
        // The branch point becomes the attachment atom again, so "CC(C)C" gives bonds 0-1, 1-2 and
        // 1-3.
        previous = branch_stack.back();
        branch_stack.pop_back();
      } else if (c == '-' || c == '=' || c == '#' || c == ':' || c == '$') {
        ++pos;
        pending = c == '-'   ? types::BondOrder::Single
                  : c == '=' ? types::BondOrder::Double
                  : c == '#' ? types::BondOrder::Triple
                  : c == '$' ? types::BondOrder::Quadruple
                             : types::BondOrder::Aromatic;
      } else if (c == '.') {
        ++pos;
        previous = k_none;
      } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '%') {
        int label = 0;
        if (c == '%') {
          label = (text[pos + 1] - '0') * 10 + (text[pos + 2] - '0');
          pos += 3;
        } else {
          label = c - '0';
          ++pos;
        }
        // A dot clears the attachment atom too, so a ring digit directly after one is rejected
        // here as well.
        if (previous == k_none) {
          ADD_FAILURE() << "ring closure before any atom in " << text;
          ok = false;
          return;
        }
        auto& slot = open[static_cast<std::size_t>(label)];
        if (slot) {
          // The opening atom becomes the bond's begin, and a symbol at the closing digit overrides
          // the one stored at the opening. Clearing the slot lets a later ring reuse the label, as
          // the second ring of "c1ccccc1-c1ccccc1" does.
          bond(slot->first, previous, pending ? pending : slot->second);
          slot.reset();
        } else {
          slot = std::pair{previous, pending};
        }
        pending.reset();
      } else {
        const auto a = atom();
        if (!a) return;
        // Runs after atom() has added the row, because bond() looks up the new atom's aromatic
        // flag.
        if (previous != k_none) bond(previous, *a, pending);
        pending.reset();
        previous = *a;
      }
    }
  }
};

}  // namespace mini_smiles_detail

/// The topology a test molecule spells; a malformed text fails the calling test.
inline model::Topology mol(std::string_view text) {
  mini_smiles_detail::Reader r;
  r.text = text;
  r.read();
  std::vector<model::Bond> bonds;
  // Ids follow the order in which bonds were completed, so a ring bond comes after the chain bonds
  // written before its closing digit. Tests that name bonds by number depend on this.
  for (std::uint64_t i = 0; i < r.bonds.size(); ++i) bonds.push_back(model::Bond::from_spec(BondId{i}, r.bonds[i]));
  // After a reading failure the rows gathered so far still go through here; the failure already
  // recorded is what fails the test.
  auto t = model::Topology::from_parts(std::move(r.atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t.has_value()) << text;
  return t ? *std::move(t) : model::Topology{};
}

}  // namespace quillmere::core::testing
