// Ring systems laid out ring by ring from regular polygons, each new ring aligned onto the rings
// placed before it; a whole system or its core may instead come from a template.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "crowding_grid.hpp"
#include "geometry.hpp"
#include "graph_facts.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/depict/ring_templates.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::depict {
namespace {

using Ring = std::vector<std::uint64_t>;
using Points = std::map<std::uint64_t, Vec2>;

using detail::CrowdingGrid;
using detail::in_list;
using detail::reflect_if_less_crowded_by_grid;

// An atomic number no element has: atoms outside the system are shown to the matcher as this, so
// a template (whose atoms all exclude it) can only match atoms of the system.
constexpr std::uint8_t k_outside_system = 200;

// Atoms with 0, 1, 2, 3, and 4 or more neighbours among the counted atoms.
using DegreeProfile = std::array<std::uint64_t, 5>;

void count_degree(DegreeProfile& profile, std::uint64_t degree) { ++profile[std::min<std::uint64_t>(degree, 4)]; }

DegreeProfile template_profile(const model::QueryGraph& q) {
  DegreeProfile profile{};
  const auto counted = [&](std::uint64_t a) { return q.atoms[a].identity.atomic_number() != k_outside_system; };
  for (std::uint64_t a = 0; a < q.atoms.size(); ++a) {
    if (!counted(a)) continue;
    std::uint64_t degree = 0;
    for (const model::QueryNeighbor& nb : q.adjacency[a]) degree += counted(nb.first) ? 1 : 0;
    count_degree(profile, degree);
  }
  return profile;
}

// A drawing with one point per atom; a row of a replacement text without one is passed over
// rather than read past its end.
bool has_drawing(const model::QueryGraph& q) {
  if (!q.conformers_2d.empty()) return q.conformers_2d.front().coords.size() >= q.atoms.size();
  return !q.conformers_3d.empty() && q.conformers_3d.front().coords.size() >= q.atoms.size();
}

Vec2 template_point(const model::QueryGraph& q, std::uint64_t atom) {
  if (!q.conformers_2d.empty()) {
    const model::Point2D& p = q.conformers_2d.front().coords[atom];
    return Vec2{p.x, p.y};
  }
  const model::Point3D& p = q.conformers_3d.front().coords[atom];
  return Vec2{p.x, p.y};
}

// Whether the template's drawing keeps every matched ring double bond's configuration.
bool respects_double_bond_stereo(const model::Topology& topology, const model::QueryGraph& q,
                                 const std::vector<std::uint64_t>& mapping) {
  std::map<std::uint64_t, std::uint64_t> template_atom;  // molecule atom -> template atom
  for (std::uint64_t l = 0; l < mapping.size(); ++l) template_atom[mapping[l]] = l;
  const auto matched = [&](std::uint64_t a) { return template_atom.contains(a); };
  for (const model::Bond& bond : topology.bonds()) {
    const auto code = static_cast<std::uint8_t>(bond.stereo);
    if (bond.order != types::BondOrder::Double || code < 2 || bond.stereo_atoms().size() != 2) continue;
    const std::uint64_t b = types::index(bond.begin);
    const std::uint64_t e = types::index(bond.end);
    if (!matched(b) || !matched(e)) continue;
    // The reference on one side: its stereo atom, else the first other neighbour (a swapped side).
    const auto reference = [&](std::uint64_t end, std::uint64_t stereo_atom,
                               std::uint64_t other_end) -> std::optional<std::pair<std::uint64_t, bool>> {
      if (matched(stereo_atom)) return std::pair{stereo_atom, false};
      const auto row = topology.neighbors(AtomId{end});
      if (row.size() < 3) return std::nullopt;
      for (const model::AdjacencyEntry& entry : row) {
        const std::uint64_t nb = types::index(entry.neighbor);
        if (nb == stereo_atom || nb == other_end) continue;
        if (!matched(nb)) return std::nullopt;
        return std::pair{nb, true};
      }
      return std::nullopt;
    };
    const auto ref_b = reference(b, types::index(bond.stereo_atoms()[0]), e);
    if (!ref_b) continue;
    const auto ref_e = reference(e, types::index(bond.stereo_atoms()[1]), b);
    if (!ref_e) continue;
    const Vec2 pb = template_point(q, template_atom[b]);
    const Vec2 d = template_point(q, template_atom[e]) - pb;
    const Vec2 rb = template_point(q, template_atom[ref_b->first]) - pb;
    const Vec2 re = template_point(q, template_atom[ref_e->first]) - pb;
    const bool same_side = (d.x * rb.y - d.y * rb.x) * (d.x * re.y - d.y * re.x) > 0.0;
    const bool cis_like = bond.stereo == types::BondStereo::Z || bond.stereo == types::BondStereo::Cis;
    const bool one_swapped = ref_b->second != ref_e->second;
    // The drawn sides must agree with the wanted configuration, turned once per swapped reference.
    if ((cis_like != one_swapped) != same_side) return false;
  }
  return true;
}

// Draws the system (or core) with the first template of its size that passes the cheap filters,
// matches it and keeps its ring double bonds' configurations; atoms already placed keep their
// records. Without such a template the fragment is unchanged.
Result<bool, Coordinate2DLayoutError> match_ring_system_template(EmbeddedFragment& fragment,
                                                                 std::span<const std::uint64_t> system_atoms,
                                                                 std::uint64_t ring_count,
                                                                 const RingSystemTemplateLibrary& lib) {
  const auto entry = lib.by_atom_count.find(system_atoms.size());
  if (entry == lib.by_atom_count.end()) return false;
  const model::Topology& topology = *fragment.topology;
  const std::uint64_t n = topology.atom_count();
  std::vector<bool> in_system(n, false);
  for (const std::uint64_t a : system_atoms) {
    if (a >= n) return fail(Coordinate2DLayoutError::AtomIndexOutOfRange{a, n});
    in_system[a] = true;
  }
  std::vector<std::optional<std::uint8_t>> element_override(n, k_outside_system);
  for (const std::uint64_t a : system_atoms) element_override[a] = std::nullopt;
  std::uint64_t system_bonds = 0;
  for (const model::Bond& bond : topology.bonds())
    system_bonds += in_system[types::index(bond.begin)] && in_system[types::index(bond.end)] ? 1 : 0;
  DegreeProfile system_profile{};
  for (const std::uint64_t a : system_atoms) {
    std::uint64_t degree = 0;
    for (const model::AdjacencyEntry& nb : topology.neighbors(AtomId{a}))
      degree += in_system[types::index(nb.neighbor)] ? 1 : 0;
    count_degree(system_profile, degree);
  }

  search::SubstructMatchParams params;
  params.max_matches = 1;
  search::MatchTarget target = search::MatchTarget::of(topology);
  target.atomic_number_override = element_override;
  for (const RingSystemTemplate& candidate : entry->second) {
    const model::QueryGraph& q = candidate.query;
    if (q.bonds.size() != system_bonds || candidate.rings.ring_count() != ring_count) continue;
    if (template_profile(q) != system_profile || !has_drawing(q)) continue;
    auto matches = search::find_substruct_matches_default(target, q, params);
    if (!matches) return fail(Coordinate2DLayoutError::TemplateMatch{std::move(matches).error()});
    if (matches->empty()) continue;
    const std::vector<std::uint64_t>& mapping = matches->front().atom_mapping;
    if (!respects_double_bond_stereo(topology, q, mapping)) continue;
    for (std::uint64_t l = 0; l < mapping.size(); ++l) {
      if (fragment.contains(mapping[l])) continue;
      FragmentAtom& placed = fragment.lookup_or_add(mapping[l]);
      placed.position = template_point(q, l);
      placed.fixed = true;
    }
    QM_TRY_VOID(fragment.setup_new_neighbours());
    QM_TRY_VOID(fragment.compute_attachment_angles());
    return true;
  }
  return false;
}

// For each atom index up to the largest ring atom, the rings that hold it, each once, ascending.
std::vector<std::vector<std::size_t>> rings_of_each_atom(const std::vector<Ring>& rings) {
  std::uint64_t atom_end = 0;
  for (const Ring& ring : rings)
    for (std::uint64_t a : ring) atom_end = std::max(atom_end, a + 1);
  std::vector<std::vector<std::size_t>> out(atom_end);
  for (std::size_t r = 0; r < rings.size(); ++r)
    for (std::uint64_t a : rings[r])
      if (out[a].empty() || out[a].back() != r) out[a].push_back(r);
  return out;
}

// Connected components of the ring-sharing graph, each in depth-first order from its lowest ring,
// each ring's neighbours taken in ascending order. Such a walk goes on from a ring to the lowest
// unvisited ring that shares an atom with it, so that ring is found from the atoms' ascending ring
// lists, each read past its visited rings once, and the rings' neighbour lists are never made:
// they cost each atom the square of the rings it lies on, and a strip closed into a macrocycle
// has many large rings over most of its atoms.
std::vector<std::vector<std::uint64_t>> ring_systems(const std::vector<Ring>& rings) {
  const std::size_t n = rings.size();
  const std::vector<std::vector<std::size_t>> rings_of_atom = rings_of_each_atom(rings);
  std::vector<std::size_t> unvisited_from(rings_of_atom.size(), 0);  // per atom: its rings before are visited
  std::vector<bool> visited(n, false);
  const auto lowest_unvisited_neighbour = [&](std::size_t ring) {
    std::size_t best = n;
    for (std::uint64_t a : rings[ring]) {
      const std::vector<std::size_t>& list = rings_of_atom[a];
      std::size_t& k = unvisited_from[a];
      while (k < list.size() && visited[list[k]]) ++k;
      if (k < list.size()) best = std::min(best, list[k]);
    }
    return best;
  };
  std::vector<std::vector<std::uint64_t>> systems;
  for (std::size_t start = 0; start < n; ++start) {
    if (visited[start]) continue;
    std::vector<std::uint64_t> system{start};
    visited[start] = true;
    std::vector<std::size_t> stack{start};
    while (!stack.empty()) {
      const std::size_t nb = lowest_unvisited_neighbour(stack.back());
      if (nb == n) {
        stack.pop_back();
        continue;
      }
      visited[nb] = true;
      system.push_back(nb);
      stack.push_back(nb);
    }
    systems.push_back(std::move(system));
  }
  return systems;
}

Points polygon(const model::Topology& topology, const Ring& ring) {
  const std::size_t n = ring.size();
  const double t = 2.0 * k_pi / static_cast<double>(n);
  const double radius = 1.5 / std::sqrt((1.0 - std::cos(t)) + (1.0 - std::cos(t)));
  Points points;
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = static_cast<double>(k) * t;
    points[ring[k]] = Vec2{radius * std::cos(angle), radius * std::sin(angle)};
  }
  // A stereo double bond of the ring whose substituents the regular polygon puts on the wrong
  // side: its first atom is mirrored across the line through its two ring neighbours.
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t a = ring[k];
    const std::uint64_t b = ring[(k + 1) % n];
    const std::uint64_t p = ring[(k + n - 1) % n];
    const auto row = topology.neighbors(AtomId{a});
    auto entry = std::ranges::find(row, AtomId{b}, &model::AdjacencyEntry::neighbor);
    if (entry == row.end()) continue;
    const model::Bond& bond = topology.bond(entry->bond);
    const auto code = static_cast<std::uint8_t>(bond.stereo);
    if (bond.order != types::BondOrder::Double || code < 2 || bond.stereo_atoms().size() != 2) continue;
    const bool s0 = in_list(ring, index(bond.stereo_atoms()[0]));
    const bool s1 = in_list(ring, index(bond.stereo_atoms()[1]));
    const bool opposite = bond.stereo == types::BondStereo::E || bond.stereo == types::BondStereo::Trans;
    if (opposite ? s0 != s1 : s0 == s1) continue;
    const Vec2 pb = points[b];
    const Vec2 d = points[p] - pb;
    const Vec2 u = points[a] - pb;
    const double dd = d.x * d.x + d.y * d.y;
    const double c = (d.x * d.x - d.y * d.y) / dd;
    const double s = 2.0 * d.x * d.y / dd;
    points[a] = pb + Vec2{c * u.x + s * u.y, s * u.x - c * u.y};
  }
  return points;
}

// Peels the system's peripheral rings, each time the first in system order: a ring that touches
// the rest of the unpeeled rings through one atom or one bond. The rings each atom lies on are
// counted, and each ring's count of atoms that other unpeeled rings share, so that a peel costs the
// atoms of the ring peeled rather than a pass over every ring: in a strip closed into a
// macrocycle many rings are large and share most of their atoms.
std::vector<bool> peel_peripheral_rings(const model::Topology& topology, const std::vector<Ring>& rings) {
  const std::size_t n = rings.size();
  const std::vector<std::vector<std::size_t>> rings_of_atom = rings_of_each_atom(rings);
  const std::size_t atom_end = rings_of_atom.size();
  std::vector<std::size_t> unpeeled_on(atom_end);
  for (std::uint64_t a = 0; a < atom_end; ++a) unpeeled_on[a] = rings_of_atom[a].size();
  std::vector<bool> peeled(n, false);
  // Per ring: its distinct atoms that another unpeeled ring holds too (while the ring is unpeeled).
  std::vector<std::size_t> shared(n, 0);
  std::vector<std::size_t> seen(atom_end, n);  // the ring that last visited an atom
  for (std::size_t r = 0; r < n; ++r)
    for (std::uint64_t a : rings[r])
      if (seen[a] != r) {
        seen[a] = r;
        if (unpeeled_on[a] >= 2) ++shared[r];
      }
  std::fill(seen.begin(), seen.end(), n);
  const auto peripheral = [&](std::size_t r) {
    if (shared[r] == 1) return true;
    if (shared[r] != 2) return false;
    std::vector<std::uint64_t> two;
    for (std::uint64_t a : rings[r])
      if (unpeeled_on[a] >= 2 && !in_list(two, a)) two.push_back(a);
    const auto row = topology.neighbors(AtomId{two[0]});
    return std::ranges::find(row, AtomId{two[1]}, &model::AdjacencyEntry::neighbor) != row.end();
  };
  std::set<std::size_t> ready;  // the unpeeled peripheral rings
  for (std::size_t r = 0; r < n; ++r)
    if (peripheral(r)) ready.insert(r);
  while (!ready.empty()) {
    const std::size_t p = *ready.begin();
    ready.erase(ready.begin());
    peeled[p] = true;
    for (std::uint64_t a : rings[p]) {
      if (seen[a] == p) continue;  // an atom the ring holds twice is counted once
      seen[a] = p;
      if (--unpeeled_on[a] != 1) continue;
      // The one unpeeled ring left on the atom no longer shares it.
      for (std::size_t o : rings_of_atom[a]) {
        if (peeled[o]) continue;
        --shared[o];
        if (peripheral(o)) {
          ready.insert(o);
        } else {
          ready.erase(o);
        }
        break;
      }
    }
  }
  return peeled;
}

}  // namespace

Result<std::vector<EmbeddedFragment>, Coordinate2DLayoutError> embed_ring_systems(
    const model::Topology& topology, const core::SourceRingInfo& ring_info, const std::set<std::uint64_t>& fixed_atoms,
    bool use_ring_templates, const RingSystemTemplateLibrary& templates) {
  std::vector<EmbeddedFragment> out;
  const auto& atom_rings = ring_info.atom_rings();
  std::vector<Ring> all_rings;
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto row = atom_rings.row(r);
    all_rings.emplace_back(row.begin(), row.end());
  }
  if (all_rings.empty()) return out;
  auto degree = [&topology](std::uint64_t a) {
    return a < topology.atom_count() ? topology.neighbors(AtomId{a}).size() : std::size_t{0};
  };

  for (const auto& system_indices : ring_systems(all_rings)) {
    std::vector<Ring> rings;
    for (std::uint64_t r : system_indices) rings.push_back(all_rings[r]);
    const std::vector<std::uint64_t> system_atoms = union_ring_atoms(rings);
    EmbeddedFragment fragment(topology, ring_info);
    const auto fixed_count =
        std::ranges::count_if(system_atoms, [&](std::uint64_t a) { return fixed_atoms.contains(a); });
    const bool templates_allowed = use_ring_templates && fixed_count < 2;

    bool whole = false;
    if (templates_allowed && !(rings.size() == 1 && rings[0].size() <= 8)) {
      QM_TRY(whole, match_ring_system_template(fragment, system_atoms, rings.size(), templates));
    }
    if (!whole) {
      std::vector<Points> points;
      for (const Ring& ring : rings) points.push_back(polygon(topology, ring));
      std::vector<std::size_t> placed;

      if (templates_allowed) {
        const std::vector<bool> peeled = peel_peripheral_rings(topology, rings);
        std::vector<Ring> core;
        std::vector<std::size_t> core_indices;
        for (std::size_t r = 0; r < rings.size(); ++r)
          if (!peeled[r]) {
            core.push_back(rings[r]);
            core_indices.push_back(r);
          }
        if (core.size() >= 2 && core.size() < rings.size()) {
          QM_TRY(bool matched, match_ring_system_template(fragment, union_ring_atoms(core), core.size(), templates));
          if (matched) placed = core_indices;
        }
      }

      if (placed.empty()) {
        std::size_t best = 0;
        std::size_t best_branched = std::numeric_limits<std::size_t>::max();
        for (std::size_t r = 0; r < rings.size(); ++r) {
          const auto branched = static_cast<std::size_t>(
              std::ranges::count_if(rings[r], [&](std::uint64_t a) { return degree(a) >= 3; }));
          if (branched < best_branched || (branched == best_branched && rings[r].size() > rings[best].size())) {
            best = r;
            best_branched = branched;
          }
        }
        fragment.insert_ring(rings[best], points[best]);
        placed.push_back(best);
      }

      // The next ring is the lowest sharing exactly two atoms with the rings placed, else the
      // lowest of those sharing the most. The shared counts are kept up as atoms are placed, so a
      // step costs the rings it touches rather than a pass over every ring.
      std::map<std::uint64_t, std::vector<std::size_t>> rings_of_atom;
      for (std::size_t r = 0; r < rings.size(); ++r)
        for (std::uint64_t a : rings[r]) rings_of_atom[a].push_back(r);
      std::set<std::uint64_t> placed_atoms;
      std::vector<bool> ring_placed(rings.size(), false);
      std::vector<std::int64_t> shared(rings.size(), 0);
      std::set<std::pair<std::int64_t, std::size_t>> by_shared;  // (-shared atoms, ring), rings sharing any
      auto mark_placed = [&](std::size_t r) {
        ring_placed[r] = true;
        by_shared.erase({-shared[r], r});
        for (std::uint64_t a : rings[r]) {
          if (!placed_atoms.insert(a).second) continue;
          for (std::size_t o : rings_of_atom[a]) {
            if (ring_placed[o]) continue;
            by_shared.erase({-shared[o], o});
            ++shared[o];
            by_shared.insert({-shared[o], o});
          }
        }
      };
      for (std::size_t r : placed) mark_placed(r);
      // The placed atoms never move while the system grows, so the grid only gains points.
      CrowdingGrid grid;
      for (const auto& [atom, rec] : fragment.atoms) grid.add(atom, rec.position);

      while (fragment.atoms.size() < system_atoms.size()) {
        std::optional<std::size_t> next;
        bool by_two = false;
        if (auto two = by_shared.lower_bound({-2, 0}); two != by_shared.end() && two->first == -2) {
          next = two->second;
          by_two = true;
        } else if (!by_shared.empty()) {
          next = by_shared.begin()->second;
        }
        if (!next) break;  // cannot happen for a connected system; stops rather than loops
        std::vector<std::uint64_t> common;
        for (std::uint64_t a : rings[*next])
          if (placed_atoms.contains(a)) common.push_back(a);
        const Ring& ring = rings[*next];
        if (!by_two) {
          std::size_t lead = 0;
          while (lead < common.size() && lead < ring.size() && common[lead] == ring[lead]) ++lead;
          if (lead > 0 && lead < common.size())
            std::ranges::rotate(common, common.begin() + static_cast<std::ptrdiff_t>(lead));
        }
        EmbeddedFragment ring_fragment(topology, ring_info);
        ring_fragment.insert_ring(ring, points[*next]);
        std::vector<std::uint64_t> pinned;
        if (common.size() == 1) {
          QM_TRY(AlignmentTransform m, one_atom_alignment(fragment, common[0], ring_fragment));
          ring_fragment.transform(m);
          pinned = {common[0]};
        } else {
          QM_TRY(AlignmentTransform m, two_atom_alignment(fragment, common.front(), common.back(), ring_fragment));
          ring_fragment.transform(m);
          QM_TRY_VOID(reflect_if_less_crowded_by_grid(grid, fragment, ring_fragment, common.front(), common.back()));
          pinned = {common.front(), common.back()};
        }
        for (auto& [atom, r] : ring_fragment.atoms) {
          auto it = fragment.atoms.find(atom);
          if (it == fragment.atoms.end()) {
            fragment.atoms.emplace(atom, r);
            grid.add(atom, r.position);
            continue;
          }
          if (common.size() >= 3 || !in_list(pinned, atom)) continue;
          FragmentAtom& s = it->second;
          s.arc_angle += r.arc_angle;
          if (s.arc_start == r.arc_start) {
            s.arc_start = r.arc_end;
          } else if (s.arc_start == r.arc_end) {
            s.arc_start = r.arc_start;
          } else if (s.arc_end == r.arc_start) {
            s.arc_end = r.arc_end;
          } else if (s.arc_end == r.arc_end) {
            s.arc_end = r.arc_start;
          }
        }
        mark_placed(*next);
      }
    }
    QM_TRY_VOID(fragment.setup_new_neighbours());
    out.push_back(std::move(fragment));
  }
  return out;
}

}  // namespace quillmere::depict
