// Sanitize driver: stage order, working state and the stage named in each failure.
#include "quillmere/core/sanitize/sanitize.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/radicals.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/cleanup.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "graph/row_stores.hpp"
#include "graph/valence_orders.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {
namespace {

using errors::PropertyCacheError;
using errors::ValenceError;
using model::Topology;
using S = SanitizeStage;

constexpr std::uint32_t k_stage_bits = 0x0fff;

// The rows a run computes and drops, kept per thread: the stages run for every molecule read.
struct SanitizeTables {
  std::vector<std::int32_t> pi_electrons;
  ConjugatedFlags conjugated;
  std::vector<types::Hybridization> hybridization;
  std::vector<std::uint64_t> valence_words;  // the storage of the first valence pass's inputs
  ValenceRows spare_valence;                 // the storage of the first pass's rows, once replaced
};

// What one run carries from stage to stage.
struct Working {
  Topology& topology;  // the caller's rows, worked on in place
  ValenceRows valence;
  std::optional<SourceRingInfo> rings;
  const std::vector<types::Hybridization>* hybridization;  // the tables' row, once the stage ran
  std::optional<std::uint64_t> aromatic_ring_count;
  // Whether `valence` passed `check_valence_rows` in a stage that read it: the later stages read
  // the same rows of the same atoms, and scanning them again finds nothing new.
  bool rows_checked;
  SanitizeTables& tables;  // pi_electrons: the aromaticity's counts, for the conjugation test
};

Result<void, SanitizeError> check_query(const Topology& t, const SanitizeQueryState& q) {
  if (auto r = model::check_query_state(q.atoms, q.bonds, t); !r)
    return fail(SanitizeError::InvalidQueryState{.stage = S::None, .source = std::move(r).error()});
  return {};
}

constexpr KekulizeParams k_kekulize_params{.mark_atoms_bonds = true, .canonical = false, .max_backtracks = 100};

// From this many independent cycles (bonds less atoms, plus one) a sanitize decides the Kekule step
// before it searches the rings, where the ring state cannot bear on it: the search of a large
// fused system can hold many times more rings than the text has atoms, and a refusal needs none of
// them. Below it the search is cheap, and the step runs with it.
constexpr std::uint64_t k_cycles_to_decide_first = 16;

// The Kekule step decided without the ring state, in place: a failure ends the run before the ring
// search; a success (true) leaves the step's result in `w`, and the search after it meets the same
// graph (it reads no bond order the step writes).
Result<bool, SanitizeError> kekulize_before_rings(Working& w) {
  const Topology& t = w.topology;
  if (t.bond_count() + 1 < t.atom_count() + k_cycles_to_decide_first) return false;
  if (kekule_step_leaves_as_is(t, w.valence)) return false;
  auto r = kekule_step_without_rings(w.topology, w.valence, k_kekulize_params);
  if (!r) return fail(SanitizeError::Kekulize{.stage = S::Kekulize, .source = std::move(r).error()});
  return *r;
}

// An atom whose rounded count took a multiple bond of its Kekule form away, so that the form needs
// a hydrogen more than the aromatic one gave it ("Cp2=c1c3cccc2=C13": the phosphorus's one half
// bond rounds its written double bond away). Perceived aromatic, such an atom can read as one that
// takes no double bond, and the aromatic form then has no Kekule form: the run checks that at its
// end. Dummies and the like often leave the form another placement, so the atom alone is no fault.
bool has_multiple_bond(const Topology& t, AtomId atom) {
  return std::ranges::any_of(t.neighbors(atom), [&](const model::AdjacencyEntry& e) {
    const types::BondOrder order = t.bond(e.bond).order;
    return order == types::BondOrder::Double || order == types::BondOrder::Triple ||
           order == types::BondOrder::Quadruple;
  });
}

std::optional<AtomId> rounded_multiple_bond(const Topology& kekule, const ValenceRows& aromatic,
                                            const ValenceRows& checked) {
  const std::size_t n = std::min({aromatic.explicit_valence.size(), aromatic.implicit_hydrogens.size(),
                                  checked.explicit_valence.size(), checked.implicit_hydrogens.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (checked.explicit_valence[i] > aromatic.explicit_valence[i] &&
        checked.implicit_hydrogens[i] != aromatic.implicit_hydrogens[i] && has_multiple_bond(kekule, AtomId{i}))
      return AtomId{i};
  }
  return std::nullopt;
}

// The refusal of such an atom when the aromatic form perceived from the input does not kekulize:
// no writer could give the molecule back, and the same ring spelt without the written double bond
// ("Cp2=c1ccccc1=C2") is refused by the first check already.
Result<void, SanitizeError> check_aromatic_form_kekulizes(const Topology& t, AtomId atom) {
  if (kekulize(t, KekulizeParams{})) return {};
  const model::Atom& a = t.atom(atom);
  return fail(properties_stage_error(ValenceError::InvalidValence{
      atom, a.element.atomic_number(), a.properties.formal_charge, errors::ValencePhase::Implicit, std::nullopt,
      "aromatic valence is not accepted",
      "Explicit valence for aromatic atom # " + std::to_string(index(atom)) + " not equal to any accepted valence\n"}));
}

// `aromatic_bond`: whether a bond of `w.topology` is aromatic, as the driver found.
Result<void, SanitizeError> kekulize_stage(Working& w, bool with_rings, const std::optional<SanitizeQueryState>& query,
                                           bool aromatic_bond) {
  // With nothing to kekulize the step would only build its set-up (selections, copies of the rows,
  // a walk of every atom's bonds) and hand the input back.
  if (!query && kekule_step_leaves_as_is(w.topology, w.valence, aromatic_bond)) return {};
  const KekulizeParams params = k_kekulize_params;
  std::optional<KekuleQueryState> q;
  if (query) q = KekuleQueryState{query->atoms, query->bonds};
  const SourceRingInfo* rings = with_rings && w.rings ? &*w.rings : nullptr;
  // The rows were found for this topology just before (the ring search changes nothing).
  auto r = kekulize_owned_with_state(std::move(w.topology), params, q ? &*q : nullptr, rings, &w.valence, true);
  if (!r) return fail(SanitizeError::Kekulize{.stage = S::Kekulize, .source = std::move(r).error()});
  w.topology = std::move(r->topology);
  if (r->ring_info) w.rings = std::move(r->ring_info);
  if (r->explicit_valence) w.valence.explicit_valence = std::move(*r->explicit_valence);
  if (r->implicit_hydrogens) w.valence.implicit_hydrogens = std::move(*r->implicit_hydrogens);
  return {};
}

Result<void, SanitizeError> radicals_stage(Working& w) {
  if (!finds_any_radical_count(w.topology)) return {};
  auto r = assign_radicals_of_valid(w.topology);
  if (!r) return fail(SanitizeError::Radicals{.stage = S::FindRadicals, .source = std::move(r).error()});
  const std::size_t n = std::min<std::size_t>(w.topology.atom_count(), r->radical_electrons.size());
  for (std::size_t i = 0; i < n; ++i)
    w.topology.mutable_atom_field(AtomId{i}, &model::AtomProperties::radical_electrons) = r->radical_electrons[i];
  return {};
}

// The working topology is valid between stages (each stage that rewrites it validates what it
// wrote), so the stages read it without validating it again.
Result<SourceRingInfo, errors::RingError> ring_info_of(const Topology& t) {
  return compute_ring_info(RingGraphView::of(t), false);
}

Result<void, SanitizeError> aromaticity_stage(Working& w, const std::optional<SanitizeQueryState>& query) {
  if (!w.rings) {
    auto rings = ring_info_of(w.topology);
    if (!rings) return fail(SanitizeError::Rings{.stage = S::SetAromaticity, .source = std::move(rings).error()});
    w.rings = std::move(*rings);
  }
  std::optional<QueryState> q;
  if (query) q = QueryState{query->atoms, query->bonds};
  // A failure drops the working topology, so the stage rewrites it in place.
  auto r =
      set_aromaticity_in_place(w.topology, *w.rings, AromaticityModel::Rdkit, q, &w.valence, &w.tables.pi_electrons);
  if (!r) return fail(SanitizeError::Aromaticity{.stage = S::SetAromaticity, .source = std::move(r).error()});
  w.aromatic_ring_count = *r;
  w.rows_checked = true;  // the Rdkit model reads and checks the rows handed to it
  return {};
}

Result<void, SanitizeError> hybridization_stage(Working& w) {
  std::vector<types::Hybridization>& rows = w.tables.hybridization;
  auto r = compute_hybridizations_of_valid(w.topology, w.valence, rows, w.rows_checked);
  if (!r) return fail(SanitizeError::Hybridization{.stage = S::SetHybridization, .source = std::move(r).error()});
  const std::size_t n = std::min<std::size_t>(w.topology.atom_count(), rows.size());
  for (std::size_t i = 0; i < n; ++i)
    w.topology.mutable_atom_field(AtomId{i}, &model::AtomProperties::hybridization) = rows[i];
  w.hybridization = &rows;
  return {};
}

Result<void, SanitizeError> atropisomer_stage(Working& w) {
  // Without an axis the clean-up hands back the topology and rings unchanged; most molecules
  // have none, so the copy it would make is skipped. Rows read from the atoms (their first one
  // has a hybridization) cannot fail and fit the graph, so without an axis they are not made at all.
  const auto is_axis = [](const model::Bond& b) { return types::is_atropisomer(b.stereo); };
  const std::span<const model::Atom> atoms = w.topology.atoms();
  const bool rows_from_atoms =
      atoms.empty() || atoms.front().properties.hybridization != types::Hybridization::Unspecified;
  if (rows_from_atoms && std::ranges::none_of(w.topology.bonds(), is_axis)) return {};
  QM_TRY(const std::vector<types::Hybridization> rows,
         hybridization_rows_for_atropisomers(w.topology, w.hybridization));
  if (rows.size() == w.topology.atom_count() && std::ranges::none_of(w.topology.bonds(), is_axis)) return {};
  auto r = cleanup_atropisomers(w.topology, rows, std::move(w.rings));
  if (!r) {
    AtropisomerCleanupError e = std::move(r).error();
    if (auto* rings = std::get_if<errors::RingError>(&e))
      return fail(SanitizeError::Rings{.stage = S::CleanupAtropisomers, .source = std::move(*rings)});
    return fail(SanitizeError::Atropisomers{
        .stage = S::CleanupAtropisomers,
        .source = errors::Box<errors::AtropisomerError>(std::get<errors::AtropisomerError>(std::move(e)))});
  }
  w.topology = std::move(r->topology);
  w.rings = std::move(r->rings);
  return {};
}

}  // namespace

Result<void, SanitizeError> clear_computed_row_properties(Topology& w) {
  // Most rows have no properties, and clearing an empty store changes nothing: those are passed
  // over through the read-only rows without a call.
  const std::span<const model::Atom> atoms = w.atoms();
  for (std::uint64_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a].properties.props.empty()) continue;
    if (detail::clearing_leaves_store(atoms[a].properties.props)) continue;  // no list to clear
    if (auto r = w.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r)
      return fail(SanitizeError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  }
  for (std::uint64_t b = 0; b < w.bond_count(); ++b) {
    const model::Bond& bond = w.bond(BondId{b});
    if (bond.rare_fields.empty()) continue;  // no block, no properties to clear
    if (detail::clearing_leaves_store(bond.properties())) continue;
    if (auto r = w.edit_bond_properties(BondId{b}, [](model::PropertyStore& p) { return p.clear_computed(); }); !r) {
      errors::MoleculePropertyError e = std::move(r).error();
      if (auto* kind = e.get_if<errors::MoleculePropertyError::ComputedListKind>())
        return fail(SanitizeError::BondProperty{errors::BondPropertyError::ComputedListKind{kind->inner}});
      return fail(SanitizeError::BondProperty{errors::BondPropertyError::EmptyPropertyKey{}});
    }
  }
  return {};
}

Result<SanitizeOperations, SanitizeError> SanitizeOperations::from_bits(std::uint32_t bits) {
  if (bits == k_all || bits <= k_stage_bits) return SanitizeOperations(bits);
  return fail(SanitizeError::InvalidOperations{.bits = bits, .unknown_bits = bits & ~k_stage_bits});
}

Result<Topology, SanitizeError> sanitize_cleanup_only(Topology&& topology) {
  CleanedRows cleaned;
  return sanitize_cleanup_only(std::move(topology), cleaned);
}

Result<Topology, SanitizeError> sanitize_cleanup_only(Topology&& topology, CleanedRows& cleaned) {
  QM_TRY_VOID(clear_computed_row_properties(topology));
  bool changed = false;
  if (auto r = cleanup_topology_in_place(topology, true, false, &changed); !r)
    return fail(SanitizeError::Cleanup{.stage = S::Cleanup, .source = std::move(r).error()});
  cleaned.cleanup_changed_nothing = !changed;
  // The rows the stages would find next are dropped by this caller, so they are found only where
  // finding them could fail, for that failure.
  if (!detail::lenient_valences_cannot_fail(topology)) {
    if (auto r = assign_valences_of_valid(topology, false); !r)
      return fail(properties_stage_error(std::move(r).error()));
  }
  return std::move(topology);
}

namespace {

// Works on `working` itself; with `hand_out` the rows go out in the outcome, else they stay there.
Result<SanitizeOutcome, SanitizeError> run_sanitize_stages(Topology& working, SanitizeOperations ops,
                                                           std::optional<SanitizeQueryState> query,
                                                           std::optional<SearchedRings> searched,
                                                           std::optional<CleanedRows> cleaned, bool hand_out);

}  // namespace

Result<SanitizeOutcome, SanitizeError> sanitize_topology(const Topology& topology, SanitizeOperations ops,
                                                         std::optional<SanitizeQueryState> query) {
  if (query) QM_TRY_VOID(check_query(topology, *query));
  Topology copy = copy_topology(topology);
  return run_sanitize_stages(copy, ops, query, std::nullopt, std::nullopt, true);
}

Result<SanitizeOutcome, SanitizeError> sanitize_topology(Topology&& topology, SanitizeOperations ops,
                                                         std::optional<SanitizeQueryState> query,
                                                         std::optional<SearchedRings> searched,
                                                         std::optional<CleanedRows> cleaned) {
  if (query) QM_TRY_VOID(check_query(topology, *query));
  return run_sanitize_stages(topology, ops, query, std::move(searched), cleaned, true);
}

Result<SanitizeOutcome, SanitizeError> sanitize_topology_in_place(Topology& topology, SanitizeOperations ops,
                                                                  std::optional<SanitizeQueryState> query,
                                                                  std::optional<SearchedRings> searched,
                                                                  std::optional<CleanedRows> cleaned) {
  if (query) QM_TRY_VOID(check_query(topology, *query));
  return run_sanitize_stages(topology, ops, query, std::move(searched), cleaned, false);
}

namespace {

Result<SanitizeOutcome, SanitizeError> run_sanitize_stages(Topology& working, SanitizeOperations ops,
                                                           std::optional<SanitizeQueryState> query,
                                                           std::optional<SearchedRings> searched,
                                                           std::optional<CleanedRows> cleaned, bool hand_out) {
  const platform::ThreadScratch<SanitizeTables> tables(working.atom_count() + working.bond_count() >
                                                       platform::k_kept_rows);
  Working w{.topology = working,
            .valence = {},
            .rings = {},
            .hybridization = nullptr,
            .aromatic_ring_count = {},
            .rows_checked = false,
            .tables = *tables};
  // Counts of the last molecule must not reach a run whose aromaticity stage does not run.
  w.tables.pi_electrons.clear();
  // Rows the clean-up-only pass left hold nothing computed to clear (see `CleanedRows`).
  if (!cleaned) QM_TRY_VOID(clear_computed_row_properties(w.topology));

  // A kept ring search holds for the rows the clean-up-only pass left, so the clean-ups here report
  // whether they change them; without one nothing is asked of them.
  bool rewritten = false;
  bool* const report = searched && cleaned ? &rewritten : nullptr;
  if (ops.has(S::Cleanup) && !(cleaned && cleaned->cleanup_changed_nothing)) {
    auto r = cleanup_topology_in_place(w.topology, true, false, report);
    if (!r) return fail(SanitizeError::Cleanup{.stage = S::Cleanup, .source = std::move(r).error()});
  }
  if (ops.has(S::CleanupOrganometallics)) {
    auto r = cleanup_topology_in_place(w.topology, false, true, report);
    if (!r) return fail(SanitizeError::Cleanup{.stage = S::CleanupOrganometallics, .source = std::move(r).error()});
  }
  // Each clean-up validates what it leaves; without one the topology is checked here.
  if (!ops.has(S::Cleanup) && !ops.has(S::CleanupOrganometallics)) {
  }
  {
    auto r = assign_valences_of_valid(w.topology, ops.has(S::Properties), std::move(w.tables.spare_valence));
    if (!r) return fail(properties_stage_error(std::move(r).error()));
    w.valence = std::move(*r);
  }
  // The later passes take these values for the atoms the stages between leave as they are.
  std::optional<ValenceInputs> first_pass;
  if (ops.has(S::AdjustHs))
    first_pass.emplace(w.topology, w.valence, ops.has(S::Properties), std::move(w.tables.valence_words));
  const bool kept_search = ops.has(S::SymmRings) && report != nullptr && !rewritten && searched->fits(w.topology);
  const auto aromatic_bond = [](const model::Bond& b) {
    return b.is_aromatic || b.order == types::BondOrder::Aromatic;
  };
  const bool aromatic = ops.has(S::Kekulize) && std::ranges::any_of(w.topology.bonds(), aromatic_bond);
  bool kekulized = false;
  std::optional<AtomId> rounded;  // an atom whose aromatic count hid a multiple bond, checked at the end
  // Without the symmetrised search the step would find rings of its own and hand them on.
  if (ops.has(S::Kekulize) && ops.has(S::SymmRings) && !query && !kept_search) {
    QM_TRY(kekulized, kekulize_before_rings(w));
  }
  if (kept_search) {
    // The same search of the same ends and orders: it would find this state, and it warns of nothing.
    w.rings = std::move(*searched).take();
  } else if (ops.has(S::SymmRings)) {
    auto r = ring_info_of(w.topology);
    if (!r) return fail(SanitizeError::Rings{.stage = S::SymmRings, .source = std::move(r).error()});
    w.rings = std::move(*r);
  }
  if (ops.has(S::Kekulize)) {
    if (!kekulized) {
      // A step before the rings that decides nothing leaves the topology as it came.
      QM_TRY_VOID(kekulize_stage(w, ops.has(S::SymmRings), query, aromatic));
    }
    // The first check rounds an aromatic atom's half bonds away, which can hide an atom that is
    // over its valence in every Kekule form; the aromatic form perceived from it would then not
    // kekulize when read again. The Kekule form is checked whole.
    if (aromatic && ops.has(S::Properties)) {
      auto r = assign_valences_of_valid(w.topology, true);
      if (!r) return fail(properties_stage_error(std::move(r).error()));
      rounded = rounded_multiple_bond(w.topology, w.valence, *r);
    }
  }
  if (ops.has(S::FindRadicals)) QM_TRY_VOID(radicals_stage(w));
  if (ops.has(S::SetAromaticity)) QM_TRY_VOID(aromaticity_stage(w, query));
  if (ops.has(S::SetConjugation)) {
    // The flags are all the stage writes, and no flag bears on the topology's validity.
    // The aromaticity's counts hold for its own rewrite and the same rows, which nothing has changed since.
    ConjugatedFlags& flags = w.tables.conjugated;
    auto r = assign_conjugation_of_valid(w.topology, w.valence, w.tables.pi_electrons, flags, w.rows_checked);
    if (!r) return fail(SanitizeError::Conjugation{.stage = S::SetConjugation, .source = std::move(r).error()});
    w.rows_checked = true;
    for (std::uint64_t b = 0; b < w.topology.bond_count(); ++b)
      w.topology.mutable_bond_field(BondId{b}, &model::Bond::is_conjugated) = flags[b] != 0;
  }
  if (ops.has(S::SetHybridization)) QM_TRY_VOID(hybridization_stage(w));
  if (ops.has(S::CleanupAtropisomers)) QM_TRY_VOID(atropisomer_stage(w));
  if (ops.has(S::CleanupChirality)) {
    auto r = cleanup_chirality_in_place(w.topology, w.valence, w.rings ? &*w.rings : nullptr);
    if (!r)
      return fail(SanitizeError::Chirality{.stage = S::CleanupChirality,
                                           .source = errors::Box<errors::StereoError>(std::move(r).error())});
  }
  // The properties stage's strict rows come out of the hydrogen adjustment's pass when both run.
  std::optional<Result<ValenceRows, ValenceError>> checked;
  if (ops.has(S::AdjustHs)) {
    if (first_pass) first_pass->compare(w.topology);
    auto r = adjust_hydrogens_in_place(w.topology, w.valence, ops.has(S::Properties) ? &checked : nullptr,
                                       first_pass ? &*first_pass : nullptr);
    if (!r) return fail(SanitizeError::AdjustHs{.stage = S::AdjustHs, .source = std::move(r).error()});
    // The rows replaced leave their storage for the next molecule's first pass.
    std::swap(w.valence, *r);
    w.tables.spare_valence = std::move(*r);
    w.rows_checked = false;
    if (first_pass) {
      w.tables.valence_words = std::move(*first_pass).take_storage();
      first_pass.reset();
    }
  }
  if (ops.has(S::Properties)) {
    auto r = checked ? std::move(*checked) : assign_valences_of_valid(w.topology, true);
    if (!r) return fail(properties_stage_error(std::move(r).error()));
    w.valence = std::move(*r);
  }

  if (rounded && ops.has(S::SetAromaticity)) QM_TRY_VOID(check_aromatic_form_kekulizes(w.topology, *rounded));

  SanitizeOutcome out{.aromatic_ring_count = w.aromatic_ring_count,
                      .ring_info = std::move(w.rings),
                      .topology = {},
                      .checked_valences = {},
                      .lenient_valences = {}};
  if (hand_out) out.topology = std::move(w.topology);
  if (ops.has(S::Properties)) {
    out.checked_valences = std::move(w.valence);
  } else {
    out.lenient_valences = std::move(w.valence);
  }
  return out;
}

}  // namespace

Result<std::vector<types::Hybridization>, SanitizeError> hybridization_rows_for_atropisomers(
    const Topology& topology, const std::vector<types::Hybridization>* assigned) {
  const std::span<const model::Atom> atoms = topology.atoms();
  if (atoms.empty()) return std::vector<types::Hybridization>{};
  const auto own = [](std::span<const model::Atom> rows) {
    std::vector<types::Hybridization> h(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) h[i] = rows[i].properties.hybridization;
    return h;
  };
  if (atoms.front().properties.hybridization != types::Hybridization::Unspecified) {
    std::vector<types::Hybridization> rows = own(atoms);
    if (assigned && *assigned == rows) return *assigned;
    return rows;
  }
  QM_TRY(const SanitizeOutcome nested,
         sanitize_topology(topology, SanitizeOperations::none() | S::SetConjugation | S::SetHybridization));
  return own(nested.topology.atoms());
}

}  // namespace quillmere::core
