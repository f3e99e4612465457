// The UFF force-field builder and the UFF services built on typing.
#include "quillmere/forcefields/uff/builder.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <tuple>

#include "../vec3_ops.hpp"
#include "quillmere/forcefields/uff/terms.hpp"

namespace quillmere::forcefields {
namespace {

using errors::NonbondedPairError;
using errors::UffBuilderError;
using errors::ValenceCountField;
using types::Hybridization;

constexpr std::uint64_t k_u32_max = std::numeric_limits<std::uint32_t>::max();

// Errors are wrapped in layers: kernel_error turns a term failure into a UffBuilderError, and this
// puts that into the type add_uff_terms returns.
UffConstructionError builder_error(UffBuilderError e) { return UffConstructionError::Builder{std::move(e)}; }

UffBuilderError kernel_error(ForceFieldTermError e) { return UffBuilderError::ForceFieldKernel{std::move(e)}; }

// A failed conversion is boxed as a Valence error, so QM_TRY can pass it on with the other builder
// errors. The sign is not checked here; the code that takes a logarithm of the order tests for
// that first.
Result<double, UffBuilderError> numeric_order(types::BondOrder order) {
  auto n = bond_order_as_number(order);
  if (!n) return fail(UffBuilderError::Valence{errors::Box<errors::ValenceError>(std::move(n).error())});
  return *n;
}

// Two bits per atom pair: 3 unrelated, 0 bonded, 1 bonded to a common atom.
class NeighborMatrix {
 public:
  // Storage covers the upper triangle with its diagonal, n(n+1)/2 pairs at two bits each, rounded
  // up to whole bytes: n = 5 gives 15 pairs, 30 bits and (30 + 7) / 8 = 4 bytes. The maximum keeps
  // one byte for n = 0. Up to n = 65535 the triangle has at most 2147450880 entries, so a pair
  // index fits in 32 bits.
  static Result<NeighborMatrix, UffBuilderError> create(std::uint64_t n) {
    if (n > 65535) return fail(UffBuilderError::NeighborMatrixIndexOverflow{n});
    NeighborMatrix m;
    m.n_ = n;
    const std::uint64_t bytes = std::max<std::uint64_t>(1, (n * (n + 1) + 7) / 8);
    try {
      // 0xFF puts code 3 in every pair, so neighbor_matrix has to write just the bonded and the
      // 1-3 pairs.
      m.cells_.assign(bytes, 0xFF);
    } catch (const std::bad_alloc&) {
      return fail(UffBuilderError::NeighborMatrixAllocationFailed{bytes});
    }
    return m;
  }
  // Four pairs share a byte: index 5 lies in byte 1 at shift 2. The old two bits are cleared
  // before the new ones go in, so the last write wins. A code above 3 would spill into the next
  // pair.
  Result<void, UffBuilderError> set(std::uint64_t a, std::uint64_t b, std::uint8_t code) {
    QM_TRY(const std::uint32_t k, relation_matrix_index(n_, a, b));
    QM_TRY(std::uint8_t* byte, locate(k));
    const unsigned shift = 2 * (k % 4);
    *byte = static_cast<std::uint8_t>((*byte & ~(3u << shift)) | (unsigned{code} << shift));
    return {};
  }
  // Tests the high bit alone, which is set in code 3 and clear in 0 and 1. The order of a and b
  // does not matter, because relation_matrix_index sorts them.
  Result<bool, UffBuilderError> unrelated(std::uint64_t a, std::uint64_t b) {
    QM_TRY(const std::uint32_t k, relation_matrix_index(n_, a, b));
    QM_TRY(std::uint8_t* byte, locate(k));
    return ((*byte >> (2 * (k % 4))) & 2u) != 0;
  }

 private:
  Result<std::uint8_t*, UffBuilderError> locate(std::uint32_t k) {
    const std::uint64_t byte = k / 4;
    if (byte >= cells_.size()) return fail(UffBuilderError::NeighborMatrixStorageOutOfRange{k, byte, cells_.size()});
    return &cells_[byte];
  }
  std::uint64_t n_ = 0;
  std::vector<std::uint8_t> cells_;
};

// Pairs three or more bonds apart, and pairs with no path between them, keep code 3 and so stay
// candidates for add_vdw.
Result<NeighborMatrix, UffBuilderError> neighbor_matrix(const model::Topology& topology) {
  QM_TRY(NeighborMatrix m, NeighborMatrix::create(topology.atom_count()));
  const auto bonds = topology.bonds();
  for (std::uint64_t b = 0; b < bonds.size(); ++b) {
    const std::uint64_t begin = index(bonds[b].begin);
    const std::uint64_t end = index(bonds[b].end);
    QM_TRY_VOID(m.set(begin, end, 0));
    // Later bonds at either end: their far atom and this bond's other atom are 1-3.
    for (const auto& [shared, other] : {std::pair{begin, end}, std::pair{end, begin}}) {
      for (const model::AdjacencyEntry& e : topology.neighbors(types::AtomId{shared})) {
        const std::uint64_t far = index(e.neighbor);
        // Looking just at bonds of higher index handles two bonds that share an atom once, when
        // the lower one is visited. The tests on far skip a second bond between the same atoms and
        // a bond from an atom to itself.
        if (index(e.bond) <= b || far == other || far == shared) continue;
        // In a three-membered ring this can replace the 0 of a bonded pair with 1. unrelated()
        // answers the same for both, so do not use the stored code to tell bonded pairs from 1-3
        // pairs.
        QM_TRY_VOID(m.set(other, far, 1));
      }
    }
  }
  return m;
}

// The order code of an angle a-j-b at a centre of stored hybridisation SP2: the ring angles of
// three- and four-membered rings, else the trigonal form.
std::uint32_t sp2_ring_code(const core::SourceRingInfo& rings, std::uint64_t j, std::uint64_t a, std::uint64_t b) {
  // Each tuple is a ring size, the code when both outer atoms are in a ring of that size, and the
  // code when one is. The first size that holds j decides, so three-membered rings win over
  // four-membered ones. uff_angle_term_parameters later turns 35 into 60 degrees, 30 into 150, 45
  // into 90 and 40 into 135.
  for (const auto& [size, both, one] : {std::tuple{3u, 35u, 30u}, std::tuple{4u, 45u, 40u}}) {
    if (!rings.is_atom_in_ring_of_size(j, size)) continue;
    // Membership is asked atom by atom: a neighbour that sits in a different ring of the same size
    // than j counts as well.
    const int in_rings = int{rings.is_atom_in_ring_of_size(a, size)} + int{rings.is_atom_in_ring_of_size(b, size)};
    return in_rings == 2 ? both : in_rings == 1 ? one : 3u;
  }
  return 3;
}

// Shared input of the add functions. It holds references and a span, so it must not outlive the
// arguments of add_uff_terms. An entry of params is null for an atom without UFF parameters, and
// points is the atom count, the bound for term indices.
struct TermContext {
  ForceFieldKernel& kernel;
  const model::Topology& topology;
  std::span<const UffAtomParameters* const> params;
  std::uint64_t points;
};

// Shared by add_angles and add_tbp_angles. Both outer atoms must have parameters, as params[a] and
// params[b] are dereferenced without a test; the callers skip such pairs. bond_a must join a to j
// and bond_b must join b to j, since their orders set the two rest lengths.
Result<void, UffBuilderError> add_angle(TermContext& ctx, std::uint64_t a, std::uint64_t j, std::uint64_t b,
                                        types::BondId bond_a, types::BondId bond_b, std::uint32_t code) {
  QM_TRY(const double n_a, numeric_order(ctx.topology.bond(bond_a).order));
  QM_TRY(const double n_b, numeric_order(ctx.topology.bond(bond_b).order));
  // add_angles has already skipped centres without parameters, so this failure comes from
  // add_tbp_angles, which does not test its centre.
  if (!ctx.params[j]) return fail(UffBuilderError::SourceTbpCenterParamsMissing{j});
  for (const std::uint64_t x : {a, j, b}) {
    if (x > k_u32_max) return fail(UffBuilderError::SourceAngleIndexOverflow{x});
  }
  auto values = uff_angle_term_parameters(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(j),
                                          static_cast<std::uint32_t>(b), ctx.points, n_a, n_b, *ctx.params[a],
                                          *ctx.params[j], *ctx.params[b], code);
  if (!values) return fail(kernel_error(std::move(values).error()));
  ctx.kernel.add_term(std::make_unique<UffAngleBendTerm>(*values));
  return {};
}

// Bonds with an untyped end are skipped without an error, whereas an order that is not positive
// stops the build.
Result<void, UffBuilderError> add_bonds(TermContext& ctx) {
  for (const model::Bond& bond : ctx.topology.bonds()) {
    const std::uint64_t i = index(bond.begin);
    const std::uint64_t j = index(bond.end);
    if (!ctx.params[i] || !ctx.params[j]) continue;
    QM_TRY(const double n, numeric_order(bond.order));
    if (i > k_u32_max || j > k_u32_max) return fail(UffBuilderError::SourceBondIndexOverflow{std::max(i, j)});
    using errors::BondArgument;
    if (i >= ctx.points)
      return fail(kernel_error(
          ForceFieldTermError::BondIndexOutOfRange{BondArgument::First, static_cast<std::uint32_t>(i), ctx.points}));
    if (j >= ctx.points)
      return fail(kernel_error(
          ForceFieldTermError::BondIndexOutOfRange{BondArgument::Second, static_cast<std::uint32_t>(j), ctx.points}));
    // uff_rest_length takes the logarithm of n, so zero and negative orders must stop here.
    // Written as a negation, the test catches NaN too.
    if (!(n > 0.0)) return fail(kernel_error(ForceFieldTermError::BadBondOrder{}));
    const UffAtomParameters& pi = *ctx.params[i];
    const UffAtomParameters& pj = *ctx.params[j];
    const double r0 = uff_rest_length(pi, pj, n);
    // The UFF stretch constant falls with the cube of the rest length: with both Z1 equal to 2 and
    // r0 = 2, k is 664.12 * 4 / 8 = 332.06.
    const double k = pi.Z1 * 664.12 * pj.Z1 / (r0 * r0 * r0);
    ctx.kernel.add_term(
        std::make_unique<UffBondStretchTerm>(r0, k, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
  }
  return {};
}

// add_angles skips the centres this accepts and add_tbp_angles takes them, so both must use the
// same test or a centre would get its angles twice or not at all. An Sp3d atom with another number
// of neighbours goes through add_angles with code 0.
bool is_tbp_centre(const model::Topology& topology, std::uint64_t j) {
  return topology.atoms()[j].properties.hybridization == Hybridization::Sp3d &&
         topology.neighbors(types::AtomId{j}).size() == 5;
}

Result<void, UffBuilderError> add_angles(TermContext& ctx, const core::SourceRingInfo& rings) {
  const std::uint64_t n = ctx.topology.atom_count();
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto nbrs = ctx.topology.neighbors(types::AtomId{j});
    if (!ctx.params[j] || nbrs.size() < 2 || is_tbp_centre(ctx.topology, j)) continue;
    const Hybridization h = ctx.topology.atoms()[j].properties.hybridization;
    for (std::size_t x = 0; x < nbrs.size(); ++x) {
      const std::uint64_t a = index(nbrs[x].neighbor);
      if (!ctx.params[a]) continue;
      // Starting y at x + 1 visits each unordered pair once, so four typed neighbours give six
      // angles.
      for (std::size_t y = x + 1; y < nbrs.size(); ++y) {
        const std::uint64_t b = index(nbrs[y].neighbor);
        if (!ctx.params[b]) continue;
        // Codes below 30 become the order of the angle term unchanged. Code 0 selects the general
        // form, for which uff_angle_term_parameters also derives c0, c1 and c2.
        std::uint32_t code = 0;
        if (h == Hybridization::Sp) code = 1;
        if (h == Hybridization::Sp2) code = sp2_ring_code(rings, j, a, b);
        if (h == Hybridization::Sp3d2) code = 4;
        QM_TRY_VOID(add_angle(ctx, a, j, b, nbrs[x].bond, nbrs[y].bond, code));
      }
    }
  }
  return {};
}

// Works out from the given coordinates which two neighbours are axial, then adds the ten angles of
// the centre by role: one axial-axial, three equatorial and six mixed. The roles are fixed at
// build time and do not follow later movement of the atoms.
Result<void, UffBuilderError> add_tbp_angles(TermContext& ctx, std::span<const double> coords) {
  const std::uint64_t n = ctx.topology.atom_count();
  for (std::uint64_t c = 0; c < n; ++c) {
    if (!is_tbp_centre(ctx.topology, c)) continue;
    const auto nbrs = ctx.topology.neighbors(types::AtomId{c});
    std::array<Vec3, 5> dir{};
    for (std::size_t x = 0; x < 5; ++x) {
      const std::uint64_t nb = index(nbrs[x].neighbor);
      Vec3 d{};
      for (std::size_t k = 0; k < 3; ++k) d[k] = coords[3 * nb + k] - coords[3 * c + k];
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // The vector is divided by its length just below, so an atom lying on its centre has no
      // usable direction.
      if (len < 1e-16) return fail(UffBuilderError::SourceDirectionVectorBelowTolerance{c, nb});
      dir[x] = {d[0] / len, d[1] / len, d[2] / len};
    }
    // A dot product of unit vectors is at most about 1, so 100 lets the first finite pair become
    // the best so far.
    double best = 100.0;
    std::optional<std::pair<std::size_t, std::size_t>> axial;
    for (std::size_t x = 0; x < 5; ++x) {
      for (std::size_t y = 0; y < 5; ++y) {
        // Comparing bond indices takes each pair once, with the lower bond as x, and rules out x
        // == y.
        if (index(nbrs[y].bond) <= index(nbrs[x].bond)) continue;
        const double d = dir[x][0] * dir[y][0] + dir[x][1] * dir[y][1] + dir[x][2] * dir[y][2];
        // The smallest dot product belongs to the widest angle: -1 at 180 degrees beats -0.5 at
        // 120. The comparison is strict, so on a tie the pair found first stays axial.
        if (d < best) {
          best = d;
          axial = std::pair{x, y};
        }
      }
    }
    // Reached when no comparison succeeded, as with NaN coordinates: they pass the length test and
    // then make each d < best false.
    if (!axial) return fail(UffBuilderError::SourceTbpAxialBondNotFound{c});
    // The axial pair is two different neighbours, so exactly three remain and eq[0] to eq[2]
    // exist.
    std::vector<std::size_t> eq;
    for (std::size_t x = 0; x < 5; ++x) {
      if (x != axial->first && x != axial->second) eq.push_back(x);
    }
    // A pair with an untyped neighbour is left out, while the other pairs of the centre are still
    // added.
    const auto add = [&](std::size_t p, std::size_t q, std::uint32_t code) -> Result<void, UffBuilderError> {
      const std::uint64_t a = index(nbrs[p].neighbor);
      const std::uint64_t b = index(nbrs[q].neighbor);
      if (!ctx.params[a] || !ctx.params[b]) return {};
      return add_angle(ctx, a, c, b, nbrs[p].bond, nbrs[q].bond, code);
    };
    const auto [a1, a2] = *axial;
    QM_TRY_VOID(add(a1, a2, 2));
    QM_TRY_VOID(add(eq[0], eq[1], 3));
    QM_TRY_VOID(add(eq[0], eq[2], 3));
    QM_TRY_VOID(add(eq[1], eq[2], 3));
    // The six axial-equatorial angles use code 0, the general form around the centre's own theta0.
    for (const std::size_t a : {a1, a2}) {
      for (const std::size_t e : eq) QM_TRY_VOID(add(a, e, 0));
    }
  }
  return {};
}

// Adds a term for each typed pair that passes the fragment, bond and distance tests in turn. The
// distances are those of the given coordinates, so the pair list is settled here: atoms that
// approach each other later gain no term.
Result<void, NonbondedPairError> add_vdw(TermContext& ctx, NeighborMatrix& matrix, std::span<const double> coords,
                                         const UffBuildSettings& settings) {
  const std::uint64_t n = ctx.topology.atom_count();
  std::vector<std::uint64_t> fragment;
  // An empty fragment vector means that pairs between fragments are kept; the loop below tests for
  // that before it indexes.
  if (settings.ignore_interfragment_interactions) {
    auto mapped = map_atoms_to_fragments(n, connected_atom_sets(ctx.topology));
    if (!mapped) {
      return fail(NonbondedPairError::FragmentMapping{
          errors::Box<errors::MoleculeFragmentsFailure>(std::move(mapped).error())});
    }
    fragment = *std::move(mapped);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!ctx.params[i]) continue;
    for (std::uint64_t j = i + 1; j < n; ++j) {
      if (!ctx.params[j]) continue;
      if (!fragment.empty() && fragment[i] != fragment[j]) continue;
      // Bonded and 1-3 pairs are dropped here. Atoms three bonds apart still get a full term.
      auto far = matrix.unrelated(i, j);
      if (!far) return fail(NonbondedPairError::PairBuilder{std::move(far).error()});
      if (!*far) continue;
      const double x_ij = std::sqrt(ctx.params[i]->x1 * ctx.params[j]->x1);
      double sum = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double diff = coords[3 * i + k] - coords[3 * j + k];
        sum += diff * diff;
      }
      // The threshold is a multiple of x_ij, not a distance: with x1 values of 4 and 3.24, x_ij is
      // 3.6, and a threshold of 2 drops pairs at 7.2 or more. The negated test also drops a pair
      // whose distance is NaN.
      if (!(settings.vdw_threshold * x_ij > std::sqrt(sum))) continue;
      const double d_ij = std::sqrt(ctx.params[i]->D1 * ctx.params[j]->D1);
      // These casts lose nothing, because building the matrix has already refused more than 65535
      // atoms.
      ctx.kernel.add_term(std::make_unique<UffVdwTerm>(x_ij, d_ij, 10.0 * x_ij, static_cast<std::uint32_t>(i),
                                                       static_cast<std::uint32_t>(j)));
    }
  }
  return {};
}

bool group_6(std::uint8_t z) noexcept { return z == 8 || z == 16 || z == 34 || z == 52 || z == 84; }

// v is the barrier for the whole central bond, before add_torsions shares it out. n is the
// periodicity, and cos_term matches the factor cos(n * phi0) of the UFF torsion: n = 3 with phi0 =
// 60 degrees gives cos 180 = -1.
struct TorsionValues {
  double v = 0.0;
  double cos_term = 0.0;
  std::uint32_t n = 0;
};

// Expects j and k to be Sp2 or Sp3, as add_torsions makes sure; the code below reads "not Sp3" as
// Sp2. i and l matter in the mixed Sp2-Sp3 case alone, so there torsions around one bond can
// differ in barrier and periodicity.
TorsionValues torsion_values(const model::Topology& topology, const UffAtomParameters& pj, const UffAtomParameters& pk,
                             std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l, double bo) {
  const auto hyb = [&](std::uint64_t a) { return topology.atoms()[a].properties.hybridization; };
  const auto z = [&](std::uint64_t a) { return topology.atoms()[a].element.atomic_number(); };
  const bool j3 = hyb(j) == Hybridization::Sp3;
  const bool k3 = hyb(k) == Hybridization::Sp3;
  if (j3 && k3) {
    // Two group 6 atoms joined by a single bond take fixed barriers in place of V1, 2.0 for oxygen
    // and 6.8 for the heavier ones: O-S gives sqrt(2.0 * 6.8), about 3.69, with two-fold
    // periodicity.
    if (bo == 1.0 && group_6(z(j)) && group_6(z(k))) {
      const double aj = z(j) == 8 ? 2.0 : 6.8;
      const double ak = z(k) == 8 ? 2.0 : 6.8;
      return {std::sqrt(aj * ak), -1.0, 2};
    }
    return {std::sqrt(pj.V1 * pk.V1), -1.0, 3};
  }
  // The barrier grows with the bond order: the bracket is 1 for a single bond, about 2.69 at 1.5
  // and about 3.90 at 2.
  if (!j3 && !k3) return {5.0 * std::sqrt(pj.U1 * pk.U1) * (1.0 + 4.18 * std::log(bo)), 1.0, 2};
  if (bo != 1.0) return {1.0, 1.0, 6};
  const std::uint64_t sp3 = j3 ? j : k;
  const std::uint64_t sp2 = j3 ? k : j;
  // This is the Sp2-Sp2 barrier without its logarithm, which is zero at order 1. It must come
  // before the next test, or an Sp2 end atom would decide first.
  if (group_6(z(sp3)) && !group_6(z(sp2))) return {5.0 * std::sqrt(pj.U1 * pk.U1), -1.0, 2};
  // Either end atom will do, whether it hangs on the Sp3 or the Sp2 side.
  if (hyb(i) == Hybridization::Sp2 || hyb(l) == Hybridization::Sp2) return {2.0, -1.0, 3};
  return {1.0, 1.0, 6};
}

// For each central bond j-k this gathers the torsions i-j-k-l and then shares one barrier among
// them. j and k need parameters; i and l do not, since torsion_values reads none for them, so
// untyped ends still get terms and count in the division.
Result<void, UffBuilderError> add_torsions(TermContext& ctx) {
  auto bonds = find_torsion_bonds(ctx.topology);
  if (!bonds)
    return fail(UffBuilderError::TorsionBondQuery{errors::Box<errors::ForceFieldQueryError>(std::move(bonds).error())});
  std::vector<UffTorsionTerm> collected;
  for (const auto& [j, k] : *bonds) {
    if (!ctx.params[j] || !ctx.params[k]) continue;
    const auto nj = ctx.topology.neighbors(types::AtomId{j});
    const auto nk = ctx.topology.neighbors(types::AtomId{k});
    // The query yields atom pairs, but the bond order needs the bond itself, so it is looked up
    // among the neighbours of j. A matched pair without a bond is an error, not a skip.
    std::optional<types::BondId> central;
    for (const model::AdjacencyEntry& e : nj) {
      if (index(e.neighbor) == k) {
        central = e.bond;
        break;
      }
    }
    if (!central) {
      return fail(UffBuilderError::TorsionBondQuery{
          errors::Box<errors::ForceFieldQueryError>(errors::ForceFieldQueryError::MissingMatchedBond{j, k})});
    }
    const auto torsional = [](Hybridization h) { return h == Hybridization::Sp2 || h == Hybridization::Sp3; };
    if (!torsional(ctx.topology.atoms()[j].properties.hybridization) ||
        !torsional(ctx.topology.atoms()[k].properties.hybridization)) {
      continue;
    }
    QM_TRY(const double bo, numeric_order(ctx.topology.bond(*central).order));
    // The vector is reused from bond to bond and must be empty here, or earlier torsions would be
    // added again and distort the count.
    collected.clear();
    for (const model::AdjacencyEntry& ei : nj) {
      if (ei.bond == *central) continue;
      const std::uint64_t i = index(ei.neighbor);
      for (const model::AdjacencyEntry& el : nk) {
        const std::uint64_t l = index(el.neighbor);
        // l == i happens in a three-membered ring, where both ends are the same atom and no
        // dihedral exists.
        if (el.bond == *central || el.bond == ei.bond || l == i) continue;
        for (const std::uint64_t x : {i, j, k, l}) {
          if (x > k_u32_max) return fail(UffBuilderError::SourceTorsionIndexOverflow{x});
        }
        using errors::TorsionArgument;
        const std::array<std::uint64_t, 4> atoms = {i, j, k, l};
        for (std::size_t p = 0; p < 4; ++p) {
          if (atoms[p] >= ctx.points) {
            return fail(kernel_error(ForceFieldTermError::TorsionIndexOutOfRange{
                static_cast<TorsionArgument>(p), static_cast<std::uint32_t>(atoms[p]), ctx.points}));
          }
        }
        // With the central bond already excluded, this needs a second bond between j and k.
        if (i == k || l == j) return fail(kernel_error(ForceFieldTermError::TorsionDegeneratePoints{}));
        const TorsionValues t = torsion_values(ctx.topology, *ctx.params[j], *ctx.params[k], i, j, k, l, bo);
        collected.emplace_back(t.v, t.cos_term, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                               static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(l), t.n);
      }
    }
    // The division has to wait until all torsions of the bond are known. An Sp3-Sp3 bond with
    // three further neighbours on each side has nine, so each gets v / 9. With none collected the
    // loop does not run and nothing is divided by zero.
    const double count = static_cast<double>(collected.size());
    for (const UffTorsionTerm& t : collected) {
      const auto& [i, tj, tk, l] = t.atoms();
      ctx.kernel.add_term(std::make_unique<UffTorsionTerm>(t.barrier() / count, t.cos_term(), i, tj, tk, l, t.order()));
    }
  }
  return {};
}

// Accepts 0 to 127. A negative count and one that is too large give different errors.
Result<void, UffBuilderError> check_implicit_count(const model::Atom& atom, std::int32_t value) {
  if (value < 0)
    return fail(UffBuilderError::SourceValencePrecondition{atom.id, ValenceCountField::ImplicitHydrogen, value});
  if (value > 127)
    return fail(UffBuilderError::SourceValenceOutOfRange{atom.id, ValenceCountField::ImplicitHydrogen, value});
  return {};
}

}  // namespace

// Fills the kernel in a fixed order: points, bonds, angles, van der Waals pairs, torsions,
// inversions. Terms go in as they are computed, so after a failure the kernel may hold part of
// them and should be discarded.
Result<void, UffConstructionError> add_uff_terms(ForceFieldKernel& kernel, const model::Topology& topology,
                                                 const UffConformer& conformer,
                                                 std::span<const UffAtomParameters* const> parameters,
                                                 const core::SourceRingInfo& rings, const UffBuildSettings& settings) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t coordinate_points = conformer.coordinates.size() / 3;
  // The remainder matters because the division rounds down: 13 values for four atoms also give 4
  // points. An empty topology skips the test and takes zero coordinates.
  if (n > 0 && (coordinate_points != n || conformer.coordinates.size() % 3 != 0)) {
    return fail(
        builder_error(UffBuilderError::SelectedConformerCoordinateCountMismatch{conformer.id, n, coordinate_points}));
  }
  // Must come before the terms, because add_uff_inversion_terms checks its indices against the
  // kernel's points.
  kernel.set_points(point_views(conformer.coordinates.first(3 * n), 3));
  if (parameters.size() != n) return fail(builder_error(UffBuilderError::ParamsLengthMismatch{n, parameters.size()}));
  TermContext ctx{kernel, topology, parameters, n};
  const std::span<const double> coords = conformer.coordinates;
  // QM_TRY_VOID returns from the function around it, so the lambda lets the steps fail with a
  // UffBuilderError that is wrapped once below.
  const auto built = [&]() -> Result<void, UffBuilderError> {
    QM_TRY_VOID(add_bonds(ctx));
    QM_TRY_VOID(add_angles(ctx, rings));
    QM_TRY_VOID(add_tbp_angles(ctx, coords));
    return {};
  }();
  if (!built) return fail(builder_error(built.error()));
  auto matrix = neighbor_matrix(topology);
  if (!matrix) return fail(builder_error(std::move(matrix).error()));
  // Van der Waals failures carry their own error type and are reported as Nonbonded, while a
  // failure to build the matrix counts as a Builder error.
  auto vdw = add_vdw(ctx, *matrix, coords, settings);
  if (!vdw) return fail(UffConstructionError::Nonbonded{std::move(vdw).error()});
  const auto rest = [&]() -> Result<void, UffBuilderError> {
    QM_TRY_VOID(add_torsions(ctx));
    return add_uff_inversion_terms(topology, parameters.size(), kernel);
  }();
  if (!rest) return fail(builder_error(rest.error()));
  return {};
}

// valence feeds the atom typing, while valence_rows serves just the hydrogen note, so both are
// checked for length. The kernel is local, so a failed build hands no half-filled force field to
// the caller.
Result<ForceFieldKernel, UffForceFieldError> build_uff_force_field(
    const model::Topology& topology, const UffConformer& conformer, const UffValenceSource& valence,
    const core::SourceRingInfo& rings, const core::ValenceRows& valence_rows, std::vector<UffDiagnostic>& diagnostics,
    const UffBuildSettings& settings) {
  using errors::PreparedStateInput;
  auto table = load_uff_parameter_table();
  if (!table) return fail(UffForceFieldError::ParameterTable{std::move(table).error()});
  const std::uint64_t n = topology.atom_count();
  if (const auto* prepared = std::get_if<UffPreparedValence>(&valence)) {
    if (prepared->total_valence.size() != n) {
      return fail(UffForceFieldError::Typing{errors::UffAtomTypingError::PreparedStateLength{
          PreparedStateInput::TotalValence, n, prepared->total_valence.size()}});
    }
    if (prepared->conjugated.size() != n) {
      return fail(UffForceFieldError::Typing{errors::UffAtomTypingError::PreparedStateLength{
          PreparedStateInput::ConjugatedBondPresence, n, prepared->conjugated.size()}});
    }
  } else {
    // The pointer held in the variant must not be null. If both rows have the wrong length, the
    // explicit valence is the one reported.
    const core::ValenceRows& rows = *std::get<const core::ValenceRows*>(valence);
    if (rows.explicit_valence.size() != n || rows.implicit_hydrogens.size() != n) {
      const bool explicit_short = rows.explicit_valence.size() != n;
      return fail(UffForceFieldError::Construction{builder_error(UffBuilderError::ValenceAssignmentLengthMismatch{
          explicit_short ? ValenceCountField::Explicit : ValenceCountField::ImplicitHydrogen, n,
          explicit_short ? rows.explicit_valence.size() : rows.implicit_hydrogens.size()})});
    }
  }
  auto typed = assign_uff_atom_types(topology, valence, **table, diagnostics);
  if (!typed) return fail(UffForceFieldError::Typing{std::move(typed).error()});
  if (typed->parameters.size() != n) {
    return fail(UffForceFieldError::Construction{
        builder_error(UffBuilderError::ParamsLengthMismatch{n, typed->parameters.size()})});
  }
  if (valence_rows.implicit_hydrogens.size() != n) {
    return fail(UffForceFieldError::Construction{builder_error(UffBuilderError::ValenceAssignmentLengthMismatch{
        ValenceCountField::ImplicitHydrogen, n, valence_rows.implicit_hydrogens.size()})});
  }
  auto implicit = needs_explicit_hydrogens(topology, valence_rows.implicit_hydrogens);
  if (!implicit) return fail(UffForceFieldError::Construction{builder_error(std::move(implicit).error())});
  // Hydrogens that are not atoms of the topology lead to a note, and the build goes on without
  // them.
  if (*implicit) diagnostics.push_back(UffDiagnostic{std::nullopt, k_uff_note_implicit_hs, false});
  ForceFieldKernel kernel(3, {});
  auto terms = add_uff_terms(kernel, topology, conformer, typed->parameters, rings, settings);
  if (!terms) return fail(UffForceFieldError::Construction{std::move(terms).error()});
  return kernel;
}

// Stops at the first atom that carries such hydrogens, so counts after it are not validated;
// check_uff_valence_rows covers all atoms.
Result<bool, UffBuilderError> needs_explicit_hydrogens(const model::Topology& topology,
                                                       std::span<const std::int32_t> implicit_hydrogens) {
  const std::uint64_t n = topology.atom_count();
  if (implicit_hydrogens.size() != n) {
    return fail(UffBuilderError::ValenceAssignmentLengthMismatch{ValenceCountField::ImplicitHydrogen, n,
                                                                 implicit_hydrogens.size()});
  }
  for (std::uint64_t a = 0; a < n; ++a) {
    const model::Atom& atom = topology.atoms()[a];
    // For an atom marked no_implicit the supplied count is ignored, even if it is out of range.
    const std::int32_t implicit = atom.properties.no_implicit ? 0 : implicit_hydrogens[a];
    QM_TRY_VOID(check_implicit_count(atom, implicit));
    if (implicit != 0 || atom.properties.explicit_hydrogens != 0) return true;
  }
  return false;
}

Result<void, UffBuilderError> check_uff_valence_rows(const model::Topology& topology,
                                                     const core::ValenceRows& valence) {
  const std::uint64_t n = topology.atom_count();
  if (valence.explicit_valence.size() != n) {
    return fail(UffBuilderError::ValenceAssignmentLengthMismatch{ValenceCountField::Explicit, n,
                                                                 valence.explicit_valence.size()});
  }
  if (valence.implicit_hydrogens.size() != n) {
    return fail(UffBuilderError::ValenceAssignmentLengthMismatch{ValenceCountField::ImplicitHydrogen, n,
                                                                 valence.implicit_hydrogens.size()});
  }
  for (std::uint64_t a = 0; a < n; ++a) {
    const model::Atom& atom = topology.atoms()[a];
    const std::int32_t ev = valence.explicit_valence[a];
    if (ev < 0) return fail(UffBuilderError::SourceValencePrecondition{atom.id, ValenceCountField::Explicit, ev});
    if (ev > 127) return fail(UffBuilderError::SourceValenceOutOfRange{atom.id, ValenceCountField::Explicit, ev});
    if (!atom.properties.no_implicit) QM_TRY_VOID(check_implicit_count(atom, valence.implicit_hydrogens[a]));
  }
  return {};
}

// Missing parameters are a normal answer here, returned as false; an error means that the table,
// the valence rows or the typing itself failed. The notes from typing are dropped.
Result<bool, UffPreparationError> uff_parameters_complete(const model::Topology& topology,
                                                          const core::ValenceRows& valence) {
  auto table = load_uff_parameter_table();
  if (!table) return fail(UffPreparationError::ParameterTable{std::move(table).error()});
  auto checked = check_uff_valence_rows(topology, valence);
  if (!checked) return fail(UffPreparationError::Preparation{std::move(checked).error()});
  std::vector<UffDiagnostic> notes;
  auto typed = assign_uff_atom_types(topology, &valence, **table, notes);
  if (!typed) return fail(UffPreparationError::Typing{std::move(typed).error()});
  return typed->all_parameters_found;
}

// Returns one entry per bond in topology order. hybridization is indexed by atom and
// bond_conjugated by bond, hence the two different length checks.
Result<std::vector<std::optional<double>>, UffRestLengthError> uff_rest_bond_lengths(
    const model::Topology& topology, const core::ValenceRows& valence, std::span<const Hybridization> hybridization,
    std::span<const std::uint8_t> bond_conjugated) {
  const auto parameter_error = [](UffPreparationError e) {
    return UffRestLengthError::Parameter{errors::UffParameterError{std::move(e)}};
  };
  auto table = load_uff_parameter_table();
  if (!table) return fail(parameter_error(UffPreparationError::ParameterTable{std::move(table).error()}));
  auto checked = check_uff_valence_rows(topology, valence);
  if (!checked) return fail(parameter_error(UffPreparationError::Preparation{std::move(checked).error()}));
  if (hybridization.size() != topology.atom_count()) {
    return fail(UffRestLengthError::AssignmentLength{"hybridization", hybridization.size(), topology.atom_count()});
  }
  if (bond_conjugated.size() != topology.bond_count()) {
    return fail(UffRestLengthError::AssignmentLength{"conjugation", bond_conjugated.size(), topology.bond_count()});
  }
  const UffHybridizationOverride override_rows{hybridization, bond_conjugated};
  std::vector<UffDiagnostic> notes;
  auto typed = assign_uff_atom_types(topology, &valence, **table, notes, &override_rows);
  if (!typed) return fail(parameter_error(UffPreparationError::Typing{std::move(typed).error()}));
  std::vector<std::optional<double>> out;
  out.reserve(topology.bond_count());
  for (const model::Bond& bond : topology.bonds()) {
    auto n = bond_order_as_number(bond.order);
    if (!n) return fail(UffRestLengthError::BondOrder{std::move(n).error()});
    const UffAtomParameters* a = typed->parameters[index(bond.begin)];
    const UffAtomParameters* b = typed->parameters[index(bond.end)];
    // An untyped end or an order that is not positive leaves an empty entry, which keeps the
    // result aligned with the bonds. add_bonds treats such an order as an error instead.
    out.push_back(a && b && *n > 0.0 ? std::optional<double>(uff_rest_length(*a, *b, *n)) : std::nullopt);
  }
  return out;
}

}  // namespace quillmere::forcefields
