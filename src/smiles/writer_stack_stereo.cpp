// Stereo for the written order: chirality parities and permutation numbers over the traversal's
// neighbour order, ring and enhanced-group stereo relative to the first written member, slash and
// backslash directions for stereo double bonds, and the removal of directions that are not needed.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/stereo/parser_stereo_order.hpp"
#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/model/property_keys.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using errors::TetrahedralStereoError;
using model::BondDirection;
using model::BondOrder;
using model::BondStereo;
using model::Topology;
using types::ChiralTag;

SmilesWriteError stereo_order_error(TetrahedralStereoError e) {
  return SmilesWriteError::WriterStereoOrder{errors::Box<TetrahedralStereoError>(std::move(e))};
}

constexpr auto k_tetrahedral_inversion = std::to_array<std::uint32_t>({0, 2, 1});
constexpr auto k_tb_inversion =
    std::to_array<std::uint32_t>({0, 2, 1, 4, 3, 6, 5, 8, 7, 11, 12, 9, 10, 14, 13, 20, 19, 18, 17, 16, 15});
constexpr auto k_oh_inversion = std::to_array<std::uint32_t>(
    {0, 2, 1, 16, 14, 15, 18, 17, 10, 11, 8, 9, 13, 12, 4, 5, 3, 7, 6, 24, 23, 22, 21, 20, 19, 30, 29, 28, 27, 26, 25});

bool is_stereo_double(const model::Bond& b) noexcept {
  return b.order == BondOrder::Double &&
         (b.stereo == BondStereo::Z || b.stereo == BondStereo::E || b.stereo == BondStereo::Cis ||
          b.stereo == BondStereo::Trans) &&
         b.stereo_atoms().size() == 2;
}

bool is_single_or_aromatic(BondOrder o) noexcept { return o == BondOrder::Single || o == BondOrder::Aromatic; }

BondDirection flipped(BondDirection d) noexcept {
  if (d == BondDirection::EndUpRight) return BondDirection::EndDownRight;
  if (d == BondDirection::EndDownRight) return BondDirection::EndUpRight;
  return d;
}
BondDirection flip_if(BondDirection d, bool f) noexcept { return f ? flipped(d) : d; }

bool is_tetrahedral_sense(ChiralTag t) noexcept {
  return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw;
}
ChiralTag opposite_sense(ChiralTag t) noexcept {
  return t == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
}

// Implicit neighbours are interchangeable, so every number that exchanges of their positions reach
// names the same arrangement. The smallest is written: the text then does not depend on which of
// them the reader's placement and the stored number happened to give, and reads back to itself.
std::uint32_t smallest_placeholder_equivalent(ChiralTag tag, std::uint32_t permutation,
                                              std::span<const core::StereoNeighbor> written) {
  std::array<std::uint32_t, 6> slots{};
  std::size_t count = 0;
  for (std::size_t k = 0; k < written.size() && count < slots.size(); ++k)
    if (!written[k]) slots[count++] = static_cast<std::uint32_t>(k);
  if (count < 2) return permutation;
  const auto exchange = [&](std::uint32_t p, std::uint32_t i, std::uint32_t j) {
    switch (tag) {
      case ChiralTag::SquarePlanar:
        return core::swap_sp_positions(p, i, j);
      case ChiralTag::TrigonalBipyramidal:
        return core::swap_tb_positions(p, i, j);
      case ChiralTag::Octahedral:
        return core::swap_oh_positions(p, i, j);
      default:
        return 0u;
    }
  };
  std::array<std::uint32_t, core::k_oh_classes + 1> reached{};
  std::size_t size = 0;
  reached[size++] = permutation;
  std::uint32_t best = permutation;
  for (std::size_t head = 0; head < size; ++head) {
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = a + 1; b < count; ++b) {
        const std::uint32_t q = exchange(reached[head], slots[a], slots[b]);
        if (q == 0 || std::find(reached.begin(), reached.begin() + static_cast<std::ptrdiff_t>(size), q) !=
                          reached.begin() + static_cast<std::ptrdiff_t>(size))
          continue;
        if (size < reached.size()) reached[size++] = q;
        best = std::min(best, q);
      }
    }
  }
  return best;
}

// Stable for equal keys: lists are short and already in gathering order.
template <class Key>
void stable_sort_by(std::span<BondId> list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](BondId a, BondId b) { return key(a) < key(b); });
}

}  // namespace

/// Mirror image of a chirality: clockwise and counter-clockwise exchange; tetrahedral,
/// trigonal-bipyramidal and octahedral permutation numbers go through their class's table, with the
/// stored permutation property kept in step. A number beyond its table is left for the token writer
/// to refuse.
Result<void, SmilesWriteError> invert_chirality(Topology& t, AtomId a) {
  const model::AtomProperties& p = t.atom(a).properties;
  ChiralTag& tag = t.mutable_atom_field(a, &model::AtomProperties::chiral_tag);
  std::span<const std::uint32_t> table;
  switch (p.chiral_tag) {
    case ChiralTag::TetrahedralCw:
      tag = ChiralTag::TetrahedralCcw;
      return {};
    case ChiralTag::TetrahedralCcw:
      tag = ChiralTag::TetrahedralCw;
      return {};
    case ChiralTag::Tetrahedral:
      table = k_tetrahedral_inversion;
      break;
    case ChiralTag::TrigonalBipyramidal:
      table = k_tb_inversion;
      break;
    case ChiralTag::Octahedral:
      table = k_oh_inversion;
      break;
    default:
      return {};
  }
  std::optional<std::uint32_t> perm = p.chiral_permutation();
  const model::PropertyValue* stored = p.props.empty() ? nullptr : p.props.get(model::keys::k_chiral_permutation);
  if (stored != nullptr) {
    QM_TRY(std::int32_t v, wrap_as<SmilesWriteError::WriterInt>(core::property_value_to_i32(*stored)));
    perm = static_cast<std::uint32_t>(v);
  }
  if (!perm || *perm >= table.size()) return {};
  const std::uint32_t inverted = table[*perm];
  if (p.chiral_permutation()) {
    if (auto r = t.edit_atom(a, [&](model::Atom& atom) { atom.properties.set_chiral_permutation(inverted); }); !r)
      return fail(SmilesWriteError::Model{r.error().message()});
  }
  if (stored != nullptr) {
    if (auto r = t.mutable_atom_field(a, &model::AtomProperties::props)
                     .insert(model::PropertyText(model::keys::k_chiral_permutation),
                             model::PropertyValue::of_int(static_cast<std::int32_t>(inverted)));
        !r) {
      return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(r.error())});
    }
  }
  return {};
}

Result<void, SmilesWriteError> turn_ring_stereo_relations(Topology& t, std::span<const AtomId> turned) {
  std::vector<AtomId> sorted(turned.begin(), turned.end());
  std::ranges::sort(sorted);
  const std::uint64_t n = t.atom_count();
  // Negates, in `owner`'s list, the entry naming `partner`; a list without one stays as it is.
  const auto negate = [&](AtomId owner, std::uint64_t partner) -> Result<void, SmilesWriteError> {
    const model::PropertyValue* v = t.atom(owner).properties.props.get(model::keys::k_ring_stereo_atoms);
    const std::vector<std::int32_t>* list = v != nullptr ? v->as_int_vector() : nullptr;
    if (list == nullptr) return {};
    std::vector<std::int32_t> entries = *list;
    bool changed = false;
    for (std::int32_t& e : entries) {
      if (e == 0 || e == std::numeric_limits<std::int32_t>::min()) continue;  // left for the pass to refuse
      if (static_cast<std::uint64_t>(std::abs(e)) - 1 != partner) continue;
      e = -e;
      changed = true;
    }
    if (!changed) return {};
    if (auto r = t.mutable_atom_field(owner, &model::AtomProperties::props)
                     .insert(model::PropertyText(model::keys::k_ring_stereo_atoms),
                             model::PropertyValue::of_int_vector(std::move(entries)));
        !r)
      return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(r.error())});
    return {};
  };
  for (AtomId x : sorted) {
    if (index(x) >= n) continue;
    const model::PropertyValue* v = t.atom(x).properties.props.get(model::keys::k_ring_stereo_atoms);
    const std::vector<std::int32_t>* list = v != nullptr ? v->as_int_vector() : nullptr;
    if (list == nullptr) continue;
    const std::vector<std::int32_t> entries = *list;  // the row changes below
    for (std::int32_t e : entries) {
      if (e == 0 || e == std::numeric_limits<std::int32_t>::min()) continue;
      const AtomId o{static_cast<std::uint64_t>(std::abs(e)) - 1};
      if (index(o) >= n || std::ranges::binary_search(sorted, o)) continue;
      QM_TRY_VOID(negate(x, index(o)));
      QM_TRY_VOID(negate(o, index(x)));
    }
  }
  return {};
}

Result<std::vector<StereoGroupAnchor>, SmilesWriteError> canonicalize_stereo_groups(
    Topology& topology, std::span<const std::uint64_t> ranks, std::span<const std::uint8_t> kept_atoms) {
  std::vector<StereoGroupAnchor> anchors;
  if (topology.stereo_groups().empty()) return anchors;  // no groups' block made
  const std::vector<model::StereoGroup> groups(topology.stereo_groups().begin(), topology.stereo_groups().end());
  auto rank = [&](AtomId a) { return static_cast<std::int64_t>(ranks[index(a)]); };
  std::vector<model::StereoGroup> rebuilt;
  rebuilt.reserve(groups.size());
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const model::StereoGroup& g = groups[gi];
    if (g.kind == model::StereoGroupKind::Absolute) {
      rebuilt.push_back(g);
      continue;
    }
    model::StereoGroup copy{.id = 0, .write_id = 0, .kind = g.kind, .atoms = g.atoms, .bonds = g.bonds};
    std::sort(copy.atoms.begin(), copy.atoms.end(), [&](AtomId a, AtomId b) { return rank(a) < rank(b); });
    auto bond_key = [&](BondId b) {
      const model::Bond& bond = topology.bond(b);
      const std::int64_t x = rank(bond.begin), y = rank(bond.end);
      return std::pair{std::max(x, y), std::min(x, y)};
    };
    std::sort(copy.bonds.begin(), copy.bonds.end(), [&](BondId a, BondId b) { return bond_key(a) < bond_key(b); });
    // Turning an axis keeps it an axis: the stereo stays one that needs no reference atoms.
    auto invert_bonds = [&]() -> Result<void, SmilesWriteError> {
      for (BondId b : copy.bonds) {
        auto turned = topology.edit_bond(b, [](model::Bond& bond) {
          if (bond.stereo == BondStereo::AtropCw) {
            bond.stereo = BondStereo::AtropCcw;
          } else if (bond.stereo == BondStereo::AtropCcw) {
            bond.stereo = BondStereo::AtropCw;
          }
        });
        if (!turned) return fail(SmilesWriteError::Model{turned.error().message()});
      }
      return {};
    };
    const bool kept = !kept_atoms.empty() && std::ranges::any_of(copy.atoms, [&](AtomId a) {
      return index(a) < kept_atoms.size() && kept_atoms[index(a)] != 0;
    });
    if (kept) {
      // Turned alone, the group would lose a mark (a cage's bridgeheads set against one another).
    } else if (!copy.atoms.empty()) {
      // The first clockwise or counter-clockwise centre in rank order decides. A centre of another
      // class cannot: its mark is not brought to one side by inverting (an octahedral centre without
      // a number stays as it is), so the group would be inverted on every write and its texts would
      // alternate. A group with no such centre is oriented by its axes, as one without atoms, and
      // its centres are written as they are.
      const auto decides = std::ranges::find_if(copy.atoms, [&](AtomId a) {
        const ChiralTag tag = topology.atom(a).properties.chiral_tag;
        return tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw;
      });
      const bool invert = decides != copy.atoms.end()
                              ? topology.atom(*decides).properties.chiral_tag != ChiralTag::TetrahedralCcw
                              : !copy.bonds.empty() && topology.bond(copy.bonds.front()).stereo != BondStereo::AtropCcw;
      // With a deciding centre, the centres are left as they are here: the stack stereo brings that
      // centre to its mark as written and turns the others with it, which gives the text this turn
      // would, and turning them here too would turn the group against the centres outside it a ring
      // stereo set holds with its members (those take their marks from their partners), by the tag
      // as stored, which follows the order the neighbours were stored in.
      if (invert) {
        if (decides == copy.atoms.end())
          for (AtomId a : copy.atoms) QM_TRY_VOID(invert_chirality(topology, a));
        QM_TRY_VOID(invert_bonds());
      }
      // The deciding centre is the one the others are written relative to.
      if (decides != copy.atoms.end()) {
        auto it = std::find_if(anchors.begin(), anchors.end(),
                               [&](const StereoGroupAnchor& x) { return x.atom == *decides; });
        if (it != anchors.end()) {
          it->group = gi;
        } else {
          anchors.push_back({*decides, gi});
        }
      }
    } else if (!copy.bonds.empty() && topology.bond(copy.bonds.front()).stereo != BondStereo::AtropCcw) {
      QM_TRY_VOID(invert_bonds());
    }
    copy.id = std::nullopt;
    copy.id = 0;
    rebuilt.push_back(std::move(copy));
  }
  if (auto set = topology.set_stereo_groups(std::move(rebuilt)); !set)
    return fail(SmilesWriteError::Model{set.error().message()});
  std::sort(anchors.begin(), anchors.end(),
            [](const StereoGroupAnchor& a, const StereoGroupAnchor& b) { return a.atom < b.atom; });
  return anchors;
}

namespace {

class StackStereo {
 public:
  StackStereo(Topology& t, const StackStereoInputs& in, StackStereoWorkspace& x) : t_(t), in_(in), x_(x) {}

  Result<void, SmilesWriteError> run() {
    if (in_.stack.empty() || in_.stack.front().kind != TraversalEntryKind::Atom) {
      return fail(
          SmilesWriteError::WriterCanonicalInvariant{"Empty or corrupted stack. First element should be an atom."});
    }
    const std::uint64_t n = t_.atom_count(), m = t_.bond_count();
    first_atom_ = in_.stack.front().atom;
    if (in_.isomeric) QM_TRY_VOID(parity_pass());
    for (std::size_t p = 0; p < in_.stack.size(); ++p) {
      const TraversalStackEntry& e = in_.stack[p];
      if (e.kind == TraversalEntryKind::Atom) {
        if (index(e.atom) >= n) return fail(SmilesWriteError::TraversalStateIndex{"atomVisitOrders", index(e.atom), n});
        x_.atom_visit[index(e.atom)] = p;
      } else if (e.kind == TraversalEntryKind::Bond) {
        if (index(e.bond) >= m) return fail(SmilesWriteError::TraversalStateIndex{"bondVisitOrders", index(e.bond), m});
        x_.bond_visit[index(e.bond)] = p;
        BondDirection& d = t_.mutable_bond_field(e.bond, &model::Bond::direction);
        if (d == BondDirection::EndDownRight || d == BondDirection::EndUpRight) d = BondDirection::None;
      }
    }
    direction_pass();
    if (in_.isomeric) QM_TRY_VOID(chirality_pass());
    redundant_direction_passes();
    clear_tables();
    return {};
  }

 private:
  std::uint64_t degree(AtomId a) const noexcept { return t_.neighbors(a).size(); }
  BondDirection& direction(BondId b) noexcept { return t_.mutable_bond_field(b, &model::Bond::direction); }
  AtomId other(BondId b, AtomId a) const noexcept { return t_.bond(b).other_atom(a); }

  // ---- chirality parity for the written order -------------------------------------------------

  Result<void, SmilesWriteError> parity_pass() {
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind == TraversalEntryKind::Atom) QM_TRY_VOID(atom_parity(e.atom));
    }
    return {};
  }

  Result<void, SmilesWriteError> atom_parity(AtomId a) {
    if (!in_.atoms_in_play.empty() && in_.atoms_in_play[index(a)] == 0) return {};
    const model::Atom& atom = t_.atom(a);
    const ChiralTag tag = atom.properties.chiral_tag;
    if (tag == ChiralTag::Unspecified) return {};
    const auto row = t_.neighbors(a);
    if (!in_.bonds_in_play.empty()) {
      for (const model::AdjacencyEntry& e : row) {
        if (in_.bonds_in_play[index(e.bond)] == 1) continue;
        if (auto r =
                t_.mutable_atom_field(a, &model::AtomProperties::props)
                    .insert(model::PropertyText(model::keys::k_broken_chirality), model::PropertyValue::of_bool(true));
            !r) {
          return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(r.error())});
        }
        break;
      }
    }
    if (atom.properties.props.get(model::keys::k_broken_chirality) != nullptr) return {};
    std::int32_t p = 0;
    const bool non_tetrahedral = core::stereo_class_size(tag) != 0;
    // A clockwise or anticlockwise mark is always turned to the written order, whether or not this
    // writer's view (a SMARTS carrier has neither rings nor hybridisation) sees a centre there: the
    // reader may, and a mark written as stored would read back as the mirror image.
    if (!non_tetrahedral && tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw) {
      auto potential = core::is_potential_tetrahedral_center(t_, in_.valence, in_.rings, ring_info_validated_, a);
      if (!potential) {
        return fail(SmilesWriteError::WriterPotentialStereo{
            errors::Box<errors::PotentialStereoError>(std::move(potential).error())});
      }
      if (!*potential) return {};
    }
    if (non_tetrahedral) {
      if (const model::PropertyValue* v = atom.properties.props.get(model::keys::k_chiral_permutation)) {
        QM_TRY(p, wrap_as<SmilesWriteError::WriterInt>(core::property_value_to_i32(*v)));
      } else if (atom.properties.chiral_permutation()) {
        QM_TRY(p, wrap_as<SmilesWriteError::WriterInt>(core::property_value_to_i32(
                      model::PropertyValue::of_uint(*atom.properties.chiral_permutation()))));
      }
    }
    // Written order: the traversal's bonds, then any bond it did not list, in adjacency order.
    std::vector<BondId> written(in_.traversal.bond_order.of(a).begin(), in_.traversal.bond_order.of(a).end());
    std::vector<BondId> stored;
    stored.reserve(row.size());
    for (const model::AdjacencyEntry& e : row) {
      stored.push_back(e.bond);
      if (written.size() < row.size() && std::find(written.begin(), written.end(), e.bond) == written.end()) {
        written.push_back(e.bond);
      }
    }
    std::uint32_t transpositions = 0;
    if (p > 0) {
      std::vector<core::StereoNeighbor> source(written.begin(), written.end());
      core::ParserStereoOrder::insert_implicit_neighbors(source, tag, a == first_atom_);
      QM_TRY(std::uint32_t q, wrap_as<SmilesWriteError::WriterParserStereoOrder>(core::order_parser_stereo_neighbors(
                                  static_cast<std::uint32_t>(p), tag, t_.bond_count(), stored, source,
                                  core::StereoOrderDirection::TargetToSource)));
      x_.permutation[index(a)] = q == 0 ? 0 : smallest_placeholder_equivalent(tag, q, source);
    } else {
      for (BondId b : stored) {
        if (index(b) > std::numeric_limits<std::uint32_t>::max()) {
          return fail(stereo_order_error(TetrahedralStereoError::BondIndexSourceWidth{index(b)}));
        }
      }
      if (written.size() != stored.size()) {
        return fail(stereo_order_error(TetrahedralStereoError::PermutationLength{written.size(), stored.size()}));
      }
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (stored[i] == written[i]) continue;
        auto j = std::find(stored.begin() + static_cast<std::ptrdiff_t>(i) + 1, stored.end(), written[i]);
        if (j == stored.end()) {
          return fail(stereo_order_error(TetrahedralStereoError::MissingProbeValue{i}));
        }
        std::swap(stored[i], *j);
        ++transpositions;
      }
      x_.permutation[index(a)] = 0;
    }
    // The implicit hydrogen or lone pair goes where the reader expects it; it counts whether the
    // hydrogen is stored explicitly or left implicit (as on centres perceived from coordinates).
    if (core::ParserStereoOrder::implicit_ligand_moves(row.size(), a == first_atom_)) ++transpositions;
    x_.parity[index(a)] = static_cast<std::uint8_t>(transpositions % 2);
    return {};
  }

  // ---- chirality applied for writing ----------------------------------------------------------

  // The partners of a ring stereo atom as its "_ringStereoAtoms" list names them.
  Result<std::vector<std::uint64_t>, SmilesWriteError> ring_partners(const model::PropertyValue& v) const {
    const std::vector<std::int32_t>* list = v.as_int_vector();
    if (list == nullptr) {
      return fail(
          SmilesWriteError::PropertyKind{errors::PropertyValueError{types::PropertyValueKind::IntVector, v.kind()}});
    }
    std::vector<std::uint64_t> out;
    for (std::int32_t entry : *list) {
      if (entry == 0 || entry == std::numeric_limits<std::int32_t>::min()) {
        return fail(SmilesWriteError::WriterCanonicalInvariant{"invalid source ring stereo neighbor index"});
      }
      const std::uint64_t o = static_cast<std::uint64_t>(std::abs(entry)) - 1;
      if (o >= t_.atom_count())
        return fail(SmilesWriteError::TraversalStateIndex{"ringStereoChemAdjusted", o, t_.atom_count()});
      out.push_back(o);
    }
    return out;
  }

  // `v` when the ring stereo atoms linked with `a` are stereo only relative to each other, else
  // null. Ring stereo atoms are atoms whose neighbours tie in CIP rank; that does not make their
  // configuration relative: the fused centres of a chiral ladderane tie so, yet no symmetry of the
  // graph exchanges their neighbours. Turning such a set to a normal form would write the mirror
  // image for some spellings, so a set whose turning as a whole gives another molecule is written
  // centre by centre.
  Result<const model::PropertyValue*, SmilesWriteError> ring_stereo_if_relative(AtomId a,
                                                                                const model::PropertyValue* v) {
    std::vector<std::uint8_t>& relative = x_.ring_relative;
    if (relative.size() != t_.atom_count()) relative.assign(t_.atom_count(), 0);
    if (relative[index(a)] == 0) {
      std::vector<std::uint64_t> set{index(a)};
      relative[index(a)] = 1;
      x_.ring_relative_atoms.push_back(a);
      for (std::size_t i = 0; i < set.size(); ++i) {
        const AtomId x{set[i]};
        const model::PropertyValue* list = t_.atom(x).properties.props.get(model::keys::k_ring_stereo_atoms);
        if (list == nullptr) continue;
        QM_TRY(std::vector<std::uint64_t> partners, ring_partners(*list));
        for (std::uint64_t o : partners) {
          if (relative[o] != 0) continue;
          relative[o] = 1;
          x_.ring_relative_atoms.push_back(AtomId{o});
          set.push_back(o);
        }
      }
      // Written relatively, the set comes out as stored or turned as a whole, whichever the
      // traversal meets first; that is the same molecule only when turning the set keeps it.
      const bool absolute = !inverting_keeps_molecule(set);
      for (std::uint64_t x : set) relative[x] = absolute ? 2 : 1;
    }
    return relative[index(a)] == 1 ? v : nullptr;
  }

  // Whether turning the set gives the same molecule. A symmetry that turns it maps the fragment
  // holding it onto itself, so a whole fragment is judged alone, on a copy of its own atoms: the
  // other fragments of the molecule can only lengthen the search (past its step limit it says no),
  // and the answer for a fragment must not depend on what is written beside it. A selection of
  // atoms is no fragment of the graph, and is judged in the whole graph.
  bool inverting_keeps_molecule(std::span<const std::uint64_t> set) {
    if (in_.atoms_in_play.empty() && !own_fragment_tried_) {
      own_fragment_tried_ = true;
      std::vector<AtomId> atoms;
      for (const TraversalStackEntry& e : in_.stack)
        if (e.kind == TraversalEntryKind::Atom) atoms.push_back(e.atom);
      std::sort(atoms.begin(), atoms.end());
      // The traversal meets every atom of its fragment once; anything else is judged in the whole graph.
      const auto closed = [&] {
        for (AtomId x : atoms)
          for (const model::AdjacencyEntry& e : t_.neighbors(x))
            if (!std::binary_search(atoms.begin(), atoms.end(), e.neighbor)) return false;
        return true;
      };
      if (std::adjacent_find(atoms.begin(), atoms.end()) == atoms.end() && closed()) {
        if (auto copy = extract_component_subset(t_, atoms, {}); copy && copy->atom_sources == atoms) {
          std::vector<std::int32_t> implicit;
          if (!in_.valence.implicit_hydrogens.empty()) {
            implicit.reserve(atoms.size());
            for (AtomId x : atoms) implicit.push_back(in_.valence.implicit_hydrogens[index(x)]);
          }
          own_fragment_.emplace(OwnFragment{std::move(copy->topology), std::move(atoms), {}, {}});
          OwnFragment& own = *own_fragment_;
          own.colours = with_group_notes(search_colours(own.topology, implicit), own.atoms);
          if (own.topology.atom_count() > k_search_colours_up_to) own.ring_bonds = ring_bond_flags(own.topology);
        }
      }
    }
    if (own_fragment_) {
      std::vector<std::uint64_t> local;
      local.reserve(set.size());
      for (std::uint64_t x : set) {
        const auto it = std::lower_bound(own_fragment_->atoms.begin(), own_fragment_->atoms.end(), AtomId{x});
        if (it == own_fragment_->atoms.end() || index(*it) != x) return judged_in_whole_graph(set);
        local.push_back(static_cast<std::uint64_t>(it - own_fragment_->atoms.begin()));
      }
      // A fragment of more than a few atoms is a chain of ring systems as often as not: each set's
      // own ring systems are searched first, where a symmetry that turns it usually lies.
      if (!own_fragment_->ring_bonds.empty() &&
          core::inverting_keeps_molecule_within_ring_systems(own_fragment_->topology, own_fragment_->colours, local,
                                                             own_fragment_->ring_bonds))
        return true;
      return core::inverting_keeps_molecule_coloured(own_fragment_->topology, own_fragment_->colours, local);
    }
    return judged_in_whole_graph(set);
  }

  // The colours that prune the search. A large fragment takes the classes the colours refine to
  // where no hash collides, which a long chain finds in about its length rather than a round of every
  // atom per few atoms of it: they are finer, and a finer colouring only leaves out candidates no
  // symmetry can take, so the search finds what it found in fewer steps (and, past the steps it may
  // take, may find an answer where it gave up).
  static std::vector<std::uint64_t> search_colours(const Topology& t, std::span<const std::int32_t> implicit) {
    if (t.atom_count() > k_search_colours_up_to) {
      if (const std::optional<std::vector<std::uint32_t>> classes = core::constitution_classes(t, implicit))
        return {classes->begin(), classes->end()};
    }
    return core::constitution_colours(t, implicit);
  }

  // The colours with the members of each stereo group told apart by its kind and size. The block
  // beside a text names each group's atoms where they are written, so a symmetry that turns a ring
  // stereo set keeps the molecule only if it keeps the groups on their atoms: without one, the text
  // turned would carry them on the atoms the symmetry moves them to. `atoms` are the atoms of
  // `t_` the colours are of, in order; empty, every atom.
  std::vector<std::uint64_t> with_group_notes(std::vector<std::uint64_t> colours, std::span<const AtomId> atoms) const {
    const auto groups = t_.stereo_groups();
    if (groups.empty()) return colours;
    std::vector<std::uint64_t> note(t_.atom_count(), 0);
    for (const model::StereoGroup& g : groups) {
      for (AtomId a : g.atoms) {
        if (index(a) < note.size())
          note[index(a)] = (static_cast<std::uint64_t>(g.kind) + 1) | std::uint64_t{g.atoms.size()} << 2;
      }
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keyed(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const std::uint64_t a = atoms.empty() ? i : index(atoms[i]);
      keyed[i] = {colours[i], a < note.size() ? note[a] : 0};
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> distinct = keyed;
    std::ranges::sort(distinct);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = static_cast<std::uint64_t>(std::ranges::lower_bound(distinct, keyed[i]) - distinct.begin());
    return colours;
  }

  bool judged_in_whole_graph(std::span<const std::uint64_t> set) {
    if (!colours_) colours_ = with_group_notes(core::constitution_colours(t_, in_.valence.implicit_hydrogens), {});
    return core::inverting_keeps_molecule_coloured(t_, *colours_, set);
  }

  // Whether turning a group of ring cis/trans centres keeps every ring stereo set already written
  // relatively: a set whose marks are already fixed by an earlier atom of it keeps its cis/trans
  // only if it is turned as a whole, so a group that holds part of such a set is written as stored.
  // A set not yet reached is turned when its first atom is met, whatever the group did to it.
  Result<bool, SmilesWriteError> group_turns_whole_ring_sets(std::span<const AtomId> members) {
    const std::uint64_t n = t_.atom_count();
    if (x_.ring_relative.size() != n) return true;  // no ring stereo set met yet
    // A member whose mark is its own, not a ring's cis/trans, is turned with the first member.
    for (AtomId m : members)
      if (index(m) >= n || x_.ring_relative[index(m)] != 1) return true;
    std::vector<AtomId> sorted(members.begin(), members.end());
    std::ranges::sort(sorted);
    std::vector<std::uint64_t> set;  // the members' ring sets walked so far, each atom once
    for (AtomId m : sorted) {
      const std::uint64_t i = index(m);
      if (i >= n || x_.ring_adjusted[i] == 0 || x_.ring_relative[i] != 1 || std::ranges::find(set, i) != set.end())
        continue;
      const std::size_t start = set.size();
      set.push_back(i);
      for (std::size_t k = start; k < set.size(); ++k) {
        const AtomId x{set[k]};
        if (!std::ranges::binary_search(sorted, x)) return false;
        const model::PropertyValue* list = t_.atom(x).properties.props.get(model::keys::k_ring_stereo_atoms);
        if (list == nullptr) continue;
        QM_TRY(std::vector<std::uint64_t> partners, ring_partners(*list));
        for (std::uint64_t o : partners)
          if (std::ranges::find(set, o) == set.end()) set.push_back(o);
      }
    }
    return true;
  }

  Result<void, SmilesWriteError> chirality_pass() {
    const std::uint64_t n = t_.atom_count();
    std::vector<std::uint8_t>& ring_adjusted = x_.ring_adjusted;
    // Whether each ring stereo set is relative is settled on the stored marks, before the pass
    // below turns any of them to the written order.
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Atom) continue;
      const model::AtomProperties& p = t_.atom(e.atom).properties;
      if (p.chiral_tag == ChiralTag::Unspecified || p.props.get(model::keys::k_broken_chirality) != nullptr) continue;
      if (const model::PropertyValue* v = p.props.get(model::keys::k_ring_stereo_atoms)) {
        QM_TRY(const model::PropertyValue* kept, ring_stereo_if_relative(e.atom, v));
        static_cast<void>(kept);
      }
    }
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Atom) continue;
      const AtomId a = e.atom;
      const model::Atom& atom = t_.atom(a);
      if (atom.properties.chiral_tag == ChiralTag::Unspecified ||
          atom.properties.props.get(model::keys::k_broken_chirality) != nullptr) {
        continue;
      }
      const model::PropertyValue* v = atom.properties.props.get(model::keys::k_ring_stereo_atoms);
      if (v != nullptr) {
        QM_TRY(v, ring_stereo_if_relative(a, v));
      }
      if (v != nullptr) {
        if (ring_adjusted[index(a)] == 0) {
          // Ring stereo is relative, so the first such atom may be turned freely: it is made to be
          // written counter-clockwise, whatever order the input listed its neighbours in.
          t_.mutable_atom_field(a, &model::AtomProperties::chiral_tag) =
              x_.parity[index(a)] == 1 ? ChiralTag::TetrahedralCw : ChiralTag::TetrahedralCcw;
          ring_adjusted[index(a)] = 1;
          x_.ring_adjusted_atoms.push_back(a);
        }
        const std::vector<std::int32_t>* list = v->as_int_vector();
        if (list == nullptr) {
          return fail(SmilesWriteError::PropertyKind{
              errors::PropertyValueError{types::PropertyValueKind::IntVector, v->kind()}});
        }
        const std::vector<std::int32_t> entries = *list;  // the atom row may move below
        for (std::int32_t entry : entries) {
          if (entry == 0 || entry == std::numeric_limits<std::int32_t>::min()) {
            return fail(SmilesWriteError::WriterCanonicalInvariant{"invalid source ring stereo neighbor index"});
          }
          const std::uint64_t o = static_cast<std::uint64_t>(std::abs(entry)) - 1;
          if (o >= n) return fail(SmilesWriteError::TraversalStateIndex{"ringStereoChemAdjusted", o, n});
          if (ring_adjusted[o] != 0 || x_.atom_visit[o] <= x_.atom_visit[index(a)]) continue;
          // The partner turns with this atom, in stored terms: its own parity is applied at its
          // own entry, so applying this atom's parity here as well would change the configuration.
          t_.mutable_atom_field(AtomId{o}, &model::AtomProperties::chiral_tag) = t_.atom(a).properties.chiral_tag;
          if (entry < 0) QM_TRY_VOID(invert_chirality(t_, AtomId{o}));
          ring_adjusted[o] = 1;
          x_.ring_adjusted_atoms.push_back(AtomId{o});
        }
      }
      std::optional<std::uint64_t> group;
      auto anchor = std::lower_bound(in_.group_anchors.begin(), in_.group_anchors.end(), a,
                                     [](const StereoGroupAnchor& x, AtomId y) { return x.atom < y; });
      if (anchor != in_.group_anchors.end() && anchor->atom == a) {
        group = anchor->group;
      } else if (const model::PropertyValue* g = atom.properties.props.get(model::keys::k_stereo_group)) {
        QM_TRY(group, wrap_as<SmilesWriteError::WriterULong>(core::property_value_to_u64(*g)));
      }
      if (group && *group < t_.stereo_groups().size()) {
        if (!in_.canonical_start) {
          QM_TRY(const bool turnable, group_turns_whole_ring_sets(t_.stereo_groups()[*group].atoms));
          if (!turnable) group.reset();
        }
      } else {
        group.reset();
      }
      if (group) {
        // The first member keeps the mark it is written with; the others turn with it when the
        // written order or a clockwise tag would have turned it, so relative configuration holds.
        const bool was_cw = t_.atom(a).properties.chiral_tag == ChiralTag::TetrahedralCw;
        if (was_cw) QM_TRY_VOID(invert_chirality(t_, a));
        if (was_cw == (x_.parity[index(a)] == 1)) continue;
        std::vector<AtomId> members = t_.stereo_groups()[*group].atoms;
        for (AtomId x : members) {
          if (x == a) continue;
          if (index(x) >= n) return fail(SmilesWriteError::TraversalStateIndex{"stereoGroupAtom", index(x), n});
          QM_TRY_VOID(invert_chirality(t_, x));
        }
        // A member met later as a ring stereo partner of a centre outside the group takes that
        // centre's mark by their relation, which the turn has just reversed.
        std::erase(members, a);
        QM_TRY_VOID(turn_ring_stereo_relations(t_, members));
        continue;
      }
      const ChiralTag tag = t_.atom(a).properties.chiral_tag;
      if (tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw) {
        if (x_.parity[index(a)] == 1) QM_TRY_VOID(invert_chirality(t_, a));
      } else if (x_.permutation[index(a)] != 0) {
        if (auto r = t_.mutable_atom_field(a, &model::AtomProperties::props)
                         .insert(model::PropertyText(model::keys::k_chiral_permutation),
                                 model::PropertyValue::of_int(static_cast<std::int32_t>(x_.permutation[index(a)])));
            !r) {
          return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(r.error())});
        }
      }
    }
    note_mirrored_centres();
    return {};
  }

  // Ring and group stereo are relative, so the text may give such a centre as the mirror image of
  // its stored tag; a caller that draws the centre beside the text needs to know which ones.
  void note_mirrored_centres() {
    if (in_.stored_tags.empty()) return;
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Atom || index(e.atom) >= in_.stored_tags.size()) continue;
      const ChiralTag stored = in_.stored_tags[index(e.atom)];
      ChiralTag written = t_.atom(e.atom).properties.chiral_tag;
      if (!is_tetrahedral_sense(stored) || !is_tetrahedral_sense(written)) continue;
      if (x_.parity[index(e.atom)] == 1) written = opposite_sense(written);
      if (written != stored) x_.mirrored.push_back(e.atom);
    }
  }

  // ---- double-bond directions -----------------------------------------------------------------

  struct DirectionBonds {
    std::optional<BondId> first, second;
    bool set = false;
  };

  DirectionBonds find_direction_bonds(AtomId x, BondId d) const {
    DirectionBonds r;
    for (const model::AdjacencyEntry& e : t_.neighbors(x)) {
      // Only these bonds are written with a slash or backslash; an arrow or "~" has no room for one.
      if (e.bond == d || !is_single_or_aromatic(t_.bond(e.bond).order)) continue;
      if (!r.first || x_.bond_visit[index(e.bond)] < x_.bond_visit[index(*r.first)]) {
        if (r.first) r.second = r.first;
        r.first = e.bond;
      } else {
        r.second = e.bond;
      }
      if (x_.bond_count[index(e.bond)] > 0) r.set = true;
    }
    return r;
  }

  BondDirection direction_for_partner(BondId d, AtomId from, AtomId to, BondId r, bool o_r, BondId target,
                                      bool o_t) const {
    const model::Bond& db = t_.bond(d);
    BondDirection dir = BondDirection::None;
    if (db.stereo == BondStereo::E || db.stereo == BondStereo::Trans) {
      dir = t_.bond(r).direction;
    } else if (db.stereo == BondStereo::Z || db.stereo == BondStereo::Cis) {
      dir = flipped(t_.bond(r).direction);
    }
    if (db.stereo_atoms().size() == 2) {
      auto is_ref = [&](AtomId x) { return x == db.stereo_atoms()[0] || x == db.stereo_atoms()[1]; };
      if (degree(from) == 3 && !is_ref(other(r, from))) dir = flipped(dir);
      if (degree(to) == 3 && !is_ref(other(target, to))) dir = flipped(dir);
    }
    return flip_if(dir, o_r != o_t);
  }

  void count_at(BondId b, AtomId x) {
    ++x_.bond_count[index(b)];
    ++x_.atom_count[index(x)];
  }

  bool settle_atom_direction_pair(AtomId x, BondId f, bool o_f, std::optional<BondId> s, bool o_s) {
    bool result = true;
    if (s) {
      const std::int32_t cf = x_.bond_count[index(f)], cs = x_.bond_count[index(*s)];
      if (cf != 0 && cs != 0) {
        result = (direction(f) != direction(*s)) == (o_f == o_s);
      } else if (cf != 0) {
        direction(*s) = flip_if(direction(f), o_f == o_s);
      } else {
        direction(f) = flip_if(direction(*s), o_f == o_s);
      }
      count_at(*s, x);
    }
    count_at(f, x);
    return result;
  }

  void release_owned_direction(BondId d, AtomId x, BondId f, bool o_f, BondId s, bool o_s, AtomId y, BondId r,
                               bool o_r) {
    AtomId g = other(s, x);
    if (x_.atom_count[index(g)] == 2 && direction_for_partner(d, y, x, r, o_r, f, o_f) == direction(f)) {
      x_.bond_count[index(s)] = 0;
      --x_.atom_count[index(x)];
      --x_.atom_count[index(g)];
      return;
    }
    g = other(f, x);
    if (x_.atom_count[index(g)] == 2 && direction_for_partner(d, y, x, r, o_r, s, o_s) == direction(s)) {
      x_.bond_count[index(f)] = 0;
      --x_.atom_count[index(x)];
      --x_.atom_count[index(g)];
    }
  }

  void set_directions(BondId d) {
    const model::Bond& db = t_.bond(d);
    AtomId a1 = db.end, a2 = db.begin;
    if (x_.atom_visit[index(db.begin)] < x_.atom_visit[index(db.end)]) std::swap(a1, a2);
    const DirectionBonds d1 = find_direction_bonds(a1, d), d2 = find_direction_bonds(a2, d);
    if (!d1.first || !d2.first) return;
    const std::uint64_t v1 = x_.atom_visit[index(a1)], v2 = x_.atom_visit[index(a2)];
    auto orient1 = [&](std::optional<BondId> b) {
      if (!b) return false;
      return (v1 < x_.atom_visit[index(other(*b, a1))]) != (in_.traversal.ring_closure_opened[index(*b)] != 0);
    };
    auto orient2 = [&](std::optional<BondId> b) {
      if (!b) return false;
      return (x_.atom_visit[index(other(*b, a2))] < v2) != (in_.traversal.ring_closure_opened[index(*b)] != 0);
    };
    const BondId f1 = *d1.first, f2 = *d2.first;
    const auto s1 = d1.second, s2 = d2.second;
    const bool of1 = orient1(f1), os1 = orient1(s1), of2 = orient2(f2), os2 = orient2(s2);
    BondId ref1 = f1;
    bool oref1 = of1;
    bool do_step6 = false;
    if (!d1.set && !d2.set) {
      direction(f1) = BondDirection::EndUpRight;
      count_at(f1, a1);
      do_step6 = true;
    } else if (d2.set && !d1.set) {
      BondId ref2 = f2;
      bool oref2 = of2;
      if (x_.bond_count[index(f2)] < 1) {
        if (s2) {
          direction(f2) = flip_if(direction(*s2), of2 == os2);
          ++x_.bond_count[index(*s2)];
          ++x_.bond_count[index(f2)];
          x_.atom_count[index(a2)] += 2;
          ref2 = *s2;
          oref2 = os2;
        }
      } else {
        count_at(f2, a2);
        if (s2 && x_.bond_count[index(*s2)] > 0) count_at(*s2, a2);
      }
      direction(f1) = direction_for_partner(d, a2, a1, ref2, oref2, f1, of1);
      count_at(f1, a1);
    } else if (d1.set && !d2.set) {
      if (x_.bond_count[index(f1)] < 1) {
        if (s1) {
          direction(f1) = flip_if(direction(*s1), of1 == os1);
          ++x_.bond_count[index(*s1)];
          ++x_.bond_count[index(f1)];
          x_.atom_count[index(a1)] += 2;
          ref1 = *s1;
          oref1 = os1;
        }
      } else {
        count_at(f1, a1);
        if (s1 && x_.bond_count[index(*s1)] > 0) count_at(*s1, a1);
      }
      do_step6 = true;
    } else {
      const bool c1 = settle_atom_direction_pair(a1, f1, of1, s1, os1);
      const bool c2 = settle_atom_direction_pair(a2, f2, of2, s2, os2);
      if (c2 && !c1) {
        if (s1) release_owned_direction(d, a1, f1, of1, *s1, os1, a2, f2, of2);
      } else if (c1 && !c2) {
        if (s2) release_owned_direction(d, a2, f2, of2, *s2, os2, a1, f1, of1);
      } else if (!c1 && !c2 && s1 && s2) {
        const std::array<std::pair<BondId, BondId>, 4> pairs{{{f1, f2}, {f1, *s2}, {*s1, f2}, {*s1, *s2}}};
        for (const auto& [p1, p2] : pairs) {
          const bool op1 = p1 == f1 ? of1 : os1, op2 = p2 == f2 ? of2 : os2;
          if (direction_for_partner(d, a1, a2, p1, op1, p2, op2) != direction(p2)) continue;
          const BondId q1 = p1 == f1 ? *s1 : f1, q2 = p2 == f2 ? *s2 : f2;
          const AtomId g1 = other(q1, a1), g2 = other(q2, a2);
          if (g1 == g2 || x_.atom_count[index(g1)] != 2 || x_.atom_count[index(g2)] != 2) continue;
          x_.bond_count[index(q1)] = 0;
          x_.bond_count[index(q2)] = 0;
          --x_.atom_count[index(a1)];
          --x_.atom_count[index(g1)];
          --x_.atom_count[index(a2)];
          --x_.atom_count[index(g2)];
          break;
        }
      }
      return;
    }
    if (do_step6) {
      direction(f2) = direction_for_partner(d, a1, a2, ref1, oref1, f2, of2);
      count_at(f2, a2);
    }
    if (degree(a1) == 3 && s1 && x_.bond_count[index(*s1)] == 0) {
      direction(*s1) = flip_if(direction(f1), of1 == os1);
      x_.bond_count[index(*s1)] = 1;
      ++x_.atom_count[index(a1)];
    }
    if (degree(a2) == 3 && s2 && x_.bond_count[index(*s2)] == 0) {
      direction(*s2) = flip_if(direction(f2), of2 == os2);
      x_.bond_count[index(*s2)] = 1;
      ++x_.atom_count[index(a2)];
    }
  }

  void direction_pass() {
    struct Seed {
      std::size_t conjugated;
      std::uint64_t visit;
      BondId bond;
    };
    std::vector<Seed> seeds;
    std::vector<std::size_t>& conj_begin = x_.conj_begin;
    std::vector<std::size_t>& conj_size = x_.conj_size;
    std::vector<BondId> conj;
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Bond) continue;
      const model::Bond& d = t_.bond(e.bond);
      if (d.order != BondOrder::Double) continue;
      if (!is_stereo_double(d)) {
        t_.clear_bond_stereo(e.bond);
        continue;
      }
      const std::size_t start = conj.size();
      for (AtomId x : {d.begin, d.end}) {
        for (const model::AdjacencyEntry& s : t_.neighbors(x)) {
          if (!is_single_or_aromatic(t_.bond(s.bond).order)) continue;
          for (const model::AdjacencyEntry& u : t_.neighbors(s.neighbor)) {
            if (u.bond == s.bond || !is_stereo_double(t_.bond(u.bond))) continue;
            if (std::find(conj.begin() + static_cast<std::ptrdiff_t>(start), conj.end(), u.bond) != conj.end())
              continue;
            conj.push_back(u.bond);
          }
        }
      }
      stable_sort_by(std::span<BondId>(conj).subspan(start), [&](BondId b) { return x_.bond_visit[index(b)]; });
      conj_begin[index(e.bond)] = start;
      conj_size[index(e.bond)] = conj.size() - start;
      seeds.push_back({conj.size() - start, x_.bond_visit[index(e.bond)], e.bond});
    }
    std::stable_sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) {
      if (a.conjugated != b.conjugated) return a.conjugated > b.conjugated;
      return a.visit < b.visit;
    });
    std::vector<std::uint8_t>& processed = x_.processed;
    std::vector<BondId> queue;
    for (const Seed& seed : seeds) {
      if (processed[index(seed.bond)] != 0) continue;
      queue.assign(1, seed.bond);
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const BondId b = queue[head];
        if (processed[index(b)] != 0) continue;
        const model::Bond& bb = t_.bond(b);
        const std::uint64_t d1 = degree(bb.begin), d2 = degree(bb.end);
        if (is_stereo_double(bb) && (d1 == 2 || d1 == 3) && (d2 == 2 || d2 == 3)) set_directions(b);
        processed[index(b)] = 1;
        for (std::size_t k = 0; k < conj_size[index(b)]; ++k) {
          const BondId c = conj[conj_begin[index(b)] + k];
          if (processed[index(c)] == 0) queue.push_back(c);
        }
      }
    }
  }

  // ---- redundant directions ---------------------------------------------------------------------

  void decrement_direction_count(BondId b, AtomId x) {
    const std::int32_t before = x_.bond_count[index(b)]--;
    if (before != 1) return;
    direction(b) = BondDirection::None;
    --x_.atom_count[index(x)];
    const AtomId o = other(b, x);
    if (x_.atom_count[index(o)] > 0) --x_.atom_count[index(o)];
  }

  void drop_redundant_direction(BondId b, AtomId x) {
    if (x_.atom_count[index(x)] < 2) return;
    bool has_stereo_double = false;
    std::optional<BondId> o;
    for (const model::AdjacencyEntry& e : t_.neighbors(x)) {
      if (e.bond == b) continue;
      const model::Bond& eb = t_.bond(e.bond);
      if (eb.order == BondOrder::Double && eb.stereo != BondStereo::None && eb.stereo != BondStereo::Any) {
        has_stereo_double = true;
      }
      if (!o && is_single_or_aromatic(eb.order)) o = e.bond;
    }
    if (!has_stereo_double || !o) return;
    auto an_end_holds_one = [&](BondId y) {
      return x_.atom_count[index(t_.bond(y).begin)] == 1 || x_.atom_count[index(t_.bond(y).end)] == 1;
    };
    if (x_.bond_count[index(*o)] >= x_.bond_count[index(b)] && !an_end_holds_one(*o)) {
      decrement_direction_count(*o, x);
      return;
    }
    if (!an_end_holds_one(b)) decrement_direction_count(b, x);
  }

  void redundant_direction_passes() {
    std::vector<BondId> list;
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Bond) continue;
      const model::Bond& d = t_.bond(e.bond);
      if (d.order != BondOrder::Double || is_stereo_double(d)) continue;
      const AtomId p = d.begin, q = d.end;
      if (degree(p) == 1 || degree(q) == 1) continue;
      list.clear();
      for (const model::AdjacencyEntry& s : t_.neighbors(p)) {
        if (x_.bond_count[index(s.bond)] > 0) list.push_back(s.bond);
      }
      if (list.empty()) continue;
      if (x_.atom_count[index(p)] > 0) list.clear();
      const std::size_t before = list.size();
      for (const model::AdjacencyEntry& s : t_.neighbors(q)) {
        if (x_.bond_count[index(s.bond)] > 0) list.push_back(s.bond);
      }
      if (list.size() == before) continue;
      if (x_.atom_count[index(q)] >= 1) continue;
      stable_sort_by(std::span<BondId>(list), [&](BondId b) { return x_.bond_visit[index(b)]; });
      for (BondId b : list) {
        const model::Bond& bb = t_.bond(b);
        AtomId far{};
        if (bb.begin == p || bb.end == p) {
          far = bb.other_atom(p);
        } else if (bb.begin == q || bb.end == q) {
          far = bb.other_atom(q);
        } else {
          continue;
        }
        if (x_.atom_count[index(far)] == 2) {
          x_.bond_count[index(b)] = 0;
          direction(b) = BondDirection::None;
          x_.atom_count[index(far)] = 1;
          break;
        }
      }
    }
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Bond) continue;
      const model::Bond& b = t_.bond(e.bond);
      if (is_single_or_aromatic(b.order) && x_.bond_count[index(e.bond)] > 0) {
        if (b.begin != e.atom && b.end != e.atom) continue;
        const AtomId other_end = b.other_atom(e.atom);
        drop_redundant_direction(e.bond, e.atom);
        drop_redundant_direction(e.bond, other_end);
      } else {
        direction(e.bond) = BondDirection::None;
      }
    }
  }

  // Every entry the passes wrote lies on a stack atom, a neighbour of one, or a bond within two
  // bonds of one (conjugated double bonds); ring-stereo marks are listed as they are set.
  void clear_tables() {
    auto clear_atom = [&](AtomId a) {
      x_.parity[index(a)] = 0;
      x_.permutation[index(a)] = 0;
      x_.atom_visit[index(a)] = 0;
      x_.atom_count[index(a)] = 0;
    };
    auto clear_bond = [&](BondId b) {
      x_.bond_visit[index(b)] = 0;
      x_.bond_count[index(b)] = 0;
      x_.conj_begin[index(b)] = 0;
      x_.conj_size[index(b)] = 0;
      x_.processed[index(b)] = 0;
    };
    for (const TraversalStackEntry& e : in_.stack) {
      if (e.kind != TraversalEntryKind::Atom) continue;
      clear_atom(e.atom);
      for (const model::AdjacencyEntry& n1 : t_.neighbors(e.atom)) {
        clear_atom(n1.neighbor);
        clear_bond(n1.bond);
        for (const model::AdjacencyEntry& n2 : t_.neighbors(n1.neighbor)) clear_bond(n2.bond);
      }
    }
    for (AtomId a : x_.ring_adjusted_atoms) x_.ring_adjusted[index(a)] = 0;
    x_.ring_adjusted_atoms.clear();
    for (AtomId a : x_.ring_relative_atoms) x_.ring_relative[index(a)] = 0;
    x_.ring_relative_atoms.clear();
  }

  Topology& t_;
  const StackStereoInputs& in_;
  bool ring_info_validated_ = false;
  StackStereoWorkspace& x_;
  AtomId first_atom_{};
  // The fragment's own atoms (ascending) as a graph of their own, with the constitution colours the
  // sets' searches share: a chain of rings has a set per ring, and the refinement takes a round per
  // few atoms of its length.
  struct OwnFragment {
    Topology topology;
    std::vector<AtomId> atoms;
    std::vector<std::uint64_t> colours;
    std::vector<std::uint8_t> ring_bonds;  // a large fragment's, for the search within ring systems
  };
  // Past this many atoms the search takes the finer colours and the ring systems first. With a bound
  // of 256, a chain of 27 to 42 rings could run the whole-fragment search out of steps for some atom
  // orders, so its text depended on how it was spelled.
  static constexpr std::uint64_t k_search_colours_up_to = 16;
  bool own_fragment_tried_ = false;
  std::optional<OwnFragment> own_fragment_;
  // The same colours of the whole graph, where the sets are judged there.
  std::optional<std::vector<std::uint64_t>> colours_;
};

}  // namespace

void StackStereoWorkspace::reset(const Topology& t) {
  const std::uint64_t n = t.atom_count(), m = t.bond_count();
  parity.assign(n, 0);
  permutation.assign(n, 0);
  atom_visit.assign(n, 0);
  bond_visit.assign(m, 0);
  bond_count.assign(m, 0);
  atom_count.assign(n, 0);
  conj_begin.assign(m, 0);
  conj_size.assign(m, 0);
  processed.assign(m, 0);
  ring_adjusted.assign(n, 0);
  ring_adjusted_atoms.clear();
  ring_relative.assign(n, 0);
  ring_relative_atoms.clear();
  mirrored.clear();
}

std::vector<AtomId> StackStereoWorkspace::mirrored_ascending() const {
  std::vector<AtomId> out = mirrored;
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ChiralTag> chiral_tags_of(const Topology& topology) {
  std::vector<ChiralTag> tags;
  tags.reserve(topology.atom_count());
  for (const model::Atom& a : topology.atoms()) tags.push_back(a.properties.chiral_tag);
  return tags;
}

Result<void, SmilesWriteError> prepare_fragment_stack(Topology& working, const StackStereoInputs& in,
                                                      StackStereoWorkspace& workspace) {
  StackStereo s(working, in, workspace);
  return s.run();
}

TraversalStereo::TraversalStereo(const Topology& working) : workspace_(std::make_unique<StackStereoWorkspace>()) {
  workspace_->reset(working);
}
TraversalStereo::TraversalStereo(TraversalStereo&&) noexcept = default;
TraversalStereo& TraversalStereo::operator=(TraversalStereo&&) noexcept = default;
TraversalStereo::~TraversalStereo() = default;

Result<void, SmilesWriteError> TraversalStereo::adjust(Topology& working, const core::ValenceRows& valence,
                                                       const core::SourceRingInfo* rings,
                                                       const TraversalState& traversal,
                                                       std::span<const TraversalStackEntry> stack, bool isomeric) {
  const StackStereoInputs in{
      .valence = valence, .rings = rings, .traversal = traversal, .stack = stack, .isomeric = isomeric};
  return prepare_fragment_stack(working, in, *workspace_);
}

}  // namespace quillmere::smiles
