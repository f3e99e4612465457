// MMFF charges: the formal charge of each type with the rules for terminal oxygens and sulfurs,
// delocalised cations, N-cyano amides and anionic rings, then the bond-charge-increment sums.
#include "quillmere/forcefields/mmff/charges.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quillmere/forcefields/mmff/params.hpp"

namespace quillmere::forcefields {
namespace {

using model::AdjacencyEntry;

constexpr std::uint8_t k_charge_carbon = 6, k_charge_nitrogen = 7, k_charge_oxygen = 8, k_charge_sulfur = 16;

bool mmff_type_in(std::uint8_t type, std::initializer_list<std::uint8_t> types) noexcept {
  return std::find(types.begin(), types.end(), type) != types.end();
}

class MmffFormalCharges {
 public:
  MmffFormalCharges(const MmffProperties& p, const core::SourceRingInfo& rings) noexcept
      : t_(p.topology), rows_(p.atoms), rings_(rings) {}

  // One formal charge per row; the charge of a delocalised cation is computed once per group.
  [[nodiscard]] std::vector<double> compute() const {
    std::vector<double> q(rows_.size(), 0.0);
    std::vector<bool> shared_done(rows_.size(), false);
    for (std::uint64_t a = 0; a < rows_.size(); ++a) {
      const std::uint8_t type = rows_[a].atom_type;
      if (mmff_type_in(type, {34, 49, 51, 54, 58, 92, 93, 94, 97})) {
        q[a] = 1.0;
      } else if (mmff_type_in(type, {35, 62, 89, 90, 91})) {
        q[a] = -1.0;
      } else if (mmff_type_in(type, {87, 95, 96, 98, 99})) {
        q[a] = 2.0;
      } else if (type == 88) {
        q[a] = 3.0;
      } else if (type == 32 || type == 72) {
        q[a] = terminal_charge(a);
      } else if (mmff_type_in(type, {55, 56, 81})) {
        if (!shared_done[a]) share_cation_charge(a, q, shared_done);
      } else if (type == 61) {
        q[a] = has_neighbour_of_type(a, 42) ? 1.0 : 0.0;
      } else if (type == 76) {
        q[a] = anionic_ring_charge(a);
      }
    }
    return q;
  }

 private:
  [[nodiscard]] std::uint8_t type_of(std::uint64_t a) const noexcept {
    return a < rows_.size() ? rows_[a].atom_type : 0;
  }
  [[nodiscard]] std::uint8_t element(std::uint64_t a) const noexcept { return t_.atoms()[a].element.atomic_number(); }
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    return t_.adjacency().neighbors(a);
  }

  [[nodiscard]] bool has_neighbour_of_type(std::uint64_t a, std::uint8_t type) const noexcept {
    const auto nbrs = neighbors(a);
    return std::any_of(nbrs.begin(), nbrs.end(),
                       [&](const AdjacencyEntry& e) { return type_of(index(e.neighbor)) == type; });
  }

  // A terminal oxygen or sulfur: the charge of its group, decided by the first neighbour that is the
  // centre of a charged group.
  [[nodiscard]] double terminal_charge(std::uint64_t a) const noexcept {
    for (const AdjacencyEntry& ex : neighbors(a)) {
      const auto x = index(ex.neighbor);
      double terminal = 0.0, n2 = 0.0;
      for (const AdjacencyEntry& ey : neighbors(x)) {
        const auto y = index(ey.neighbor);
        const std::uint8_t e = element(y);
        if ((e == k_charge_oxygen || e == k_charge_sulfur) && neighbors(y).size() == 1) terminal += 1.0;
        if (e == k_charge_nitrogen && neighbors(y).size() == 2 && !t_.atoms()[y].properties.is_aromatic) n2 += 1.0;
      }
      if (terminal < 1.0) continue;
      const std::uint8_t tx = type_of(x);
      if (element(x) == k_charge_carbon) return terminal == 1.0 ? -1.0 : -(terminal - 1.0) / terminal;
      if (tx == 18) {
        double m = terminal + n2;
        if (element(x) == k_charge_sulfur && terminal == 2.0 && n2 == 1.0) m = terminal;
        return m == 2.0 ? 0.0 : -(m - 2.0) / terminal;
      }
      if (tx == 25 || tx == 73) return terminal == 1.0 ? 0.0 : -(terminal - 1.0) / terminal;
      if (tx == 45 && terminal == 3.0) return -1.0 / 3.0;
      if (tx == 77) return -1.0 / terminal;
    }
    return 0.0;
  }

  // The atoms of types 55, 56 and 81 that reach each other through a carbon of type 57 or 80 share
  // the sum of their model charges equally. The group is the same from every member, so it is
  // gathered once and every member gets its share.
  void share_cation_charge(std::uint64_t start, std::vector<double>& q, std::vector<bool>& done) const {
    // Groups are disjoint, so the marks of finished groups never stop this one.
    std::vector<std::uint64_t> group{start};
    done[start] = true;
    double sum = t_.atoms()[start].properties.formal_charge;
    for (std::size_t next = 0; next < group.size(); ++next) {
      for (const AdjacencyEntry& ek : neighbors(group[next])) {
        const auto k = index(ek.neighbor);
        if (type_of(k) != 57 && type_of(k) != 80) continue;
        for (const AdjacencyEntry& em : neighbors(k)) {
          const auto m = index(em.neighbor);
          if (done[m] || !mmff_type_in(type_of(m), {55, 56, 81})) continue;
          done[m] = true;
          group.push_back(m);
          sum += t_.atoms()[m].properties.formal_charge;
        }
      }
    }
    const double share = sum / static_cast<double>(group.size());
    for (const std::uint64_t m : group) q[m] = share;
  }

  // A nitrogen of an anionic five-ring: -1 over the ring's nitrogens of type 76.
  [[nodiscard]] double anionic_ring_charge(std::uint64_t a) const noexcept {
    if (a >= rings_.atom_members().row_count() || rings_.atom_members().row(a).empty()) return 0.0;
    const auto members = rings_.atom_rings().row(rings_.atom_members().row(a).front());
    const auto count = std::count_if(members.begin(), members.end(), [&](std::uint64_t m) { return type_of(m) == 76; });
    return count == 0 ? 0.0 : -1.0 / static_cast<double>(count);
  }

  const model::Topology& t_;
  const std::vector<MmffAtomProperties>& rows_;
  const core::SourceRingInfo& rings_;
};

// The bond-charge increment of (first, second, bond type), by the three nested bisections.
const double* find_bond_charge(const MmffBondChargeTable& table, std::uint8_t first, std::uint8_t second,
                               std::uint8_t bond_type) noexcept {
  const MmffRowRange by_i = sorted_column_equal_range(table.i, 0, table.size(), first);
  const MmffRowRange by_j = sorted_column_equal_range(table.j, by_i.begin, by_i.end, second);
  const MmffRowRange by_type = sorted_column_equal_range(table.bond_type, by_j.begin, by_j.end, bond_type);
  return by_type.empty() ? nullptr : &table.bci[by_type.begin];
}

}  // namespace

Result<void, MmffMolPropertiesError> assign_mmff_charges(MmffProperties& properties, const core::SourceRingInfo& rings,
                                                         const MmffChargeTables& tables) {
  const model::Topology& t = properties.topology;
  // Rows made for another molecule would send the neighbour walks outside one of the two.
  if (properties.atoms.size() != t.atom_count()) {
    const std::uint64_t covered = std::min<std::uint64_t>(properties.atoms.size(), t.atom_count());
    return fail(MmffMolPropertiesError::AtomIndexOutOfRange{covered, covered});
  }
  const std::vector<double> q0 = MmffFormalCharges(properties, rings).compute();
  std::vector<double> partial(q0.size(), 0.0);
  for (std::uint64_t a = 0; a < properties.atoms.size(); ++a) {
    const std::uint8_t type = properties.atoms[a].atom_type;
    const MmffAtomPropertyRow* row = tables.properties.find(type);
    if (row == nullptr) return fail(MmffMolPropertiesError::AtomTypePropertiesMissing{type});
    const MmffPbciParams* own = tables.pbci.find(type);
    if (own == nullptr) return fail(MmffMolPropertiesError::AtomTypePbciMissing{type});
    const double crd = row->crd;
    const double fcadj = own->fcadj;
    const auto nbrs = t.adjacency().neighbors(a);

    double q = q0[a];
    // Types without a formal-charge adjustment take a share of their anionic neighbours' charge.
    if (std::abs(fcadj) < 1e-10) {
      for (const model::AdjacencyEntry& e : nbrs) {
        const auto k = index(e.neighbor);
        if (q0[k] < 0.0) q += q0[k] / (2.0 * static_cast<double>(t.adjacency().degree(e.neighbor)));
      }
    }
    if (type == 62) {
      for (const model::AdjacencyEntry& e : nbrs) {
        const auto k = index(e.neighbor);
        if (q0[k] > 0.0) q -= 0.5 * q0[k];
      }
    }
    double increments = 0.0, neighbour_charges = 0.0;
    for (const model::AdjacencyEntry& e : nbrs) {
      const auto k = index(e.neighbor);
      QM_TRY(std::uint8_t bond_type, mmff_bond_type(properties, tables.properties, e.bond));
      const std::uint8_t other = properties.atoms[k].atom_type;
      const double* bci =
          find_bond_charge(tables.bond_charges, std::min(type, other), std::max(type, other), bond_type);
      double increment = 0.0;
      if (bci != nullptr) {
        increment = type > other ? *bci : -*bci;
      } else {
        const MmffPbciParams* theirs = tables.pbci.find(other);
        if (theirs == nullptr) return fail(MmffMolPropertiesError::AtomTypePbciMissing{other});
        increment = own->pbci - theirs->pbci;
      }
      increments += increment;
      neighbour_charges += q0[k];
    }
    partial[a] = (fcadj * neighbour_charges + (1.0 - crd * fcadj) * q) + increments;
  }
  for (std::size_t a = 0; a < properties.atoms.size(); ++a) {
    properties.atoms[a].formal_charge = q0[a];
    properties.atoms[a].partial_charge = partial[a];
  }
  return {};
}

Result<void, MmffMolPropertiesError> assign_mmff_charges(MmffProperties& properties,
                                                         const core::SourceRingInfo& rings) {
  const auto& props = mmff_property_table();
  if (!props) return fail(MmffMolPropertiesError::Params{props.error()});
  const auto& pbci = mmff_pbci_table();
  if (!pbci) return fail(MmffMolPropertiesError::Params{pbci.error()});
  const auto& bci = mmff_bond_charge_table();
  if (!bci) return fail(MmffMolPropertiesError::Params{bci.error()});
  return assign_mmff_charges(properties, rings, MmffChargeTables{*props, *pbci, *bci});
}

}  // namespace quillmere::forcefields
