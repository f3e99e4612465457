// Template preparation after reading: map numbers of template atoms and the inversion flags that
// tell product assembly how a mapped atom's chirality is carried.
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "boxed.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/reaction/reaction.hpp"

namespace quillmere::reaction {

// The dedicated field wins; the generic property is read only when the field is unset. No value in
// either place gives an empty optional, whereas a stored 0 is returned as the number 0.
Result<std::optional<std::int32_t>, ReactionValidationError> template_atom_map(const model::QueryAtom& atom,
                                                                               ReactionRole role,
                                                                               std::uint64_t template_index) {
  if (const std::optional<std::uint32_t>& field = atom.properties.atom_map) {
    // The field is unsigned and the result signed, so 2147483647 is the largest accepted value;
    // 2147483648 is reported instead of wrapping to a negative number.
    if (*field > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(ReactionValidationError::MapOverflow{role, template_index, atom.id,
                                                       model::keys::k_mol_atom_map_number, *field});
    }
    return static_cast<std::int32_t>(*field);
  }
  const model::PropertyValue* value = atom.properties.props.get(model::keys::k_mol_atom_map_number);
  if (value == nullptr) return std::optional<std::int32_t>{};
  auto number = model::property_value_to_i32(*value);
  if (!number) {
    return fail(ReactionValidationError::Property{role, template_index, atom.id, model::keys::k_mol_atom_map_number,
                                                  std::move(number).error()});
  }
  return std::optional<std::int32_t>(*number);
}

namespace {

using TemplateAtom = std::pair<std::uint64_t, std::uint64_t>;  // (template, atom)

// The flag can sit in the typed accessor or in the generic property store, so both are consulted
// before an atom is treated as unflagged.
bool has_inversion_flag(const model::QueryAtom& atom) {
  return atom.properties.mol_inversion_flag().has_value() ||
         atom.properties.props.get(model::keys::k_mol_inversion_flag) != nullptr;
}

// Unspecified and "other" tags carry no handedness.
bool is_specified(types::ChiralTag tag) {
  return tag != types::ChiralTag::Unspecified && tag != types::ChiralTag::Other;
}

// Same lookup as template_atom_map, with the validation error boxed into a parse error so that the
// flag update can pass it on directly.
Result<std::optional<std::int32_t>, ReactionParseError> map_of(const model::QueryAtom& atom, ReactionRole role,
                                                               std::uint64_t t) {
  auto m = template_atom_map(atom, role, t);
  if (!m) return fail(ReactionParseError::TemplateProperty{detail::boxed(std::move(m).error())});
  return *m;
}

// Per neighbour in adjacency order its positive map number, else -1; and how many -1 there are.
struct NeighborMaps {
  std::vector<std::int64_t> maps;
  // Must be kept in step with maps: whoever appends a -1 also raises this count, since the
  // ambiguity test relies on it.
  std::uint64_t unmapped = 0;
};

// Keeps the adjacency order, because that order is what the swap count later compares. Zero and
// negative map numbers count as unmapped.
Result<NeighborMaps, ReactionParseError> mapped_neighbor_list(const model::QueryGraph& graph, std::uint64_t atom,
                                                              ReactionRole role, std::uint64_t t) {
  NeighborMaps out;
  for (const model::QueryNeighbor& n : graph.adjacency[atom]) {
    // Checked before the neighbour is used as an index; a bad adjacency entry becomes an error
    // that names the template.
    if (n.first >= graph.atoms.size()) {
      return fail(ReactionParseError::TemplateAtomBounds{role, t, AtomId(n.first), graph.atoms.size()});
    }
    QM_TRY(const std::optional<std::int32_t> m, map_of(graph.atoms[n.first], role, t));
    if (m && *m > 0) {
      out.maps.push_back(*m);
    } else {
      out.maps.push_back(-1);
      ++out.unmapped;
    }
  }
  return out;
}

bool contains(const std::vector<std::int64_t>& list, std::int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Writes every number of `from` that `into` lacks into the first free (-1) slot of `into`; false
// when a number finds no free slot.
bool fill_missing_neighbor_maps(const std::vector<std::int64_t>& from, std::vector<std::int64_t>& into) {
  for (std::int64_t v : from) {
    // Placeholders are not copied, and numbers already present stay where they are. Filling [1, 2,
    // -1] from [2, 1, 3] gives [1, 2, 3].
    if (v < 0 || contains(into, v)) continue;
    auto slot = std::find(into.begin(), into.end(), std::int64_t{-1});
    if (slot == into.end()) return false;
    *slot = v;
  }
  return true;
}

// A remaining -1 converts to the largest 64-bit value, the same in both lists, so one leftover
// placeholder on each side still pairs up.
std::vector<std::uint64_t> as_u64(const std::vector<std::int64_t>& list) { return {list.begin(), list.end()}; }

// The flag of a product atom whose reactant atom is known, refined by the order of the mapped
// neighbours when both atoms are real stereo centres.
Result<std::optional<std::int32_t>, ReactionParseError> inversion_flag_for(const model::QueryGraph& reactant,
                                                                           std::uint64_t ra, std::uint64_t rt,
                                                                           const model::QueryGraph& product,
                                                                           std::uint64_t pa, std::uint64_t pt) {
  const types::ChiralTag p = product.atoms[pa].properties.chiral_tag;
  const types::ChiralTag r = reactant.atoms[ra].properties.chiral_tag;
  // The first cases depend only on which side has handedness: neither gives no flag, only the
  // reactant gives Remove, only the product gives Create. Neighbour order matters only when both
  // have it.
  if (!is_specified(p)) {
    if (is_specified(r)) return std::optional<std::int32_t>(static_cast<std::int32_t>(InversionFlag::Remove));
    return std::optional<std::int32_t>{};
  }
  if (!is_specified(r)) return std::optional<std::int32_t>(static_cast<std::int32_t>(InversionFlag::Create));
  // This is provisional. Tags are relative to neighbour order, so equal tags mean the same
  // arrangement only if both atoms list their neighbours in an equivalent order; the steps below
  // correct for that.
  std::int32_t flag = static_cast<std::int32_t>(p == r ? InversionFlag::Retain : InversionFlag::Invert);

  const std::uint64_t d_r = reactant.adjacency[ra].size();
  const std::uint64_t d_p = product.adjacency[pa].size();
  // With fewer than three neighbours on either side the order is not compared, and the answer from
  // the tags stands.
  if (d_r < 3 || d_p < 3) return std::optional<std::int32_t>(flag);
  constexpr std::uint64_t k_i32_max = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint64_t k_u32_max = std::numeric_limits<std::uint32_t>::max();
  if (d_r > k_i32_max || d_p > k_i32_max) {
    return fail(ReactionParseError::StereoDegreeArithmetic{static_cast<std::uint32_t>(std::min(d_r, k_u32_max)),
                                                           static_cast<std::uint32_t>(std::min(d_p, k_u32_max))});
  }
  // Converted to signed before subtracting, because 3 minus 4 in unsigned arithmetic would wrap to
  // a huge number.
  const std::int64_t diff = static_cast<std::int64_t>(d_p) - static_cast<std::int64_t>(d_r);
  if (std::llabs(diff) > 1) return std::optional<std::int32_t>(flag);

  QM_TRY(NeighborMaps lr, mapped_neighbor_list(reactant, ra, ReactionRole::Reactant, rt));
  QM_TRY(NeighborMaps lp, mapped_neighbor_list(product, pa, ReactionRole::Product, pt));
  // The atom with one neighbour fewer has lost (or will gain) one unmapped neighbour.
  if (d_r < d_p) {
    // The padding makes both lists equally long, which a permutation comparison needs. The new
    // placeholder goes to the end, and its position takes part in the swap count.
    lr.maps.push_back(-1);
    ++lr.unmapped;
  } else if (d_p < d_r) {
    lp.maps.push_back(-1);
    ++lp.unmapped;
  }
  // Two unmapped neighbours on one side cannot be told apart, so their relative order is unknown
  // and the provisional flag is kept.
  if (lr.unmapped >= 2 || lp.unmapped >= 2) return std::optional<std::int32_t>(flag);
  // Each list takes over the numbers it lacks from the other. If one has no free slot, as with [1,
  // 2, 3] against [1, 2, 4], the neighbours do not correspond and the flag stays as it was.
  if (!fill_missing_neighbor_maps(lp.maps, lr.maps) || !fill_missing_neighbor_maps(lr.maps, lp.maps)) {
    return std::optional<std::int32_t>(flag);
  }
  auto swaps = core::count_permutation_swaps(as_u64(lr.maps), as_u64(lp.maps));
  if (!swaps) {
    return fail(ReactionParseError::StereoOrder{pt, AtomId(pa), detail::boxed(std::move(swaps).error())});
  }
  // An odd number of swaps reverses handedness, an even number keeps it. For [1, 2, 3] against [2,
  // 1, 3] there is one swap, so equal tags that first gave Retain end as Invert.
  if (*swaps % 2 == 1) {
    if (flag == static_cast<std::int32_t>(InversionFlag::Invert)) {
      flag = static_cast<std::int32_t>(InversionFlag::Retain);
    } else if (flag == static_cast<std::int32_t>(InversionFlag::Retain)) {
      flag = static_cast<std::int32_t>(InversionFlag::Invert);
    } else {
      return fail(ReactionParseError::StereoInversionFlag{flag, pt, AtomId(pa)});
    }
  }
  return std::optional<std::int32_t>(flag);
}

}  // namespace

// Indexes the mapped reactant atoms first, then sets a flag on each product atom that has a
// partner there. If an error ends the pass, flags already written to earlier product atoms remain.
Result<void, ReactionParseError> update_product_inversion_flags(Reaction& reaction) {
  // One index spans all reactant templates, so a product atom finds its partner whichever template
  // holds it.
  std::map<std::int32_t, TemplateAtom> reactant_atoms;
  for (std::uint64_t t = 0; t < reaction.reactant_templates.size(); ++t) {
    const model::QueryGraph& graph = reaction.reactant_templates[t];
    for (std::uint64_t a = 0; a < graph.atoms.size(); ++a) {
      QM_TRY(const std::optional<std::int32_t> m, map_of(graph.atoms[a], ReactionRole::Reactant, t));
      if (m) reactant_atoms[*m] = {t, a};  // a later atom with the same number wins
    }
  }
  for (std::uint64_t pt = 0; pt < reaction.product_templates.size(); ++pt) {
    model::QueryGraph& product = reaction.product_templates[pt];
    for (std::uint64_t pa = 0; pa < product.atoms.size(); ++pa) {
      // An existing flag is left as it is, so a flag set beforehand takes precedence and repeating
      // the pass does not recompute it.
      if (has_inversion_flag(product.atoms[pa])) continue;
      QM_TRY(const std::optional<std::int32_t> m, map_of(product.atoms[pa], ReactionRole::Product, pt));
      if (!m) continue;
      auto found = reactant_atoms.find(*m);
      // A product atom whose number occurs in no reactant template has nothing to compare with and
      // gets no flag.
      if (found == reactant_atoms.end()) continue;
      const auto [rt, ra] = found->second;
      const model::QueryGraph& reactant = reaction.reactant_templates[rt];
      // The adjacency table is a separate container and may be shorter than the atom list, so it
      // needs its own test before inversion_flag_for indexes it.
      if (ra >= reactant.atoms.size() || ra >= reactant.adjacency.size()) {
        return fail(
            ReactionParseError::TemplateAtomBounds{ReactionRole::Reactant, rt, AtomId(ra), reactant.atoms.size()});
      }
      if (pa >= product.adjacency.size()) {
        return fail(
            ReactionParseError::TemplateAtomBounds{ReactionRole::Product, pt, AtomId(pa), product.atoms.size()});
      }
      QM_TRY(const std::optional<std::int32_t> flag, inversion_flag_for(reactant, ra, rt, product, pa, pt));
      // No flag is written when neither atom has a specified tag, which leaves the product atom
      // unflagged.
      if (flag) product.atoms[pa].properties.set_mol_inversion_flag(*flag);
    }
  }
  return {};
}

}  // namespace quillmere::reaction
