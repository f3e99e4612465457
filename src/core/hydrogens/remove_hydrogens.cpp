#include "quillmere/core/hydrogens/remove_hydrogens.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "graph/row_stores.hpp"
#include "graph/valence_orders.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/core/stereo/chiral_inversion.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/topology_edit.hpp"

namespace quillmere::core {
namespace {

using errors::BondPropertyError;
using errors::MoleculePropertyError;
using errors::ValenceError;
using model::Atom;
using model::Bond;
using model::BondDirection;
using model::BondOrder;
using model::BondStereo;
using model::ChiralTag;
using model::Topology;

bool is_hydrogen(const Atom& a) noexcept { return a.element.atomic_number() == 1; }

bool defines_stereo(BondStereo s) noexcept { return s != BondStereo::None && s != BondStereo::Any; }

bool is_non_tetrahedral(ChiralTag t) noexcept {
  return t == ChiralTag::SquarePlanar || t == ChiralTag::TrigonalBipyramidal || t == ChiralTag::Octahedral;
}

// Per atom, whether substance groups keep it in place (rule 7 of the selection), found in one pass
// over the groups so that large groups cost no more than their size.
std::vector<std::uint8_t> held_by_groups(const Topology& t, bool remove_in_sgroups) {
  std::vector<std::uint8_t> held(t.atom_count(), 0);
  const auto mark = [&](AtomId a) {
    if (index(a) < held.size()) held[index(a)] = 1;
  };
  const auto mark_bond = [&](BondId b) {
    if (index(b) >= t.bond_count()) return;
    mark(t.bond(b).begin);
    mark(t.bond(b).end);
  };
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    for (const model::SGroupAttachPoint& ap : g.attach_points) {
      mark(ap.atom);
      if (!remove_in_sgroups && ap.leaving_atom) mark(*ap.leaving_atom);
    }
    if (!remove_in_sgroups) {
      for (const AtomId a : g.atoms) mark(a);
      for (const AtomId a : g.parent_atoms) mark(a);
      continue;
    }
    for (const BondId b : g.bonds) {
      const auto role = g.bond_roles.find(b);
      if (role == g.bond_roles.end() || role->second == model::SGroupBondRole::Crossing) mark_bond(b);
    }
    for (const model::SGroupCState& c : g.cstates) mark_bond(c.bond);
  }
  return held;
}

using Warn = HydrogenRemovalWarningKind;

// The implicit hydrogen counts of the input, found once, when a rule first needs them.
class ImplicitCounts {
 public:
  explicit ImplicitCounts(const Topology& t) : t_(t) {}
  // Nothing when the counts cannot be found.
  [[nodiscard]] const std::vector<std::int32_t>* row() {
    if (!tried_) {
      tried_ = true;
      if (auto rows = assign_valences(ValenceGraph(t_), false)) valence_ = *std::move(rows);
    }
    return valence_ ? &valence_->implicit_hydrogens : nullptr;
  }

  // The ranks the stereo perception ends with, its labels of the centres splitting ties; nothing
  // when the counts or the perception fail.
  [[nodiscard]] const std::vector<std::uint32_t>* stereo_ranks() {
    if (!ranked_) {
      ranked_ = true;
      if (row() == nullptr) return nullptr;
      auto perceived = assign_stereochemistry_plain(t_.clone(), *valence_, SourceRingInfo{});
      if (!perceived) return nullptr;
      std::vector<std::uint32_t> ranks;
      for (const Atom& a : perceived->atoms()) {
        const model::PropertyValue* v = a.properties.props.get(model::keys::k_cip_rank);
        if (v == nullptr || v->as_uint() == nullptr) return nullptr;
        ranks.push_back(*v->as_uint());
      }
      stereo_ranks_ = std::move(ranks);
    }
    return stereo_ranks_ ? &*stereo_ranks_ : nullptr;
  }

  // The constitution classes of the atoms; nothing when the counts cannot be found.
  [[nodiscard]] const std::vector<std::uint64_t>* colours() {
    if (!coloured_) {
      const std::vector<std::int32_t>* implicit = row();
      if (implicit == nullptr) return nullptr;
      colours_ = constitution_colours(t_, *implicit);
      coloured_ = true;
    }
    return &colours_;
  }

 private:
  const Topology& t_;
  bool tried_ = false;
  std::optional<ValenceRows> valence_;
  bool coloured_ = false;
  std::vector<std::uint64_t> colours_;
  bool ranked_ = false;
  std::optional<std::vector<std::uint32_t>> stereo_ranks_;
};

// Whether the double bond `d` beside a hydrogen's neighbour could carry a configuration, so that a
// direction on the hydrogen's bond may be saying one. The neighbour holds only the hydrogen and the
// double bond, which is therefore in no ring, and the ring state is not needed. Coordinates give a
// direction to the bonds beside every double bond, =CH2, =S(=O)R2 and the like included: those say
// nothing. Counts that cannot be found keep the hydrogen.
//
// Nor do they at a far end whose two other neighbours are alike (the imine of acetone): turning the
// double bond gives the molecule back. Where the molecule holds other stereo, which might tell the
// two apart, the hydrogen stays if it does, as the perception ranks them with its labels of the
// centres: the meso diimine of a cis-fused bicycle, whose two centres it labels alike, gives its
// imines no configuration to keep.
bool may_carry_configuration(const Topology& t, const Bond& d, AtomId near, ImplicitCounts& counts) {
  const std::vector<std::int32_t>* implicit = counts.row();
  if (implicit == nullptr) return true;
  auto potential = is_potential_stereo_double_bond(t, *implicit, SourceRingInfo{}, d.id, nullptr);
  if (!potential || !*potential) return !potential;
  std::vector<AtomId> far_side;
  for (const model::AdjacencyEntry& e : t.neighbors(d.other_atom(near)))
    if (e.bond != d.id) far_side.push_back(e.neighbor);
  if (far_side.size() != 2) return true;
  const auto other_stereo = [&] {
    return std::ranges::any_of(t.atoms(),
                               [](const Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; }) ||
           std::ranges::any_of(t.bonds(), [&](const Bond& b) { return b.id != d.id && defines_stereo(b.stereo); });
  };
  const std::vector<std::uint64_t>* colours = counts.colours();
  if (colours == nullptr || (*colours)[index(far_side[0])] != (*colours)[index(far_side[1])]) return true;
  if (!other_stereo()) return false;
  const std::vector<std::uint32_t>* ranks = counts.stereo_ranks();
  return ranks == nullptr || (*ranks)[index(far_side[0])] != (*ranks)[index(far_side[1])];
}

// The rules for one hydrogen, in order; the first that applies keeps it.
std::optional<HydrogenRemovalWarning> keep_reason(const Topology& t, AtomId h, const RemoveHsParams& p,
                                                  const std::optional<model::QueryGraph::Rows>& query,
                                                  const std::vector<std::uint8_t>& held, ImplicitCounts& counts,
                                                  bool& keep) {
  keep = true;
  const Atom& atom = t.atom(h);
  const auto row = t.neighbors(h);
  if (query && !p.remove_with_query && query->atoms[index(h)].predicate_origin == model::PredicateOrigin::Explicit) {
    return std::nullopt;
  }
  if (row.empty() && !p.remove_degree_zero) return HydrogenRemovalWarning{Warn::NoNeighbors, h, std::nullopt};
  if (row.size() > 1 && !p.remove_higher_degrees) return std::nullopt;
  if (!p.remove_isotopes && !p.remove_and_track_isotopes && atom.properties.isotope.value_or(0) != 0) {
    return std::nullopt;
  }
  if (!p.remove_nonimplicit && !atom.properties.implicit_hydrogen) return std::nullopt;
  if (!p.remove_mapped && atom.properties.atom_map.value_or(0) != 0) return std::nullopt;
  if (held[index(h)]) return std::nullopt;
  if (!p.remove_hydrides && atom.properties.formal_charge == -1) return std::nullopt;
  if (row.empty() || (p.remove_dummy_neighbors && p.remove_defining_bond_stereo && p.remove_only_h_neighbors &&
                      p.remove_nontetrahedral_neighbors && p.remove_with_wedged_bond)) {
    keep = false;
    return std::nullopt;
  }
  bool only_hydrogens = true;
  for (const model::AdjacencyEntry& e : row) {
    const Atom& n = t.atom(e.neighbor);
    const Bond& b = t.bond(e.bond);
    if (!p.remove_dummy_neighbors && n.element.atomic_number() == 0) {
      return HydrogenRemovalWarning{Warn::DummyNeighbor, h, index(e.neighbor)};
    }
    if (!p.remove_nontetrahedral_neighbors && is_non_tetrahedral(n.properties.chiral_tag)) {
      return HydrogenRemovalWarning{Warn::NonTetrahedralNeighbor, h, index(e.neighbor)};
    }
    if (!p.remove_with_wedged_bond &&
        (b.direction == BondDirection::BeginWedge || b.direction == BondDirection::BeginDash)) {
      return HydrogenRemovalWarning{Warn::WedgedBond, h, index(e.bond)};
    }
    if (!p.remove_defining_bond_stereo && t.neighbors(e.neighbor).size() == 2) {
      for (const model::AdjacencyEntry& f : t.neighbors(e.neighbor)) {
        const Bond& d = t.bond(f.bond);
        if (d.order != BondOrder::Double) continue;
        if (defines_stereo(d.stereo) ||
            (b.direction != BondDirection::None && may_carry_configuration(t, d, e.neighbor, counts))) {
          return std::nullopt;
        }
      }
    }
    only_hydrogens = only_hydrogens && is_hydrogen(n);
  }
  if (!p.remove_only_h_neighbors && only_hydrogens) return std::nullopt;
  keep = false;
  return std::nullopt;
}

// The live bonds of an atom: its adjacency entries whose bond is still in the keep mask.
struct LiveBonds {
  const Topology& t;
  const std::vector<std::uint8_t>& bond_keep;
  template <class F>
  void each(AtomId a, F&& f) const {
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      if (bond_keep[index(e.bond)]) f(e);
    }
  }
  [[nodiscard]] std::uint64_t count(AtomId a) const {
    std::uint64_t n = 0;
    each(a, [&](const model::AdjacencyEntry&) { ++n; });
    return n;
  }
};

Result<std::int32_t, HydrogenError> valence_sum(const ValenceRows& rows, AtomId n) {
  const std::int32_t ev = rows.explicit_valence[index(n)];
  if (ev < 0) return fail(HydrogenError{HydrogenError::Valence{ValenceError::ExplicitValenceCacheNotInitialized{n}}});
  const std::int32_t ih = rows.implicit_hydrogens[index(n)];
  if (ih < 0) return fail(HydrogenError{HydrogenError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{n}}});
  return ev + ih;
}

// Whether the removed hydrogen must be remembered as an explicit count on `n`.
Result<bool, HydrogenError> counts_explicitly(const Topology& t, const LiveBonds& live, AtomId n,
                                              const RemoveHsParams& p, const ValenceRows& rows) {
  const Atom& atom = t.atom(n);
  if (p.update_explicit_count || atom.properties.chiral_tag != ChiralTag::Unspecified || atom.properties.no_implicit) {
    return true;
  }
  const std::uint8_t z = atom.element.atomic_number();
  if (z > 118)
    return fail(HydrogenError{
        HydrogenError::Valence{ValenceError::PeriodicTableLookup{.atomic_number = z, .field = "valences"}}});
  if (z == 7 || z == 15) {
    bool aromatic = atom.properties.is_aromatic;
    live.each(n, [&](const model::AdjacencyEntry& e) {
      const Bond& b = t.bond(e.bond);
      aromatic = aromatic || b.is_aromatic || b.order == BondOrder::Aromatic;
    });
    if (aromatic) return true;
  } else {
    std::uint64_t single = 0;
    std::uint64_t aromatic = 0;
    std::uint64_t other = 0;
    live.each(n, [&](const model::AdjacencyEntry& e) {
      const BondOrder o = t.bond(e.bond).order;
      if (o == BondOrder::Single)
        ++single;
      else if (o == BondOrder::Aromatic)
        ++aromatic;
      else
        ++other;
    });
    if (single == 1 && aromatic == 2 && other == 0) {
      QM_TRY(const std::int32_t sum, valence_sum(rows, n));
      if (sum == 3) return true;
    }
  }
  QM_TRY(const std::int32_t sum, valence_sum(rows, n));
  auto allowed = element_valence_list(z);
  if (!allowed) return fail(HydrogenError{HydrogenError::Valence{allowed.error()}});
  return allowed->size() > 1 && std::find(allowed->begin() + 1, allowed->end(), sum) != allowed->end();
}

Result<void, HydrogenError> account_for_hydrogen(Topology& t, std::vector<std::uint8_t>& atom_keep,
                                                 std::vector<std::uint8_t>& bond_keep, AtomId h,
                                                 const RemoveHsParams& p, const ValenceRows& rows) {
  const LiveBonds live{t, bond_keep};
  // Entries are copied: the loop writes atom and bond rows but never the adjacency.
  std::vector<model::AdjacencyEntry> h_bonds;
  live.each(h, [&](const model::AdjacencyEntry& e) { h_bonds.push_back(e); });
  for (const model::AdjacencyEntry& hb : h_bonds) {
    const BondId b = hb.bond;
    const AtomId n = hb.neighbor;
    QM_TRY(const bool count, counts_explicitly(t, live, n, p, rows));
    if (count) {
      std::uint8_t& hs = t.mutable_atom_field(n, &model::AtomProperties::explicit_hydrogens);
      if (hs == std::numeric_limits<std::uint8_t>::max()) {
        return fail(HydrogenError{HydrogenError::ExplicitHydrogenOverflow{.atom = n, .current = hs}});
      }
      ++hs;
    }
    std::vector<model::AdjacencyEntry> n_bonds;
    live.each(n, [&](const model::AdjacencyEntry& e) { n_bonds.push_back(e); });
    if (t.atom(n).properties.chiral_tag != ChiralTag::Unspecified) {
      std::uint64_t after = 0;
      bool seen = false;
      for (const model::AdjacencyEntry& e : n_bonds) {
        if (seen) ++after;
        seen = seen || e.bond == b;
      }
      if (after % 2 == 1) {
        Result<bool, errors::TetrahedralStereoError> inverted = false;
        if (auto r = t.edit_atom(n, [&](model::Atom& atom) { inverted = invert_chiral_tag(atom); }); !r)
          return fail(HydrogenError{HydrogenError::InvalidTopology{r.error()}});
        if (!inverted) return fail(HydrogenError{HydrogenError::StereoOrder{errors::Box(inverted.error())}});
      }
    }
    if (n_bonds.size() == 2) {
      const BondId o = n_bonds[0].bond == b ? n_bonds[1].bond : n_bonds[0].bond;
      if (defines_stereo(t.bond(o).stereo)) t.clear_bond_stereo(o);
    }
    const BondDirection dir = t.bond(b).direction;
    if (dir == BondDirection::EndDownRight || dir == BondDirection::EndUpRight) {
      std::optional<BondId> last;
      bool any_directed = false;
      for (const model::AdjacencyEntry& e : n_bonds) {
        if (e.bond == b || t.bond(e.bond).order != BondOrder::Single) continue;
        any_directed = any_directed || t.bond(e.bond).direction != BondDirection::None;
        last = e.bond;
      }
      if (last && !any_directed) {
        // The two neighbours lie on opposite sides of the double bond, so the direction turns when
        // the atom has the same place in both bonds: the beginning of both, or the end of both (a
        // ring closure runs from its closing atom, a hydrogen written first from itself).
        const bool flip = (t.bond(b).begin == n) == (t.bond(*last).begin == n);
        t.mutable_bond_field(*last, &model::Bond::direction) =
            !flip ? dir
                  : (dir == BondDirection::EndDownRight ? BondDirection::EndUpRight : BondDirection::EndDownRight);
      }
    } else if (dir == BondDirection::Unknown && t.bond(b).begin == n) {
      t.mutable_atom_field(n, &model::AtomProperties::unknown_stereo) = true;
    }
    if (n_bonds.size() != 2) {
      for (const model::AdjacencyEntry& de : n_bonds) {
        const Bond& d = t.bond(de.bond);
        if (d.order != BondOrder::Double || !defines_stereo(d.stereo)) continue;
        const auto at = std::ranges::find(d.stereo_atoms(), h);
        if (at == d.stereo_atoms().end()) continue;
        const AtomId far = d.other_atom(n);
        std::optional<AtomId> replacement;
        for (const model::AdjacencyEntry& e : n_bonds) {
          if (e.neighbor != far && e.neighbor != h && atom_keep[index(e.neighbor)]) {
            replacement = e.neighbor;
            break;
          }
        }
        if (!replacement) continue;
        std::vector<AtomId> refs = d.stereo_atoms();
        refs[static_cast<std::size_t>(at - d.stereo_atoms().begin())] = *replacement;
        BondStereo stereo = d.stereo;
        if (stereo == BondStereo::Cis || stereo == BondStereo::Trans) {
          if (refs.size() != 2) {
            return fail(HydrogenError{HydrogenError::InvalidStereoTransition{
                .bond = de.bond, .reason = "replacement stereo atoms did not satisfy CIS/TRANS requirements"}});
          }
          stereo = stereo == BondStereo::Cis ? BondStereo::Trans : BondStereo::Cis;
        }
        if (auto set = t.set_bond_stereo(de.bond, stereo, refs); !set)
          return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(set).error()}});
        break;
      }
    }
  }
  atom_keep[index(h)] = 0;
  for (const model::AdjacencyEntry& e : h_bonds) bond_keep[index(e.bond)] = 0;
  return {};
}

// The removed hydrogens and their bonds leave every substance group: each removed bond's first
// entry in a group's bonds with its role, every entry of a hydrogen in its atom lists, and the
// leaving atom of attach points. Nothing in the per-hydrogen repairs reads the groups, so one pass
// after them gives the same lists as dropping each hydrogen as it is processed.
Result<void, HydrogenError> drop_from_groups(Topology& t, const std::vector<std::uint8_t>& atom_keep,
                                             const std::vector<std::uint8_t>& bond_keep) {
  if (t.substance_groups().empty()) return {};  // nothing to drop, and no groups' block to make
  const auto gone_atom = [&](AtomId a) { return index(a) < atom_keep.size() && !atom_keep[index(a)]; };
  std::vector<std::uint8_t> erased(bond_keep.size(), 0);
  std::vector<model::SubstanceGroup> groups(t.substance_groups().begin(), t.substance_groups().end());
  for (model::SubstanceGroup& g : groups) {
    std::vector<BondId> bonds;
    bonds.reserve(g.bonds.size());
    for (const BondId b : g.bonds) {
      const bool gone = index(b) < bond_keep.size() && !bond_keep[index(b)];
      if (gone && !erased[index(b)]) {
        erased[index(b)] = 1;
        g.bond_roles.erase(b);
        continue;
      }
      bonds.push_back(b);
    }
    for (const BondId b : g.bonds) {
      if (index(b) < erased.size()) erased[index(b)] = 0;
    }
    g.bonds = std::move(bonds);
    std::erase_if(g.atoms, gone_atom);
    std::erase_if(g.parent_atoms, gone_atom);
    for (model::SGroupAttachPoint& ap : g.attach_points) {
      if (ap.leaving_atom && gone_atom(*ap.leaving_atom)) ap.leaving_atom.reset();
    }
  }
  if (auto set = t.set_substance_groups(std::move(groups)); !set)
    return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(set).error()}});
  return {};
}

// Link nodes name atoms by number (from 1) in a molecule property: entries split by "|", each the
// two repeat counts, the bond count, then the atom numbers. Calls `f` with each atom number's place
// in the text and its value; other tokens are left to the writer, which warns about them.
template <class F>
void for_each_link_node_atom(std::string_view text, F f) {
  std::size_t token = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '|' || text[i] == ' ') {
      if (text[i] == '|') token = 0;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != '|' && text[end] != ' ') ++end;
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, n);
    if (token >= 3 && ec == std::errc{} && ptr == text.data() + end) f(i, end, n);
    ++token;
    i = end;
  }
}

const types::PropertyText* link_node_text(const model::PropertyStore& props) {
  const model::PropertyValue* v = props.get(model::keys::k_mol_link_nodes);
  return v ? v->as_string() : nullptr;
}

// A hydrogen a link node names stays: the node cannot be written without it.
void keep_link_node_hydrogens(const model::PropertyStore& props, std::vector<std::uint8_t>& remove) {
  const types::PropertyText* text = link_node_text(props);
  if (!text) return;
  for_each_link_node_atom(text->view(), [&](std::size_t, std::size_t, std::uint64_t n) {
    if (n >= 1 && n <= remove.size()) remove[n - 1] = 0;
  });
}

// The atoms after a removed hydrogen move down, and the link nodes' numbers with them.
Result<void, HydrogenError> renumber_link_nodes(model::PropertyStore& props, const model::IndexRemap& remap) {
  const types::PropertyText* text = link_node_text(props);
  if (!text) return {};
  const std::string_view old = text->view();
  std::string out;
  std::size_t copied = 0;
  for_each_link_node_atom(old, [&](std::size_t begin, std::size_t end, std::uint64_t n) {
    if (n < 1 || n > remap.atom_old_to_new.size() || !remap.atom_old_to_new[n - 1]) return;
    out.append(old, copied, begin - copied);
    out += std::to_string(*remap.atom_old_to_new[n - 1] + 1);
    copied = end;
  });
  out.append(old, copied);
  if (out == old) return {};
  if (auto r = props.insert(types::PropertyText(model::keys::k_mol_link_nodes),
                            model::PropertyValue::of_string(types::PropertyText(std::move(out))));
      !r)
    return fail(HydrogenError{HydrogenError::InvalidProperty{r.error()}});
  return {};
}

// Without `rows`, the rows are left as they are (they hold nothing computed: see `CleanedRows`).
Result<void, HydrogenError> clear_computed(Topology& t, model::PropertyStore& props, bool rows = true) {
  if (auto r = props.clear_computed(); !r) return fail(HydrogenError{HydrogenError::InvalidProperty{r.error()}});
  if (!rows) return {};
  // Clearing an empty store changes nothing, and most rows have none: those are passed over through
  // the read-only rows without a call.
  const std::span<const model::Atom> atoms = t.atoms();
  for (std::uint64_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a].properties.props.empty()) continue;
    if (detail::clearing_leaves_store(atoms[a].properties.props)) continue;  // no list to clear
    if (auto r = t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(HydrogenError{HydrogenError::AtomProperty{model::to_atom_property_error(r.error())}});
    }
  }
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    const Bond& bond = t.bond(BondId{b});
    if (bond.rare_fields.empty()) continue;  // no block, no properties to clear
    if (detail::clearing_leaves_store(bond.properties())) continue;
    if (auto r = t.edit_bond_properties(BondId{b}, [](model::PropertyStore& store) { return store.clear_computed(); });
        !r)
      return fail(HydrogenError{HydrogenError::BondProperty{model::to_bond_property_error(r.error())}});
  }
  return {};
}

Result<void, HydrogenError> check_query(const std::optional<model::QueryGraph::Rows>& query, const Topology& t) {
  if (!query) return {};
  if (auto q = model::check_query_state(query->atoms, query->bonds, t); !q) {
    return fail(HydrogenError{HydrogenError::InvalidQueryState{q.error()}});
  }
  return {};
}

Result<std::optional<model::QueryGraph::Rows>, HydrogenError> carry_query(std::optional<model::QueryGraph::Rows> query,
                                                                          const Topology& t,
                                                                          const model::IndexRemap& remap) {
  if (!query) return std::nullopt;
  auto rows = model::QueryGraph::remap(query->atoms, query->bonds, t, remap, {}, {});
  if (!rows) return fail(HydrogenError{HydrogenError::InvalidQueryState{rows.error()}});
  return std::optional<model::QueryGraph::Rows>(*std::move(rows));
}

// Sanitizes the edited molecule; the driver's valence rows and ring state become the pass's.
Result<void, HydrogenError> sanitize_again(HydrogenRemovalPass& pass, Topology& topology, model::PropertyStore& props,
                                           std::optional<SearchedRings> searched = std::nullopt,
                                           std::optional<CleanedRows> cleaned = std::nullopt) {
  QM_TRY_VOID(check_query(pass.query, topology));
  std::optional<SanitizeQueryState> state;
  if (pass.query) state = SanitizeQueryState{pass.query->atoms, pass.query->bonds};
  // The pass is dropped on failure, so the driver may work on its topology in place.
  auto outcome = sanitize_topology_in_place(topology, SanitizeOperations::all(), state, std::move(searched), cleaned);
  if (!outcome) return fail(HydrogenError{HydrogenError::Sanitize{errors::Box(std::move(outcome).error())}});
  if (outcome->aromatic_ring_count) {
    if (*outcome->aromatic_ring_count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(
          HydrogenError{HydrogenError::Sanitize{errors::Box(errors::SanitizeError{errors::SanitizeError::Aromaticity{
              .stage = errors::SanitizeStage::SetAromaticity,
              .source = errors::AromaticityError::IntegerOverflow{"source numArom int"}}})}});
    }
    if (auto r =
            props.set_computed(types::PropertyText(model::keys::k_num_arom),
                               model::PropertyValue::of_int(static_cast<std::int32_t>(*outcome->aromatic_ring_count)));
        !r) {
      return fail(HydrogenError{HydrogenError::InvalidProperty{r.error()}});
    }
  }
  if (!outcome->checked_valences) {
    return fail(HydrogenError{
        HydrogenError::MissingSourceState{.stage = "sanitizeMol default PROPERTIES", .state = "valence assignment"}});
  }
  pass.valence = std::move(*outcome->checked_valences);
  pass.ring_info = std::move(outcome->ring_info);
  QM_TRY_VOID(check_query(pass.query, topology));
  // Without query rows there is nothing to carry, and no identity map is made for them.
  if (pass.query) {
    QM_TRY(pass.query, carry_query(std::move(pass.query), topology,
                                   model::IndexRemap::identity(topology.atom_count(), topology.bond_count())));
  }
  return {};
}

// Without sanitizing, a chiral atom that allows implicit hydrogens keeps none explicitly: its
// hydrogens are implicit again and its valence is recomputed.
Result<void, HydrogenError> reset_chiral_explicit_hydrogens(HydrogenRemovalPass& pass, Topology& topology) {
  std::vector<AtomId> reset;
  for (const Atom& a : topology.atoms()) {
    if (!a.properties.no_implicit && a.properties.chiral_tag != ChiralTag::Unspecified &&
        a.properties.explicit_hydrogens > 1) {
      reset.push_back(a.id);
    }
  }
  for (const AtomId a : reset) topology.mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens) = 0;
  const ValenceGraph graph(topology);
  for (const AtomId a : reset) {
    AtomValence slot;
    auto v = compute_atom_valence(graph, a, slot, false);
    if (!v) return fail(HydrogenError{HydrogenError::Valence{v.error()}});
    pass.valence.explicit_valence[index(a)] = v->explicit_valence;
    pass.valence.implicit_hydrogens[index(a)] = v->implicit_hydrogens;
  }
  return {};
}

// What follows the removal, or stands for it when nothing is removed: the computed properties
// cleared, then the sanitize (handed `searched` and `cleaned`), or without one the chiral atoms'
// hydrogens made implicit again. An empty graph is left as it is.
// `lenient_rows_sound`: the lenient valence rows of the pass's topology were found without failure or
// cannot fail.
Result<void, HydrogenError> finish_pass(HydrogenRemovalPass& pass, Topology& topology, model::PropertyStore& properties,
                                        const RemoveHsParams& params, bool empty_graph,
                                        std::optional<SearchedRings> searched = std::nullopt,
                                        std::optional<CleanedRows> cleaned = std::nullopt,
                                        bool lenient_rows_sound = false) {
  QM_TRY_VOID(clear_computed(topology, properties, !cleaned));
  if (empty_graph) return {};
  if (params.remove_nonimplicit && params.sanitize) {
    // Rows cleared just now, with sound lenient rows, are as `CleanedRows` describes, so the
    // sanitize does not clear them a second time; without a ring search handed on, that is all
    // it changes there.
    if (!cleaned && !searched && lenient_rows_sound) cleaned = CleanedRows{};
    return sanitize_again(pass, topology, properties, std::move(searched), cleaned);
  }
  return reset_chiral_explicit_hydrogens(pass, topology);
}

}  // namespace

RemovalSelection select_hydrogens_to_remove(const Topology& t, const RemoveHsParams& p,
                                            const std::optional<model::QueryGraph::Rows>& query) {
  RemovalSelection out{std::vector<std::uint8_t>(t.atom_count(), 0), {}};
  const std::vector<std::uint8_t> held = held_by_groups(t, p.remove_in_sgroups);
  ImplicitCounts counts(t);
  for (const Atom& a : t.atoms()) {
    if (!is_hydrogen(a)) continue;
    bool keep = true;
    const auto warning = keep_reason(t, a.id, p, query, held, counts, keep);
    if (!keep) out.remove[index(a.id)] = 1;
    if (warning && p.show_warnings) out.warnings.push_back(*warning);
  }
  // Removal never empties a group: a group made only of removable hydrogens keeps them all.
  if (p.remove_in_sgroups) {
    const auto marked = [&](AtomId x) { return index(x) < out.remove.size() && out.remove[index(x)]; };
    for (const model::SubstanceGroup& g : t.substance_groups()) {
      if (!std::ranges::all_of(g.atoms, marked) || !std::ranges::all_of(g.parent_atoms, marked)) continue;
      for (const AtomId x : g.atoms) out.remove[index(x)] = 0;
      for (const AtomId x : g.parent_atoms) out.remove[index(x)] = 0;
    }
  }
  return out;
}

namespace {

// The pass on a topology and query rows the caller has just checked. Without `map_unchanged` a
// pass that removes nothing and carries no query hands back an empty map instead of the identity,
// for a caller that reads no map.
Result<HydrogenRemovalPass, HydrogenError> remove_checked_hydrogens(Topology topology, model::PropertyStore& properties,
                                                                    const RemoveHsParams& params,
                                                                    std::optional<model::QueryGraph::Rows> query,
                                                                    bool map_unchanged = true);

}  // namespace

Result<HydrogenRemovalPass, HydrogenError> remove_hydrogens(Topology topology, model::PropertyStore& properties,
                                                            const RemoveHsParams& params,
                                                            std::optional<model::QueryGraph::Rows> query) {
  // The selection reads the query row of every hydrogen, so misaligned rows are refused first.
  QM_TRY_VOID(check_query(query, topology));
  return remove_checked_hydrogens(std::move(topology), properties, params, std::move(query));
}

namespace {

Result<HydrogenRemovalPass, HydrogenError> remove_checked_hydrogens(Topology topology, model::PropertyStore& properties,
                                                                    const RemoveHsParams& params,
                                                                    std::optional<model::QueryGraph::Rows> query,
                                                                    bool map_unchanged) {
  const std::uint64_t old_atoms = topology.atom_count();
  const std::uint64_t old_bonds = topology.bond_count();

  RemovalSelection selection = select_hydrogens_to_remove(topology, params, query);
  keep_link_node_hydrogens(properties, selection.remove);
  std::vector<AtomId> candidates;
  for (std::uint64_t a = 0; a < old_atoms; ++a) {
    if (selection.remove[a]) candidates.push_back(AtomId{a});
  }
  // The input's rows serve the hydrogens removed, or become the pass's rows when nothing sanitizes
  // after. With nothing removed and a sanitize to follow, which finds rows of its own, they are
  // found only to report the failure finding them would meet.
  const bool sanitizes_after = old_atoms != 0 && params.remove_nonimplicit && params.sanitize;
  ValenceRows rows;
  if (!candidates.empty() || !sanitizes_after || !detail::lenient_valences_cannot_fail(topology)) {
    // Validated just above, so the rows come straight from the graph.
    auto input_rows = assign_valences(ValenceGraph(topology), false);
    if (!input_rows) return fail(HydrogenError{HydrogenError::Valence{input_rows.error()}});
    rows = *std::move(input_rows);
  }

  const bool identity_read = map_unchanged || query.has_value();
  HydrogenRemovalPass pass{
      Topology{},   identity_read ? model::IndexRemap::identity(old_atoms, old_bonds) : model::IndexRemap{},
      std::nullopt, ValenceRows{},
      std::nullopt, std::move(selection.warnings)};
  if (candidates.empty()) {
    pass.topology = std::move(topology);
    pass.valence = std::move(rows);
  } else {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const AtomId a = candidates[i];
      const auto bad = [&](std::string_view reason) {
        return HydrogenError{HydrogenError::InvalidRemovalCandidate{.position = i, .atom = a, .reason = reason}};
      };
      if (index(a) >= old_atoms) return fail(bad("atom id is out of range"));
      if (!is_hydrogen(topology.atom(a))) return fail(bad("candidate is not hydrogen"));
      if (i > 0 && candidates[i - 1] == a) return fail(bad("candidate id is duplicated"));
      if (i > 0 && candidates[i - 1] > a) return fail(bad("candidate ids are not in strict source order"));
    }
    if (rows.explicit_valence.size() != old_atoms) {
      return fail(HydrogenError{HydrogenError::ValenceAssignmentLength{
          .field = "explicit_valence", .expected = old_atoms, .actual = rows.explicit_valence.size()}});
    }
    if (rows.implicit_hydrogens.size() != old_atoms) {
      return fail(HydrogenError{HydrogenError::ValenceAssignmentLength{
          .field = "implicit_hydrogens", .expected = old_atoms, .actual = rows.implicit_hydrogens.size()}});
    }
    if (params.remove_and_track_isotopes) {
      for (std::uint64_t a = 0; a < topology.atom_count(); ++a) {
        if (topology.atoms()[a].properties.tracked_isotopic_hydrogens().empty()) continue;
        auto cleared =
            topology.edit_atom(AtomId{a}, [](Atom& atom) { atom.properties.set_tracked_isotopic_hydrogens({}); });
        if (!cleared) return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(cleared).error()}});
      }
      for (const Bond& b : topology.bonds()) {
        const Atom& x = topology.atom(b.begin);
        const Atom& y = topology.atom(b.end);
        if (is_hydrogen(x) == is_hydrogen(y)) continue;
        const Atom& h = is_hydrogen(x) ? x : y;
        const AtomId other = is_hydrogen(x) ? b.end : b.begin;
        if (h.properties.isotope.value_or(0) == 0) continue;
        const std::uint16_t iso = *h.properties.isotope;
        auto tracked =
            topology.edit_atom(other, [&](Atom& atom) { atom.properties.add_tracked_isotopic_hydrogen(iso); });
        if (!tracked) return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(tracked).error()}});
      }
    }
    std::vector<std::uint8_t> atom_keep(old_atoms, 1);
    std::vector<std::uint8_t> bond_keep(old_bonds, 1);
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      QM_TRY_VOID(account_for_hydrogen(topology, atom_keep, bond_keep, *it, params, rows));
    }
    QM_TRY_VOID(drop_from_groups(topology, atom_keep, bond_keep));
    // The input is not read again: the editor takes it instead of a copy.
    model::TopologyEditor editor(std::move(topology));
    for (const AtomId a : candidates) {
      if (auto r = editor.remove_atom(index(a)); !r) return fail(HydrogenError{HydrogenError::TopologyEdit{r.error()}});
    }
    auto edited = model::apply_topology_edit(std::move(editor));
    if (!edited) return fail(HydrogenError{HydrogenError::TopologyEdit{edited.error()}});
    pass.topology = std::move(edited->topology);
    pass.remap = std::move(edited->remap);
    QM_TRY_VOID(renumber_link_nodes(properties, pass.remap));
    const std::uint64_t new_atoms = pass.topology.atom_count();
    pass.valence.explicit_valence.assign(new_atoms, -1);
    pass.valence.implicit_hydrogens.assign(new_atoms, -1);
    for (std::uint64_t a = 0; a < old_atoms; ++a) {
      if (const auto to = pass.remap.atom_old_to_new[a]) {
        pass.valence.explicit_valence[*to] = rows.explicit_valence[a];
        pass.valence.implicit_hydrogens[*to] = rows.implicit_hydrogens[a];
      }
    }
  }
  QM_TRY(pass.query, carry_query(std::move(query), pass.topology, pass.remap));
  QM_TRY_VOID(finish_pass(pass, pass.topology, properties, params, old_atoms == 0));
  // With nothing removed the map is the identity made for these counts, which cannot fail the check.
  if (!candidates.empty() || pass.topology.atom_count() != old_atoms || pass.topology.bond_count() != old_bonds) {
    if (candidates.empty() && !identity_read) pass.remap = model::IndexRemap::identity(old_atoms, old_bonds);
    if (auto m = model::validate_index_remap(pass.remap, old_atoms, pass.topology.atom_count(), old_bonds,
                                             pass.topology.bond_count());
        !m) {
      return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
    }
  }
  return pass;
}

}  // namespace

Result<model::IndexRemap, errors::RowMappingError> compose_index_remaps(const model::IndexRemap& first,
                                                                        const model::IndexRemap& second) {
  const auto counts = [](const model::IndexRemap& r) {
    return std::array<std::uint64_t, 4>{r.atom_old_to_new.size(), r.atom_new_to_old.size(), r.bond_old_to_new.size(),
                                        r.bond_new_to_old.size()};
  };
  const auto [a0, a1, b0, b1] = counts(first);
  const auto [c0, c1, d0, d1] = counts(second);
  QM_TRY_VOID(model::validate_index_remap(first, a0, a1, b0, b1));
  QM_TRY_VOID(model::validate_index_remap(second, c0, c1, d0, d1));
  // After an identity (a pass that removed nothing) the composition is the second map itself.
  const auto is_identity = [](const model::RowTable& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] != i) return false;
    return true;
  };
  if (a0 == a1 && b0 == b1 && a1 == c0 && b1 == d0 && is_identity(first.atom_old_to_new) &&
      is_identity(first.bond_old_to_new))
    return second;
  const auto compose = [](const model::RowTable& ab, const model::RowTable& bc) {
    model::RowTable out(ab.size());
    for (std::size_t i = 0; i < ab.size(); ++i) {
      if (ab[i]) out[i] = model::mapped_row(bc, *ab[i]);
    }
    return out;
  };
  model::IndexRemap out{
      compose(first.atom_old_to_new, second.atom_old_to_new), compose(second.atom_new_to_old, first.atom_new_to_old),
      compose(first.bond_old_to_new, second.bond_old_to_new), compose(second.bond_new_to_old, first.bond_new_to_old)};
  QM_TRY_VOID(model::validate_index_remap(out, a0, c1, b0, d1));
  return out;
}

namespace {

Result<RemoveHydrogensOutput, HydrogenError> remove_with_coordinates(
    Topology topology, model::CoordinateBlock coordinates, model::PropertyStore properties,
    const RemoveHsParams& params, std::optional<HydrogenQueryState> query_state, bool map_unchanged) {
  if (auto c = coordinates.validate(topology.atom_count()); !c)
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  const std::uint64_t old_atoms = topology.atom_count();
  const std::uint64_t old_bonds = topology.bond_count();
  const bool plain_hydrogen = std::ranges::any_of(
      topology.atoms(), [](const Atom& a) { return is_hydrogen(a) && a.properties.isotope.value_or(0) == 0; });
  const bool first_pass = params.remove_and_track_isotopes && old_atoms != 0 && plain_hydrogen;
  // The map so far: the identity, or the first pass's map. It is made only where something reads it
  // before the main pass; otherwise the main pass's own map is the whole answer.
  model::IndexRemap remap;
  if (query_state || first_pass) remap = model::IndexRemap::identity(old_atoms, old_bonds);
  std::optional<model::QueryGraph::Rows> query;
  if (query_state) {
    if (auto q = model::check_query_state(query_state->atoms, query_state->bonds, topology); !q) {
      return fail(HydrogenError{HydrogenError::InvalidQueryState{q.error()}});
    }
    QM_TRY(query, carry_query(model::QueryGraph::Rows{{query_state->atoms.begin(), query_state->atoms.end()},
                                                      {query_state->bonds.begin(), query_state->bonds.end()}},
                              topology, remap));
  }
  const auto compose = [&](const model::IndexRemap& next) -> Result<void, HydrogenError> {
    auto c = compose_index_remaps(remap, next);
    if (!c) return fail(HydrogenError{HydrogenError::InvalidMapping{c.error()}});
    remap = *std::move(c);
    return {};
  };
  std::vector<HydrogenRemovalWarning> warnings;
  if (first_pass) {
    // Ordinary hydrogens go first, so the second pass sees only the isotopic ones and tracks them.
    RemoveHsParams first = params;
    first.remove_isotopes = false;
    first.remove_and_track_isotopes = false;
    first.sanitize = false;
    QM_TRY_VOID(check_query(query, topology));
    QM_TRY(HydrogenRemovalPass pass, remove_hydrogens(std::move(topology), properties, first, std::move(query)));
    QM_TRY_VOID(compose(pass.remap));
    topology = std::move(pass.topology);
    query = std::move(pass.query);
  }
  // The topology was validated above, or is the first pass's validated output.
  QM_TRY_VOID(check_query(query, topology));
  QM_TRY(HydrogenRemovalPass pass, remove_checked_hydrogens(std::move(topology), properties, params, std::move(query),
                                                            map_unchanged || first_pass));
  if (!first_pass) {
    // After the identity the main pass's map, already checked against these counts, is the whole
    // map, and its warnings are numbered like the input.
    remap = std::move(pass.remap);
    warnings = std::move(pass.warnings);
    // Kept atoms keep their order, so with none removed the coordinate rows stay as they are.
    if (pass.topology.atom_count() != old_atoms)
      coordinates.select_atoms(model::collect_mapped_indices(remap.atom_new_to_old));
  } else {
    // Every hydrogen the first pass kept is seen again by the main pass, so its warnings are the ones
    // reported, numbered like the input; the map before the main pass is kept only for them.
    const model::IndexRemap before_main = pass.warnings.empty() ? model::IndexRemap{} : remap;
    QM_TRY_VOID(compose(pass.remap));
    for (HydrogenRemovalWarning w : pass.warnings) {
      w.hydrogen =
          AtomId{model::mapped_row(before_main.atom_new_to_old, index(w.hydrogen)).value_or(index(w.hydrogen))};
      if (w.other) {
        const model::RowTable& table =
            w.kind == Warn::WedgedBond ? before_main.bond_new_to_old : before_main.atom_new_to_old;
        w.other = model::mapped_row(table, *w.other).value_or(*w.other);
      }
      warnings.push_back(w);
    }
    coordinates.select_atoms(model::collect_mapped_indices(remap.atom_new_to_old));
    if (auto m = model::validate_index_remap(remap, old_atoms, pass.topology.atom_count(), old_bonds,
                                             pass.topology.bond_count());
        !m) {
      return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
    }
  }
  // The pass validated its topology as it finished; only the coordinates changed since.
  if (auto c = coordinates.validate(pass.topology.atom_count()); !c)
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  return RemoveHydrogensOutput{.topology = std::move(pass.topology),
                               .coordinates = std::move(coordinates),
                               .properties = std::move(properties),
                               .remap = std::move(remap),
                               .query = std::move(pass.query),
                               .valence = std::move(pass.valence),
                               .ring_info = std::move(pass.ring_info),
                               .warnings = std::move(warnings)};
}

}  // namespace

Result<RemoveHydrogensOutput, HydrogenError> remove_hydrogens_with_coordinates(
    Topology topology, model::CoordinateBlock coordinates, model::PropertyStore properties,
    const RemoveHsParams& params, std::optional<HydrogenQueryState> query_state) {
  return remove_with_coordinates(std::move(topology), std::move(coordinates), std::move(properties), params,
                                 std::move(query_state), true);
}

bool has_hydrogen_atom(const Topology& topology) noexcept { return std::ranges::any_of(topology.atoms(), is_hydrogen); }

Result<HydrogenFreeOutput, HydrogenError> remove_hydrogens_from_hydrogen_free(
    Topology& topology, const model::CoordinateBlock& coordinates, model::PropertyStore& properties,
    const RemoveHsParams& params, std::optional<SearchedRings> searched, std::optional<CleanedRows> cleaned) {
  QM_ASSERT(!has_hydrogen_atom(topology));
  // The steps of `remove_with_coordinates` and `remove_checked_hydrogens` where no atom is a
  // hydrogen: the selection is empty (and warns of nothing), no isotope pass runs, and the
  // coordinates keep their rows.
  if (auto c = coordinates.validate(topology.atom_count()); !c)
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  const std::uint64_t old_atoms = topology.atom_count();
  const std::uint64_t old_bonds = topology.bond_count();
  const bool sanitizes_after = old_atoms != 0 && params.remove_nonimplicit && params.sanitize;
  HydrogenRemovalPass pass;
  // Rows `cleaned` describes had their lenient rows found already, so only their use is left.
  if (!sanitizes_after || (!cleaned && !detail::lenient_valences_cannot_fail(topology))) {
    auto input_rows = assign_valences(ValenceGraph(topology), false);
    if (!input_rows) return fail(HydrogenError{HydrogenError::Valence{input_rows.error()}});
    pass.valence = *std::move(input_rows);
  }
  // The pass works on the caller's rows in place. Where the sanitize follows, the lenient rows were
  // found above or cannot fail.
  QM_TRY_VOID(finish_pass(pass, topology, properties, params, old_atoms == 0, std::move(searched), cleaned, true));
  if (topology.atom_count() != old_atoms || topology.bond_count() != old_bonds) {
    if (auto m = model::validate_index_remap(model::IndexRemap::identity(old_atoms, old_bonds), old_atoms,
                                             topology.atom_count(), old_bonds, topology.bond_count());
        !m) {
      return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
    }
  }
  return HydrogenFreeOutput{.valence = std::move(pass.valence), .ring_info = std::move(pass.ring_info)};
}

Result<RemoveHydrogensOutput, HydrogenError> remove_hydrogens_unmapped(Topology topology,
                                                                       model::CoordinateBlock coordinates,
                                                                       model::PropertyStore properties,
                                                                       const RemoveHsParams& params) {
  return remove_with_coordinates(std::move(topology), std::move(coordinates), std::move(properties), params,
                                 std::nullopt, false);
}

}  // namespace quillmere::core
