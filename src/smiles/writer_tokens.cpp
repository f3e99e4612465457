// SMILES tokens: atoms in organic-subset or bracket form, bond symbols and ring labels, written in
// traversal-stack order.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "lexer.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::BondDirection;
using model::BondOrder;
using types::ChiralTag;

// Sets of atomic numbers, as one flag per number: every atom written and its neighbours are looked up.
using ElementSet = std::array<bool, 256>;

template <std::size_t N>
constexpr ElementSet element_set(const std::uint8_t (&members)[N]) noexcept {
  ElementSet set{};
  for (std::uint8_t z : members) set[z] = true;
  return set;
}

constexpr ElementSet k_organic_subset = element_set({0, 5, 6, 7, 8, 9, 15, 16, 17, 35, 53});
constexpr ElementSet k_lower_when_aromatic = element_set({5, 6, 7, 8, 14, 15, 16, 33, 34, 52});

bool contains(const ElementSet& set, std::uint8_t z) noexcept { return set[z]; }

}  // namespace

constexpr ElementSet k_non_metal_elements =
    element_set({0, 1, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86});

namespace {

struct ClassLimit {
  ChiralTag tag;
  std::string_view name;
  std::uint32_t maximum;
};
constexpr auto k_class_limits = std::to_array<ClassLimit>({
    {ChiralTag::SquarePlanar, "CHI_SQUAREPLANAR", 3},
    {ChiralTag::TrigonalBipyramidal, "CHI_TRIGONALBIPYRAMIDAL", 20},
    {ChiralTag::Octahedral, "CHI_OCTAHEDRAL", 30},
});

// The text a fragment's tokens go to, through a short buffer: most tokens are a character or two,
// and each character added to the string itself was a call.
class TokenText {
 public:
  explicit TokenText(std::string& out) : out_(out) {}
  TokenText(const TokenText&) = delete;
  TokenText& operator=(const TokenText&) = delete;
  ~TokenText() { flush(); }

  // Inline: it is the whole cost of most tokens.
  [[gnu::always_inline]] TokenText& operator+=(char c) {
    if (size_ == buffer_.size()) flush();
    buffer_[size_++] = c;
    return *this;
  }
  TokenText& operator+=(std::string_view s) {
    text().append(s);
    return *this;
  }
  /// The string, holding everything added so far.
  std::string& text() {
    flush();
    return out_;
  }

 private:
  void flush() {
    out_.append(buffer_.data(), size_);
    size_ = 0;
  }

  std::string& out_;
  std::array<char, 64> buffer_;
  std::size_t size_ = 0;
};

template <class Text>
void append_number(Text& out, std::int64_t v) {
  out += std::to_string(v);
}

Result<void, SmilesWriteError> append_chirality(const model::Atom& atom, std::string& out) {
  const ChiralTag tag = atom.properties.chiral_tag;
  switch (tag) {
    case ChiralTag::TetrahedralCw:
      out += "@@";
      return {};
    case ChiralTag::TetrahedralCcw:
      out += "@";
      return {};
    case ChiralTag::SquarePlanar:
      out += "@SP";
      break;
    case ChiralTag::TrigonalBipyramidal:
      out += "@TB";
      break;
    case ChiralTag::Octahedral:
      out += "@OH";
      break;
    default:
      return {};
  }
  std::int32_t p = 0;
  if (const model::PropertyValue* v = atom.properties.props.get(model::keys::k_chiral_permutation)) {
    QM_TRY(p, wrap_as<SmilesWriteError::WriterInt>(core::property_value_to_i32(*v)));
  } else if (atom.properties.chiral_permutation()) {
    QM_TRY(p, wrap_as<SmilesWriteError::WriterInt>(
                  core::property_value_to_i32(model::PropertyValue::of_uint(*atom.properties.chiral_permutation()))));
  }
  for (const ClassLimit& c : k_class_limits) {
    if (c.tag != tag) continue;
    if (static_cast<std::uint32_t>(p) > c.maximum) {
      return fail(SmilesWriteError::WriterStereo{"invalid " + std::string(c.name) + " permutation " +
                                                 std::to_string(static_cast<std::uint32_t>(p)) + "; maximum is " +
                                                 std::to_string(c.maximum)});
    }
  }
  if (p != 0) append_number(out, p);
  return {};
}

// A bare atom with no hydrogens reads back with hydrogens when its valence is below the default
// (an oxygen radical whose radical count was never assigned, a bare carbon atom), so such an atom
// keeps its brackets.
bool below_default(core::ValenceRowsView v, AtomId id, std::int32_t first) noexcept {
  return first >= 0 && v.explicit_valence[index(id)] < first;
}

// A neutral halogen bound only to oxygen whose hydrogens bring it to a valence of 3, 5 or 7 is
// charge-separated when read with them in brackets ("O=[IH]" reads as [O-][IH+]), and kept when
// they are left implicit: bare, it reads back as it is, when its valence list gives the same count.
bool bare_keeps_halogen_oxide(const model::Topology& t, const model::Atom& atom, core::ValenceRowsView v,
                              std::span<const std::int32_t> list) noexcept {
  const std::uint8_t z = atom.element.atomic_number();
  if ((z != 17 && z != 35 && z != 53) || atom.properties.formal_charge != 0 || atom.properties.explicit_hydrogens != 0)
    return false;
  const std::int32_t ev = v.explicit_valence[index(atom.id)], h = v.implicit_hydrogens[index(atom.id)];
  const std::int32_t total = ev + h;
  if (h <= 0 || (total != 3 && total != 5 && total != 7) || t.neighbors(atom.id).empty()) return false;
  for (const model::AdjacencyEntry& e : t.neighbors(atom.id))
    if (t.atom(e.neighbor).element.atomic_number() != 8) return false;
  const auto first = std::ranges::find_if(list, [&](std::int32_t x) { return x >= ev; });
  return first != list.end() && *first == total;
}

// Whether the atom has an aromatic bond to an aromatic atom other than "*": one the reader makes
// aromatic again without a mark.
bool has_aromatic_bond_to_real_atom(const model::Topology& t, AtomId id) noexcept {
  for (const model::AdjacencyEntry& e : t.neighbors(id)) {
    const model::Bond& b = t.bond(e.bond);
    const model::Atom& n = t.atom(e.neighbor);
    if ((b.is_aromatic || b.order == BondOrder::Aromatic) && n.properties.is_aromatic && !n.element.is_dummy())
      return true;
  }
  return false;
}

// The first entry of each organic-subset element's valence list, read once from the periodic table;
// 0 for every other element and for the dummy atom, which the general path below handles.
struct DefaultValences {
  std::array<std::int32_t, 256> first{};
};

const DefaultValences& organic_default_valences() {
  static const DefaultValences table = [] {
    DefaultValences t;
    for (std::size_t z = 1; z < t.first.size(); ++z) {
      if (!contains(k_organic_subset, static_cast<std::uint8_t>(z))) continue;
      auto list = core::valence_list_for_element(static_cast<std::uint8_t>(z));
      if (list && !list->empty() && list->front() > 0) t.first[z] = list->front();
    }
    return t;
  }();
  return table;
}

// The usual atom, written bare without building the bracket form's parts: an organic-subset element
// with nothing stored on it, no charge, isotope, map, radical, chirality or hydrogens of its own, at
// its default valence or bare below none. Says whether it was written; where not, the general path
// decides, so what it writes is what that path would write.
bool append_usual_atom(const model::Topology& t, const model::Atom& atom, const TokenInputs& in,
                       const DefaultValences& defaults, TokenText& out) {
  const model::AtomProperties& ap = atom.properties;
  const std::uint8_t z = atom.element.atomic_number();
  const std::int32_t first = defaults.first[z];
  if (first == 0 || in.params.all_hydrogens_explicit || ap.formal_charge != 0 || ap.explicit_hydrogens != 0 ||
      ap.radical_electrons != 0 || ap.isotope || ap.atom_map || ap.chiral_tag != ChiralTag::Unspecified ||
      !(in.plain_stores || ap.props.empty() || ap.props.holds_shared_rank_form())) {
    return false;
  }
  const std::int32_t implicit_h = std::max(in.valence.implicit_hydrogens[index(atom.id)], 0);
  const std::int32_t explicit_valence = in.valence.explicit_valence[index(atom.id)];
  if (explicit_valence + implicit_h != first && !(implicit_h == 0 && explicit_valence >= first)) return false;
  if (!in.metal_free && has_metal_neighbor(t, atom.id)) return false;
  // Every organic-subset symbol is one or two letters, the first a capital.
  const std::string_view symbol = atom.element.symbol();
  const bool lowered = !in.params.do_kekule && ap.is_aromatic && contains(k_lower_when_aromatic, z);
  out += lowered ? static_cast<char>(symbol[0] - 'A' + 'a') : symbol[0];
  if (symbol.size() > 1) out += symbol[1];
  return true;
}

Result<void, SmilesWriteError> append_atom(const model::Topology& t, AtomId id, const TokenInputs& in,
                                           const DefaultValences& defaults, TokenText& out) {
  const model::Atom& atom = t.atom(id);
  if (append_usual_atom(t, atom, in, defaults, out)) return {};
  const model::AtomProperties& ap = atom.properties;
  const std::uint8_t z = atom.element.atomic_number();
  // Most atoms hold nothing or only their shared CIP rank, which answers none of the keys below.
  const bool plain_store = in.plain_stores || ap.props.empty() || ap.props.holds_shared_rank_form();
  const model::PropertyValue* smiles_symbol = plain_store ? nullptr : ap.props.get(model::keys::k_smiles_symbol);
  std::string chirality;
  if (in.params.do_isomeric_smiles && (plain_store || ap.props.get(model::keys::k_broken_chirality) == nullptr)) {
    QM_TRY_VOID(append_chirality(atom, chirality));
  }
  const std::int32_t implicit_h = std::max(in.valence.implicit_hydrogens[index(id)], 0);
  const auto append_symbol = [&](auto& text, std::string_view symbol) {
    if (!in.params.do_kekule && ap.is_aromatic && !symbol.empty() && symbol[0] >= 'A' && symbol[0] <= 'Z' &&
        contains(k_lower_when_aromatic, z)) {
      text += static_cast<char>(symbol[0] - 'A' + 'a');
      text += symbol.substr(1);
    } else {
      text += symbol;
    }
  };
  const auto append_bracket = [&](auto& text, std::string_view symbol) {
    text += '[';
    if (in.params.do_isomeric_smiles && ap.isotope) append_number(text, *ap.isotope);
    append_symbol(text, symbol);
    text += std::string_view(chirality);
    const std::int64_t h = std::int64_t{implicit_h} + ap.explicit_hydrogens;
    if (h > 0) {
      text += 'H';
      if (h > 1) append_number(text, h);
    }
    if (ap.formal_charge > 0) {
      text += '+';
      if (ap.formal_charge > 1) append_number(text, ap.formal_charge);
    } else if (ap.formal_charge < 0) {
      text += '-';
      if (ap.formal_charge < -1) append_number(text, -std::int64_t{ap.formal_charge});
    }
    if (ap.atom_map) {
      text += ':';
      append_number(text, *ap.atom_map);
    }
    text += ']';
  };
  if (smiles_symbol != nullptr) {
    // A stored symbol is written where its bracket reads back as one atom; one that reads as no atom
    // ("Xx") would make a text no reader takes, so the atom is written as usual then, and CXSMILES
    // keeps the symbol among its atom properties.
    std::string token;
    append_bracket(token, core::format_property_value(*smiles_symbol));
    if (detail::read_bracket_atom(std::string_view(token).substr(1, token.size() - 2))) {
      out += std::string_view(token);
      append_supplemental_label(ap.props, out.text());
      return {};
    }
  }
  bool organic = !in.params.all_hydrogens_explicit && contains(k_organic_subset, z) && ap.formal_charge == 0 &&
                 !(in.params.do_isomeric_smiles && (ap.isotope || !chirality.empty())) && !ap.atom_map;
  if (organic) {
    auto list = core::valence_list_for_element(z);
    if (!list) {
      return fail(SmilesWriteError::WriterValence{"no default valence list is available for atomic number " +
                                                  std::to_string(z)});
    }
    if (list->empty()) {
      return fail(SmilesWriteError::WriterValence{"the default valence list of atomic number " + std::to_string(z) +
                                                  " is empty"});
    }
    // Brackets let the reader find a radical from the hydrogen count; a dummy atom has no valence
    // to find it from, so "[*]" would read back as "*" and the text would not be a fixed point.
    organic = (ap.radical_electrons == 0 || z == 0) &&
              !((z == 7 || z == 15) && ap.explicit_hydrogens > 0 && ap.is_aromatic) &&
              (in.valence.explicit_valence[index(id)] + implicit_h == (*list)[0] ||
               (implicit_h == 0 && ap.explicit_hydrogens == 0 && !below_default(in.valence, id, (*list)[0])) ||
               bare_keeps_halogen_oxide(t, atom, in.valence, *list)) &&
              (in.metal_free || !has_metal_neighbor(t, id));
  }
  if (organic) {
    append_symbol(out, atom.element.symbol());
  } else {
    append_bracket(out, atom.element.symbol());
  }
  if (!plain_store) append_supplemental_label(ap.props, out.text());
  return {};
}

Result<void, SmilesWriteError> append_bond(const model::Topology& t, BondId id, AtomId from, const TokenInputs& in,
                                           TokenText& out) {
  const model::Bond& b = t.bond(id);
  if (b.begin != from && b.end != from) {
    return fail(SmilesWriteError::Model{"bond " + std::to_string(index(b.id)) + " is not incident to atom " +
                                        std::to_string(index(from))});
  }
  const model::Atom& fa = t.atom(from);
  const model::Atom& oa = t.atom(b.other_atom(from));
  const bool explicit_bonds = in.params.all_bonds_explicit;
  const bool aromatic_ends =
      !in.params.do_kekule &&
      (b.order == BondOrder::Single || b.order == BondOrder::Double || b.order == BondOrder::Aromatic) &&
      fa.properties.is_aromatic && oa.properties.is_aromatic && (!fa.element.is_dummy() || !oa.element.is_dummy());
  // An implicit bond at "*" reads back as single; an aromatic atom whose every aromatic bond goes to
  // a dummy atom would then have no half bond left and read back with a hydrogen too many.
  const bool marked = aromatic_ends && (b.is_aromatic || b.order == BondOrder::Aromatic) &&
                      (fa.element.is_dummy() || oa.element.is_dummy()) &&
                      !has_aromatic_bond_to_real_atom(t, fa.element.is_dummy() ? oa.id : fa.id);
  auto single = [&] {
    if (marked) {
      out += ':';
    } else if (explicit_bonds || (aromatic_ends && !b.is_aromatic)) {
      out += '-';
    }
  };
  auto aromatic = [&] {
    if (marked || !(aromatic_ends && !explicit_bonds)) out += ':';
  };
  const bool directed = b.direction == BondDirection::EndDownRight || b.direction == BondDirection::EndUpRight;
  if (b.direction != BondDirection::None && b.direction != BondDirection::Unknown &&
      (b.order == BondOrder::Single || b.order == BondOrder::Aromatic)) {
    if (directed && (in.params.do_isomeric_smiles || explicit_bonds)) {
      out += b.direction == BondDirection::EndDownRight ? '\\' : '/';
    } else if (b.order == BondOrder::Single) {
      if (!directed && explicit_bonds) out += '-';
    } else {
      aromatic();
    }
    return {};
  }
  switch (b.order) {
    case BondOrder::Single:
      single();
      break;
    case BondOrder::Double:
      if (marked) {
        out += ':';
      } else if (!(aromatic_ends && b.is_aromatic && !explicit_bonds)) {
        out += '=';
      }
      break;
    case BondOrder::Triple:
      out += '#';
      break;
    case BondOrder::Quadruple:
      out += '$';
      break;
    case BondOrder::Aromatic:
      aromatic();
      break;
    case BondOrder::Dative:
      out += b.begin == from ? "->" : "<-";
      break;
    default:
      out += '~';
      break;
  }
  return {};
}

struct TokenTables {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> labels;
  std::vector<std::uint32_t> pending_release;
  std::vector<std::uint8_t> label_held;  // by label: non-zero while `labels` holds it
};

void append_long_label(TokenText& out, std::uint32_t label) {
  if (label < 100) {
    out += '%';
    out += static_cast<char>('0' + label / 10);
    out += static_cast<char>('0' + label % 10);
  } else {
    out += "%(";
    append_number(out, label);
    out += ')';
  }
}

// Inline: nearly every label is one digit, and the call cost more than writing it.
[[gnu::always_inline]] inline void append_label(TokenText& out, std::uint32_t label) {
  if (label < 10) {
    out += static_cast<char>('0' + label);
  } else {
    append_long_label(out, label);
  }
}

}  // namespace

bool has_metal_neighbor(const model::Topology& topology, AtomId atom) {
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (!contains(k_non_metal_elements, topology.atom(e.neighbor).element.atomic_number())) return true;
  }
  return false;
}

void append_supplemental_label(const model::PropertyStore& props, std::string& out) {
  if (props.empty()) return;
  if (const model::PropertyValue* v = props.get(model::keys::k_supplemental_smiles_label))
    out += core::format_property_value(*v);
}

Result<void, SmilesWriteError> write_fragment_tokens(const model::Topology& t, const TokenInputs& in,
                                                     std::string& written) {
  // Open ring labels as (ring index, label); few rings are open at once, so a flat list serves. Both
  // lists are kept per thread: nearly every fragment with a ring grew them afresh.
  const platform::ThreadScratch<TokenTables> tables;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& labels = tables->labels;
  std::vector<std::uint32_t>& pending_release = tables->pending_release;
  std::vector<std::uint8_t>& label_held = tables->label_held;
  for (const auto& l : labels) label_held[l.second] = 0;
  labels.clear();
  pending_release.clear();
  // The table's guard is passed once a fragment rather than once an atom.
  const DefaultValences& defaults = organic_default_valences();
  // Most entries write one or two characters, so the text seldom grows past this.
  written.reserve(written.size() + in.stack.size() + in.stack.size() / 2);
  TokenText out(written);
  // Taken once: each character stored may alias the inputs, which would be loaded again.
  const std::span<const std::string> atom_symbols = in.atom_symbols;
  const std::span<const std::string> bond_symbols = in.bond_symbols;
  for (const TraversalStackEntry& e : in.stack) {
    switch (e.kind) {
      case TraversalEntryKind::Atom:
        for (std::uint32_t r : pending_release) {
          std::erase_if(labels, [&](const auto& l) {
            if (l.first != r) return false;
            label_held[l.second] = 0;
            return true;
          });
        }
        pending_release.clear();
        if (!atom_symbols.empty()) {
          out += atom_symbols[index(e.atom)];
        } else {
          QM_TRY_VOID(append_atom(t, e.atom, in, defaults, out));
        }
        break;
      case TraversalEntryKind::Bond:
        if (!bond_symbols.empty()) {
          out += bond_symbols[index(e.bond)];
        } else {
          QM_TRY_VOID(append_bond(t, e.bond, e.atom, in, out));
        }
        break;
      case TraversalEntryKind::RingClosure: {
        auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == e.number; });
        if (it != labels.end()) {
          append_label(out, it->second);
          pending_release.push_back(e.number);
          break;
        }
        // The lowest label not held. A walk across a wide sheet of fused rings holds hundreds at once,
        // and asking the list about each candidate in turn cost the square of their count.
        std::uint32_t label = 1;
        while (label < label_held.size() && label_held[label] != 0) ++label;
        if (label >= label_held.size()) label_held.resize(std::size_t{label} + 1, 0);
        label_held[label] = 1;
        labels.emplace_back(e.number, label);
        append_label(out, label);
        break;
      }
      case TraversalEntryKind::BranchOpen:
        out += '(';
        break;
      case TraversalEntryKind::BranchClose:
        out += ')';
        break;
    }
  }
  return {};
}

}  // namespace quillmere::smiles
