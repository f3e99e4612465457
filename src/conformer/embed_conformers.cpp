// The embedding driver: checks, fragments, per-fragment chemistry, bounds and stereo records, the
// worker runs and the collection of the accepted conformers.
#include "quillmere/conformer/embed_conformers.hpp"
#include "quillmere/conformer/pruning.hpp"

#include <chrono>
#include <limits>
#include <optional>

#include "quillmere/conformer/embed_run.hpp"
#include "quillmere/conformer/embedding_bounds.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/hydrogens/fragments.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/forcefields/uff/builder.hpp"
#include "quillmere/model/property_keys.hpp"
#include "torsion_step.hpp"

namespace quillmere::conformer {

namespace {

// Smoothing is the one kind singled out; any other falls through to the atropisomer text and uses
// its bond index.
std::string preparation_text(const PreparationWarning& warning) {
  if (warning.kind == PreparationWarning::Kind::TriangleSmoothingFailed)
    return "Could not triangle bounds smooth molecule.";
  return "Atropisomer bond stereochemistry not used for bond " + std::to_string(warning.bond) +
         ", which does not have two exo substituents on at least one side.";
}

EmbedWarning plain(EmbedWarning::Kind kind) { return EmbedWarning{kind, {}, {}}; }

// Fragments of a salt or mixture are embedded each about its own origin; laid side by side along
// x with a gap, so that the conformer does not put atoms of two fragments on top of each other.
void separate_fragments(model::Conformer3D& conformer, std::span<const std::uint32_t> atom_fragment,
                        std::uint32_t fragments) {
  // A single fragment keeps its coordinates unchanged.
  if (fragments < 2) return;
  constexpr double k_gap = 3.0;
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Infinite starting values let the first atom of each fragment set both limits, and leave a
  // fragment without atoms recognisable.
  std::vector<double> low(fragments, inf);
  std::vector<double> high(fragments, -inf);
  for (std::size_t a = 0; a < atom_fragment.size(); ++a) {
    low[atom_fragment[a]] = std::min(low[atom_fragment[a]], conformer.coords[a].x);
    high[atom_fragment[a]] = std::max(high[atom_fragment[a]], conformer.coords[a].x);
  }
  std::vector<double> shift(fragments, 0.0);
  double edge = high[0];
  for (std::uint32_t f = 1; f < fragments; ++f) {
    // A fragment without atoms still has an infinite low end, which would otherwise make its shift
    // and the running edge infinite.
    if (low[f] == inf) continue;
    // Fragment 0 stays in place and each later one starts 3 beyond the edge so far. If fragment 0
    // spans -2 to 2 and fragment 1 spans -1 to 1.5, the shift is 2 + 3 + 1 = 6, which puts it at 5
    // to 7.5 and moves the edge to 7.5.
    shift[f] = edge + k_gap - low[f];
    edge = high[f] + shift[f];
  }
  for (std::size_t a = 0; a < atom_fragment.size(); ++a) conformer.coords[a].x += shift[atom_fragment[a]];
}

// The deadline passed: one `Timeout` against the caller's counters.
Result<void, EmbeddingError> record_timeout_failure(EmbedParams& params) {
  EmbedFailureCounts counts;
  // The counters are moved out and back again before returning, so the caller keeps them even when
  // counting fails.
  counts.counters = std::move(params.failures);
  auto counted =
      record_embedding_failure(params.track_failures, counts, static_cast<std::size_t>(EmbedFailureKind::Timeout));
  params.failures = std::move(counts.counters);
  return counted;
}

// Owns its topology and properties, so each piece stays valid for the whole fragment loop, whether
// it came from a split or is a copy of the whole molecule.
struct FragmentInput {
  model::Topology topology;
  model::PropertyStore properties;
};

}  // namespace

// Two kinds carry data of their own, a notice or a preparation record; the rest have fixed texts.
// The empty string after the switch covers a value outside the enumeration.
std::string embed_warning_text(const EmbedWarning& warning) {
  switch (warning.kind) {
    case EmbedWarning::Kind::HydrogenRemoval:
      return warning.notice;
    case EmbedWarning::Kind::ImplicitHydrogens:
      return "Molecule does not have explicit Hs. Consider calling AddHs()";
    case EmbedWarning::Kind::CoordMapWithFragments:
      return "Constrained conformer generation (via the coordMap argument) does not work with molecules that have "
             "multiple fragments.";
    case EmbedWarning::Kind::BoundsMatWithFragments:
      return "Conformer generation using a user-provided boundsMat does not work with molecules that have multiple "
             "fragments. The boundsMat will be ignored.";
    case EmbedWarning::Kind::Preparation:
      return preparation_text(warning.preparation);
    case EmbedWarning::Kind::Interrupted:
      return "Interrupted, cancelling conformer generation";
  }
  return {};
}

// With no conformer kept the numbering starts at 0. The largest possible id is refused because
// adding one would wrap round to 0 and repeat an id.
Result<std::uint64_t, EmbeddingError> next_conformer_id(std::optional<std::uint64_t> largest) {
  if (!largest) return std::uint64_t{0};
  if (*largest == std::numeric_limits<std::uint64_t>::max())
    return fail(EmbeddingError::Input{"conformer id exceeds model range"});
  return *largest + 1;
}

Result<EmbedOutcome, EmbeddingError> embed_conformers(const model::Topology& topology,
                                                      const model::CoordinateBlock& coordinates,
                                                      const model::PropertyStore& properties, std::uint32_t num_confs,
                                                      EmbedParams& params) {
  using clock = std::chrono::steady_clock;
  Deadline deadline;
  if (params.timeout != 0) {
    const auto now = clock::now();
    // The room left on the clock is compared instead of the sum, because the addition itself could
    // overflow.
    if (clock::time_point::max() - now < std::chrono::seconds(params.timeout))
      return fail(EmbeddingError::Input{"embedding deadline exceeds monotonic clock range"});
    deadline = now + std::chrono::seconds(params.timeout);
  }
  // One zeroed counter per failure kind, set under the shared mutex. The guard is released at the
  // end of this block, well before the workers start.
  if (params.track_failures) {
    auto guard = embedding_failure_mutex().lock();
    if (!guard) return fail(EmbeddingError::Input{"embedding failure mutex poisoned"});
    params.failures.assign(k_embed_failure_kinds, 0);
  }
  const std::uint64_t atoms = topology.atom_count();
  if (atoms == 0) return fail(EmbeddingError::Input{"molecule has no atoms"});
  if (params.et_version != 1 && params.et_version != 2)
    return fail(EmbeddingError::Input{
        "Only version 1 and 2 of the experimental torsion-angle preferences (ETversion) supported"});
  if (auto valid = coordinates.validate(atoms); !valid)
    return fail(EmbeddingError::Coordinates{std::move(valid).error()});
  auto valence = core::assign_valences_checked(topology);
  if (!valence) return fail(EmbeddingError::Valence{std::move(valence).error()});

  EmbedOutcome outcome;
  // Existing conformers are not touched here, as the coordinates are const; this flag passes the
  // request on to whoever applies the outcome.
  outcome.clear_existing = params.clear_confs;
  auto unrepresented = forcefields::needs_explicit_hydrogens(topology, valence->implicit_hydrogens);
  if (!unrepresented)
    return fail(EmbeddingError::Hydrogens{
        errors::Box(errors::MissingExplicitHydrogensError{std::move(unrepresented).error()})});
  // Hydrogens that are not in the graph lead to a warning only, and the embedding goes on without
  // them.
  if (*unrepresented) outcome.warnings.push_back(plain(EmbedWarning::Kind::ImplicitHydrogens));

  // One slot per requested conformer, sized for the whole molecule, so that each fragment's run
  // can fill in its own atoms. The ids set here are provisional and are replaced when a conformer
  // is accepted.
  std::vector<model::Conformer3D> slots(num_confs);
  for (std::uint32_t i = 0; i < num_confs; ++i) {
    slots[i].id = i;
    slots[i].coords.assign(atoms, model::Point3D{});
    slots[i].is_3d = true;
  }
  // Slots count as successful until a run says otherwise. The flags are shared by all fragments,
  // so only a conformer for which no fragment failed is collected at the end.
  std::vector<std::uint8_t> success(num_confs, 1);
  model::CoordinateBlock view = coordinates;
  if (params.clear_confs) {
    view.conformers_3d.clear();
    // The recorded order of conformers must not list 3D entries that were just cleared from the
    // copy.
    if (view.source_conformer_order) std::erase(*view.source_conformer_order, model::CoordinateDimension::ThreeD);
  }

  // Ctrl-C is heard from here on, while the bounds of a large molecule are smoothed as well as
  // during the attempts.
  const EmbeddingInterruptScope interrupts;
  if (!interrupts.installed()) return fail(EmbeddingError::Input{"cannot install embedding SIGINT handler"});

  // Fragments, each with its atoms in the whole molecule.
  std::vector<FragmentInput> fragments;
  // Without a split all atoms belong to fragment 0, even when the molecule has several
  // disconnected parts.
  std::vector<std::uint32_t> atom_fragment(atoms, 0);
  if (params.embed_fragments_separately) {
    auto split = core::split_fragments(topology, view, properties);
    if (!split)
      return fail(EmbeddingError::Fragments{errors::Box(errors::MoleculeFragmentsError{std::move(split).error()})});
    for (std::size_t f = 0; f < split->size(); ++f) {
      core::MoleculeFragment& piece = (*split)[f];
      // Maps whole-molecule atoms to their fragment; the runs and `separate_fragments` both use
      // this table.
      for (const std::uint64_t a : piece.source_atoms)
        if (a < atoms) atom_fragment[a] = static_cast<std::uint32_t>(f);
      fragments.push_back(FragmentInput{std::move(piece.topology), std::move(piece.properties)});
    }
  } else {
    fragments.push_back(FragmentInput{topology, properties});
  }
  const auto fragment_count = static_cast<std::uint32_t>(fragments.size());

  // The parameters the runs see: the coordinate map only when the molecule is one piece, and
  // the caller's attempt limit and basin threshold for every fragment rather than the values
  // the previous fragment's run settled on.
  EmbedParams run_params = params;
  // Stays empty unless a map is given and the molecule is one piece, because the map's indices
  // refer to the whole molecule.
  std::vector<std::uint8_t> fixed_atoms;
  if (params.coord_map) {
    if (fragment_count < 2) {
      fixed_atoms.assign(atoms, 0);
      for (const auto& entry : *params.coord_map) {
        if (entry.first < 0 || static_cast<std::uint64_t>(entry.first) >= atoms)
          return fail(EmbeddingError::Input{"constrained atom index out of range"});
        fixed_atoms[static_cast<std::uint64_t>(entry.first)] = 1;
      }
    } else {
      outcome.warnings.push_back(plain(EmbedWarning::Kind::CoordMapWithFragments));
      // Only the working copy loses the map; the caller's parameters keep theirs. The bounds
      // matrix below is treated the same way.
      run_params.coord_map.reset();
    }
  }
  if (fragment_count >= 2 && params.bounds_mat) {
    outcome.warnings.push_back(plain(EmbedWarning::Kind::BoundsMatWithFragments));
    run_params.bounds_mat.reset();
  }
  // Saved before the first run, because each run may overwrite these two fields in the working
  // copy.
  const std::uint32_t caller_max_iterations = params.max_iterations;
  const double caller_basin_thresh = params.basin_thresh;
  // Copies the counters and the settled limits back to the caller, and has to run on each way out
  // of the loop below. It must come before `record_timeout_failure`, which adds to the caller's
  // counters: afterwards it would overwrite that count with the old values.
  auto hand_back = [&] {
    params.failures = run_params.failures;
    params.max_iterations = run_params.max_iterations;
    params.basin_thresh = run_params.basin_thresh;
  };

  // Each fragment gets its own chemistry, bounds and stereo records, with atom indices local to
  // the fragment. The slots and success flags carry the results from one fragment to the next.
  for (std::uint32_t f = 0; f < fragment_count; ++f) {
    FragmentInput& piece = fragments[f];
    const model::Topology& mol = piece.topology;
    auto fragment_valence = core::assign_valences_checked(mol);
    // The comma operator runs `hand_back` first and then returns the error, so the caller sees the
    // counters on failures too.
    if (!fragment_valence) return hand_back(), fail(EmbeddingError::Valence{std::move(fragment_valence).error()});
    auto rings = core::compute_ring_info(core::RingGraphView::of(mol), false);
    if (!rings) return hand_back(), fail(EmbeddingError::Rings{std::move(rings).error()});
    // The order is fixed by the data: conjugation needs the valences, and hybridization needs
    // both.
    auto conjugated = core::assign_conjugation(mol, *fragment_valence);
    if (!conjugated) return hand_back(), fail(EmbeddingError::Conjugation{std::move(conjugated).error()});
    auto hybridization = core::assign_hybridization(mol, *fragment_valence, *conjugated);
    if (!hybridization) return hand_back(), fail(EmbeddingError::Hybridization{std::move(hybridization).error()});

    // Made anew for each fragment, so no bond pairs, angles or torsion terms of the previous one
    // remain.
    EmbedWorkspace workspace;
    workspace.fixed_atoms = fixed_atoms;
    if (run_params.use_exp_torsion_angle_prefs || run_params.use_basic_knowledge) {
      auto prepared = detail::prepare_torsion_terms(mol, *rings, *fragment_valence, run_params, workspace);
      if (!prepared) return hand_back(), fail(std::move(prepared).error());
      // Cleared first so that the list ends up with exactly one number per atom, in atom order.
      workspace.atomic_numbers.clear();
      for (const model::Atom& atom : mol.atoms()) workspace.atomic_numbers.push_back(atom.element.atomic_number());
    }
    workspace.bounds_mat_force_scaling = run_params.bounds_mat_force_scaling;

    const std::uint64_t n = mol.atom_count();
    std::optional<BoundsMatrix> bounds;
    std::vector<PreparationWarning> preparation;
    // A matrix from the caller is used as it stands: no bounds are computed and no smoothing is
    // done in this branch.
    if (fragment_count < 2 && run_params.bounds_mat) {
      if (run_params.bounds_mat->dimension() != n)
        return hand_back(), fail(EmbeddingError::Input{
                                "size of boundsMat provided does not match the number of atoms in the molecule."});
      // With a ready matrix the bounds preparation does not run, so the bonded pairs and angles
      // are collected separately here.
      collect_bonds_and_angles(mol, workspace.bond_pairs, workspace.angle_triples);
      bounds = *run_params.bounds_mat;
    } else {
      auto created = BoundsMatrix::create(n);
      if (!created) return hand_back(), fail(EmbeddingError::Bounds{std::move(created).error()});
      bounds = *std::move(created);
      reset_bounds_matrix(*bounds);
      const BoundsInput input{mol, *rings, *fragment_valence, *hybridization, *conjugated};
      auto ready = prepare_embedding_bounds(input, *bounds, run_params, workspace, preparation, deadline);
      if (!ready) return hand_back(), fail(std::move(ready).error());
      if (*ready == BoundsReady::Stopped) {
        // Smoothing the bounds of a large molecule is stopped as the attempts are: past the
        // deadline the call times out, on an interrupt it is cancelled.
        hand_back();
        // The interrupt is tested before the timeout, so when both hold the call reports a
        // cancellation and counts no timeout.
        if (embedding_interrupted()) {
          outcome.warnings.push_back(plain(EmbedWarning::Kind::Interrupted));
          return outcome;
        }
        QM_TRY_VOID(record_timeout_failure(params));
        // A single -1 marks a timeout in the id list, and the outcome holds no conformers. An
        // interrupt adds no id, only its warning.
        outcome.conf_ids.push_back(-1);
        return outcome;
      }
      // Bounds that cannot be smoothed are not an error: the call returns no conformers, with the
      // reasons as warnings. They are copied here because the later loop that does so is not
      // reached.
      if (*ready == BoundsReady::NotSmoothed) {
        for (const PreparationWarning& w : preparation)
          outcome.warnings.push_back(EmbedWarning{EmbedWarning::Kind::Preparation, {}, w});
        hand_back();
        return outcome;
      }
    }

    // Declared outside the branch because `perceived` may point to it for the rest of this round.
    model::Topology stereo_topology;
    const model::Topology* perceived = &mol;
    // When the property is present the stereo marks in the topology are taken as they are;
    // otherwise they are assigned on a new topology and `mol` stays unchanged.
    if (piece.properties.get(model::keys::k_stereochem_done) == nullptr) {
      auto assigned = core::assign_stereochemistry_with_flags(mol, *fragment_valence, *rings, false, false);
      if (!assigned) return hand_back(), fail(EmbeddingError::Stereo{errors::Box(std::move(assigned).error())});
      stereo_topology = *std::move(assigned);
      perceived = &stereo_topology;
    }
    // A small cage's bridgeheads have one configuration between them: one left untagged beside a
    // tagged one is held to the configuration the cage gives it. Left free, a frame can turn it into
    // the cage and meet the tagged one only by distortion, and a reader of that frame gets another
    // molecule.
    model::Topology caged_topology;
    const auto open = core::cage_members_left_open(*perceived, fragment_valence->implicit_hydrogens, *rings);
    if (!open.empty()) {
      // Tags are written to a clone, since `perceived` may still be the fragment's own topology.
      caged_topology = perceived->clone();
      for (const auto& [atom, tag] : open)
        caged_topology.mutable_atom_field(atom, &model::AtomProperties::chiral_tag) = tag;
      perceived = &caged_topology;
    }
    // These records must come from `perceived` and not from `mol`, or the tags assigned above
    // would have no effect on the embedding.
    ChiralSets chiral_sets;
    ChiralSets tetrahedral_sets;
    std::vector<DoubleBondEnd> ends;
    std::vector<StereoDoubleBond> stereo_bonds;
    if (auto found =
            find_chiral_sets(*perceived, *rings, chiral_sets, tetrahedral_sets, run_params.coord_map, preparation);
        !found)
      return hand_back(), fail(std::move(found).error());
    if (auto found = find_double_bonds(*perceived, ends, stereo_bonds, run_params.coord_map); !found)
      return hand_back(), fail(std::move(found).error());
    // A member tagged here that has three neighbours (an amide nitrogen at a cage's bridgehead) may
    // lie almost flat, as the amide's torsions hold it: it keeps the cage's side, not the volume of
    // a pyramid, which no attempt of the ETKDG presets met for the caged lactam of the stereo corpus.
    for (auto& set : chiral_sets) {
      // A centre with three neighbours has itself as the fourth entry; sets with four real
      // neighbours keep their volume bounds.
      if (set->neighbors[3] != set->center) continue;
      // Only centres tagged by the cage step are loosened. Those that came with a tag keep the
      // full volume range.
      if (std::ranges::none_of(open, [&](const auto& o) { return types::index(o.first) == set->center; })) continue;
      ChiralSet flat = *set;
      // The bound nearer zero moves close to it while the sign is kept: a range of 5 to 100
      // becomes 0.05 to 100, and -100 to -5 becomes -100 to -0.05. The centre may be nearly flat
      // but cannot change sides.
      if (flat.volume_lower > 0.0)
        flat.volume_lower = 0.05;
      else
        flat.volume_upper = -0.05;
      // The sets are shared and const, so the changed copy replaces the pointer; any other holder
      // of the old set still sees the old bounds.
      set = std::make_shared<const ChiralSet>(flat);
    }
    // Runs after both the bounds and the chiral search, as each of them may add to this list.
    for (const PreparationWarning& w : preparation)
      outcome.warnings.push_back(EmbedWarning{EmbedWarning::Kind::Preparation, {}, w});

    // Bundles what the workers need for this fragment. The atom table together with f tells which
    // atoms of a slot belong to it, and the flag is true under the same condition that makes an
    // attempt run its fourth-dimension stage.
    const EmbedWorkContext context{success,
                                   slots,
                                   *bounds,
                                   chiral_sets,
                                   tetrahedral_sets,
                                   ends,
                                   stereo_bonds,
                                   workspace,
                                   atom_fragment,
                                   f,
                                   run_params.use_random_coords || !chiral_sets.empty(),
                                   *perceived};
    // Must be set again in each round, before the workers start.
    run_params.max_iterations = caller_max_iterations;
    run_params.basin_thresh = caller_basin_thresh;
    if (auto ran = run_embedding_workers(context, run_params, deadline); !ran)
      return hand_back(), fail(std::move(ran).error());
    // Tested after the workers return, since they do not say why they stopped. Past the deadline
    // the whole call counts as timed out, and slots that did succeed are dropped.
    if (deadline && clock::now() > *deadline) {
      hand_back();
      QM_TRY_VOID(record_timeout_failure(params));
      outcome.conf_ids.push_back(-1);
      return outcome;
    }
    if (embedding_interrupted()) {
      hand_back();
      outcome.warnings.push_back(plain(EmbedWarning::Kind::Interrupted));
      return outcome;
    }
  }
  // The normal way out of the loop hands back as well; nothing below changes the counters.
  hand_back();

  // Existing conformers count for pruning only when they stay.
  const std::span<const model::Conformer3D> existing =
      params.clear_confs ? std::span<const model::Conformer3D>{} : std::span(coordinates.conformers_3d);
  // Zero or a negative threshold turns pruning off, and the symmetry matches are then not computed
  // at all.
  const bool prune = params.prune_rms_thresh > 0.0;
  SelfMatches self_matches;
  if (prune) {
    // Matched on the whole molecule and not per fragment, because the comparison below uses
    // complete conformers.
    QM_TRY(self_matches, compute_self_matches(topology, properties, params));
    for (std::string& notice : self_matches.notices)
      outcome.warnings.push_back(EmbedWarning{EmbedWarning::Kind::HydrogenRemoval, std::move(notice), {}});
  }
  // Only conformers that stay are counted: with ids 0, 1 and 4 kept, the new ones begin at 5. When
  // the old ones are cleared, numbering starts at 0.
  std::optional<std::uint64_t> largest;
  for (const model::Conformer3D& c : existing) largest = std::max(largest.value_or(0), c.id);
  std::optional<std::uint64_t> next;
  for (std::uint32_t i = 0; i < num_confs; ++i) {
    if (success[i] == 0) continue;
    if (prune) {
      // Fragments have to be moved apart before the comparison, because the conformers accepted so
      // far already have theirs apart and the distances would not be comparable.
      separate_fragments(slots[i], atom_fragment, fragment_count);
      // Compares with the existing conformers and those accepted so far, so of two similar ones
      // the lower slot is kept and the result depends on slot order.
      QM_TRY(const bool far, is_far_from_kept_conformers(existing, outcome.conformers, slots[i].coords,
                                                         params.prune_rms_thresh, self_matches.lists));
      if (!far) continue;
    }
    // The first id is worked out when a conformer is actually accepted, so an exhausted id range
    // is no error for a call that yields none.
    if (!next) {
      QM_TRY(const std::uint64_t first, next_conformer_id(largest));
      next = first;
    }
    // The id list holds signed 32-bit values, so a larger id is refused before the cast below.
    if (*next > 2147483647u) return fail(EmbeddingError::Input{"conformer id exceeds source signed range"});
    model::Conformer3D& conformer = slots[i];
    // With pruning on this was already done above; a second pass would be needless work, so each
    // accepted conformer goes through it once.
    if (!prune) separate_fragments(conformer, atom_fragment, fragment_count);
    conformer.id = *next;
    outcome.conf_ids.push_back(static_cast<std::int32_t>(*next));
    // The slot is moved from and not read again; its id was set beforehand.
    outcome.conformers.push_back(std::move(conformer));
    // Increased on acceptance only, so failed or pruned slots leave no gaps: if slots 0 and 2 of
    // three are accepted, they get consecutive ids.
    ++*next;
  }
  return outcome;
}

}  // namespace quillmere::conformer
