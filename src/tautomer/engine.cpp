// Transform application: preparing the source, the Kekule working form, matching one transform,
// pairing matches with bonds, moving one hydrogen, and reconciling stereo with the source.
#include <algorithm>
#include <limits>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/search/prepared_target.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::tautomer {
namespace {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::PropertyText;

// The caller names the error alternative V and E is deduced from the argument, so a call such as
// `boxed<TautomerError::Valence>(error)` is enough. The inner error is moved into the box.
template <class V, class E>
TautomerError boxed(E inner) {
  return TautomerError(V{errors::Box<E>(std::move(inner))});
}

// The rows describe the topology as it is at the call. Nothing is stored here, so the caller keeps
// the result beside the topology it belongs to.
Result<core::ValenceRows, TautomerError> compute_valences(const model::Topology& topology) {
  auto rows = core::assign_valences(core::ValenceGraph(topology), false);
  if (!rows) return fail(boxed<TautomerError::Valence>(std::move(rows).error()));
  return *std::move(rows);
}

// Counterpart of `compute_valences` for rings: it computes afresh on each call, while
// `ensure_rings` is the variant that reuses what a candidate already has.
Result<core::SourceRingInfo, TautomerError> compute_rings(const model::Topology& topology) {
  auto rings = core::compute_ring_info_for_topology(topology, false);
  if (!rings) return fail(boxed<TautomerError::Rings>(std::move(rings).error()));
  return *std::move(rings);
}

// Reports a missing implicit hydrogen count as a valence error that names the atom.
// `total_hydrogens` and the acceptor step of `apply_transform_match` share it.
TautomerError implicit_missing(std::uint64_t atom) {
  return boxed<TautomerError::Valence>(
      errors::ValenceError(errors::ValenceError::ImplicitValenceCacheNotInitialized{AtomId{atom}}));
}

// Explicit plus implicit hydrogens of one atom, the implicit count read from `valence`.
Result<std::int64_t, TautomerError> total_hydrogens(const model::Atom& atom, std::uint64_t index,
                                                    const core::ValenceRows* valence) {
  // With `no_implicit` set the explicit count is the whole answer, and `valence` may be null.
  // Otherwise a null table, a short one or a negative entry is an error, so that an uncomputed
  // count is not taken for zero. An atom with 1 explicit and 2 implicit hydrogens gives 3.
  std::int64_t total = atom.properties.explicit_hydrogens;
  if (atom.properties.no_implicit) return total;
  if (valence == nullptr || index >= valence->implicit_hydrogens.size() || valence->implicit_hydrogens[index] < 0) {
    return fail(implicit_missing(index));
  }
  return total + valence->implicit_hydrogens[index];
}

// Goes together with clearing a chiral tag: a code left behind would describe a centre that no
// longer has one.
Result<void, TautomerError> remove_cip_code(model::PropertyStore& props) {
  if (auto removed = props.remove(model::keys::k_cip_code); !removed) {
    return fail(TautomerError::MoleculeProperty{std::move(removed).error()});
  }
  return {};
}

// Sets the molecule-level mark to 1. `reconcile_tautomer_stereo` leaves it set on both of its
// successful paths, with or without a new perception.
Result<void, TautomerError> mark_stereochem_done(model::PropertyStore& props) {
  if (auto stored = props.insert(PropertyText(model::keys::k_stereochem_done), model::PropertyValue::of_int(1));
      !stored) {
    return fail(TautomerError::MoleculeProperty{std::move(stored).error()});
  }
  return {};
}

Result<void, TautomerError> ensure_rings(TautomerCandidate& candidate) {
  // An initialised table is taken as it stands, with no comparison to the topology. Code that
  // changes which atoms are bonded must reset `rings` first, or the old rings stay in use.
  if (candidate.rings && candidate.rings->initialized()) return {};
  QM_TRY(core::SourceRingInfo rings, compute_rings(candidate.topology));
  candidate.rings = std::move(rings);
  return {};
}

}  // namespace

Result<std::string, TautomerError> tautomer_key(const core::MoleculeRef& view) {
  // The view is rebuilt from topology, properties and rings alone, so stored valence rows are not
  // handed to the writer. The key is the SMILES text under default parameters, and candidates that
  // write the same text share it.
  const core::MoleculeRef writer{.topology = view.topology, .properties = view.properties, .rings = view.rings};
  auto out = smiles::write_smiles(writer, smiles::SmilesWriteParams{});
  if (!out) return fail(boxed<TautomerError::Smiles>(std::move(out).error()));
  return std::move(out->smiles);
}

// Builds a candidate that owns all of its tables, from a view that only borrows them. Stored
// valences and rings are reused where they pass the checks below and are computed otherwise.
Result<TautomerCandidate, TautomerError> prepare_tautomer_source(const core::MoleculeRef& view) {
  const model::Topology& topology = view.topology;
  TautomerCandidate out;
  const std::uint64_t n = topology.atom_count();
  // The stored rows are accepted or refused as a whole: one unusable atom causes all of them to be
  // recomputed.
  bool stored_sound =
      view.valence && view.valence->explicit_valence.size() == n && view.valence->implicit_hydrogens.size() == n;
  for (std::uint64_t i = 0; stored_sound && i < n; ++i) {
    // A negative implicit count is tolerated where `no_implicit` is set, because `total_hydrogens`
    // does not read the entry for such an atom.
    stored_sound = view.valence->explicit_valence[i] >= 0 &&
                   (topology.atoms()[i].properties.no_implicit || view.valence->implicit_hydrogens[i] >= 0);
  }
  if (stored_sound) {
    // Copied into vectors of its own, so the candidate does not depend on the lifetime of the
    // caller's rows.
    out.valence = core::ValenceRows{
        std::vector<std::int32_t>(view.valence->explicit_valence.begin(), view.valence->explicit_valence.end()),
        std::vector<std::int32_t>(view.valence->implicit_hydrogens.begin(), view.valence->implicit_hydrogens.end())};
  } else {
    QM_TRY(core::ValenceRows rows, compute_valences(topology));
    out.valence = std::move(rows);
  }
  // Rings found by another method are not reused even when initialised, since ring counts and
  // memberships can differ between methods and patterns may test them.
  if (view.rings != nullptr && view.rings->initialized() &&
      view.rings->find_type() == core::RingFindType::SymmetricSssr) {
    out.rings = *view.rings;
  } else {
    QM_TRY(core::SourceRingInfo rings, compute_rings(topology));
    out.rings = std::move(rings);
  }
  // A clone, so edits to the candidate do not reach the caller's molecule.
  out.topology = topology.clone();
  out.properties = view.properties;
  return out;
}

// Returns a new candidate with explicit single and double bonds and leaves the argument as it was.
// This matters to `apply_transform_match`, whose default edit swaps Single and Double but passes
// over Aromatic.
Result<TautomerCandidate, TautomerError> kekulized_tautomer_candidate(const TautomerCandidate& candidate) {
  const core::KekulizeParams params{.mark_atoms_bonds = false, .canonical = true, .max_backtracks = 100};
  const core::SourceRingInfo* rings = candidate.rings ? &*candidate.rings : nullptr;
  const core::ValenceRows* valence = candidate.valence ? &*candidate.valence : nullptr;
  auto kekule = core::kekulize_with_state(candidate.topology, params, nullptr, rings, valence);
  if (!kekule) return fail(boxed<TautomerError::Kekulize>(std::move(kekule).error()));
  TautomerCandidate out{.rings = candidate.rings,
                        .topology = std::move(kekule->topology),
                        .properties = candidate.properties,
                        .valence = candidate.valence};
  // Fresh rings replace the old ones only if the kekulizer returned some; otherwise the copies
  // from the argument remain.
  if (kekule->ring_info) out.rings = std::move(kekule->ring_info);
  // The two valence columns are replaced together or not at all, so that rows from two different
  // computations are not mixed.
  if (kekule->explicit_valence && kekule->implicit_hydrogens) {
    out.valence = core::ValenceRows{std::move(*kekule->explicit_valence), std::move(*kekule->implicit_hydrogens)};
  }
  return out;
}

// Takes the candidate by mutable reference because missing valences and rings are filled in and
// kept, so a second transform tried on the same candidate does not compute them again. An empty
// result means no match and is not an error.
Result<search::MatchRows, TautomerError> find_transform_matches(TautomerCandidate& candidate,
                                                                const search::CompiledQuery& query) {
  if (!candidate.valence) {
    QM_TRY(core::ValenceRows rows, compute_valences(candidate.topology));
    candidate.valence = std::move(rows);
  }
  QM_TRY_VOID(ensure_rings(candidate));
  const std::uint64_t n = candidate.topology.atom_count();
  const auto rows_error = [&](std::string_view table, std::uint64_t actual) {
    return boxed<TautomerError::MatchContext>(errors::PreparedTargetError(
        errors::PreparedTargetError::ValenceRows{.field = table, .expected = n, .actual = actual}));
  };
  // The tables may have come in with the candidate rather than been computed here, so their sizes
  // are compared with the topology before they are used as per-atom tables.
  if (candidate.valence->explicit_valence.size() != n)
    return fail(rows_error("explicit_valence", candidate.valence->explicit_valence.size()));
  if (candidate.valence->implicit_hydrogens.size() != n) {
    return fail(rows_error("implicit_hydrogens", candidate.valence->implicit_hydrogens.size()));
  }
  // The ring table gets the same check, against both the atom and the bond count. `ensure_rings`
  // only asks whether it is initialised.
  if (auto fits = search::check_ring_info_extents(n, candidate.topology.bond_count(), *candidate.rings); !fits) {
    return fail(boxed<TautomerError::MatchContext>(std::move(fits).error()));
  }
  // The view, the target and the prepared target all borrow from the candidate. Do not change or
  // move its tables until the search has returned.
  const auto valence_view = search::ValenceRowsView::of(*candidate.valence);
  const search::MatchTarget target = search::MatchTarget::of(candidate.topology, &*candidate.rings, valence_view);
  const search::PreparedTarget prepared =
      search::PreparedTarget::borrowing(candidate.topology.adjacency(), &*candidate.rings, valence_view);
  auto matches = search::find_substruct_matches_generic(target, query, search::SubstructMatchParams{}, prepared);
  if (!matches) return fail(boxed<TautomerError::Match>(std::move(matches).error()));
  return *std::move(matches);
}

// Finds, for each match, the molecule bond behind each query edge. With edges (0,1) and (1,2) and
// matched atoms {5, 3, 8}, it looks up the bonds 5-3 and 3-8. The candidate must have the same
// atom and bond numbering as the one that was searched.
Result<std::vector<TautomerTransformMatch>, TautomerError> map_match_bonds(const search::MatchRows& matches,
                                                                           const search::CompiledQuery& query,
                                                                           const TautomerCandidate& candidate) {
  std::vector<TautomerTransformMatch> out;
  out.reserve(matches.size());
  for (const auto& atoms : matches) {
    TautomerTransformMatch match{.atoms = atoms, .bonds = {}};
    match.bonds.reserve(query.edges.size());
    for (std::uint64_t q = 0; q < query.edges.size(); ++q) {
      const auto [begin, end] = query.edges[q];
      std::optional<std::uint64_t> found;
      // A match row that is too short, or an atom outside the topology, falls through to
      // `MissingMappedBond` instead of being used as an index.
      if (begin < atoms.size() && end < atoms.size() && atoms[begin] < candidate.topology.atom_count()) {
        for (const model::AdjacencyEntry& e : candidate.topology.neighbors(AtomId{atoms[begin]})) {
          if (index(e.neighbor) == atoms[end]) {
            found = index(e.bond);
            break;
          }
        }
      }
      // The number in the error is the position of the query edge, not a bond of the molecule. One
      // unmapped edge ends the whole call, earlier matches included.
      if (!found) return fail(TautomerError::MissingMappedBond{q});
      // Appended in query edge order. `apply_transform_match` relies on this when it gives
      // `transform.bonds[k]` to `match.bonds[k]`.
      match.bonds.push_back(*found);
    }
    out.push_back(std::move(match));
  }
  return out;
}

// Makes one tautomer: check the match, edit a clone, then sanitise it. The parent is untouched.
// The two index sets come in by value, grow by the atoms and bonds of this step and go back in the
// result, so they can accumulate over a chain of transforms.
Result<TautomerApplication, TautomerError> apply_transform_match(const TautomerCandidate& parent,
                                                                 const TautomerTransform& transform,
                                                                 const TautomerTransformMatch& match,
                                                                 IndexSet modified_atoms, IndexSet modified_bonds) {
  const std::uint64_t query_atoms = transform.query.num_atoms;
  const std::uint64_t query_bonds = transform.query.num_bonds;
  // All counts and indices are checked before the clone is made, so the edits below can index
  // without further tests.
  if (match.atoms.size() != query_atoms) {
    return fail(TautomerError::AtomMappingCount{.expected = query_atoms, .actual = match.atoms.size()});
  }
  if (match.bonds.size() != query_bonds) {
    return fail(TautomerError::BondMappingCount{.expected = query_bonds, .actual = match.bonds.size()});
  }
  const std::uint64_t atom_count = parent.topology.atom_count();
  const std::uint64_t bond_count = parent.topology.bond_count();
  for (std::uint64_t a : match.atoms) {
    if (a >= atom_count) return fail(TautomerError::AtomOutOfRange{.atom = a, .atom_count = atom_count});
  }
  for (std::uint64_t b : match.bonds) {
    if (b >= bond_count) return fail(TautomerError::BondOutOfRange{.bond = b, .bond_count = bond_count});
  }
  // Still possible after the count check when the query itself has no atoms. `front()` and
  // `back()` below need at least one.
  if (match.atoms.empty()) return fail(TautomerError::EmptyTransformMatch{});
  // A list that is too short is an error, while surplus entries are accepted and ignored. An empty
  // list is not short: it selects the swap of single and double.
  if (!transform.bonds.empty() && transform.bonds.size() < match.bonds.size()) {
    return fail(
        TautomerError::EditCount{.field = "bond", .expected = match.bonds.size(), .actual = transform.bonds.size()});
  }
  if (!transform.charges.empty() && transform.charges.size() < match.atoms.size()) {
    return fail(TautomerError::EditCount{
        .field = "charge", .expected = match.atoms.size(), .actual = transform.charges.size()});
  }

  model::Topology working = parent.topology.clone();
  // The direction is fixed by the pattern: the first atom gives the hydrogen and the last receives
  // it. The catalogue therefore has separate rows for a forward and a reverse shift.
  const std::uint64_t donor = match.atoms.front();
  const std::uint64_t acceptor = match.atoms.back();
  modified_atoms.insert(donor);
  modified_atoms.insert(acceptor);
  const core::ValenceRows* valence = parent.valence ? &*parent.valence : nullptr;
  {
    // The donor's implicit hydrogens are folded into its explicit count. A carbon with 0 explicit
    // and 3 implicit ends with 2 explicit. A donor without hydrogens stays at 0 and is not refused
    // here.
    QM_TRY(std::int64_t total, total_hydrogens(working.atom(AtomId{donor}), donor, valence));
    const std::int64_t count = std::max<std::int64_t>(total - 1, 0);
    // The field is one unsigned byte, so a larger count would wrap in the cast.
    if (count > 255)
      return fail(TautomerError::HydrogenCountOutOfRange{.atom = donor, .count = static_cast<std::int32_t>(count)});
    working.mutable_atom_field(AtomId{donor}, &model::AtomProperties::explicit_hydrogens) =
        static_cast<std::uint8_t>(count);
  }
  {
    const model::Atom& a = working.atom(AtomId{acceptor});
    // Read from the working copy, which already holds the donor's change.
    std::int64_t total = a.properties.explicit_hydrogens;
    if (!a.properties.no_implicit) {
      if (valence == nullptr || acceptor >= valence->implicit_hydrogens.size() ||
          valence->implicit_hydrogens[acceptor] < 0) {
        return fail(implicit_missing(acceptor));
      }
      // When the pattern has a single atom, donor and acceptor are the same and the explicit count
      // read above already contains the implicit ones. With 2 implicit hydrogens the donor step
      // stores 1, and this step brings it back to 2; adding the implicit count again would give 4.
      if (acceptor != donor) total += valence->implicit_hydrogens[acceptor];
    }
    const std::int64_t count = total + 1;
    if (count > 255) {
      return fail(TautomerError::HydrogenCountOutOfRange{
          .atom = acceptor,
          .count = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()))});
    }
    working.mutable_atom_field(AtomId{acceptor}, &model::AtomProperties::explicit_hydrogens) =
        static_cast<std::uint8_t>(count);
  }
  // Both explicit counts now hold the full number, so implicit hydrogens must be switched off or
  // they would be counted a second time. This has to follow the two blocks above, which read the
  // flag to decide whether the implicit count is added.
  working.mutable_atom_field(AtomId{donor}, &model::AtomProperties::no_implicit) = true;
  working.mutable_atom_field(AtomId{acceptor}, &model::AtomProperties::no_implicit) = true;

  // Without a list, C-C=O becomes C=C-O. Orders other than Single and Double stay as they are in
  // that mode.
  for (std::size_t k = 0; k < match.bonds.size(); ++k) {
    BondOrder& order = working.mutable_bond_field(BondId{match.bonds[k]}, &model::Bond::order);
    if (!transform.bonds.empty()) {
      order = transform.bonds[k];
    } else if (order == BondOrder::Single) {
      order = BondOrder::Double;
    } else if (order == BondOrder::Double) {
      order = BondOrder::Single;
    }
    // Recorded even if the order did not change, as with a triple bond rewritten as triple. The
    // set means "took part in a transform", not "has a different order".
    modified_bonds.insert(match.bonds[k]);
  }
  // The loop is bounded by both sizes, so an empty list changes nothing and surplus entries are
  // not read.
  for (std::size_t k = 0; k < transform.charges.size() && k < match.atoms.size(); ++k) {
    std::int8_t& formal_charge =
        working.mutable_atom_field(AtomId{match.atoms[k]}, &model::AtomProperties::formal_charge);
    // Added in 32 bits, because the field is a signed byte: 127 plus 1 gives 128 here and is
    // reported instead of wrapping to -128.
    const std::int32_t charge = std::int32_t{formal_charge} + transform.charges[k];
    if (charge < -128 || charge > 127)
      return fail(TautomerError::FormalChargeOutOfRange{.atom = match.atoms[k], .charge = charge});
    formal_charge = static_cast<std::int8_t>(charge);
  }

  model::PropertyStore properties = parent.properties;
  // Computed properties describe the parent's structure and must not travel to the new one. The
  // aromatic ring count is inserted further down, after this call, so that it survives.
  if (auto cleared = properties.clear_computed(); !cleared)
    return fail(TautomerError::MoleculeProperty{std::move(cleared).error()});

  auto operations = core::SanitizeOperations::from_bits(744);
  QM_ASSERT(operations.has_value());
  // Takes over the working topology, so the hydrogen, bond and charge edits all have to be
  // finished by now.
  auto outcome = core::sanitize_topology(std::move(working), *operations);
  if (!outcome) {
    const errors::SanitizeError& error = outcome.error();
    if (const auto* k = error.get_if<errors::SanitizeError::Kekulize>()) {
      if (k->source.get_if<errors::KekulizeError::NotKekulizable>() != nullptr) {
        // A structure with no Kekule form is an ordinary dead end, not a failure. The result then
        // has no candidate but still carries the grown index sets. Other sanitising errors are
        // passed on.
        return TautomerApplication{std::move(modified_atoms), std::move(modified_bonds), std::nullopt};
      }
    }
    return fail(boxed<TautomerError::Sanitize>(std::move(outcome).error()));
  }
  if (outcome->aromatic_ring_count) {
    // The property is a 32-bit integer, so the count is capped at its largest value.
    const std::uint64_t count = *outcome->aromatic_ring_count;
    const auto stored = properties.insert(
        PropertyText(model::keys::k_num_arom),
        model::PropertyValue::of_int(static_cast<std::int32_t>(std::min<std::uint64_t>(count, 2147483647u))));
    if (!stored) return fail(TautomerError::MoleculeProperty{stored.error()});
  }
  // Checked rows are preferred, with the lenient ones as a fallback. If neither is present,
  // `valence` stays empty, and `find_transform_matches` and the stereo functions compute it when
  // they need it.
  std::optional<core::ValenceRows>& rows =
      outcome->checked_valences ? outcome->checked_valences : outcome->lenient_valences;
  TautomerCandidate candidate{.rings = std::move(outcome->ring_info),
                              .topology = std::move(outcome->topology),
                              .properties = std::move(properties),
                              .valence = std::move(rows)};
  return TautomerApplication{std::move(modified_atoms), std::move(modified_bonds), std::move(candidate)};
}

// The bond's order is not looked at, so the callers test for a double bond themselves. A bond
// beyond the ring table counts as not in a ring. The candidate is mutable only because its rings
// may have to be filled in.
Result<bool, TautomerError> tautomer_double_bond_in_ring(TautomerCandidate& candidate, std::uint64_t bond) {
  QM_TRY_VOID(ensure_rings(candidate));
  // Bond membership only: an exocyclic double bond between two ring atoms is not a ring bond.
  const auto& members = candidate.rings->bond_members();
  return bond < members.row_count() && !members.row(bond).empty();
}

Result<void, TautomerError> reperceive_tautomer_stereo(TautomerCandidate& candidate) {
  if (!candidate.valence) {
    QM_TRY(core::ValenceRows rows, compute_valences(candidate.topology));
    candidate.valence = std::move(rows);
  }
  QM_TRY_VOID(ensure_rings(candidate));
  std::optional<core::SourceRingInfo> ring_cache;
  // Perception edits a copy that replaces the topology only on success, so a failure leaves the
  // candidate's stereo as it was. Valences and rings filled in above are kept either way.
  model::Topology copy = candidate.topology.clone();
  auto assigned = core::assign_stereochemistry_legacy(copy, *candidate.valence, *candidate.rings, std::nullopt, true,
                                                      false, ring_cache);
  if (!assigned) return fail(boxed<TautomerError::LegacyStereo>(std::move(assigned).error()));
  candidate.topology = std::move(copy);
  // Rings that the perception stored in its cache replace the candidate's table; otherwise the
  // existing one stays.
  if (ring_cache) candidate.rings = std::move(ring_cache);
  return mark_stereochem_done(candidate.properties);
}

Result<void, TautomerError> mark_possible_stereo_centers(TautomerCandidate& candidate) {
  if (!candidate.valence) {
    QM_TRY(core::ValenceRows rows, compute_valences(candidate.topology));
    candidate.valence = std::move(rows);
  }
  QM_TRY_VOID(ensure_rings(candidate));
  // The marks are the forced perception's of the same rows; only they are taken from its copy.
  auto flagged = core::assign_stereochemistry_with_flags(candidate.topology.clone(), *candidate.valence,
                                                         *candidate.rings, true, true);
  if (!flagged) return fail(boxed<TautomerError::LegacyStereo>(std::move(flagged).error()));
  for (const model::Atom& atom : flagged->atoms()) {
    const model::PropertyValue* mark = atom.properties.props.get(model::keys::k_chirality_possible);
    // Atoms without a mark are passed over. A mark that the candidate already had on such an atom
    // is not removed.
    if (mark == nullptr) continue;
    // The clone keeps the atom ids, so an id from the flagged copy addresses the same atom in the
    // candidate.
    model::PropertyStore& props = candidate.topology.mutable_atom_field(atom.id, &model::AtomProperties::props);
    if (auto stored = props.insert(PropertyText(model::keys::k_chirality_possible), *mark); !stored)
      return fail(TautomerError::MoleculeProperty{std::move(stored).error()});
  }
  return {};
}

// Settles stereo on the atoms and bonds that took part in transforms, by comparing the candidate
// with `source`. The result tells whether a chiral tag, a bond stereo value or the presence of a
// reference atom pair changed on them. Clearing isotopic hydrogens or a CIP code does not count.
Result<bool, TautomerError> reconcile_tautomer_stereo(const TautomerCandidate& source, TautomerCandidate& candidate,
                                                      const IndexSet& modified_atoms, const IndexSet& modified_bonds,
                                                      const TautomerStereoFlags& flags) {
  const model::Topology& src = source.topology;
  // Source and candidate are addressed with the same atom and bond numbers throughout, so both
  // counts must agree.
  if (candidate.topology.atom_count() != src.atom_count()) {
    return fail(
        TautomerError::AtomCountMismatch{.expected = src.atom_count(), .actual = candidate.topology.atom_count()});
  }
  if (candidate.topology.bond_count() != src.bond_count()) {
    return fail(
        TautomerError::BondCountMismatch{.expected = src.bond_count(), .actual = candidate.topology.bond_count()});
  }
  bool changed = false;
  const core::ValenceRows* valence = candidate.valence ? &*candidate.valence : nullptr;
  for (std::uint64_t i : modified_atoms) {
    if (i >= src.atom_count()) continue;
    model::Topology& t = candidate.topology;
    const AtomId id{i};
    const model::Atom& a = t.atom(id);
    const model::Atom& s = src.atoms()[i];
    if (!a.properties.tracked_isotopic_hydrogens().empty()) {
      bool empty_it = flags.remove_isotopic_hydrogens;
      if (!empty_it) {
        // The hydrogen count is read only if the flag has not already decided the matter, so a
        // missing implicit count is an error only on this path. The tracked isotopes go once the
        // atom has no hydrogen left to carry them.
        QM_TRY(std::int64_t total, total_hydrogens(a, i, valence));
        empty_it = total == 0;
      }
      if (empty_it) {
        auto cleared = t.edit_atom(id, [](model::Atom& row) { row.properties.set_tracked_isotopic_hydrogens({}); });
        if (!cleared) return fail(boxed<TautomerError::Topology>(std::move(cleared).error()));
      }
    }
    // Kept as a value, because the tag is overwritten through a reference below and the comparison
    // at the end needs the old one.
    const types::ChiralTag before = a.properties.chiral_tag;
    types::ChiralTag& chiral_tag = t.mutable_atom_field(id, &model::AtomProperties::chiral_tag);
    model::PropertyStore& props = t.mutable_atom_field(id, &model::AtomProperties::props);
    // An Sp2 atom cannot hold a tetrahedral centre, so its tag and code are cleared whatever the
    // source says.
    if (a.properties.hybridization == types::Hybridization::Sp2 || flags.remove_sp3_stereo) {
      chiral_tag = types::ChiralTag::Unspecified;
      QM_TRY_VOID(remove_cip_code(props));
    } else {
      // The tag comes from the source and not from the candidate. A centre that was lost while the
      // atom was Sp2 in an intermediate tautomer is thus restored once it no longer is.
      chiral_tag = s.properties.chiral_tag;
      if (const model::PropertyValue* code = s.properties.props.get(model::keys::k_cip_code)) {
        const PropertyText* text = code->as_string();
        // The code is copied only as text. A property of another kind under this key ends the call
        // with an error that names the kind.
        if (text == nullptr) return fail(TautomerError::PropertyString{.kind = code->kind()});
        if (auto stored = props.insert(PropertyText(model::keys::k_cip_code), model::PropertyValue::of_string(*text));
            !stored) {
          return fail(TautomerError::MoleculeProperty{std::move(stored).error()});
        }
      }
    }
    if (a.properties.chiral_tag != before) changed = true;
  }
  for (std::uint64_t b : modified_bonds) {
    if (b >= src.bond_count()) continue;
    const model::Bond& s = src.bonds()[b];
    // For a source double bond with definite stereo, this gathers the neighbouring bonds that
    // carry up or down directions. They are restored or cleared together with the double bond,
    // since a direction without its double bond has no meaning.
    std::vector<BondId> directional;
    if (s.order == BondOrder::Double && s.stereo != BondStereo::None && s.stereo != BondStereo::Any) {
      for (AtomId end : {s.begin, s.end}) {
        for (const model::AdjacencyEntry& e : src.neighbors(end)) {
          const BondDirection d = src.bond(e.bond).direction;
          if (d == BondDirection::EndDownRight || d == BondDirection::EndUpRight) directional.push_back(e.bond);
        }
      }
    }
    // Old values are copied before the edit. The bond is fetched again after it, so the comparison
    // sees what was really stored.
    const BondStereo stereo_before = candidate.topology.bonds()[b].stereo;
    const bool pair_before = candidate.topology.bonds()[b].stereo_atoms().size() == 2;
    const bool still_double = candidate.topology.bonds()[b].order == BondOrder::Double;
    const BondId id{b};
    if (still_double && !flags.remove_bond_stereo) {
      const model::Bond& c = candidate.topology.bond(id);
      std::vector<AtomId> refs;
      // The source's reference atoms are preferred. The candidate's own pair serves only if the
      // source bond has none, and with neither the list stays empty.
      if (s.stereo_atoms().size() == 2) {
        refs = s.stereo_atoms();
      } else if (c.stereo_atoms().size() == 2) {
        refs = c.stereo_atoms();
      }
      // Cis and Trans are defined relative to two reference atoms, so they are refused without a
      // pair. Other stereo values may go on with an empty list.
      if ((s.stereo == BondStereo::Cis || s.stereo == BondStereo::Trans) && refs.size() != 2) {
        return fail(
            TautomerError::BondValue{errors::BondPropertyError(errors::BondPropertyError::StereoAtomsRequired{})});
      }
      if (auto set = candidate.topology.set_bond_stereo(id, s.stereo, refs); !set)
        return fail(boxed<TautomerError::Topology>(std::move(set).error()));
      for (BondId d : directional)
        candidate.topology.mutable_bond_field(d, &model::Bond::direction) = src.bond(d).direction;
    } else {
      BondStereo stereo = BondStereo::None;
      if (still_double) {
        QM_TRY(bool in_ring, tautomer_double_bond_in_ring(candidate, b));
        // An open double bond whose stereo was removed is marked Any, meaning undetermined, while
        // a ring double bond gets None. A bond that is no longer double also gets None.
        stereo = in_ring ? BondStereo::None : BondStereo::Any;
      }
      if (auto set = candidate.topology.set_bond_stereo(id, stereo, {}); !set)
        return fail(boxed<TautomerError::Topology>(std::move(set).error()));
      for (BondId d : directional)
        candidate.topology.mutable_bond_field(d, &model::Bond::direction) = BondDirection::None;
    }
    const model::Bond& c = candidate.topology.bonds()[b];
    if (c.stereo != stereo_before || (c.stereo_atoms().size() == 2) != pair_before) changed = true;
  }
  if (flags.reassign_stereo) {
    QM_TRY_VOID(reperceive_tautomer_stereo(candidate));
    // The perception just done may have assigned double bond stereo again, so the removal has to
    // be repeated after it. Running this loop first would let the new assignment stand.
    if (flags.remove_bond_stereo) {
      QM_TRY_VOID(ensure_rings(candidate));
      for (std::uint64_t b : modified_bonds) {
        if (b >= candidate.topology.bond_count()) continue;
        BondStereo stereo = BondStereo::None;
        if (candidate.topology.bonds()[b].order == BondOrder::Double) {
          QM_TRY(bool in_ring, tautomer_double_bond_in_ring(candidate, b));
          if (!in_ring) stereo = BondStereo::Any;
        }
        if (auto set = candidate.topology.set_bond_stereo(BondId{b}, stereo, {}); !set)
          return fail(boxed<TautomerError::Topology>(std::move(set).error()));
      }
    }
  } else {
    // No perception was run on this path, yet the mark is still set, so the stereo settled above
    // is recorded as final.
    QM_TRY_VOID(mark_stereochem_done(candidate.properties));
  }
  // The flag was settled in the two loops over modified atoms and bonds. What the new perception
  // changed is not reflected in it.
  return changed;
}

}  // namespace quillmere::tautomer
