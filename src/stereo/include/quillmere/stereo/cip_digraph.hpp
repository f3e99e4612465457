// The hierarchical digraph of CIP ranking: lazily expanded branches from one root atom, with
// duplicate nodes for ring closures and multiple bonds and leaf nodes for hydrogens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/stereo.gen.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/stereo/cip_descriptor.hpp"

namespace quillmere::stereo {

using errors::CipLabelerError;

inline constexpr std::uint32_t k_no_index = 0xFFFFFFFFu;
inline constexpr std::uint64_t k_digraph_node_limit = 100000;

/// A rational atomic number; the denominator is always positive.
struct Fraction {
  std::int32_t num = 0;
  std::int32_t den = 1;
  friend bool operator==(const Fraction&, const Fraction&) = default;
};

struct CipNode;
struct CipEdge;

/// What a layer above keeps with a digraph while it lives (the comparisons made on it), held by the
/// digraph and given back with its storage without the digraph knowing what it holds.
class CipDigraphCache {
 public:
  CipDigraphCache() = default;
  CipDigraphCache(const CipDigraphCache&) = delete;
  CipDigraphCache& operator=(const CipDigraphCache&) = delete;
  virtual ~CipDigraphCache() = default;
  /// The bytes it holds room for: of two given back, the larger is kept for the next digraph.
  [[nodiscard]] virtual std::size_t capacity_bytes() const noexcept = 0;
  /// The digraph changed otherwise than by a round of descriptor writes: whatever was read from it
  /// may differ now.
  virtual void forget() noexcept = 0;
};

/// The tables one labelling call derives from its molecule, each filled on first use and shared by
/// every digraph of the call. A failure is returned to the request and leaves the table empty.
class CipMolecule {
 public:
  explicit CipMolecule(const model::Topology& topology) noexcept;
  CipMolecule(const CipMolecule&) = delete;
  CipMolecule& operator=(const CipMolecule&) = delete;
  ~CipMolecule();

  [[nodiscard]] const model::Topology& topology() const noexcept { return *topology_; }
  [[nodiscard]] Result<bool, CipLabelerError> in_ring(std::uint32_t bond);
  /// The integer order of a bond in a Kekule form of the molecule.
  [[nodiscard]] Result<int, CipLabelerError> kekule_order(std::uint32_t bond);
  [[nodiscard]] Result<std::int32_t, CipLabelerError> implicit_hydrogens(std::uint32_t atom);
  /// The averaged atomic number of a mancude ring atom; other atoms have their own over 1.
  [[nodiscard]] Result<Fraction, CipLabelerError> fraction(std::uint32_t atom);
  /// The standard mass of hydrogen, looked up once.
  [[nodiscard]] double hydrogen_mass();
  /// Scratch rows of one entry per atom, made once per call and handed back as they were lent (all
  /// zero), so that no digraph or configuration needs a row of the molecule's size of its own.
  [[nodiscard]] std::vector<std::int32_t>& path_marks();
  [[nodiscard]] std::vector<std::uint32_t>& atom_ranks();
  /// One flag per bond: 1 for a bond on a cycle of the graph (not a bridge), found once per call.
  [[nodiscard]] const std::vector<std::uint8_t>& cycle_bonds();
  /// The storage of a digraph given back (emptied, its capacity kept), for the next digraph of the
  /// call to grow into: a labelling makes and gives back a digraph per configuration and pass, and
  /// storage returned to the system between them is faulted in again page by page.
  void keep_storage(std::vector<CipNode>& nodes, std::vector<CipEdge>& edges,
                    std::unique_ptr<CipDigraphCache> cache) noexcept;
  /// Swaps the storage kept into these, which must hold nothing yet (a digraph's first expansion).
  void lend_storage(std::vector<CipNode>& nodes, std::vector<CipEdge>& edges) noexcept;
  /// The cache a digraph gave back, as it left it, for the layer that made it to start afresh; none
  /// when nothing was given back.
  [[nodiscard]] std::unique_ptr<CipDigraphCache> take_spare_cache() noexcept { return std::move(spare_cache_); }
  /// The slot of what the layer above keeps for every digraph of the call; empty until it puts
  /// something there.
  [[nodiscard]] std::unique_ptr<CipDigraphCache>& call_cache() const noexcept { return call_cache_; }

 private:
  Result<void, CipLabelerError> fill_rings();
  Result<void, CipLabelerError> fill_kekule();
  Result<void, CipLabelerError> fill_hydrogens();
  Result<void, CipLabelerError> fill_fractions();

  const model::Topology* topology_;
  std::vector<std::uint8_t> ring_bonds_;
  std::vector<std::int8_t> kekule_orders_;
  std::vector<types::BondOrder> kekule_source_orders_;
  std::vector<std::int32_t> implicit_hydrogens_;
  std::vector<Fraction> fractions_;
  bool rings_done_ = false, kekule_done_ = false, hydrogens_done_ = false, fractions_done_ = false;
  std::optional<double> hydrogen_mass_;
  std::vector<std::int32_t> path_marks_;
  std::vector<std::uint32_t> atom_ranks_;
  std::vector<std::uint8_t> cycle_bonds_;
  bool cycle_bonds_done_ = false;
  std::vector<CipNode> spare_nodes_;
  std::vector<CipEdge> spare_edges_;
  std::unique_ptr<CipDigraphCache> spare_cache_;
  mutable std::unique_ptr<CipDigraphCache> call_cache_;
};

enum CipNodeFlag : std::uint8_t {
  k_node_expanded = 1,
  k_node_ring_duplicate = 2,
  k_node_bond_duplicate = 4,
  k_node_implicit_hydrogen = 8,
};

/// Every edge touching a node, in the order it gained them: the edge from its parent, made with the
/// node (none for the root), then the edges its expansion made. Expansion makes a node's edges one
/// after another, so they are a run of ids and a node needs no list of its own.
class CipNodeEdges {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::uint32_t;
    iterator() noexcept = default;
    iterator(const CipNodeEdges* of, std::uint32_t at) noexcept : of_(of), at_(at) {}
    std::uint32_t operator*() const noexcept { return (*of_)[at_]; }
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator was = *this;
      ++at_;
      return was;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    const CipNodeEdges* of_ = nullptr;
    std::uint32_t at_ = 0;
  };

  [[nodiscard]] std::size_t size() const noexcept { return (parent_edge != k_no_index ? 1u : 0u) + made_count; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::uint32_t operator[](std::size_t i) const noexcept {
    if (parent_edge == k_no_index) return first_made + static_cast<std::uint32_t>(i);
    return i == 0 ? parent_edge : first_made + static_cast<std::uint32_t>(i - 1);
  }
  [[nodiscard]] std::uint32_t front() const noexcept { return (*this)[0]; }
  [[nodiscard]] iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] iterator end() const noexcept { return {this, static_cast<std::uint32_t>(size())}; }
  [[nodiscard]] std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

  std::uint32_t parent_edge = k_no_index;
  std::uint32_t first_made = 0;
  std::uint32_t made_count = 0;
};

struct CipNode {
  std::uint32_t atom = k_no_index;    // none only for hydrogen leaves
  std::uint32_t parent = k_no_index;  // the node this one was made below; none for the root
  CipNodeEdges edges;                 // every edge touching the node; a non-root node's first is its up edge
  Fraction atomic_number{};
  double mass = 0.0;
  std::int32_t distance = 0;
  std::uint8_t flags = 0;
  CipDescriptor aux_descriptor = CipDescriptor::NONE;

  [[nodiscard]] bool has_atom() const noexcept { return atom != k_no_index; }
  [[nodiscard]] bool is_duplicate() const noexcept {
    return (flags & (k_node_ring_duplicate | k_node_bond_duplicate)) != 0;
  }
  /// Ordinary nodes stand for an atom on a simple path; duplicates and hydrogens are leaves.
  [[nodiscard]] bool is_ordinary() const noexcept {
    return (flags & (k_node_ring_duplicate | k_node_bond_duplicate | k_node_implicit_hydrogen)) == 0;
  }
};

struct CipEdge {
  std::uint32_t bond = k_no_index;  // none on the edge to a hydrogen leaf
  std::uint32_t begin = 0;          // nearer the current root
  std::uint32_t end = 0;
  CipDescriptor aux_descriptor = CipDescriptor::NONE;
};

/// One digraph per stereo configuration. It never changes the molecule; it only grows.
class CipDigraph {
 public:
  CipDigraph(CipDigraph&&) noexcept;
  CipDigraph& operator=(CipDigraph&&) noexcept;
  ~CipDigraph();

  /// A digraph rooted at `root_atom`. `AtomIndexOutOfRange` when the atom is not in the topology.
  [[nodiscard]] static Result<CipDigraph, CipLabelerError> make(CipMolecule& molecule, std::uint64_t root_atom,
                                                                bool duplicate_root_bonds);

  /// The node's edges, up edge included, expanding the node first when it has not been.
  /// `TooManyNodes` once the digraph holds the node limit, and the molecule table errors.
  [[nodiscard]] Result<std::vector<std::uint32_t>, CipLabelerError> node_edges(std::uint32_t node);
  /// The same into `out`, whose storage is kept.
  [[nodiscard]] Result<void, CipLabelerError> node_edges(std::uint32_t node, std::vector<std::uint32_t>& out);
  /// Makes `node` the current root: the edges on its path to the old root turn round.
  [[nodiscard]] Result<void, CipLabelerError> change_root(std::uint32_t node);

  [[nodiscard]] const CipNode& node(std::uint32_t n) const noexcept { return nodes_[n]; }
  /// A node or edge to change by hand: the cache forgets what it read.
  [[nodiscard]] CipNode& mutable_node(std::uint32_t n) noexcept;
  [[nodiscard]] const CipEdge& edge(std::uint32_t e) const noexcept { return edges_[e]; }
  [[nodiscard]] CipEdge& mutable_edge(std::uint32_t e) noexcept;
  /// Sets the auxiliary descriptors of some nodes at once, as the auxiliary step does sphere by
  /// sphere: a round of writes when every node is an ordinary one; otherwise the cache forgets what
  /// it read.
  void set_aux_descriptors(std::span<const std::pair<std::uint32_t, CipDescriptor>> descriptors);
  /// Per round of descriptor writes so far, the farthest sphere written in it or since.
  [[nodiscard]] std::span<const std::int32_t> write_rounds() const noexcept { return farthest_since_; }
  /// Gives back the nodes, edges and cache while nothing reads the digraph (its configuration
  /// decided, or waiting for its turn in the second pass); only `topology()`, `molecule()` and
  /// `rebuild()` stay usable.
  void release() noexcept;
  /// Starts again from the root alone, as `make` left it (after `release` too).
  [[nodiscard]] Result<void, CipLabelerError> rebuild();
  /// The slot of what the layer above keeps with this digraph; empty until it puts something there.
  [[nodiscard]] std::unique_ptr<CipDigraphCache>& cache() const noexcept { return cache_; }
  [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
  [[nodiscard]] std::size_t edge_count() const noexcept { return edges_.size(); }
  [[nodiscard]] std::uint32_t current_root() const noexcept { return current_root_; }
  /// Whether the root's multiple bonds make duplicates below it and its neighbours.
  [[nodiscard]] bool duplicates_root_bonds() const noexcept { return duplicate_root_bonds_; }
  [[nodiscard]] CipMolecule& molecule() const noexcept { return *molecule_; }
  [[nodiscard]] const model::Topology& topology() const noexcept { return molecule_->topology(); }
  [[nodiscard]] std::optional<std::uint32_t> rule6_reference() const noexcept { return rule6_reference_; }
  /// `AtomIndexOutOfRange` for an atom outside the topology; none clears the reference.
  [[nodiscard]] Result<void, CipLabelerError> set_rule6_reference(std::optional<std::uint32_t> atom);

  /// The first edge of `edges` joining two non-duplicate nodes of atoms `a` and `b`.
  [[nodiscard]] std::optional<std::uint32_t> find_bond_edge(const std::vector<std::uint32_t>& edges, std::uint32_t a,
                                                            std::uint32_t b) const;
  /// Drops every edge whose nodes carry atoms `a` and `b`, keeping the order of the rest.
  void remove_bond_edges(std::vector<std::uint32_t>& edges, std::uint32_t a, std::uint32_t b) const;
  /// Drops every edge touching a duplicate or hydrogen node, keeping the order of the rest.
  void remove_duplicate_and_hydrogen_edges(std::vector<std::uint32_t>& edges) const;

 private:
  CipDigraph(CipMolecule& molecule, bool duplicate_root_bonds);
  Result<void, CipLabelerError> expand(std::uint32_t node);
  void add_edge(std::uint32_t begin, std::uint32_t bond, std::uint32_t end);
  Result<std::uint32_t, CipLabelerError> add_ordinary(std::uint32_t parent, std::uint32_t atom, std::int32_t distance);
  Result<void, CipLabelerError> add_bond_duplicates(std::uint32_t parent, std::uint32_t bond, std::uint32_t other,
                                                    int count);
  std::uint32_t add_duplicate(std::uint32_t parent, std::uint32_t bond, std::uint32_t atom, std::uint8_t flag,
                              Fraction atomic_number);

  CipMolecule* molecule_;
  bool duplicate_root_bonds_;
  std::uint64_t root_atom_ = 0;
  std::vector<CipNode> nodes_;
  std::vector<CipEdge> edges_;
  std::uint32_t current_root_ = 0;
  std::optional<std::uint32_t> rule6_reference_;
  std::vector<std::int32_t> farthest_since_;
  mutable std::unique_ptr<CipDigraphCache> cache_;
};

/// The id of a node's atom in 32 bits; hydrogen leaves give all bits set.
[[nodiscard]] std::uint32_t node_atom_index(const CipNode& node) noexcept;

}  // namespace quillmere::stereo
