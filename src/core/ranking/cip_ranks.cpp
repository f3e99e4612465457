#include "quillmere/core/ranking/cip_ranks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>

#include "quillmere/platform/thread_scratch.hpp"
#include "ranking/touched_partition.hpp"

namespace quillmere::core {
namespace {

using errors::AtomInvariantError;
using types::BondOrder;

constexpr std::uint64_t k_max_neighbors = 15;
constexpr std::uint32_t k_entry_max = std::numeric_limits<std::int32_t>::max();
// Starting words of at most this many atoms are sorted by moving each into place.
constexpr std::uint64_t k_insertion_sorted_atoms = 48;

std::int32_t low_byte(std::int32_t value) noexcept { return static_cast<std::int8_t>(value & 0xFF); }

// The atom of a (value, atom) or (class, atom) word.
std::uint32_t atom_of(std::uint64_t key) noexcept { return static_cast<std::uint32_t>(key); }

// Copies of the neighbour's rank appended per pass: twice the bond order; 0 for bonds that carry no
// order. A double bond's weight depends on the neighbour (`double_bond_weight`); an order the
// ranking cannot weigh has none.
constexpr std::uint8_t k_weighs_as_double = 0xFE;
constexpr std::uint8_t k_no_weight = 0xFF;
constexpr std::uint8_t order_weight(BondOrder order) noexcept {
  switch (order) {
    case BondOrder::Single:
    case BondOrder::DativeOne:
    case BondOrder::Dative:
      return 2;
    case BondOrder::Double:
      return k_weighs_as_double;
    case BondOrder::Triple:
      return 6;
    case BondOrder::Quadruple:
      return 8;
    case BondOrder::Quintuple:
      return 10;
    case BondOrder::Hextuple:
      return 12;
    case BondOrder::OneAndHalf:
    case BondOrder::Aromatic:
      return 3;
    case BondOrder::TwoAndHalf:
      return 5;
    case BondOrder::ThreeAndHalf:
      return 7;
    case BondOrder::FourAndHalf:
      return 9;
    case BondOrder::FiveAndHalf:
      return 11;
    case BondOrder::Unspecified:
    case BondOrder::Ionic:
    case BondOrder::Hydrogen:
    case BondOrder::Zero:
      return 0;
    case BondOrder::ThreeCenter:
    case BondOrder::DativeLeft:
    case BondOrder::DativeRight:
    case BondOrder::Other:
      return k_no_weight;
  }
  return k_no_weight;
}

// `order_weight` of every byte an order can hold, so that a bond end costs one load, not a jump.
constexpr auto k_order_weights = [] {
  std::array<std::uint8_t, 256> out{};
  for (std::size_t v = 0; v < out.size(); ++v) out[v] = order_weight(static_cast<BondOrder>(v));
  return out;
}();

// A double bond to a three- or four-connected phosphorus is mostly a P=O/P=S ylide form; weighing
// it like a single bond keeps those from outranking their tautomers.
std::uint8_t double_bond_weight(const model::Topology& topology, AtomId neighbor) {
  const bool phosphorus = topology.atom(neighbor).element.atomic_number() == 15;
  const auto degree = topology.adjacency().degree(neighbor);
  return phosphorus && (degree == 3 || degree == 4) ? 1 : 4;
}

// The per-thread rows only grow: a call writes every value it reads, as far as its own count, so
// what lies beyond is never read, and a row already long enough costs no call to resize it.
template <class T>
T* rows_for(std::vector<T>& row, std::size_t n) {
  if (row.size() < n) [[unlikely]]
    row.resize(n);
  return row.data();
}

// No member initialisers: the table is sized and then written in full.
struct Slot {
  std::uint32_t neighbor;
  std::uint8_t weight;
};

// An appended part as one number: the runs of `CipParts::write` as 16-bit words,
// (label + 1) << 8 | length, the first run in the highest bits, then the hydrogens' word, then zero
// words. Every word is non-zero, so the numbers compare as the run sequences do. Four words fit in
// 64 bits, eight in the wide key.
__extension__ using WideKey = unsigned __int128;
template <class Key>
struct SmallEntry {
  Key key;
  std::uint32_t atom;
};

// Every buffer one ranking needs, kept per thread between calls (`platform::ThreadScratch`): ranking
// runs for most molecules read, and building these afresh was a large share of its allocations.
//
// The rows of one value per atom (or per slot) are sized and then written in full by every call,
// so they are only resized, not emptied first: emptying them made each resize write the row twice.
struct CipRankWorkspace {
  // The ranking's input tables, written in full.
  std::vector<std::int32_t> first_values, lead;
  // An atom's slots are its weighed neighbours, in adjacency order: [slot_begin[a], slot_begin[a + 1]).
  // Every reader skips the neighbours of no weight, so the rows leave them out.
  std::vector<Slot> slots;
  std::vector<std::uint32_t> slot_begin;
  std::vector<std::uint16_t> hydrogen_zeros;
  // The starting order as (first value, atom) words.
  std::vector<std::uint64_t> start_keys;
  // The partition's rows; its order row also serves the small graphs' refinement.
  detail::PartitionRows partition;
  // The small graphs' refinement (`SmallPartition`): rows written in full, and its class lists.
  std::vector<std::uint32_t> label, run_word, class_end, changed;
  std::vector<std::uint8_t> queued;
  std::vector<SmallEntry<std::uint64_t>> narrow_entries;
  std::vector<SmallEntry<WideKey>> wide_entries;
  std::vector<std::uint32_t> examine;

  void clear_lists() { partition.clear_lists(); }
};

// What the CIP refinement compares of an atom, for `detail::TouchedPartition`: every atom's entry is
// its class prefix followed by what the current pass appends, and only the appended part is
// compared between members of one class.
class CipParts {
 public:
  // `lead` (empty or one value per atom) is compared before the appended part, in the first pass;
  // the caller leaves out a lead on which the members of every starting class agree.
  CipParts(std::span<const Slot> slots, const CipRankWorkspace& ws, std::span<const std::int32_t> lead)
      : slots_(slots), slot_begin_(ws.slot_begin), zeros_(ws.hydrogen_zeros), lead_(lead) {}

  // A pass makes at most one part per atom, each of at most its weighed neighbours, the lead and the
  // hydrogens.
  [[nodiscard]] std::size_t room(std::uint64_t n) const noexcept { return slots_.size() + 2 * n; }

  // The appended part of atom a's entry is each neighbour's label + 1, as many times as the bond
  // weighs, highest first, then one zero per hydrogen. It is kept run-length encoded, one key per
  // run of equal values: (value << 32) | length. The runs fall strictly, so two parts compare as the
  // sequences of their keys do: a larger value first met makes the larger part, and of two runs of
  // one value the shorter is followed by a smaller value or by the end. The lead, when there is
  // one, is the first key, with its sign bit flipped so that keys compare as the values did.
  template <class Partition>
  std::uint32_t write(std::uint32_t a, const Partition& partition, std::uint64_t* keys) const {
    std::array<std::int32_t, k_max_neighbors> labels;  // written before read, as far as `m`
    std::array<std::uint32_t, k_max_neighbors> weights;
    std::size_t m = 0;
    for (const Slot& s : own_slots(a)) {
      const auto l = static_cast<std::int32_t>(std::min(partition.label(s.neighbor), k_entry_max));
      std::size_t j = m++;
      for (; j > 0 && labels[j - 1] < l; --j) {
        labels[j] = labels[j - 1];
        weights[j] = weights[j - 1];
      }
      labels[j] = l;
      weights[j] = s.weight;
    }
    std::uint32_t len = 0;
    if (!lead_.empty()) keys[len++] = static_cast<std::uint32_t>(lead_[a]) ^ 0x8000'0000U;
    for (std::size_t k = 0; k < m;) {
      std::uint64_t count = weights[k];
      std::size_t next = k + 1;
      for (; next < m && labels[next] == labels[k]; ++next) count += weights[next];
      keys[len++] = (static_cast<std::uint64_t>(labels[k]) + 1) << 32 | count;
      k = next;
    }
    if (zeros_[a] != 0) keys[len++] = zeros_[a];
    return len;
  }

  template <class F>
  void for_each_neighbor(std::uint32_t a, F f) const {
    for (const Slot& s : own_slots(a)) f(s.neighbor);
  }

  // The first pass re-examines every tied class in full, so from then on the members of a class
  // share their lead and comparing it decides nothing.
  void pass_done() noexcept { lead_ = {}; }

 private:
  [[nodiscard]] std::span<const Slot> own_slots(std::uint32_t a) const {
    return slots_.subspan(slot_begin_[a], slot_begin_[a + 1] - slot_begin_[a]);
  }

  std::span<const Slot> slots_;
  std::span<const std::uint32_t> slot_begin_;
  std::span<const std::uint16_t> zeros_;
  std::span<const std::int32_t> lead_;
};

// The refinement of any graph: the touched partition over the CIP parts.
class Partition {
 public:
  // The buffers come from `ws`, their lists emptied; `slots` holds the weighed neighbours' rows.
  Partition(std::uint64_t n, CipRankWorkspace& ws, std::span<const Slot> slots, std::span<const std::int32_t> lead)
      : parts_(slots, ws, lead), partition_(n, ws.partition, parts_, parts_.room(n)) {}

  // Classes from the atoms sorted by starting entry, as (entry, atom) words.
  void init(std::span<const std::uint64_t> sorted_keys) {
    partition_.init(
        static_cast<std::uint32_t>(sorted_keys.size()), [&](std::uint32_t p) { return atom_of(sorted_keys[p]); },
        [&](std::uint32_t p) { return sorted_keys[p] >> 32 == sorted_keys[p - 1] >> 32; });
  }
  [[nodiscard]] bool has_ties() const noexcept { return partition_.has_ties(); }
  std::uint64_t refine() { return partition_.refine(); }
  [[nodiscard]] std::vector<std::uint32_t> ranks() const { return partition_.ranks(); }

 private:
  CipParts parts_;
  detail::TouchedPartition<CipParts> partition_;
};

// The refinement of a small graph, which most calls rank: fewer than 256 atoms, at most 7 weighed
// neighbours and fewer than 256 hydrogens an atom, and no lead to compare. It makes the passes of
// `Partition`, class for class the same splits in the same order, in less bookkeeping: a class is
// re-examined in full when one of its members has a neighbour that moved, and every appended part
// is one number (`SmallEntry`; 64 bits where no atom's part has more than four words: a run per
// weighed neighbour at most, and the hydrogens' word). For a long
// chain that would be quadratic (a class of most atoms re-examined each pass), so larger graphs
// take `Partition`.
//
// A class's label is its first position, as in `Partition`. When a class splits, the members of its
// first group keep their label; only the others move, and only their neighbours' classes are
// queued for the next pass: two members of one class equal before and with no neighbour among the
// moved atoms still see the same classes in the same numbers.
template <class Key>
class SmallPartition {
 public:
  static constexpr std::uint64_t k_max_atoms = 255;                // labels + 1 fit in 8 bits
  static constexpr std::uint32_t k_max_words = sizeof(Key) / 2;    // of a part: its runs, then the hydrogens'
  static constexpr std::uint64_t k_max_weighed = k_max_words - 1;  // neighbours of an atom that has hydrogens
  static constexpr std::uint32_t k_max_hydrogens = 255;
  using Entry = SmallEntry<Key>;

  SmallPartition(CipRankWorkspace& ws, std::span<const Slot> slots, std::vector<Entry>& entries)
      : slots_(slots),
        slot_begin_(ws.slot_begin),
        zeros_(ws.hydrogen_zeros),
        order_(ws.partition.cells.order),
        label_(ws.label),
        run_word_(ws.run_word),
        end_(ws.class_end),
        changed_(ws.changed),
        queued_(ws.queued),
        entries_(entries),
        examine_(ws.examine) {}

  void init(std::span<const std::uint64_t> sorted_keys) {
    const auto n = static_cast<std::uint32_t>(sorted_keys.size());
    n_ = n;
    rows_for(order_, n);
    rows_for(label_, n);
    rows_for(run_word_, n);
    rows_for(end_, n);
    rows_for(entries_, n);
    std::fill_n(rows_for(queued_, n), n, std::uint8_t{0});
    // A pass queues a class at most once and moves an atom at most once.
    rows_for(examine_, n);
    rows_for(changed_, n);
    examined_ = 0;
    // Through local pointers, as in `refine`: every store would otherwise reload the rows' addresses.
    std::uint32_t* const order = order_.data();
    std::uint32_t* const label = label_.data();
    std::uint32_t* const run_word = run_word_.data();
    std::uint32_t first = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
      const std::uint32_t a = atom_of(sorted_keys[p]);
      order[p] = a;
      if (p > 0 && sorted_keys[p] >> 32 != sorted_keys[p - 1] >> 32) close_start_class(first, p), first = p;
      label[a] = first;
      run_word[a] = run_word_of(first);
    }
    close_start_class(first, n);
  }

  [[nodiscard]] bool has_ties() const noexcept { return tied_classes_ > 0; }

  // One refinement pass; returns the number of classes it added.
  //
  // The rows are read through local pointers: the build does not assume strict aliasing, so every
  // store through a row would otherwise make the compiler load the rows' addresses again.
  std::uint64_t refine() {
    const Slot* const slots = slots_.data();
    const std::uint32_t* const slot_begin = slot_begin_.data();
    const std::uint16_t* const zeros = zeros_.data();
    std::uint32_t* const order = order_.data();
    std::uint32_t* const label = label_.data();
    std::uint32_t* const run_word = run_word_.data();
    std::uint32_t* const end = end_.data();
    std::uint32_t* const changed = changed_.data();
    std::uint8_t* const queued = queued_.data();
    Entry* const entries = entries_.data();
    std::uint32_t* const examine = examine_.data();
    const std::uint32_t examined = examined_;
    std::uint64_t tied = tied_classes_;

    // Every part is built from the labels at the start of the pass, before any class splits. Each
    // is built afresh: nearly every member of an examined class has a neighbour that moved in the
    // pass before (on drug-like input about 97 in 100), so keeping the parts of the others between passes
    // spared less than marking them cost.
    for (std::uint32_t k = 0; k < examined; ++k) {
      const std::uint32_t s = examine[k];
      const std::uint32_t e = end[s];
      for (std::uint32_t p = s; p < e; ++p) {
        const std::uint32_t a = order[p];
        entries[p] = {part(slots + slot_begin[a], slots + slot_begin[a + 1], run_word, zeros[a]), a};
      }
    }
    std::uint32_t moved = 0;
    std::uint64_t added = 0;
    // A group of a split class from `first` up to `last`; the class's first group ends the class's range.
    const auto close_group = [&](std::uint32_t first, std::uint32_t last) {
      end[first] = last;
      if (last - first >= 2) {
        ++tied;
      } else {
        queued[first] = 1;
      }
    };
    for (std::uint32_t k = 0; k < examined; ++k) {
      const std::uint32_t s = examine[k];
      queued[s] = 0;
      const std::uint32_t e = end[s];
      if (e - s == 2) {
        // Half the classes examined are pairs: they stay as they are or split into two single
        // atoms, of which the one of the larger part moves.
        const Entry x = entries[s];
        const Entry y = entries[s + 1];
        if (x.key == y.key) continue;
        const bool swapped = y.key < x.key;
        const std::uint32_t up = swapped ? x.atom : y.atom;
        order[s] = swapped ? y.atom : x.atom;
        order[s + 1] = up;
        end[s] = s + 1;
        end[s + 1] = e;
        queued[s] = queued[s + 1] = 1;
        label[up] = s + 1;
        run_word[up] = run_word_of(s + 1);
        changed[moved++] = up;
        ++added;
        --tied;
        continue;
      }
      if (e - s <= k_counted_members) {
        split_by_counting(s, e, entries, order, label, run_word, end, queued, changed, moved, added, tied);
        continue;
      }
      sort_entries(entries + s, e - s);
      std::uint32_t group = s;
      for (std::uint32_t p = s; p < e; ++p) {
        const std::uint32_t a = entries[p].atom;
        order[p] = a;
        if (p > s && entries[p].key != entries[p - 1].key) {
          close_group(group, p);
          group = p;
          ++added;
        }
        if (group != s) {
          label[a] = group;
          run_word[a] = run_word_of(group);
          changed[moved++] = a;
        }
      }
      if (group != s) {
        close_group(group, e);
        --tied;  // the class was tied; its groups were counted as they closed
      }
    }
    // A pass that leaves no class tied is the last, and nothing reads what the next would examine.
    std::uint32_t queue = 0;
    for (std::uint32_t k = 0; tied != 0 && k < moved; ++k) {
      const std::uint32_t a = changed[k];
      const Slot* const row_end = slots + slot_begin[a + 1];
      // Written whether or not the class is new to the queue, and kept only if it is: which
      // neighbours' classes are queued already follows no pattern a branch could learn. The row has
      // room: fewer than n classes are tied.
      for (const Slot* s = slots + slot_begin[a]; s != row_end; ++s) {
        const std::uint32_t c = label[s->neighbor];
        examine[queue] = c;
        queue += queued[c] ^ 1U;
        queued[c] = 1;
      }
    }
    examined_ = queue;
    tied_classes_ = tied;
    return added;
  }

  // Dense ranks: 0 for the lowest class, one more for each next class.
  [[nodiscard]] std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> out(n_);
    const std::uint32_t* const order = order_.data();
    const std::uint32_t* const label = label_.data();
    std::uint32_t* const rank_of = out.data();
    std::uint32_t rank = 0;
    for (std::uint32_t p = 0; p < n_; ++p) {
      const std::uint32_t a = order[p];
      if (p > 0 && label[a] == p) ++rank;
      rank_of[a] = rank;
    }
    return out;
  }

 private:
  void close_start_class(std::uint32_t first, std::uint32_t end) {
    end_[first] = end;
    if (end - first < 2) {
      queued_[first] = 1;
      return;
    }
    ++tied_classes_;
    examine_[examined_++] = first;
  }

  // The runs of `CipParts::write`, highest label first, as the words of one key, from the
  // atom's slots [s, e).
  [[nodiscard]] static constexpr std::uint32_t run_word_of(std::uint32_t label) noexcept { return (label + 1) << 8; }

  // Two words, the larger first, by masks: the compiler made `std::max` and `std::min` a jump, and
  // which of two neighbours has the larger label follows no pattern the processor could predict.
  struct Ordered {
    std::uint32_t high, low;
  };
  [[nodiscard]] static Ordered ordered(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t flip = (a ^ b) & (0U - static_cast<std::uint32_t>(a < b));
    return {a ^ flip, b ^ flip};
  }

  [[nodiscard]] static Key part(const Slot* s, const Slot* e, const std::uint32_t* run_word, std::uint16_t zeros) {
    // (label + 1) << 8 | weight per weighed neighbour, so one label's are adjacent once sorted.
    const auto word_of = [run_word](const Slot& slot) { return run_word[slot.neighbor] | slot.weight; };
    Key key = 0;
    std::uint32_t words = 0;
    // Words come highest first. The last word is the run being built: a neighbour of its label adds
    // its weight there (the length stays below 256: 7 neighbours of weight 12 at most); no label is
    // 0, so the first neighbour always starts a run.
    const auto merge = [&key, &words](std::uint32_t word) {
      if ((static_cast<std::uint32_t>(key) & 0xFF00) == (word & 0xFF00)) {
        key += word & 0xFF;
      } else {
        key = key << 16 | word;
        ++words;
      }
    };
    if (e - s == 1) {
      key = word_of(*s);
      words = 1;
    } else if (e - s == 2) {
      // Most atoms have one or two weighed neighbours: two words are ordered and merged in place.
      const auto [high, low] = ordered(word_of(s[0]), word_of(s[1]));
      if (((high ^ low) & 0xFF00) == 0) {
        key = high + (low & 0xFF);
        words = 1;
      } else {
        key = Key{high} << 16 | low;
        words = 2;
      }
    } else if (e - s == 3) {
      // A branch point: three words ordered by exchanges, then merged.
      const auto [high, low] = ordered(word_of(s[0]), word_of(s[1]));
      const auto [middle, third] = ordered(low, word_of(s[2]));
      const auto [first, second] = ordered(high, middle);
      key = first;  // the first word always starts a run
      words = 1;
      merge(second);
      merge(third);
    } else {
      std::array<std::uint32_t, k_max_words> neighbors;  // written before read, as far as `m`, highest first
      std::size_t m = 0;
      for (; s != e; ++s) {
        const std::uint32_t word = word_of(*s);
        std::size_t j = m++;
        for (; j > 0 && neighbors[j - 1] < word; --j) neighbors[j] = neighbors[j - 1];
        neighbors[j] = word;
      }
      for (std::size_t k = 0; k < m; ++k) merge(neighbors[k]);
    }
    if (zeros != 0) key = key << 16 | zeros, ++words;
    return words == 0 ? key : key << (16 * (k_max_words - words));
  }

  // Classes of up to this many members split by counting rather than sorting.
  static constexpr std::uint32_t k_counted_members = 8;

  // Splits the class at [s, e) (3 to `k_counted_members` members, their parts in `entries`) as the
  // sort below would, without one data-dependent branch: a member's group starts after every
  // member of a smaller part, and holds every member of an equal one. The members of a group land
  // in entry order; the order within a group decides nothing, and which classes the next pass
  // examines, not their order, decides its splits.
  static void split_by_counting(std::uint32_t s, std::uint32_t e, const Entry* entries, std::uint32_t* order,
                                std::uint32_t* label, std::uint32_t* run_word, std::uint32_t* end, std::uint8_t* queued,
                                std::uint32_t* changed, std::uint32_t& moved, std::uint64_t& added,
                                std::uint64_t& tied) {
    const std::uint32_t count = e - s;
    std::uint32_t groups = 0;
    std::uint32_t tied_groups = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const Key key = entries[s + i].key;
      std::uint32_t below = 0;
      std::uint32_t same_before = 0;
      std::uint32_t same = 0;
      for (std::uint32_t j = 0; j < i; ++j) {
        const Key other = entries[s + j].key;
        below += static_cast<std::uint32_t>(other < key);
        same_before += static_cast<std::uint32_t>(other == key);
      }
      for (std::uint32_t j = i; j < count; ++j) {
        const Key other = entries[s + j].key;
        below += static_cast<std::uint32_t>(other < key);
        same += static_cast<std::uint32_t>(other == key);
      }
      same += same_before;
      const std::uint32_t a = entries[s + i].atom;
      const std::uint32_t first = s + below;
      order[first + same_before] = a;
      label[a] = first;
      run_word[a] = run_word_of(first);
      end[first] = first + same;
      queued[first] = static_cast<std::uint8_t>(same < 2);  // a tied group is queued by the moves only
      // Written moved or not, and kept only if moved; a pass moves fewer than n atoms, so the row has room.
      changed[moved] = a;
      moved += static_cast<std::uint32_t>(below != 0);  // the first group keeps its label
      const std::uint32_t leads = static_cast<std::uint32_t>(same_before == 0);
      groups += leads;
      tied_groups += leads & static_cast<std::uint32_t>(same >= 2);
    }
    // An unsplit class is one tied group: nothing added, still tied.
    added += groups - 1;
    tied += tied_groups;
    --tied;
  }

  // The order within a group decides nothing, so any sort serves.
  static void sort_entries(Entry* entries, std::size_t count) {
    if (count > 16) {
      std::sort(entries, entries + count, [](const Entry& x, const Entry& y) { return x.key < y.key; });
      return;
    }
    for (std::size_t i = 1; i < count; ++i) {
      const Entry x = entries[i];
      std::size_t j = i;
      for (; j > 0 && x.key < entries[j - 1].key; --j) entries[j] = entries[j - 1];
      entries[j] = x;
    }
  }

  std::span<const Slot> slots_;
  std::span<const std::uint32_t> slot_begin_;
  std::span<const std::uint16_t> zeros_;
  std::vector<std::uint32_t>& order_;
  std::vector<std::uint32_t>& label_;  // per atom: its class's first position
  // Per atom, its label's high bits of a run word, written with the label: a part reads one per
  // weighed neighbour, and most parts are built again every pass.
  std::vector<std::uint32_t>& run_word_;
  std::vector<std::uint32_t>& end_;      // per class, at its first position: one past its last
  std::vector<std::uint32_t>& changed_;  // the atoms a pass moved, as far as that pass's count
  // Per class, at its first position: in `examine_`, or a single atom, which no pass examines.
  std::vector<std::uint8_t>& queued_;
  std::vector<Entry>& entries_;          // per position, the examined classes' parts
  std::vector<std::uint32_t>& examine_;  // the first positions of the classes the next pass examines,
  std::uint32_t examined_ = 0;           // as far as this count
  std::uint64_t tied_classes_ = 0;
  std::uint32_t n_ = 0;  // the atoms ranked; the rows may be longer
};

}  // namespace

Result<void, AtomInvariantError> validate_cip_rank_inputs(const model::Topology& topology, const ValenceRows& valence) {
  const std::uint64_t n = topology.atom_count();
  if (valence.explicit_valence.size() != n)
    return fail(AtomInvariantError::ValenceRowCount{
        .field = "explicit_valence", .actual = valence.explicit_valence.size(), .atom_count = n});
  if (valence.implicit_hydrogens.size() != n)
    return fail(AtomInvariantError::ValenceRowCount{
        .field = "implicit_hydrogens", .actual = valence.implicit_hydrogens.size(), .atom_count = n});
  const auto atoms = topology.atoms();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (atoms[i].properties.no_implicit) continue;
    const std::int32_t h = low_byte(valence.implicit_hydrogens[i]);
    if (h < 0) return fail(AtomInvariantError::NegativeImplicitHydrogen{.atom = AtomId{i}, .value = h});
  }
  for (const model::Atom& atom : atoms) {
    if (const auto& map = atom.properties.atom_map; map && *map > k_entry_max)
      return fail(AtomInvariantError::AtomMapOutOfRange{.atom = atom.id, .map_number = *map});
    if (const auto degree = topology.adjacency().degree(atom.id); degree > k_max_neighbors)
      return fail(AtomInvariantError::TooManyNeighbors{
          .atom = atom.id, .degree = degree, .maximum_supported = k_max_neighbors});
  }
  return {};
}

namespace {

// The starting invariant of `cip_atom_invariant`; most atoms have neither an isotope nor a map
// number, and their invariant is the element's field with the "no isotope" field.
std::int32_t starting_value(const model::Atom& atom) {
  const model::AtomProperties& p = atom.properties;
  if (p.isotope || p.atom_map) return static_cast<std::int32_t>(cip_atom_invariant(atom));
  return static_cast<std::int32_t>((atom.element.atomic_number() % 128u) << 20 | 512u << 10);
}

// The first failure of the standard input checks, where the setup found one.
AtomInvariantError first_failed_check(const model::Topology& topology, const ValenceRows& valence) {
  auto checked = validate_cip_rank_inputs(topology, valence);
  QM_ASSERT(!checked);
  return std::move(checked).error();
}

// The refinement from the starting values in `ws.first_values` (one per atom; the workspace's
// lists empty), for a topology of at least one atom. With `standard` (the rows of a valid topology
// of this atom count), the setup computes the standard starting values itself and makes the atom
// checks of `validate_cip_rank_inputs` as it reads the atoms; at a failure that check names the
// first one, as it would have before the setup. Kept out of line: inlined into its two callers, the
// refinement compiled to slower code than the one shared copy.
[[gnu::noinline]] Result<std::vector<std::uint32_t>, AtomInvariantError> rank_from_first_values(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, bool seed_with_invariants,
    bool lead_may_split, std::optional<std::span<const model::QueryAtom>> query_atoms, const ValenceRows* standard,
    CipRankWorkspace& ws) {
  const std::uint64_t n = topology.atom_count();
  QM_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
  QM_ASSERT(implicit_hydrogens.size() == n);
  QM_ASSERT(!query_atoms || query_atoms->size() == n);
  std::vector<std::int32_t>& first_values = ws.first_values;
  QM_ASSERT(first_values.size() == n);
  // Without seeding the entries restart as [atomic number, first rank]: atoms tied by invariant
  // are told apart by element first. Once split that way, class members share it.
  std::span<const std::int32_t> lead;
  if (!seed_with_invariants && lead_may_split) {
    ws.lead.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) ws.lead[i] = topology.atoms()[i].element.atomic_number();
    lead = ws.lead;
  }

  // The slots are packed row by row from what `neighbors` gives each atom, so a table taken as it
  // was, unchecked, with rows for other atoms, still gives each atom its own row.
  const model::Adjacency& adjacency = topology.adjacency();
  const std::span<const model::Bond> bonds = topology.bonds();
  std::vector<Slot>& slots = ws.slots;
  rows_for(slots, adjacency.entries().size());
  std::vector<std::uint32_t>& slot_begin = ws.slot_begin;
  rows_for(slot_begin, n + 1);
  std::vector<std::uint16_t>& hydrogen_zeros = ws.hydrogen_zeros;
  rows_for(hydrogen_zeros, n);
  std::vector<std::uint64_t>& start_row = ws.start_keys;
  rows_for(start_row, n);
  const std::span<std::uint64_t> start_keys = std::span<std::uint64_t>(start_row).first(n);
  const auto atoms = topology.atoms();
  std::uint64_t most_neighbors = 0;
  std::uint32_t most_words = 0;  // of a part: its runs (at most the weighed neighbours) and the hydrogens'
  std::int32_t most_hydrogens = 0;
  std::uint32_t slot = 0;
  // Written through local pointers, as the refinement's rows are: without strict aliasing every
  // store would make the compiler load the rows' addresses again.
  Slot* const slot_row = slots.data();
  std::uint32_t* const row_begin = slot_begin.data();
  std::uint16_t* const zeros_row = hydrogen_zeros.data();
  std::uint64_t* const key_row = start_keys.data();
  std::int32_t* const value_row = first_values.data();
  // The elements met, a bit per atomic number, and whether every standard starting value is its
  // element's alone (no isotope, no map number), as most are.
  std::array<std::uint64_t, 2> elements{0, 0};
  bool by_element = standard != nullptr;
  for (std::uint64_t i = 0; i < n; ++i) {
    const model::AtomProperties& p = atoms[i].properties;
    const auto neighbors = adjacency.neighbors(AtomId{i});
    if (standard) {
      if (neighbors.size() > k_max_neighbors || (p.atom_map && *p.atom_map > k_entry_max) ||
          (!p.no_implicit && low_byte(implicit_hydrogens[i]) < 0))
        return fail(first_failed_check(topology, *standard));
      const unsigned z = atoms[i].element.atomic_number() % 128u;
      elements[z >> 6] |= std::uint64_t{1} << (z & 63);
      if (p.isotope || p.atom_map) {
        value_row[i] = static_cast<std::int32_t>(cip_atom_invariant(atoms[i]));
        by_element = false;
      } else {
        value_row[i] = static_cast<std::int32_t>(z << 20 | 512u << 10);
      }
    }
    QM_ASSERT(neighbors.size() <= k_max_neighbors);
    most_neighbors = std::max<std::uint64_t>(most_neighbors, neighbors.size());
    row_begin[i] = slot;
    for (const model::AdjacencyEntry& e : neighbors) {
      const model::Bond& bond = bonds[index(e.bond)];
      std::uint8_t weight = k_order_weights[static_cast<std::uint8_t>(bond.order)];
      if (weight == k_weighs_as_double) weight = double_bond_weight(topology, e.neighbor);
      if (weight == k_no_weight) [[unlikely]] {
        // A later atom may still fail a check that comes before this one.
        if (standard)
          if (auto r = validate_cip_rank_inputs(topology, *standard); !r) return fail(std::move(r).error());
        return fail(AtomInvariantError::UnsupportedBondOrder{.bond = bond.id, .order = bond.order});
      }
      if (weight != 0) slot_row[slot++] = Slot{static_cast<std::uint32_t>(index(e.neighbor)), weight};
    }
    const std::uint32_t weighed = slot - row_begin[i];
    std::int32_t h = 0;
    const bool explicit_query = query_atoms && (*query_atoms)[i].predicate_origin == model::PredicateOrigin::Explicit;
    if (!explicit_query) {
      h = p.explicit_hydrogens;
      if (!p.no_implicit) h += low_byte(implicit_hydrogens[i]);
      QM_ASSERT(h >= 0);
    }
    zeros_row[i] = static_cast<std::uint16_t>(h);
    most_hydrogens = std::max(most_hydrogens, h);
    most_words = std::max(most_words, weighed + (h != 0 ? 1 : 0));
  }
  row_begin[n] = slot;
  const std::span<const Slot> weighed_slots = std::span<const Slot>(slots).first(slot);

  // The sign bit flipped, so that the words sort as the values do.
  const auto start_key = [value_row](std::uint64_t i) {
    return std::uint64_t{static_cast<std::uint32_t>(value_row[i]) ^ 0x8000'0000U} << 32 | i;
  };
  if (by_element) {
    // The values rise with the atomic number, so the words in order are the atoms element by
    // element, each element's in atom order: counted and placed, with no comparison to mispredict.
    std::array<std::uint32_t, 128> next;  // written for the elements met before it is read
    const auto each_element = [&elements](auto f) {
      for (unsigned w = 0; w < 2; ++w)
        for (std::uint64_t bits = elements[w]; bits != 0; bits &= bits - 1)
          f(64 * w + static_cast<unsigned>(std::countr_zero(bits)));
    };
    each_element([&next](unsigned z) { next[z] = 0; });
    for (std::uint64_t i = 0; i < n; ++i) ++next[static_cast<std::uint32_t>(value_row[i]) >> 20];
    std::uint32_t at = 0;
    each_element([&next, &at](unsigned z) { at += std::exchange(next[z], at); });
    for (std::uint64_t i = 0; i < n; ++i)
      key_row[next[static_cast<std::uint32_t>(value_row[i]) >> 20]++] = start_key(i);
  } else if (n <= k_insertion_sorted_atoms) {
    // The words come in atom order, which mostly lists an element's atoms together: few pairs are
    // out of order, and for a small molecule moving each word into place costs less than the
    // general sort's partitions, which undo that order.
    for (std::uint64_t i = 0; i < n; ++i) key_row[i] = start_key(i);
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t key = key_row[i];
      std::size_t j = i;
      for (; j > 0 && key < key_row[j - 1]; --j) key_row[j] = key_row[j - 1];
      key_row[j] = key;
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i) key_row[i] = start_key(i);
    std::ranges::sort(start_keys);
  }
  // A lead on which the members of every starting class agree decides nothing: the first pass
  // leaves it out.
  bool lead_splits = false;
  for (std::uint32_t p = 1; p < n && !lead.empty() && !lead_splits; ++p)
    lead_splits = start_keys[p] >> 32 == start_keys[p - 1] >> 32 &&
                  lead[atom_of(start_keys[p])] != lead[atom_of(start_keys[p - 1])];
  if (!lead_splits) lead = {};

  // Inlined into each of its three uses: left to the compiler, it became one out-of-line copy per
  // partition type, which cost the ranking of the small graphs about 3% more instructions.
  const auto refine = [&](auto& partition) __attribute__((always_inline)) {
    partition.init(start_keys);
    const std::uint64_t pass_limit = n / 2;
    for (std::uint64_t pass = 0; partition.has_ties(); ++pass) {
      const std::uint64_t added = partition.refine();
      if (pass >= pass_limit || added == 0) break;
    }
    return partition.ranks();
  };
  using Narrow = SmallPartition<std::uint64_t>;
  using Wide = SmallPartition<WideKey>;
  if (lead.empty() && n <= Narrow::k_max_atoms &&
      most_hydrogens <= static_cast<std::int32_t>(Narrow::k_max_hydrogens)) {
    // Four weighed neighbours and no hydrogen (a quaternary carbon, a sulfonyl sulfur) fit the
    // 64-bit part as well as three and the hydrogens do.
    if (most_words <= Narrow::k_max_words) {
      Narrow partition(ws, weighed_slots, ws.narrow_entries);
      return refine(partition);
    }
    if (most_neighbors <= Wide::k_max_weighed) {
      Wide partition(ws, weighed_slots, ws.wide_entries);
      return refine(partition);
    }
  }
  Partition partition(n, ws, weighed_slots, lead);
  return refine(partition);
}

}  // namespace

Result<std::vector<std::uint32_t>, AtomInvariantError> iterate_cip_ranks(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
    std::span<const std::uint64_t> invariants, bool seed_with_invariants,
    std::optional<std::span<const model::QueryAtom>> query_atoms) {
  const std::uint64_t n = topology.atom_count();
  if (invariants.size() != n)
    return fail(AtomInvariantError::InvariantCount{.actual = invariants.size(), .atom_count = n});
  if (n == 0) return std::vector<std::uint32_t>{};
  const platform::ThreadScratch<CipRankWorkspace> lease(n > platform::k_kept_atoms);
  CipRankWorkspace& ws = *lease;
  ws.clear_lists();
  ws.first_values.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto value = static_cast<std::int64_t>(invariants[i]);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
      return fail(AtomInvariantError::InvariantOutOfRange{.atom = AtomId{i}, .value = value});
    ws.first_values[i] = static_cast<std::int32_t>(value);
  }
  return rank_from_first_values(topology, implicit_hydrogens, seed_with_invariants, true, query_atoms, nullptr, ws);
}

Result<std::vector<std::uint32_t>, AtomInvariantError> cip_rank_atoms(const model::Topology& topology,
                                                                      const ValenceRows& valence,
                                                                      std::optional<QueryStateView> query_state) {
  const std::uint64_t n = topology.atom_count();
  // Without a query state the atom checks are made as the refinement's setup reads the atoms, and
  // the starting invariants of `cip_starting_invariants` written straight into its own row: each
  // fits in 27 bits, so the range test of a caller's invariants has nothing to refuse.
  const bool checked_in_setup =
      !query_state && valence.explicit_valence.size() == n && valence.implicit_hydrogens.size() == n;
  if (!checked_in_setup) {
    QM_TRY_VOID(validate_cip_rank_inputs(topology, valence));
    if (query_state)
      if (auto r = model::check_query_state(query_state->atoms, query_state->bonds, topology); !r)
        return fail(AtomInvariantError::InvalidQueryState{std::move(r).error()});
  }
  const auto atoms = topology.atoms();
  if (atoms.empty()) return std::vector<std::uint32_t>{};
  const platform::ThreadScratch<CipRankWorkspace> lease(atoms.size() > platform::k_kept_atoms);
  CipRankWorkspace& ws = *lease;
  ws.clear_lists();
  ws.first_values.resize(atoms.size());
  if (!checked_in_setup)
    for (std::size_t i = 0; i < atoms.size(); ++i) ws.first_values[i] = starting_value(atoms[i]);
  std::optional<std::span<const model::QueryAtom>> query_atoms;
  if (query_state) query_atoms = query_state->atoms;
  // The invariant holds the whole atomic number (every element's is below 128), so the members of a
  // starting class share their element and the atomic-number lead could split none of them.
  static_assert(types::k_max_atomic_number < 128);
  return rank_from_first_values(topology, valence.implicit_hydrogens, false, false, query_atoms,
                                checked_in_setup ? &valence : nullptr, ws);
}

}  // namespace quillmere::core
