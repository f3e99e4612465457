// The comparison memo of a CIP digraph: validity of remembered results, and the budget they spend.
#include "cip_memo.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>
#include <iterator>

namespace quillmere::stereo {
namespace {

// A sorter is named by how many leading entries of this list it holds, so changing the order or
// the length changes the meaning of every signature.
constexpr CipRuleKind k_full_order[] = {CipRuleKind::Rule1a, CipRuleKind::Rule1b,   CipRuleKind::Rule2,
                                        CipRuleKind::Rule3,  CipRuleKind::Rule4a,   CipRuleKind::Rule4b,
                                        CipRuleKind::Rule4c, CipRuleKind::Rule5New, CipRuleKind::Rule6};

// A sorter's name leaves the top bit free for the walks' sorts by content (CipWalkShare::walk_sort).
static_assert((std::size(k_full_order) - 1) * 3 + 2 < 0x80);

// Turns a missing reference into `k_no_index`, so that stamps can compare "none" and a real
// reference with one equality test.
std::uint32_t rule6_value(const CipDigraph& g) noexcept {
  const auto reference = g.rule6_reference();
  return reference ? *reference : k_no_index;
}

}  // namespace

// The spent count and the reads being recorded are kept: a comparison in progress goes on
// recording, and the count that switches memoising on does not fall back.
void CipMemo::clear() {
  comparisons_.clear();
  sorted_.clear();
  pool_.clear();
  codes_.clear();
  // A descriptor written where walks do not expect one: none is shared from here on.
  walk_share_ = nullptr;
  // Ids stay: a code made before keeps meaning the same words.
}

// Unlike `clear`, this also drops the ids and the spent count, so the next digraph starts
// numbering its codes from 0 and must pass the comparison threshold again. The codes are gone by
// the time their ids are.
void CipMemo::reset() noexcept {
  clear();
  code_ids_.clear();
  code_words_.clear();
  reads_ = {};
  spent_ = 0;
}

// Holds right after `reset`. Reserved capacity is not looked at, so a reused memo counts as fresh
// despite its larger buffers.
bool CipMemo::fresh() const noexcept {
  const CipReads none;
  return spent_ == 0 && comparisons_.empty() && sorted_.empty() && pool_.empty() && codes_.empty() &&
         code_ids_.empty() && code_words_.empty() && walk_share_ == nullptr && reads_.nearest == none.nearest &&
         !reads_.rule6 && !reads_.walked && !reads_.overcounted;
}

// Counts reserved room rather than use. For the id table only the bucket array is included, not
// its nodes or strings.
std::size_t CipMemo::capacity_bytes() const noexcept {
  return pool_.capacity() * sizeof(std::uint32_t) + code_words_.capacity() * sizeof(std::uint64_t) +
         sorted_.capacity_bytes() + codes_.capacity_bytes() + comparisons_.capacity_bytes() +
         code_ids_.bucket_count() * sizeof(void*);
}

// Fills the digraph's empty cache slot. A spare memo is reset before it goes in, because its keys
// are built from node and edge ids of another digraph and would otherwise match unrelated ones
// here.
CipMemo& cip_memo_made(const CipDigraph& g) {
  std::unique_ptr<CipDigraphCache>& slot = g.cache();
  // What the molecule kept was a memo of this layer too.
  std::unique_ptr<CipDigraphCache> spare = g.molecule().take_spare_cache();
  if (spare) {
    static_cast<CipMemo&>(*spare).reset();
    slot = std::move(spare);
  } else {
    slot = std::make_unique<CipMemo>();
  }
  return static_cast<CipMemo&>(*slot);
}

// With a budget of 5, a cost of 4 leaves 1 and succeeds, while a cost of 5 sets the budget to 0
// and fails. A failed call does not add to the spent count.
Result<void, CipLabelerError> CipMemo::spend(CipBudget& budget, std::uint64_t cost) noexcept {
  // Comparisons made one by one each take one from the budget and fail on reading 1.
  if (budget > 0 && static_cast<std::uint64_t>(budget) <= cost) {
    budget = 0;
    return fail(CipLabelerError::MaxIterationsExceeded{});
  }
  // A budget without limit counts down from -1; it stops at a floor no labelling reaches one by one.
  constexpr CipBudget floor = std::numeric_limits<CipBudget>::min() / 2;
  // Testing against the floor first makes `budget - floor` positive before the cast to unsigned.
  // Stopping at the floor keeps the subtraction below from overflowing; away from it, -1 with a
  // cost of 10 simply becomes -11.
  if (budget <= 0 && (budget <= floor || static_cast<std::uint64_t>(budget - floor) <= cost)) {
    budget = floor;
  } else {
    budget -= static_cast<CipBudget>(cost);
  }
  // `add` saturates at 2^62, so large remembered costs cannot wrap the count round to a small
  // value.
  spent_ = add(spent_, cost);
  return {};
}

// Records how many write rounds exist now, which is also the index that the next round will have.
CipMemoStamp CipMemo::stamp(const CipReads& reads, const CipDigraph& g) const noexcept {
  return CipMemoStamp{reads, static_cast<std::uint32_t>(g.write_rounds().size()), rule6_value(g)};
}

// Suppose a result was stamped after 2 rounds and its nearest descriptor read was at distance 3.
// If the round at index 2 wrote sphere 4, the result is dropped; if it wrote sphere 2, the result
// stands. Only that first later round is looked at, which relies on the rounds after it not lying
// farther out.
bool CipMemo::holds(const CipMemoStamp& s, const CipDigraph& g) const noexcept {
  if (s.reads.walked) return false;
  const std::span<const std::int32_t> rounds = g.write_rounds();
  if (s.rounds < rounds.size() && rounds[s.rounds] >= s.reads.nearest) return false;
  return !s.reads.rule6 || s.rule6 == rule6_value(g);
}

// The pointer leads into the flat map, whose arrays move when it grows, so copy what is needed
// before remembering another comparison.
const CipMemo::Comparison* CipMemo::comparison(std::uint64_t key, const CipDigraph& g, bool counted) const {
  const Comparison* c = comparisons_.find(key);
  if (c == nullptr || (counted && c->stamp.reads.overcounted)) return nullptr;
  return holds(c->stamp, g) ? c : nullptr;
}

// The key names the node but not the side it is entered from. After re-rooting, the same node may
// have another up edge, and a sort made for the old one must not answer.
const CipMemo::Sorted* CipMemo::sorted(std::uint64_t key, const CipDigraph& g, std::uint32_t up_edge,
                                       bool counted) const {
  const Sorted* s = sorted_.find(key);
  if (s == nullptr || s->up_edge != up_edge) return nullptr;
  if (counted && s->stamp.reads.overcounted) return nullptr;
  return holds(s->stamp, g) ? s : nullptr;
}

// There is no `counted` test here as there is for sorts, since codes serve comparisons under a
// budget without limit. The up edge must still match.
const CipMemo::Code* CipMemo::code(std::uint64_t key, const CipDigraph& g, std::uint32_t up_edge) const {
  const Code* c = codes_.find(key);
  if (c == nullptr || c->up_edge != up_edge) return nullptr;
  return holds(c->stamp, g) ? c : nullptr;
}

// Ids are dense and start at 0: a first run gets 0, a different one gets 1, and the first asked
// again gets 0. Nothing is erased from these tables singly, so the size is always the next free
// id. Whole runs are compared, so a hash collision cannot merge two of them.
std::uint32_t intern_words(CipWordIds& ids, std::span<const std::uint64_t> words) {
  const std::string_view bytes(reinterpret_cast<const char*>(words.data()), words.size_bytes());
  if (const auto it = ids.find(bytes); it != ids.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(ids.size());
  ids.emplace(std::string(bytes), id);
  return id;
}

std::uint32_t CipMemo::intern(std::span<const std::uint64_t> words) { return intern_words(code_ids_, words); }

// With 10 values already in the pool and 3 edges, the shallow order takes places 10 to 12 and the
// deep order 13 to 15. Both spans must have the same length and must not point into the pool,
// which may move while it grows. Remembering a key again leaves its old run in the pool until
// `clear`.
void CipMemo::remember(std::uint64_t key, std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep,
                       Sorted s) {
  s.offset = static_cast<std::uint32_t>(pool_.size());
  s.count = static_cast<std::uint32_t>(shallow.size());
  pool_.insert(pool_.end(), shallow.begin(), shallow.end());
  pool_.insert(pool_.end(), deep.begin(), deep.end());
  sorted_.put(key, s);
}

void CipMemo::remember_made(std::uint64_t key, const CipDigraph& g, std::uint32_t node, std::uint8_t name,
                            std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep,
                            const Sorted& s) {
  remember(key, shallow, deep, s);
  if (walk_share_ && walk_share_->by_content()) walk_share_->remember_sorted(g, node, name, shallow, deep, s);
}

// On success the sort is also stored in this memo, so the next request for the same key is
// answered by `sorted` without going through the share.
bool CipMemo::sorted_from_alike(std::uint64_t key, const CipDigraph& g, std::uint32_t node, std::uint8_t name,
                                std::vector<std::uint32_t>& shallow, std::vector<std::uint32_t>& deep, Sorted& s) {
  if (!walk_share_ || !walk_share_->by_content() || !walk_share_->sorted_by_content(g, node, name, shallow, deep, s)) {
    return false;
  }
  // The share supplies only the reads, shifted to this node's distance. The round count and the
  // rule-6 value must be those of this digraph now, or `holds` would judge the entry against
  // rounds that ended before it was made.
  s.stamp = stamp(s.stamp.reads, g);
  remember(key, shallow, deep, s);
  return true;
}

// Until the threshold is reached there is no name, and without a name no key can be formed, so
// neither look-ups nor storing take place.
std::optional<std::uint8_t> memo_signature(const CipMemo& memo, const CipRule& rule,
                                           std::optional<CipSorter> sorter) noexcept {
  if (memo.spent() < k_memo_after_comparisons) return std::nullopt;
  return sorter_signature(rule, sorter);
}

// Accepts only a leading part of the full order that ends in `rule` itself, compared by address.
// Three rules whose last has reference R give (3 - 1) * 3 + 1 = 7; all nine with S give 26, the
// largest name.
std::optional<std::uint8_t> sorter_signature(const CipRule& rule, std::optional<CipSorter> sorter) noexcept {
  if (!sorter || sorter->empty() || sorter->size() > std::size(k_full_order) || sorter->back() != &rule) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < sorter->size(); ++i) {
    const CipRule& r = *(*sorter)[i];
    if (r.kind != k_full_order[i]) return std::nullopt;
    // The name has room for the last rule's reference alone, so a reference on an earlier rule
    // would make two different sorters share a name.
    if (i + 1 < sorter->size() && r.reference != CipDescriptor::NONE) return std::nullopt;
  }
  int reference = -1;
  if (rule.reference == CipDescriptor::NONE) reference = 0;
  if (rule.reference == CipDescriptor::R) reference = 1;
  if (rule.reference == CipDescriptor::S) reference = 2;
  // Any reference other than NONE, R or S has no number here and leaves the sorter unnamed.
  if (reference < 0) return std::nullopt;
  return static_cast<std::uint8_t>((sorter->size() - 1) * 3 + static_cast<std::size_t>(reference));
}

// Multiplying before each word is mixed in makes position count, so a key with its two branches
// swapped normally hashes differently. The map still compares whole keys.
std::size_t CipWalkShare::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = 0;
  for (std::uint64_t w : k) h = h * 0x9E3779B97F4A7C15ULL ^ std::hash<std::uint64_t>{}(w);
  return h;
}

// With the sphere at its maximum no node lies beyond it, so nothing is shared until `set_sphere`
// is called. Ids, walks and sorts stay, since they describe content and not node numbers.
void CipWalkShare::begin(const CipDigraph& g) {
  content_.assign(g.node_count(), k_no_index);
  sphere_ = std::numeric_limits<std::int32_t>::max();
  by_content(g, false);
}

// Stays off if the digraph has gained nodes since `begin`. The codes are dropped either way,
// because their ids belong to one digraph's memo.
void CipWalkShare::by_content(const CipDigraph& g, bool on) {
  // Content made while the auxiliary step ran is of nodes whose descriptors were final by then.
  by_content_ = on && g.node_count() == content_.size();
  codes_.clear();
}

std::optional<std::uint32_t> CipWalkShare::content_key(const CipDigraph& g, std::uint32_t node) {
  // A node made since the share began is not known; a node whose up edge is not the edge from its
  // parent is seen from elsewhere than its content describes; a node at the sphere or nearer may
  // still be written.
  if (!by_content_ || g.node_count() != content_.size()) return std::nullopt;
  const CipNode& n = g.node(node);
  // A node without a parent is refused before its first edge is looked at.
  if (n.parent == k_no_index || g.edge(n.edges.front()).end != node || n.distance <= sphere_) return std::nullopt;
  return content(g, node);
}

// Turns stored places back into this node's edges: with edges {7, 20, 21}, the places 0, 2, 1 give
// 7, 21, 20. The caller's vectors are untouched when it returns false, and the stamp gets its
// reads only, so the caller must complete it.
bool CipWalkShare::sorted_by_content(const CipDigraph& g, std::uint32_t node, std::uint8_t signature,
                                     std::vector<std::uint32_t>& shallow, std::vector<std::uint32_t>& deep,
                                     CipMemo::Sorted& costs) {
  const std::optional<std::uint32_t> key = content_key(g, node);
  if (!key) return false;
  const ContentSort* hit = sorts_.find(*key, signature, [](const ContentSort&) { return true; });
  if (!hit) return false;
  const ContentSort& s = *hit;
  const CipNodeEdges& edges = g.node(node).edges;
  if (s.count != edges.size()) return false;
  shallow.clear();
  deep.clear();
  for (std::uint32_t i = 0; i < s.count; ++i) shallow.push_back(edges[places_[s.offset + i]]);
  for (std::uint32_t i = 0; i < s.count; ++i) deep.push_back(edges[places_[s.offset + s.count + i]]);
  costs.up_edge = edges.front();
  costs.shallow_cost = s.shallow_cost;
  costs.deep_cost = s.deep_cost;
  // Distances are stored relative to the node. A nearest read of 6 made at distance 4 is kept as
  // 2, and read back at distance 7 it becomes 9.
  costs.stamp.reads = read_back(Walk{0, 0, s.reads}, g.node(node).distance);
  return true;
}

void CipWalkShare::remember_sorted(const CipDigraph& g, std::uint32_t node, std::uint8_t signature,
                                   std::span<const std::uint32_t> shallow, std::span<const std::uint32_t> deep,
                                   const CipMemo::Sorted& costs) {
  const CipMemoStamp& stamp = costs.stamp;
  // Such a sort depends on more than the content of the branch, so it could be wrong for an alike
  // node.
  if (stamp.reads.rule6 || stamp.reads.walked) return;
  const std::optional<std::uint32_t> key = content_key(g, node);
  // The first sort for a content is kept. `put` here adds an entry without replacing one, so
  // storing again would only grow the tables.
  if (!key || sorts_.find(*key, signature, [](const ContentSort&) { return true; })) return;
  const CipNodeEdges& edges = g.node(node).edges;
  if (shallow.size() != edges.size() || deep.size() != edges.size()) return;
  // The edges are a run after the up edge, so an edge's place is its distance from the run's start.
  const auto place = [&](std::uint32_t e) -> std::uint32_t {
    // With the run starting at edge 20, edge 20 has place 1 and edge 22 has place 3; place 0 is
    // left for the up edge.
    return e == edges.front() ? 0 : e - edges.first_made + 1;
  };
  ContentSort s;
  s.offset = static_cast<std::uint32_t>(places_.size());
  s.count = static_cast<std::uint32_t>(edges.size());
  for (std::uint32_t e : shallow) places_.push_back(place(e));
  for (std::uint32_t e : deep) places_.push_back(place(e));
  s.shallow_cost = costs.shallow_cost;
  s.deep_cost = costs.deep_cost;
  s.reads = kept(0, 0, stamp.reads, g.node(node).distance).reads;
  sorts_.put(*key, signature, s);
}

// The distance must match as well as the content, because a code's stamp keeps its nearest read as
// an absolute distance. The returned code still carries the up edge of the node it was made at,
// and the pointer lasts until the next code is stored.
const CipMemo::Code* CipWalkShare::code_by_content(const CipDigraph& g, std::uint32_t node, std::uint8_t signature) {
  const std::optional<std::uint32_t> key = content_key(g, node);
  if (!key) return nullptr;
  const std::int32_t distance = g.node(node).distance;
  const ContentCode* hit = codes_.find(*key, signature, [&](const ContentCode& c) { return c.distance == distance; });
  return hit ? &hit->code : nullptr;
}

// One content may occur at several distances, so entries are added side by side and told apart by
// distance on look-up.
void CipWalkShare::remember_code(const CipDigraph& g, std::uint32_t node, std::uint8_t signature,
                                 const CipMemo::Code& code) {
  if (code.stamp.reads.rule6 || code.stamp.reads.walked) return;
  const std::optional<std::uint32_t> key = content_key(g, node);
  if (!key) return;
  codes_.put(*key, signature, ContentCode{g.node(node).distance, code});
}

// Two branches get one id only if their node fields, their edges and the ids of their children
// agree in the same order; the same children in another order make a different content. Results
// are cached per node, so each branch is worked out once per `begin`.
std::uint32_t CipWalkShare::content(const CipDigraph& g, std::uint32_t node) {
  if (content_[node] != k_no_index) return content_[node];
  // Children before parents, without recursion: a branch may be as deep as the node limit.
  std::vector<std::pair<std::uint32_t, bool>> stack{{node, false}};
  std::vector<std::uint64_t> words;
  const auto children = [&](std::uint32_t n, auto&& each) {
    for (std::uint32_t e : g.node(n).edges) {
      const CipEdge& edge = g.edge(e);
      const std::uint32_t o = edge.begin == n ? edge.end : edge.begin;
      // Takes an edge only toward a node whose parent is `n`. This skips the up edge and follows
      // the digraph as built, whatever its current root.
      if (g.node(o).parent == n) each(e, o);
    }
  };
  const auto word = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  while (!stack.empty()) {
    const auto [n, ready] = stack.back();
    stack.pop_back();
    if (content_[n] != k_no_index) continue;
    if (!ready) {
      stack.emplace_back(n, true);
      children(n, [&](std::uint32_t, std::uint32_t o) {
        if (content_[o] == k_no_index) stack.emplace_back(o, false);
      });
      continue;
    }
    const CipNode& x = g.node(n);
    // Six words for the node, then four for each child, so a node with two children gives 14 words
    // and the length fixes the number of children. The mass goes in by its bits, so only identical
    // values match.
    words.assign({word(x.atom), word(x.atomic_number.num), word(x.atomic_number.den),
                  std::bit_cast<std::uint64_t>(x.mass), word(x.flags),
                  word(static_cast<std::int64_t>(x.aux_descriptor))});
    children(n, [&](std::uint32_t e, std::uint32_t o) {
      const CipEdge& edge = g.edge(e);
      words.insert(words.end(), {word(edge.bond), word(static_cast<std::int64_t>(edge.aux_descriptor)),
                                 word(content_[o]), word(std::int64_t{g.node(o).distance} - x.distance)});
    });
    content_[n] = intern_words(ids_, words);
  }
  return content_[node];
}

// Calls `content` only after every refusal has been passed, so a pair that cannot be shared costs
// no content walk.
std::optional<CipWalkShare::Key> CipWalkShare::key(const CipDigraph& g, const CipRule& rule,
                                                   std::optional<CipSorter> sorter, std::uint32_t a, std::uint32_t b,
                                                   Kind kind) {
  const std::optional<std::uint8_t> signature = sorter_signature(rule, sorter);
  if (!signature) return std::nullopt;
  // The digraph was expanded throughout when the share began; a node made since is not known here.
  if (g.node_count() != content_.size()) return std::nullopt;
  const std::uint32_t root = g.current_root();
  const CipNode& r = g.node(root);
  const std::uint32_t na = g.edge(a).end;
  const std::uint32_t nb = g.edge(b).end;
  for (std::uint32_t n : {na, nb}) {
    // A branch toward the old root is the copy's own; a branch at the sphere may still be written.
    if (g.edge(n == na ? a : b).begin != root || g.node(n).parent != root || g.node(n).distance <= sphere_) {
      return std::nullopt;
    }
  }
  const std::int32_t da = g.node(na).distance - r.distance;
  const std::int32_t db = g.node(nb).distance - r.distance;
  // Each distance gets 16 bits of the key's third word; a value outside that range would spill
  // into its neighbour.
  if (da < 0 || da > 0xFFFF || db < 0 || db > 0xFFFF) return std::nullopt;
  const auto offset = [](std::int32_t d) { return static_cast<std::uint64_t>(d); };
  // The third word holds the signature in bits 0 to 7, the two distances from bits 8 and 24, and
  // the kind from bit 40. The branches are not put in order, so (a, b) and (b, a) are separate
  // keys.
  return Key{content(g, na), content(g, nb),
             std::uint64_t{*signature} | offset(da) << 8 | offset(db) << 24 | static_cast<std::uint64_t>(kind) << 40};
}

// A walk that may have counted too much is withheld under a limited budget, where its cost could
// exhaust the budget at the wrong step.
const CipWalkShare::Walk* CipWalkShare::find(const Key& key, bool counted) const {
  const auto it = walks_.find(key);
  if (it == walks_.end()) return nullptr;
  if (counted && it->second.reads.overcounted) return nullptr;
  return &it->second;
}

namespace {
// Two ids of 26 bits leave 12 bits of a comparison key for the signature and the root flag.
constexpr std::uint32_t k_key_id_limit = std::uint32_t{1} << 26;
}  // namespace

std::optional<std::uint64_t> comparison_key(const CipDigraph& g, std::uint32_t a, std::uint32_t b,
                                            std::uint8_t signature) noexcept {
  // Only two edges out of one node are remembered: their branches are then what they were.
  if (a >= k_key_id_limit || b >= k_key_id_limit || g.edge(a).begin != g.edge(b).begin) return std::nullopt;
  // Rules 4b and 5 compare ligands of the current root otherwise than other branches.
  const bool at_root = g.edge(a).begin == g.current_root();
  // Edge `a` fills bits 38 to 63, `b` bits 12 to 37, the signature bits 1 to 8, and the root flag
  // bit 0. Bits 9 to 11 stay zero, so no key equals the all-ones value that marks an empty slot in
  // the flat map.
  return (std::uint64_t{a} << 38) | (std::uint64_t{b} << 12) | (std::uint64_t{signature} << 1) | (at_root ? 1u : 0u);
}

// The low byte holds the sorter and the kind, which is how `PerNode` splits the key again. Node 5
// with signature 7 gives 1294 for a sphere sort and 1295 for a walk. The signature must stay below
// 128 to fit.
std::optional<std::uint64_t> sorted_key(std::uint32_t node, std::uint8_t signature, CipMemo::SortKind kind) noexcept {
  if (node >= k_key_id_limit) return std::nullopt;
  return (std::uint64_t{node} << 8) | (std::uint64_t{signature} << 1) | static_cast<std::uint64_t>(kind);
}

// Relies on edges pointing away from the current root, so that the one ending at `n` comes from
// the root's side. After re-rooting it need not be the node's first edge, hence the search.
std::uint32_t up_edge_of(const CipDigraph& g, std::uint32_t n) noexcept {
  if (n == g.current_root()) return k_no_index;
  for (std::uint32_t e : g.node(n).edges) {
    if (g.edge(e).end == n) return e;
  }
  return k_no_index;
}

}  // namespace quillmere::stereo
