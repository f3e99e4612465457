// Fragment SMILES driver: selection checks, the working copy's rings, valences and ranks, then one
// traversal per connected piece of the selection.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/write_fragment.hpp"

#include <algorithm>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::FragmentSmilesError;
using model::Topology;

// The stages run inside the piece loop all report through the one Writer alternative, while the
// steps before the loop each have an alternative of their own.
FragmentSmilesError writer_error(errors::SmilesWriteError e) { return FragmentSmilesError::Writer{std::move(e)}; }

}  // namespace

// A ring is kept only when its atoms and its bonds all lie in the masks, since a ring cut by the
// selection is no ring of the fragment. An uninitialized source gives nullopt, which differs from
// an empty result: that one says the rings are known and none fits whole.
std::optional<RestrictedRings> restrict_ring_info_to_fragment(const core::SourceRingInfo& rings,
                                                              std::span<const std::uint8_t> atom_mask,
                                                              std::span<const std::uint8_t> bond_mask) {
  if (!rings.initialized()) return std::nullopt;
  RestrictedRings out;
  // Row r of both tables describes the same ring, so the shorter table bounds the loop and keeps
  // both lookups in range.
  const std::uint64_t count = std::min(rings.atom_rings().row_count(), rings.bond_rings().row_count());
  // An index past the end of the mask counts as outside, so a short mask drops rings instead of
  // being read out of bounds.
  auto inside = [](core::CompactRow row, std::span<const std::uint8_t> mask) {
    return std::all_of(row.begin(), row.end(), [&](std::uint64_t i) { return i < mask.size() && mask[i] != 0; });
  };
  for (std::uint64_t r = 0; r < count; ++r) {
    // Both tests are needed: a six-membered ring with all six atoms selected but only five of its
    // bonds passes the first and fails the second.
    if (!inside(rings.atom_rings()[r], atom_mask) || !inside(rings.bond_rings()[r], bond_mask)) continue;
    out.atom_rings.push_row(rings.atom_rings()[r]);
    out.bond_rings.push_row(rings.bond_rings()[r]);
  }
  return out;
}

Result<FragmentSmilesOutput, FragmentSmilesError> write_fragment_smiles(const core::MoleculeRef& view,
                                                                        const FragmentSmilesWriteParams& params) {
  return write_marked_fragment_smiles(view, params, {}, {}, /*note_mirrored=*/false);
}

// Checks come first and cheapest, then one working copy is prepared (rings, valences, stereo,
// ranks), and the loop at the end writes one connected piece per round. The caller's molecule is
// only read. An error at any point returns at once, so no partial text gets out.
Result<FragmentSmilesOutput, FragmentSmilesError> write_marked_fragment_smiles(
    const core::MoleculeRef& view, const FragmentSmilesWriteParams& params, std::span<const std::uint32_t> written_keys,
    std::span<const core::RankBondMark> bond_marks, bool note_mirrored) {
  const std::optional<core::ValenceRowsView>& cached_valence = view.valence;
  const Topology& input = view.topology;
  const SmilesWriteParams& sp = params.smiles;
  const std::uint64_t n = input.atom_count(), m = input.bond_count();
  if (params.atoms.empty()) return fail(FragmentSmilesError::NoAtomsProvided{});
  if (sp.rooted_at_atom) {
    if (*sp.rooted_at_atom >= n) return fail(FragmentSmilesError::RootAtomOutOfRange{*sp.rooted_at_atom, n});
    // The root has to be selected because unselected atoms start out coloured as finished, and the
    // first traversal would begin on one of them.
    if (std::find(params.atoms.begin(), params.atoms.end(), *sp.rooted_at_atom) == params.atoms.end()) {
      return fail(FragmentSmilesError::RootAtomNotSelected{*sp.rooted_at_atom});
    }
  }
  // Symbols are looked up by atom index in the whole molecule, not by position in the selection,
  // so the list must cover all n atoms even when few are selected. A longer list is accepted.
  if (params.atom_symbols && params.atom_symbols->size() < n) {
    return fail(FragmentSmilesError::AtomSymbolsTooShort{params.atom_symbols->size(), n});
  }
  if (params.bond_symbols && params.bond_symbols->size() < m) {
    return fail(FragmentSmilesError::BondSymbolsTooShort{params.bond_symbols->size(), m});
  }
  std::vector<std::uint8_t> atom_mask(n, 0), bond_mask(m, 0);
  // A repeated atom just sets its flag again. Its second entry also reaches the start list below,
  // where it is skipped because the atom is no longer white by then.
  for (std::uint64_t a : params.atoms) {
    if (a >= n) return fail(FragmentSmilesError::AtomOutOfRange{a, n});
    atom_mask[a] = 1;
  }
  // A given bond list replaces the derived one even when it is empty, which leaves no bond in
  // play.
  if (params.bonds) {
    for (std::uint64_t b : *params.bonds) {
      if (b >= m) return fail(FragmentSmilesError::BondOutOfRange{b, m});
      bond_mask[b] = 1;
    }
  } else {
    // This counts the components of the whole molecule, not of the selection, and only when the
    // bonds are derived. With an explicit bond list, a rooted call on a two-component molecule
    // passes.
    if (sp.rooted_at_atom) {
      auto components = core::find_connected_components(input);
      if (!components) return fail(FragmentSmilesError::InvalidTopology{components.error().message()});
      if (components->components.row_count() != 1) {
        return fail(FragmentSmilesError::RootAtomRequiresSingleFragment{*sp.rooted_at_atom,
                                                                        components->components.row_count()});
      }
    }
    // Only bonds with both ends selected come into play. In a chain 0-1-2-3 with atoms 0, 1 and 3
    // selected, bond 0-1 is marked and atom 3 stands alone. Each such bond is met from both ends,
    // which sets the same flag twice.
    for (std::uint64_t a : params.atoms) {
      for (const model::AdjacencyEntry& e : input.neighbors(AtomId{a})) {
        if (atom_mask[index(e.neighbor)] != 0) bond_mask[index(e.bond)] = 1;
      }
    }
  }

  Topology working = input.clone();
  // Stays empty when the molecule carries no ring information or it was never initialized. Ranking
  // and stereo then receive a null pointer, unless the perception step below fills it.
  std::optional<core::SourceRingInfo> rings;
  if (view.rings != nullptr) {
    if (auto kept = restrict_ring_info_to_fragment(*view.rings, atom_mask, bond_mask)) {
      QM_TRY(core::SourceRingInfo r, wrap_as<FragmentSmilesError::Ring>(
                                         core::SourceRingInfo::from_rings(n, m, kept->atom_rings, kept->bond_rings)));
      rings = std::move(r);
    }
  }
  core::ValenceRows valence;
  bool recompute = true;
  // Cached rows of the wrong length are an error, but rows of the right length with an unusable
  // value are only recomputed.
  if (cached_valence) {
    if (cached_valence->explicit_valence.size() != n || cached_valence->implicit_hydrogens.size() != n) {
      return fail(FragmentSmilesError::ValenceAssignmentLengthMismatch{n, cached_valence->explicit_valence.size(),
                                                                       cached_valence->implicit_hydrogens.size()});
    }
    recompute = false;
    for (std::uint64_t a = 0; a < n; ++a) {
      // Nor rows holding a hydrogen count no valence computation gives: it would be written as a
      // count no reader takes back.
      const std::int32_t h = cached_valence->implicit_hydrogens[a];
      // One bad atom discards the whole cache. An out-of-range hydrogen count is tolerated on an
      // atom flagged no_implicit, so -1 there keeps the cache, while a negative explicit valence
      // never does.
      if (cached_valence->explicit_valence[a] < 0 ||
          ((h < 0 || h > core::k_max_valence_row_value) && !working.atom(AtomId{a}).properties.no_implicit)) {
        recompute = true;
      }
    }
    if (!recompute) valence = cached_valence->copy();
  }
  if (recompute) {
    QM_TRY(valence, wrap_as<FragmentSmilesError::Valence>(core::assign_valences(core::ValenceGraph(working), false)));
  }
  // The presence of the property decides, whatever value it holds.
  const bool stereo_done = !view.properties.empty() && view.properties.get(model::keys::k_stereochem_done) != nullptr;
  if (sp.do_isomeric_smiles && !stereo_done) {
    // Stereo was never perceived on this molecule: perceive it on the copy before ranking.
    QM_TRY(core::SourceRingInfo computed,
           wrap_as<FragmentSmilesError::Ring>(core::ring_info_for_validated_graph(working)));
    auto perceived = core::assign_stereochemistry_with_flags(std::move(working), valence, computed, true, false);
    if (!perceived) {
      return fail(
          FragmentSmilesError::Stereo{errors::Box<errors::StereoPerceptionError>(std::move(perceived).error())});
    }
    working = *std::move(perceived);
    // These rings cover the whole molecule and replace the restricted set, so after perception the
    // ranking sees rings that reach beyond the selection.
    rings = std::move(computed);
  }
  if (sp.do_isomeric_smiles && stereo_done) {
    // Stored CIP labels travel as text, whatever kind they were stored with.
    for (std::uint64_t a : params.atoms) {
      model::PropertyStore& props = working.mutable_atom_field(AtomId{a}, &model::AtomProperties::props);
      const model::PropertyValue* cip = props.empty() ? nullptr : props.get(model::keys::k_cip_code);
      if (cip == nullptr) continue;
      model::PropertyValue text =
          model::PropertyValue::of_string(model::PropertyText(core::format_property_value(*cip)));
      if (auto r = props.insert(model::PropertyText(model::keys::k_cip_code), std::move(text)); !r) {
        return fail(FragmentSmilesError::AtomProperty{model::to_atom_property_error(r.error())});
      }
    }
  }

  std::vector<std::uint32_t> ranks(n);
  if (sp.canonical) {
    const bool iso = sp.do_isomeric_smiles;
    // Without isomeric output neither chirality nor isotopes may steer the order, because the text
    // would then depend on something it does not show.
    const core::RankOptions options{.break_ties = true,
                                    .include_chirality = iso,
                                    .include_isotopes = iso,
                                    .include_atom_maps = !sp.ignore_atom_map_numbers,
                                    .include_chiral_presence = false,
                                    .include_stereo_groups = true,
                                    .chirality_refinement = true,
                                    .gate_ring_stereo = true};
    core::MaskedRankInput rank_in{
        .atom_mask = atom_mask, .bond_mask = bond_mask, .written_keys = written_keys, .bond_marks = bond_marks};
    // Cut to exactly n entries; the length check above is what makes first(n) valid.
    if (params.atom_symbols) rank_in.atom_symbols = std::span<const std::string>(*params.atom_symbols).first(n);
    if (params.bond_symbols) rank_in.bond_symbols = std::span<const std::string>(*params.bond_symbols).first(m);
    QM_TRY(core::AtomRanks r, wrap_as<FragmentSmilesError::Rank>(core::rank_masked_atoms(
                                  working, rank_in, options, valence, rings ? &*rings : nullptr)));
    std::copy(r.begin(), r.end(), ranks.begin());
  } else {
    // With the index as rank, each unrooted piece starts at its lowest-numbered selected atom.
    for (std::uint64_t a = 0; a < n; ++a) ranks[a] = static_cast<std::uint32_t>(a);
  }
  std::vector<std::uint64_t> ranks64(ranks.begin(), ranks.end());

  const std::vector<std::uint8_t> ring_flags = ring_bond_flags(working);
  const std::span<const std::string> bond_symbols =
      params.bond_symbols ? std::span<const std::string>(*params.bond_symbols) : std::span<const std::string>{};
  const std::span<const std::string> atom_symbols =
      params.atom_symbols ? std::span<const std::string>(*params.atom_symbols) : std::span<const std::string>{};
  const TraversalInputs traversal_in{
      .ranks = ranks, .ring_flags = ring_flags, .bonds_in_play = bond_mask, .bond_symbols = bond_symbols};
  // Kept by the thread as the whole-molecule writer keeps its own, with the pass tables in it.
  const platform::ThreadScratch<TraversalState> kept_state(n + working.bond_count() > platform::k_kept_rows);
  TraversalState& state = *kept_state;
  // The scratch state outlives the call, so it must be reset before the colours are filled in.
  state.reset(working);
  // 0 is white, still to be written, and 2 is black. With n = 4 and atoms 1 and 3 selected the
  // colours are 2, 0, 2, 0, so the scans below never stop on an unselected atom.
  for (std::uint64_t a = 0; a < n; ++a) state.colors[a] = atom_mask[a] != 0 ? 0 : 2;

  // Taken before the loop, while every selected atom is still white; state.colors darkens from
  // piece to piece.
  std::vector<std::uint8_t> first_pass_colors = state.colors;
  StackStereoWorkspace stereo_tables;
  // Reset once and not per piece, because the mirrored centres are read from these tables after
  // the last piece.
  stereo_tables.reset(working);
  // The tags the CX block draws from: the molecule's own, which it reads in place.
  const std::vector<types::ChiralTag> stored_tags =
      note_mirrored && sp.do_isomeric_smiles ? chiral_tags_of(input) : std::vector<types::ChiralTag>{};
  // Start atoms in the order they are tried: by rank, the earlier entry of `atoms` first among
  // equals. Atoms only ever turn from white to black, so both scans below move forward only.
  std::vector<std::uint64_t> by_rank(params.atoms.begin(), params.atoms.end());
  // If atoms 5, 2, 7 have ranks 3, 1, 1, the order tried is 2, 7, 5.
  std::stable_sort(by_rank.begin(), by_rank.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return ranks[a] < ranks[b]; });
  std::size_t next_start = 0;
  std::uint64_t white_scan = 0;
  auto some_white = [&] {
    while (white_scan < n && state.colors[white_scan] != 0) ++white_scan;
    return white_scan < n;
  };

  FragmentSmilesOutput out;
  bool first_piece = true;
  // A white atom is always a selected one and therefore in by_rank, so the start scan below finds
  // one before the end of the list. The loop ends because each traversal blackens at least its
  // start atom.
  while (some_white()) {
    while (state.colors[by_rank[next_start]] != 0) ++next_start;
    AtomId start{by_rank[next_start]};
    // The root applies to the first piece only, and next_start is not moved past the atom it
    // displaces. With by_rank 4, 0, 2 and root 2, a first piece without atom 4 leaves 4 to start
    // the second.
    if (first_piece && sp.rooted_at_atom) start = AtomId{*sp.rooted_at_atom};
    // Still true for a rooted call when the root happens to be the atom the ranking would have
    // picked.
    const bool canonical_start = sp.canonical && start == AtomId{by_rank[next_start]};
    first_piece = false;
    if (sp.do_kekule) {
      const core::KekulizeParams kp{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100};
      // The whole molecule written reads back as itself; a part of it is another molecule anyway.
      const bool whole = std::ranges::all_of(atom_mask, [](std::uint8_t f) { return f != 0; }) &&
                         std::ranges::all_of(bond_mask, [](std::uint8_t f) { return f != 0; });
      auto k = whole ? core::kekulize_to_read_back(working, kp)
                     : core::assign_kekule_structure(working, atom_mask, bond_mask, kp, nullptr, nullptr, nullptr);
      if (!k) return fail(writer_error(errors::SmilesWriteError::WriterKekulize{k.error()}));
      working = std::move(k->topology);
      // Kekulization changed the bond orders, so the earlier rows no longer describe this
      // topology; stereo and tokens below need the new ones.
      auto rows = core::assign_valences(core::ValenceGraph(working), false);
      if (!rows) return fail(writer_error(errors::SmilesWriteError::WriterValence{rows.error().message()}));
      valence = *std::move(rows);
    }
    std::vector<StereoGroupAnchor> anchors;
    if (sp.do_isomeric_smiles && sp.canonical) {
      auto a = canonicalize_stereo_groups(working, ranks64);
      if (!a) return fail(writer_error(a.error()));
      anchors = *std::move(a);
    }
    // All pieces share one growing stack. If the first leaves 5 entries, the second piece's part
    // begins at 5.
    const std::size_t stack_begin = state.stack.size();
    if (auto r = traverse_fragment(working, traversal_in, start, first_pass_colors, state); !r) {
      return fail(writer_error(r.error()));
    }
    // The span is taken after the traversal, since growth may move the storage, and it must not be
    // used past this round for the same reason.
    const auto stack = std::span<const TraversalStackEntry>(state.stack).subspan(stack_begin);
    const StackStereoInputs stereo_in{.valence = valence,
                                      .rings = rings ? &*rings : nullptr,
                                      .traversal = state,
                                      .stack = stack,
                                      .atoms_in_play = atom_mask,
                                      .bonds_in_play = bond_mask,
                                      .isomeric = sp.do_isomeric_smiles,
                                      .group_anchors = anchors,
                                      .stored_tags = stored_tags,
                                      .canonical_start = canonical_start};
    if (auto r = prepare_fragment_stack(working, stereo_in, stereo_tables); !r) return fail(writer_error(r.error()));
    const TokenInputs tokens{.valence = core::ValenceRowsView::of(valence),
                             .stack = stack,
                             .atom_symbols = atom_symbols,
                             .bond_symbols = bond_symbols,
                             .params = sp};
    if (auto r = write_fragment_tokens(working, tokens, out.smiles); !r) return fail(writer_error(r.error()));
    // The stack holds entries in writing order, and kinds other than atoms and bonds are passed
    // over. Both lists run on across pieces, so the k-th atom entry is the k-th atom of the whole
    // text.
    for (const TraversalStackEntry& e : stack) {
      if (e.kind == TraversalEntryKind::Atom) out.atom_output_order.push_back(e.atom);
      if (e.kind == TraversalEntryKind::Bond) out.bond_output_order.push_back(e.bond);
    }
    // The dot is added only when another piece follows, so three pieces get two dots and none
    // trails.
    if (some_white()) out.smiles += '.';
  }
  // The tags are gathered only for isomeric output with note_mirrored set; otherwise the list is
  // left as it was created.
  if (!stored_tags.empty()) out.mirrored_centres = stereo_tables.mirrored_ascending();
  return out;
}

}  // namespace quillmere::smiles
