// The SMILES writer's checks and edits before the ranking: what the text cannot carry, which steps
// edit the working copy (and so whether one is made), the valence rows ranked, and the Kekule form.
#include "write_steps.hpp"

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles::detail {

using errors::SmilesWriteError;
using model::BondDirection;
using model::BondOrder;
using model::BondStereo;
using model::Topology;
using types::ChiralTag;

namespace {

constexpr std::string_view k_unsupported_atom_stereo =
    "allene, generic, or unknown atom stereochemistry is not modeled by the detached writer";

bool is_drawing_mark(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge || d == BondDirection::BeginDash || d == BondDirection::Unknown ||
         d == BondDirection::EitherDouble;
}

// Whether `drop_unwritable_marks` has anything to change.
bool has_unwritable_marks(const Topology& t, bool cx_mode, bool isomeric) {
  for (const model::Atom& a : t.atoms()) {
    if (a.properties.unknown_stereo) return true;
    const ChiralTag tag = a.properties.chiral_tag;
    if (tag == ChiralTag::Tetrahedral || (!isomeric && (tag == ChiralTag::Other || tag == ChiralTag::Allene)))
      return true;
  }
  if (cx_mode) return false;
  for (const model::Bond& b : t.bonds()) {
    if (is_drawing_mark(b.direction) || types::is_atropisomer(b.stereo) || b.unknown_stereo) return true;
  }
  return false;
}

}  // namespace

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
Result<core::ValenceRowsView, SmilesWriteError> ranked_valences(const core::MoleculeRef& view, const Topology& current,
                                                                bool bonds_changed, core::ValenceRows& out,
                                                                bool borrow) {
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
  if (!same) {
    QM_TRY(out, valences(current));
    return core::ValenceRowsView::of(out);
  }
  if (borrow) return *view.valence;
  out.explicit_valence.assign(view.valence->explicit_valence.begin(), view.valence->explicit_valence.end());
  out.implicit_hydrogens.assign(view.valence->implicit_hydrogens.begin(), view.valence->implicit_hydrogens.end());
  return core::ValenceRowsView::of(out);
}

// The Kekule form of one fragment, found on its own copy and carried back through the copy's rows.
Result<void, SmilesWriteError> kekulize_fragment(Topology& working, std::span<const AtomId> atoms,
                                                 std::size_t fragment_count, std::vector<std::uint8_t>& mask,
                                                 ComponentCopyTables& tables, StereoGroupsByAtom& groups_by_atom) {
  const core::KekulizeParams params{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100};
  if (fragment_count == 1) {
    QM_TRY(core::KekuleResult r,
           wrap_as<SmilesWriteError::WriterKekulize>(core::kekulize_to_read_back(working, params)));
    working = std::move(r.topology);
    return {};
  }
  Result<WriterComponent, SmilesWriteError> made = [&]() -> Result<WriterComponent, SmilesWriteError> {
    if (!prefers_subset_extraction(working, atoms, fragment_count))
      return extract_component_by_deletion(working, atoms, tables, &groups_by_atom);
    if (mask.empty()) mask.assign(working.atom_count(), 0);
    for (AtomId a : atoms) mask[index(a)] = 1;
    auto subset = extract_component_subset(working, atoms, mask);
    for (AtomId a : atoms) mask[index(a)] = 0;
    return subset;
  }();
  if (!made) return fail(std::move(made).error());
  QM_TRY(core::KekuleResult r,
         wrap_as<SmilesWriteError::WriterKekulize>(core::kekulize_to_read_back(made->topology, params)));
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
GraphLook look_at_graph(const Topology& t) {
  GraphLook look;
  // Gathered without a branch an atom: every atom is read, whatever it answers. A store holding the
  // shared rank form, as most do once the stereo step has ranked them, answers at its first test.
  bool marked = false, stores = false, metal = false;
  for (const model::Atom& a : t.atoms()) {
    const model::AtomProperties& p = a.properties;
    marked |= (p.chiral_tag != ChiralTag::Unspecified) | p.unknown_stereo | p.atom_map.has_value();
    stores |= !p.props.holds_shared_rank_form() && !p.props.empty();
    metal |= !k_non_metal_elements[a.element.atomic_number()];
  }
  look.plain = !marked;
  look.atom_stores = stores;
  look.metal_free = !metal;
  if (!look.plain) return look;
  // The row's own fields are read without a branch each; only a bond with rare fields, which most
  // have not, is asked for its reference atoms.
  for (const model::Bond& b : t.bonds()) {
    const bool flagged = (b.direction != BondDirection::None) | (b.stereo != BondStereo::None) | b.unknown_stereo |
                         (b.order == BondOrder::Dative) | (b.order == BondOrder::Hydrogen);
    if (flagged || (!b.rare_fields.empty() && !b.stereo_atoms().empty())) {
      look.plain = false;
      return look;
    }
  }
  return look;
}

}  // namespace quillmere::smiles::detail
