// SMILES writer driver: checks, the private working copy, valences, components, ranks, Kekule form,
// the two traversal passes, stack stereo and tokens per fragment, then the fragment sort and join.
// The checks and edits before the ranking are in write_prepare.cpp, the search over the ways to
// split ties in write_keyed.cpp, random SMILES in write_random.cpp.
#include "quillmere/smiles/write.hpp"

#include <algorithm>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "write_steps.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::BondDirection;
using model::BondOrder;
using model::BondStereo;
using model::Topology;
using types::ChiralTag;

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
  std::vector<std::uint32_t> ranks;    // the traversal's keys; one rank per atom
  std::vector<std::uint64_t> ranks64;  // the same, for the stereo groups' canonical form
  std::vector<std::uint32_t> ring_counts;
  std::vector<std::uint8_t> first_pass_colors;
  std::vector<std::uint8_t> ring_flags;
  WriterComponents components;
  core::ValenceRows rows;           // the rows ranked and written, where they are not the caller's
  std::vector<FragmentText> texts;  // emptied by each write; the joined text moves out of it
};

bool has_chiral_tag(const Topology& t) {
  return std::any_of(t.atoms().begin(), t.atoms().end(),
                     [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; });
}

// One write of one molecule, step by step: the working copy made and edited before the ranking
// (`prepare`, `convert_bonds`), the valence rows ranked (`rank_rows`), the ranks of each fragment
// (`rank_fragments`), the working copy after the ranking (`finish_working_copy`), the traversal,
// stereo and tokens of each fragment (`write_fragments`), then the fragments joined (`join`).
class SmilesWrite {
 public:
  SmilesWrite(const core::MoleculeRef& view, const SmilesWriteParams& params, bool cx_mode, RandomState* random,
              std::span<const std::uint32_t> written_keys, bool orders, detail::GraphLook look, WriterTables& tables,
              std::string* storage, std::span<const std::uint8_t> kept_group_atoms)
      : view_(view),
        input_(view.topology),
        params_(params),
        cx_mode_(cx_mode),
        random_(random),
        written_keys_(written_keys),
        orders_(orders),
        plain_(look.plain),
        atom_stores_(look.atom_stores),
        metal_free_(look.metal_free),
        n_(view.topology.atom_count()),
        tables_(tables),
        rows_(tables.rows),
        texts_(tables.texts),
        storage_(storage),
        kept_group_atoms_(kept_group_atoms) {
    texts_.clear();
  }

  Result<SmilesWriterOutput, SmilesWriteError> run() {
    QM_TRY_VOID(prepare());
    QM_TRY_VOID(convert_bonds());
    QM_TRY_VOID(rank_rows());
    QM_TRY_VOID(rank_fragments());
    QM_TRY_VOID(finish_working_copy());
    QM_TRY_VOID(write_fragments());
    return join();
  }

 private:
  // The graph the steps before the ranking read: the early working copy where one is made.
  [[nodiscard]] const Topology& current() const { return early_ ? *early_ : input_; }
  [[nodiscard]] const WriterComponents& fragments() const { return *fragments_; }

  // The working copy is made before the ranking only when a step before it edits the graph; else the
  // ranking reads the input and the copy is made after it, so that the ranking's rows and the copy
  // are never held at once.
  Result<void, SmilesWriteError> prepare() {
    const bool edits_before = plain_ ? params_.do_kekule || (!cx_mode_ && !input_.stereo_groups().empty())
                                     : detail::edits_before_ranking(input_, params_, cx_mode_);
    if (edits_before) {
      early_ = input_.clone();
      if (!plain_) detail::drop_unwritable_marks(*early_, cx_mode_, params_.do_isomeric_smiles);
    }
    if (params_.ignore_atom_map_numbers) {
      if (params_.canonical) {
        saved_maps_.resize(n_);
        for (const model::Atom& a : current().atoms()) {
          if (a.properties.atom_map && *a.properties.atom_map != 0) saved_maps_[index(a.id)] = a.properties.atom_map;
        }
      }
      if (early_) {
        for (std::uint64_t a = 0; a < n_; ++a)
          early_->mutable_atom_field(AtomId{a}, &model::AtomProperties::atom_map).reset();
      }
    }
    if (cx_mode_ || !params_.include_dative_bonds) {
      QM_TRY(core::ValenceRows rows, detail::valences(current()));
      old_rows_ = std::move(rows);
    }
    // Without an early copy the graph traversed has the bonds of the graph read here: only the steps
    // that make that copy change a bond order, and none adds, drops or reorders a bond. So one walk
    // finds both its pieces and its ring bonds, unless the molecule's own smallest rings name the
    // ring bonds already; then the pieces are joined from the bonds.
    const bool from_held = !early_ && ring_bond_flags_and_components_from_rings(current(), view_.rings,
                                                                                tables_.ring_flags, tables_.components);
    ring_flags_found_ =
        from_held || (!early_ && ring_bond_flags_and_components(current(), tables_.ring_flags, tables_.components));
    // The stereo steps read the held rings too. Rings that are no cycles of the graph (a stored state
    // is checked for index ranges alone) are left for them to find, as where none are held; rings
    // that gave the ring bonds are cycles.
    stereo_rings_ = view_.rings;
    if (stereo_rings_ != nullptr && !from_held && (early_ || (params_.canonical && !params_.do_isomeric_smiles))) {
      std::vector<std::uint8_t> bonds_held;
      if (!held_rings_are_cycles(current(), *stereo_rings_, bonds_held)) stereo_rings_ = nullptr;
    }
    if (!ring_flags_found_) writer_components(current(), tables_.components);
    fragments_ = &tables_.components;
    // Whether each fragment counts as copied whole; it decides which stereo groups the fragment keeps,
    // so the row is made only for a graph with groups (no later step adds any).
    if (!current().stereo_groups().empty()) {
      subset_flags_.assign(fragments().size(), 0);
      for (std::size_t f = 0; f < fragments().size(); ++f) {
        subset_flags_[f] = prefers_subset_extraction(current(), fragments()[f], fragments().size()) ? 1 : 0;
      }
    }
    QM_TRY(stereo_mode_, stereo_done_mode(view_.properties));
    if (early_) {
      QM_TRY_VOID(prepare_component_stereo(*early_, stereo_mode_, stereo_rings_, params_.do_isomeric_smiles,
                                           params_.clean_stereo, fragments()));
    } else if (atom_stores_) {
      // Without stereo marks the perception copies no component, so only the stored values are checked.
      QM_TRY_VOID(check_ring_stereo_values(input_));
    }
    return {};
  }

  // The bonds of the early working copy made what the text can say: arrows and hydrogen bonds
  // single bonds (in CX, where the block writes them back), directions and cis/trans marks that
  // no text mark carries dropped.
  Result<void, SmilesWriteError> convert_bonds() {
    if (!early_) return {};
    Topology& early = *early_;
    for (std::uint64_t k = 0; k < early.bond_count(); ++k) {
      const model::Bond& b = early.bond(BondId{k});
      BondOrder& order = early.mutable_bond_field(b.id, &model::Bond::order);
      BondDirection& direction = early.mutable_bond_field(b.id, &model::Bond::direction);
      if (cx_mode_) {
        if (b.order == BondOrder::Hydrogen) {
          hydrogen_bond_atoms_.push_back(b.begin);
          hydrogen_bond_atoms_.push_back(b.end);
          if (cx_marks_.empty()) cx_marks_.assign(early.bond_count(), core::RankBondMark::None);
          cx_marks_[index(b.id)] = core::RankBondMark::HydrogenBond;
          order = BondOrder::Single;
          bonds_changed_ = true;
        } else if (b.order == BondOrder::Dative) {
          dative_donors_.push_back(b.begin);
          if (cx_marks_.empty()) cx_marks_.assign(early.bond_count(), core::RankBondMark::None);
          cx_marks_[index(b.id)] = core::RankBondMark::Arrow;
          order = BondOrder::Single;
          bonds_changed_ = true;
        }
        if (direction != BondDirection::EndDownRight && direction != BondDirection::EndUpRight) {
          direction = BondDirection::None;
        }
      } else {
        if (direction == BondDirection::EitherDouble || direction == BondDirection::Unknown) {
          direction = BondDirection::None;
        }
        if (!params_.include_dative_bonds && b.order == BondOrder::Dative) {
          dative_donors_.push_back(b.begin);
          order = BondOrder::Single;
          bonds_changed_ = true;
        }
        // Plain SMILES has no mark for cis/trans on an aromatic bond (a CX "c:" or "t:" can put one
        // there), and what the text cannot say must not order its atoms, or its reading would write
        // another text.
        if ((b.is_aromatic || b.order == BondOrder::Aromatic) && b.stereo != BondStereo::None)
          early.clear_bond_stereo(b.id);
      }
      if (b.stereo == BondStereo::Any) {
        // None, like Any, names no reference atoms: the rows stay valid.
        if (auto r = early.edit_bond(b.id, [](model::Bond& row) { row.stereo = BondStereo::None; }); !r)
          return fail(SmilesWriteError::Model{r.error().message()});
      }
    }
    if (cx_mode_) return {};
    // A slash or backslash goes only on a single or aromatic bond: a double bond with an end that has
    // no such bond (its one other neighbour behind an arrow) cannot carry cis/trans in plain SMILES,
    // and a lone mark on its other end would read back as nothing. Like the aromatic case above, it
    // must not order the atoms either.
    const auto marks_end = [&](AtomId x, BondId d) {
      for (const model::AdjacencyEntry& e : early.neighbors(x)) {
        const BondOrder o = early.bond(e.bond).order;
        if (e.bond != d && (o == BondOrder::Single || o == BondOrder::Aromatic)) return true;
      }
      return false;
    };
    for (std::size_t i = 0; i < early.bond_count(); ++i) {
      const model::Bond& b = early.bond(BondId{i});
      if (b.order != BondOrder::Double || b.stereo == BondStereo::None) continue;
      if (marks_end(b.begin, b.id) && marks_end(b.end, b.id)) continue;
      early.clear_bond_stereo(BondId{i});
    }
    // Enhanced stereo is written only in the CX block.
    early.clear_stereo_groups();
    return {};
  }

  // The valence rows the ranking and the tokens read: a converted bond's atoms keep those of the
  // graph before the conversion.
  Result<void, SmilesWriteError> rank_rows() {
    // The caller's rows are read in place unless this write edits them.
    QM_TRY(valence_, detail::ranked_valences(view_, current(), bonds_changed_, rows_, !old_rows_));
    if (!old_rows_) return {};
    for (AtomId a : dative_donors_) rows_.implicit_hydrogens[index(a)] = old_rows_->implicit_hydrogens[index(a)];
    if (cx_mode_) {
      // A donor's arrow is written as a single bond that the CX record turns back, so its valence
      // is its own plus one whole bond per arrow: the aromatic rounding of the converted row could
      // hide a bracket hydrogen, and the same molecule was written "[cH]" or "c" by how it was read.
      for (AtomId a : dative_donors_) rows_.explicit_valence[index(a)] = old_rows_->explicit_valence[index(a)];
      for (AtomId a : dative_donors_) ++rows_.explicit_valence[index(a)];
    }
    for (AtomId a : hydrogen_bond_atoms_) {
      rows_.explicit_valence[index(a)] = old_rows_->explicit_valence[index(a)];
      rows_.implicit_hydrogens[index(a)] = old_rows_->implicit_hydrogens[index(a)];
    }
    return {};
  }

  // Ranking sees converted donors with their hydrogens made explicit, so they rank as written.
  [[nodiscard]] std::optional<Topology> ranking_copy() const {
    if (!cx_mode_ || (dative_donors_.empty() && hydrogen_bond_atoms_.empty())) return std::nullopt;
    std::optional<Topology> copy = current().clone();
    auto adjust = [&](AtomId a) {
      std::uint8_t& explicit_hydrogens = copy->mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens);
      const std::int64_t h = std::int64_t{explicit_hydrogens} + std::max(valence_.implicit_hydrogens[index(a)], 0);
      explicit_hydrogens = static_cast<std::uint8_t>(std::min<std::int64_t>(h, 255));
      copy->mutable_atom_field(a, &model::AtomProperties::no_implicit) = true;
    };
    for (AtomId a : dative_donors_) adjust(a);
    for (AtomId a : hydrogen_bond_atoms_) adjust(a);
    return copy;
  }

  // The ranking reads of the depth-first rings only how many hold each atom. The rings themselves
  // are read by the stack stereo alone, at atoms with a chiral tag, so they are stored only for a
  // graph that has one; counting fails exactly where storing them would. Where it cannot fail and
  // the ring bonds of the graph ranked are known, the ranking takes those instead and counts only
  // if it needs to.
  Result<void, SmilesWriteError> count_rings() {
    counts_deferred_ = ring_flags_found_ && core::graph_ring_counts_cannot_fail(current());
    if (counts_deferred_) {
      tables_.ring_counts.clear();
    } else if (auto counted = core::count_graph_rings(current(), tables_.ring_counts); !counted) {
      return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(counted).error())});
    }
    // No step before here adds a chiral tag, so a plain input has none.
    if (!plain_ && has_chiral_tag(current())) {
      auto found = core::compute_ring_info_for_graph(core::RingGraphView::of(current()));
      if (!found) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(found).error())});
      working_rings_ = *std::move(found);
    }
    return {};
  }

  // Ranks of every fragment, one row each: fragments rank apart, and only their own atoms are read.
  Result<void, SmilesWriteError> rank_fragments() {
    const std::optional<Topology> ranking_graph = ranking_copy();
    const Topology& ranking = ranking_graph ? *ranking_graph : current();
    QM_TRY_VOID(count_rings());
    const bool iso = params_.do_isomeric_smiles;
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
    if (dative_donors_.empty() && hydrogen_bond_atoms_.empty() && valence_.implicit_hydrogens.size() == n_) {
      facts.emplace(WholeGraphFacts{.ring_counts = tables_.ring_counts,
                                    .implicit_hydrogens = valence_.implicit_hydrogens,
                                    .ring_bonds = counts_deferred_ ? std::span<const std::uint8_t>(tables_.ring_flags)
                                                                   : std::span<const std::uint8_t>{}});
    }
    std::vector<std::uint32_t>& ranks = tables_.ranks;
    ranks.resize(n_);
    // The Kekule step's tables are made only for a write that asks for that form.
    struct KekuleTables {
      std::vector<std::uint8_t> mask;
      ComponentCopyTables copies;
      StereoGroupsByAtom groups;
    };
    std::optional<KekuleTables> kekule;
    if (params_.do_kekule) kekule.emplace();
    FragmentRankWorkspace rank_workspace;
    for (std::size_t f = 0; f < fragments().size(); ++f) {
      const auto atoms = fragments()[f];
      if (params_.canonical) {
        // A fragment of every atom holds them in index order (a fragment's atoms are ascending), so
        // its ranks are the row itself, written where the last write's were.
        const bool every_atom = atoms.size() == n_;
        auto r = compute_canonical_ranks(ranking, atoms, rank_options, rank_workspace, facts ? &*facts : nullptr,
                                         written_keys_, cx_marks_, every_atom ? std::move(ranks) : core::AtomRanks{});
        if (!r) return fail(SmilesWriteError::CanonicalRank{r.error().message()});
        if (every_atom) {
          ranks = std::move(*r);
        } else {
          for (std::size_t k = 0; k < atoms.size(); ++k) ranks[index(atoms[k])] = (*r)[k];
        }
      } else {
        for (AtomId a : atoms) ranks[index(a)] = static_cast<std::uint32_t>(index(a));
      }
      // Both edit the copy, which is made early for them (without one no atom had a map to restore).
      if (early_ && !saved_maps_.empty()) {
        for (AtomId a : atoms) early_->mutable_atom_field(a, &model::AtomProperties::atom_map) = saved_maps_[index(a)];
      }
      if (params_.do_kekule)
        QM_TRY_VOID(detail::kekulize_fragment(*early_, atoms, fragments().size(), kekule->mask, kekule->copies,
                                              kekule->groups));
    }
    return {};
  }

  // The working copy the traversal reads: the early one, else one made now where a step after the
  // ranking edits the graph, else the input itself.
  Result<void, SmilesWriteError> finish_working_copy() {
    copy_ = std::move(early_);
    if (!copy_ && (plain_ ? (params_.canonical && !params_.do_isomeric_smiles) || !input_.stereo_groups().empty()
                          : detail::edits_after_ranking(input_, params_))) {
      copy_ = input_.clone();
    }
    working_ = copy_ ? &*copy_ : &input_;
    if (params_.canonical && !params_.do_isomeric_smiles) {
      QM_TRY_VOID(perceive_component_stereo(*copy_, stereo_mode_, stereo_rings_, false, fragments()));
    }
    // From here on only the stack stereo reads the rings, and only at atoms with a chiral tag; without
    // one they are given back before the traversal's tables are made.
    old_rows_.reset();
    // The input itself is traversed only unedited, and a plain one has no chiral tag.
    rings_read_ = !(plain_ && !copy_) && has_chiral_tag(*working_);
    if (!rings_read_) {
      working_rings_.reset();
    } else if (!working_rings_) {
      // No step before here adds a chiral tag; if one did, the rings are those of the same graph (no
      // step adds, drops or reorders atoms or bonds).
      auto found = core::compute_ring_info_for_graph(core::RingGraphView::of(*working_));
      if (!found) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(found).error())});
      working_rings_ = *std::move(found);
    }
    return {};
  }

  // What every fragment's pass shares.
  struct Passes {
    TraversalInputs traversal_in;
    TraversalState& state;
    std::vector<std::uint8_t>& first_pass_colors;
    StackStereoWorkspace& stereo_tables;
    // The stereo tables are sized after the first stack pass, so that a traversal refused for want of
    // ring labels never pays for them.
    bool stereo_sized = false;
    std::vector<model::StereoGroup> own_groups;
    std::optional<StereoGroupsByAtom> groups_by_atom;  // made only for a graph with stereo groups
    std::vector<types::ChiralTag> stored_tags;
    bool metal_free = false;
    std::vector<std::uint32_t> marked_positions;  // of the fragment's atoms in its text, when CX marked bonds
  };

  Result<void, SmilesWriteError> write_fragments() {
    const Topology& working = *working_;
    if (!ring_flags_found_) ring_bond_flags(working, tables_.ring_flags);
    if (params_.canonical && params_.do_isomeric_smiles && copy_) {
      tables_.ranks64.assign(tables_.ranks.begin(), tables_.ranks.end());
    }
    Passes passes{.traversal_in = {.ranks = tables_.ranks, .ring_flags = tables_.ring_flags, .random = random_},
                  .state = tables_.traversal,
                  .first_pass_colors = tables_.first_pass_colors,
                  .stereo_tables = tables_.stereo,
                  .stereo_sized = false,
                  .own_groups = {},
                  .groups_by_atom = std::nullopt,
                  .stored_tags = {},
                  .metal_free = false,
                  .marked_positions = {}};
    // Only the stack stereo reads each atom's written bond order, and it runs on a working copy alone;
    // it reads the valence rows in the kind the tables hold.
    passes.state.reset(working, copy_.has_value());
    if (copy_ && valence_.implicit_hydrogens.data() != rows_.implicit_hydrogens.data()) {
      rows_.explicit_valence.assign(valence_.explicit_valence.begin(), valence_.explicit_valence.end());
      rows_.implicit_hydrogens.assign(valence_.implicit_hydrogens.begin(), valence_.implicit_hydrogens.end());
      valence_ = core::ValenceRowsView::of(rows_);
    }
    // Each pass of a fragment meets only that fragment's atoms, so one first-pass row serves them all.
    passes.first_pass_colors.assign(passes.state.colors.begin(), passes.state.colors.end());
    if (!working.stereo_groups().empty()) {
      passes.own_groups.assign(working.stereo_groups().begin(), working.stereo_groups().end());
      passes.groups_by_atom.emplace();
    }
    if (cx_mode_ && params_.do_isomeric_smiles && copy_) passes.stored_tags = chiral_tags_of(working);
    // No step changes an element, so the first look at the atoms serves every fragment.
    passes.metal_free = metal_free_;
    texts_.reserve(fragments().size());
    for (std::size_t f = 0; f < fragments().size(); ++f) QM_TRY_VOID(write_fragment(f, passes));
    // Each fragment sets the copy's groups to its own, found in the whole list kept here; the copy
    // gets them all back once, at the end.
    if (!passes.own_groups.empty()) {
      if (auto set = copy_->set_stereo_groups(std::move(passes.own_groups)); !set)
        return fail(SmilesWriteError::Model{set.error().message()});
    }
    if (!passes.stored_tags.empty()) output_.mirrored_centres = passes.stereo_tables.mirrored_ascending();
    return {};
  }

  // One fragment: its stereo groups, its first atom, the traversal, the stack stereo, the tokens,
  // then the atoms and bonds in the order written.
  Result<void, SmilesWriteError> write_fragment(std::size_t f, Passes& passes) {
    const Topology& working = *working_;
    const std::vector<std::uint32_t>& ranks = tables_.ranks;
    const bool iso = params_.do_isomeric_smiles;
    const auto atoms = fragments()[f];
    QM_ASSERT(!atoms.empty());  // connected component is nonempty
    if (!passes.own_groups.empty()) {
      const bool subset = f < subset_flags_.size() && subset_flags_[f] != 0;
      if (auto set = copy_->set_stereo_groups(
              component_stereo_groups(working, passes.own_groups, atoms, subset, *passes.groups_by_atom));
          !set)
        return fail(SmilesWriteError::Model{set.error().message()});
    }
    // The ranks are unsigned, so the first atom ranked 0, where there is one, is the first of the
    // lowest: the scan stops there.
    auto canonical_first = [&] {
      const auto first_zero = std::find_if(atoms.begin(), atoms.end(), [&](AtomId a) { return ranks[index(a)] == 0; });
      return first_zero != atoms.end() ? *first_zero
                                       : *std::min_element(atoms.begin(), atoms.end(), [&](AtomId a, AtomId b) {
                                           return ranks[index(a)] < ranks[index(b)];
                                         });
    };
    AtomId start = atoms.front();
    bool canonical_start = false;
    if (params_.rooted_at_atom && std::binary_search(atoms.begin(), atoms.end(), AtomId{*params_.rooted_at_atom})) {
      start = AtomId{*params_.rooted_at_atom};
      canonical_start = params_.canonical && random_ == nullptr && start == canonical_first();
    } else if (random_ != nullptr) {
      start = atoms[random_->next() % atoms.size()];
    } else if (params_.canonical) {
      start = canonical_first();
      canonical_start = true;
    }
    std::vector<StereoGroupAnchor> anchors;
    if (params_.canonical && iso && copy_) {
      QM_TRY(anchors, canonicalize_stereo_groups(*copy_, tables_.ranks64, kept_group_atoms_));
    }
    TraversalState& state = passes.state;
    const std::size_t stack_begin = state.stack.size();
    // The input traversed as it is has the stores the first look saw.
    const bool plain_stores = !copy_ && !atom_stores_;
    QM_TRY_VOID(traverse_fragment(working, passes.traversal_in, start, passes.first_pass_colors, state, plain_stores));
    if (!passes.stereo_sized) {
      if (copy_) passes.stereo_tables.reset(working);
      passes.stereo_sized = true;
    }
    const std::span<const TraversalStackEntry> stack =
        std::span<const TraversalStackEntry>(state.stack).subspan(stack_begin);
    if (copy_) {
      const StackStereoInputs stereo_in{.valence = rows_,
                                        .rings = rings_read_ ? &*working_rings_ : nullptr,
                                        .traversal = state,
                                        .stack = stack,
                                        .isomeric = iso,
                                        .group_anchors = anchors,
                                        .stored_tags = passes.stored_tags,
                                        .canonical_start = canonical_start};
      QM_TRY_VOID(prepare_fragment_stack(*copy_, stereo_in, passes.stereo_tables));
    }
    // Written in its place in the row (reserved for every fragment), not moved there when done: a
    // failed write leaves a part of it, which the next write empties with the rest.
    FragmentText& piece = texts_.emplace_back();
    if (f == 0 && storage_ != nullptr) {
      piece.text.swap(*storage_);
      piece.text.clear();
    }
    const TokenInputs tokens{.valence = valence_,
                             .stack = stack,
                             .params = params_,
                             .metal_free = passes.metal_free,
                             .plain_stores = plain_stores};
    QM_TRY_VOID(write_fragment_tokens(working, tokens, piece.text));
    // The fragment's atoms and bonds in text order are read by the output and by the CX data beside
    // the text; without either the text is all there is.
    if (orders_ || !written_keys_.empty() || !cx_marks_.empty()) take_orders(stack, piece);
    if (!written_keys_.empty()) {
      for (AtomId a : piece.atoms) piece.written_keys.push_back(written_keys_[index(a)]);
    }
    if (!cx_marks_.empty()) {
      passes.marked_positions.resize(n_);
      piece.bond_marks = written_bond_marks(working, piece, cx_marks_, passes.marked_positions);
    }
    return {};
  }

  // One pass over the stack into rows sized for every entry, then cut to what was written: each
  // entry is written at the next place and the place moves on only for its kind, with no branch.
  static void take_orders(std::span<const TraversalStackEntry> stack, FragmentText& piece) {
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
  }

  // The fragments' texts, sorted when canonical, joined by dots, with their atom and bond orders.
  SmilesWriterOutput join() {
    if (texts_.size() == 1) {
      output_.smiles = std::move(texts_[0].text);
      output_.atom_output_order = std::move(texts_[0].atoms);
      output_.bond_output_order = std::move(texts_[0].bonds);
      return std::move(output_);
    }
    if (params_.canonical) std::sort(texts_.begin(), texts_.end(), fragment_less);
    output_.atom_output_order.reserve(n_);
    output_.bond_output_order.reserve(working_->bond_count());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (i != 0) output_.smiles += '.';
      output_.smiles += texts_[i].text;
      output_.atom_output_order.insert(output_.atom_output_order.end(), texts_[i].atoms.begin(), texts_[i].atoms.end());
      output_.bond_output_order.insert(output_.bond_output_order.end(), texts_[i].bonds.begin(), texts_[i].bonds.end());
    }
    return std::move(output_);
  }

  const core::MoleculeRef& view_;
  const Topology& input_;
  const SmilesWriteParams& params_;
  const bool cx_mode_;
  RandomState* const random_;
  const std::span<const std::uint32_t> written_keys_;
  const bool orders_;  // whether the output's atom and bond orders are made
  const bool plain_;
  const bool atom_stores_;
  const bool metal_free_;  // no atom is a metal: the input's elements are the working copy's
  const std::uint64_t n_;
  WriterTables& tables_;

  // Before the ranking.
  std::optional<Topology> early_;
  std::vector<std::optional<std::uint32_t>> saved_maps_;
  std::optional<core::ValenceRows> old_rows_;
  const WriterComponents* fragments_ = nullptr;         // the tables' components, set by `prepare`
  bool ring_flags_found_ = false;                       // the tables' ring bond flags, made by `prepare` with them
  bool counts_deferred_ = false;                        // the ring counts left to the ranking, which has the flags
  const core::SourceRingInfo* stereo_rings_ = nullptr;  // the held rings where the stereo steps may read them
  std::vector<std::uint8_t> subset_flags_;
  std::uint8_t stereo_mode_ = 0;
  std::vector<AtomId> dative_donors_, hydrogen_bond_atoms_;
  // The arrows and hydrogen bonds made single bonds in CX, one mark per bond: the bond fields write
  // them back from their begin atoms, so the ranking must still tell them and their begins apart.
  std::vector<core::RankBondMark> cx_marks_;
  bool bonds_changed_ = false;
  core::ValenceRows& rows_;        // the tables' rows
  core::ValenceRowsView valence_;  // the rows ranked and written, set by `rank_rows`: the caller's or `rows_`
  std::optional<core::SourceRingInfo> working_rings_;

  // After the ranking.
  std::optional<Topology> copy_;
  const Topology* working_ = nullptr;
  bool rings_read_ = false;
  std::vector<FragmentText>& texts_;                      // the tables' row
  std::string* const storage_;                            // the caller's, for the first fragment's text; may be null
  const std::span<const std::uint8_t> kept_group_atoms_;  // members of groups written as they stand
  SmilesWriterOutput output_;
};

}  // namespace

namespace detail {

Result<SmilesWriterOutput, SmilesWriteError> write_smiles_once(const core::MoleculeRef& view,
                                                               const SmilesWriteParams& params, bool cx_mode,
                                                               RandomState* random,
                                                               std::span<const std::uint32_t> written_keys, bool orders,
                                                               const GraphLook& look, std::string* storage,
                                                               std::span<const std::uint8_t> kept_group_atoms) {
  const Topology& input = view.topology;
  const std::uint64_t n = input.atom_count();
  if (n == 0) return SmilesWriterOutput{};
  if (params.rooted_at_atom && *params.rooted_at_atom >= n) {
    return fail(SmilesWriteError::WriterRootAtomOutOfRange{*params.rooted_at_atom, n});
  }
  if (!look.plain) {
    QM_TRY_VOID(check_supported(input, params.do_isomeric_smiles));
  }
  const platform::ThreadScratch<WriterTables> tables(n + input.bond_count() > platform::k_kept_rows);
  return SmilesWrite(view, params, cx_mode, random, written_keys, orders, look, *tables, storage, kept_group_atoms)
      .run();
}

}  // namespace detail

Result<SmilesWriterOutput, SmilesWriteError> write_smiles(const core::MoleculeRef& view,
                                                          const SmilesWriteParams& params, bool cx_mode,
                                                          RandomState* random) {
  return write_keyed_smiles(view, params, cx_mode, random, {});
}

Result<std::string, SmilesWriteError> write_smiles_text(const core::MoleculeRef& view, const SmilesWriteParams& params,
                                                        std::string* storage) {
  QM_TRY(SmilesWriterOutput out, write_keyed_smiles(view, params, false, nullptr, {}, /*orders=*/false, storage));
  return std::move(out.smiles);
}

Result<std::string, SmilesWriteError> write_default_smiles(const Topology& topology,
                                                           const model::PropertyStore& properties) {
  return write_smiles_text(core::MoleculeRef{topology, properties}, SmilesWriteParams{});
}

}  // namespace quillmere::smiles
