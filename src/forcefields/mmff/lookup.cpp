// MMFF parameter lookup and empirical rules. Every search is a chain of bisections over the sorted
// key columns, each searched within the range the previous column left.
#include "quillmere/forcefields/mmff/lookup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "quillmere/forcefields/mmff/params.hpp"

namespace quillmere::forcefields {
namespace {

using types::BondOrder;

// Turns a load outcome into a table pointer or a Params error, so a table that failed to load is
// reported only by a lookup that asks for it. A null outcome is a broken precondition, not an
// error value. The pointer refers into the outcome and lives only as long as that object.
template <class Table>
Result<const Table*, MmffMolPropertiesError> mmff_lookup_loaded(const MmffTableOutcome<Table>* outcome) {
  QM_ASSERT(outcome != nullptr);
  if (!*outcome) return fail(MmffMolPropertiesError::Params{outcome->error()});
  return &**outcome;
}

// The index is not checked here; callers must have compared it with the atom count.
std::uint32_t mmff_lookup_atomic_number(const MmffProperties& p, std::uint64_t atom) noexcept {
  return p.topology.atoms()[atom].element.atomic_number();
}

// The first row whose key columns equal `key`, or none.
template <std::size_t N>
std::optional<std::size_t> mmff_lookup_first_row(const std::array<const std::vector<std::uint8_t>*, N>& columns,
                                                 const std::array<std::uint8_t, N>& key) noexcept {
  // Each column needs to be sorted only among rows that agree on all earlier columns, so `columns`
  // must be passed in the table's own sort order. With another order the bisection would run over
  // unsorted values and miss rows.
  MmffRowRange range{0, columns[0]->size()};
  for (std::size_t c = 0; c < N && !range.empty(); ++c) {
    range = sorted_column_equal_range(*columns[c], range.begin, range.end, key[c]);
  }
  if (range.empty()) return std::nullopt;
  // If several rows share the key, the first one wins.
  return range.begin;
}

// Element constants of the angle rule: Z of the end atoms, C of the central atom.
double mmff_angle_z(std::uint32_t z) noexcept {
  // An element outside the list gives 0.0. The value is a factor of ka in
  // mmff_empirical_angle_params, so one such end atom makes the whole force constant 0 while
  // theta0 is still returned.
  switch (z) {
    case 1:
      return 1.395;
    case 6:
      return 2.494;
    case 7:
      return 2.711;
    case 8:
      return 3.045;
    case 9:
      return 2.847;
    case 14:
      return 2.35;
    case 15:
      return 2.35;
    case 16:
      return 2.98;
    case 17:
      return 2.909;
    case 35:
      return 3.017;
    case 53:
      return 3.086;
    default:
      return 0.0;
  }
}
// Covers fewer elements than mmff_angle_z: hydrogen, fluorine, bromine and iodine have no entry as
// a central atom and give 0.0, which again makes ka 0.
double mmff_angle_c(std::uint32_t z) noexcept {
  switch (z) {
    case 6:
      return 1.016;
    case 7:
      return 1.113;
    case 8:
      return 1.337;
    case 14:
      return 0.811;
    case 15:
      return 1.068;
    case 16:
      return 1.249;
    case 17:
      return 1.078;
    default:
      return 0.0;
  }
}

// Per-element torsion constants. Two atoms are combined as the square root of the product, so a
// zero on either side removes the term: u feeds the V2 of aromatic, double and conjugated bonds, v
// feeds V3, and w feeds the negative V2 between oxygen and sulfur.
struct MmffTorsionUvw {
  double u = 0.0, v = 0.0, w = 0.0;
};
MmffTorsionUvw mmff_torsion_uvw(std::uint32_t z) noexcept {
  switch (z) {
    case 6:
      return {2.0, 2.12, 0.0};
    case 7:
      return {2.0, 1.5, 0.0};
    case 8:
      return {2.0, 0.2, 2.0};
    case 14:
      return {1.25, 1.22, 0.0};
    case 15:
      return {1.25, 2.4, 0.0};
    case 16:
      return {1.25, 0.49, 8.0};
    default:
      return {};
  }
}

// The type alone does not select the aromatic rule; the caller also requires the bond itself to be
// flagged aromatic.
bool mmff_torsion_aromatic_type(std::uint8_t t) noexcept {
  static constexpr std::array<std::uint8_t, 17> k_types{37, 38, 39, 44, 58, 59, 63, 64, 65,
                                                        66, 69, 76, 78, 79, 80, 81, 82};
  return std::find(k_types.begin(), k_types.end(), t) != k_types.end();
}

// (0, 0) when the non-sp3 atom of a bond to an sp3 atom is an sp2 carbocation-like or multiple-bonded
// centre; the V3 rule otherwise.
std::pair<double, double> mmff_torsion_sp3_rule(const MmffAtomPropertyRow& other, const MmffTorsionUvw& a,
                                                const MmffTorsionUvw& b, const MmffAtomPropertyRow& pj,
                                                const MmffAtomPropertyRow& pk) noexcept {
  if (other.crd == 2 || other.crd == 3) {
    if (other.crd == 2 && other.val == 3) return {0.0, 0.0};
    if (other.crd == 3 && (other.val == 4 || other.val == 34)) return {0.0, 0.0};
    if (other.mltb != 0) return {0.0, 0.0};
  }
  // Subtracting 1.0 leaves the neighbours of each atom other than its partner in the bond. Two
  // carbons with crd 4 give sqrt(2.12 * 2.12) / (3 * 3), about 0.236.
  return {0.0, std::sqrt(a.v * b.v) / ((pk.crd - 1.0) * (pj.crd - 1.0))};
}

}  // namespace

// Stores the addresses of the load outcomes without looking inside them, so a failed load stays
// hidden here and surfaces through mmff_lookup_loaded when a lookup needs that table.
MmffTableSet mmff_builtin_table_set(MmffVariant variant) {
  MmffTableSet s;
  s.properties = &mmff_property_table();
  s.definitions = &mmff_definition_table();
  s.bonds = &mmff_bond_table();
  s.angles = &mmff_angle_table();
  s.stretch_bends = &mmff_stretch_bend_table();
  s.default_stretch_bends = &mmff_default_stretch_bend_table();
  // Only the out-of-plane and torsion tables depend on the variant; the others are shared.
  s.out_of_plane = &mmff_out_of_plane_table(variant);
  s.torsions = &mmff_torsion_table(variant);
  s.vdw = &mmff_vdw_table();
  s.bond_defaults = &mmff_bond_default_table();
  s.herschbach_laurie = &mmff_herschbach_laurie_table();
  s.covalent_radii = &mmff_cov_rad_pau_ele_table();
  return s;
}

// Row index for the Herschbach-Laurie table: hydrogen is 0, helium 1, and lithium to neon 2.
// Elements above 54 also give 0.
std::uint32_t mmff_herschbach_laurie_row(std::uint32_t z) noexcept {
  std::uint32_t row = 0;
  if (z == 2) {
    row = 1;
  } else if (z >= 3 && z <= 10) {
    row = 2;
  } else if (z >= 11 && z <= 18) {
    row = 3;
  } else if (z >= 19 && z <= 36) {
    row = 4;
  } else if (z >= 37 && z <= 54) {
    row = 5;
  }
  // Transition metals get rows of their own, ten times the plain number: iron (26) is first given
  // 4 and then becomes 40.
  if ((z >= 21 && z <= 30) || (z >= 39 && z <= 48)) row *= 10;
  return row;
}

// Counts one lower than mmff_herschbach_laurie_row from lithium on (carbon is 1 here and 2 there)
// and does not set transition metals apart, so the two results must not be interchanged. Hydrogen,
// helium and elements above 54 give 0.
std::uint32_t mmff_periodic_table_row(std::uint32_t z) noexcept {
  if (z >= 3 && z <= 10) return 1;
  if (z >= 11 && z <= 18) return 2;
  if (z >= 19 && z <= 36) return 3;
  if (z >= 37 && z <= 54) return 4;
  return 0;
}

// Estimates a bond that has no table row. The length r0 comes from covalent radii and
// electronegativities; the force constant is then scaled from a reference bond of the same two
// elements, or, if there is none, computed from the Herschbach-Laurie constants.
Result<MmffBondParams, MmffMolPropertiesError> mmff_empirical_bond_params(const MmffTableSet& tables,
                                                                          const MmffProperties& properties,
                                                                          std::uint64_t i, std::uint64_t j) {
  const std::uint64_t rows = properties.atoms.size();
  // Both indices are checked before the element lookups, which index the atoms directly.
  if (i >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{i, rows});
  if (j >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{j, rows});
  const std::uint32_t zi = mmff_lookup_atomic_number(properties, i);
  const std::uint32_t zj = mmff_lookup_atomic_number(properties, j);

  QM_TRY(const MmffBondDefaultTable* defaults, mmff_lookup_loaded(tables.bond_defaults));
  // The smaller atomic number goes first, so the bond i-j finds the same row as j-i.
  const auto lo = static_cast<std::uint8_t>(std::min(zi, zj));
  const auto hi = static_cast<std::uint8_t>(std::max(zi, zj));
  const auto default_row = mmff_lookup_first_row<2>({&defaults->i, &defaults->j}, {lo, hi});

  QM_TRY(const MmffCovRadPauEleTable* radii, mmff_lookup_loaded(tables.covalent_radii));
  const auto radius_of = [&](std::uint32_t z) -> const MmffCovRadPauEleParams* {
    const auto row = mmff_lookup_first_row<1>({&radii->atomic_number}, {static_cast<std::uint8_t>(z)});
    // The key was narrowed to one byte, so a number above 255 could hit a wrong row (262 would
    // wrap to 6, carbon). The test on z discards such a hit.
    return row && z <= 255 ? &radii->params[*row] : nullptr;
  };
  const MmffCovRadPauEleParams* a = radius_of(zi);
  if (a == nullptr) {
    return fail(MmffMolPropertiesError::Params{MmffParamsError::MissingDefaultData{"defaultMMFFCovRadPauEle atom 1"}});
  }
  const MmffCovRadPauEleParams* b = radius_of(zj);
  if (b == nullptr) {
    return fail(MmffMolPropertiesError::Params{MmffParamsError::MissingDefaultData{"defaultMMFFCovRadPauEle atom 2"}});
  }
  const double c = (zi == 1 || zj == 1) ? 0.05 : 0.085;
  // The radii sum is shortened by the electronegativity difference, and not at all when both are
  // equal. The absolute value is needed because a negative base with the exponent 1.4 would give
  // NaN.
  const double r0 = (a->cov_rad + b->cov_rad) - c * std::pow(std::abs(a->pau_ele - b->pau_ele), 1.4);

  if (default_row) {
    const MmffBondParams& ref = defaults->params[*default_row];
    // The reference force constant scales with the sixth power of the length ratio: if r0 is 10%
    // longer than the reference, x is about 0.909 and kb drops to about 56%.
    const double x = ref.r0 / r0;
    const double x2 = x * x;
    return MmffBondParams{ref.kb * (x2 * x2 * x2), r0};
  }
  QM_TRY(const MmffHerschbachLaurieTable* badger, mmff_lookup_loaded(tables.herschbach_laurie));
  const std::uint32_t ra = mmff_herschbach_laurie_row(zi);
  const std::uint32_t rb = mmff_herschbach_laurie_row(zj);
  const auto row = mmff_lookup_first_row<2>({&badger->i, &badger->j}, {static_cast<std::uint8_t>(std::min(ra, rb)),
                                                                       static_cast<std::uint8_t>(std::max(ra, rb))});
  if (!row) {
    return fail(
        MmffMolPropertiesError::Params{MmffParamsError::MissingDefaultData{"defaultMMFFHerschbachLaurie row pair"}});
  }
  const MmffHerschbachLaurieParams& hl = badger->params[*row];
  // kb is 1 when r0 equals a_ij and falls by a factor of ten for every further d_ij of length.
  return MmffBondParams{std::pow(10.0, -(r0 - hl.a_ij) / hl.d_ij), r0};
}

// Serves two cases: with no table row both theta0 and ka are estimated; with a row, its theta0 is
// kept and only ka is computed. The atom indices must already be in range, and the two bond
// lengths must not both be zero.
MmffAngleParams mmff_empirical_angle_params(const MmffProperties& properties, const MmffAngleParams* table_row,
                                            const MmffAtomPropertyRow& centre, double r0_ij, double r0_jk,
                                            std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  const std::uint32_t zi = mmff_lookup_atomic_number(properties, i);
  const std::uint32_t zj = mmff_lookup_atomic_number(properties, j);
  const std::uint32_t zk = mmff_lookup_atomic_number(properties, k);
  const std::uint32_t ring = mmff_angle_ring_size(properties, i, j, k);

  double theta0 = 0.0;
  if (table_row != nullptr) {
    theta0 = table_row->theta0;
  } else {
    switch (centre.crd) {
      case 2:
        theta0 = zj == 8 ? 105.0 : (centre.lin == 1 ? 180.0 : 120.0);
        break;
      case 3:
        // Three neighbours are taken as planar (120) unless the centre has val 3 and no multiple
        // bond; then nitrogen gets 107 and other elements 92.
        theta0 = (centre.val == 3 && centre.mltb == 0) ? (zj == 7 ? 107.0 : 92.0) : 120.0;
        break;
      case 4:
        theta0 = 109.45;
        break;
      default:
        theta0 = 120.0;
        break;
    }
    // Ring geometry overrides the coordination rule: a centre with crd 4 in a three-ring gets 60,
    // not 109.45. This stays inside the branch so that a tabulated angle is not replaced.
    if (ring == 3) theta0 = 60.0;
    if (ring == 4) theta0 = 90.0;
  }
  // Unlike theta0, the ring factor applies to tabulated angles too: beta falls from 1.75 to 0.0875
  // in a three-ring and to 1.4875 in a four-ring.
  double beta = 1.75;
  if (ring == 3) beta = 1.75 * 0.05;
  if (ring == 4) beta = 1.75 * 0.85;
  const double diff = r0_ij - r0_jk;
  const double sum = r0_ij + r0_jk;
  // Zero for equal bond lengths; unequal ones lower ka. Lengths 1.5 and 1.0 give 0.25 / 6.25 =
  // 0.04, so ka is divided by exp(0.08), about 1.08.
  const double d = (diff * diff) / (sum * sum);
  // The formula needs radians, while the returned theta0 stays in degrees.
  const double theta = theta0 * 0.017453292519943295;
  // For three carbons at 109.45 degrees with both lengths 1.5 and no small ring, this gives about
  // 11.06 / 10.95, or 1.01.
  const double ka = mmff_angle_z(zk) * (mmff_angle_c(zj) * (mmff_angle_z(zi) * beta)) /
                    (std::exp(2.0 * d) * (theta * (theta * (r0_ij + r0_jk))));
  return MmffAngleParams{ka, theta0};
}

// Estimates the torsion about the bond j-k from its two central atoms alone. The rules form a
// chain in which the first match returns, so their order matters: linear, aromatic, double bond,
// sp3, conjugated, oxygen or sulfur pair, then plain V3.
Result<MmffTorsionParams, MmffMolPropertiesError> mmff_empirical_torsion_params(const MmffTableSet& tables,
                                                                                const MmffProperties& properties,
                                                                                std::uint64_t j, std::uint64_t k) {
  const std::uint64_t rows = properties.atoms.size();
  if (j >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{j, rows});
  if (k >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{k, rows});
  QM_TRY(const MmffPropertyTable* table, mmff_lookup_loaded(tables.properties));
  QM_TRY(MmffAtomPropertyRow pj, mmff_atom_property_row(properties, *table, j));
  QM_TRY(MmffAtomPropertyRow pk, mmff_atom_property_row(properties, *table, k));
  const std::optional<BondId> bond_id = mmff_bond_between(properties, j, k);
  // The caller must pass bonded atoms; a missing bond counts as a broken precondition, not as a
  // lookup error.
  if (!bond_id)
    errors::detail::assertion_failed("torsion empirical rules require the validated central bond", __FILE__, __LINE__);
  const model::Bond& bond = properties.topology.bond(*bond_id);
  const std::uint32_t zj = mmff_lookup_atomic_number(properties, j);
  const std::uint32_t zk = mmff_lookup_atomic_number(properties, k);
  const MmffTorsionUvw a = mmff_torsion_uvw(zj);
  const MmffTorsionUvw b = mmff_torsion_uvw(zk);
  const std::uint8_t tj = properties.atoms[j].atom_type;
  const std::uint8_t tk = properties.atoms[k].atom_type;

  // V1 is zero under every rule, and each rule sets at most one of V2 and V3.
  const auto answer = [](double v2, double v3) { return MmffTorsionParams{0.0, v2, v3}; };
  const double v3_rule = std::sqrt(a.v * b.v) / ((pk.crd - 1.0) * (pj.crd - 1.0));
  if (pj.lin != 0 || pk.lin != 0) return answer(0.0, 0.0);
  // A single bond joining two aromatic rings has aromatic types at both ends but is not itself
  // flagged aromatic, so it passes on to the later rules.
  if (mmff_torsion_aromatic_type(tj) && mmff_torsion_aromatic_type(tk) && bond.is_aromatic) {
    // Two carbons with val 4 and no pilp give 2.0 * (6.0 * 0.5) = 6.0. A val 4 carbon beside a val
    // 3 nitrogen with pilp set gives sqrt(2.0 * 2.0) * (3.0 * 0.3) = 1.8.
    const double beta = ((pj.val == 4 && pk.val == 3) || (pj.val == 3 && pk.val == 4)) ? 3.0 : 6.0;
    const double f = (pj.pilp != 0 || pk.pilp != 0) ? 0.3 : 0.5;
    return answer(std::sqrt(a.u * b.u) * (beta * f), 0.0);
  }
  if (bond.order == BondOrder::Double) {
    // Two carbons that both have mltb 2 give 6.0 * 2.0 = 12.0; otherwise the factor drops to 2.4
    // and the result to 4.8.
    const double scale = (pj.mltb == 2 && pk.mltb == 2) ? 6.0 : 6.0 * 0.4;
    return answer(scale * std::sqrt(a.u * b.u), 0.0);
  }
  // If both atoms have crd 4, this branch takes the bond and the rule goes straight to V3. It must
  // come before the conjugation test, which does not look at crd.
  if (pj.crd == 4) {
    const auto [v2, v3] = mmff_torsion_sp3_rule(pk, a, b, pj, pk);
    return answer(v2, v3);
  }
  if (pk.crd == 4) {
    const auto [v2, v3] = mmff_torsion_sp3_rule(pj, a, b, pj, pk);
    return answer(v2, v3);
  }
  const bool single = bond.order == BondOrder::Single;
  if ((single && pj.mltb != 0 && pk.mltb != 0) || (pj.mltb != 0 && pk.pilp != 0) || (pj.pilp != 0 && pk.mltb != 0)) {
    // Two atoms that both have pilp set get no barrier, even if their mltb values satisfied the
    // condition above.
    if (pj.pilp != 0 && pk.pilp != 0) return answer(0.0, 0.0);
    // Both atoms must lie between 11 and 18 for the factor 1.8; one such atom alone still gives
    // 0.9.
    const bool third_row = zj >= 11 && zj <= 18 && zk >= 11 && zk <= 18;
    const double row_value = third_row ? 6.0 * 0.3 : 3.0 * 0.3;
    double beta = 0.0;
    // The factor depends on the mltb of the atom that has pilp set, not on its partner. A nitrogen
    // with pilp set and mltb 1 next to a carbon gives 3.0 * 2.0 = 6.0.
    if (pj.pilp != 0) {
      beta = pj.mltb == 1 ? 3.0 : row_value;
    } else if (pk.pilp != 0) {
      beta = pk.mltb == 1 ? 3.0 : row_value;
    } else if (pj.mltb == 1 || pk.mltb == 1) {
      beta = (zj == 6 && zk == 6) ? 3.0 * 0.3 : 6.0 * 0.4;
    } else if (pj.mltb == 2 && pk.mltb == 2) {
      beta = 3.0 * 0.3;
    }
    return answer(beta * std::sqrt(a.u * b.u), 0.0);
  }
  // The negative V2 favours a perpendicular arrangement: -2 for two oxygens, -8 for two sulfurs
  // and -4 for a mixed pair.
  if ((zj == 8 || zj == 16) && (zk == 8 || zk == 16)) return answer(-std::sqrt(a.w * b.w), 0.0);
  return answer(0.0, v3_rule);
}

// Tells three results apart: an error, an empty value when the properties are invalid or the atoms
// are not bonded, and parameters from the table or, failing that, from the empirical rule.
Result<std::optional<MmffBondLookup>, MmffMolPropertiesError> mmff_bond_params(const MmffTableSet& tables,
                                                                               const MmffProperties& properties,
                                                                               std::uint64_t i, std::uint64_t j) {
  QM_TRY(const MmffBondTable* bonds, mmff_lookup_loaded(tables.bonds));
  QM_TRY(const MmffPropertyTable* props, mmff_lookup_loaded(tables.properties));
  // The two tables are checked first, so a failed load is an error even for invalid properties;
  // mmff_angle_params tests validity before any table.
  if (!properties.is_valid) return std::optional<MmffBondLookup>{};
  const std::uint64_t rows = properties.atoms.size();
  if (i >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{i, rows});
  if (j >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{j, rows});
  const std::optional<BondId> bond = mmff_bond_between(properties, i, j);
  if (!bond) return std::optional<MmffBondLookup>{};
  QM_TRY(std::uint8_t bt, mmff_bond_type(properties, *props, *bond));
  const std::uint8_t ti = properties.atoms[i].atom_type;
  const std::uint8_t tj = properties.atoms[j].atom_type;
  const auto row =
      mmff_lookup_first_row<3>({&bonds->i, &bonds->j, &bonds->bond_type}, {std::min(ti, tj), std::max(ti, tj), bt});
  if (row) return std::optional<MmffBondLookup>{MmffBondLookup{bt, bonds->params[*row]}};
  QM_TRY(MmffBondParams empirical, mmff_empirical_bond_params(tables, properties, i, j));
  return std::optional<MmffBondLookup>{MmffBondLookup{bt, empirical}};
}

// Finds the angle row by stepping through the default types of the end atoms, and falls back on
// the empirical rule when no row matches or the row has no force constant.
Result<std::optional<MmffAngleLookup>, MmffMolPropertiesError> mmff_angle_params(const MmffTableSet& tables,
                                                                                 const MmffProperties& properties,
                                                                                 std::uint64_t i, std::uint64_t j,
                                                                                 std::uint64_t k) {
  const std::optional<MmffAngleLookup> none;
  if (!properties.is_valid) return none;
  const std::optional<BondId> bond_ij = mmff_bond_between(properties, i, j);
  const std::optional<BondId> bond_jk = mmff_bond_between(properties, j, k);
  if (!bond_ij || !bond_jk) return none;
  QM_TRY(const MmffAngleTable* angles, mmff_lookup_loaded(tables.angles));
  QM_TRY(const MmffPropertyTable* props, mmff_lookup_loaded(tables.properties));
  QM_TRY(const MmffDefinitionTable* defs, mmff_lookup_loaded(tables.definitions));
  QM_TRY(std::uint8_t bt_ij, mmff_bond_type(properties, *props, *bond_ij));
  QM_TRY(std::uint8_t bt_jk, mmff_bond_type(properties, *props, *bond_jk));
  const std::uint8_t at = mmff_angle_type(bt_ij, bt_jk, mmff_angle_ring_size(properties, i, j, k));
  const std::uint64_t rows = properties.atoms.size();
  for (std::uint64_t a : {i, j, k}) {
    if (a >= rows) return fail(MmffMolPropertiesError::AtomIndexOutOfRange{a, rows});
  }
  const std::uint8_t ti = properties.atoms[i].atom_type;
  const std::uint8_t tj = properties.atoms[j].atom_type;
  const std::uint8_t tk = properties.atoms[k].atom_type;

  std::optional<std::size_t> found;
  // The centre type is the leading key and is never generalised, so this range is computed once
  // and reused at each step. If it is empty, the definitions of the end atoms are not needed and
  // cannot cause an error.
  const MmffRowRange centre = sorted_column_equal_range(angles->j, 0, angles->j.size(), tj);
  if (!centre.empty()) {
    const MmffDefaultTypes* di = defs->find(ti);
    if (di == nullptr) {
      return fail(MmffMolPropertiesError::Params{MmffParamsError::Angle{errors::MissingDefinition{ti}}});
    }
    const MmffDefaultTypes* dk = defs->find(tk);
    if (dk == nullptr) {
      return fail(MmffMolPropertiesError::Params{MmffParamsError::Angle{errors::MissingDefinition{tk}}});
    }
    // Both ends move to the same default level together, and the first level with a match stops
    // the search. The angle type must match at every level.
    for (std::size_t s = 0; s < 4 && !found; ++s) {
      const std::uint8_t a = (*di)[s];
      const std::uint8_t b = (*dk)[s];
      // The ends are ordered after substitution, since replacing the types can change which one is
      // smaller.
      MmffRowRange r = sorted_column_equal_range(angles->i, centre.begin, centre.end, std::min(a, b));
      if (!r.empty()) r = sorted_column_equal_range(angles->k, r.begin, r.end, std::max(a, b));
      if (!r.empty()) r = sorted_column_equal_range(angles->angle_type, r.begin, r.end, at);
      if (!r.empty()) found = r.begin;
    }
  }
  QM_TRY(MmffAtomPropertyRow pj, mmff_atom_property_row(properties, *props, j));
  // A matched row with ka near zero supplies only theta0. It is passed on below as `row`, so its
  // angle is kept and ka is computed.
  if (found && std::abs(angles->params[*found].ka) >= 1e-10) {
    return std::optional<MmffAngleLookup>{MmffAngleLookup{at, angles->params[*found]}};
  }
  // The empirical rule needs the lengths of both bonds, and these may themselves be empirical.
  QM_TRY(std::optional<MmffBondLookup> b_ij, mmff_bond_params(tables, properties, i, j));
  QM_TRY(std::optional<MmffBondLookup> b_jk, mmff_bond_params(tables, properties, j, k));
  if (!b_ij || !b_jk) return none;
  const MmffAngleParams* row = found ? &angles->params[*found] : nullptr;
  return std::optional<MmffAngleLookup>{
      MmffAngleLookup{at, mmff_empirical_angle_params(properties, row, pj, b_ij->params.r0, b_jk->params.r0, i, j, k)}};
}

// `swap` tells the caller that the ends i and k were exchanged to match the table's order. It is
// set whether or not a row is found; without a row, params keeps its default.
MmffStretchBendLookup mmff_stretch_bend_params(const MmffStretchBendTable& table, std::uint8_t sbt, std::uint8_t bt_ij,
                                               std::uint8_t bt_jk, std::uint8_t ti, std::uint8_t tj,
                                               std::uint8_t tk) noexcept {
  MmffStretchBendLookup out;
  // With ti 6 and tk 1 the row is searched as (1, 6) and swap is true. Equal types are decided by
  // the bond types, so 0 for i-j and 1 for j-k also swaps.
  out.swap = tk < ti || (ti == tk && bt_ij < bt_jk);
  const auto row = mmff_lookup_first_row<4>({&table.j, &table.i, &table.k, &table.stretch_bend_type},
                                            {tj, std::min(ti, tk), std::max(ti, tk), sbt});
  if (row) out.params = table.params[*row];
  return out;
}

// Looks up by periodic rows in nested maps: the smaller end row, then the centre row, then the
// larger end row. A miss at any depth returns with swap set and params at its default.
MmffStretchBendLookup mmff_default_stretch_bend_params(const MmffDefaultStretchBendTable& table, std::uint32_t row_i,
                                                       std::uint32_t row_j, std::uint32_t row_k) {
  MmffStretchBendLookup out;
  out.swap = row_k < row_i;
  const auto a = table.rows.find(std::min(row_i, row_k));
  if (a == table.rows.end()) return out;
  const auto b = a->second.find(row_j);
  if (b == a->second.end()) return out;
  const auto c = b->second.find(std::max(row_i, row_k));
  if (c == b->second.end()) return out;
  out.params = c->second;
  return out;
}

Result<std::optional<double>, errors::MissingDefinition> mmff_oop_params(const MmffOutOfPlaneTable& table,
                                                                         const MmffDefinitionTable& definitions,
                                                                         std::uint8_t t1, std::uint8_t tj,
                                                                         std::uint8_t t2, std::uint8_t t3) {
  const MmffRowRange centre = sorted_column_equal_range(table.j, 0, table.j.size(), tj);
  // A centre type without rows ends the search before the outer types need definitions.
  if (centre.empty()) return std::optional<double>{};
  std::array<const MmffDefaultTypes*, 3> defs{};
  const std::array<std::uint8_t, 3> outer{t1, t2, t3};
  for (std::size_t n = 0; n < 3; ++n) {
    defs[n] = definitions.find(outer[n]);
    if (defs[n] == nullptr) return fail(errors::MissingDefinition{outer[n]});
  }
  for (std::size_t s = 0; s < 4; ++s) {
    std::array<std::uint8_t, 3> key{(*defs[0])[s], (*defs[1])[s], (*defs[2])[s]};
    // The sort makes the match independent of the order of the three outer atoms: 6, 1, 37 is
    // searched as 1, 6, 37. It is repeated at each level because substitution can change the
    // order.
    std::sort(key.begin(), key.end());
    MmffRowRange r = sorted_column_equal_range(table.i, centre.begin, centre.end, key[0]);
    if (!r.empty()) r = sorted_column_equal_range(table.k, r.begin, r.end, key[1]);
    if (!r.empty()) r = sorted_column_equal_range(table.l, r.begin, r.end, key[2]);
    if (!r.empty()) return std::optional<double>{table.koop[r.begin]};
  }
  // Running out of levels is a normal result without a value, not an error.
  return std::optional<double>{};
}

// Searches four stages of end types for the main torsion type, then the same four for the second
// type, and returns the first match except for one case that is held back.
Result<std::optional<MmffTorsionParams>, MmffParamLookupError> mmff_torsion_params(
    const MmffTorsionTable& table, const MmffDefinitionTable& definitions, std::uint8_t torsion_type,
    std::uint8_t second_torsion_type, std::uint8_t ti, std::uint8_t tj, std::uint8_t tk, std::uint8_t tl) {
  const MmffDefaultTypes* di = definitions.find(ti);
  if (di == nullptr) return fail(MmffParamLookupError::MissingDefinition{ti});
  const MmffDefaultTypes* dl = definitions.find(tl);
  if (dl == nullptr) return fail(MmffParamLookupError::MissingDefinition{tl});
  // The second and third stages generalise the two ends unequally, one to entry 1 and the other to
  // entry 3; the last stage uses entry 3 for both.
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> ends{
      {{(*di)[0], (*dl)[0]}, {(*di)[1], (*dl)[3]}, {(*di)[3], (*dl)[1]}, {(*di)[3], (*dl)[3]}}};
  const auto search = [&](std::uint8_t tt, std::size_t stage) -> std::optional<std::size_t> {
    auto [a, d] = ends[stage];
    std::array<std::uint8_t, 5> key{};
    // The central types are stored in ascending order, and each end must stay with its own central
    // atom. With a 5, tj 6, tk 1 and d 2 the whole torsion is reversed to 1, 6, 2, 5. Equal
    // central types leave the direction open, so the ends are ordered instead.
    if (tj < tk) {
      key = {tj, tk, a, d, tt};
    } else if (tj > tk) {
      key = {tk, tj, d, a, tt};
    } else {
      key = {tj, tk, std::min(a, d), std::max(a, d), tt};
    }
    return mmff_lookup_first_row<5>({&table.j, &table.k, &table.i, &table.l, &table.torsion_type}, key);
  };
  std::optional<std::size_t> kept;
  for (std::size_t s = 0; s < 4; ++s) {
    const auto row = search(torsion_type, s);
    if (!row) continue;
    // A type 5 match found only with the most general ends is held back, so that any match of the
    // second type takes precedence over it.
    if (s == 3 && torsion_type == 5 && second_torsion_type != 0) {
      kept = row;
      break;
    }
    return std::optional<MmffTorsionParams>{table.params[*row]};
  }
  for (std::size_t s = 0; s < 4; ++s) {
    const auto row = search(second_torsion_type, s);
    if (row) return std::optional<MmffTorsionParams>{table.params[*row]};
  }
  // Reached only when the second type matched at no stage, so the held-back row is used after all.
  if (kept) return std::optional<MmffTorsionParams>{table.params[*kept]};
  return std::optional<MmffTorsionParams>{};
}

}  // namespace quillmere::forcefields
