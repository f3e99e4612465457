// Chirality, stereo groups, cis/trans codes and ring symmetry in canonical ranking.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "ranking/rank_stereo.hpp"

namespace quillmere::core::detail {
namespace {

// Short neighbour lists are the rule: a tetrahedral centre has at most four.
constexpr std::size_t k_inline_neighbours = 8;

// A small buffer (of class indices, or of an atom's holders) that only spills to the heap for atoms
// of high degree.
template <class T>
class SmallList {
 public:
  explicit SmallList(std::size_t n) : size_(n) {
    if (n > k_inline_neighbours) heap_.resize(n);
  }
  [[nodiscard]] std::span<T> span() noexcept {
    return size_ > k_inline_neighbours ? std::span<T>(heap_) : std::span<T>(inline_.data(), size_);
  }

 private:
  std::size_t size_;
  std::array<T, k_inline_neighbours> inline_{};
  std::vector<T> heap_;
};
using ClassList = SmallList<std::uint64_t>;
using HolderList = SmallList<BondHolder>;

[[nodiscard]] bool has_repeat(std::span<std::uint64_t> values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) != values.end();
}

[[nodiscard]] std::uint64_t class_of(const RankRecords& r, std::uint32_t a) noexcept {
  return static_cast<std::uint64_t>(r.atoms[a].class_index);
}

// The sorted, de-duplicated class indices of one stereo group's atoms.
[[nodiscard]] std::vector<std::int32_t> stereo_group_class_set(const RankRecords& records, std::uint64_t group) {
  std::vector<std::int32_t> out;
  for (const auto& a : records.atoms) {
    if (a.stereo_group == group) out.push_back(a.class_index);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

unsigned swap_parity(std::span<const std::uint64_t> reference, std::span<std::uint64_t> probe) {
  unsigned swaps = 0;
  for (std::size_t k = 0; k < probe.size(); ++k) {
    if (probe[k] == reference[k]) continue;
    std::size_t m = k + 1;
    while (m < probe.size() && probe[m] != reference[k]) ++m;
    QM_ASSERT(m < probe.size());  // both lists hold the same distinct values
    std::swap(probe[k], probe[m]);
    ++swaps;
  }
  return swaps & 1u;
}

int atom_chirality_code(const RankRecords& records, std::uint32_t atom) {
  const auto nbrs = records.neighbors_of(atom);
  ClassList ref_buf(nbrs.size());
  ClassList probe_buf(nbrs.size());
  auto ref = ref_buf.span();
  auto probe = probe_buf.span();
  for (std::size_t k = 0; k < nbrs.size(); ++k) ref[k] = probe[k] = class_of(records, nbrs[k]);
  if (has_repeat(probe)) return 0;  // leaves probe sorted ascending
  const auto tag = records.atoms[atom].chiral_tag;
  if (tag != 1 && tag != 2) return 0;
  const unsigned odd = swap_parity(ref, probe);
  if (tag == 1) return odd ? 1 : 2;
  return odd ? 2 : 1;
}

int compare_atom_chirality(const RankRecords& records, std::uint32_t i, std::uint32_t j) {
  const RankAtom& a = records.atoms[i];
  const RankAtom& b = records.atoms[j];
  if (a.stereo_group != 0 || b.stereo_group != 0) {
    if (a.stereo_group == 0) return -1;
    if (b.stereo_group == 0) return 1;
    if (const int c = three_way(a.stereo_group_kind, b.stereo_group_kind)) return c;
    if (a.stereo_group != b.stereo_group) {
      const auto sa = stereo_group_class_set(records, a.stereo_group);
      const auto sb = stereo_group_class_set(records, b.stereo_group);
      const auto c = std::lexicographical_compare_three_way(sa.begin(), sa.end(), sb.begin(), sb.end());
      return (c > 0) - (c < 0);
    }
    // One group: an OR or AND group's members are equivalent whatever their tags.
    if (a.stereo_group_kind != 0) return 0;
  } else {
    if (a.chiral_tag == 0 || b.chiral_tag == 0) return three_way(a.chiral_tag != 0, b.chiral_tag != 0);
  }
  return three_way(atom_chirality_code(records, i), atom_chirality_code(records, j));
}

std::int32_t ring_stereo_neighbor_code(const RankRecords& records, std::uint32_t atom) noexcept {
  if (!records.atoms[atom].ring_stereo_neighbor) return 0;
  constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();
  std::uint32_t sum = 0;
  for (std::uint32_t nb : records.neighbors_of(atom)) {
    if (!records.atoms[nb].ring_stereo_atom) continue;
    const std::int64_t product = std::min<std::int64_t>(std::int64_t{records.atoms[nb].class_index} * 10000, k_max);
    const std::int64_t term = std::min<std::int64_t>(product + 1, k_max);
    sum += static_cast<std::uint32_t>(term);  // the sum wraps modulo 2^32 by design
  }
  return static_cast<std::int32_t>(sum);
}

bool same_ring_stereo_neighbor_classes(const RankRecords& records, std::uint32_t i, std::uint32_t j) {
  const auto classes = [&](std::uint32_t atom, ClassList& buffer) {
    const auto nbrs = records.neighbors_of(atom);
    auto out = buffer.span();
    std::size_t m = 0;
    if (records.atoms[atom].ring_stereo_neighbor) {
      for (std::uint32_t nb : nbrs) {
        if (records.atoms[nb].ring_stereo_atom) out[m++] = class_of(records, nb);
      }
    }
    std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(m));
    return out.first(m);
  };
  ClassList buffer_i(records.atoms[i].degree);
  ClassList buffer_j(records.atoms[j].degree);
  const auto ci = classes(i, buffer_i);
  const auto cj = classes(j, buffer_j);
  return std::equal(ci.begin(), ci.end(), cj.begin(), cj.end());
}

std::uint8_t holder_stereo_code(const BondHolder& holder, const RankRecords& records) noexcept {
  const auto cls = [&](std::uint32_t a) { return records.atoms[a].class_index; };
  const auto& c = records.controlling_of(holder);
  const bool begin_flip = c[1] != k_no_atom && c[0] != k_no_atom && cls(c[1]) > cls(c[0]);
  const bool end_flip = c[3] != k_no_atom && c[2] != k_no_atom && cls(c[3]) > cls(c[2]);
  if (begin_flip == end_flip) return holder.bond_stereo;
  if (holder.bond_stereo == 4) return 5;
  if (holder.bond_stereo == 5) return 4;
  return holder.bond_stereo;  // atropisomer codes never flip
}

void chirality_swap_codes(const RankRecords& records, std::uint32_t focus, std::vector<SwapPair>& out) {
  out.clear();
  const auto holders = records.holders_of(focus);
  if (!records.atoms[focus].in_ring) {
    for (const auto& h : holders) out.push_back({h.neighbour_class, 0});
  } else {
    for (const auto& h : holders) {
      const std::uint32_t nb = h.neighbour;
      const RankAtom& nr = records.atoms[nb];
      if (nr.chiral_tag == 0) {
        out.push_back({h.neighbour_class, 0});
        continue;
      }
      const auto nb_nbrs = records.neighbors_of(nb);
      {
        ClassList others_buf(nb_nbrs.size());
        auto others = others_buf.span();
        std::size_t m = 0;
        for (std::uint32_t x : nb_nbrs) {
          if (x != focus) others[m++] = class_of(records, x);
        }
        if (has_repeat(others.first(m))) {
          out.push_back({h.neighbour_class, 0});
          continue;
        }
      }
      if (nr.chiral_tag != 1 && nr.chiral_tag != 2) continue;
      // Reference: nb's neighbours as stored; probe: the focus, then nb's holders sorted for the
      // current classes. Not in the order nb's row holds them: a row is sorted when its atom is
      // compared, so it would follow the classes as of nb's last comparison (for an atom alone in
      // its class, long past), and where two of the others were tied then it keeps them in the
      // order nb's bonds are stored in, which would make the code depend on how the molecule was
      // written.
      const auto held = records.holders_of(nb);
      HolderList sorted_buf(held.size());
      auto sorted = sorted_buf.span();
      std::copy(held.begin(), held.end(), sorted.begin());
      for (BondHolder& s : sorted)
        s.neighbour_class = static_cast<std::uint32_t>(records.atoms[s.neighbour].class_index);
      sort_holders_descending(sorted, records);
      ClassList ref_buf(nb_nbrs.size());
      ClassList probe_buf(nb_nbrs.size());
      auto ref = ref_buf.span();
      auto probe = probe_buf.span();
      for (std::size_t k = 0; k < nb_nbrs.size(); ++k) ref[k] = nb_nbrs[k];
      std::size_t m = 0;
      probe[m++] = focus;
      for (const auto& nh : sorted) {
        if (nh.neighbour != focus && m < probe.size()) probe[m++] = nh.neighbour;
      }
      QM_ASSERT(m == probe.size());
      const unsigned odd = swap_parity(ref, probe);
      const std::int32_t code = nr.chiral_tag == 1 ? (odd ? 2 : 1) : (odd ? 1 : 2);
      out.push_back({h.neighbour_class, code});
    }
  }
  // The pairs are totally ordered, so any sort gives the stable result.
  std::sort(out.begin(), out.end(), [](const SwapPair& a, const SwapPair& b) {
    if (a.neighbour_class != b.neighbour_class) return a.neighbour_class < b.neighbour_class;
    return a.code < b.code;
  });
}

bool ring_symmetry_check(const RankView& view, std::span<const std::uint32_t> order,
                         std::span<const std::uint32_t> count) {
  bool ties = false;
  std::uint64_t ring_atoms = 0;
  std::uint64_t symmetric = 0;
  for (std::uint32_t a : order) {
    if (count[a] == 0) ties = true;
    if (!atom_on_ring(view, a)) continue;
    ++ring_atoms;
    if (count[a] >= 3) symmetric += count[a];
  }
  if (!ties || ring_atoms == 0) return false;
  // Single precision on purpose: the gate must give the same answer wherever the ranks are compared.
  const float ratio = static_cast<float>(symmetric) / static_cast<float>(ring_atoms);
  if (!(ratio > 0.5f)) return false;
  // Last, as only this test reads how many rings hold an atom, which a view may find only now.
  const std::span<const std::uint32_t> rings = ring_counts_of(view);
  return std::any_of(order.begin(), order.end(),
                     [&](std::uint32_t a) { return count[a] >= 2 && a < rings.size() && rings[a] > 1; });
}

}  // namespace quillmere::core::detail
