// The helpers of the UFF builder: numeric bond orders, rest lengths and angle values, the packed
// pair index, the torsion central-bond search, the inversion adder and the fragment map.
#include <cmath>
#include <limits>
#include <numbers>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/forcefields/uff/terms.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::forcefields {

using types::BondOrder;

Result<double, errors::ValenceError> bond_order_as_number(BondOrder order) { return core::bond_order_valence(order); }

// The sum of the radii is corrected for bond order and for electronegativity difference. At n = 1
// the logarithm is zero, and equal GMP_Xi values make r_en zero. Two atoms with r1 = 0.757 and
// equal GMP_Xi give 1.514 at n = 1 and about 1.374 at n = 2. The caller must make sure that n is
// positive.
double uff_rest_length(const UffAtomParameters& a, const UffAtomParameters& b, double n) noexcept {
  const double sum = a.r1 + b.r1;
  const double r_bo = -0.1332 * sum * std::log(n);
  const double dx = std::sqrt(a.GMP_Xi) - std::sqrt(b.GMP_Xi);
  const double r_en = a.r1 * b.r1 * dx * dx / (a.GMP_Xi * a.r1 + b.GMP_Xi * b.r1);
  return sum + r_bo - r_en;
}

// j is the centre: it supplies theta0 and is the first atom in both rest lengths. Indices that
// coincide are reported with the same error as indices out of range.
Result<UffAngleValues, ForceFieldTermError> uff_angle_term_parameters(std::uint32_t i, std::uint32_t j, std::uint32_t k,
                                                                      std::uint64_t num_points, double n_ij,
                                                                      double n_jk, const UffAtomParameters& pi,
                                                                      const UffAtomParameters& pj,
                                                                      const UffAtomParameters& pk, std::uint32_t code) {
  using errors::AngleArgument;
  if (i >= num_points || i == j || i == k)
    return fail(ForceFieldTermError::AngleIndexOutOfRange{AngleArgument::First, i, num_points});
  if (j >= num_points || j == k)
    return fail(ForceFieldTermError::AngleIndexOutOfRange{AngleArgument::Second, j, num_points});
  if (k >= num_points) return fail(ForceFieldTermError::AngleIndexOutOfRange{AngleArgument::Third, k, num_points});
  UffAngleValues v;
  v.i = i;
  v.j = j;
  v.k = k;
  v.order = code;
  v.theta0 = pj.theta0;
  // Ring codes replace the centre's theta0 with a fixed angle and then fall back to order 0, so c0
  // to c2 are derived below for the new angle.
  if (code >= 30) {
    v.order = 0;
    switch (code) {
      case 30:
        v.theta0 = 5.0 * std::numbers::pi / 6.0;
        break;
      case 35:
        v.theta0 = std::numbers::pi / 3.0;
        break;
      case 40:
        v.theta0 = 3.0 * std::numbers::pi / 4.0;
        break;
      case 45:
        v.theta0 = std::numbers::pi / 2.0;
        break;
      default:
        break;
    }
  }
  if (!(n_ij > 0.0) || !(n_jk > 0.0)) return fail(ForceFieldTermError::BadBondOrder{});
  const double r_ij = uff_rest_length(pj, pi, n_ij);
  const double r_jk = uff_rest_length(pj, pk, n_jk);
  const double cos0 = std::cos(v.theta0);
  // The distance between the outer atoms at the rest angle, by the law of cosines; it enters the
  // force constant to the fifth power.
  const double r_ik = std::sqrt(r_ij * r_ij + r_jk * r_jk - 2.0 * r_ij * r_jk * cos0);
  const double r_ik2 = r_ik * r_ik;
  v.ka = 664.12 / (r_ij * r_jk) * pi.Z1 * pk.Z1 / (r_ik2 * r_ik2 * r_ik) * (r_ij * r_jk) *
         (3.0 * r_ij * r_jk * (1.0 - cos0 * cos0) - r_ik2 * cos0);
  if (v.order == 0) {
    const double sin2 = std::sin(v.theta0) * std::sin(v.theta0);
    // The floor keeps the division finite when theta0 is 0 or 180 degrees. The coefficients make
    // c0 + c1 cos(t) + c2 cos(2t) vanish at theta0: for 60 degrees they are 0.5, -0.667 and 0.333,
    // and 0.5 - 0.333 - 0.167 = 0.
    v.c2 = 1.0 / (4.0 * std::max(sin2, 1e-8));
    v.c1 = -4.0 * v.c2 * cos0;
    v.c0 = v.c2 * (2.0 * cos0 * cos0 + 1.0);
  }
  return v;
}

Result<std::uint32_t, UffBuilderError> relation_matrix_index(std::uint64_t n, std::uint64_t i, std::uint64_t j) {
  if (i >= n || j >= n) return fail(UffBuilderError::NeighborMatrixIndexOutOfRange{n, i, j});
  if (n > 65535) return fail(UffBuilderError::NeighborMatrixIndexOverflow{n});
  // Sorting the pair makes the index symmetric. The rows of the upper triangle, diagonal included,
  // follow one another: for n = 4 the pair (1, 2) has m = 6, row = 3 and index 5, after the four
  // entries of row 0.
  const std::uint64_t a = std::min(i, j);
  const std::uint64_t b = std::max(i, j);
  const std::uint64_t m = 2 * n - a - 1;
  // This is a * m / 2 without a remainder: when a is odd, m is even, so the even factor is the one
  // halved.
  const std::uint64_t row = a % 2 == 0 ? (a / 2) * m : a * (m / 2);
  return static_cast<std::uint32_t>(b + row);
}

Result<std::vector<std::pair<std::uint64_t, std::uint64_t>>, errors::ForceFieldQueryError> find_torsion_bonds(
    const model::Topology& topology) {
  using errors::ForceFieldQueryError;
  auto query = search::rotatable_bond_query();
  if (!query)
    return fail(ForceFieldQueryError::DefaultQuery{errors::Box<errors::PatternCompileError>(std::move(query).error())});
  // Every central bond counts: a match limit would silently drop the torsions of large molecules.
  search::SubstructMatchParams params;
  params.max_matches = 0;
  auto matches = search::find_substruct_matches_compiled(search::MatchTarget::of(topology), **query, params);
  if (!matches) {
    return fail(ForceFieldQueryError::Match{
        errors::Box<errors::QueryMatchError>(errors::QueryMatchError::Substruct{std::move(matches).error()})});
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bonds;
  bonds.reserve(matches->size());
  for (const search::MatchResult& m : *matches) {
    // Each match must give exactly the two ends of a bond, since both are indexed below.
    // add_torsions relies on the pair being j and k of one central bond.
    if (m.atom_mapping.size() != 2) {
      return fail(ForceFieldQueryError::MatchArity{"[!$(*#*)&!D1]~[!$(*#*)&!D1]", m.atom_mapping.size()});
    }
    bonds.emplace_back(m.atom_mapping[0], m.atom_mapping[1]);
  }
  return bonds;
}

// Each centre with exactly three neighbours gets three terms. The kernel's points must be set
// before the call. Of the parameters just the count is checked, so an atom without UFF parameters
// can still get inversion terms.
Result<void, UffBuilderError> add_uff_inversion_terms(const model::Topology& topology, std::uint64_t parameter_count,
                                                      ForceFieldKernel& kernel) {
  const std::uint64_t n = topology.atom_count();
  if (parameter_count != n) return fail(UffBuilderError::ParamsLengthMismatch{n, parameter_count});
  const std::uint64_t points = kernel.points().size();
  for (std::uint64_t c = 0; c < n; ++c) {
    const model::Atom& atom = topology.atoms()[c];
    const std::uint8_t z = atom.element.atomic_number();
    const auto nbrs = topology.neighbors(atom.id);
    if (nbrs.size() != 3) continue;
    const bool trigonal = z == 6 || z == 7 || z == 8;
    if (trigonal && atom.properties.hybridization != types::Hybridization::Sp2) continue;
    double k = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0;
    if (trigonal) {
      // With 1, -1 and 0 the expression c0 + c1 cos(w) + c2 cos(2w) is zero at w = 0, the planar
      // arrangement. A carbon next to an Sp2 oxygen is held more stiffly, with 50 in place of 6.
      k = 6.0;
      c0 = 1.0;
      c1 = -1.0;
      if (z == 6) {
        for (const model::AdjacencyEntry& e : nbrs) {
          const model::Atom& nb = topology.atom(e.neighbor);
          if (nb.element.atomic_number() == 8 && nb.properties.hybridization == types::Hybridization::Sp2) {
            k = 50.0;
            break;
          }
        }
      }
    } else {
      double w0_degrees = 0.0;
      switch (z) {
        case 15:
          w0_degrees = 84.4339;
          break;
        case 33:
          w0_degrees = 86.9735;
          break;
        case 51:
          w0_degrees = 87.7047;
          break;
        case 83:
          w0_degrees = 90.0;
          break;
        default:
          // Leaves the switch and moves on to the next atom, so other elements get no terms.
          continue;
      }
      const double w0 = w0_degrees * std::numbers::pi / 180.0;
      c2 = 1.0;
      c1 = -4.0 * std::cos(w0);
      // c0 is chosen so that the expression vanishes at w0, and k is scaled so that it costs 22 at
      // w = 0. For 90 degrees c1 is about 0, c0 and c2 are 1, and k = 22 / 2 = 11.
      c0 = -(c1 * std::cos(w0) + c2 * std::cos(2.0 * w0));
      k = 22.0 / (c0 + c1 + c2);
    }
    const std::uint64_t a0 = index(nbrs[0].neighbor), a1 = index(nbrs[1].neighbor), a2 = index(nbrs[2].neighbor);
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
    for (const std::uint64_t a : {a0, c, a1, a2}) {
      if (a > k_max) return fail(UffBuilderError::SourceInversionIndexOverflow{a});
    }
    // The centre stays in second place while each neighbour takes the last place once. Each term
    // gets k / 3, so the three together carry the full constant.
    const std::array<std::array<std::uint64_t, 4>, 3> terms = {{{a0, c, a1, a2}, {a0, c, a2, a1}, {a1, c, a2, a0}}};
    for (const auto& t : terms) {
      std::array<std::uint32_t, 4> atoms{};
      for (std::size_t p = 0; p < 4; ++p) {
        if (t[p] >= points) {
          return fail(UffBuilderError::InversionContribution{errors::IndexOutOfRange{
              static_cast<errors::ArgumentPosition>(p), static_cast<std::uint32_t>(t[p]), points}});
        }
        atoms[p] = static_cast<std::uint32_t>(t[p]);
      }
      kernel.add_term(std::make_unique<UffInversionTerm>(k / 3.0, c0, c1, c2, atoms));
    }
  }
  return {};
}

// The rows must place each atom in exactly one fragment; an atom listed twice or left out is an
// error. Rows {0, 2} and {1} give 0, 1, 0.
Result<std::vector<std::uint64_t>, errors::MoleculeFragmentsFailure> map_atoms_to_fragments(
    std::uint64_t atom_count, const core::IndexRows& fragments) {
  using errors::MoleculeFragmentsFailure;
  constexpr std::uint64_t k_unassigned = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> out(atom_count, k_unassigned);
  for (std::uint64_t f = 0; f < fragments.row_count(); ++f) {
    for (const std::uint64_t a : fragments.row(f)) {
      if (a >= atom_count) return fail(MoleculeFragmentsFailure::AtomOutOfRange{f, a, atom_count});
      if (out[a] != k_unassigned) return fail(MoleculeFragmentsFailure::DuplicateAtom{a, out[a], f});
      out[a] = f;
    }
  }
  for (std::uint64_t a = 0; a < atom_count; ++a) {
    if (out[a] == k_unassigned) return fail(MoleculeFragmentsFailure::MissingAtom{a});
  }
  return out;
}

// Numbers the components in order of their lowest atom and lists the atoms of each in ascending
// order, so the rows satisfy map_atoms_to_fragments.
core::IndexRows connected_atom_sets(const model::Topology& topology) {
  const std::uint64_t n = topology.atom_count();
  constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> component(n, k_none);
  std::vector<std::uint64_t> stack;
  std::uint64_t count = 0;
  for (std::uint64_t start = 0; start < n; ++start) {
    if (component[start] != k_none) continue;
    component[start] = count;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint64_t a = stack.back();
      stack.pop_back();
      for (const model::AdjacencyEntry& e : topology.neighbors(types::AtomId{a})) {
        const std::uint64_t b = index(e.neighbor);
        if (b < n && component[b] == k_none) {
          // Marking an atom when it is pushed, not when it is popped, keeps it from entering the
          // stack twice in a ring.
          component[b] = count;
          stack.push_back(b);
        }
      }
    }
    ++count;
  }
  std::vector<std::uint64_t> offsets(count + 1, 0);
  // Counts are stored one place ahead so that the running sum turns them into row starts. With
  // atoms 0 and 2 joined and 1 alone, offsets go from 0, 2, 1 to 0, 2, 3, and entries become 0, 2,
  // 1.
  for (const std::uint64_t c : component) ++offsets[c + 1];
  for (std::uint64_t c = 0; c < count; ++c) offsets[c + 1] += offsets[c];
  std::vector<std::uint64_t> entries(n);
  // A separate copy of the row starts is advanced while filling, because offsets must reach
  // from_parts unchanged.
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::uint64_t a = 0; a < n; ++a) entries[fill[component[a]]++] = a;
  return core::IndexRows::from_parts(std::move(offsets), std::move(entries));
}

}  // namespace quillmere::forcefields
