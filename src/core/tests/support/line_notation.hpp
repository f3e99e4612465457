// A small line notation for test fixtures, close to SMILES: organic and bracket atoms ([13CH4],
// [nH], [O-], [C@@H], [*:1]), bonds - = # : / \, branches, ring closures (digits and %nn) and '.'.
// Lower-case atoms are aromatic and joined by aromatic bonds unless a bond symbol says otherwise.
// Bracket atoms carry their hydrogens explicitly and get no implicit ones. Bonds are numbered in
// the order they close. Only what the tests need; no error recovery.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::core::testing {

// Turns a line of text into atom and bond rows in one left-to-right pass, which parse_line then
// hands to Topology::from_parts for validation. The pass carries a cursor, the atom that the next
// bond starts from, a bond symbol waiting for its second atom, a stack of branch points and a
// table of open ring labels. Atoms are numbered in text order, while a bond gets its number only
// once both its ends are known, so a ring bond is numbered at its closing digit.
struct LineNotationParts {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
};

/// The rows the notation describes; ADD_FAILURE on text it does not understand.
inline LineNotationParts parse_line_parts(std::string_view text) {
  using types::BondOrder;
  LineNotationParts out;
  std::vector<std::uint64_t> branch_stack;
  // Empty at the start and after a dot, which is what keeps the next atom unbonded: "C.C" gives
  // two atoms and no bond.
  std::optional<std::uint64_t> previous;
  // Empty means that no symbol was written, which differs from Single: "cc" gets an aromatic bond,
  // "c-c" a single one.
  std::optional<BondOrder> pending;
  struct Open {
    std::uint64_t atom;
    std::optional<BondOrder> order;
  };
  // One slot for each label from 0 to 99, the range that two digits after % can spell.
  std::vector<std::optional<Open>> rings(100);
  std::size_t i = 0;

  // Reads the aromatic flags of both atoms, so both rows must already be in `out`. The bond's own
  // flag follows the final order, so a written '-' between aromatic atoms also clears it.
  const auto add_bond = [&](std::uint64_t a, std::uint64_t b, std::optional<BondOrder> order) {
    const bool aromatic_pair = out.atoms[a].properties.is_aromatic && out.atoms[b].properties.is_aromatic;
    model::BondSpec spec;
    spec.begin = AtomId{a};
    spec.end = AtomId{b};
    spec.order = order.value_or(aromatic_pair ? BondOrder::Aromatic : BondOrder::Single);
    spec.is_aromatic = spec.order == BondOrder::Aromatic;
    out.bonds.push_back(model::Bond::from_spec(BondId{out.bonds.size()}, std::move(spec)));
  };
  const auto add_atom = [&](model::AtomSpec spec) {
    const std::uint64_t id = out.atoms.size();
    out.atoms.push_back(model::Atom::from_spec(AtomId{id}, std::move(spec)));
    if (previous) add_bond(*previous, id, pending);
    pending.reset();
    previous = id;
  };
  const auto element = [&](std::string_view sym, bool& aromatic) -> std::optional<types::Element> {
    aromatic = std::islower(static_cast<unsigned char>(sym[0])) != 0;
    std::string s(sym);
    if (aromatic) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return types::Element::from_symbol(s);
  };
  // Gives 0 when no digit stands at the cursor. The callers take 0 as "not written": no isotope,
  // one hydrogen after H, a charge of one after a sign.
  const auto number = [&]() {
    std::uint64_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + (text[i++] - '0');
    return v;
  };

  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      branch_stack.push_back(*previous);
      ++i;
    } else if (c == ')') {
      // Goes back to the atom before the parenthesis. In "FC(Cl)Br" the previous atom is 1 again
      // after ')', so Br bonds to 1 and not to Cl.
      previous = branch_stack.back();
      branch_stack.pop_back();
      ++i;
    } else if (c == '.') {
      previous.reset();
      ++i;
    } else if (c == '-' || c == '/' || c == '\\') {
      pending = BondOrder::Single;
      ++i;
    } else if (c == '=') {
      pending = BondOrder::Double;
      ++i;
    } else if (c == '#') {
      pending = BondOrder::Triple;
      ++i;
    } else if (c == ':') {
      pending = BondOrder::Aromatic;
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '%') {
      std::uint64_t label = 0;
      if (c == '%') {
        label = static_cast<std::uint64_t>((text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
        i += 3;
      } else {
        label = static_cast<std::uint64_t>(c - '0');
        ++i;
      }
      if (rings[label]) {
        // A symbol at the closing digit wins over one at the opening digit. "C1CC1" yields bonds
        // 0-1, 1-2 and last 0-2; the slot is then cleared so that the label can be used again.
        add_bond(rings[label]->atom, *previous, pending ? pending : rings[label]->order);
        rings[label].reset();
      } else {
        rings[label] = Open{*previous, pending};
      }
      // Without this, a symbol written before a ring digit would also apply to the next atom.
      pending.reset();
    } else if (c == '[') {
      ++i;
      model::AtomSpec spec;
      const std::uint64_t isotope = number();
      if (isotope != 0) spec.properties.isotope = static_cast<std::uint16_t>(isotope);
      std::size_t len = 1;
      // Two letters are taken only for a capital followed by a small letter: [Cl] reads Cl, while
      // [nH] and [CH4] stop after one and leave the H for the hydrogen count.
      if (text[i] != '*' && i + 1 < text.size() && std::islower(static_cast<unsigned char>(text[i + 1])) &&
          std::isupper(static_cast<unsigned char>(text[i])))
        len = 2;
      bool aromatic = false;
      const auto el = element(text.substr(i, len), aromatic);
      if (!el) ADD_FAILURE() << "unknown element in " << text;
      spec.element = el.value_or(types::Element());
      spec.properties.is_aromatic = aromatic;
      spec.properties.no_implicit = true;
      i += len;
      // The optional parts are tried once each in a fixed order: chirality, hydrogens, charge,
      // atom map. Text in another order ends at the check for ']'.
      if (text[i] == '@') {
        ++i;
        spec.properties.chiral_tag = types::ChiralTag::TetrahedralCcw;
        if (text[i] == '@') {
          ++i;
          spec.properties.chiral_tag = types::ChiralTag::TetrahedralCw;
        }
      }
      if (text[i] == 'H') {
        ++i;
        const std::uint64_t h = number();
        spec.properties.explicit_hydrogens = static_cast<std::uint8_t>(h == 0 ? 1 : h);
      }
      // Signs add up, so both "++" and "+2" give a charge of 2.
      while (text[i] == '+' || text[i] == '-') {
        const int sign = text[i++] == '+' ? 1 : -1;
        const std::uint64_t mag = number();
        spec.properties.formal_charge =
            static_cast<std::int8_t>(spec.properties.formal_charge + sign * (mag == 0 ? 1 : static_cast<int>(mag)));
      }
      if (text[i] == ':') {
        ++i;
        spec.properties.atom_map = static_cast<std::uint32_t>(number());
      }
      if (text[i] != ']') ADD_FAILURE() << "bad bracket atom in " << text;
      ++i;
      add_atom(std::move(spec));
    } else {
      std::size_t len = 1;
      if ((c == 'C' && i + 1 < text.size() && text[i + 1] == 'l') ||
          (c == 'B' && i + 1 < text.size() && text[i + 1] == 'r'))
        len = 2;
      model::AtomSpec spec;
      bool aromatic = false;
      const auto el = element(text.substr(i, len), aromatic);
      if (!el) ADD_FAILURE() << "unknown atom '" << c << "' in " << text;
      spec.element = el.value_or(types::Element());
      spec.properties.is_aromatic = aromatic;
      i += len;
      add_atom(std::move(spec));
    }
  }
  return out;
}

/// The validated topology of a line, with optional stereo groups.
inline model::Topology parse_line(std::string_view text, std::vector<model::StereoGroup> stereo_groups = {}) {
  auto parts = parse_line_parts(text);
  auto t = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, std::move(stereo_groups));
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a topology.
  EXPECT_TRUE(t.has_value()) << text;
  return t ? *std::move(t) : model::Topology{};
}

}  // namespace quillmere::core::testing
