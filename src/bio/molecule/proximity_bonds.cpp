// Distance bonding over a grid of cells, the repair of hydrogens bonded more than once, and the
// bond rows being perceived.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "molecule_steps.hpp"

namespace quillmere::bio {

namespace {

// Covalent radii in Å by atomic number; 0 for the unknown element.
constexpr std::array<float, 119> k_covalent_radii = {
    0.0f,  0.31f, 0.28f, 1.28f, 0.96f, 0.84f, 0.76f, 0.71f, 0.66f, 0.57f,  // 0-9
    0.58f, 1.66f, 1.41f, 1.21f, 1.11f, 1.07f, 1.05f, 1.02f, 1.06f, 2.03f,  // 10-19
    1.76f, 1.70f, 1.60f, 1.52f, 1.39f, 1.39f, 1.32f, 1.26f, 1.24f, 1.32f,  // 20-29
    1.22f, 1.22f, 1.20f, 1.19f, 1.20f, 1.20f, 1.16f, 2.20f, 1.95f, 1.90f,  // 30-39
    1.75f, 1.64f, 1.54f, 1.47f, 1.46f, 1.42f, 1.39f, 1.45f, 1.44f, 1.42f,  // 40-49
    1.39f, 1.39f, 1.38f, 1.39f, 1.40f, 2.44f, 2.15f, 2.07f, 2.04f, 2.03f,  // 50-59
    2.01f, 1.99f, 1.98f, 1.98f, 1.96f, 1.94f, 1.92f, 1.92f, 1.89f, 1.90f,  // 60-69
    1.87f, 1.87f, 1.75f, 1.70f, 1.62f, 1.51f, 1.44f, 1.41f, 1.36f, 1.36f,  // 70-79
    1.32f, 1.45f, 1.46f, 1.48f, 1.40f, 1.50f, 1.50f, 2.60f, 2.20f, 2.15f,  // 80-89
    2.06f, 2.00f, 1.96f, 1.90f, 1.87f, 1.80f, 1.69f, 1.90f, 1.90f, 1.90f,  // 90-99
    1.90f, 1.90f, 1.90f, 1.90f, 1.90f, 1.90f, 1.90f, 1.90f, 1.90f, 1.90f,  // 100-109
    1.90f, 1.90f, 1.90f, 1.36f, 1.43f, 1.62f, 1.75f, 1.65f, 1.57f,         // 110-118
};

constexpr float k_cell_edge = 5.45f;
constexpr float k_reach_sq = 29.7025f;  // the cell edge squared: no bond is longer
constexpr float k_closest_sq = 0.16f;   // atoms nearer than 0.4 Å are two placements, not a bond
constexpr float k_radius_slack = 0.45f;
// A cell's key mixes its three indices; neighbouring cells differ by these steps.
constexpr std::int64_t k_key_x = 571, k_key_y = 127, k_key_z = 3;

std::int64_t grid_index(float v) {
  if (std::isnan(v)) return 0;
  const float t = std::trunc(v / k_cell_edge);
  if (t >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (t <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

struct SinglePoint {
  float x, y, z;
};

// The atoms of each cell key in ascending atom order, found by key through an open-addressing table
// sized to the number of keys, so a probe costs the same however many atoms there are.
class ProximityCells {
 public:
  explicit ProximityCells(std::span<const std::int64_t> keys) {
    const std::size_t n = keys.size();
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    members_ = order;
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, k_empty);
    mask_ = capacity - 1;
    cell_of_atom_.resize(n);
    for (std::size_t k = 0; k < n;) {
      std::size_t e = k;
      while (e < n && keys[order[e]] == keys[order[k]]) ++e;
      const auto cell = static_cast<std::uint32_t>(cells_.size());
      cells_.push_back(Cell{keys[order[k]], static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(e - k), 0});
      std::size_t slot = hash(keys[order[k]]);
      while (slots_[slot] != k_empty) slot = (slot + 1) & mask_;
      slots_[slot] = cell;
      for (std::size_t m = k; m < e; ++m) cell_of_atom_[order[m]] = cell;
      k = e;
    }
  }

  /// The atoms of key `key` placed so far, latest first, through `visit`.
  template <class F>
  void visit_placed(std::int64_t key, F&& visit) const {
    for (std::size_t slot = hash(key);; slot = (slot + 1) & mask_) {
      const std::uint32_t cell = slots_[slot];
      if (cell == k_empty) return;
      const Cell& c = cells_[cell];
      if (c.key != key) continue;
      for (std::uint32_t k = c.placed; k > 0; --k) visit(members_[c.first + k - 1]);
      return;
    }
  }

  void place(std::uint32_t atom) { ++cells_[cell_of_atom_[atom]].placed; }

 private:
  static constexpr std::uint32_t k_empty = std::numeric_limits<std::uint32_t>::max();
  struct Cell {
    std::int64_t key;
    std::uint32_t first, count, placed;
  };
  [[nodiscard]] std::size_t hash(std::int64_t key) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  std::vector<std::uint32_t> members_;
  std::vector<Cell> cells_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> cell_of_atom_;
  std::size_t mask_ = 0;
};

// Whether neighbour `n` may keep hydrogen `h`: one of them has no residue data, or both lie in the
// residue of one number.
bool hydrogen_partner_eligible(const model::Atom& h, const model::Atom& n) {
  const auto* hi = h.properties.pdb_residue_info();
  const auto* ni = n.properties.pdb_residue_info();
  return hi == nullptr || ni == nullptr || hi->residue_number == ni->residue_number;
}

// Each hydrogen with two or more bonds keeps the bond to its nearest eligible neighbour, as a single
// bond, and loses the others; with no eligible neighbour it loses them all.
void repair_hydrogen_bonds(std::span<const model::Atom> atoms, std::span<const model::Point3D> positions,
                           PerceivedBonds& bonds) {
  for (std::uint32_t h = 0; h < atoms.size(); ++h) {
    if (atoms[h].element.atomic_number() != 1 || bonds.at(h).size() < 2) continue;
    const std::vector<std::uint32_t> rows(bonds.at(h).begin(), bonds.at(h).end());
    std::optional<std::uint32_t> nearest;
    float nearest_distance = 10000.0f;
    for (const std::uint32_t row : rows) {
      const PerceivedBonds::Row& r = bonds.rows()[row];
      const std::uint32_t n = r.begin == h ? r.end : r.begin;
      if (!hydrogen_partner_eligible(atoms[h], atoms[n])) continue;
      const double dx = positions[h].x - positions[n].x, dy = positions[h].y - positions[n].y,
                   dz = positions[h].z - positions[n].z;
      const auto d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
      if (d < nearest_distance) {
        nearest_distance = d;
        nearest = row;
      }
    }
    for (const std::uint32_t row : rows) {
      if (nearest && row == *nearest) {
        bonds.rows()[row].order = types::BondOrder::Single;
      } else {
        bonds.remove(row);
      }
    }
  }
}

}  // namespace

std::optional<std::uint32_t> PerceivedBonds::between(std::uint32_t a, std::uint32_t b) const noexcept {
  const bool a_shorter = at_atom_[a].size() <= at_atom_[b].size();
  const std::uint32_t from = a_shorter ? a : b, to = a_shorter ? b : a;
  for (const std::uint32_t row : at_atom_[from]) {
    const Row& r = rows_[row];
    if (r.begin == to || r.end == to) return row;
  }
  return std::nullopt;
}

std::uint32_t PerceivedBonds::add(std::uint32_t begin, std::uint32_t end, types::BondOrder order) {
  const auto row = static_cast<std::uint32_t>(rows_.size());
  rows_.push_back(Row{begin, end, order, false});
  at_atom_[begin].push_back(row);
  at_atom_[end].push_back(row);
  return row;
}

void PerceivedBonds::remove(std::uint32_t row) {
  Row& r = rows_[row];
  if (r.removed) return;
  r.removed = true;
  std::erase(at_atom_[r.begin], row);
  std::erase(at_atom_[r.end], row);
}

std::vector<model::Bond> PerceivedBonds::live_bonds() const {
  std::vector<model::Bond> out;
  out.reserve(rows_.size());
  for (const Row& r : rows_) {
    if (r.removed) continue;
    model::Bond b;
    b.id = types::BondId{out.size()};
    b.begin = types::AtomId{r.begin};
    b.end = types::AtomId{r.end};
    b.order = r.order;
    out.push_back(std::move(b));
  }
  return out;
}

Result<void, PdbChemistryError> add_proximity_bonds(std::span<const model::Atom> atoms,
                                                    std::span<const model::Point3D> positions,
                                                    std::span<const std::uint32_t> model_of, PerceivedBonds& bonds) {
  const std::size_t n = atoms.size();
  std::vector<float> radius(n);
  std::vector<SinglePoint> point(n);
  std::vector<std::int64_t> key(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t z = atoms[i].element.atomic_number();
    if (z >= k_covalent_radii.size())
      return fail(PdbChemistryError::Unsupported{"a covalent radius for atomic number " + std::to_string(z) +
                                                 ": the lookup needs an atomic number of the periodic table"});
    radius[i] = k_covalent_radii[z];
    point[i] = SinglePoint{static_cast<float>(positions[i].x), static_cast<float>(positions[i].y),
                           static_cast<float>(positions[i].z)};
    key[i] = k_key_x * grid_index(point[i].x) + k_key_y * grid_index(point[i].y) + k_key_z * grid_index(point[i].z);
  }

  ProximityCells cells(key);
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool i_is_h = atoms[i].element.atomic_number() == 1;
    const SinglePoint& pi = point[i];
    for (const std::int64_t dx : {-k_key_x, std::int64_t{0}, k_key_x}) {
      for (const std::int64_t dy : {-k_key_y, std::int64_t{0}, k_key_y}) {
        for (const std::int64_t dz : {-k_key_z, std::int64_t{0}, k_key_z}) {
          cells.visit_placed(key[i] + dx + dy + dz, [&](std::uint32_t j) {
            if (i_is_h && atoms[j].element.atomic_number() == 1) return;
            const SinglePoint& pj = point[j];
            const float ex = pi.x - pj.x, ey = pi.y - pj.y, ez = pi.z - pj.z;
            const float xx = ex * ex;
            if (xx > k_reach_sq) return;
            const float xy = xx + ey * ey;
            if (xy > k_reach_sq) return;
            const float d2 = xy + ez * ez;
            const float limit = radius[i] + radius[j] + k_radius_slack;
            // Written as what must hold, so that a position that is not a number bonds nothing.
            if (!(d2 >= k_closest_sq && d2 <= k_reach_sq && d2 <= limit * limit)) return;
            if (model_of[i] != model_of[j]) return;
            if (bonds.between(i, j)) return;
            if (cross_residue_bond_excluded(atoms, i, j)) return;
            bonds.add(i, j, types::BondOrder::Single);
          });
        }
      }
    }
    cells.place(i);
  }
  repair_hydrogen_bonds(atoms, positions, bonds);
  return {};
}

}  // namespace quillmere::bio
