// What a valence computation read of a topology, kept to tell which atoms a later stage left alone.
#include "graph/valence_steps.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

using namespace valence_steps;  // NOLINT(google-build-using-namespace): the model's own steps

namespace {

// What an atom's valence reads of its own row, in the low 34 bits of its word.
constexpr std::uint64_t k_atom_inputs = (std::uint64_t{1} << 34) - 1;
// Bond ends are kept in 28 bits each; a larger molecule keeps no words.
constexpr std::uint64_t k_end_bits = 28;
constexpr std::uint64_t k_end_mask = (std::uint64_t{1} << k_end_bits) - 1;

[[nodiscard]] std::uint64_t atom_inputs(const Atom& a) noexcept {
  const model::AtomProperties& p = a.properties;
  return std::uint64_t{a.element.atomic_number()} | std::uint64_t{static_cast<std::uint8_t>(p.formal_charge)} << 8 |
         std::uint64_t{p.explicit_hydrogens} << 16 | std::uint64_t{p.radical_electrons} << 24 |
         std::uint64_t{p.is_aromatic} << 32 | std::uint64_t{p.no_implicit} << 33;
}

// A bond with a query reads as changed (the open-order test reads its tree, which is not kept);
// none has one when the words are taken.
constexpr std::uint64_t k_query_bond = ~std::uint64_t{0};

[[nodiscard]] std::uint64_t bond_inputs(const Bond& b) noexcept {
  if (!b.rare_fields.empty() && b.query()) return k_query_bond;
  return index(b.begin) | index(b.end) << k_end_bits | std::uint64_t{static_cast<std::uint8_t>(b.order)} << 56 |
         std::uint64_t{b.is_aromatic} << 63;
}

}  // namespace

ValenceInputs::ValenceInputs(const model::Topology& topology, const ValenceRows& rows, bool strict,
                             std::vector<std::uint64_t> storage)
    : words_(std::move(storage)), atom_count_(topology.atom_count()), strict_(strict) {
  const std::span<const Atom> atoms = topology.atoms();
  const std::span<const Bond> bonds = topology.bonds();
  static_assert(static_cast<std::size_t>(BondOrder::Zero) < 128);
  if (atoms.size() > k_end_mask || rows.explicit_valence.size() != atoms.size() ||
      rows.implicit_hydrogens.size() != atoms.size()) {
    return;
  }
  words_.resize(atoms.size() + bonds.size());
  std::uint64_t* out = words_.data();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // The rows' values are bytes: they come from `AtomValence`.
    const auto ev = static_cast<std::uint8_t>(rows.explicit_valence[i]);
    const auto ih = static_cast<std::uint8_t>(rows.implicit_hydrogens[i]);
    *out++ = atom_inputs(atoms[i]) | std::uint64_t{ev} << k_explicit_shift | std::uint64_t{ih} << k_implicit_shift;
  }
  bool query = false;
  for (const Bond& b : bonds) {
    *out = bond_inputs(b);
    query = query || *out == k_query_bond;
    ++out;
  }
  usable_ = !query;
}

void ValenceInputs::compare(const model::Topology& now) noexcept {
  if (!usable_) return;
  if (now.atom_count() != atom_count_ || now.bond_count() != words_.size() - atom_count_) {
    usable_ = false;
    return;
  }
  const std::span<const Atom> atoms = now.atoms();
  std::uint64_t* atom_words = words_.data();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const bool same = (atom_words[i] & k_atom_inputs) == atom_inputs(atoms[i]);
    atom_words[i] = same ? atom_words[i] | k_same_atom : atom_words[i] & ~k_same_atom;
  }
  // A changed bond takes the mark from its ends, now and then; an atom all of whose bonds are
  // unchanged has the same bonds as then, with the same ends and orders.
  const std::span<const Bond> bonds = now.bonds();
  const std::uint64_t* bond_words = words_.data() + atom_count_;
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    const std::uint64_t was = bond_words[b];
    if (was == bond_inputs(bonds[b])) continue;
    const std::uint64_t begin = index(bonds[b].begin), end = index(bonds[b].end);
    atom_words[begin] &= ~k_same_atom;
    atom_words[end] &= ~k_same_atom;
    // A bond whose order or flag changed (a kekulized or aromatic one) keeps its ends.
    const std::uint64_t begin_then = was & k_end_mask, end_then = was >> k_end_bits & k_end_mask;
    if (begin_then != begin || end_then != end) {
      atom_words[begin_then] &= ~k_same_atom;
      atom_words[end_then] &= ~k_same_atom;
    }
  }
}
}  // namespace quillmere::core
