// Potential stereo refinement: ring stereo counts, then symmetry ranking and the tie tests of every
// candidate, repeated until the codes and flags stop changing.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "potential_stereo_ranks.hpp"
#include "quillmere/core/stereo/potential_stereo_search.hpp"

namespace quillmere::core {
namespace {

using PSE = PotentialStereoError;
using types::BondOrder;
using types::BondStereo;

bool flag_of(const std::vector<std::uint8_t>* flags, std::uint64_t i) noexcept {
  return flags != nullptr && i < flags->size() && (*flags)[i] != 0;
}

// The bond joining two atoms, by the first's adjacency row.
std::optional<BondId> bond_joining(const model::Topology& t, AtomId a, AtomId b) noexcept {
  for (const model::AdjacencyEntry& e : t.neighbors(a)) {
    if (e.neighbor == b) return e.bond;
  }
  return std::nullopt;
}

// ---- Ring counts --------------------------------------------------------------------------------

// What a tied ring stereo atom does to the counts: every ring with at most one counted atom loses
// one from that atom and one from each counted bond, ring by ring in order, each ring seeing what the
// rings before it changed. Each ring keeps how many of its atom and bond entries are counted, so a
// tie visits only the rings that change: the counts only fall, and every visit lowers one of them.
class RingCountState {
 public:
  RingCountState(const SourceRingInfo& rings, std::uint64_t n, std::uint64_t m, std::vector<std::uint64_t>& atoms,
                 std::vector<std::uint64_t>& bonds)
      : atom_rings_(rings.atom_rings()), bond_rings_(rings.bond_rings()), atoms_(atoms), bonds_(bonds) {
    const std::uint64_t r = atom_rings_.row_count();
    atom_occ_ = invert(atom_rings_, n);
    bond_occ_ = invert(bond_rings_, m);
    counted_atoms_.assign(r, 0);
    counted_atom_sum_.assign(r, 0);
    counted_bonds_.assign(r, 0);
    live_begin_.resize(r);
    live_size_.assign(r, 0);
    for (std::uint64_t k = 0; k < r; ++k) {
      for (std::uint64_t a : atom_rings_.row(k)) {
        if (atoms_[a] != 0) {
          ++counted_atoms_[k];
          counted_atom_sum_[k] += a;
        }
      }
      live_begin_[k] = live_.size();
      for (std::uint64_t b : bond_rings_.row(k)) {
        if (bonds_[b] != 0) {
          ++counted_bonds_[k];
          live_.push_back(b);
        }
      }
      live_size_[k] = live_.size() - live_begin_[k];
      refresh(k);
    }
  }

  // Sets a counted atom's count to 0.
  void zero_atom(std::uint64_t a) {
    if (atoms_[a] == 0) return;
    atoms_[a] = 0;
    atom_left(a);
  }

  // The per-ring step of a tie.
  void tie() {
    for (auto it = active_.begin(); it != active_.end(); it = active_.upper_bound(current_)) {
      current_ = *it;
      const std::uint64_t r = current_;
      if (counted_atoms_[r] == 1) {
        const std::uint64_t a = counted_atom_sum_[r];
        if (--atoms_[a] == 0) atom_left(a);
      }
      // Every counted bond of the ring loses one; entries that reached 0 here or through another
      // ring are dropped from the ring's live list.
      const std::uint64_t first = live_begin_[r];
      std::uint64_t kept = 0;
      for (std::uint64_t k = 0; k < live_size_[r]; ++k) {
        const std::uint64_t b = live_[first + k];
        if (bonds_[b] == 0) continue;
        if (--bonds_[b] == 0) {
          bond_left(b);
          continue;
        }
        live_[first + kept++] = b;
      }
      live_size_[r] = kept;
    }
  }

 private:
  static IndexRows invert(const CompactIndexRows& rows, std::uint64_t count) {
    std::vector<std::uint64_t> offsets(count + 1, 0);
    for (std::uint64_t v : rows.entries()) ++offsets[v + 1];
    for (std::uint64_t i = 0; i < count; ++i) offsets[i + 1] += offsets[i];
    std::vector<std::uint64_t> entries(offsets[count]);
    std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::uint64_t r = 0; r < rows.row_count(); ++r) {
      for (std::uint64_t v : rows.row(r)) entries[fill[v]++] = r;
    }
    return IndexRows::from_parts(std::move(offsets), std::move(entries));
  }

  void atom_left(std::uint64_t a) {
    for (std::uint64_t r : atom_occ_.row(a)) {
      --counted_atoms_[r];
      counted_atom_sum_[r] -= a;
      refresh(r);
    }
  }

  void bond_left(std::uint64_t b) {
    for (std::uint64_t r : bond_occ_.row(b)) {
      --counted_bonds_[r];
      refresh(r);
    }
  }

  // A ring takes part in a tie when it has at most one counted atom and something left to lower.
  void refresh(std::uint64_t r) {
    const bool active = counted_atoms_[r] == 1 || (counted_atoms_[r] == 0 && counted_bonds_[r] > 0);
    if (active) {
      active_.insert(r);
    } else {
      active_.erase(r);
    }
  }

  const CompactIndexRows& atom_rings_;
  const CompactIndexRows& bond_rings_;
  std::vector<std::uint64_t>& atoms_;
  std::vector<std::uint64_t>& bonds_;
  IndexRows atom_occ_, bond_occ_;  // per atom / bond: the rings listing it, once per listing
  std::vector<std::uint64_t> counted_atoms_, counted_atom_sum_, counted_bonds_;
  std::vector<std::uint64_t> live_, live_begin_, live_size_;
  std::set<std::uint64_t> active_;
  std::uint64_t current_ = 0;
};

// ---- The refinement -----------------------------------------------------------------------------

// Whether a ring atom's count and its bond to the controlling atom excuse a repeated rank.
bool ring_excused(const PotentialStereoState& s, AtomId u, AtomId controlling) {
  if (s.ring_stereo_atom_counts[index(u)] == 0) return false;
  const std::optional<BondId> b = bond_joining(s.working, u, controlling);
  return b && s.ring_stereo_bond_counts[index(*b)] != 0;
}

// The parity of the exchanges that sort `values` (distinct) ascending.
bool odd_permutation(std::vector<std::uint32_t> values) {
  std::vector<std::uint32_t> sorted = values;
  std::ranges::sort(sorted);
  bool odd = false;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    if (values[k] == sorted[k]) continue;
    const auto j = static_cast<std::size_t>(
        std::find(values.begin() + static_cast<std::ptrdiff_t>(k), values.end(), sorted[k]) - values.begin());
    std::swap(values[k], values[j]);
    odd = !odd;
  }
  return odd;
}

bool atom_in_ring(const CompactIndexRows& atom_rings, std::uint64_t r, AtomId a) {
  const auto row = atom_rings.row(r);
  return std::ranges::find(row, index(a)) != row.end();
}

class Refinement {
 public:
  Refinement(PotentialStereoState& s, std::span<const std::int32_t> implicit, const SourceRingInfo& rings,
             bool allow_nontetrahedral)
      : s_(s),
        implicit_(implicit),
        rings_(rings),
        allow_nontetrahedral_(allow_nontetrahedral),
        n_(s.working.atom_count()),
        m_(s.working.bond_count()),
        counts_(rings, n_, m_, s.ring_stereo_atom_counts, s.ring_stereo_bond_counts) {
    in_ring_.assign(n_, 0);
    for (std::uint64_t a : rings.atom_rings().entries()) in_ring_[a] = 1;
    for (std::uint64_t a = 0; a < n_; ++a) {
      if (s_.fixed_atoms[a] != 0 && in_ring_[a] != 0) fixed_ring_atoms_.push_back(a);
    }
  }

  Result<PotentialStereoRefinement, PSE> run() {
    const std::uint64_t limit = n_ + m_ + 2;
    for (std::uint64_t iteration = 1; iteration <= limit; ++iteration) {
      if (iteration > 1) snapshot();
      QM_TRY_VOID(rank());
      stereo_.clear();
      atom_changed_ = false;
      bond_changed_ = false;
      QM_TRY_VOID(atom_pass());
      QM_TRY_VOID(bond_pass());
      if (!atom_changed_ && !bond_changed_) return PotentialStereoRefinement{std::move(stereo_), std::move(ranks_)};
      if (iteration > 1 && repeats_forever()) break;
    }
    return fail(PSE::RefinementDidNotConverge{limit});
  }

 private:
  struct Snapshot {
    std::vector<std::uint8_t> known_atoms, possible_atoms, fixed_atoms, known_bonds, possible_bonds, fixed_bonds;
    std::vector<std::uint64_t> atom_counts, bond_counts;
    std::vector<std::string> atom_codes, bond_codes;
  };

  Result<void, PSE> rank() {
    if (n_ == 0) {
      ranks_.clear();
      return {};
    }
    detail::dense_text_ids(s_.atom_codes, atom_ids_, atom_order_);
    detail::dense_text_ids(s_.bond_codes, bond_ids_, bond_order_);
    QM_TRY(ranks_, detail::symmetry_ranks_from_ids(s_.working, atom_ids_, bond_ids_));
    return {};
  }

  void set_fixed(std::uint64_t a) {
    if (s_.fixed_atoms[a] != 0) return;
    s_.fixed_atoms[a] = 1;
    if (in_ring_[a] != 0) fixed_ring_atoms_.push_back(a);
  }

  Result<void, PSE> atom_pass() {
    for (std::uint64_t i = 0; i < n_; ++i) {
      if (s_.known_atoms[i] == 0 && s_.possible_atoms[i] == 0) continue;
      const AtomId u{i};
      QM_TRY(PotentialStereoInfo info, atom_potential_stereo_info(s_.working, implicit_, u, allow_nontetrahedral_));
      if (s_.fixed_atoms[i] != 0) {
        stereo_.push_back(std::move(info));
        continue;
      }
      collected_.clear();
      bool tie = false;
      if (info.stereo_type == PotentialStereoType::AtomTetrahedral) {
        std::optional<bool> spiro;  // asked at the first repeat only
        for (const std::optional<AtomId>& c : info.controlling_atoms) {
          if (!c) continue;
          const std::uint32_t r = ranks_[index(*c)];
          if (std::ranges::find(collected_, r) == collected_.end()) {
            collected_.push_back(r);
            continue;
          }
          if (ring_excused(s_, u, *c)) continue;
          if (!spiro) spiro = spiro_pairs_excused(u);
          if (*spiro) continue;
          tie = true;
          break;
        }
      }
      if (tie) {
        if (s_.possible_atoms[i] != 0) {
          s_.possible_atoms[i] = 0;
          atom_changed_ = true;
        }
        s_.atom_codes[i] = base_atom_code(s_.working.atom(u));
        if (s_.ring_stereo_atom_counts[i] != 0) {
          counts_.zero_atom(i);
          atom_changed_ = true;
          for (std::uint64_t a : fixed_ring_atoms_) s_.fixed_atoms[a] = 0;
          fixed_ring_atoms_.clear();
          counts_.tie();
        }
        continue;
      }
      if (s_.possible_atoms[i] != 0) {
        stereo_.push_back(std::move(info));
        continue;
      }
      if (info.stereo_type == PotentialStereoType::AtomTetrahedral && odd_permutation(collected_)) {
        if (info.descriptor == PotentialStereoDescriptor::TetrahedralClockwise) {
          info.descriptor = PotentialStereoDescriptor::TetrahedralCounterclockwise;
        } else if (info.descriptor == PotentialStereoDescriptor::TetrahedralCounterclockwise) {
          info.descriptor = PotentialStereoDescriptor::TetrahedralClockwise;
        }
      }
      std::string code = base_atom_code(s_.working.atom(u));
      if (info.stereo_type == PotentialStereoType::AtomTetrahedral) {
        if (info.descriptor == PotentialStereoDescriptor::TetrahedralClockwise) code += "_CW";
        if (info.descriptor == PotentialStereoDescriptor::TetrahedralCounterclockwise) code += "_CCW";
      }
      set_fixed(i);
      stereo_.push_back(std::move(info));
      if (code != s_.atom_codes[i]) {
        s_.atom_codes[i] = std::move(code);
        atom_changed_ = true;
      }
    }
    return {};
  }

  // A spiro atom whose four ring neighbours tie only across its two rings, each ring's two apart (a
  // spiro ketal, a spiro diketone): a symmetry that keeps the atom in place exchanges whole rings,
  // two pairs of neighbours at once, an even permutation, so the configuration stands without a
  // partner. Four neighbours alike, or a tie within one ring, let a symmetry exchange one pair only.
  bool spiro_pairs_excused(AtomId u) {
    const auto row = s_.working.neighbors(u);
    if (row.size() != 4) return false;
    const std::optional<std::array<std::uint8_t, 4>> sides = spiro_sides(u);
    if (!sides) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = i + 1; j < 4; ++j) {
        if (ranks_[index(row[i].neighbor)] == ranks_[index(row[j].neighbor)] && (*sides)[i] == (*sides)[j])
          return false;
      }
    }
    return true;
  }

  // The side of each of a spiro atom's four ring bonds (in adjacency order): every ring through the
  // atom takes two of its bonds, and the rings pair them into two sides of two when no ring runs
  // through both sides (a ring that did would be a sum of smallest rings, one of which crosses).
  // Nothing for an atom that is no such spiro atom.
  std::optional<std::array<std::uint8_t, 4>> spiro_sides(AtomId u) const {
    const auto row = s_.working.neighbors(u);
    const MemberRows members = rings_.bond_members();
    std::array<std::uint64_t, 4> bonds{};
    for (std::size_t k = 0; k < 4; ++k) {
      bonds[k] = index(row[k].bond);
      if (bonds[k] >= members.row_count() || members.row(bonds[k]).empty()) return std::nullopt;
    }
    std::array<std::uint8_t, 4> root{0, 1, 2, 3};
    const auto find = [&](std::uint8_t x) {
      while (root[x] != x) x = root[x];
      return x;
    };
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t l = k + 1; l < 4; ++l) {
        const auto rk = members.row(bonds[k]);
        const auto rl = members.row(bonds[l]);
        const bool shared =
            std::ranges::any_of(rk, [&](std::uint64_t r) { return std::ranges::find(rl, r) != rl.end(); });
        if (shared) root[find(static_cast<std::uint8_t>(l))] = find(static_cast<std::uint8_t>(k));
      }
    }
    std::array<std::uint8_t, 4> sides{};
    std::uint8_t first = find(0), in_first = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      sides[k] = find(static_cast<std::uint8_t>(k)) == first ? 0 : 1;
      in_first = static_cast<std::uint8_t>(in_first + (sides[k] == 0 ? 1 : 0));
    }
    if (in_first != 2) return std::nullopt;
    const std::uint8_t second = find(sides[1] == 1 ? 1 : sides[2] == 1 ? 2 : 3);
    for (std::size_t k = 0; k < 4; ++k)
      if (sides[k] == 1 && find(static_cast<std::uint8_t>(k)) != second) return std::nullopt;
    return sides;
  }

  // An end's tie is excused by an even ring both tied atoms share whose atom across from one of the
  // bond's atoms is a candidate, or carries a candidate bond out of that ring.
  bool bond_tie_excused(const model::Bond& bond, AtomId x, AtomId y) const {
    const auto xr = member_rings(index(x));
    const auto yr = member_rings(index(y));
    const CompactIndexRows& atom_rings = rings_.atom_rings();
    std::size_t i = 0, j = 0;
    while (i < xr.size() && j < yr.size()) {
      if (xr[i] < yr[j]) {
        ++i;
        continue;
      }
      if (yr[j] < xr[i]) {
        ++j;
        continue;
      }
      const std::uint64_t r = xr[i];
      ++i;
      ++j;
      if (r >= atom_rings.row_count()) continue;
      const auto ring = atom_rings.row(r);
      const std::size_t size = ring.size();
      if (size == 0 || size % 2 != 0) continue;
      for (AtomId end : {bond.begin, bond.end}) {
        const auto at = std::ranges::find(ring, index(end));
        if (at == ring.end()) continue;
        const AtomId across{ring[(static_cast<std::size_t>(at - ring.begin()) + size / 2) % size]};
        if (candidate_atom(across) || carries_candidate_bond_out_of(across, r)) return true;
      }
    }
    return false;
  }

  // A ring state of the molecule before hydrogens were appended has no rows for the hydrogens.
  MemberRow member_rings(std::uint64_t a) const {
    const MemberRows members = rings_.atom_members();
    return a < members.row_count() ? members.row(a) : MemberRow{};
  }

  bool candidate_atom(AtomId a) const { return s_.possible_atoms[index(a)] != 0 || s_.known_atoms[index(a)] != 0; }

  bool carries_candidate_bond_out_of(AtomId a, std::uint64_t r) const {
    const auto row = s_.working.neighbors(a);
    if (row.size() != 3) return false;
    for (const model::AdjacencyEntry& e : row) {
      if (atom_in_ring(rings_.atom_rings(), r, e.neighbor)) continue;
      if (s_.possible_bonds[index(e.bond)] != 0 || s_.known_bonds[index(e.bond)] != 0) return true;
    }
    return false;
  }

  Result<void, PSE> bond_pass() {
    for (std::uint64_t i = 0; i < m_; ++i) {
      if (s_.known_bonds[i] == 0 && s_.possible_bonds[i] == 0) continue;
      const BondId b{i};
      const model::Bond& bond = s_.working.bond(b);
      const bool atropisomer = bond.order == BondOrder::Single && types::is_atropisomer(bond.stereo);
      if (bond.order != BondOrder::Double && !atropisomer) continue;
      QM_TRY(PotentialStereoInfo info, bond_potential_stereo_info(s_.working, b));
      if (info.controlling_atoms.size() != 4) {
        return fail(PSE::InvalidStereoReferences{b, "potential stereo bond must have four controlling slots"});
      }
      auto& slots = info.controlling_atoms;
      if ((!slots[0] && !slots[1]) || (!slots[2] && !slots[3])) {
        if (info.specified == PotentialStereoSpecified::Specified) {
          return fail(PSE::InvalidStereoReferences{b, "specified bond has no controlling atom on one endpoint"});
        }
        s_.fixed_bonds[i] = 1;
      }
      if (s_.fixed_bonds[i] != 0) {
        stereo_.push_back(std::move(info));
        continue;
      }
      bool odd = false;
      bool tie = false;
      for (std::size_t k = 0; k < 4 && !tie; k += 2) {
        if (!slots[k] || !slots[k + 1]) continue;
        const std::uint32_t r0 = ranks_[index(*slots[k])];
        const std::uint32_t r1 = ranks_[index(*slots[k + 1])];
        if (r0 < r1) {
          std::swap(slots[k], slots[k + 1]);
          odd = !odd;
        } else if (r0 == r1 && !bond_tie_excused(bond, *slots[k], *slots[k + 1])) {
          tie = true;
        }
      }
      if (tie) {
        if (s_.possible_bonds[i] != 0) {
          s_.possible_bonds[i] = 0;
          s_.bond_codes[i] = std::string(1, base_bond_code(bond));
          bond_changed_ = true;
        }
        continue;
      }
      if (odd) {
        if (info.descriptor == PotentialStereoDescriptor::BondCis) {
          info.descriptor = PotentialStereoDescriptor::BondTrans;
        } else if (info.descriptor == PotentialStereoDescriptor::BondTrans) {
          info.descriptor = PotentialStereoDescriptor::BondCis;
        }
      }
      std::string code = s_.bond_codes[i];
      if (info.specified == PotentialStereoSpecified::Specified) {
        if (info.descriptor == PotentialStereoDescriptor::BondCis) code += "_cis";
        if (info.descriptor == PotentialStereoDescriptor::BondTrans) code += "_trans";
      } else if (info.specified == PotentialStereoSpecified::Unknown) {
        code += "_unk";
      }
      if (code != s_.bond_codes[i]) {
        s_.bond_codes[i] = std::move(code);
        bond_changed_ = true;
      }
      if (s_.possible_bonds[i] == 0) s_.fixed_bonds[i] = 1;
      stereo_.push_back(std::move(info));
    }
    return {};
  }

  void snapshot() {
    before_.known_atoms = s_.known_atoms;
    before_.possible_atoms = s_.possible_atoms;
    before_.fixed_atoms = s_.fixed_atoms;
    before_.known_bonds = s_.known_bonds;
    before_.possible_bonds = s_.possible_bonds;
    before_.fixed_bonds = s_.fixed_bonds;
    before_.atom_counts = s_.ring_stereo_atom_counts;
    before_.bond_counts = s_.ring_stereo_bond_counts;
    before_.atom_codes = s_.atom_codes;
    before_.bond_codes = s_.bond_codes;
  }

  // An iteration that changed nothing but appended suffixes to bond codes repeats itself for ever
  // when those codes are no prefix of any other bond code: then no appending can change how the
  // codes compare, the next iteration ranks and decides exactly as this one did, and appends again.
  // Such a run can only end at the iteration limit, so it ends here with the same error.
  bool repeats_forever() const {
    if (s_.known_atoms != before_.known_atoms || s_.possible_atoms != before_.possible_atoms ||
        s_.fixed_atoms != before_.fixed_atoms || s_.known_bonds != before_.known_bonds ||
        s_.possible_bonds != before_.possible_bonds || s_.fixed_bonds != before_.fixed_bonds ||
        s_.ring_stereo_atom_counts != before_.atom_counts || s_.ring_stereo_bond_counts != before_.bond_counts ||
        s_.atom_codes != before_.atom_codes) {
      return false;
    }
    // bond_order_ and bond_ids_ are those of this iteration's codes, the codes of `before_`.
    std::vector<std::uint32_t> position(m_);
    for (std::uint64_t k = 0; k < m_; ++k) position[bond_order_[k]] = static_cast<std::uint32_t>(k);
    bool grew = false;
    for (std::uint64_t i = 0; i < m_; ++i) {
      const std::string& old_code = before_.bond_codes[i];
      const std::string& new_code = s_.bond_codes[i];
      if (new_code == old_code) continue;
      if (new_code.size() <= old_code.size() || !new_code.starts_with(old_code)) return false;
      grew = true;
      const std::uint32_t p = position[i];
      if (p > 0 && bond_ids_[bond_order_[p - 1]] == bond_ids_[i]) return false;
      if (p + 1 < m_ && before_.bond_codes[bond_order_[p + 1]].starts_with(old_code)) return false;
    }
    return grew;
  }

  PotentialStereoState& s_;
  std::span<const std::int32_t> implicit_;
  const SourceRingInfo& rings_;
  bool allow_nontetrahedral_;
  std::uint64_t n_, m_;
  RingCountState counts_;
  std::vector<std::uint8_t> in_ring_;
  std::vector<std::uint64_t> fixed_ring_atoms_;  // fixed atoms that a tied ring stereo atom unfixes
  std::vector<std::uint32_t> ranks_, atom_ids_, atom_order_, bond_ids_, bond_order_, collected_;
  std::vector<PotentialStereoInfo> stereo_;
  bool atom_changed_ = false, bond_changed_ = false;
  Snapshot before_;
};

}  // namespace

void count_ring_stereo_candidates(const model::Topology& topology, const SourceRingInfo& ring_info,
                                  std::span<std::uint64_t> atom_counts, std::span<std::uint64_t> bond_counts,
                                  std::span<const std::uint8_t> known_atoms,
                                  const std::vector<std::uint8_t>* possible_atoms,
                                  std::span<const std::uint8_t> known_bonds,
                                  const std::vector<std::uint8_t>* possible_bonds) {
  const auto candidate_atom = [&](std::uint64_t a) {
    return (a < known_atoms.size() && known_atoms[a] != 0) || flag_of(possible_atoms, a);
  };
  const auto candidate_bond = [&](std::uint64_t b) {
    return (b < known_bonds.size() && known_bonds[b] != 0) || flag_of(possible_bonds, b);
  };
  const CompactIndexRows& atom_rings = ring_info.atom_rings();
  const CompactIndexRows& bond_rings = ring_info.bond_rings();
  std::vector<std::uint8_t> marked(topology.atom_count(), 0);
  std::vector<std::uint8_t> ring_bond(topology.bond_count(), 0);
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto ring = atom_rings.row(r);
    const std::size_t s = ring.size();
    if (s == 0) continue;
    const auto bonds = r < bond_rings.row_count() ? bond_rings.row(r) : CompactRow{};
    for (std::uint64_t b : bonds) ring_bond[b] = 1;
    // A partner counts as bonded when one of its bonds out of this ring is a candidate.
    const auto bonded_out = [&](std::uint64_t atom) {
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{atom})) {
        if (ring_bond[index(e.bond)] == 0 && candidate_bond(index(e.bond))) return true;
      }
      return false;
    };
    std::uint64_t score = 0;
    for (std::size_t i = 0; i < s; ++i) {
      const std::uint64_t a = ring[i];
      if (!candidate_atom(a)) continue;
      for (std::size_t k : {std::size_t{2}, std::size_t{3}}) {
        if (s % k != 0) continue;
        const std::size_t step = s / k;
        std::uint64_t bonded = 0, atoms = 0;
        for (std::size_t j = 1; j < k; ++j) {
          const std::uint64_t partner = ring[(i + j * step) % s];
          if (bonded_out(partner)) {
            ++bonded;
          } else if (bonded == 0 && candidate_atom(partner)) {
            ++atoms;
          }
        }
        if (bonded == k - 1 || atoms == k - 1) {
          score += bonded + 1;
          for (std::size_t j = 0; j < k; ++j) marked[ring[(i + j * step) % s]] = 1;
        }
      }
      if (a < ring_info.atom_members().row_count() && ring_info.atom_members().row(a).size() >= 2) {
        for (std::size_t j = 1; j <= s - s / 2; ++j) {
          const std::uint64_t previous = ring[(i + j - 1) % s];
          const std::uint64_t c = ring[(i + j) % s];
          const std::optional<BondId> b = bond_joining(topology, AtomId{previous}, AtomId{c});
          if (!b || index(*b) >= ring_info.bond_members().row_count() ||
              ring_info.bond_members().row(index(*b)).size() < 2) {
            break;
          }
          if (candidate_atom(c)) {
            marked[a] = 1;
            marked[c] = 1;
            score += 2;
            break;
          }
        }
      }
    }
    if (score >= 2) {
      for (std::uint64_t a : ring) {
        if (marked[a] == 0) continue;
        ++atom_counts[a];
        marked[a] = 0;
      }
      for (std::uint64_t b : bonds) ++bond_counts[b];
    }
    for (std::uint64_t a : ring) marked[a] = 0;
    for (std::uint64_t b : bonds) ring_bond[b] = 0;
  }
}

Result<PotentialStereoRefinement, PotentialStereoError> refine_potential_stereo(
    PotentialStereoState& state, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& ring_info,
    bool allow_nontetrahedral) {
  Refinement refinement(state, implicit_hydrogens, ring_info, allow_nontetrahedral);
  return refinement.run();
}

}  // namespace quillmere::core
