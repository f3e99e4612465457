// Chiral tags from wedge and hash bonds, with the tolerances that keep hand-drawn input stable.
#include "quillmere/core/stereo/wedge_chirality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "stereo/vector3.hpp"

namespace quillmere::core {
namespace {

using model::Point3D;
using types::BondDirection;
using types::ChiralTag;

using geometry::cross;
using geometry::norm2;
using geometry::sub;
using geometry::Vec3;
// The z component of a x b: positive when b lies anticlockwise of a in the drawing plane. Heights
// are ignored.
double cz(Vec3 a, Vec3 b) noexcept { return a.x * b.y - a.y * b.x; }

bool is_wedge(BondDirection d) noexcept { return d == BondDirection::BeginWedge || d == BondDirection::BeginDash; }

// For a three-neighbour centre: whether the second and third neighbours trade places.
bool prefer_second_three_neighbor_order(double c01, double c02, double d01, double d02) noexcept {
  // A neighbour almost in line with the reference has a cross product near zero whose sign means
  // little, so the other neighbour decides.
  if (std::fabs(d01) > 0.999) return c02 < 0;
  if (std::fabs(d02) > 0.999 && c01 < 0) return true;
  // With the neighbours on opposite sides of the reference, the anticlockwise one goes first: c01
  // = -0.8 and c02 = 0.9 ask for the exchange.
  if (c01 * c02 < -0.001) return c01 < c02;
  if (d01 * d02 < -0.001) return d01 < d02;
  return std::fabs(d01) > std::fabs(d02);
}

// A total order even for NaN and signed zeros, so the sort below gives the same order for the same
// input.
bool less(double a, double b) noexcept { return std::strong_order(a, b) < 0; }

// Recomputes one atom's cached valence facts from its current rows.
Result<void, WedgeChiralityError> refresh_valence_facts(model::Topology& topology, AtomId atom) {
  AtomValence valence;
  if (auto r = compute_atom_valence(ValenceGraph(topology), atom, valence, false); !r)
    return fail(WedgeChiralityError{std::move(r).error()});
  topology.mutable_atom_field(atom, &model::AtomProperties::source_valence_facts) = {valence.explicit_valence,
                                                                                     valence.implicit_hydrogens};
  return {};
}

}  // namespace

std::string WedgeChiralityError::message() const {
  if (const auto* text = std::get_if<std::string>(&failure)) return *text;
  return std::get<errors::ValenceError>(failure).message();
}

namespace {

// The mark a bond of `centre` has in the reading: the planned one when listed, else its own when
// it begins at the centre.
BondDirection mark_of(const model::Bond& b, AtomId centre, std::span<const WedgeMark> marks) {
  for (const WedgeMark& m : marks) {
    if (m.bond == b.id) return m.direction;
  }
  // A direction drawn from the far atom says nothing about this centre.
  return b.begin == centre ? b.direction : BondDirection::None;
}

// The reading of one reference bond from `centre`, with every mark as `mark_of` gives it.
Result<std::optional<ChiralTag>, std::string> tag_from_reference(const model::Topology& topology,
                                                                 std::span<const Point3D> points, AtomId centre,
                                                                 BondId bond_id, std::span<const WedgeMark> marks) {
  const model::Bond& bond = topology.bond(bond_id);
  const AtomId reference_atom = bond.other_atom(centre);
  const auto nbrs = topology.neighbors(centre);
  // The arrays below hold four entries, so this test must precede the copy.
  if (nbrs.size() > 4) return std::nullopt;

  std::array<model::AdjacencyEntry, 4> entries{};
  std::copy(nbrs.begin(), nbrs.end(), entries.begin());
  const std::size_t count = nbrs.size();
  std::sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
            [](const auto& a, const auto& b) { return index(a.bond) < index(b.bond); });

  const Point3D& cp = points[index(centre)];
  // The drawing is read as flat: the centre sits at height 0 and the neighbours' own z is replaced
  // below. A marked bond rises or sinks by a tenth of the reference length, so 1.5 gives 0.15.
  const Vec3 c{cp.x, cp.y, 0};
  const Point3D& rp = points[index(reference_atom)];
  double length = std::sqrt(norm2(sub({rp.x, rp.y, rp.z}, c)));
  if (length == 0) length = 1;
  const double lift = 0.1 * length;

  std::array<Vec3, 4> u{};
  std::size_t reference = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const model::Bond& b = topology.bond(entries[k].bond);
    const Point3D& np = points[index(entries[k].neighbor)];
    double z = 0;
    const bool is_reference = entries[k].bond == bond_id;
    const BondDirection mark = mark_of(b, centre, marks);
    // The reference always gets a height, and any mark on it other than BeginWedge lowers it. The
    // formulas below multiply by that height.
    if (is_reference || is_wedge(mark)) z = mark == BondDirection::BeginWedge ? lift : -lift;
    if (is_reference) reference = k;
    const Vec3 v = sub({np.x, np.y, z}, c);
    // A plain neighbour drawn on the centre says nothing; the test comes before normalising.
    if (!is_reference && norm2(v) < 0.001) return std::nullopt;
    const double len = std::sqrt(norm2(v));
    // The negated comparison also catches a NaN length, which `len < 1e-16` would let through.
    if (!(len >= 1e-16))
      return fail(
          errors::StereoError{errors::StereoError::ZeroLengthVector{.center = centre, .neighbor = entries[k].neighbor}}
              .message());
    u[k] = {v.x / len, v.y / len, v.z / len};
  }
  if (count < 3) return std::nullopt;
  // Two directions less than about 1.8 degrees apart cannot be ordered around the centre, so there
  // is no tag.
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (norm2(sub(u[i], u[j])) < 0.001) return std::nullopt;
  // A multiple bond makes an atom of the first rows flat; a heavier one keeps its four ligands
  // tetrahedral around it (sulfoxides, phosphine oxides, selenoxides, iodine(V)), and the legacy
  // perception takes such atoms for centres. A dative bond is one ligand like a single bond (an
  // amine on a borane, a donor on a carbon): the perception keeps a tag beside it.
  const std::uint8_t z = topology.atom(centre).element.atomic_number();
  if (z <= 10)
    for (std::size_t k = 0; k < count; ++k) {
      const types::BondOrder order = topology.bond(entries[k].bond).order;
      if (order != types::BondOrder::Single && !types::is_dative(order)) return std::nullopt;
    }

  // `s` records the parity of the reordering. Each exchange of two ligands reverses the
  // handedness, so every swap from here on has to flip it.
  double s = 1;
  if (reference != 0) {
    std::swap(u[0], u[reference]);
    s = -1;
  }
  const bool four = count == 4;
  // This must run before the sort, while slots 1 and 2 still follow bond order. The limit 0.01 is
  // a squared sine, roughly 6 degrees from a straight line.
  if (four && norm2(cross(u[1], u[2])) < 0.01 && norm2(cross(u[1], u[0])) > 0.01) u[1].z = -u[0].z;

  if (!four) {
    const double c01 = cross(u[0], u[1]).z, c02 = cross(u[0], u[2]).z;
    const double d01 = dot(u[0], u[1]), d02 = dot(u[0], u[2]);
    if (prefer_second_three_neighbor_order(c01, c02, d01, d02)) {
      std::swap(u[1], u[2]);
      s = -s;
    }
  } else {
    struct Key {
      double side, turn;
      std::size_t k;
    };
    std::array<Key, 3> keys{};
    for (std::size_t k = 1; k < 4; ++k) {
      // Ascending (side, turn) runs clockwise from the reference. With the reference along +x and
      // ligands at 90, 180 and 270 degrees anticlockwise, the keys are about (1, 0), (1, -1) and
      // (-1, 0), giving the order 270, 180, 90.
      const double side = cross(u[0], u[k]).z < -0.001 ? -1.0 : 1.0;
      keys[k - 1] = {side, side * dot(u[0], u[k]), k};
    }
    // Insertion sort by (side, turn, position) under a total order on doubles.
    for (std::size_t i = 1; i < 3; ++i)
      for (std::size_t j = i; j > 0; --j) {
        const Key& a = keys[j - 1];
        const Key& b = keys[j];
        const bool swap = less(b.side, a.side) ||
                          (!less(a.side, b.side) && (less(b.turn, a.turn) || (!less(a.turn, b.turn) && b.k < a.k)));
        if (!swap) break;
        std::swap(keys[j - 1], keys[j]);
      }
    const std::array<Vec3, 4> before = u;
    std::size_t moved = 0;
    for (std::size_t p = 1; p < 4; ++p) {
      u[p] = before[keys[p - 1].k];
      moved += keys[p - 1].k != p;
    }
    if (moved == 2) s = -s;  // one swap; a rotation of all three keeps the handedness
  }

  constexpr std::pair<std::size_t, std::size_t> k_pairs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (auto [i, j] : k_pairs) {
    if (j >= count) continue;
    // Looks for a raised and a lowered ligand on one line through the centre. That is accepted
    // only among four ligands, pointing in opposite directions and next to each other in the
    // sorted ring, where slots 3 and 0 also adjoin. The second of the two is then flattened, which
    // later pairs see.
    if (!(u[i].z * u[j].z < -0.001 && norm2(cross(u[i], u[j])) < 0.01)) continue;
    const bool accepted = four && std::fabs(dot(u[i], u[j]) + 1) <= 0.001 && (j == i + 1 || (i == 0 && j == 3));
    if (!accepted) return std::nullopt;
    u[j].z = 0;
  }

  double v = 0;
  if (!four) {
    const double z0 = u[0].z, z1 = u[1].z, z2 = u[2].z;
    const Vec3* m = nullptr;
    const Vec3* q = nullptr;
    if (z1 * z0 < -0.0001 && std::fabs(z2) < 0.0001) {
      m = &u[2], q = &u[1];
    } else if (std::fabs(z1) < 0.0001 && z0 * z2 < -0.0001) {
      m = &u[1], q = &u[2];
    }
    // With one ligand raised, one lowered and the third flat, the two marked ones must lie on the
    // same side of the flat bond, otherwise the drawing gives no tag.
    if (m && cz(*m, *q) * cz(*m, u[0]) < -0.0001) return std::nullopt;
    const double c12 = cz(u[1], u[2]);
    // When neighbours 1 and 2 are within about one degree of a straight line, c12 nearly vanishes.
    // The longer form is the triple product of the three vectors with both neighbours placed at
    // height -u[0].z, which stays clear of zero for a T shape.
    v = c12 * c12 >= 0.00031 ? u[0].z * c12 : u[0].z * (u[0].x * (u[2].y - u[1].y) + u[0].y * (u[1].x - u[2].x) + c12);
  } else {
    const double c12 = cz(u[1], u[2]);
    // This height only affects the dot product of u[1] and u[3] below, since `cz` ignores z.
    if (c12 * c12 < 0.01 && std::fabs(u[3].z) < 0.0001) u[3].z = -u[0].z;
    v = u[0].z * cz(u[1], u[2]);
    const double v2 = u[0].z * cz(u[1], u[3]);
    if (std::fabs(v) >= 0.001) {
      if (v * v2 > 0 && dot(u[1], u[3]) > dot(u[1], u[2]) && std::fabs(v2) > 0.00174) {
        s = -s;
        v = v2;
      } else if (std::fabs(v) < 0.00174 && std::fabs(v2) > 0.00174) {
        // Here v2 lends its size while v keeps the decision on sign: v = 0.0012, v2 = -0.05 and s
        // = 1 become s = -1 and v = -0.05, so s * v is still positive.
        if (v * v2 < 0) s = -s;
        v = v2;
      }
    } else {
      if (std::fabs(v2) < 0.001) return std::nullopt;
      // Ligand 3 takes the place of ligand 2, which counts as one exchange.
      s = -s;
      v = v2;
    }
  }
  // Values within 0.00174 of zero give no tag. The reference height is about 0.0995 after
  // normalising, so this corresponds to a turn of roughly one degree.
  if (s * v > 0.00174) return ChiralTag::TetrahedralCcw;
  if (s * v < -0.00174) return ChiralTag::TetrahedralCw;
  return std::nullopt;
}

}  // namespace

// The bond must begin at the centre and carry a wedge or hash. Neither is checked here, and a
// direction other than BeginWedge is read as a hash.
Result<std::optional<ChiralTag>, std::string> chiral_tag_from_wedge(const model::Topology& topology,
                                                                    std::span<const Point3D> points, BondId bond_id) {
  return tag_from_reference(topology, points, topology.bond(bond_id).begin, bond_id, {});
}

Result<std::optional<ChiralTag>, std::string> chiral_tag_from_planned_wedges(const model::Topology& topology,
                                                                             std::span<const Point3D> points,
                                                                             AtomId centre,
                                                                             std::span<const WedgeMark> marks) {
  std::vector<BondId> references;
  for (const model::AdjacencyEntry& e : topology.neighbors(centre)) {
    if (is_wedge(mark_of(topology.bond(e.bond), centre, marks))) references.push_back(e.bond);
  }
  // A reader takes the wedges in bond order and keeps the first that decides.
  std::ranges::sort(references);
  for (BondId b : references) {
    // An error ends the search at once, while an undecided reference passes on to the next one.
    QM_TRY(const std::optional<ChiralTag> tag, tag_from_reference(topology, points, centre, b, marks));
    if (tag) return tag;
  }
  return std::optional<ChiralTag>{};
}

// Walks the bonds in index order, and the first wedge that yields a tag settles its begin atom.
// The row count is checked before any edit, but an error from a later bond leaves tags already
// written in place.
Result<void, WedgeChiralityError> assign_chiral_tags_from_wedges(model::Topology& topology,
                                                                 std::span<const Point3D> points,
                                                                 std::uint64_t conformer_id, bool replace_existing) {
  const std::uint64_t atoms = topology.atom_count();
  if (points.size() != atoms)
    return fail(WedgeChiralityError{errors::CoordinatesError{
        errors::CoordinatesError::RowCount{
            .dimension = "3D", .conformer = conformer_id, .rows = points.size(), .atom_count = atoms}}
                                        .message()});

  std::vector<std::uint8_t> decided(atoms, 0);
  for (std::size_t k = 0; k < topology.bond_count(); ++k) {
    const model::Bond& bond = topology.bond(BondId{k});
    const AtomId centre = bond.begin;
    const model::AtomProperties& p = topology.atom(centre).properties;
    ChiralTag& chiral_tag = topology.mutable_atom_field(centre, &model::AtomProperties::chiral_tag);
    if (bond.direction == BondDirection::Unknown) {
      // An unknown bond cancels a tag decided earlier in this pass and blocks later wedges at the
      // same atom. Without `replace_existing`, it leaves a tag that was there before the pass
      // alone.
      if (replace_existing || decided[index(centre)]) {
        chiral_tag = ChiralTag::Unspecified;
        decided[index(centre)] = 1;
      }
      continue;
    }
    if (!is_wedge(bond.direction) || decided[index(centre)]) continue;
    if (!replace_existing && p.chiral_tag != ChiralTag::Unspecified) continue;
    // The atom's cached valence facts, computed when missing.
    const model::SourceAtomValenceFacts& facts = p.source_valence_facts;
    // The implicit count is needed for the hydrogen test below, so it is filled in first. It may
    // stay negative on an atom that forbids implicit hydrogens.
    if (facts.explicit_valence < 0 || (!p.no_implicit && facts.implicit_valence < 0))
      QM_TRY_VOID(refresh_valence_facts(topology, centre));
    auto tag = chiral_tag_from_wedge(topology, points, bond.id);
    if (!tag) return fail(WedgeChiralityError{std::move(tag).error()});
    // An undecided wedge clears the tag but leaves `decided` unset, so a later wedge at the same
    // atom can still set it.
    chiral_tag = tag->value_or(ChiralTag::Unspecified);
    if (tag->has_value()) decided[index(centre)] = 1;
    if (topology.neighbors(centre).size() == 3 && p.explicit_hydrogens == 0 && !p.no_implicit &&
        facts.implicit_valence == 1) {
      // The single implicit hydrogen becomes an explicit one, so the cached facts must be
      // recomputed or they would still count it as implicit.
      topology.mutable_atom_field(centre, &model::AtomProperties::explicit_hydrogens) = 1;
      QM_TRY_VOID(refresh_valence_facts(topology, centre));
    }
  }
  return {};
}

}  // namespace quillmere::core
