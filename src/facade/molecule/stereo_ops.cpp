// Stereo perception operations: potential stereo with its clean-up proof and pending molecule, and
// chiral tags from a 3D conformer with its structure-tag proof.
#include "quillmere/facade/molecule/stereo_ops.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "runtime/op_errors.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/potential_stereo_search.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {
namespace {

namespace e = op_errors;
using errors::RingError;
using errors::ValenceError;
using types::BondStereo;

// Runs two stereo perceptions on a checked-out topology and proves what they left unchanged. Both
// compute valence rows, check the shape of the answer, install the new topology, clear one set of
// derived-state bits and then preserve the other set through a callback that compares the current
// blocks with the source. The callbacks read the context's current blocks, so the installs and the
// clearing have to come first. Potential stereo drives a context of its own and can turn it into a
// cleaned molecule, while chiral tagging is a body handed to the copying and in-place runners.
constexpr DerivedState k_stereo_preserved{0x2f};
// The two masks share no bit and together fill the low eight: 0x2f | 0xd0 is 0xff and 0x2f & 0xd0
// is 0. A bit moved into one mask has to leave the other, or the operations would clear a state
// and then claim to preserve it.
constexpr DerivedState k_stereo_cleared{0xd0};

template <class Inner>
errors::Box<Inner> stereo_boxed(Inner inner) {
  return errors::Box<Inner>(std::move(inner));
}

OperationError stereo_valence_error(ValenceError error) {
  return OperationError::Valence{stereo_boxed(std::move(error))};
}

OperationError stereo_algorithm_result(const MoleculeOpSpec& s, std::string_view field, std::uint64_t actual,
                                       std::uint64_t expected) {
  return OperationError::InvalidAlgorithmResult{
      .operation = s.method, .field = field, .actual = actual, .expected = expected};
}

// A block the operation never wrote is the source block itself; identity decides, so a NaN
// coordinate the operation never touched cannot fail a proof.
template <class T>
bool stereo_same_block(const T* current, const std::shared_ptr<const T>& source) {
  // The pointer test short-circuits the value comparison. A block that was copied and put back
  // with equal content still passes, through the second test.
  return current == source.get() || *current == *source;
}

// The rows are computed from the topology passed in, not read from the derived cache, so they
// describe the working copy the perception is about to use.
Result<core::ValenceRows, OperationError> stereo_valence_rows(const Topology& topology) {
  auto rows = core::assign_valences(core::ValenceGraph(topology), false);
  if (!rows) return fail(stereo_valence_error(std::move(rows).error()));
  return *std::move(rows);
}

// ---- Potential stereo ---------------------------------------------------------------------------

Result<void, OperationError> stereo_cleanup_holds(const OpContext& ctx, DerivedState) {
  const MoleculeOpSpec& s = ctx.spec();
  QM_TRY(const Topology* result, ctx.view_topology());
  const MoleculeBlocks& src = ctx.source().blocks();
  const Topology& source = *src.topology;
  const auto failed = [&] {
    return fail(e::derived_effect(s, "preserve", k_stereo_preserved, "stereo-cleanup proof failed"));
  };
  // Equal counts are a precondition for the loops below, which index the result by the source's
  // atom and bond numbers.
  if (result->atom_count() != source.atom_count() || result->bond_count() != source.bond_count()) return failed();

  // Put the source's stereo back into a copy of the result; what is left must be the source.
  model::TopologyEdit restoring(result->clone());
  // The tag and the permutation are the atom fields the clean-up may change, so they are
  // overwritten with the source's values. Any other difference, such as a changed element, stays
  // in the copy and makes the final comparison fail.
  for (std::uint64_t i = 0; i < source.atom_count(); ++i) {
    model::AtomProperties& p = restoring.atom(AtomId{i}).properties;
    p.chiral_tag = source.atoms()[i].properties.chiral_tag;
    p.set_chiral_permutation(source.atoms()[i].properties.chiral_permutation());
  }
  for (std::uint64_t i = 0; i < source.bond_count(); ++i) {
    const model::Bond& from = source.bonds()[i];
    model::Bond& to = restoring.bond(BondId{i});
    to.direction = from.direction;
    // The reference atoms are restored before the stereo value because Cis and Trans depend on
    // them. A source list of any size other than two is written as empty, which also removes a
    // pair the clean-up may have added.
    if (from.stereo_atoms().size() == 2) {
      to.set_stereo_atoms(from.stereo_atoms());
    } else {
      to.set_stereo_atoms({});
    }
    // A Cis or Trans bond needs its two reference atoms. If the source has such a bond with an
    // empty list, the proof stops here with its own message instead of writing a stereo value that
    // has nothing to refer to.
    if ((from.stereo == BondStereo::Cis || from.stereo == BondStereo::Trans) && to.stereo_atoms().size() != 2) {
      return fail(
          e::derived_effect(s, "preserve", k_stereo_preserved, "source stereo could not be restored for proof"));
    }
    to.stereo = from.stereo;
  }
  // Committing consumes the edit and can fail. A failure counts as a failed proof, since there is
  // then no restored topology to compare.
  auto restored = std::move(restoring).commit();
  if (!restored)
    return fail(e::derived_effect(s, "preserve", k_stereo_preserved, "source stereo could not be restored for proof"));
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  // Validity bits outside the preserved mask are ignored: a source value of 0xff and a current
  // value of 0x2f both mask to 0x2f and agree, although the operation has cleared the upper bits.
  const bool same =
      *restored == source && stereo_same_block(coordinates, src.coordinates) &&
      stereo_same_block(properties, src.properties) &&
      (derived->validity_bit & k_stereo_preserved) == (src.derived_cache->validity_bit & k_stereo_preserved);
  if (!same) return failed();
  return {};
}

}  // namespace

// Needs the installed topology and a context that is not sealed yet, so potential stereo calls it
// before sealing the pending molecule.
Result<void, OperationError> prove_stereo_cleanup(OpContext& ctx) {
  QM_TRY_VOID(ctx.check_not_sealed());
  return ctx.preserve_derived_states(k_stereo_preserved, &stereo_cleanup_holds);
}

Result<PotentialStereoReport, OperationError> potential_stereo_with_params(const Molecule& molecule,
                                                                           const core::PotentialStereoParams& params) {
  const MoleculeOpSpec& spec = k_spec_potential_stereo_with_params;
  QM_TRY(Molecule source, read_descriptor_query_cache(molecule, keeps_descriptor_cache(spec), spec.method));
  // The context lives in a slot of its own: finalising the cleaned molecule takes it from there.
  auto ctx = std::make_unique<OpContext>(spec, std::move(source));

  // The source topology stays reachable through the context while the search works on this
  // checkout; the proof later compares the two.
  QM_TRY(Topology working, ctx->checkout_topology());
  QM_TRY(core::ValenceRows valence, stereo_valence_rows(working));
  auto rings = core::compute_ring_info(core::RingGraphView::of(working), false);
  if (!rings) return fail(OperationError::Rings{stereo_boxed(std::move(rings).error())});

  auto found = core::find_potential_stereo(working, valence, *rings, params);
  if (!found) return fail(OperationError::PotentialStereo{stereo_boxed(std::move(found).error())});
  core::PotentialStereoResult& report = *found;
  // Ranks are read by atom position, so there must be one for each atom of the working topology.
  if (report.atom_ranks.size() != working.atom_count()) {
    return fail(stereo_algorithm_result(spec, "atom-rank", report.atom_ranks.size(), working.atom_count()));
  }
  // The clean flag and the presence of a cleaned topology must agree both ways. A missing one is
  // reported as 0 against 1, an unrequested one as 1 against 0.
  if (params.clean && !report.cleaned_molecule) return fail(stereo_algorithm_result(spec, "cleaned-topology", 0, 1));
  if (!params.clean && report.cleaned_molecule)
    return fail(stereo_algorithm_result(spec, "unexpected-cleaned-topology", 1, 0));

  // Without clean-up the checked-out topology itself goes back, so the same installs and proof run
  // in both modes.
  Topology installed = params.clean ? *std::move(report.cleaned_molecule) : std::move(working);
  QM_TRY_VOID(ctx->install_topology(std::move(installed)));
  // Clearing comes before the proof, which covers the complementary bits and expects them to match
  // the source's.
  QM_TRY_VOID(ctx->clear_derived_states(k_stereo_cleared));
  QM_TRY_VOID(prove_stereo_cleanup(*ctx));
  QM_TRY_VOID(ctx->check_cip_state_contract());

  PotentialStereoReport out;
  // The report's parts are moved out one by one. The cleaned topology may already have been moved
  // from above, and it is not read again.
  out.stereo = std::move(report.stereo);
  out.atom_ranks = std::move(report.atom_ranks);
  out.ring_relations = std::move(report.ring_relations);
  // Sealing has to come before finalising, which takes the pending molecule and the context slot.
  // The result goes into the report beside the stereo data.
  if (params.clean) {
    QM_TRY(PendingMolecule pending, seal_pending_molecule(*ctx));
    QM_TRY(Molecule cleaned, finalize_pending_molecule(ctx, std::move(pending)));
    out.cleaned_molecule = std::move(cleaned);
  }
  // Without clean-up the context only proved the search left the molecule alone; it is dropped.
  return out;
}

// ---- Chiral tags from structure -----------------------------------------------------------------

namespace {

// The atom properties the tag perception writes besides the tag and the permutation.
constexpr std::string_view k_structure_tag_keys[] = {model::keys::k_chiral_permutation,
                                                     model::keys::k_non_explicit_3d_chirality};

// Builds the atom the source would become if just the permitted fields changed, then compares it
// with the real one. The caller must have checked that the atom counts match. False means a
// forbidden difference, while an error means a property could not be written.
Result<bool, OperationError> stereo_tag_atoms_hold(const Topology& result, const Topology& source) {
  for (std::uint64_t i = 0; i < source.atom_count(); ++i) {
    const model::Atom& after = result.atoms()[i];
    model::Atom expected = source.atoms()[i];
    expected.properties.chiral_tag = after.properties.chiral_tag;
    expected.properties.set_chiral_permutation(after.properties.chiral_permutation());
    // The result decides for each key. If it holds a value, the expected atom gets that value; if
    // not, the key is removed. A key that was added, changed or dropped by the perception
    // therefore does not count as a difference.
    for (std::string_view key : k_structure_tag_keys) {
      auto written = [&]() -> Result<void, errors::MoleculePropertyError> {
        if (const model::PropertyValue* value = after.properties.props.get(key)) {
          return expected.properties.props.insert(model::PropertyText(key), *value);
        }
        return expected.properties.props.remove(key);
      }();
      if (!written)
        return fail(OperationError::AtomProperty{model::to_atom_property_error(std::move(written).error())});
    }
    if (after.id != expected.id || after.element != expected.element || !(after == expected)) return false;
  }
  return true;
}

}  // namespace

Result<void, OperationError> structure_tag_proof(const OpContext& ctx, DerivedState) {
  const MoleculeOpSpec& s = ctx.spec();
  QM_TRY(const Topology* result, ctx.view_topology());
  const MoleculeBlocks& src = ctx.source().blocks();
  const Topology& source = *src.topology;
  const auto failed = [&] {
    return fail(e::derived_effect(s, "preserve", k_stereo_preserved, "structure-tag-assignment proof failed"));
  };
  // The count check protects the atom comparison, which indexes the result by the source's size.
  if (result->atom_count() != source.atom_count()) return failed();
  QM_TRY(const bool atoms_hold, stereo_tag_atoms_hold(*result, source));
  if (!atoms_hold) return failed();
  // Tag perception writes atoms alone, so bonds must equal the source exactly; the clean-up proof,
  // in contrast, first restores bond direction and stereo.
  if (result->bond_count() != source.bond_count() || !std::ranges::equal(result->bonds(), source.bonds()))
    return failed();
  if (!model::substance_groups_eq(result->substance_groups(), source.substance_groups()) ||
      !model::stereo_groups_eq(result->stereo_groups(), source.stereo_groups()) ||
      !adjacency_eq(result->adjacency(), source.adjacency())) {
    return failed();
  }
  // The body materialises the properties only to remove "_StereochemDone".
  PropertiesBlock expected = src.properties->clone();
  // A Working slot shows that the body checked the properties out, so the key is dropped from the
  // expected block too. In any other state the current properties must still equal the source's,
  // key included.
  if (ctx.properties_state() == SlotState::Working) {
    if (auto removed = expected.props.remove(model::keys::k_stereochem_done); !removed) {
      return fail(OperationError::InvalidProperty{std::move(removed).error()});
    }
  }
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  // The expected properties are a fresh clone, so pointer identity cannot settle that comparison
  // and the blocks are compared by content. Coordinates can still pass by identity.
  const bool same =
      stereo_same_block(coordinates, src.coordinates) && properties_blocks_eq(*properties, expected) &&
      (derived->validity_bit & k_stereo_preserved) == (src.derived_cache->validity_bit & k_stereo_preserved);
  if (!same) return failed();
  return {};
}

Result<void, OperationError> assign_chiral_tags_from_structure_impl(OpContext& ctx, std::int32_t conformer_id,
                                                                    bool replace_existing_tags) {
  const MoleculeOpSpec& s = ctx.spec();
  // Topology needs write access because it is replaced, whereas coordinates are just viewed, so
  // either read or write access is enough for them.
  if (!s.access.write.contains(k_block_topology)) return fail(e::access_denied(s, "topology"));
  QM_TRY(Topology working, ctx.checkout_topology());
  if (!(s.access.read | s.access.write).contains(k_block_coordinates)) return fail(e::access_denied(s, "coordinates"));
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  QM_TRY(const core::ValenceRows valence, stereo_valence_rows(working));

  // The conformer the perception must report: none without 3D conformers or without one of the
  // requested id. Such a request is run as the molecule without conformers it amounts to, so it
  // keeps the tags instead of failing.
  const std::span<const model::Conformer3D> all = coordinates->conformers_3d;
  const model::Conformer3D* expected = nullptr;
  // A negative id means the first conformer. With ids 4 and 7, -1 selects 4, 7 selects the second
  // and 5 selects none, which leaves the pointer null. If ids repeat, the first match wins.
  if (conformer_id < 0) {
    if (!all.empty()) expected = &all.front();
  } else {
    for (const model::Conformer3D& c : all) {
      if (c.id == static_cast<std::uint64_t>(conformer_id)) {
        expected = &c;
        break;
      }
    }
  }
  // When a conformer was found the whole list is offered, and the perception makes its own choice
  // by id. The checks below compare that choice with the one made here.
  const std::span<const model::Conformer3D> offered = expected ? all : std::span<const model::Conformer3D>{};
  auto tagged = core::assign_chiral_tags_from_structure(working, offered, valence, conformer_id, replace_existing_tags);
  if (!tagged) return fail(OperationError::Stereo{stereo_boxed(std::move(tagged).error())});

  // The error's numbers cannot express an absent id, so all ones stands for it in the message.
  constexpr std::uint64_t k_none = ~std::uint64_t{0};
  const bool clear = tagged->ran_3d;
  if (!expected) {
    if (tagged->conformer_id)
      return fail(stereo_algorithm_result(s, "selected-conformer-id", *tagged->conformer_id, k_none));
    if (clear) return fail(stereo_algorithm_result(s, "clear-stereochem-done", 1, 0));
  } else {
    // An empty optional compares unequal to a real id, so a perception that reports no conformer
    // is caught here as well.
    if (tagged->conformer_id != expected->id) {
      return fail(
          stereo_algorithm_result(s, "selected-conformer-id", tagged->conformer_id.value_or(k_none), expected->id));
    }
    // Whether the perception ran in 3D must match the chosen conformer's flag. For a conformer
    // with is_3d false, clear must be false and the properties stay as they were.
    if (clear != expected->is_3d)
      return fail(stereo_algorithm_result(s, "clear-stereochem-done", clear, expected->is_3d));
  }
  // The counts are checked before the install, so a result of the wrong size does not replace the
  // context's topology.
  if (tagged->topology.atom_count() != working.atom_count()) {
    return fail(stereo_algorithm_result(s, "atom", tagged->topology.atom_count(), working.atom_count()));
  }
  if (tagged->topology.bond_count() != working.bond_count()) {
    return fail(stereo_algorithm_result(s, "bond", tagged->topology.bond_count(), working.bond_count()));
  }
  QM_TRY_VOID(ctx.install_topology(std::move(tagged->topology)));

  if (clear) {
    // The properties are checked out in this branch alone, because the proof takes a Working slot
    // as the sign that the key was removed.
    QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
    auto removed = properties.props.remove(model::keys::k_stereochem_done);
    // The block is put back before the removal is tested, so a failed removal does not leave the
    // context without its properties.
    QM_TRY_VOID(ctx.install_properties(std::move(properties)));
    if (!removed) return fail(OperationError::InvalidProperty{std::move(removed).error()});
  }
  QM_TRY_VOID(ctx.clear_derived_states(k_stereo_cleared));
  // This has to follow the installs and the clearing, since the proof reads the blocks and
  // validity bits as they stand at this point.
  QM_TRY_VOID(ctx.preserve_derived_states(k_stereo_preserved, &structure_tag_proof));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_chiral_tags_from_structure_with_params(const Molecule& molecule,
                                                                             std::int32_t conformer_id,
                                                                             bool replace_existing_tags) {
  // The copying and in-place entry points share one spec and one body, so a change to the body
  // affects both.
  return run_operation(molecule, k_spec_with_chiral_tags_from_structure_with_params, [&](OpContext& ctx) {
    return assign_chiral_tags_from_structure_impl(ctx, conformer_id, replace_existing_tags);
  });
}

Result<void, OperationError> assign_chiral_tags_from_structure_with_params_(Molecule& receiver,
                                                                            std::int32_t conformer_id,
                                                                            bool replace_existing_tags) {
  return run_operation_in_place(receiver, k_spec_with_chiral_tags_from_structure_with_params, [&](OpContext& ctx) {
    return assign_chiral_tags_from_structure_impl(ctx, conformer_id, replace_existing_tags);
  });
}

}  // namespace quillmere::facade
