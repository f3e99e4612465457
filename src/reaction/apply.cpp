// In-place application of a one-reactant, one-product reaction: the matched atoms take what the
// product template says, bonds between mapped atoms follow it, and the atoms it drops are deleted.
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "quillmere/core/stereo/chiral_inversion.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/reaction/run.hpp"

namespace quillmere::reaction {
namespace {

using model::BondOrder;
using types::ChiralTag;
using PError = ReactionTemplateError;
using MapIndex = std::map<std::uint32_t, std::uint64_t>;

// Applies a reaction to a copy of the molecule's topology and returns the edited result, or an
// empty outcome when there is no match or nothing changes. Map numbers tie reactant template atoms
// to product template atoms, and the match ties reactant template atoms to molecule atoms; the
// steps here go through both. Atom rows and the orders of existing bonds are written straight into
// the copy, while new bonds, dropped bonds and deleted atoms are collected first and then handed
// to a topology editor. Atoms are updated before bonds are planned, and the editor takes over the
// copy only after both. Failures of the helpers are wrapped into ReactionApplyError on the way
// out.
ReactionApplyError in_place_product_error(PError e) {
  return ReactionApplyError::Product{errors::Box<PError>(std::move(e))};
}

ReactionApplyError in_place_invariant(std::string_view stage, std::string_view detail,
                                      std::optional<std::uint64_t> reactant_atom = {},
                                      std::optional<std::uint64_t> product_atom = {}) {
  return in_place_product_error(PError::Invariant{
      .stage = stage, .detail = detail, .reactant_atom = reactant_atom, .product_atom = product_atom, .bond = {}});
}

// In place, only a nonzero map number maps its atom (an absent one reads as 0), unlike a run, where
// a present 0 maps too; a product atom numbered 0 therefore counts as a new atom and is refused.
constexpr bool mapped(std::uint32_t map) noexcept { return map != 0; }

// A map number that cannot be read fails the call, so it is not mistaken for an unmapped atom.
Result<std::uint32_t, ReactionApplyError> in_place_map_number(const model::QueryAtom& atom, ReactionRole role) {
  auto map = template_atom_map(atom, role, 0);
  if (!map) return fail(in_place_product_error(PError::TemplateProperty{std::move(map).error()}));
  return static_cast<std::uint32_t>(map->value_or(0));
}

// Three results are kept apart: an absent property succeeds with an empty optional, a readable one
// gives its value, and an unreadable one fails with the template atom and key. Callers rely on the
// empty case to leave the molecule's own value alone.
Result<std::optional<std::int32_t>, ReactionApplyError> in_place_i32(const model::AtomProperties& props,
                                                                     std::uint64_t atom, std::string_view key) {
  const model::PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::int32_t>{};
  auto read = model::property_value_to_i32(*value);
  if (!read) {
    return fail(in_place_product_error(
        PError::PropertyInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()}));
  }
  return std::optional<std::int32_t>(*read);
}

Result<std::optional<std::uint32_t>, ReactionApplyError> in_place_u32(const model::AtomProperties& props,
                                                                      std::uint64_t atom, std::string_view key) {
  const model::PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::uint32_t>{};
  auto read = model::property_value_to_u32(*value);
  if (!read) {
    return fail(in_place_product_error(
        PError::PropertyUInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()}));
  }
  return std::optional<std::uint32_t>(*read);
}

// Scans the neighbors of `a` only, so it relies on the adjacency listing a bond at both of its
// ends.
std::optional<std::uint64_t> molecule_bond_between(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId(a))) {
    if (index(e.neighbor) == b) return index(e.bond);
  }
  return std::nullopt;
}

// Both atoms are template indices and the result indexes the template's bonds, not the molecule's.
std::optional<std::uint64_t> template_bond_to(const model::QueryGraph& g, std::uint64_t atom, std::uint64_t other) {
  for (const auto& [n, bond] : g.adjacency[atom]) {
    if (n == other) return bond;
  }
  return std::nullopt;
}

// Bundles references only, so the templates, both indexes and the match must outlive it.
// `match[r]` is the molecule atom for reactant template atom `r`. Both indexes go from a map
// number to a template atom, and `reactant_by_map` holds just the numbers that the product also
// has.
struct InPlaceTemplates {
  const model::QueryGraph& reactant;
  const model::QueryGraph& product;
  const MapIndex& product_by_map;
  const MapIndex& reactant_by_map;
  const ReactantMatch& match;
};

// Walks the map numbers shared by both templates and rewrites one molecule atom for each,
// returning whether an edit was recorded. The missing-key and match-range checks here also cover
// plan_bond_updates, which runs later and looks up the same keys without checking.
Result<bool, ReactionApplyError> update_matched_atoms(model::Topology& edited, const model::Topology& original,
                                                      const InPlaceTemplates& t) {
  bool changed = false;
  for (const auto& [k, r] : t.reactant_by_map) {
    const auto p_it = t.product_by_map.find(k);
    if (p_it == t.product_by_map.end())
      return fail(in_place_invariant("updateAtomsModifiedByReaction", "product atom map key missing", r));
    const std::uint64_t p = p_it->second;
    if (r >= t.match.size())
      return fail(in_place_invariant("updateAtomsModifiedByReaction", "template match index out of range", r));
    const std::uint64_t m = t.match[r];
    const model::QueryAtom& P = t.product.atoms[p];
    const model::QueryAtom& R = t.reactant.atoms[r];
    // Changed on a copy of the row, which goes back whole when the atom is done.
    model::Atom A = edited.atom(AtomId(m));
    const std::uint8_t pz = P.identity.atomic_number();
    // An element is replaced only where the two templates disagree. A product atomic number of 0
    // normally leaves the element alone: reactant 6 and product 0 keeps whatever was matched. With
    // a CarrierDerived origin, the 0 is applied like another number.
    if (pz != R.identity.atomic_number() && (pz != 0 || P.predicate_origin == model::PredicateOrigin::CarrierDerived)) {
      const std::optional<types::Element> element = P.identity.as_element();
      if (!element) {
        return fail(in_place_invariant("updateAtomsModifiedByReaction",
                                       "product atomic number is not a modeled element", m, p));
      }
      A.element = *element;
      changed = true;
    }
    QM_TRY(std::optional<std::int32_t> charge, in_place_i32(P.properties, p, keys::k_query_formal_charge));
    if (charge && *charge != A.properties.formal_charge) {
      A.properties.formal_charge = static_cast<std::int8_t>(*charge);
      changed = true;
    }
    QM_TRY(std::optional<std::uint32_t> hcount, in_place_u32(P.properties, p, keys::k_query_h_count));
    // The count is fixed only together with no_implicit. An atom with one explicit hydrogen and
    // no_implicit unset is therefore still changed by a template count of 1.
    if (hcount && !(A.properties.no_implicit && A.properties.explicit_hydrogens == *hcount)) {
      A.properties.explicit_hydrogens = static_cast<std::uint8_t>(*hcount);
      A.properties.no_implicit = true;
      changed = true;
    }
    QM_TRY(std::optional<std::uint32_t> mass, in_place_u32(P.properties, p, keys::k_query_mass));
    (void)mass;
    QM_TRY(std::optional<std::uint32_t> isotope, in_place_u32(P.properties, p, keys::k_query_isotope));
    // An absent isotope compares as 0, so a template value of 0 does nothing to an unlabeled atom
    // but clears a label of 13. A value of 0 is stored as no isotope rather than as a number.
    if (isotope && *isotope != A.properties.isotope.value_or(0)) {
      const auto low = static_cast<std::uint16_t>(*isotope);
      A.properties.isotope = low == 0 ? std::nullopt : std::optional<std::uint16_t>(low);
      changed = true;
    }
    // The typed flag wins; the named property is read only when the typed one is absent.
    std::optional<std::int32_t> flag = P.properties.mol_inversion_flag();
    if (!flag) {
      QM_TRY(flag, in_place_i32(P.properties, p, "molInversionFlag"));
    }
    auto invert = [&]() -> Result<void, ReactionApplyError> {
      if (auto ok = core::invert_chiral_tag(A); !ok)
        return fail(in_place_product_error(PError::StereoOrder{std::move(ok).error()}));
      return {};
    };
    // Flag values: absent, 0 and 2 keep the chirality, 1 inverts it, 3 clears it and 4 takes it
    // from the product template. Another value only logs a warning.
    if (!flag || *flag == 0 || *flag == 2) {
      // chirality left as it is
    } else if (*flag == 1) {
      if (A.properties.chiral_tag != ChiralTag::Unspecified && A.properties.chiral_tag != ChiralTag::Other) {
        QM_TRY_VOID(invert());
        changed = true;
      }
    } else if (*flag == 3) {
      // Counts as a change even when the tag was already Unspecified, so a matched reaction with
      // this flag does not end in the unchanged outcome.
      A.properties.chiral_tag = ChiralTag::Unspecified;
      changed = true;
    } else if (*flag == 4) {
      // The template's tag is relative to the template's neighbor order, so it cannot simply be
      // copied. Both neighbor lists are written as map numbers, and an odd number of swaps between
      // them inverts the tag. With product order 1, 2, 3, a molecule order of 2, 1, 3 is one swap
      // and inverts, while 2, 3, 1 is two swaps and keeps it.
      A.properties.chiral_tag = P.properties.chiral_tag;
      std::vector<std::uint64_t> product_list;
      for (const auto& [q, bond] : t.product.adjacency[p]) {
        QM_TRY(std::uint32_t qmap, in_place_map_number(t.product.atoms[q], ReactionRole::Product));
        if (mapped(qmap)) product_list.push_back(qmap);
      }
      std::vector<std::uint64_t> molecule_list;
      for (const model::AdjacencyEntry& e : original.neighbors(AtomId(m))) {
        // Goes back from a molecule neighbor to its reactant template atom. Neighbors outside the
        // match or without a map number add nothing to the list.
        for (std::uint64_t j = 0; j < t.match.size(); ++j) {
          if (t.match[j] != index(e.neighbor)) continue;
          QM_TRY(std::uint32_t jmap, in_place_map_number(t.reactant.atoms[j], ReactionRole::Reactant));
          if (mapped(jmap)) molecule_list.push_back(jmap);
          break;
        }
      }
      // Lists of different length have no permutation between them, as when the product template
      // gains or loses a mapped neighbor; the copied tag then stays as it is.
      if (product_list.size() == molecule_list.size()) {
        auto swaps = core::count_permutation_swaps(std::span<const std::uint64_t>(molecule_list), product_list);
        if (!swaps) return fail(in_place_product_error(PError::StereoOrder{std::move(swaps).error()}));
        if (*swaps % 2 == 1) QM_TRY_VOID(invert());
      }
      changed = true;
    } else {
      platform::warn("unrecognized chiral inversion/retention flag on product atom ignored");
    }
    if (auto put = edited.edit_atom(AtomId(m), [&](model::Atom& row) { row = std::move(A); }); !put)
      return fail(ReactionApplyError::Edit{errors::TopologyEditError::InvalidResult{std::move(put).error()}});
  }
  return changed;
}

// Additions and removals wait here because the topology editor carries them out later; order
// changes are already in the edited topology and only set `changed`. `removed` stores each pair
// smaller index first, so a bond met from both of its ends is listed once. `bond_removed` later
// feeds `remap_blocks`.
struct BondPlan {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, BondOrder>> added;
  std::set<std::pair<std::uint64_t, std::uint64_t>> removed;
  bool changed = false;
  bool bond_removed = false;
};

// For each shared map number, the first inner loop takes bonds the product template has, and the
// second takes reactant template bonds that the product lacks. Only bonds whose two ends are
// mapped in both templates are considered, so the molecule's other bonds keep their order.
Result<BondPlan, ReactionApplyError> plan_bond_updates(model::Topology& edited, const InPlaceTemplates& t) {
  constexpr std::string_view stage = "updateBondsModifiedByReaction";
  BondPlan plan;
  // The product adjacency reaches a new bond from each end, so the pair is compared in both
  // directions to avoid adding it twice.
  auto pending_between = [&](std::uint64_t a, std::uint64_t b) {
    for (const auto& [x, y, order] : plan.added) {
      if ((x == a && y == b) || (x == b && y == a)) return true;
    }
    return false;
  };
  for (const auto& [k, r] : t.reactant_by_map) {
    // Cannot miss: `reactant_by_map` was filled only with numbers found in `product_by_map`.
    const std::uint64_t p = t.product_by_map.at(k);
    const std::uint64_t m = t.match[r];
    for (const auto& [q, pbond_index] : t.product.adjacency[p]) {
      QM_TRY(std::uint32_t qmap, in_place_map_number(t.product.atoms[q], ReactionRole::Product));
      const auto s_it = t.reactant_by_map.find(qmap);
      if (!mapped(qmap) || s_it == t.reactant_by_map.end()) continue;
      const std::uint64_t s = s_it->second;
      const std::optional<std::uint64_t> first = template_bond_to(t.product, p, q);
      if (!first) return fail(in_place_invariant(stage, "missing bond between known neighbors in product", {}, p));
      const model::Bond& PB = t.product.bonds[*first].bond;
      if (const std::optional<std::uint64_t> rb = template_bond_to(t.reactant, r, s)) {
        const model::Bond& RB = t.reactant.bonds[*rb].bond;
        // The comparison is between the two templates, not with the molecule. A bond that both
        // templates give the same order keeps the molecule's own order, whatever that is, and so
        // does one whose product order is Unspecified.
        if (PB.order == BondOrder::Unspecified || PB.order == RB.order) continue;
        const std::optional<std::uint64_t> mb =
            molecule_bond_between(edited, t.match[index(RB.begin)], t.match[index(RB.end)]);
        if (!mb) return fail(in_place_invariant(stage, "missing bond between known neighbors in reactant"));
        edited.mutable_bond_field(BondId(*mb), &model::Bond::order) = PB.order;
        plan.changed = true;
        continue;
      }
      const std::uint64_t a = m;
      const std::uint64_t b = t.match[s];
      // The bond is new to the templates, but the molecule may already have one the reactant
      // template did not mention. That one takes the product's order, since adding a second bond
      // between the same atoms would duplicate it.
      if (const std::optional<std::uint64_t> mb = molecule_bond_between(edited, a, b)) {
        if (edited.bond(BondId(*mb)).order != PB.order) {
          edited.mutable_bond_field(BondId(*mb), &model::Bond::order) = PB.order;
          plan.changed = true;
        }
        continue;
      }
      if (pending_between(a, b)) continue;
      QM_TRY(std::uint32_t bmap, in_place_map_number(t.product.atoms[index(PB.begin)], ReactionRole::Product));
      QM_TRY(std::uint32_t emap, in_place_map_number(t.product.atoms[index(PB.end)], ReactionRole::Product));
      // Keeps the begin and end of the product template bond instead of the direction of this
      // walk, which depends on which end has the lower map number. Both lookups succeed because
      // the two ends were found in `reactant_by_map` above.
      plan.added.emplace_back(t.match[t.reactant_by_map.at(bmap)], t.match[t.reactant_by_map.at(emap)], PB.order);
      plan.changed = true;
    }
    for (const auto& [tn, rbond] : t.reactant.adjacency[r]) {
      QM_TRY(std::uint32_t tmap, in_place_map_number(t.reactant.atoms[tn], ReactionRole::Reactant));
      const auto u_it = t.product_by_map.find(tmap);
      if (!mapped(tmap) || u_it == t.product_by_map.end()) continue;
      if (template_bond_to(t.product, p, u_it->second)) continue;
      const std::uint64_t b = t.match[tn];
      // Planned additions are not in `edited` yet, so this finds only bonds the molecule came
      // with.
      if (molecule_bond_between(edited, m, b)) {
        plan.bond_removed = true;
        plan.removed.emplace(std::min(m, b), std::max(m, b));
      }
      plan.changed = true;
    }
  }
  return plan;
}

// Marks for deletion the unmatched atoms that no kept matched atom can reach without passing
// through another matched atom. In a chain 0-1-2-3 with 1 kept and 2 already marked, 0 is reached
// from 1 and stays, while 3 hangs on 2 alone and is marked. The dropped atoms must be in `marks`
// beforehand, because they must not start a walk.
void mark_unreached_atoms(const model::Topology& molecule, const model::QueryGraph& reactant,
                          const ReactantMatch& match, const std::vector<std::uint32_t>& maps,
                          std::vector<std::uint8_t>& marks) {
  std::vector<std::uint8_t> candidate(marks.size());
  for (std::size_t a = 0; a < marks.size(); ++a) candidate[a] = marks[a] == 0 ? 1 : 0;
  // Matched atoms are never candidates, so a walk stops at them and this function does not change
  // their marks. Each kept one starts a walk of its own.
  for (std::uint64_t m : match) candidate[m] = 0;
  for (std::uint64_t i = 0; i < reactant.atoms.size(); ++i) {
    if (!mapped(maps[i]) || marks[match[i]] != 0) continue;
    std::deque<std::uint64_t> queue{match[i]};
    while (!queue.empty()) {
      const std::uint64_t a = queue.back();
      queue.pop_back();
      // Cleared when taken out, not when queued, so an atom in a ring can be queued twice; the
      // repeat visit only scans its neighbors again.
      candidate[a] = 0;
      for (const model::AdjacencyEntry& e : molecule.neighbors(AtomId(a))) {
        if (candidate[index(e.neighbor)] != 0) queue.push_front(index(e.neighbor));
      }
    }
  }
  for (std::size_t a = 0; a < marks.size(); ++a) {
    if (candidate[a] != 0) marks[a] = 1;
  }
}

}  // namespace

Result<ReactionApplyOutcome, ReactionApplyError> apply_reaction_in_place(Reaction& reaction,
                                                                         const core::MoleculeRef& molecule,
                                                                         bool remove_unmatched_atoms) {
  // Held back so that a wrong number of templates is reported ahead of a failed initialization.
  bool initialization_failed = false;
  if (!reaction.initialized) {
    ReactionValidationReport report;
    auto valid = validate_reaction(reaction, false, report);
    if (!valid) {
      return fail(ReactionApplyError::Matching{
          errors::Box<ReactionRunError>(ReactionRunError::Initialization{errors::Box<ReactionInitializationError>(
              ReactionInitializationError::Validation{std::move(valid).error()})})});
    }
    // Only a successful validation is remembered on the reaction, so a failed one is repeated on
    // the next call.
    if (*valid) {
      reaction.initialized = true;
    } else {
      platform::warn("initialization failed");
      initialization_failed = true;
    }
  }
  if (reaction.reactant_templates.size() != 1 || reaction.product_templates.size() != 1) {
    return fail(ReactionApplyError::ApplicabilityArity{.reactants = reaction.reactant_templates.size(),
                                                       .products = reaction.product_templates.size()});
  }
  if (initialization_failed) {
    return fail(ReactionApplyError::Matching{errors::Box<ReactionRunError>(ReactionRunError::NeedsInitialization{})});
  }
  const model::QueryGraph& reactant = reaction.reactant_templates[0];
  const model::QueryGraph& product = reaction.product_templates[0];
  MapIndex product_by_map;
  for (std::uint64_t i = 0; i < product.atoms.size(); ++i) {
    QM_TRY(std::uint32_t map, in_place_map_number(product.atoms[i], ReactionRole::Product));
    // If two product atoms share a map number, the later one wins.
    if (mapped(map)) product_by_map[map] = i;
  }
  std::vector<std::uint32_t> reactant_maps(reactant.atoms.size());
  MapIndex reactant_by_map;
  for (std::uint64_t i = 0; i < reactant.atoms.size(); ++i) {
    QM_TRY(reactant_maps[i], in_place_map_number(reactant.atoms[i], ReactionRole::Reactant));
    // Numbers missing from the product stay in `reactant_maps` but not in the index; that
    // difference is what marks their atoms for deletion below.
    if (mapped(reactant_maps[i]) && product_by_map.contains(reactant_maps[i])) reactant_by_map[reactant_maps[i]] = i;
  }
  // Each product atom must come from a reactant atom. With reactant maps 1 and 2 and product maps
  // 1 and 3, the atom numbered 3 is refused by its index before matching starts.
  for (std::uint64_t i = 0; i < product.atoms.size(); ++i) {
    QM_TRY(std::uint32_t map, in_place_map_number(product.atoms[i], ReactionRole::Product));
    if (!mapped(map) || !reactant_by_map.contains(map)) return fail(ReactionApplyError::AddsProductAtom{.atom = i});
  }

  // One match is sought; when the protected-atom filter drops it, the reaction does not apply.
  const model::Topology& topology = molecule.topology;
  auto matches = match_reactant_template(molecule, reactant, 1, reaction.match_params, 0, 0);
  if (!matches) return fail(ReactionApplyError::Matching{errors::Box<ReactionRunError>(std::move(matches).error())});
  if (matches->empty()) return ReactionApplyOutcome{};
  const ReactantMatch& match = matches->front();

  // Indexed by molecule atom, nonzero meaning delete. With reactant maps 1, 2 and 0 and product
  // map 1, the atoms matched by the second and third template atoms are marked.
  std::vector<std::uint8_t> marks(topology.atom_count(), 0);
  for (std::uint64_t i = 0; i < reactant.atoms.size(); ++i) {
    if (!mapped(reactant_maps[i]) || !reactant_by_map.contains(reactant_maps[i])) marks[match[i]] = 1;
  }
  if (remove_unmatched_atoms) mark_unreached_atoms(topology, reactant, match, reactant_maps, marks);

  // Edits go to a clone, so the caller's molecule stays intact on failure, and `topology` still
  // gives the original neighbor order for the chirality step.
  model::Topology edited = topology.clone();
  const InPlaceTemplates templates{reactant, product, product_by_map, reactant_by_map, match};
  QM_TRY(bool atoms_changed, update_matched_atoms(edited, topology, templates));
  QM_TRY(BondPlan plan, plan_bond_updates(edited, templates));
  bool changed = atoms_changed || plan.changed;
  bool atoms_removed = false;
  for (std::uint8_t mark : marks) atoms_removed = atoms_removed || mark != 0;
  changed = changed || atoms_removed;
  // Must come after both update steps and the deletion marks, since any of them alone is enough to
  // need an edit.
  if (!changed) return ReactionApplyOutcome{};

  model::TopologyEditor editor(std::move(edited));
  for (const auto& [a, b, order] : plan.added) {
    if (auto ok = editor.add_bond(a, b, order); !ok) return fail(ReactionApplyError::Edit{std::move(ok).error()});
  }
  editor.flush_pending_neighbors();
  for (const auto& [a, b] : plan.removed) {
    if (auto ok = editor.remove_bond_between(a, b); !ok) return fail(ReactionApplyError::Edit{std::move(ok).error()});
  }
  // The marks use the molecule's original atom indices, so this loop counts on removals not
  // renumbering the remaining atoms before the edit is applied.
  for (std::uint64_t a = 0; a < marks.size(); ++a) {
    if (marks[a] == 0) continue;
    if (auto ok = editor.remove_atom(a); !ok) return fail(ReactionApplyError::Edit{std::move(ok).error()});
  }
  auto result = model::apply_topology_edit(std::move(editor));
  if (!result) return fail(ReactionApplyError::Edit{std::move(result).error()});
  // Added bonds and changed orders alone do not ask for a remap; removing an atom or a bond does.
  return ReactionApplyOutcome{
      .edited = *std::move(result), .changed = true, .remap_blocks = atoms_removed || plan.bond_removed};
}

}  // namespace quillmere::reaction
