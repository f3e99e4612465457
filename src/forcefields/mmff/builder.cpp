// MMFF94 force-field builder: every interaction's parameters by lookup or empirical rule, in the
// fixed order of the terms; any failure discards what was built.
#include "quillmere/forcefields/mmff/builder.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "quillmere/forcefields/mmff/bonded.hpp"
#include "quillmere/forcefields/mmff/nonbonded.hpp"
#include "quillmere/forcefields/mmff/params.hpp"
#include "quillmere/forcefields/uff/terms.hpp"

namespace quillmere::forcefields {
namespace {

using errors::AngleArgument;
using errors::BondArgument;
using errors::TorsionArgument;
using types::Hybridization;

MmffForceFieldError mmff_build_props_error(MmffMolPropertiesError e) {
  return MmffForceFieldError::MolProperties{errors::Box<MmffMolPropertiesError>(std::move(e))};
}
MmffForceFieldError mmff_build_kernel_error(ForceFieldTermError e) {
  return MmffForceFieldError::ForceFieldKernel{errors::Box<ForceFieldTermError>(std::move(e))};
}

// QM_TRY for a lookup: its error becomes the build's `MolProperties`.
#define QM_MMFF_PROPS(decl, expr) QM_MMFF_PROPS_(QM_CAT(qm_mmff_, __COUNTER__), decl, expr)
// The unique name made from the counter lets one scope use the macro several times. It expands to
// several statements, so it cannot be the unbraced body of an if or a loop. decl may be a
// declaration or an existing variable.
#define QM_MMFF_PROPS_(r, decl, expr)                          \
  auto r = (expr);                                             \
  if (!r) [[unlikely]]                                         \
    return fail(mmff_build_props_error(std::move(r).error())); \
  decl = *std::move(r)

// Holds references, so the tables and properties must outlive it. n is the atom count of the
// topology; the property rows in p.atoms are counted separately, which is why several steps check
// against both.
struct MmffBuildContext {
  const MmffTableSet& tables;
  const MmffProperties& p;
  const model::Topology& t;
  std::uint64_t n;
};

// A table arrives as the outcome of its loading. A failed load becomes the build's error at the
// point where a step first asks for that table. On success the pointer refers into the table set;
// nothing is copied.
template <class Table>
Result<const Table*, MmffForceFieldError> mmff_build_table(const MmffTableOutcome<Table>* outcome) {
  if (!*outcome) return fail(mmff_build_props_error(MmffMolPropertiesError::Params{outcome->error()}));
  return &**outcome;
}

Result<MmffAtomPropertyRow, MmffForceFieldError> mmff_build_centre_row(const MmffBuildContext& c, std::uint64_t j) {
  QM_TRY(const MmffPropertyTable* props, mmff_build_table(c.tables.properties));
  auto row = mmff_atom_property_row(c.p, *props, j);
  if (!row) return fail(mmff_build_props_error(std::move(row).error()));
  return *row;
}

Result<void, MmffForceFieldError> mmff_add_bonds(const MmffBuildContext& c, MmffBondStretchTerm& term) {
  for (const model::Bond& b : c.t.bonds()) {
    const std::uint64_t i = index(b.begin);
    const std::uint64_t j = index(b.end);
    QM_MMFF_PROPS(std::optional<MmffBondLookup> params, mmff_bond_params(c.tables, c.p, i, j));
    // No parameters for a bond is not an error: the bond is left out. The range checks come after
    // this, so they apply only to bonds that would be added.
    if (!params) continue;
    if (i >= c.n)
      return fail(mmff_build_kernel_error(
          ForceFieldTermError::BondIndexOutOfRange{BondArgument::First, static_cast<std::uint32_t>(i), c.n}));
    if (j >= c.n)
      return fail(mmff_build_kernel_error(
          ForceFieldTermError::BondIndexOutOfRange{BondArgument::Second, static_cast<std::uint32_t>(j), c.n}));
    term.push(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), params->params.r0, params->params.kb);
  }
  return {};
}

// degenerate_first decides which error wins when both apply. With n = 10 and i = j = 12, false
// reports the first atom as out of range, and true reports degenerate points. Angle bends pass
// false, stretch-bends pass true.
Result<void, MmffForceFieldError> mmff_check_angle_atoms(const MmffBuildContext& c, std::uint64_t i, std::uint64_t j,
                                                         std::uint64_t k, bool degenerate_first) {
  const auto degenerate = [&]() -> Result<void, MmffForceFieldError> {
    if (i == j || j == k || i == k) return fail(mmff_build_kernel_error(ForceFieldTermError::AngleDegeneratePoints{}));
    return {};
  };
  if (degenerate_first) QM_TRY_VOID(degenerate());
  const std::array<std::pair<std::uint64_t, AngleArgument>, 3> atoms{
      {{i, AngleArgument::First}, {j, AngleArgument::Second}, {k, AngleArgument::Third}}};
  for (const auto& [a, arg] : atoms) {
    if (a >= c.n) {
      return fail(
          mmff_build_kernel_error(ForceFieldTermError::AngleIndexOutOfRange{arg, static_cast<std::uint32_t>(a), c.n}));
    }
  }
  if (!degenerate_first) QM_TRY_VOID(degenerate());
  return {};
}

Result<void, MmffForceFieldError> mmff_add_angles(const MmffBuildContext& c, MmffAngleBendTerm& term) {
  for (std::uint64_t j = 0; j < c.n; ++j) {
    const auto nbrs = c.t.neighbors(AtomId{j});
    // An end atom is the centre of no angle, and skipping it here avoids the row lookup. An atom
    // without neighbours is not skipped, so a failed lookup for it still fails the build although
    // it adds no angle.
    if (nbrs.size() == 1) continue;
    QM_TRY(const MmffAtomPropertyRow centre, mmff_build_centre_row(c, j));
    for (std::size_t p = 0; p < nbrs.size(); ++p) {
      // Starting q after p visits each unordered pair of neighbours once, so a centre with four
      // neighbours gives six angles.
      for (std::size_t q = p + 1; q < nbrs.size(); ++q) {
        const std::uint64_t i = index(nbrs[p].neighbor);
        const std::uint64_t k = index(nbrs[q].neighbor);
        QM_MMFF_PROPS(std::optional<MmffAngleLookup> params, mmff_angle_params(c.tables, c.p, i, j, k));
        if (!params) continue;
        QM_TRY_VOID(mmff_check_angle_atoms(c, i, j, k, false));
        term.push(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k),
                  centre.lin != 0, params->params.theta0, params->params.ka);
      }
    }
  }
  return {};
}

Result<void, MmffForceFieldError> mmff_add_stretch_bends(const MmffBuildContext& c, MmffStretchBendTerm& term) {
  // Both tables are fetched before the loop, so a table that failed to load stops the build even
  // when no stretch-bend would be found.
  QM_TRY(const MmffStretchBendTable* rows, mmff_build_table(c.tables.stretch_bends));
  QM_TRY(const MmffDefaultStretchBendTable* defaults, mmff_build_table(c.tables.default_stretch_bends));
  for (std::uint64_t j = 0; j < c.n; ++j) {
    const auto nbrs = c.t.neighbors(AtomId{j});
    if (nbrs.size() == 1) continue;
    QM_TRY(const MmffAtomPropertyRow centre, mmff_build_centre_row(c, j));
    // A linear centre gets an angle bend but no stretch-bend.
    if (centre.lin != 0) continue;
    for (std::size_t p = 0; p < nbrs.size(); ++p) {
      for (std::size_t q = p + 1; q < nbrs.size(); ++q) {
        const std::uint64_t i = index(nbrs[p].neighbor);
        const std::uint64_t k = index(nbrs[q].neighbor);
        QM_MMFF_PROPS(std::optional<MmffBondLookup> b_ij, mmff_bond_params(c.tables, c.p, i, j));
        QM_MMFF_PROPS(std::optional<MmffBondLookup> b_jk, mmff_bond_params(c.tables, c.p, j, k));
        QM_MMFF_PROPS(std::optional<MmffAngleLookup> angle, mmff_angle_params(c.tables, c.p, i, j, k));
        // The term needs both reference lengths and the reference angle, so a gap in any of the
        // three lookups drops it.
        if (!b_ij || !b_jk || !angle) continue;
        const std::uint8_t ti = c.p.atoms[i].atom_type;
        const std::uint8_t tj = c.p.atoms[j].atom_type;
        const std::uint8_t tk = c.p.atoms[k].atom_type;
        std::uint8_t first = b_ij->bond_type;
        std::uint8_t second = b_jk->bond_type;
        // Puts the bond on the side of the lower atom type first. With ti = 5, tk = 2 and bond
        // types 0 and 1, the pair becomes 1 and 0. For equal atom types the type of the bond i-j
        // is passed twice.
        if (ti > tk) std::swap(first, second);
        if (ti == tk) second = first;
        const std::uint8_t sbt = mmff_stretch_bend_type(angle->angle_type, first, second);
        MmffStretchBendLookup found =
            mmff_stretch_bend_params(*rows, sbt, b_ij->bond_type, b_jk->bond_type, ti, tj, tk);
        // With no row for the atom types, the constants come from a coarser table keyed by the
        // periodic-table rows of the three elements. The angle is dropped only if that has no
        // entry either.
        if (!found.params) {
          const auto row = [&](std::uint64_t a) {
            return mmff_periodic_table_row(c.t.atoms()[a].element.atomic_number());
          };
          found = mmff_default_stretch_bend_params(*defaults, row(i), row(j), row(k));
        }
        if (!found.params) continue;
        double kba_ijk = found.params->kba_ijk;
        double kba_kji = found.params->kba_kji;
        if (std::abs(kba_ijk) < 1e-10 && std::abs(kba_kji) < 1e-10) continue;
        // The lookup reports when its row lists the two ends in the opposite order. The constants
        // are exchanged then, so that kba_ijk stays with the bond i-j and matches the r0 values
        // pushed below.
        if (found.swap) std::swap(kba_ijk, kba_kji);
        QM_TRY_VOID(mmff_check_angle_atoms(c, i, j, k, true));
        term.push(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k),
                  b_ij->params.r0, b_jk->params.r0, angle->params.theta0, kba_ijk, kba_kji);
      }
    }
  }
  return {};
}

Result<void, MmffForceFieldError> mmff_check_torsion_atoms(const MmffBuildContext& c,
                                                           const std::array<std::uint64_t, 4>& a) {
  static constexpr std::array<TorsionArgument, 4> k_args{TorsionArgument::First, TorsionArgument::Second,
                                                         TorsionArgument::Third, TorsionArgument::Fourth};
  // Reports the first atom out of range together with its position in the torsion, so the order of
  // the array is part of the error.
  for (std::size_t s = 0; s < 4; ++s) {
    if (a[s] >= c.n) {
      return fail(mmff_build_kernel_error(
          ForceFieldTermError::TorsionIndexOutOfRange{k_args[s], static_cast<std::uint32_t>(a[s]), c.n}));
    }
  }
  return {};
}

Result<void, MmffForceFieldError> mmff_add_oop(const MmffBuildContext& c, MmffOopBendTerm& term) {
  QM_TRY(const MmffOutOfPlaneTable* table, mmff_build_table(c.tables.out_of_plane));
  QM_TRY(const MmffDefinitionTable* defs, mmff_build_table(c.tables.definitions));
  const std::uint64_t rows = c.p.atoms.size();
  for (std::uint64_t j = 0; j < c.n; ++j) {
    const auto nbrs = c.t.neighbors(AtomId{j});
    // Only a centre with exactly three neighbours has an out-of-plane bend.
    if (nbrs.size() != 3) continue;
    const std::uint64_t a1 = index(nbrs[0].neighbor);
    const std::uint64_t a2 = index(nbrs[1].neighbor);
    const std::uint64_t a3 = index(nbrs[2].neighbor);
    // The atom types are read by plain indexing below, so the four indices are checked against the
    // property rows first.
    for (std::uint64_t a : {j, a1, a2, a3}) {
      if (a >= rows) return fail(mmff_build_props_error(MmffMolPropertiesError::AtomIndexOutOfRange{a, rows}));
    }
    if (!mmff_bond_between(c.p, a1, j) || !mmff_bond_between(c.p, j, a2) || !mmff_bond_between(c.p, j, a3)) continue;
    const auto& at = c.p.atoms;
    auto koop = mmff_oop_params(*table, *defs, at[a1].atom_type, at[j].atom_type, at[a2].atom_type, at[a3].atom_type);
    // Two layers: the outer one reports a failed lookup and stops the build, the inner one may be
    // empty and merely skips this centre.
    if (!koop) {
      return fail(mmff_build_props_error(MmffMolPropertiesError::Params{MmffParamsError::Oop{koop.error()}}));
    }
    if (!*koop) continue;
    if (a1 == j || a1 == a2 || a1 == a3 || j == a2 || j == a3 || a2 == a3) {
      return fail(mmff_build_kernel_error(ForceFieldTermError::TorsionDegeneratePoints{}));
    }
    QM_TRY_VOID(mmff_check_torsion_atoms(c, {a1, j, a2, a3}));
    const auto u = [](std::uint64_t a) { return static_cast<std::uint32_t>(a); };
    // Each neighbour takes a turn as the last atom, the one measured against the plane of the
    // centre and the other two, all with the same constant. For neighbours 1, 2 and 3 the last
    // atom is 3, then 2, then 1.
    term.push(u(a1), u(j), u(a2), u(a3), **koop);
    term.push(u(a1), u(j), u(a3), u(a2), **koop);
    term.push(u(a2), u(j), u(a3), u(a1), **koop);
  }
  return {};
}

// Both atoms of a central bond must pass this test; other hybridisations get no torsions around
// the bond.
bool mmff_torsion_hybridisation(const model::Atom& a) noexcept {
  return a.properties.hybridization == Hybridization::Sp2 || a.properties.hybridization == Hybridization::Sp3;
}

// For each central bond j-k, pairs every other neighbour of j with every other neighbour of k. A
// bond between two atoms with four neighbours each gives up to nine torsions. Constants come from
// the table, or from the empirical rule if the table has no row.
Result<void, MmffForceFieldError> mmff_add_torsions(const MmffBuildContext& c, MmffTorsionTerm& term) {
  QM_TRY(const MmffTorsionTable* table, mmff_build_table(c.tables.torsions));
  QM_TRY(const MmffDefinitionTable* defs, mmff_build_table(c.tables.definitions));
  QM_TRY(const MmffPropertyTable* props, mmff_build_table(c.tables.properties));
  // Every central bond is searched: a match limit would drop the torsions of large molecules.
  auto bonds = find_torsion_bonds(c.t);
  if (!bonds) {
    return fail(
        MmffForceFieldError::TorsionBondQuery{errors::Box<errors::ForceFieldQueryError>(std::move(bonds).error())});
  }
  const std::uint64_t rows = c.p.atoms.size();
  for (const auto& [j, k] : *bonds) {
    const std::optional<BondId> jk = mmff_bond_between(c.p, j, k);
    // The pair came from a search for bonds, so finding none between the two atoms is reported as
    // an error and not skipped.
    if (!jk) {
      return fail(MmffForceFieldError::TorsionBondQuery{
          errors::Box<errors::ForceFieldQueryError>(errors::ForceFieldQueryError::MissingMatchedBond{j, k})});
    }
    if (!mmff_torsion_hybridisation(c.t.atoms()[j]) || !mmff_torsion_hybridisation(c.t.atoms()[k])) continue;
    for (const model::AdjacencyEntry& ej : c.t.neighbors(AtomId{j})) {
      if (ej.bond == *jk) continue;
      const std::uint64_t i = index(ej.neighbor);
      for (const model::AdjacencyEntry& ek : c.t.neighbors(AtomId{k})) {
        if (ek.bond == *jk || ek.bond == ej.bond) continue;
        const std::uint64_t l = index(ek.neighbor);
        // In a three-membered ring one atom neighbours both j and k. It would be both ends of the
        // torsion, so the combination is left out before the degeneracy check could fail the build
        // on it.
        if (l == i) continue;
        if (!mmff_bond_between(c.p, i, j) || !mmff_bond_between(c.p, k, l)) continue;
        for (std::uint64_t a : {i, j, k, l}) {
          if (a >= rows) return fail(mmff_build_props_error(MmffMolPropertiesError::AtomIndexOutOfRange{a, rows}));
        }
        QM_MMFF_PROPS(const auto types, mmff_torsion_type(c.p, *props, i, j, k, l));
        const auto& at = c.p.atoms;
        auto row = mmff_torsion_params(*table, *defs, types.first, types.second, at[i].atom_type, at[j].atom_type,
                                       at[k].atom_type, at[l].atom_type);
        if (!row) {
          return fail(mmff_build_props_error(MmffMolPropertiesError::Params{MmffParamsError::Torsion{row.error()}}));
        }
        MmffTorsionParams v;
        // A successful lookup without a row is the normal route to the empirical rule; a failed
        // one has already returned above.
        if (*row) {
          v = **row;
        } else {
          QM_MMFF_PROPS(v, mmff_empirical_torsion_params(c.tables, c.p, j, k));
        }
        // A torsion whose three constants all vanish would add no energy, so it is not stored.
        if (std::abs(v.v1) < 1e-10 && std::abs(v.v2) < 1e-10 && std::abs(v.v3) < 1e-10) continue;
        if (k == l || j == l || i == l || i == k || i == j || j == k) {
          return fail(mmff_build_kernel_error(ForceFieldTermError::TorsionDegeneratePoints{}));
        }
        QM_TRY_VOID(mmff_check_torsion_atoms(c, {i, j, k, l}));
        term.push(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k),
                  static_cast<std::uint32_t>(l), v.v1, v.v2, v.v3);
      }
    }
  }
  return {};
}

// Bonds on the shortest path between every pair, capped at 3 (four or more, or no path): 0 for
// 1-2, 1 for 1-3, 2 for 1-4. One breadth-first search per atom, packed upper triangle.
std::vector<std::uint8_t> mmff_relation_codes(const model::Topology& t, std::uint64_t n) {
  // Starts as "far apart", so pairs the search never reaches, including those in different
  // fragments, need no further step.
  std::vector<std::uint8_t> codes(n * (n + 1) / 2, 3);
  std::vector<std::uint32_t> depth(n);
  std::vector<std::uint64_t> queue;
  queue.reserve(n);
  for (std::uint64_t a = 0; a < n; ++a) {
    std::fill(depth.begin(), depth.end(), std::numeric_limits<std::uint32_t>::max());
    depth[a] = 0;
    queue.assign(1, a);
    // The queue is walked by index because it grows inside the loop, and an iterator could be
    // invalidated by push_back.
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const std::uint64_t x = queue[h];
      if (depth[x] >= 3) continue;  // farther atoms all read as 3
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{x})) {
        const std::uint64_t y = index(e.neighbor);
        if (depth[y] != std::numeric_limits<std::uint32_t>::max()) continue;
        depth[y] = depth[x] + 1;
        queue.push_back(y);
      }
    }
    // Only b > a is written, since the search from a already covers the pair. In a chain
    // 0-1-2-3-4, the search from 0 gives codes 0, 1 and 2 for atoms 1 to 3, and atom 4 keeps 3.
    // The pair (0, 3) sits at 0 + 3 * 4 / 2 = 6.
    for (std::uint64_t b = a + 1; b < n; ++b) {
      if (depth[b] >= 1 && depth[b] <= 3) codes[a + b * (b + 1) / 2] = static_cast<std::uint8_t>(depth[b] - 1);
    }
  }
  return codes;
}

// Builds the pair list in one pass over i < j. A pair must pass the fragment, separation and
// distance filters before its parameters are worked out, so the cheap tests spare the costly ones.
// The list reflects the coordinates at build time: a pair beyond the threshold now is not added if
// the atoms approach later.
Result<void, MmffForceFieldError> mmff_add_nonbonded(const MmffBuildContext& c, std::span<const double> xyz,
                                                     const MmffBuildSettings& settings, MmffNonbondedTerm& term) {
  // Stays null when the van der Waals term is off; the pair loop tests the pointer instead of the
  // setting.
  const MmffVdwTable* vdw = nullptr;
  if (c.p.vdw_term) {
    if (!*c.tables.vdw) {
      return fail(mmff_build_props_error(MmffMolPropertiesError::Params{c.tables.vdw->error()}));
    }
    vdw = &**c.tables.vdw;
  }
  const std::vector<std::uint8_t> codes = mmff_relation_codes(c.t, c.n);
  // An empty map means that pairs between fragments are kept.
  std::vector<std::uint64_t> fragment;
  if (settings.ignore_interfragment_interactions) {
    auto mapped = map_atoms_to_fragments(c.n, connected_atom_sets(c.t));
    if (!mapped) {
      return fail(
          MmffForceFieldError::Fragment{errors::Box<errors::MoleculeFragmentsFailure>(std::move(mapped).error())});
    }
    fragment = *std::move(mapped);
  }
  // Needs a non-null vdw and a sorted atom_type column. A type without a row gives null, and the
  // pair then has no van der Waals part but may still carry charges.
  const auto vdw_row = [&](std::uint8_t type) -> const MmffVdwParams* {
    const MmffRowRange r = sorted_column_equal_range(vdw->atom_type, 0, vdw->atom_type.size(), type);
    return r.empty() ? nullptr : &vdw->params[r.begin];
  };
  const std::uint64_t rows = c.p.atoms.size();
  for (std::uint64_t i = 0; i < c.n; ++i) {
    for (std::uint64_t j = i + 1; j < c.n; ++j) {
      if (!fragment.empty() && fragment[i] != fragment[j]) continue;
      const std::uint8_t code = codes[i + j * (j + 1) / 2];
      // Atoms one or two bonds apart are left to the bonded terms.
      if (code <= 1) continue;
      const double dx = xyz[3 * i] - xyz[3 * j];
      const double dy = xyz[3 * i + 1] - xyz[3 * j + 1];
      const double dz = xyz[3 * i + 2] - xyz[3 * j + 2];
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > settings.non_bonded_threshold) continue;
      if (i >= rows || j >= rows) {
        return fail(mmff_build_props_error(MmffMolPropertiesError::AtomIndexOutOfRange{i >= rows ? i : j, rows}));
      }
      std::optional<MmffVdwPair> vdw_pair;
      if (vdw != nullptr) {
        const MmffVdwParams* a = vdw_row(c.p.atoms[i].atom_type);
        const MmffVdwParams* b = vdw_row(c.p.atoms[j].atom_type);
        if (a != nullptr && b != nullptr) {
          const MmffVdwConstants& k = vdw->constants;
          // gamma measures how unequal the two radii are. Equal radii give gamma = 0 and f = 1,
          // the plain mean; radii 3 and 5 give gamma = -0.25, which enters squared, so the order
          // of the atoms does not matter. A donor on either side also fixes f at 1.
          const double gamma = (a->r_star - b->r_star) / (a->r_star + b->r_star);
          const double f = (a->da == 'D' || b->da == 'D') ? 1.0 : 1.0 + k.b * (1.0 - std::exp(-k.beta * gamma * gamma));
          double r_star = 0.5 * (a->r_star + b->r_star) * f;
          const double r2 = r_star * r_star;
          double epsilon = 181.16 * a->g * b->g * a->alpha * b->alpha /
                           ((std::sqrt(a->alpha / a->n) + std::sqrt(b->alpha / b->n)) * (r2 * r2 * r2));
          // The donor-acceptor scaling must follow the epsilon formula, which uses the sixth power
          // of the unscaled r_star. Scaling the radius first would change epsilon a second time.
          if ((a->da == 'A' && b->da == 'D') || (a->da == 'D' && b->da == 'A')) {
            r_star *= k.darad;
            epsilon *= k.daeps;
          }
          vdw_pair = MmffVdwPair{r_star, epsilon};
        }
      }
      std::optional<MmffElectrostaticPair> charges;
      if (c.p.ele_term) {
        const double qi = c.p.atoms[i].partial_charge;
        const double qj = c.p.atoms[j].partial_charge;
        // A pair with a charge that is practically zero gets no electrostatic part.
        if (std::abs(qi) >= 1e-10 && std::abs(qj) >= 1e-10) {
          // Code 2 marks atoms exactly three bonds apart, and the flag passes that on. The
          // dielectric constant is divided out here, once per pair.
          charges = MmffElectrostaticPair{qi * qj / c.p.dielectric_constant, c.p.dielectric_model, code == 2};
        }
      }
      auto pushed =
          term.push_pair(c.n, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), vdw_pair, charges);
      if (!pushed) return fail(mmff_build_kernel_error(std::move(pushed).error()));
    }
  }
  return {};
}

template <class Term>
void mmff_place(ForceFieldKernel& kernel, std::unique_ptr<Term> term, std::size_t count) {
  if (count > 0) kernel.add_term(std::move(term));
}

}  // namespace

Result<ForceFieldKernel, MmffForceFieldError> build_mmff_force_field(const MmffTableSet& tables,
                                                                     const MmffProperties& properties,
                                                                     std::span<double> coordinates,
                                                                     const MmffBuildSettings& settings) {
  QM_ASSERT(properties.is_valid);
  if (!properties.is_valid)
    errors::detail::assertion_failed("missing atom types - invalid force-field", __FILE__, __LINE__);
  const std::uint64_t n = properties.topology.atom_count();
  // Checked before any term is filled, because the angle, stretch-bend and torsion columns store
  // 16-bit indices and would cut larger ones without notice.
  if (n > k_mmff_max_atoms) return fail(MmffForceFieldError::TooManyAtoms{n});
  if (n == 0) return fail(mmff_build_kernel_error(ForceFieldTermError::NoPoints{}));
  QM_ASSERT(coordinates.size() >= 3 * n);
  // The kernel works on views into the caller's coordinates, so that buffer must outlive the
  // returned kernel and must not be reallocated.
  ForceFieldKernel kernel(3, point_views(coordinates.first(3 * n), 3));
  const MmffBuildContext c{tables, properties, properties.topology, n};

  auto bonds = std::make_unique<MmffBondStretchTerm>();
  auto angles = std::make_unique<MmffAngleBendTerm>();
  auto stretch_bends = std::make_unique<MmffStretchBendTerm>();
  auto oop = std::make_unique<MmffOopBendTerm>();
  auto torsions = std::make_unique<MmffTorsionTerm>();
  auto pairs = std::make_unique<MmffNonbondedTerm>();
  // The terms are filled one after another, so the first failing step decides which error the
  // caller sees. An early return releases the kernel and the terms already built.
  if (properties.bond_term) QM_TRY_VOID(mmff_add_bonds(c, *bonds));
  if (properties.angle_term) QM_TRY_VOID(mmff_add_angles(c, *angles));
  if (properties.stretch_bend_term) QM_TRY_VOID(mmff_add_stretch_bends(c, *stretch_bends));
  if (properties.oop_term) QM_TRY_VOID(mmff_add_oop(c, *oop));
  if (properties.torsion_term) QM_TRY_VOID(mmff_add_torsions(c, *torsions));
  // Van der Waals and electrostatics share one term, which is built if either is switched on.
  if (properties.vdw_term || properties.ele_term) QM_TRY_VOID(mmff_add_nonbonded(c, coordinates, settings, *pairs));

  // Read before the moves below, which leave the pointers null.
  const std::size_t counts[] = {bonds->size(), angles->size(),   stretch_bends->size(),
                                oop->size(),   torsions->size(), pairs->pairs().size()};
  mmff_place(kernel, std::move(bonds), counts[0]);
  mmff_place(kernel, std::move(angles), counts[1]);
  mmff_place(kernel, std::move(stretch_bends), counts[2]);
  mmff_place(kernel, std::move(oop), counts[3]);
  mmff_place(kernel, std::move(torsions), counts[4]);
  mmff_place(kernel, std::move(pairs), counts[5]);
  // Terms alone are not enough: energy and gradient refuse to run until the cache has been set up,
  // so the kernel is handed over ready to use.
  auto ready = kernel.initialize();
  if (!ready) return fail(mmff_build_kernel_error(std::move(ready).error()));
  return kernel;
}

}  // namespace quillmere::forcefields
