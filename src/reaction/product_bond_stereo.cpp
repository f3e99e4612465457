// Double-bond stereo of the product, from the template's bond directions or forwarded from the
// reactant's bond, and the stereo groups of the reactants and of the product template.
#include <string>

#include "product_build.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::reaction::detail {

namespace {

// The result is a row of product.bonds. The first directed bond in neighbour order wins, so a
// second one on the same atom is not looked at, and an atom without any gives nullopt. The atom
// row is not range-checked here; update_stereo_bonds passes the ends of a bond of the product.
std::optional<std::uint64_t> neighboring_directed_bond(const ProductUnderConstruction& product, std::uint64_t atom) {
  for (const auto& [n, bond] : product.neighbours[atom]) {
    if (is_directed(product.bonds[bond])) return bond;
  }
  return std::nullopt;
}

// Turns the directions of s, a bond at the begin atom of double bond d, and of e_bond, a bond at
// its end atom, into Cis or Trans. Bond d is written only after all the checks have passed, so a
// failure leaves it as it was.
Result<void, PE> translate_product_bond_directions(ProductUnderConstruction& product, std::uint64_t d, std::uint64_t s,
                                                   std::uint64_t e_bond) {
  constexpr std::string_view stage = "translateProductStereoBondDirections";
  const std::uint64_t b = index(product.bonds[d].begin);
  const std::uint64_t e = index(product.bonds[d].end);
  const Bond& start = product.bonds[s];
  const Bond& end = product.bonds[e_bond];
  if (!is_directed(start) || !is_directed(end)) {
    return fail(invariant(stage, "Both neighboring bonds must have bond directions", {}, {}, BondId(d)));
  }
  // Each directed bond has to touch its own end of the double bond: other_atom below is asked for
  // the atom opposite b or e, and the parity test takes a begin atom other than b or e to be the
  // substituent.
  if ((index(start.begin) != b && index(start.end) != b) || (index(end.begin) != e && index(end.end) != e)) {
    return fail(invariant("Bond::getOtherAtomIdx", "bad index", {}, {}, BondId(d)));
  }
  const std::uint64_t start_anchor = index(start.other_atom(AtomId(b)));
  const std::uint64_t end_anchor = index(end.other_atom(AtomId(e)));
  QM_TRY(std::optional<std::uint64_t> joined_start, checked_product_bond_between(product, b, start_anchor));
  if (!joined_start) {
    return fail(
        invariant("Bond::setStereoAtoms", "bgnIdx not connected to begin atom of bond", {}, start_anchor, BondId(d)));
  }
  QM_TRY(std::optional<std::uint64_t> joined_end, checked_product_bond_between(product, e, end_anchor));
  if (!joined_end) {
    return fail(
        invariant("Bond::setStereoAtoms", "endIdx not connected to end atom of bond", {}, end_anchor, BondId(d)));
  }
  // A direction is relative to the way its bond is stored, so the storage order of both bonds
  // enters the parity. With both stored starting at the double bond and equal directions, (true !=
  // true) != false gives Cis. With the first stored from its substituent instead, as in F/C=C/F,
  // (true != false) != false gives Trans.
  const bool x = ((start.direction == end.direction) != (index(start.begin) == b)) != (index(end.begin) != e);
  Bond& bond = product.bonds[d];
  // Cis and Trans mean something only relative to these two atoms, so both are set together. The
  // first belongs to the begin atom of the bond, the second to its end atom.
  bond.set_stereo_atoms({AtomId(start_anchor), AtomId(end_anchor)});
  bond.stereo = x ? BondStereo::Trans : BondStereo::Cis;
  return {};
}

// One end of a reactant double bond. The anchor is the substituent the stereo is measured from;
// non_anchor is another neighbour at that end, left empty when there is none, for example when the
// rest is an implicit hydrogen.
struct StereoEndCap {
  std::uint64_t anchor = 0;
  std::optional<std::uint64_t> non_anchor;
};

// Finds the neighbour that E/Z is measured from, leaving out the other end of the double bond.
// Ranks 5, 5, 7 give the atom ranked 7, because the higher rank clears the tie; ranks 5, 5 give
// nothing.
Result<std::optional<std::uint64_t>, PE> highest_cip_neighbor(const model::Topology& reactant, std::uint64_t atom,
                                                              std::uint64_t excluded) {
  // A tie at the top rank leaves no anchor unless a later neighbour ranks higher still: taking
  // whatever neighbour follows a tie could make a lower-ranked atom the anchor and flip cis/trans.
  std::optional<std::uint64_t> best;
  std::uint32_t best_rank = 0;
  bool tie = false;
  for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(atom))) {
    const std::uint64_t n = index(entry.neighbor);
    if (n == excluded) continue;
    QM_TRY(std::optional<std::uint32_t> rank,
           read_u32_property(reactant.atom(entry.neighbor).properties, n, "_CIPRank"));
    // One unranked neighbour makes the comparison incomplete, so no anchor is given even if ranked
    // neighbours were already seen.
    if (!rank) return std::optional<std::uint64_t>{};
    // Testing best as well as the rank lets a first neighbour of rank 0 be taken, since best_rank
    // also starts at 0.
    if (!best || *rank > best_rank) {
      best = n;
      best_rank = *rank;
      tie = false;
    } else if (*rank == best_rank) {
      platform::warn("Warning: duplicate CIP ranks found in findHighestCIPNeighbor()");
      tie = true;
    }
  }
  if (tie) return std::optional<std::uint64_t>{};
  return best;
}

Result<StereoEndCap, PE> stereo_end_cap(const core::MoleculeRef& input, std::uint64_t a, std::uint64_t other,
                                        std::uint64_t anchor) {
  constexpr std::string_view stage = "StereoBondEndCap";
  const model::Topology& reactant = input.topology;
  if (anchor >= k_u32_limit) return fail(PE::RowOverflow{.kind = "stereo anchor", .index = anchor});
  if (a >= reactant.atom_count()) return fail(invariant(stage, "no atom", a));
  if (other >= reactant.atom_count()) return fail(invariant(stage, "no other double-bond atom", other));
  const Atom& atom = reactant.atom(AtomId(a));
  std::uint64_t implicit = 0;
  // Unless the atom is marked no_implicit, its hydrogen count must come from the valence data. An
  // absent or negative count is an error and not zero, as zero could let an overfull atom pass the
  // limit below.
  if (!atom.properties.no_implicit) {
    if (!input.valence || a >= input.valence->implicit_hydrogens.size() || input.valence->implicit_hydrogens[a] < 0) {
      return fail(
          PE::StereoGetter{.atom = AtomId(a),
                           .source = errors::Box<errors::SubstructMatchError>(errors::SubstructMatchError::Unsupported{
                               .branch = "implicit_hydrogens", .rdkit_function = "getValence(IMPLICIT)"})});
    }
    implicit = static_cast<std::uint64_t>(input.valence->implicit_hydrogens[a]);
  }
  const auto row = reactant.neighbors(AtomId(a));
  // The row includes the double-bond partner, so 3 is the largest sum accepted: =C(F)Cl has three
  // rows, =CHF has two rows and one hydrogen.
  if (row.size() + atom.properties.explicit_hydrogens + implicit >= 4) {
    return fail(invariant(stage, "Stereo Bond extremes must have less than four neighbors", a));
  }
  StereoEndCap cap{.anchor = anchor, .non_anchor = std::nullopt};
  // When the anchor is a neighbour of a, the limit above leaves at most one row after the two
  // skips, so the first one found is the only choice.
  for (const model::AdjacencyEntry& entry : row) {
    const std::uint64_t n = index(entry.neighbor);
    if (n == other || n == anchor) continue;
    cap.non_anchor = n;
    break;
  }
  return cap;
}

// Chooses among the product copies of one reactant atom the one bonded to p. Without a bonded
// copy, or with an empty list, the call fails.
Result<std::uint64_t, PE> product_anchor(const ProductUnderConstruction& product, std::uint64_t p,
                                         std::span<const std::uint64_t> candidates) {
  // A single candidate is returned without looking for its bond to p; forward_reactant_bond_stereo
  // makes that check on the result and treats an absent bond as a warning, not a failure.
  if (candidates.size() == 1) return candidates.front();
  if (p >= product.atoms.size()) return fail(invariant("reactProdMapAnchorIdx", "atom row out of range", {}, p));
  for (std::uint64_t c : candidates) {
    if (c >= product.atoms.size()) return fail(atom_out_of_range(c, product.atoms.size()));
    if (product_bond_between(product, p, c)) return c;
  }
  return fail(invariant("reactProdMapAnchorIdx", "match not found", {}, p));
}

// Carries the stereo of rbond to product bond pbond in three steps: find an anchor at each
// reactant end, move both anchors through the mapping, then write Cis or Trans relative to the
// product atoms. An anchor that was not carried over is replaced by the other substituent at its
// end, which reverses the label.
Result<void, PE> forward_reactant_bond_stereo(ProductUnderConstruction& product, std::uint64_t pbond, const Bond& rbond,
                                              const core::MoleculeRef& input, const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "forwardReactantBondStereo";
  const model::Topology& reactant = input.topology;
  const std::uint64_t rb = index(rbond.begin);
  const std::uint64_t re = index(rbond.end);
  const BondStereo s = rbond.stereo;
  std::optional<std::uint64_t> anchor_b;
  std::optional<std::uint64_t> anchor_e;
  // Recorded stereo atoms take precedence. CIP ranks can stand in for them only with Z or E, which
  // are defined by rank; Cis and Trans without atoms say nothing about which substituents are
  // meant.
  if (rbond.stereo_atoms().size() == 2) {
    anchor_b = index(rbond.stereo_atoms()[0]);
    anchor_e = index(rbond.stereo_atoms()[1]);
  } else if (s == BondStereo::Z || s == BondStereo::E) {
    QM_TRY(anchor_b, highest_cip_neighbor(reactant, rb, re));
    QM_TRY(anchor_e, highest_cip_neighbor(reactant, re, rb));
  } else {
    platform::warn("Unable to assign stereo atoms for bond " + std::to_string(index(rbond.id)));
  }
  Bond& bond = product.bonds[pbond];
  if (!anchor_b || !anchor_e) {
    platform::warn(
        "WARNING: neither stereo atoms nor CIP codes found for double bond. Stereochemistry info will not be "
        "propagated to product.");
    bond.stereo = BondStereo::None;
    return {};
  }
  QM_TRY(StereoEndCap cap_b, stereo_end_cap(input, rb, re, *anchor_b));
  QM_TRY(StereoEndCap cap_e, stereo_end_cap(input, re, rb, *anchor_e));
  const std::uint64_t pb = index(bond.begin);
  const std::uint64_t pe = index(bond.end);
  // The product bond may be stored the other way round from the reactant bond, so its begin atom
  // may come from either reactant end.
  const auto pb_r = mapping.product_to_reactant.find(pb);
  if (pb_r == mapping.product_to_reactant.end() || (pb_r->second != rb && pb_r->second != re)) {
    return fail(invariant(stage, "Reactant and Product bond ends do not match", rb, pb, BondId(pbond)));
  }
  // From here on index 0 goes with the begin atom of the product bond and index 1 with its end
  // atom, in caps, candidates and flipped alike.
  if (pb_r->second == re) std::swap(cap_b, cap_e);
  std::vector<std::uint64_t> candidates[2];
  bool flipped[2] = {false, false};
  const StereoEndCap* caps[2] = {&cap_b, &cap_e};
  for (int k = 0; k < 2; ++k) {
    const auto found = mapping.reactant_to_product.find(caps[k]->anchor);
    if (found != mapping.reactant_to_product.end()) {
      candidates[k] = found->second;
    } else if (caps[k]->non_anchor) {
      // The two substituents at one end lie on opposite sides, so measuring from the other one
      // changes Cis to Trans. The flip is recorded here and settled once both ends are known.
      const auto other = mapping.reactant_to_product.find(*caps[k]->non_anchor);
      if (other != mapping.reactant_to_product.end()) candidates[k] = other->second;
      flipped[k] = true;
    }
    // Neither substituent at this end reached the product, so there is nothing to measure from,
    // and the bond keeps the stereo it already had.
    if (candidates[k].empty()) return {};
  }
  QM_TRY(std::uint64_t anchor1, product_anchor(product, pb, candidates[0]));
  QM_TRY(std::uint64_t anchor2, product_anchor(product, pe, candidates[1]));
  QM_TRY(std::optional<std::uint64_t> j1, checked_product_bond_between(product, pb, anchor1));
  QM_TRY(std::optional<std::uint64_t> j2, checked_product_bond_between(product, pe, anchor2));
  if (!j1 || !j2) {
    platform::warn("stereo atoms in input cannot be mapped to output (atoms are no longer bonded)");
    return {};
  }
  Bond& target = product.bonds[pbond];
  target.set_stereo_atoms({AtomId(anchor1), AtomId(anchor2)});
  // Two replaced anchors cancel out. For a Z bond, flipped {true, false} gives Trans, while {true,
  // true} gives Cis.
  const bool same = flipped[0] == flipped[1];
  // E and Z become Trans and Cis because the label now refers to the stored atoms, whose CIP ranks
  // may differ in the product. None and Any do not get this far, as update_stereo_bonds handles
  // them before the call.
  if (s == BondStereo::Cis || s == BondStereo::Z) {
    target.stereo = same ? BondStereo::Cis : BondStereo::Trans;
  } else {
    target.stereo = same ? BondStereo::Trans : BondStereo::Cis;
  }
  return {};
}

}  // namespace

// Settles each double bond of the product by the first source that applies: the unknown-stereo
// mark, then directed bonds at both ends, then the matching bond of this reactant. A bond that
// none of them covers is left unchanged.
Result<void, PE> update_stereo_bonds(ProductUnderConstruction& product, const core::MoleculeRef& input,
                                     const ReactantProductMapping& mapping) {
  const model::Topology& reactant = input.topology;
  for (std::uint64_t id = 0; id < product.bonds.size(); ++id) {
    Bond& bond = product.bonds[id];
    if (bond.order != BondOrder::Double) continue;
    // The mark outranks directions and reactant stereo. It is removed once acted on, so it does
    // not remain among the properties of the product bond.
    if (bond.properties().get(k_unknown_stereo_key) != nullptr) {
      bond.stereo = BondStereo::None;
      QM_TRY_VOID(drop_bond_property(bond, k_unknown_stereo_key));
      continue;
    }
    const std::uint64_t pb = index(bond.begin);
    const std::uint64_t pe = index(bond.end);
    const std::optional<std::uint64_t> start = neighboring_directed_bond(product, pb);
    const std::optional<std::uint64_t> end = neighboring_directed_bond(product, pe);
    // A direction at one end alone does not define cis or trans, so such a bond goes on to the
    // reactant lookup.
    if (start && end) {
      QM_TRY_VOID(translate_product_bond_directions(product, id, *start, *end));
      continue;
    }
    const auto rb = mapping.product_to_reactant.find(pb);
    const auto re = mapping.product_to_reactant.find(pe);
    // Both ends must come from this reactant; a bond formed between it and another part has no
    // reactant bond to take stereo from.
    if (rb == mapping.product_to_reactant.end() || re == mapping.product_to_reactant.end()) continue;
    if (rb->second >= reactant.atom_count()) return fail(atom_out_of_range(rb->second, reactant.atom_count()));
    if (re->second >= reactant.atom_count()) return fail(atom_out_of_range(re->second, reactant.atom_count()));
    const std::optional<std::uint64_t> joined = reactant_bond_between(reactant, rb->second, re->second);
    if (!joined) continue;
    if (*joined >= reactant.bond_count()) return fail(invariant("updateStereoBonds", "reactant bond row missing"));
    const Bond& rbond = reactant.bond(BondId(*joined));
    // A reactant bond that was not double, such as a single bond oxidized by the reaction, has no
    // cis/trans to pass on.
    if (rbond.order != BondOrder::Double || rbond.stereo == BondStereo::None) continue;
    // Any names no particular arrangement, so it is copied without stereo atoms.
    if (rbond.stereo == BondStereo::Any) {
      bond.stereo = BondStereo::Any;
      continue;
    }
    QM_TRY_VOID(forward_reactant_bond_stereo(product, id, rbond, input, mapping));
  }
  return {};
}

// Rebuilds each reactant stereo group from the product copies of its atoms. An atom with several
// copies contributes each copy that passes the filters, and an atom that was not carried over
// drops out.
Result<void, PE> copy_enhanced_stereo_groups(ProductUnderConstruction& product, const model::Topology& reactant,
                                             const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "copyEnhancedStereoGroups";
  std::vector<model::StereoGroup> made;
  for (const model::StereoGroup& group : reactant.stereo_groups()) {
    std::vector<AtomId> atoms;
    for (AtomId a : group.atoms) {
      if (index(a) >= reactant.atom_count())
        return fail(invariant(stage, "reactant stereo-group atom row missing", index(a)));
      const auto copies = mapping.reactant_to_product.find(index(a));
      if (copies == mapping.reactant_to_product.end()) continue;
      for (std::uint64_t p : copies->second) {
        if (p >= product.atoms.size())
          return fail(invariant(stage, "product stereo-group atom row missing", index(a), p));
        const Atom& atom = product.atoms[p];
        // A group relates stereocentres, so a copy that lost its chiral tag no longer belongs in
        // one. The tags must therefore be final before this runs.
        if (atom.properties.chiral_tag == ChiralTag::Unspecified) continue;
        QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(atom.properties, p));
        // A centre created by the reaction does not inherit the relation its reactant atom had.
        if (flag == static_cast<std::int32_t>(InversionFlag::Create)) continue;
        atoms.push_back(AtomId(p));
      }
    }
    if (atoms.empty()) continue;
    made.push_back(
        model::StereoGroup{.id = group.id, .write_id = 0, .kind = group.kind, .atoms = std::move(atoms), .bonds = {}});
  }
  // With no new groups the existing list stays as it is and the merge is not run.
  if (made.empty()) return {};
  // Groups already on the product, for instance from an earlier reactant, follow the new ones.
  // They are moved out, so the list has to be assigned again below.
  for (model::StereoGroup& g : product.stereo_groups) made.push_back(std::move(g));
  product.stereo_groups = model::merge_absolute_stereo_groups(std::move(made));
  return {};
}

// Adds the stereo groups of the product template and gives them precedence: an atom they name is
// taken out of the groups the product already has, so it does not stay in both.
Result<void, PE> copy_template_stereo_groups(const model::QueryGraph& tmpl, std::uint64_t template_index,
                                             ProductUnderConstruction& product) {
  constexpr std::string_view stage = "copyTemplateStereoGroupsToMol";
  // One entry for each product atom, 0 or 1, so that adding entries counts how many atoms of a
  // group the template has claimed.
  std::vector<std::uint8_t> covered(product.atoms.size(), 0);
  std::vector<model::StereoGroup> made;
  for (const model::StereoGroup& g : tmpl.stereo_groups) {
    std::vector<AtomId> atoms;
    for (AtomId a : g.atoms) {
      if (index(a) >= tmpl.atoms.size()) return fail(invariant(stage, "template stereo atom missing"));
      QM_TRY(std::optional<std::int32_t> map,
             template_map_number(tmpl.atoms[index(a)], template_index, ReactionRole::Product));
      // A map number of 0 counts as unmapped, so such a template atom cannot be located in the
      // product.
      if (!map || *map == 0) continue;
      for (std::uint64_t q = 0; q < product.atoms.size(); ++q) {
        QM_TRY(std::optional<std::int32_t> old, read_i32_property(product.atoms[q].properties, q, k_old_map_key));
        // An atom without the property yields an empty optional, which never equals the number
        // held by map.
        if (old != map) continue;
        atoms.push_back(AtomId(q));
        covered[q] = 1;
      }
    }
    if (atoms.empty()) continue;
    made.push_back(
        model::StereoGroup{.id = 0, .write_id = g.write_id, .kind = g.kind, .atoms = std::move(atoms), .bonds = {}});
  }
  if (made.empty()) return {};
  for (model::StereoGroup& h : product.stereo_groups) {
    std::uint64_t hit = 0;
    for (AtomId a : h.atoms) {
      if (index(a) >= product.atoms.size()) return fail(invariant(stage, "existing stereo-group atom row missing"));
      hit += covered[index(a)];
    }
    // Three outcomes follow from the count. With template atom 5, group {2, 7} moves over whole,
    // {2, 5, 7} is rebuilt as {2, 7}, and {5} disappears. The rebuilt group gets id 0 but keeps
    // its write_id and kind.
    if (h.atoms.empty() || hit == 0) {
      made.push_back(std::move(h));
    } else if (hit < h.atoms.size()) {
      std::vector<AtomId> kept;
      for (AtomId a : h.atoms) {
        if (covered[index(a)] == 0) kept.push_back(a);
      }
      made.push_back(
          model::StereoGroup{.id = 0, .write_id = h.write_id, .kind = h.kind, .atoms = std::move(kept), .bonds = {}});
    }
  }
  product.stereo_groups = model::merge_absolute_stereo_groups(std::move(made));
  return {};
}

}  // namespace quillmere::reaction::detail
