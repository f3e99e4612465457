// Chiral tags from 3D structure: signed volumes, opposite-pair shapes and their permutation tables.
#include "quillmere/core/sanitize/structure_tags.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"
#include "stereo/vector3.hpp"

namespace quillmere::core {
namespace {

using errors::StereoError;
using model::Point3D;
using types::BondDirection;
using types::BondOrder;
using types::ChiralTag;

using geometry::dot;
using geometry::triple;
using geometry::Vec3;
Vec3 sub(const Point3D& a, const Point3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

constexpr double k_opposite = -0.9;
constexpr double k_octahedral_gap = 1.7453292519943295;  // 100 degrees

// One row per axis or pair: the two neighbours, the triple product's three indices, and the
// numbers for a product of zero or more and for a negative one.
struct PairRow {
  std::uint8_t a, b;
  std::array<std::uint8_t, 3> t;
  std::uint8_t non_negative, negative;
};

constexpr std::array<PairRow, 10> k_tb_axes = {{
    {0, 1, {0, 2, 3}, 7, 8},
    {0, 2, {0, 1, 3}, 5, 6},
    {0, 3, {0, 1, 2}, 3, 4},
    {0, 4, {0, 1, 2}, 1, 2},
    {1, 2, {1, 0, 3}, 13, 14},
    {1, 3, {1, 0, 2}, 10, 12},
    {1, 4, {1, 0, 2}, 9, 11},
    {2, 3, {2, 0, 1}, 16, 19},
    {2, 4, {2, 0, 1}, 15, 20},
    {3, 4, {3, 0, 1}, 17, 18},
}};

constexpr std::array<PairRow, 6> k_oh_four = {{
    {0, 1, {0, 2, 3}, 25, 29},
    {0, 2, {0, 1, 3}, 19, 23},
    {0, 3, {0, 1, 2}, 6, 17},
    {1, 2, {0, 1, 3}, 10, 8},
    {1, 3, {0, 1, 3}, 1, 2},
    {2, 3, {0, 1, 3}, 4, 14},
}};

// Six positions in three pairs: the partner of neighbour 0 (`a`) and the partner of the smallest
// other neighbour (`b`) name the row.
constexpr std::array<PairRow, 15> k_oh_six = {{
    {1, 3, {0, 3, 4}, 28, 27},
    {1, 4, {0, 2, 3}, 25, 30},
    {1, 5, {0, 2, 3}, 26, 29},
    {2, 3, {0, 3, 4}, 22, 21},
    {2, 4, {0, 1, 3}, 19, 24},
    {2, 5, {0, 1, 3}, 20, 23},
    {3, 2, {0, 2, 4}, 13, 12},
    {3, 4, {0, 1, 2}, 6, 18},
    {3, 5, {0, 1, 2}, 7, 17},
    {4, 2, {0, 2, 3}, 11, 9},
    {4, 3, {0, 1, 2}, 3, 16},
    {4, 5, {0, 1, 2}, 5, 15},
    {5, 2, {0, 2, 3}, 10, 8},
    {5, 3, {0, 1, 2}, 1, 2},
    {5, 4, {0, 1, 2}, 4, 14},
}};

bool wavy_bond_starts_at(const model::Topology& t, AtomId atom) {
  for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
    const model::Bond& b = t.bond(e.bond);
    if (b.order == BondOrder::Single && b.begin == atom && (b.direction == BondDirection::Unknown || b.unknown_stereo))
      return true;
  }
  return false;
}

double angle(Vec3 a, Vec3 b) {
  const double d = dot(a, b);
  if (d >= 1.0) return 0.0;
  if (d <= -1.0) return std::acos(-1.0);
  return std::acos(d);
}

std::uint32_t by_sign(const PairRow& row, const std::array<Vec3, 6>& u, std::array<std::uint8_t, 3> t) {
  return triple(u[t[0]], u[t[1]], u[t[2]]) >= 0.0 ? row.non_negative : row.negative;
}

// Whether two of the points lie within 1e-4 of each other.
bool share_a_point(std::span<const Point3D> points) {
  for (std::size_t j = 0; j < points.size(); ++j) {
    for (std::size_t k = j + 1; k < points.size(); ++k) {
      const Vec3 d = sub(points[j], points[k]);
      if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-8) return true;
    }
  }
  return false;
}

// The sign of a . (b x c) - t, exact. The product rounded in doubles can be off by far more than
// the threshold once coordinates are large (1e19 gives terms near 1e27 that cancel), and how far
// depends on which neighbour comes first, so the same points would give a renumbered molecule
// another tag. Each of the six terms x * y * z is split, with fma, into four doubles whose sum is
// the term; the sum of all of them and -t is kept as a non-overlapping expansion (components in
// increasing magnitude, no zeros), whose largest component has the sign of the whole.
// Products that overflow leave the decision to the rounded product, as do non-finite points.
int volume_minus_sign(Vec3 a, Vec3 b, Vec3 c, double t) {
  std::array<double, 32> e{};  // 25 additions, one component each at most
  std::size_t n = 0;
  const auto add = [&](double x) {
    double q = x;
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s = q + e[i];
      const double bv = s - q;
      const double err = (q - (s - bv)) + (e[i] - bv);
      q = s;
      if (err != 0.0) e[m++] = err;
    }
    if (q != 0.0) e[m++] = q;
    n = m;
  };
  bool finite = true;
  const auto term = [&](double x, double y, double z, bool negative) {
    const double h = y * z, l = std::fma(y, z, -h);
    const double hh = x * h, hl = std::fma(x, h, -hh), lh = x * l, ll = std::fma(x, l, -lh);
    finite = finite && std::isfinite(hh) && std::isfinite(hl) && std::isfinite(lh) && std::isfinite(ll);
    for (const double part : {hh, hl, lh, ll}) add(negative ? -part : part);
  };
  term(a.x, b.y, c.z, false);
  term(a.x, b.z, c.y, true);
  term(a.y, b.z, c.x, false);
  term(a.y, b.x, c.z, true);
  term(a.z, b.x, c.y, false);
  term(a.z, b.y, c.x, true);
  if (!finite) {
    const double v = triple(a, b, c);
    return v > t ? 1 : v < t ? -1 : 0;
  }
  add(-t);
  for (std::size_t i = n; i-- > 0;)
    if (e[i] != 0.0) return e[i] > 0.0 ? 1 : -1;
  return 0;
}

Result<void, StereoError> write_uint(model::PropertyStore& props, std::string_view key, std::uint32_t value) {
  if (auto r = props.insert(model::PropertyText(key), model::PropertyValue::of_uint(value)); !r)
    return fail(StereoError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  return {};
}

Result<void, StereoError> mark_non_explicit(model::PropertyStore& props) {
  if (auto r =
          props.insert(model::PropertyText(model::keys::k_non_explicit_3d_chirality), model::PropertyValue::of_int(1));
      !r)
    return fail(StereoError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  return {};
}

// The tag of a centre from the vectors to its first three neighbours, or, when those lie flat, to
// the first two and the fourth (`d`, when there is one).
ChiralTag tag_from_neighbours(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3* d) {
  if (volume_minus_sign(a, b, c, -0.1) < 0) return ChiralTag::TetrahedralCw;
  if (volume_minus_sign(a, b, c, 0.1) > 0) return ChiralTag::TetrahedralCcw;
  if (d == nullptr) return ChiralTag::Unspecified;
  if (volume_minus_sign(a, b, *d, 0.1) > 0) return ChiralTag::TetrahedralCw;
  if (volume_minus_sign(a, b, *d, -0.1) < 0) return ChiralTag::TetrahedralCcw;
  return ChiralTag::Unspecified;
}

// Each three neighbours read first give one tag in any order of theirs (turning two of them turns
// the order too) unless they lie flat: a centre inside its neighbours' tetrahedron, as nearly every
// centre is, reads alike from all four threes. The threes with the fourth after them, odd orders of
// the stored one marked.
constexpr std::array<std::pair<std::array<std::size_t, 4>, bool>, 4> k_threes = {
    {{{0, 1, 2, 3}, false}, {{0, 1, 3, 2}, true}, {{0, 2, 3, 1}, false}, {{1, 2, 3, 0}, true}}};

// The vectors from `atom` to its four neighbours in stored order, when it has four, each a counted
// one, at points of their own.
std::optional<std::array<Vec3, 4>> four_neighbour_vectors(const model::Topology& topology,
                                                          std::span<const Point3D> positions, AtomId atom) {
  const auto row = topology.neighbors(atom);
  if (row.size() != 4 || positions.size() != topology.atom_count()) return std::nullopt;
  std::array<Point3D, 5> points{positions[index(atom)]};
  std::array<Vec3, 4> v{};
  for (std::size_t k = 0; k < 4; ++k) {
    const model::Bond& b = topology.bond(row[k].bond);
    const auto code = static_cast<unsigned>(b.order);
    if (code < 1 || code > 20 || (b.order == BondOrder::Dative && b.begin == atom)) return std::nullopt;
    points[k + 1] = positions[index(row[k].neighbor)];
    v[k] = sub(points[k + 1], points[0]);
  }
  if (share_a_point(points)) return std::nullopt;
  return v;
}

ChiralTag turned(ChiralTag t) {
  if (t == ChiralTag::Unspecified) return t;
  return t == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
}

}  // namespace

std::vector<ChiralTag> tetrahedral_tags_in_other_orders(const model::Topology& topology,
                                                        std::span<const Point3D> positions, AtomId atom) {
  std::vector<ChiralTag> out;
  const std::optional<std::array<Vec3, 4>> vectors = four_neighbour_vectors(topology, positions, atom);
  if (!vectors) return out;
  const std::array<Vec3, 4>& v = *vectors;
  const ChiralTag own = tag_from_neighbours(v[0], v[1], v[2], &v[3]);
  const bool alike = own != ChiralTag::Unspecified && std::ranges::all_of(k_threes, [&](const auto& three) {
                       const auto& [o, odd] = three;
                       const ChiralTag t = tag_from_neighbours(v[o[0]], v[o[1]], v[o[2]], nullptr);
                       return (odd ? turned(t) : t) == own;
                     });
  if (alike) return out;
  // Otherwise every order, as a reader with that order reads it (a flat three leaves the tag to the
  // first two and the fourth).
  std::array<std::size_t, 4> order{0, 1, 2, 3};
  do {
    bool odd = false;  // the order's parity against the stored one
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = i + 1; j < 4; ++j) odd = odd != (order[i] > order[j]);
    const ChiralTag read = tag_from_neighbours(v[order[0]], v[order[1]], v[order[2]], &v[order[3]]);
    const ChiralTag tag = odd ? turned(read) : read;
    if (tag != own && std::ranges::find(out, tag) == out.end()) out.push_back(tag);
  } while (std::ranges::next_permutation(order).found);
  return out;
}

std::optional<Point3D> point_read_alike_in_every_order(const model::Topology& topology,
                                                       std::span<const Point3D> positions, AtomId atom,
                                                       double clearance) {
  const std::optional<std::array<Vec3, 4>> vectors = four_neighbour_vectors(topology, positions, atom);
  if (!vectors) return std::nullopt;
  const std::array<Vec3, 4>& v = *vectors;
  const ChiralTag own = tag_from_neighbours(v[0], v[1], v[2], &v[3]);
  if (own == ChiralTag::Unspecified) return std::nullopt;
  // The centre walks towards its neighbours' centroid, p + s u. A three's volume about it changes
  // linearly with s (it is the volume of a tetrahedron one corner of which moves along a line), and
  // at the centroid, which lies inside, every three spans a quarter of the tetrahedron's volume with
  // the tetrahedron's hand.
  const Vec3 u{(v[0].x + v[1].x + v[2].x + v[3].x) / 4, (v[0].y + v[1].y + v[2].y + v[3].y) / 4,
               (v[0].z + v[1].z + v[2].z + v[3].z) / 4};
  const double hand = own == ChiralTag::TetrahedralCcw ? 1.0 : -1.0;  // the sign of a volume that reads `own`
  double s = 0.0;
  for (const auto& [o, odd] : k_threes) {
    const double sign = odd ? -hand : hand;
    const Vec3 a = v[o[0]], b = v[o[1]], c = v[o[2]];
    const double here = sign * triple(a, b, c);
    const double inside = sign * triple(geometry::sub(a, u), geometry::sub(b, u), geometry::sub(c, u));
    // A flat tetrahedron, or one of the other hand (its own order reads the one face the centre lies
    // beyond): no point reads `own` in every order.
    if (!(inside > clearance)) return std::nullopt;
    if (here < clearance) s = std::max(s, (clearance - here) / (inside - here));
  }
  if (s == 0.0) return std::nullopt;
  const Point3D& p = positions[index(atom)];
  return Point3D{p.x + s * u.x, p.y + s * u.y, p.z + s * u.z};
}

bool nontetrahedral_stereo_enabled() {
  const auto value = platform::env(k_nontetrahedral_stereo_switch);
  return !value || *value != "0";
}

Result<std::optional<std::pair<ChiralTag, std::uint32_t>>, StereoError> classify_nontetrahedral_center(
    const model::Topology& topology, std::span<const Point3D> positions, AtomId atom) {
  using Answer = std::optional<std::pair<ChiralTag, std::uint32_t>>;
  if (topology.atom(atom).element.atomic_number() < 15 || wavy_bond_starts_at(topology, atom)) return Answer{};
  const auto row = topology.neighbors(atom);
  const std::size_t n = row.size();
  if (n < 3 || n > 6) return Answer{};

  std::array<Vec3, 6> u{};
  for (std::size_t k = 0; k < n; ++k) {
    const Vec3 v = sub(positions[index(row[k].neighbor)], positions[index(atom)]);
    const double length = std::sqrt(dot(v, v));
    if (!(length >= 1e-16)) return fail(StereoError::ZeroLengthVector{.center = atom, .neighbor = row[k].neighbor});
    u[k] = {v.x / length, v.y / length, v.z / length};
  }
  constexpr std::uint8_t k_none = 0xff;
  std::array<std::uint8_t, 6> partner{k_none, k_none, k_none, k_none, k_none, k_none};
  std::size_t pairs = 0;
  for (std::uint8_t i = 0; i < n; ++i)
    for (std::uint8_t j = static_cast<std::uint8_t>(i + 1); j < n; ++j) {
      if (dot(u[i], u[j]) >= k_opposite) continue;
      if (partner[i] != k_none || partner[j] != k_none) return Answer{};  // one neighbour in two pairs
      partner[i] = j;
      partner[j] = i;
      ++pairs;
    }

  const auto first_pair = [&]() -> std::pair<std::uint8_t, std::uint8_t> {
    for (std::uint8_t i = 0; i < n; ++i)
      if (partner[i] != k_none) return {i, partner[i]};
    return {k_none, k_none};
  };
  const auto square_planar = [&]() -> Answer {
    const std::uint32_t p = partner[0] == 1 ? 2 : partner[0] == 2 ? 1 : 3;
    return std::pair{ChiralTag::SquarePlanar, p};
  };
  const auto trigonal_bipyramidal = [&](bool four) -> Answer {
    const auto [a, b] = first_pair();
    for (const PairRow& r : k_tb_axes)
      if (r.a == a && r.b == b) {
        const std::array<std::uint8_t, 3> t = four && a == 2 && b == 3 ? std::array<std::uint8_t, 3>{3, 0, 1} : r.t;
        return std::pair{ChiralTag::TrigonalBipyramidal, by_sign(r, u, t)};
      }
    return Answer{};
  };

  if ((pairs == 1 && n == 3) || (pairs == 2 && n == 4)) return square_planar();
  if (pairs == 1 && n == 5) return trigonal_bipyramidal(false);
  if (pairs == 1 && n == 4) {
    const auto [a, b] = first_pair();
    std::array<std::uint8_t, 2> rest{};
    std::size_t k = 0;
    for (std::uint8_t i = 0; i < 4; ++i)
      if (i != a && i != b) rest[k++] = i;
    if (angle(u[rest[0]], u[rest[1]]) >= k_octahedral_gap) return trigonal_bipyramidal(true);
    for (const PairRow& r : k_oh_four)
      if (r.a == a && r.b == b) return std::pair{ChiralTag::Octahedral, by_sign(r, u, r.t)};
    return Answer{};
  }
  if ((pairs == 2 && n == 5) || (pairs == 3 && n == 6)) {
    // With five neighbours the unpaired one stands opposite the missing sixth position.
    for (std::uint8_t i = 0; i < n; ++i)
      if (partner[i] == k_none) {
        partner[i] = 5;
        partner[5] = i;
      }
    std::uint8_t smallest = 1;
    while (smallest == partner[0]) ++smallest;
    for (const PairRow& r : k_oh_six)
      if (r.a == partner[0] && r.b == partner[smallest]) return std::pair{ChiralTag::Octahedral, by_sign(r, u, r.t)};
    return Answer{};
  }
  return Answer{};
}

Result<StructureTagResult, StereoError> assign_chiral_tags_from_structure(
    const model::Topology& topology, std::span<const model::Conformer3D> conformers, const ValenceRows& rows,
    std::int32_t conformer_id, bool replace_existing_tags) {
  if (conformers.empty())
    return StructureTagResult{.conformer_id = std::nullopt, .topology = topology.clone(), .ran_3d = false};
  for (std::size_t i = 0; i < conformers.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (conformers[j].id == conformers[i].id) return fail(StereoError::DuplicateConformerId{.id = conformers[i].id});

  const model::Conformer3D* chosen = &conformers.front();
  if (conformer_id >= 0) {
    const auto it = std::find_if(conformers.begin(), conformers.end(), [&](const model::Conformer3D& c) {
      return c.id == static_cast<std::uint64_t>(conformer_id);
    });
    if (it == conformers.end()) return fail(StereoError::ConformerNotFound{.requested = conformer_id});
    chosen = &*it;
  }
  if (!chosen->is_3d)
    return StructureTagResult{.conformer_id = chosen->id, .topology = topology.clone(), .ran_3d = false};

  const std::uint64_t n = topology.atom_count();
  if (chosen->coords.size() != n)
    return fail(StereoError::ConformerAtomCountMismatch{
        .conformer = chosen->id, .rows = chosen->coords.size(), .atom_count = n});
  if (rows.explicit_valence.size() != n)
    return fail(StereoError::InvalidValence{
        .field = "explicit_valence", .actual = rows.explicit_valence.size(), .atom_count = n});
  if (rows.implicit_hydrogens.size() != n)
    return fail(StereoError::InvalidValence{
        .field = "implicit_hydrogens", .actual = rows.implicit_hydrogens.size(), .atom_count = n});

  const bool nontetrahedral = nontetrahedral_stereo_enabled();
  std::vector<bool> marked(n, false);
  for (const model::Atom& a : topology.atoms())
    if (a.properties.chiral_tag != ChiralTag::Unspecified) marked[index(a.id)] = true;
  for (const model::Bond& b : topology.bonds())
    if (b.direction == BondDirection::BeginWedge || b.direction == BondDirection::BeginDash)
      marked[index(b.begin)] = true;

  const std::span<const Point3D> points = chosen->coords;
  model::Topology w = topology.clone();
  std::array<AtomId, 4> counted{};
  for (std::uint64_t i = 0; i < n; ++i) {
    const AtomId id{i};
    const model::Atom& atom = w.atom(id);
    if (!replace_existing_tags && atom.properties.chiral_tag != ChiralTag::Unspecified) continue;
    ChiralTag& chiral_tag = w.mutable_atom_field(id, &model::AtomProperties::chiral_tag);
    chiral_tag = ChiralTag::Unspecified;

    std::size_t neighbors = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(id)) {
      const model::Bond& b = topology.bond(e.bond);
      if (b.begin != id && b.end != id)
        return fail(
            StereoError::StereoOrder{errors::TetrahedralStereoError::BondNotIncident{.bond = e.bond, .center = id}});
      const auto code = static_cast<unsigned>(b.order);
      if (code < 1 || code > 20 || (b.order == BondOrder::Dative && b.begin == id)) continue;
      if (neighbors < counted.size()) counted[neighbors] = e.neighbor;
      ++neighbors;
    }
    const std::int32_t implicit = rows.implicit_hydrogens[i];
    std::int64_t hydrogens = atom.properties.explicit_hydrogens;
    if (!atom.properties.no_implicit) {
      if (implicit < 0)
        return fail(StereoError::InvalidValenceValue{.field = "implicit_hydrogens", .atom = id, .value = implicit});
      hydrogens += implicit;
    }
    const std::int64_t around = static_cast<std::int64_t>(neighbors) + hydrogens;
    if (neighbors < 3 || around > 6) continue;
    // Alike ligands: two or more plain hydrogens (counted or bonded) on a tetrahedral centre, or at
    // most one other ligand on any centre, leave every arrangement the same ([PH4] read from 3D).
    std::int64_t plain_h = hydrogens;
    for (const model::AdjacencyEntry& e : topology.neighbors(id)) {
      const model::Atom& nb = topology.atom(e.neighbor);
      if (nb.element.atomic_number() == 1 && nb.properties.isotope.value_or(0) == 0) ++plain_h;
    }
    if (around - plain_h <= 1) continue;
    const bool alike_pair = plain_h >= 2;

    if (nontetrahedral) {
      QM_TRY(const auto cls, classify_nontetrahedral_center(w, points, id));
      if (cls) {
        auto tagged = w.edit_atom(id, [&](model::Atom& row) {
          row.properties.chiral_tag = cls->first;
          row.properties.set_chiral_permutation(cls->second);
        });
        if (!tagged) return fail(StereoError::InvalidTopology{std::move(tagged).error()});
        model::PropertyStore& props = w.mutable_atom_field(id, &model::AtomProperties::props);
        QM_TRY_VOID(write_uint(props, model::keys::k_chiral_permutation, cls->second));
        if (!marked[i]) QM_TRY_VOID(mark_non_explicit(props));
        continue;
      }
    }
    if (around > 4 || alike_pair) continue;
    // Three neighbours and a lone pair: sulfur and selenium, and nitrogen, phosphorus and arsenic,
    // whose pyramids the later clean-up keeps only where they cannot invert (aziridines,
    // bridgeheads, phosphines).
    const std::uint8_t z = atom.element.atomic_number();
    const bool lone_pair_centre = z == 7 || z == 15 || z == 16 || z == 33 || z == 34;
    if (around == 3 ? !lone_pair_centre : around != 4) continue;
    if (wavy_bond_starts_at(w, id)) continue;
    // Two neighbours at one point: swapping them leaves the same geometry under the other tag, so
    // a tag would follow the order of the bonds alone (a text written again would change it). A
    // neighbour at the centre's point has no direction and leaves the tag to that order too.
    std::array<Point3D, 5> centre_and_neighbours{points[i]};
    const std::size_t used = std::min<std::size_t>(neighbors, counted.size());
    for (std::size_t k = 0; k < used; ++k) centre_and_neighbours[k + 1] = points[index(counted[k])];
    if (share_a_point(std::span<const Point3D>(centre_and_neighbours).first(used + 1))) continue;

    const Point3D& p = points[i];
    const Vec3 a = sub(points[index(counted[0])], p);
    const Vec3 b = sub(points[index(counted[1])], p);
    const Vec3 c = sub(points[index(counted[2])], p);
    Vec3 d{};
    if (neighbors >= 4) d = sub(points[index(counted[3])], p);
    const ChiralTag tag = tag_from_neighbours(a, b, c, neighbors >= 4 ? &d : nullptr);
    chiral_tag = tag;
    if (tag != ChiralTag::Unspecified && !marked[i])
      QM_TRY_VOID(mark_non_explicit(w.mutable_atom_field(id, &model::AtomProperties::props)));
  }
  return StructureTagResult{.conformer_id = chosen->id, .topology = std::move(w), .ran_3d = true};
}

}  // namespace quillmere::core
