// What one CIP digraph remembers of the comparisons made on it: hierarchical comparisons of two
// branches and the sorted edge lists of nodes, each with what it read, so that a comparison asked
// again (by another sort, sphere, rule or pass) is answered without walking the branches again.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmere/stereo/cip_digraph.hpp"
#include "quillmere/stereo/cip_rules.hpp"

namespace quillmere::stereo {

/// What a comparison read beyond the fixed shape of its branches.
struct CipReads {
  std::int32_t nearest = std::numeric_limits<std::int32_t>::max();  // nearest sphere whose node descriptor was read
  bool rule6 = false;                                               // the rule-6 reference was read
  // The branches were walked for descriptor pairs; such a walk skips the nodes found terminal by then,
  // so it depends on what earlier work expanded and is never answered from the memo.
  bool walked = false;
  // The budget counted may exceed what the comparisons made one by one spend (a tied branch passed
  // over whole in a comparison decided further on); good only where the budget has no limit.
  bool overcounted = false;

  void merge(const CipReads& o) noexcept {
    nearest = o.nearest < nearest ? o.nearest : nearest;
    rule6 = rule6 || o.rule6;
    walked = walked || o.walked;
    overcounted = overcounted || o.overcounted;
  }
};

class CipWalkShare;

/// Values by a 64-bit key in one open-addressed array (linear probing, no erasure): a look-up
/// probes the dense keys and reads one value, where a node-based map divides by its bucket count
/// and follows two pointers to the node. `clear` keeps the arrays for the next digraph to fill.
template <class V>
class CipFlatMap {
 public:
  [[nodiscard]] const V* find(std::uint64_t key) const noexcept {
    if (size_ == 0 || key == k_empty) return nullptr;
    for (std::size_t i = slot(key);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == k_empty) return nullptr;
    }
  }
  void put(std::uint64_t key, const V& value) {
    if (key == k_empty) return;  // no memo key is; a result not kept is made again
    if ((size_ + 1) * 4 > keys_.size() * 3) grow();
    std::size_t i = slot(key);
    for (; keys_[i] != k_empty; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == key) {
        values_[i] = value;
        return;
      }
    }
    keys_[i] = key;
    values_[i] = value;
    ++size_;
  }
  void clear() noexcept {
    if (size_ != 0) std::fill(keys_.begin(), keys_.end(), k_empty);
    size_ = 0;
  }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t capacity_bytes() const noexcept {
    return keys_.capacity() * sizeof(std::uint64_t) + values_.capacity() * sizeof(V);
  }
  void swap(CipFlatMap& other) noexcept {
    keys_.swap(other.keys_);
    values_.swap(other.values_);
    std::swap(size_, other.size_);
    std::swap(shift_, other.shift_);
  }

 private:
  static constexpr std::uint64_t k_empty = ~std::uint64_t{0};
  [[nodiscard]] std::size_t slot(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<V> values = std::move(values_);
    const std::size_t capacity = keys.empty() ? 64 : keys.size() * 2;
    keys_.assign(capacity, k_empty);
    values_.assign(capacity, V{});
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != k_empty) put(keys[i], values[i]);
    }
  }

  std::vector<std::uint64_t> keys_;  // a power of two long, or empty
  std::vector<V> values_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

/// Ids for runs of words, looked up without copying the run (a copy is made only for a new one).
struct CipWordsHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view bytes) const noexcept { return std::hash<std::string_view>{}(bytes); }
};
using CipWordIds = std::unordered_map<std::string, std::uint32_t, CipWordsHash, std::equal_to<>>;
/// The id of `words` in `ids`: a new one, the next, when they are not there yet.
[[nodiscard]] std::uint32_t intern_words(CipWordIds& ids, std::span<const std::uint64_t> words);

/// The digraph's state when a remembered result was made, to tell whether it still holds.
struct CipMemoStamp {
  CipReads reads;
  std::uint32_t rounds = 0;  // rounds of descriptor writes so far
  std::uint32_t rule6 = k_no_index;
};

/// A remembered result holds while no descriptor it read was written since and the rule-6 reference
/// it read is unchanged. Re-rooting cannot change it: a branch seen through an edge pointing away
/// from the current root holds the same nodes, in the same direction, wherever the root is on the
/// near side of that edge (a comparison is remembered by the edges it compared, a sort by the node
/// and the edge into it, and both are asked for only in that position). The budget a remembered comparison spent is
/// spent again, to the same effect, when it is answered from here: the labels, the errors and the step that exhausts a
/// budget stay those of the comparisons made one by one.
///
/// Under a budget without limit a hierarchical comparison also passes over a pair of tied branches
/// whole when their branch codes are equal: the code of a branch is made of what the comparison
/// reads at its node (its edges in both sorted orders, each end as the rule sees it) and the codes
/// of the branches below, so branches of equal code tie in every sphere. Only branches already
/// expanded and sorted throughout have a code, so passing over them expands nothing the
/// comparison would not have.
class CipMemo final : public CipDigraphCache {
 public:
  struct Comparison {
    int result = 0;
    std::uint64_t cost = 0;  // hierarchical comparisons made, itself included
    CipMemoStamp stamp;
  };
  /// A node's edges sorted by one sorter: shallowly then deeply (a sphere of a hierarchical
  /// comparison), or deeply from their own order (a walk for descriptor pairs).
  struct Sorted {
    std::uint32_t offset = 0;  // `count` shallow-sorted edges, then `count` deep-sorted ones
    std::uint32_t count = 0;
    std::uint32_t up_edge = k_no_index;
    std::uint64_t shallow_cost = 0;
    std::uint64_t deep_cost = 0;
    CipMemoStamp stamp;
  };
  enum class SortKind : std::uint8_t { Sphere, Walk };
  /// The code of a branch under one sorter, from the edge into its node.
  struct Code {
    std::uint32_t id = 0;
    std::uint32_t up_edge = k_no_index;
    std::uint64_t cost = 0;  // the sorts of every node of the branch, its own included
    CipMemoStamp stamp;
  };

  // ---- The digraph's changes -----------------------------------------------------------------
  /// Forgets every remembered result (the digraph changed, or was changed by hand).
  void clear();
  /// Back to the state of a memo just made, its storage kept for the next digraph to grow into.
  void reset() noexcept;
  /// Nothing remembered, read or spent yet: as made.
  [[nodiscard]] bool fresh() const noexcept;
  /// The bytes its tables hold room for.
  [[nodiscard]] std::size_t capacity_bytes() const noexcept override;
  void forget() noexcept override { clear(); }
  /// Walks shared between copies of a branch while the auxiliary step runs; none otherwise.
  void share_walks(CipWalkShare* share) noexcept { walk_share_ = share; }
  [[nodiscard]] CipWalkShare* walk_share() const noexcept { return walk_share_; }

  // ---- What the comparison being made reads ---------------------------------------------------
  void read_descriptor(const CipNode& node) noexcept {
    // Only ordinary nodes ever receive a descriptor after they are made.
    if (node.is_ordinary() && node.distance < reads_.nearest) reads_.nearest = node.distance;
  }
  void read_rule6() noexcept { reads_.rule6 = true; }
  void walked() noexcept { reads_.walked = true; }
  void overcounted() noexcept { reads_.overcounted = true; }
  /// Starts a comparison's own record of reads; `close` ends it, adds it to the enclosing one and
  /// returns it.
  [[nodiscard]] CipReads open() noexcept {
    const CipReads outer = reads_;
    reads_ = {};
    return outer;
  }
  CipReads close(const CipReads& outer) noexcept {
    const CipReads mine = reads_;
    reads_ = outer;
    reads_.merge(mine);
    return mine;
  }
  void replay(const CipReads& reads) noexcept { reads_.merge(reads); }

  // ---- Budget ---------------------------------------------------------------------------------
  /// Counts one hierarchical comparison made.
  void count_one() noexcept { spent_ = add(spent_, 1); }
  [[nodiscard]] std::uint64_t spent() const noexcept { return spent_; }
  /// Spends what `cost` comparisons made one by one would: `MaxIterationsExceeded` when the budget
  /// runs out among them.
  [[nodiscard]] Result<void, CipLabelerError> spend(CipBudget& budget, std::uint64_t cost) noexcept;

  // ---- Remembered results ---------------------------------------------------------------------
  [[nodiscard]] CipMemoStamp stamp(const CipReads& reads, const CipDigraph& g) const noexcept;
  // Under a budget with a limit (`counted`), only results whose cost is exact are answered.
  [[nodiscard]] const Comparison* comparison(std::uint64_t key, const CipDigraph& g, bool counted) const;
  void remember(std::uint64_t key, const Comparison& c) { comparisons_.put(key, c); }
  /// The sort of a node whose edge from the root's side is `up_edge`.
  [[nodiscard]] const Sorted* sorted(std::uint64_t key, const CipDigraph& g, std::uint32_t up_edge, bool counted) const;
  [[nodiscard]] const Code* code(std::uint64_t key, const CipDigraph& g, std::uint32_t up_edge) const;
  void remember(std::uint64_t key, const Code& c) { codes_.put(key, c); }
  /// The same id for the same words, and only for them.
  [[nodiscard]] std::uint32_t intern(std::span<const std::uint64_t> words);
  /// The words of one branch code being made, on the memo's buffer after those of the codes being
  /// made around it (a code's words are complete before its parent's continue); given back when
  /// the code is made or found absent.
  class CodeWords {
   public:
    explicit CodeWords(CipMemo& memo) noexcept : buffer_(memo.code_words_), start_(buffer_.size()) {}
    CodeWords(const CodeWords&) = delete;
    CodeWords& operator=(const CodeWords&) = delete;
    ~CodeWords() { buffer_.resize(start_); }
    void append(std::initializer_list<std::uint64_t> w) const { buffer_.insert(buffer_.end(), w); }
    [[nodiscard]] std::span<const std::uint64_t> words() const noexcept { return std::span(buffer_).subspan(start_); }

   private:
    std::vector<std::uint64_t>& buffer_;
    std::size_t start_;
  };
  void remember(std::uint64_t key, std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep,
                Sorted s);
  /// A sort of `node` made here: kept under `key`, and offered to the walk share's sorts by content
  /// while they are on (`name`: the sorter's name there).
  void remember_made(std::uint64_t key, const CipDigraph& g, std::uint32_t node, std::uint8_t name,
                     std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep, const Sorted& s);
  /// The sort of `node` from an alike node's, while the walk share's sorts by content are on, kept
  /// under `key` as if made here; false when none answers.
  [[nodiscard]] bool sorted_from_alike(std::uint64_t key, const CipDigraph& g, std::uint32_t node, std::uint8_t name,
                                       std::vector<std::uint32_t>& shallow, std::vector<std::uint32_t>& deep,
                                       Sorted& s);
  [[nodiscard]] std::span<const std::uint32_t> shallow_of(const Sorted& s) const noexcept {
    return std::span(pool_).subspan(s.offset, s.count);
  }
  [[nodiscard]] std::span<const std::uint32_t> deep_of(const Sorted& s) const noexcept {
    return std::span(pool_).subspan(s.offset + s.count, s.count);
  }

 private:
  static std::uint64_t add(std::uint64_t x, std::uint64_t y) noexcept {
    constexpr std::uint64_t cap = std::uint64_t{1} << 62;
    return x >= cap || y >= cap - x ? cap : x + y;
  }
  [[nodiscard]] bool holds(const CipMemoStamp& s, const CipDigraph& g) const noexcept;

  /// Results remembered per node (a `sorted_key`: the node, then a byte for the sorter): each node's
  /// few entries chained from a row indexed by node, so a look-up is two reads rather than a hash
  /// probe through the buckets of a map of every node's entries. The row also says which sorters
  /// the node has entries for (the byte is the sorter, then the kind): most look-ups of a sort or
  /// code the node lacks, and the first entry of each sorter, end there without walking its chain.
  template <class V>
  class PerNode {
   public:
    [[nodiscard]] const V* find(std::uint64_t key) const noexcept {
      const std::uint64_t node = key >> 8;
      if (node >= rows_.size() || !rows_[node].may_hold(key & 0xFFu)) return nullptr;
      for (std::uint32_t i = rows_[node].head; i != k_no_index; i = link(i).next) {
        if (link(i).tag == (key & 0xFFu)) return &value(i);
      }
      return nullptr;
    }
    void put(std::uint64_t key, const V& v) {
      const std::uint64_t node = key >> 8;
      if (node >= rows_.size()) rows_.resize(node + 1);
      Row& row = rows_[node];
      for (std::uint32_t i = row.may_hold(key & 0xFFu) ? row.head : k_no_index; i != k_no_index; i = link(i).next) {
        if (link(i).tag == (key & 0xFFu)) {
          value(i) = v;
          return;
        }
      }
      if (count_ >> k_chunk_bits == chunks_.size()) chunks_.push_back(std::make_unique<Chunk>());
      link(count_) = Link{static_cast<std::uint8_t>(key & 0xFFu), row.head};
      value(count_) = v;
      row.head = count_++;
      row.add(key & 0xFFu);
    }
    /// Forgets every entry and keeps the chunks for the next to fill.
    void clear() noexcept {
      rows_.clear();
      count_ = 0;
    }
    [[nodiscard]] bool empty() const noexcept { return rows_.empty() && count_ == 0; }
    [[nodiscard]] std::size_t capacity_bytes() const noexcept {
      return rows_.capacity() * sizeof(Row) + chunks_.size() * sizeof(Chunk);
    }
    void swap(PerNode& other) noexcept {
      rows_.swap(other.rows_);
      chunks_.swap(other.chunks_);
      std::swap(count_, other.count_);
    }

   private:
    struct Row {
      std::uint32_t head = k_no_index;
      std::uint32_t sorters = 0;  // bit s for an entry of sorter s < 32, of either kind
      [[nodiscard]] bool may_hold(std::uint64_t tag) const noexcept {
        return (tag >> 1) >= 32 || (sorters >> (tag >> 1) & 1u) != 0;
      }
      void add(std::uint64_t tag) noexcept {
        if ((tag >> 1) < 32) sorters |= std::uint32_t{1} << (tag >> 1);
      }
    };
    struct Link {
      std::uint8_t tag = 0;
      std::uint32_t next = k_no_index;
    };
    // Entries go in chunks that never move: a table grown by doubling copied every entry into
    // pages faulted in afresh, and held both copies at once; a deque would give its chunks back
    // on `clear`. A chunk keeps the links apart from the values, so that a walk down a node's
    // chain reads a fifth of the bytes and mostly from cache.
    static constexpr std::uint32_t k_chunk_bits = 13;
    static constexpr std::uint32_t k_chunk = std::uint32_t{1} << k_chunk_bits;
    struct Chunk {
      std::array<Link, k_chunk> links;
      std::array<V, k_chunk> values;
    };
    [[nodiscard]] Link& link(std::uint32_t i) noexcept { return chunks_[i >> k_chunk_bits]->links[i & (k_chunk - 1)]; }
    [[nodiscard]] const Link& link(std::uint32_t i) const noexcept {
      return chunks_[i >> k_chunk_bits]->links[i & (k_chunk - 1)];
    }
    [[nodiscard]] V& value(std::uint32_t i) noexcept { return chunks_[i >> k_chunk_bits]->values[i & (k_chunk - 1)]; }
    [[nodiscard]] const V& value(std::uint32_t i) const noexcept {
      return chunks_[i >> k_chunk_bits]->values[i & (k_chunk - 1)];
    }

    std::vector<Row> rows_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::uint32_t count_ = 0;  // entries made, in chunk order
  };

  CipReads reads_;
  std::uint64_t spent_ = 0;
  CipFlatMap<Comparison> comparisons_;
  PerNode<Sorted> sorted_;
  std::vector<std::uint32_t> pool_;
  PerNode<Code> codes_;
  CipWordIds code_ids_;
  std::vector<std::uint64_t> code_words_;
  CipWalkShare* walk_share_ = nullptr;
};

/// The walks for descriptor pairs made from the current root during the auxiliary step, shared
/// between the copies of a branch the digraph holds for every path to it. By then the digraph is
/// expanded throughout and every node farther out than the sphere being labelled has its final
/// descriptor, so such a walk over two branches below the root reads nothing but what the branches
/// hold: their nodes and edges as the rules see them (atoms, bonds, flags, descriptors, distances
/// relative to the root) in their order. Two pairs of branches alike in all that give the same
/// result for the same budget, wherever in the digraph they hang.
class CipWalkShare {
 public:
  struct Walk {
    int result = 0;
    std::uint64_t cost = 0;  // hierarchical comparisons made
    CipReads reads;          // `nearest` relative to the root's distance
  };
  using Key = std::array<std::uint64_t, 3>;
  /// A walk for descriptor pairs, or a whole hierarchical comparison (a walk, then the spheres).
  enum class Kind : std::uint8_t { Walk, Hierarchical };

  /// Starts on the auxiliary step of `g`, expanded throughout: what its branches hold is made anew,
  /// the walks made on other digraphs are kept.
  void begin(const CipDigraph& g);
  /// The sphere being labelled: only nodes beyond it are read as final.
  void set_sphere(std::int32_t distance) noexcept { sphere_ = distance; }

  // ---- Sorts and codes by content, while descriptors are final ----------------------------------
  // From the auxiliary step on, every node of the digraph is expanded, and a node beyond the sphere
  // being labelled (every node, in the final labelling, which writes no descriptor) has final
  // descriptors throughout its branch. A sort of such a node, entered from its parent, reads only
  // what the branches below it hold (a sort reading the rule-6 reference is not shared): two nodes
  // of one content sort their edges into the same places, and, at the same distance from the
  // digraph's root, have the same code. Under a budget without limit what a sort spends decides
  // nothing, and nothing is left to expand, so the node count cannot move: an alike node's sort or
  // code answers for one never made here, with the same ranking.
  /// Turns that on for `g`, expanded throughout, under a budget without limit; or off.
  void by_content(const CipDigraph& g, bool on);
  [[nodiscard]] bool by_content() const noexcept { return by_content_; }
  /// The sort of `node` (entered through its up edge) by the sorter `signature` names, from an alike node.
  [[nodiscard]] bool sorted_by_content(const CipDigraph& g, std::uint32_t node, std::uint8_t signature,
                                       std::vector<std::uint32_t>& shallow, std::vector<std::uint32_t>& deep,
                                       CipMemo::Sorted& costs);
  void remember_sorted(const CipDigraph& g, std::uint32_t node, std::uint8_t signature,
                       std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep,
                       const CipMemo::Sorted& costs);
  /// The name a walk's sorter goes by among the sorts above (the memo's names stay below it).
  [[nodiscard]] static constexpr std::uint8_t walk_sort(std::uint8_t signature) noexcept {
    return static_cast<std::uint8_t>(signature | 0x80u);
  }
  /// The code of `node`'s branch from an alike node at the same distance, or none.
  [[nodiscard]] const CipMemo::Code* code_by_content(const CipDigraph& g, std::uint32_t node, std::uint8_t signature);
  void remember_code(const CipDigraph& g, std::uint32_t node, std::uint8_t signature, const CipMemo::Code& code);
  /// The key of the walk over the branches of edges `a` and `b` out of the current root; none
  /// unless both are the root's own branches, beyond the sphere, under a sorter the memo names.
  [[nodiscard]] std::optional<Key> key(const CipDigraph& g, const CipRule& rule, std::optional<CipSorter> sorter,
                                       std::uint32_t a, std::uint32_t b, Kind kind);
  /// Under a budget with a limit (`counted`), only walks whose cost is exact are answered.
  [[nodiscard]] const Walk* find(const Key& key, bool counted) const;
  void remember(const Key& key, const Walk& walk) { walks_[key] = walk; }
  /// What a walk made from a root at `root_distance` is kept as, and read back as from another.
  [[nodiscard]] static Walk kept(int result, std::uint64_t cost, CipReads reads, std::int32_t root_distance) noexcept {
    if (reads.nearest != std::numeric_limits<std::int32_t>::max()) reads.nearest -= root_distance;
    return Walk{result, cost, reads};
  }
  [[nodiscard]] static CipReads read_back(const Walk& walk, std::int32_t root_distance) noexcept {
    CipReads reads = walk.reads;
    if (reads.nearest != std::numeric_limits<std::int32_t>::max()) reads.nearest += root_distance;
    return reads;
  }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  /// The id of what the branch of `node` holds, the same for branches alike and only for them.
  std::uint32_t content(const CipDigraph& g, std::uint32_t node);

  /// The content id of `node`, when sorts and codes are shared by content and its own may be.
  [[nodiscard]] std::optional<std::uint32_t> content_key(const CipDigraph& g, std::uint32_t node);

  std::vector<std::uint32_t> content_;  // by node, once made
  CipWordIds ids_;
  std::unordered_map<Key, Walk, KeyHash> walks_;
  std::int32_t sphere_ = std::numeric_limits<std::int32_t>::max();
  // Sorts by content keep the places of the edges in the node's own order (0 the up edge) and
  // what they read relative to the node's distance, so they serve every digraph of the molecule;
  // codes are ids of one digraph's memo and are kept for that digraph only.
  struct ContentSort {
    std::uint32_t offset = 0;  // `count` shallow places, then `count` deep ones, in `places_`
    std::uint32_t count = 0;
    std::uint64_t shallow_cost = 0;
    std::uint64_t deep_cost = 0;
    CipReads reads;
  };
  struct ContentCode {
    std::int32_t distance = 0;
    CipMemo::Code code;
  };
  /// Entries by content id: each row chains its few entries and marks the sorters it holds one
  /// for (a sphere sorter's name is its bit, a walk's the bit 32 higher), so that most look-ups,
  /// of contents seen once, end at the row.
  template <class V>
  class ByContent {
   public:
    template <class Match>
    [[nodiscard]] const V* find(std::uint32_t content, std::uint8_t name, Match&& match) const noexcept {
      if (content >= rows_.size() || (rows_[content].names & bit(name)) == 0) return nullptr;
      for (std::uint32_t i = rows_[content].head; i != k_no_index; i = entries_[i].next) {
        if (entries_[i].name == name && match(entries_[i].value)) return &entries_[i].value;
      }
      return nullptr;
    }
    void put(std::uint32_t content, std::uint8_t name, const V& value) {
      if (content >= rows_.size()) rows_.resize(std::size_t{content} + 1);
      Row& row = rows_[content];
      entries_.push_back(Entry{name, row.head, value});
      row.head = static_cast<std::uint32_t>(entries_.size() - 1);
      row.names |= bit(name);
    }
    void clear() noexcept {
      rows_.clear();
      entries_.clear();
    }

   private:
    static std::uint64_t bit(std::uint8_t name) noexcept {
      return std::uint64_t{1} << ((name & 0x80u) != 0 ? 32 + (name & 0x1Fu) : (name & 0x1Fu));
    }
    struct Row {
      std::uint32_t head = k_no_index;
      std::uint64_t names = 0;
    };
    struct Entry {
      std::uint8_t name;
      std::uint32_t next;
      V value;
    };
    std::vector<Row> rows_;
    std::vector<Entry> entries_;
  };
  bool by_content_ = false;
  ByContent<ContentSort> sorts_;
  std::vector<std::uint32_t> places_;
  ByContent<ContentCode> codes_;
};

/// The comparisons already made on `g`, with what each read: made on first use (into the storage a
/// digraph of the same call gave back, when there is one); the digraph has it forget everything
/// when it changes otherwise than by a round of descriptor writes.
[[nodiscard]] CipMemo& cip_memo(const CipDigraph& g);
/// `cip_memo` for a digraph that has none yet.
[[nodiscard, gnu::cold, gnu::noinline]] CipMemo& cip_memo_made(const CipDigraph& g);

// In line: every rule that reads a descriptor asks for the memo. Only this layer puts a cache on a
// digraph, so what is there is a memo.
inline CipMemo& cip_memo(const CipDigraph& g) {
  if (CipDigraphCache* cache = g.cache().get(); cache != nullptr) [[likely]]
    return static_cast<CipMemo&>(*cache);
  return cip_memo_made(g);
}

/// A comparison's own record of reads, closed into the enclosing one however the comparison ends.
class CipReadScope {
 public:
  explicit CipReadScope(CipMemo& memo) noexcept : memo_(memo), outer_(memo.open()) {}
  CipReadScope(const CipReadScope&) = delete;
  CipReadScope& operator=(const CipReadScope&) = delete;
  ~CipReadScope() {
    if (open_) memo_.close(outer_);
  }
  CipReads close() noexcept {
    open_ = false;
    return memo_.close(outer_);
  }

 private:
  CipMemo& memo_;
  CipReads outer_;
  bool open_ = true;
};

/// A walk or comparison of two of the root's branches (`key`) answered from the share, spending the
/// budget it spent when made, or made by `make` and kept there unless it read the rule-6 reference.
template <class Make>
[[nodiscard]] Result<int, CipLabelerError> shared_or_made(CipMemo& memo, CipWalkShare& share, CipBudget& budget,
                                                          const CipWalkShare::Key& key, std::int32_t root_distance,
                                                          Make&& make) {
  if (const CipWalkShare::Walk* hit = share.find(key, budget > 0)) {
    const CipWalkShare::Walk remembered = *hit;
    QM_TRY_VOID(memo.spend(budget, remembered.cost));
    memo.replay(CipWalkShare::read_back(remembered, root_distance));
    return remembered.result;
  }
  const std::uint64_t before = memo.spent();
  CipReadScope scope(memo);
  Result<int, CipLabelerError> c = make();
  const CipReads reads = scope.close();
  if (c && !reads.rule6) share.remember(key, CipWalkShare::kept(*c, memo.spent() - before, reads, root_distance));
  return c;
}

/// A digraph is memoised once this many hierarchical comparisons have been made on it: below, walking
/// the branches again costs less than remembering them, and most molecules' labelling stays there.
/// The count only grows, so from then on every comparison on the digraph may be remembered.
inline constexpr std::uint64_t k_memo_after_comparisons = 256;

/// How the memo names a sorter on `g`: the number of rules of the full order it holds and the
/// reference of its last rule. Sorters of another shape (a rule alone, rules in another order), and
/// any sorter on a digraph before `k_memo_after_comparisons`, are not memoised.
[[nodiscard]] std::optional<std::uint8_t> memo_signature(const CipMemo& memo, const CipRule& rule,
                                                         std::optional<CipSorter> sorter) noexcept;
/// The same name whatever the comparisons made so far.
[[nodiscard]] std::optional<std::uint8_t> sorter_signature(const CipRule& rule,
                                                           std::optional<CipSorter> sorter) noexcept;

/// A node's descriptor, as a comparison reads it.
[[nodiscard]] inline CipDescriptor read_node_descriptor(CipMemo& memo, const CipNode& node) noexcept {
  memo.read_descriptor(node);
  return node.aux_descriptor;
}
[[nodiscard]] inline CipDescriptor read_node_descriptor(CipDigraph& g, std::uint32_t n) {
  return read_node_descriptor(cip_memo(g), g.node(n));
}

/// The edge into `n` from the current root's side; none for the current root.
[[nodiscard]] std::uint32_t up_edge_of(const CipDigraph& g, std::uint32_t n) noexcept;

/// Memo keys, absent for ids beyond what a key holds (far beyond the node limit).
[[nodiscard]] std::optional<std::uint64_t> comparison_key(const CipDigraph& g, std::uint32_t a, std::uint32_t b,
                                                          std::uint8_t signature) noexcept;
[[nodiscard]] std::optional<std::uint64_t> sorted_key(std::uint32_t node, std::uint8_t signature,
                                                      CipMemo::SortKind kind) noexcept;

}  // namespace quillmere::stereo
