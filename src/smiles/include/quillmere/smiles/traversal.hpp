// Canonical depth-first traversal: the order in which one fragment's atoms and bonds are written,
// its ring closures and ring labels, and where branches open and close.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/write.hpp"  // RandomState

namespace quillmere::core {
struct ValenceRows;    // quillmere/core/graph/valence.hpp
class SourceRingInfo;  // quillmere/core/rings/ring_info.hpp
}  // namespace quillmere::core

namespace quillmere::smiles {

enum class TraversalEntryKind : std::uint8_t {
  Atom = 0,         // write the atom's token
  Bond = 1,         // write the bond's symbol, leaving `atom`
  RingClosure = 2,  // write ring label `number`
  BranchOpen = 3,   // "(": `number` is the child's place among its parent's sorted candidates
  BranchClose = 4,  // ")"
};

/// One element of the traversal stack. Without default member values it is a trivial type, so a
/// pass's entries reach the stack as one block copy; `{}` still gives an Atom entry of zeros.
struct TraversalStackEntry {
  TraversalEntryKind kind;
  std::uint32_t number;
  AtomId atom;
  BondId bond;

  friend bool operator==(const TraversalStackEntry&, const TraversalStackEntry&) = default;
};

/// Per-atom lists of bonds stored in one array: atom a's list starts at the start of its adjacency
/// row and holds at most its degree entries.
struct AtomBondLists {
  std::vector<std::uint32_t> begin;  // atom count + 1 entries: the adjacency's row starts
  std::vector<std::uint32_t> size;
  std::vector<BondId> bonds;

  void reset(const model::Adjacency& adjacency);
  [[nodiscard]] std::span<const BondId> of(AtomId a) const noexcept {
    return {bonds.data() + begin[index(a)], size[index(a)]};
  }
  void push(AtomId a, BondId b) noexcept { bonds[begin[index(a)] + size[index(a)]++] = b; }
  void clear(AtomId a) noexcept { size[index(a)] = 0; }
};

/// What both passes share for one fragment.
struct TraversalInputs {
  std::span<const std::uint32_t> ranks;           // one per atom: orders neighbours
  std::span<const std::uint8_t> ring_flags;       // one per bond: 1 on a cycle
  std::span<const std::uint8_t> bonds_in_play{};  // optional: 0 leaves a bond out
  std::span<const std::string> bond_symbols{};    // optional: replaces the order in ring keys
  RandomState* random = nullptr;                  // draws keys instead of ranks
  // Optional, two per bond (the bond seen from its begin atom, then from its end atom): the keys of
  // a walk that is not the canonical one, in place of those of the ranks; closures keep theirs.
  std::span<const std::int32_t> order_keys{};
};

/// Where the first pass of `traverse_fragment` left each atom's sorted candidates: the range in
/// its list table, the bond it came in by and the fragment it was entered in (an older number is a
/// stale row). Kept for the whole write, so that no fragment sizes a table to the whole molecule.
struct FirstPassLists {
  struct Row {
    std::uint32_t begin, end, incoming, fragment;
  };
  std::vector<Row> rows;
  std::uint32_t fragment = 0;
};

/// The state the second pass fills; reset it per fragment with `start_fragment`.
struct TraversalState {
  std::vector<std::uint8_t> colors;                    // 0 white, 1 grey, 2 black
  AtomBondLists ring_closures;                         // from the first pass
  AtomBondLists bond_order;                            // per atom: its bonds in written order
  std::vector<std::optional<std::uint32_t>> ring_ids;  // per bond: its ring label
  std::vector<std::uint8_t> ring_closure_opened;       // per bond: opened a ring label
  std::vector<std::uint8_t> ring_slots;                // 1024: 1 = label slot free
  std::uint32_t ring_slots_taken = 0;                  // no slot at or past this was taken since `reset`
  std::vector<TraversalStackEntry> stack;
  std::vector<std::uint8_t> seen;  // scratch of the stack pass that sorts its lists: sized there, 0 between visits
  FirstPassLists first_lists;      // scratch of `traverse_fragment`, left alone by `reset`
  bool with_bond_order = true;     // false: `bond_order` is left empty, for a caller that never reads it
  // The passes' own tables, made by the first pass that needs them and left alone by `reset`: they
  // are sized to the whole molecule, so they stay for all its fragments rather than being made
  // again for each.
  std::unique_ptr<void, void (*)(void*) noexcept> pass_tables{nullptr, nullptr};

  /// Sizes every table but `seen` for the topology; colours white, no rings, every slot free, empty stack.
  void reset(const model::Topology& topology, bool bond_order = true);
};

/// One byte per bond: 1 when the bond lies on a cycle of the graph without hydrogen, dative and
/// zero-order bonds.
[[nodiscard]] std::vector<std::uint8_t> ring_bond_flags(const model::Topology& topology);
/// The same flags into `flags`, resized to the bond count, for a caller that keeps the row.
void ring_bond_flags(const model::Topology& topology, std::vector<std::uint8_t>& flags);

/// First pass from `start`: fills `ring_closures` with each atom's ring-closure bonds and colours
/// every reached atom black in `colors` (a copy the caller drops).
[[nodiscard]] Result<void, errors::SmilesWriteError> find_ring_closures(const model::Topology& topology,
                                                                        const TraversalInputs& in, AtomId start,
                                                                        std::vector<std::uint8_t>& colors,
                                                                        AtomBondLists& ring_closures);

/// Second pass from `start`: appends the fragment's entries to `state.stack`, gives ring-closure
/// bonds their labels and records each atom's bond order. Only white atoms are entered. Fails with
/// `TraversalTooManyOpenRings` past 1024 open rings, `WriterNumeric` for an unreadable stored label,
/// `Model` for a ring-closure bond that does not touch its atom, and `AtomProperty` for an entered
/// atom whose computed list is not a list of texts. The topology is only read.
[[nodiscard]] Result<void, errors::SmilesWriteError> build_traversal_stack(const model::Topology& working,
                                                                           const TraversalInputs& in, AtomId start,
                                                                           TraversalState& state);

struct StackStereoWorkspace;  // the writer's own tables

/// Third step of the traversal for writers outside this library: brings the working copy's chiral
/// tags, ring and group stereo and bond directions into the form the written order of one
/// fragment's stack needs, as the SMILES writer does. Atoms whose chirality cannot be written get
/// "_brokenChirality". The tables are sized once for the topology and reused fragment by fragment.
class TraversalStereo {
 public:
  explicit TraversalStereo(const model::Topology& working);
  TraversalStereo(TraversalStereo&&) noexcept;
  TraversalStereo& operator=(TraversalStereo&&) noexcept;
  ~TraversalStereo();

  /// `stack` is the fragment's part of `traversal.stack`; `rings` may be null.
  [[nodiscard]] Result<void, errors::SmilesWriteError> adjust(
      model::Topology& working, const core::ValenceRows& valence, const core::SourceRingInfo* rings,
      const TraversalState& traversal, std::span<const TraversalStackEntry> stack, bool isomeric);

 private:
  std::unique_ptr<StackStereoWorkspace> workspace_;
};

}  // namespace quillmere::smiles
