// SMILES writer driver: checks, the private working copy, valences, components, ranks, Kekule form,
// the two traversal passes, stack stereo and tokens per fragment, then the fragment sort and join.
#include "quillmere/smiles/write.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::BondDirection;
using model::BondOrder;
using model::BondStereo;
using model::Topology;
using types::ChiralTag;

constexpr std::string_view k_unsupported_atom_stereo =
    "allene, generic, or unknown atom stereochemistry is not modeled by the detached writer";

// Only an allene or generic tag has no written form that keeps its configuration; every other
// stereo mark is written or, where the text cannot say it, dropped (`drop_unwritable_marks`). A
// text without stereo says nothing of any.
Result<void, SmilesWriteError> check_supported(const Topology& t, bool isomeric) {
  if (!isomeric) return {};
  for (const model::Atom& a : t.atoms()) {
    const ChiralTag tag = a.properties.chiral_tag;
    if (tag == ChiralTag::Other || tag == ChiralTag::Allene) {
      return fail(SmilesWriteError::UnsupportedWriter{k_unsupported_atom_stereo});
    }
  }
  return {};
}

bool is_drawing_mark(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge || d == BondDirection::BeginDash || d == BondDirection::Unknown ||
         d == BondDirection::EitherDouble;
}

// Whether `drop_unwritable_marks` has anything to change.
bool has_unwritable_marks(const Topology& t, bool cx_mode, bool isomeric) {
  for (const model::Atom& a : t.atoms()) {
    if (a.properties.unknown_stereo) return true;
    const ChiralTag tag = a.properties.chiral_tag;
    if (tag == ChiralTag::Tetrahedral || (!isomeric && (tag == ChiralTag::Other || tag == ChiralTag::Allene))) return true;
  }
  if (cx_mode) return false;
  for (const model::Bond& b : t.bonds()) {
    if (is_drawing_mark(b.direction) || types::is_atropisomer(b.stereo) || b.unknown_stereo) return true;
  }
  return false;
}

// What the text cannot carry leaves the working copy before anything reads it, so that it neither
// orders the atoms nor stops the write. Wedges, hashes and wavy bonds are marks of a drawing: the
// chiral tags hold what the wedges said, and what a wavy bond leaves open no mark leaves open too.
// Unknown stereo reads as unspecified. An atropisomer axis needs the CX block. A generic tetrahedral
// tag TH1 or TH2 is the tag "@" or "@@" under another name.
void drop_unwritable_marks(Topology& t, bool cx_mode, bool isomeric) {
  // Tags, ids and ends stay valid through these edits, so none can fail.
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
    (void)t.edit_atom(AtomId{i}, [&](model::Atom& a) {
      model::AtomProperties& p = a.properties;
      p.unknown_stereo = false;
      const std::uint32_t permutation = p.chiral_permutation().value_or(0);
      if (p.chiral_tag == ChiralTag::Tetrahedral && isomeric && (permutation == 1 || permutation == 2)) {
        p.chiral_tag = permutation == 1 ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
        p.set_chiral_permutation(std::nullopt);
      } else if (p.chiral_tag == ChiralTag::Tetrahedral ||
                 (!isomeric && (p.chiral_tag == ChiralTag::Other || p.chiral_tag == ChiralTag::Allene))) {
        p.chiral_tag = ChiralTag::Unspecified;
        p.set_chiral_permutation(std::nullopt);
      }
    });
  }
  if (cx_mode) return;
  for (std::uint64_t i = 0; i < t.bond_count(); ++i) {
    const BondId id{i};
    if (is_drawing_mark(t.bond(id).direction)) t.mutable_bond_field(id, &model::Bond::direction) = BondDirection::None;
    if (types::is_atropisomer(t.bond(id).stereo)) t.clear_bond_stereo(id);
    t.mutable_bond_field(id, &model::Bond::unknown_stereo) = false;
  }
}

Result<core::ValenceRows, SmilesWriteError> valences(const Topology& t) {
  auto rows = core::assign_valences(core::ValenceGraph(t), false);
  if (!rows) return fail(SmilesWriteError::WriterValence{rows.error().message()});
  return *std::move(rows);
}

// The rows of the graph ranked: the caller's rows of the input where the working copy differs from
// it in nothing the valence reads. Of those fields the steps before the ranking change bond orders
// only by converting bonds (`bonds_changed`) and the atoms' hydrogen counts only through stereo
// perception, so these are all that is compared. Must stay in step with them.
Result<core::ValenceRows, SmilesWriteError> ranked_valences(const core::MoleculeRef& view, const Topology& current,
                                                            bool bonds_changed) {
  const Topology& input = view.topology;
  const std::uint64_t n = input.atom_count();
  bool same = !bonds_changed && view.valence && view.valence->explicit_valence.size() == n &&
              view.valence->implicit_hydrogens.size() == n;
  if (same && &current != &input) {
    for (std::uint64_t i = 0; i < n && same; ++i) {
      const model::AtomProperties& was = input.atom(AtomId{i}).properties;
      const model::AtomProperties& now = current.atom(AtomId{i}).properties;
      same = was.explicit_hydrogens == now.explicit_hydrogens && was.no_implicit == now.no_implicit;
    }
  }
  if (!same) return valences(current);
  return view.valence->copy();
}

// The Kekule form of one fragment, found on its own copy and carried back through the copy's rows.
Result<void, SmilesWriteError> kekulize_fragment(Topology& working, std::span<const AtomId> atoms,
                                                 std::size_t fragment_count, std::vector<std::uint8_t>& mask) {
  const core::KekulizeParams params{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100};
  if (fragment_count == 1) {
    QM_TRY(core::KekuleResult r, wrap_as<SmilesWriteError::WriterKekulize>(core::kekulize_to_read_back(working, params)));
    working = std::move(r.topology);
    return {};
  }
  if (mask.empty()) mask.assign(working.atom_count(), 0);
  for (AtomId a : atoms) mask[index(a)] = 1;
  auto made = prefers_subset_extraction(working, atoms, fragment_count) ? extract_component_subset(working, atoms, mask)
                                                                        : extract_component_by_deletion(working, mask);
  for (AtomId a : atoms) mask[index(a)] = 0;
  if (!made) return fail(std::move(made).error());
  QM_TRY(core::KekuleResult r, wrap_as<SmilesWriteError::WriterKekulize>(core::kekulize_to_read_back(made->topology, params)));
  for (std::size_t i = 0; i < made->atom_sources.size(); ++i) {
    const model::AtomProperties& src = r.topology.atom(AtomId{i}).properties;
    const AtomId dst = made->atom_sources[i];
    working.mutable_atom_field(dst, &model::AtomProperties::is_aromatic) = src.is_aromatic;
    working.mutable_atom_field(dst, &model::AtomProperties::explicit_hydrogens) = src.explicit_hydrogens;
    working.mutable_atom_field(dst, &model::AtomProperties::no_implicit) = src.no_implicit;
  }
  for (std::size_t i = 0; i < made->bond_sources.size(); ++i) {
    const model::Bond& src = r.topology.bond(BondId{i});
    const BondId dst = made->bond_sources[i];
    working.mutable_bond_field(dst, &model::Bond::order) = src.order;
    working.mutable_bond_field(dst, &model::Bond::is_aromatic) = src.is_aromatic;
  }
  return {};
}

// Whether a step before the ranking changes the working copy: dropping atom maps, stereo perception
// (which only acts on stereo marks), the bond clean-up below, dropping stereo groups outside CX, and
// the Kekule form found fragment by fragment between the rankings. Must stay in step with them.
bool edits_before_ranking(const Topology& t, const SmilesWriteParams& params, bool cx_mode) {
  if (params.do_kekule) return true;
  if (has_unwritable_marks(t, cx_mode, params.do_isomeric_smiles)) return true;
  if (!cx_mode && !t.stereo_groups().empty()) return true;
  for (const model::Atom& a : t.atoms()) {
    if (params.ignore_atom_map_numbers && a.properties.atom_map) return true;
    if (params.do_isomeric_smiles && a.properties.chiral_tag != ChiralTag::Unspecified) return true;
  }
  for (const model::Bond& b : t.bonds()) {
    if (params.do_isomeric_smiles && (b.direction != BondDirection::None || b.stereo > BondStereo::Any)) return true;
    if (b.stereo == BondStereo::Any) return true;
    if (cx_mode) {
      if (b.order == BondOrder::Hydrogen || b.order == BondOrder::Dative) return true;
      if (b.direction != BondDirection::None && b.direction != BondDirection::EndDownRight &&
          b.direction != BondDirection::EndUpRight) {
        return true;
      }
    } else {
      if (b.direction == BondDirection::EitherDouble || b.direction == BondDirection::Unknown) return true;
      if (!params.include_dative_bonds && b.order == BondOrder::Dative) return true;
      if ((b.is_aromatic || b.order == BondOrder::Aromatic) && b.stereo != BondStereo::None) return true;
    }
  }
  return false;
}

// Whether a step after the ranking may change the working copy: stereo perception for a canonical
// non-isomeric text, the stereo groups set fragment by fragment, and the stack stereo, which edits
// only atoms with a chiral tag and bonds with a direction or a double bond's stereo. Without any,
// the traversal reads the input and the stack stereo has nothing to do. Must stay in step with them.
bool edits_after_ranking(const Topology& t, const SmilesWriteParams& params) {
  if (params.canonical && !params.do_isomeric_smiles) return true;
  if (!t.stereo_groups().empty()) return true;
  for (const model::Atom& a : t.atoms()) {
    if (a.properties.chiral_tag != ChiralTag::Unspecified) return true;
  }
  for (const model::Bond& b : t.bonds()) {
    if (b.direction != BondDirection::None || b.stereo != BondStereo::None || !b.stereo_atoms().empty()) return true;
  }
  return false;
}

// Whether no atom has a chiral tag, unknown stereo or a map number and no bond has a direction,
// stereo, reference atoms, unknown stereo or a dative or hydrogen order. Nearly every graph written
// is such, and then `check_supported` passes and the edit tests above read only the parameters and
// the stereo groups: one look at the rows answers them all. Must stay in step with them.
bool plain_graph(const Topology& t) {
  for (const model::Atom& a : t.atoms()) {
    const model::AtomProperties& p = a.properties;
    if (p.chiral_tag != ChiralTag::Unspecified || p.unknown_stereo || p.atom_map) return false;
  }
  for (const model::Bond& b : t.bonds()) {
    if (b.direction != BondDirection::None || b.stereo != BondStereo::None || b.unknown_stereo ||
        b.order == BondOrder::Dative || b.order == BondOrder::Hydrogen || !b.stereo_atoms().empty()) {
      return false;
    }
  }
  return true;
}

struct FragmentText {
  std::string text;
  std::vector<AtomId> atoms;
  std::vector<BondId> bonds;
  std::vector<std::uint32_t> written_keys;  // of the atoms in text order, when the caller gave keys
  std::vector<std::uint8_t> bond_marks;     // of the bonds in text order, when CX marked any
};

bool fragment_less(const FragmentText& a, const FragmentText& b) {
  if (a.text != b.text) return a.text < b.text;
  // Equal texts that carry different CX data are ordered by that data, not by where they were stored.
  if (a.written_keys != b.written_keys) return a.written_keys < b.written_keys;
  if (a.bond_marks != b.bond_marks) return a.bond_marks < b.bond_marks;
  if (a.atoms != b.atoms) return a.atoms < b.atoms;
  return a.bonds < b.bonds;
}

// What the CX bond fields say of a fragment's bonds and its text does not: per written bond, 0, or
// its mark and whether its begin atom is written after its end. `position` has a row per atom.
std::vector<std::uint8_t> written_bond_marks(const Topology& t, const FragmentText& piece,
                                             std::span<const core::RankBondMark> marks,
                                             std::vector<std::uint32_t>& position) {
  for (std::size_t k = 0; k < piece.atoms.size(); ++k) position[index(piece.atoms[k])] = static_cast<std::uint32_t>(k);
  std::vector<std::uint8_t> out(piece.bonds.size(), 0);
  for (std::size_t j = 0; j < piece.bonds.size(); ++j) {
    const model::Bond& b = t.bond(piece.bonds[j]);
    const auto mark = static_cast<std::uint8_t>(marks[index(b.id)]);
    if (mark == 0) continue;
    out[j] = static_cast<std::uint8_t>(2 * mark - (position[index(b.begin)] < position[index(b.end)] ? 1 : 0));
  }
  return out;
}

// The traversal and stereo tables of one write, kept per thread between writes
// (`platform::ThreadScratch`): every canonical SMILES needs them, and sizing them afresh was a good
// part of the writer's allocation. Past `platform::k_kept_rows` atoms and bonds they are given back.
struct WriterTables {
  TraversalState traversal;
  StackStereoWorkspace stereo;
  std::vector<std::uint64_t> ranks;
  std::vector<std::uint32_t> ranks32;
  std::vector<std::uint32_t> ring_counts;
  std::vector<std::uint8_t> first_pass_colors;
  std::vector<std::uint8_t> ring_flags;
  std::vector<OutputChiralityOverride> chirality;
};

// Whether the molecule's stereo marks can read differently for the ways the canonical ranking may
// split a class of symmetric atoms: a tetrahedral mark or a cis/trans double bond on a tied atom or
// next to one.
bool stereo_next_to(const Topology& t, std::span<const std::uint32_t> ranks, std::span<const std::uint64_t> count) {
  const auto marked = [&](AtomId a) {
    if (t.atom(a).properties.chiral_tag != ChiralTag::Unspecified) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      const model::Bond& b = t.bond(e.bond);
      if (b.order == BondOrder::Double && b.stereo != BondStereo::None && b.stereo != BondStereo::Any) return true;
    }
    return false;
  };
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (count[ranks[a]] < 2) continue;
    if (marked(AtomId{a})) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a}))
      if (marked(e.neighbor)) return true;
  }
  return false;
}

// The atom keys of each way to split the ties of the ranking: atoms are told apart one at a time,
// each time every member of the first tied class in turn, until no tie is left. Empty when there is
// no tie that stereo could read, or when the ways exceed the budget (the ranking then splits ties
// by numbering, as without this search).
std::vector<std::vector<std::uint32_t>> tie_splittings(const Topology& t, std::span<const std::uint32_t> written_keys,
                                                       bool cx_mode) {
  constexpr std::size_t k_most_leaves = 24;
  constexpr std::size_t k_most_rankings = 64;
  constexpr std::uint32_t k_depth_bits = 5;  // at most 31 atoms told apart along one way
  const std::uint64_t n = t.atom_count();
  // The classes are those of the graph without its stereo: ranking with stereo splits some of them
  // by the order the atoms are stored in, and the keys of a complete splitting leave it nothing to
  // split.
  const core::RankOptions options{.break_ties = false, .include_isotopes = true, .include_atom_maps = true};
  {
    // Most molecules have no symmetry at all; the colouring shows that cheaply.
    const std::vector<std::uint64_t> colours = core::constitution_colours(t, {});
    std::vector<std::uint64_t> members(n, 0);
    for (std::uint64_t c : colours) ++members[c];
    std::vector<std::uint32_t> as_ranks(colours.begin(), colours.end());
    if (std::none_of(members.begin(), members.end(), [](std::uint64_t m) { return m > 1; })) return {};
    if (!stereo_next_to(t, as_ranks, members)) return {};
  }
  auto rings = core::ring_info_for_validated_graph(t);
  auto valence = core::assign_valences(core::ValenceGraph(t), false);
  if (!rings || !valence) return {};
  std::vector<std::vector<std::uint32_t>> leaves;
  std::size_t rankings = 0;
  bool over = false;
  std::vector<std::uint32_t> keys(n);
  std::vector<std::uint64_t> count(n);
  std::vector<AtomId> chosen;
  // The CX block names each atom's enhanced-stereo group kind, so atoms of different kinds are told
  // apart before any tie is split: otherwise the ways would give one SMILES text with the groups'
  // letters on swapped atoms, and the first way tried (the stored order) would decide the block.
  std::vector<std::uint32_t> group_kinds(n, 0);
  if (cx_mode) {
    for (const model::StereoGroup& g : t.stereo_groups())
      for (AtomId a : g.atoms)
        if (index(a) < n) group_kinds[index(a)] = std::max(group_kinds[index(a)], static_cast<std::uint32_t>(g.kind) + 1);
  }
  const std::function<void(bool)> search = [&](bool first_level) {
    if (over) return;
    for (std::uint64_t a = 0; a < n; ++a)
      keys[a] = ((written_keys.empty() ? 0u : written_keys[a]) << 2 | group_kinds[a]) << k_depth_bits;
    for (std::size_t i = 0; i < chosen.size(); ++i) keys[index(chosen[i])] |= static_cast<std::uint32_t>(i + 1);
    if (++rankings > k_most_rankings) {
      over = true;
      return;
    }
    auto ranks = core::rank_graph_atoms(t, *rings, valence->implicit_hydrogens, options, keys);
    if (!ranks) {
      over = true;
      return;
    }
    std::fill(count.begin(), count.end(), 0);
    for (std::uint32_t r : *ranks) ++count[r];
    std::optional<std::uint32_t> first;
    for (std::uint64_t a = 0; a < n; ++a)
      if (count[(*ranks)[a]] > 1 && (!first || (*ranks)[a] < *first)) first = (*ranks)[a];
    if (!first) {
      if (leaves.size() == k_most_leaves) {
        over = true;
        return;
      }
      leaves.push_back(keys);
      return;
    }
    if (first_level && !stereo_next_to(t, *ranks, count)) {
      over = true;
      return;
    }
    if (chosen.size() + 1 >= (1u << k_depth_bits)) {
      over = true;
      return;
    }
    const std::vector<std::uint32_t> here = *std::move(ranks);
    for (std::uint64_t a = 0; a < n && !over; ++a) {
      if (here[a] != *first) continue;
      chosen.push_back(AtomId{a});
      search(false);
      chosen.pop_back();
    }
  };
  search(true);
  if (over || leaves.size() < 2) return {};
  return leaves;
}

Result<SmilesWriterOutput, SmilesWriteError> write_smiles_once(const core::MoleculeRef& view,
                                                               const SmilesWriteParams& params, bool cx_mode,
                                                               RandomState* random,
                                                               std::span<const std::uint32_t> written_keys);

}  // namespace

Result<SmilesWriterOutput, SmilesWriteError> write_smiles(const core::MoleculeRef& view, const SmilesWriteParams& params,
                                                          bool cx_mode, RandomState* random) {
  return write_keyed_smiles(view, params, cx_mode, random, {});
}

// Where the ranking must split a class of atoms by their numbering, a choice that differs from one
// spelling to the next, the stereo marks of a symmetric molecule (a meso ring system, a cage) can
// read differently for each choice, so the canonical text would depend on the spelling. Every way
// of splitting the ties is written and the smallest text kept, which no numbering decides.
Result<SmilesWriterOutput, SmilesWriteError> write_keyed_smiles(const core::MoleculeRef& view,
                                                                const SmilesWriteParams& params, bool cx_mode,
                                                                RandomState* random,
                                                                std::span<const std::uint32_t> written_keys) {
  const Topology& t = view.topology;
  const bool searched = random == nullptr && params.canonical && params.do_isomeric_smiles && t.atom_count() > 1 &&
                        (written_keys.empty() || written_keys.size() == t.atom_count()) &&
                        std::none_of(written_keys.begin(), written_keys.end(),
                                     [](std::uint32_t k) { return k >> 24 != 0; });
  const bool marks = searched &&
                     (std::any_of(t.atoms().begin(), t.atoms().end(),
                                  [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; }) ||
                      std::any_of(t.bonds().begin(), t.bonds().end(),
                                  [](const model::Bond& b) {
                                    return b.order == BondOrder::Double && b.stereo != BondStereo::None &&
                                           b.stereo != BondStereo::Any;
                                  }));
  const std::vector<std::vector<std::uint32_t>> ways =
      marks ? tie_splittings(t, written_keys, cx_mode) : std::vector<std::vector<std::uint32_t>>{};
  if (ways.empty()) return write_smiles_once(view, params, cx_mode, random, written_keys);
  std::optional<SmilesWriterOutput> best;
  for (const std::vector<std::uint32_t>& keys : ways) {
    QM_TRY(SmilesWriterOutput out, write_smiles_once(view, params, cx_mode, nullptr, keys));
    if (!best || out.smiles < best->smiles) best = std::move(out);
  }
  return *std::move(best);
}

namespace {

Result<SmilesWriterOutput, SmilesWriteError> write_smiles_once(const core::MoleculeRef& view,
                                                               const SmilesWriteParams& params, bool cx_mode,
                                                               RandomState* random,
                                                               std::span<const std::uint32_t> written_keys) {
  const Topology& input = view.topology;
  SmilesWriterOutput output;
  const std::uint64_t n = input.atom_count();
  if (n == 0) return output;
  if (params.rooted_at_atom && *params.rooted_at_atom >= n) {
    return fail(SmilesWriteError::WriterRootAtomOutOfRange{*params.rooted_at_atom, n});
  }
  const bool plain = plain_graph(input);
  if (!plain) {
    QM_TRY_VOID(check_supported(input, params.do_isomeric_smiles));
  }
  const platform::ThreadScratch<WriterTables> tables(n + input.bond_count() > platform::k_kept_rows);

  // The working copy is made before the ranking only when a step before it edits the graph; else the
  // ranking reads the input and the copy is made after it, so that the ranking's rows and the copy
  // are never held at once.
  std::optional<Topology> early;
  const bool edits_before = plain ? params.do_kekule || (!cx_mode && !input.stereo_groups().empty())
                                  : edits_before_ranking(input, params, cx_mode);
  if (edits_before) {
    early = input.clone();
    if (!plain) drop_unwritable_marks(*early, cx_mode, params.do_isomeric_smiles);
  }
  const Topology& current = early ? *early : input;
  std::vector<std::optional<std::uint32_t>> saved_maps;
  if (params.ignore_atom_map_numbers) {
    if (params.canonical) {
      saved_maps.resize(n);
      for (const model::Atom& a : current.atoms()) {
        if (a.properties.atom_map && *a.properties.atom_map != 0) saved_maps[index(a.id)] = a.properties.atom_map;
      }
    }
    if (early) {
      for (std::uint64_t a = 0; a < n; ++a) early->mutable_atom_field(AtomId{a}, &model::AtomProperties::atom_map).reset();
    }
  }
  std::optional<core::ValenceRows> old_rows;
  if (cx_mode || !params.include_dative_bonds) {
    QM_TRY(core::ValenceRows rows, valences(current));
    old_rows = std::move(rows);
  }
  const WriterComponents fragments = writer_components(current);
  // Whether each fragment counts as copied whole; it decides which stereo groups the fragment keeps.
  std::vector<std::uint8_t> subset_flags(fragments.size(), 0);
  if (!current.stereo_groups().empty()) {
    for (std::size_t f = 0; f < fragments.size(); ++f) {
      subset_flags[f] = prefers_subset_extraction(current, fragments[f], fragments.size()) ? 1 : 0;
    }
  }
  QM_TRY(const std::uint8_t stereo_mode, stereo_done_mode(view.properties));
  if (early) {
    QM_TRY_VOID(prepare_component_stereo(*early, stereo_mode, view.rings, params.do_isomeric_smiles,
                                         params.clean_stereo, fragments));
  } else {
    // Without stereo marks the perception copies no component, so only the stored values are checked.
    QM_TRY_VOID(check_ring_stereo_values(input));
  }

  std::vector<AtomId> dative_donors, hydrogen_bond_atoms;
  // The arrows and hydrogen bonds made single bonds in CX, one mark per bond: the bond fields write
  // them back from their begin atoms, so the ranking must still tell them and their begins apart.
  std::vector<core::RankBondMark> cx_marks;
  bool bonds_changed = false;
  for (std::uint64_t k = 0; early && k < early->bond_count(); ++k) {
    const model::Bond& b = early->bond(BondId{k});
    BondOrder& order = early->mutable_bond_field(b.id, &model::Bond::order);
    BondDirection& direction = early->mutable_bond_field(b.id, &model::Bond::direction);
    if (cx_mode) {
      if (b.order == BondOrder::Hydrogen) {
        hydrogen_bond_atoms.push_back(b.begin);
        hydrogen_bond_atoms.push_back(b.end);
        if (cx_marks.empty()) cx_marks.assign(early->bond_count(), core::RankBondMark::None);
        cx_marks[index(b.id)] = core::RankBondMark::HydrogenBond;
        order = BondOrder::Single;
        bonds_changed = true;
      } else if (b.order == BondOrder::Dative) {
        dative_donors.push_back(b.begin);
        if (cx_marks.empty()) cx_marks.assign(early->bond_count(), core::RankBondMark::None);
        cx_marks[index(b.id)] = core::RankBondMark::Arrow;
        order = BondOrder::Single;
        bonds_changed = true;
      }
      if (direction != BondDirection::EndDownRight && direction != BondDirection::EndUpRight) {
        direction = BondDirection::None;
      }
    } else {
      if (direction == BondDirection::EitherDouble || direction == BondDirection::Unknown) {
        direction = BondDirection::None;
      }
      if (!params.include_dative_bonds && b.order == BondOrder::Dative) {
        dative_donors.push_back(b.begin);
        order = BondOrder::Single;
        bonds_changed = true;
      }
      // Plain SMILES has no mark for cis/trans on an aromatic bond (a CX "c:" or "t:" can put one
      // there), and what the text cannot say must not order its atoms, or its reading would write
      // another text.
      if ((b.is_aromatic || b.order == BondOrder::Aromatic) && b.stereo != BondStereo::None) early->clear_bond_stereo(b.id);
    }
    if (b.stereo == BondStereo::Any) {
      // None, like Any, names no reference atoms: the rows stay valid.
      if (auto r = early->edit_bond(b.id, [](model::Bond& row) { row.stereo = BondStereo::None; }); !r)
        return fail(SmilesWriteError::Model{r.error().message()});
    }
  }
  // A slash or backslash goes only on a single or aromatic bond: a double bond with an end that has
  // no such bond (its one other neighbour behind an arrow) cannot carry cis/trans in plain SMILES,
  // and a lone mark on its other end would read back as nothing. Like the aromatic case above, it
  // must not order the atoms either.
  if (!cx_mode && early) {
    const auto marks_end = [&](AtomId x, BondId d) {
      for (const model::AdjacencyEntry& e : early->neighbors(x)) {
        const BondOrder o = early->bond(e.bond).order;
        if (e.bond != d && (o == BondOrder::Single || o == BondOrder::Aromatic)) return true;
      }
      return false;
    };
    for (std::size_t i = 0; i < early->bond_count(); ++i) {
      const model::Bond& b = early->bond(BondId{i});
      if (b.order != BondOrder::Double || b.stereo == BondStereo::None) continue;
      if (marks_end(b.begin, b.id) && marks_end(b.end, b.id)) continue;
      early->clear_bond_stereo(BondId{i});
    }
  }
  // Enhanced stereo is written only in the CX block.
  if (!cx_mode && early) early->clear_stereo_groups();
  QM_TRY(core::ValenceRows rows, ranked_valences(view, current, bonds_changed));
  if (old_rows) {
    for (AtomId a : dative_donors) rows.implicit_hydrogens[index(a)] = old_rows->implicit_hydrogens[index(a)];
    if (cx_mode) {
      // A donor's arrow is written as a single bond that the CX record turns back, so its valence
      // is its own plus one whole bond per arrow: the aromatic rounding of the converted row could
      // hide a bracket hydrogen, and the same molecule was written "[cH]" or "c" by how it was read.
      for (AtomId a : dative_donors) rows.explicit_valence[index(a)] = old_rows->explicit_valence[index(a)];
      for (AtomId a : dative_donors) ++rows.explicit_valence[index(a)];
    }
    for (AtomId a : hydrogen_bond_atoms) {
      rows.explicit_valence[index(a)] = old_rows->explicit_valence[index(a)];
      rows.implicit_hydrogens[index(a)] = old_rows->implicit_hydrogens[index(a)];
    }
  }
  // Ranking sees converted donors with their hydrogens made explicit, so they rank as written.
  std::optional<Topology> ranking_copy;
  if (cx_mode && (!dative_donors.empty() || !hydrogen_bond_atoms.empty())) {
    ranking_copy = current.clone();
    auto adjust = [&](AtomId a) {
      std::uint8_t& explicit_hydrogens = ranking_copy->mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens);
      const std::int64_t h = std::int64_t{explicit_hydrogens} + std::max(rows.implicit_hydrogens[index(a)], 0);
      explicit_hydrogens = static_cast<std::uint8_t>(std::min<std::int64_t>(h, 255));
      ranking_copy->mutable_atom_field(a, &model::AtomProperties::no_implicit) = true;
    };
    for (AtomId a : dative_donors) adjust(a);
    for (AtomId a : hydrogen_bond_atoms) adjust(a);
  }
  const Topology& ranking = ranking_copy ? *ranking_copy : current;
  // The ranking reads of the depth-first rings only how many hold each atom. The rings themselves
  // are read by the stack stereo alone, at atoms with a chiral tag, so they are stored only for a
  // graph that has one; counting fails exactly where storing them would.
  std::vector<std::uint32_t>& ring_counts = tables->ring_counts;
  if (auto counted = core::count_graph_rings(current, ring_counts); !counted) {
    return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(counted).error())});
  }
  const auto has_chiral_tag = [](const Topology& t) {
    return std::any_of(t.atoms().begin(), t.atoms().end(),
                       [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; });
  };
  std::optional<core::SourceRingInfo> working_rings;
  // No step before here adds a chiral tag, so a plain input has none.
  if (!plain && has_chiral_tag(current)) {
    auto found = core::compute_ring_info_for_graph(core::RingGraphView::of(current));
    if (!found) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(found).error())});
    working_rings = *std::move(found);
  }

  const bool iso = params.do_isomeric_smiles;
  const core::RankOptions rank_options{.break_ties = true,
                                       .include_chirality = iso,
                                       .include_isotopes = iso,
                                       .include_atom_maps = true,
                                       .include_chiral_presence = false,
                                       .include_stereo_groups = iso,
                                       .chirality_refinement = true,
                                       .gate_ring_stereo = true};
  // With no converted bond the rows and rings found above are those of the graph ranked, so a
  // molecule of one fragment (ranked before the Kekule step changes anything) is ranked on them.
  std::optional<WholeGraphFacts> facts;
  if (dative_donors.empty() && hydrogen_bond_atoms.empty() && rows.implicit_hydrogens.size() == n)
    facts.emplace(WholeGraphFacts{ring_counts, rows.implicit_hydrogens});
  // Ranks of every fragment, one row each: fragments rank apart, and only their own atoms are read.
  std::vector<std::uint64_t>& ranks = tables->ranks;
  ranks.assign(n, 0);
  std::vector<std::uint8_t> kekule_mask;
  FragmentRankWorkspace rank_workspace;
  for (std::size_t f = 0; f < fragments.size(); ++f) {
    const auto atoms = fragments[f];
    if (params.canonical) {
      auto r = compute_canonical_ranks(ranking, atoms, rank_options, rank_workspace, facts ? &*facts : nullptr,
                                       written_keys, cx_marks);
      if (!r) return fail(SmilesWriteError::CanonicalRank{r.error().message()});
      for (std::size_t k = 0; k < atoms.size(); ++k) ranks[index(atoms[k])] = (*r)[k];
    } else {
      for (AtomId a : atoms) ranks[index(a)] = index(a);
    }
    // Both edit the copy, which is made early for them (without one no atom had a map to restore).
    if (early && !saved_maps.empty()) {
      for (AtomId a : atoms) early->mutable_atom_field(a, &model::AtomProperties::atom_map) = saved_maps[index(a)];
    }
    if (params.do_kekule) QM_TRY_VOID(kekulize_fragment(*early, atoms, fragments.size(), kekule_mask));
  }
  ranking_copy.reset();
  std::optional<Topology> copy = std::move(early);
  if (!copy && (plain ? (params.canonical && !params.do_isomeric_smiles) || !input.stereo_groups().empty()
                      : edits_after_ranking(input, params))) {
    copy = input.clone();
  }
  const Topology& working = copy ? *copy : input;
  if (params.canonical && !iso) {
    QM_TRY_VOID(perceive_component_stereo(*copy, stereo_mode, view.rings, false, fragments));
  }
  // From here on only the stack stereo reads the rings, and only at atoms with a chiral tag; without
  // one they are given back before the traversal's tables are made.
  facts.reset();
  old_rows.reset();
  const bool rings_read = has_chiral_tag(working);
  if (!rings_read) {
    working_rings.reset();
  } else if (!working_rings) {
    // No step before here adds a chiral tag; if one did, the rings are those of the same graph (no
    // step adds, drops or reorders atoms or bonds).
    auto found = core::compute_ring_info_for_graph(core::RingGraphView::of(working));
    if (!found) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(found).error())});
    working_rings = *std::move(found);
  }

  std::vector<std::uint8_t>& ring_flags = tables->ring_flags;
  ring_bond_flags(working, ring_flags);
  std::vector<std::uint32_t>& ranks32 = tables->ranks32;
  ranks32.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) ranks32[i] = static_cast<std::uint32_t>(ranks[i]);
  const TraversalInputs traversal_in{.ranks = ranks32, .ring_flags = ring_flags, .random = random};
  TraversalState& state = tables->traversal;
  state.reset(working);
  // Each pass of a fragment meets only that fragment's atoms, so one first-pass row serves them all.
  std::vector<std::uint8_t>& first_pass_colors = tables->first_pass_colors;
  first_pass_colors.assign(state.colors.begin(), state.colors.end());
  // The stereo tables are sized after the first stack pass, so that a traversal refused for want of
  // ring labels never pays for them.
  StackStereoWorkspace& stereo_tables = tables->stereo;
  std::vector<OutputChiralityOverride>& chirality = tables->chirality;
  bool stereo_sized = false;
  const std::vector<model::StereoGroup> own_groups = working.stereo_groups().empty()
                                                         ? std::vector<model::StereoGroup>{}
                                                         : std::vector<model::StereoGroup>(working.stereo_groups().begin(),
                                                                                           working.stereo_groups().end());
  const std::vector<types::ChiralTag> stored_tags =
      cx_mode && iso && copy ? chiral_tags_of(working) : std::vector<types::ChiralTag>{};
  // No step of the loop below changes an element, so one look at the atoms serves every fragment.
  const bool metal_free = !has_metal_atom(working);
  std::vector<FragmentText> texts;
  texts.reserve(fragments.size());
  std::vector<std::uint32_t> marked_positions;  // of the fragment's atoms in its text, when CX marked bonds
  for (std::size_t f = 0; f < fragments.size(); ++f) {
    const auto atoms = fragments[f];
    QM_ASSERT(!atoms.empty());  // connected component is nonempty
    if (!own_groups.empty()) {
      if (auto set = copy->set_stereo_groups(component_stereo_groups(working, atoms, subset_flags[f] != 0)); !set)
        return fail(SmilesWriteError::Model{set.error().message()});
    }
    AtomId start = atoms.front();
    if (params.rooted_at_atom && std::binary_search(atoms.begin(), atoms.end(), AtomId{*params.rooted_at_atom})) {
      start = AtomId{*params.rooted_at_atom};
    } else if (random != nullptr) {
      start = atoms[random->next() % atoms.size()];
    } else if (params.canonical) {
      start = *std::min_element(atoms.begin(), atoms.end(),
                                [&](AtomId a, AtomId b) { return ranks[index(a)] < ranks[index(b)]; });
    }
    std::vector<StereoGroupAnchor> anchors;
    if (params.canonical && iso && copy) {
      QM_TRY(anchors, canonicalize_stereo_groups(*copy, ranks));
    }
    const std::size_t stack_begin = state.stack.size();
    QM_TRY_VOID(traverse_fragment(working, traversal_in, start, first_pass_colors, state));
    if (!stereo_sized) {
      if (copy) stereo_tables.reset(working);
      chirality.assign(n, OutputChiralityOverride{});
      stereo_sized = true;
    }
    const std::span<const TraversalStackEntry> stack =
        std::span<const TraversalStackEntry>(state.stack).subspan(stack_begin);
    if (copy) {
      const StackStereoInputs stereo_in{.valence = rows,
                                        .rings = rings_read ? &*working_rings : nullptr,
                                        .traversal = state,
                                        .stack = stack,
                                        .isomeric = iso,
                                        .group_anchors = anchors,
                                        .stored_tags = stored_tags};
      QM_TRY_VOID(prepare_fragment_stack(*copy, stereo_in, stereo_tables));
    }
    FragmentText piece;
    const TokenInputs tokens{
        .valence = rows, .stack = stack, .chirality = chirality, .params = params, .metal_free = metal_free};
    QM_TRY_VOID(write_fragment_tokens(working, tokens, piece.text));
    // One pass over the stack into rows sized for every entry, then cut to what was written: each
    // entry is written at the next place and the place moves on only for its kind, with no branch.
    piece.atoms.resize(stack.size());
    piece.bonds.resize(stack.size());
    std::size_t atom_at = 0;
    std::size_t bond_at = 0;
    for (const TraversalStackEntry& e : stack) {
      piece.atoms[atom_at] = e.atom;
      piece.bonds[bond_at] = e.bond;
      atom_at += e.kind == TraversalEntryKind::Atom ? 1 : 0;
      bond_at += e.kind == TraversalEntryKind::Bond ? 1 : 0;
    }
    piece.atoms.resize(atom_at);
    piece.bonds.resize(bond_at);
    if (!written_keys.empty()) {
      for (AtomId a : piece.atoms) piece.written_keys.push_back(written_keys[index(a)]);
    }
    if (!cx_marks.empty()) {
      marked_positions.resize(n);
      piece.bond_marks = written_bond_marks(working, piece, cx_marks, marked_positions);
    }
    texts.push_back(std::move(piece));
    if (!own_groups.empty()) {
      if (auto set = copy->set_stereo_groups(own_groups); !set) return fail(SmilesWriteError::Model{set.error().message()});
    }
  }
  if (!stored_tags.empty()) output.mirrored_centres = stereo_tables.mirrored_ascending();
  if (texts.size() == 1) {
    output.smiles = std::move(texts[0].text);
    output.atom_output_order = std::move(texts[0].atoms);
    output.bond_output_order = std::move(texts[0].bonds);
    return output;
  }
  if (params.canonical) std::sort(texts.begin(), texts.end(), fragment_less);
  output.atom_output_order.reserve(n);
  output.bond_output_order.reserve(working.bond_count());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) output.smiles += '.';
    output.smiles += texts[i].text;
    output.atom_output_order.insert(output.atom_output_order.end(), texts[i].atoms.begin(), texts[i].atoms.end());
    output.bond_output_order.insert(output.bond_output_order.end(), texts[i].bonds.begin(), texts[i].bonds.end());
  }
  return output;
}

}  // namespace

Result<std::string, SmilesWriteError> write_default_smiles(const Topology& topology,
                                                           const model::PropertyStore& properties) {
  QM_TRY(SmilesWriterOutput out, write_smiles(core::MoleculeRef{topology, properties}, SmilesWriteParams{}));
  return std::move(out.smiles);
}

namespace {

struct SharedGenerator {
  std::mutex lock;
  RandomState state;
};

SharedGenerator& shared_generator() {
  static SharedGenerator g;
  return g;
}

}  // namespace


Result<std::vector<std::string>, SmilesWriteError> write_random_smiles(const core::MoleculeRef& view,
                                                                       std::uint32_t count, std::uint32_t seed,
                                                                       const RandomSmilesWriteParams& random_params) {
  SharedGenerator& g = shared_generator();
  std::lock_guard guard(g.lock);
  const auto signed_seed = static_cast<std::int32_t>(seed);
  if (signed_seed > 0) g.state.value = signed_seed == std::numeric_limits<std::int32_t>::max() ? 1u : seed;
  const SmilesWriteParams params{.do_isomeric_smiles = random_params.do_isomeric_smiles,
                                 .do_kekule = random_params.do_kekule,
                                 .canonical = false,
                                 .clean_stereo = true,
                                 .rooted_at_atom = std::nullopt,
                                 .all_bonds_explicit = random_params.all_bonds_explicit,
                                 .all_hydrogens_explicit = random_params.all_hydrogens_explicit,
                                 .include_dative_bonds = true,
                                 .ignore_atom_map_numbers = false};
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    QM_TRY(SmilesWriterOutput r, write_smiles(view, params, false, &g.state));
    out.push_back(std::move(r.smiles));
  }
  return out;
}

}  // namespace quillmere::smiles
