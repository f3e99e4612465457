// Potential stereo search: the input checks, the first labelling of atoms and bonds, the refinement
// (twice when the first one dropped candidates), the clean-up and the assembly of the result.
#include "quillmere/core/stereo/potential_stereo_search.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/stereo/ring_stereo.hpp"

namespace quillmere::core {
namespace {

using PSE = PotentialStereoError;
using types::BondDirection;
using types::BondStereo;
using types::ChiralTag;

// Later steps index both valence rows by atom, so each row's length is compared with the atom
// count before its values are read. The first problem found ends the check. A failure on a value
// names the row, the atom and the byte as tested.
Result<void, PSE> check_valence_rows(const model::Topology& t, const ValenceRows& valence) {
  const std::uint64_t n = t.atom_count();
  if (valence.explicit_valence.size() != n) {
    return fail(PSE::InvalidValence{"explicit_valence", valence.explicit_valence.size(), n});
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int8_t v = valence_row_byte(valence.explicit_valence[i]);
    if (v < 0) return fail(PSE::InvalidValenceValue{"explicit_valence", AtomId{i}, v});
  }
  if (valence.implicit_hydrogens.size() != n) {
    return fail(PSE::InvalidValence{"implicit_hydrogens", valence.implicit_hydrogens.size(), n});
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    // An atom that takes no implicit hydrogens may hold a negative entry here without failing the
    // check, but the row must still have a slot for it.
    if (t.atom(AtomId{i}).properties.no_implicit) continue;
    const std::int8_t v = valence_row_byte(valence.implicit_hydrogens[i]);
    if (v < 0) return fail(PSE::InvalidValenceValue{"implicit_hydrogens", AtomId{i}, v});
  }
  return {};
}

// The first labelling: every atom gets its base code and, when it can be stereo, its flag and the
// suffix that keeps specified, unknown and (without clean-up) each unspecified centre apart.
Result<void, PSE> label_atoms(PotentialStereoState& s, const ValenceRows& valence, const SourceRingInfo& rings,
                              const PotentialStereoParams& params) {
  // One flag serves the whole loop. It can start as true because find_potential_stereo validates
  // the ring information before labelling; any other caller of label_potential_stereo has to do
  // the same.
  bool rings_validated = true;
  for (std::uint64_t i = 0; i < s.working.atom_count(); ++i) {
    const AtomId a{i};
    // The base code is assigned, not appended, so it must come before any suffix below.
    s.atom_codes[i] = base_atom_code(s.working.atom(a));
    QM_TRY(const bool tetrahedral, is_potential_tetrahedral_center(s.working, valence, &rings, rings_validated, a));
    bool candidate = tetrahedral;
    if (!candidate && params.allow_nontetrahedral) {
      QM_TRY(candidate, is_potential_nontetrahedral_center(s.working, valence.implicit_hydrogens, a));
    }
    std::optional<PotentialStereoInfo> record;
    if (candidate) {
      QM_TRY(record, atom_potential_stereo_info(s.working, valence.implicit_hydrogens, a, params.allow_nontetrahedral));
      // Without a geometry tag and with four around it the record is tetrahedral, which the
      // tetrahedral test has refused (`[PH3]=C`: three hydrogens are one ligand).
      candidate = tetrahedral || record->stereo_type != PotentialStereoType::AtomTetrahedral;
    }
    if (!candidate) {
      // Only the working topology loses the tag; the caller's molecule is const. Since this atom
      // is neither known nor possible, clean_potential_stereo will not visit it, so the tag has to
      // go here.
      if (params.clean) s.working.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
      continue;
    }
    const PotentialStereoInfo& info = *record;
    switch (info.specified) {
      case PotentialStereoSpecified::Unspecified:
        // Without flag_possible an unspecified centre keeps its bare base code and no flag. With
        // it, and without clean-up, atom 5 with code X becomes X_5. With clean-up the code stays
        // X, so like centres can still tie in the first refinement.
        if (params.flag_possible) {
          s.possible_atoms[i] = 1;
          if (!params.clean) s.atom_codes[i] += "_" + std::to_string(i);
        }
        break;
      case PotentialStereoSpecified::Specified:
        s.known_atoms[i] = 1;
        // Only the two tetrahedral descriptors get a suffix of their own. Specified centres with
        // other descriptors share "_STEREO", so their codes do not show which arrangement they
        // have.
        s.atom_codes[i] += info.descriptor == PotentialStereoDescriptor::TetrahedralClockwise          ? "_CW"
                           : info.descriptor == PotentialStereoDescriptor::TetrahedralCounterclockwise ? "_CCW"
                                                                                                       : "_STEREO";
        break;
      case PotentialStereoSpecified::Unknown:
        // An unknown centre counts as known whatever flag_possible says, and its index keeps it
        // from sharing a suffix with another unknown centre: atom 5 with code X becomes X5.
        s.known_atoms[i] = 1;
        s.atom_codes[i] += std::to_string(i);
        break;
    }
  }
  return {};
}

// Runs after label_atoms on the same working topology, so under clean-up it already sees the tags
// of rejected atoms removed. A bond ends up as a double bond candidate, as an atropisomer bond, or
// as one that clean-up strips.
Result<void, PSE> label_bonds(PotentialStereoState& s, std::span<const std::int32_t> implicit,
                              const SourceRingInfo& rings, const PotentialStereoParams& params) {
  for (std::uint64_t i = 0; i < s.working.bond_count(); ++i) {
    const BondId b{i};
    s.bond_codes[i] = std::string(1, base_bond_code(s.working.bond(b)));
    QM_TRY(const bool candidate,
           is_potential_stereo_double_bond(s.working, implicit, rings, b, &s.ring_info_fits_cache));
    if (candidate) {
      QM_TRY(const PotentialStereoInfo info, bond_potential_stereo_info(s.working, b));
      switch (info.specified) {
        case PotentialStereoSpecified::Unspecified:
          if (params.flag_possible) {
            s.possible_bonds[i] = 1;
            if (!params.clean) s.bond_codes[i] += "_" + std::to_string(i);
          }
          break;
        case PotentialStereoSpecified::Specified:
          s.known_bonds[i] = 1;
          s.bond_codes[i] += info.descriptor == PotentialStereoDescriptor::BondCis     ? "_cis"
                             : info.descriptor == PotentialStereoDescriptor::BondTrans ? "_trans"
                                                                                       : "_STEREO";
          break;
        case PotentialStereoSpecified::Unknown:
          s.known_bonds[i] = 1;
          s.bond_codes[i] += "_" + std::to_string(i);
          break;
      }
      continue;
    }
    const model::Bond& bond = s.working.bond(b);
    // Bonds with atropisomer stereo reach this point only when the double bond test has refused
    // them. They are recorded as known here; otherwise the clean-up branch below would erase their
    // stereo.
    if (bond.stereo == BondStereo::AtropCw) {
      s.known_bonds[i] = 1;
      s.bond_codes[i] += "_atropcw";
    } else if (bond.stereo == BondStereo::AtropCcw) {
      s.known_bonds[i] = 1;
      s.bond_codes[i] += "_atropccw";
    } else if (params.clean) {
      s.working.clear_bond_stereo(b);
    }
  }
  return {};
}

// The known elements the refinement did not confirm become candidates again, and every candidate
// is told apart by its index, whether or not the first pass cleaned.
void reopen_candidates(std::vector<std::uint8_t>& known, std::vector<std::uint8_t>& possible_copy,
                       const std::vector<std::uint8_t>& fixed, std::vector<std::string>& codes) {
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (known[i] != 0 && fixed[i] == 0) {
      possible_copy[i] = 1;
      known[i] = 0;
    }
  }
  // This needs a loop of its own after the first one, so that reopened elements get their index
  // too. The suffix is added to whatever code is there, so a code that already ends in "_2"
  // becomes "_2_2" and stays distinct.
  for (std::size_t i = 0; i < possible_copy.size(); ++i) {
    if (possible_copy[i] != 0) codes[i] += "_" + std::to_string(i);
  }
}

}  // namespace

// Atoms go first because their clean-up changes the topology the bond tests read. On an error the
// state is left partly labelled.
Result<void, PotentialStereoError> label_potential_stereo(PotentialStereoState& state, const ValenceRows& valence,
                                                          const SourceRingInfo& ring_info,
                                                          const PotentialStereoParams& params) {
  QM_TRY_VOID(label_atoms(state, valence, ring_info, params));
  return label_bonds(state, valence.implicit_hydrogens, ring_info, params);
}

// Strips the marks of elements that are known but not fixed, so it must run after a refinement has
// set the fixed flags; before that, every known element would count as unconfirmed.
Result<void, PotentialStereoError> clean_potential_stereo(PotentialStereoState& state) {
  model::Topology& t = state.working;
  std::vector<AtomId> untagged;
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
    if (state.known_atoms[i] == 0 || state.fixed_atoms[i] != 0) continue;
    const AtomId a{i};
    switch (t.atom(a).properties.chiral_tag) {
      case ChiralTag::Tetrahedral:
      case ChiralTag::SquarePlanar:
      case ChiralTag::TrigonalBipyramidal:
      case ChiralTag::Octahedral:
        // These tags name only the geometry, so the tag stays and just the permutation is reset to
        // 0. The clockwise and counterclockwise tags below carry the configuration themselves and
        // have to be removed whole.
        if (auto r = t.edit_atom(a, [](model::Atom& atom) { atom.properties.set_chiral_permutation(0); }); !r)
          return fail(PSE::InvalidTopology{std::move(r).error()});
        break;
      case ChiralTag::TetrahedralCw:
      case ChiralTag::TetrahedralCcw:
        t.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
        untagged.push_back(a);
        break;
      default:
        break;
    }
  }
  // A wedge or dash around an atom that just lost its tag would still draw a configuration. Slash
  // and backslash directions are left for the bond passes below.
  for (const AtomId a : untagged) {
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      BondDirection& direction = t.mutable_bond_field(e.bond, &model::Bond::direction);
      if (direction == BondDirection::BeginWedge || direction == BondDirection::BeginDash)
        direction = BondDirection::None;
    }
  }
  bool bond_changed = false;
  for (std::uint64_t i = 0; i < t.bond_count(); ++i) {
    if (state.known_bonds[i] == 0 || state.fixed_bonds[i] != 0) continue;
    const model::Bond& bond = t.bond(BondId{i});
    // The old marks must be read before the two lines below erase them. A known bond that had
    // nothing to lose does not trigger the last pass.
    if (bond.stereo != BondStereo::None || !bond.stereo_atoms().empty() || bond.direction != BondDirection::None) {
      bond_changed = true;
    }
    t.clear_bond_stereo(BondId{i});
    t.mutable_bond_field(BondId{i}, &model::Bond::direction) = BondDirection::None;
  }
  // When no bond lost a mark above, directions elsewhere in the molecule stay as they were.
  if (!bond_changed) return {};
  // A slash or backslash bond means something only between two stereo bonds.
  const auto other_stereo_bond = [&](AtomId atom, BondId self) {
    for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
      if (e.bond != self && t.bond(e.bond).stereo != BondStereo::None) return true;
    }
    return false;
  };
  // In A=B/C=D the bond from B to C keeps its direction only while both double bonds have stereo;
  // if A=B was cleared above, the slash goes too. The pass reads stereo and writes only
  // directions, so the order of the bonds does not matter.
  for (std::uint64_t i = 0; i < t.bond_count(); ++i) {
    const BondId b{i};
    const model::Bond& bond = t.bond(b);
    if (bond.direction != BondDirection::EndDownRight && bond.direction != BondDirection::EndUpRight) continue;
    if (!other_stereo_bond(bond.begin, b) || !other_stereo_bond(bond.end, b)) {
      t.mutable_bond_field(b, &model::Bond::direction) = BondDirection::None;
    }
  }
  return {};
}

Result<PotentialStereoResult, PotentialStereoError> find_potential_stereo(const model::Topology& topology,
                                                                          const ValenceRows& valence,
                                                                          const SourceRingInfo& ring_info,
                                                                          const PotentialStereoParams& params) {
  QM_TRY_VOID(check_valence_rows(topology, valence));
  // Other ring information is refused, not recomputed. find_ring_stereo_atoms would compute its
  // own in that case, but calls from here never need that fallback.
  if (!ring_info.initialized() || ring_info.find_type() != RingFindType::SymmetricSssr) {
    return fail(PSE::InvalidRingInfo{"ring information is not symmetric SSSR", 0,
                                     static_cast<std::uint64_t>(ring_info.find_type()), 0});
  }
  QM_TRY_VOID(validate_potential_stereo_ring_info(topology, ring_info));

  PotentialStereoState s = PotentialStereoState::over(topology);
  QM_TRY_VOID(label_potential_stereo(s, valence, ring_info, params));

  // These copies serve twice: to detect what the refinement dropped, and as the starting
  // candidates of a second run. They must be taken before refinement changes the lists.
  std::vector<std::uint8_t> possible_atoms_before = s.possible_atoms;
  std::vector<std::uint8_t> possible_bonds_before = s.possible_bonds;
  // Under clean-up, null stands in for the possible lists, so this first count is given the known
  // elements only.
  count_ring_stereo_candidates(s.working, ring_info, s.ring_stereo_atom_counts, s.ring_stereo_bond_counts,
                               s.known_atoms, params.clean ? nullptr : &s.possible_atoms, s.known_bonds,
                               params.clean ? nullptr : &s.possible_bonds);
  QM_TRY(PotentialStereoRefinement refined,
         refine_potential_stereo(s, valence.implicit_hydrogens, ring_info, params.allow_nontetrahedral));
  // This has to come before reopen_candidates, which resets the known flag of unconfirmed
  // elements; clean-up would then skip them and leave their marks in the molecule.
  if (params.clean) QM_TRY_VOID(clean_potential_stereo(s));

  const bool dropped = s.possible_atoms != possible_atoms_before || s.possible_bonds != possible_bonds_before;
  if (params.flag_possible && dropped) {
    reopen_candidates(s.known_atoms, possible_atoms_before, s.fixed_atoms, s.atom_codes);
    reopen_candidates(s.known_bonds, possible_bonds_before, s.fixed_bonds, s.bond_codes);
    // The flags have just changed, so the ring counts are made again, this time with the possible
    // lists even under clean-up. The copies are still needed here and may be moved into the state
    // only afterwards.
    count_ring_stereo_candidates(s.working, ring_info, s.ring_stereo_atom_counts, s.ring_stereo_bond_counts,
                                 s.known_atoms, &possible_atoms_before, s.known_bonds, &possible_bonds_before);
    s.possible_atoms = std::move(possible_atoms_before);
    s.possible_bonds = std::move(possible_bonds_before);
    // Replaces the first outcome entirely, so the stereo records and atom ranks returned come from
    // the second run.
    QM_TRY(refined, refine_potential_stereo(s, valence.implicit_hydrogens, ring_info, params.allow_nontetrahedral));
  }

  // Reads the working topology, and so the cleaned tags, together with the final ranks. Both are
  // moved into the result below, so this must come first.
  QM_TRY(std::vector<RingStereoRelation> relations,
         find_ring_stereo_relations(s.working, valence.implicit_hydrogens, ring_info, refined.atom_ranks));

  PotentialStereoResult result;
  result.stereo = std::move(refined.stereo);
  result.atom_ranks = std::move(refined.atom_ranks);
  result.ring_relations = std::move(relations);
  if (params.clean) result.cleaned_molecule = std::move(s.working);
  return result;
}

}  // namespace quillmere::core
