// Topology: the graph of a molecule (atom and bond rows, adjacency, substance and stereo groups) and
// its validation.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/box.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"

namespace quillmere::model {

/// Atom and bond rows with their adjacency and groups. Row i of each list has id i in a valid
/// topology. Rows are plain data: code that changes them in place (perception setting flags and
/// orders, an editor appending rows) leaves ids and endpoints to `validate_topology`, which checks
/// everything the record promises.
///
/// A topology remembers that it passed validation until it is next handed out for changing (any
/// `mutable_` accessor, `into_parts`, being moved from), so the stages of a read that validate
/// what the stage before them validated do not walk the rows again. Code holding a mutable span or
/// row reference must therefore not validate the topology and then write through it. The field
/// accessors (`mutable_atom_field`, `mutable_bond_field`, `edit_bond_properties`) keep the mark: they
/// reach only fields validation never reads, so no write through them can make a valid topology invalid.
/// `shrink_rows_to_fit` keeps it too: it moves the rows without changing them.
///
/// The groups are held in a block of their own, made by the first `mutable_` access to either list:
/// code that only may change them looks at the read accessors first, so a topology without groups
/// never makes the block. Topologies compare by the lists, with or without the block.
class Topology {
 public:
  /// The rows and groups of a topology, for assembling one or taking one apart.
  struct Parts {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    Adjacency adjacency;
    std::vector<SubstanceGroup> substance_groups;
    std::vector<StereoGroup> stereo_groups;
  };

  /// A topology with no rows and no groups.
  Topology() = default;
  [[nodiscard]] static Topology empty() { return {}; }

  // The mark goes with the rows: a copy of a valid topology is valid, and what is left of a
  // moved-from one must be validated again.
  Topology(const Topology& other) : p_(other.p_), valid_(other.is_marked_valid()) {}
  Topology(Topology&& other) noexcept : p_(std::move(other.p_)), valid_(other.take_mark()) {}
  Topology& operator=(const Topology& other) {
    p_ = other.p_;
    valid_.store(other.is_marked_valid(), std::memory_order_relaxed);
    return *this;
  }
  Topology& operator=(Topology&& other) noexcept {
    p_ = std::move(other.p_);
    valid_.store(other.take_mark(), std::memory_order_relaxed);
    return *this;
  }
  ~Topology() = default;

  /// Builds the adjacency from the bond list, then validates. An endpoint out of range is reported
  /// as `BondEndpointOutOfRange` even when an earlier row has a wrong id, because the adjacency is
  /// built first; repeated bond ids or atom pairs are `AdjacencyMismatch`.
  [[nodiscard]] static Result<Topology, errors::TopologyError> from_parts(std::vector<Atom> atoms,
                                                                         std::vector<Bond> bonds,
                                                                         std::vector<SubstanceGroup> substance_groups,
                                                                         std::vector<StereoGroup> stereo_groups);

  /// Takes the parts as they are, adjacency included, without any check: for an editor handing back
  /// what it took apart and for readers of stored topologies, which validate afterwards.
  [[nodiscard]] static Topology from_unchecked_parts(Parts parts) { return Topology(std::move(parts)); }
  [[nodiscard]] Parts into_parts() && noexcept {
    clear_mark();
    return std::move(p_).into_parts();
  }

  /// A deep copy; nothing is shared.
  [[nodiscard]] Topology clone() const { return *this; }

  /// Gives back the spare capacity of the atom and bond lists (readers grow them from a size
  /// estimate). The rows stay as they are, so the validation mark stays too.
  void shrink_rows_to_fit() {
    p_.atoms.shrink_to_fit();
    p_.bonds.shrink_to_fit();
    if (p_.groups && p_.groups->substance_groups.empty() && p_.groups->stereo_groups.empty()) p_.groups.reset();
  }

  [[nodiscard]] std::uint64_t atom_count() const noexcept { return p_.atoms.size(); }
  [[nodiscard]] std::uint64_t bond_count() const noexcept { return p_.bonds.size(); }
  [[nodiscard]] std::span<const Atom> atoms() const noexcept { return p_.atoms; }
  [[nodiscard]] std::span<const Bond> bonds() const noexcept { return p_.bonds; }
  [[nodiscard]] const Atom& atom(AtomId a) const noexcept { return p_.atoms[index(a)]; }
  [[nodiscard]] const Bond& bond(BondId b) const noexcept { return p_.bonds[index(b)]; }
  [[nodiscard]] const Adjacency& adjacency() const noexcept { return p_.adjacency; }
  /// The neighbours of `a` with the bonds leading to them, in bond-list order.
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(AtomId a) const noexcept {
    return p_.adjacency.neighbors(a);
  }
  [[nodiscard]] std::span<const SubstanceGroup> substance_groups() const noexcept {
    return p_.groups ? std::span<const SubstanceGroup>(p_.groups->substance_groups) : std::span<const SubstanceGroup>{};
  }
  [[nodiscard]] std::span<const StereoGroup> stereo_groups() const noexcept {
    return p_.groups ? std::span<const StereoGroup>(p_.groups->stereo_groups) : std::span<const StereoGroup>{};
  }

  // In-place access for code working on its own copy. The lists keep their lengths, so the
  // adjacency stays in step unless ids or endpoints are changed, which validation then reports.
  // Each clears the validation mark.
  [[nodiscard]] std::span<Atom> mutable_atoms() noexcept {
    clear_mark();
    return p_.atoms;
  }
  [[nodiscard]] std::span<Bond> mutable_bonds() noexcept {
    clear_mark();
    return p_.bonds;
  }
  [[nodiscard]] Atom& mutable_atom(AtomId a) noexcept {
    clear_mark();
    return p_.atoms[index(a)];
  }
  [[nodiscard]] Bond& mutable_bond(BondId b) noexcept {
    clear_mark();
    return p_.bonds[index(b)];
  }
  [[nodiscard]] std::vector<SubstanceGroup>& mutable_substance_groups() {
    clear_mark();
    return p_.edit_groups().substance_groups;
  }
  [[nodiscard]] std::vector<StereoGroup>& mutable_stereo_groups() {
    clear_mark();
    return p_.edit_groups().stereo_groups;
  }

  // One field of a row that validation never reads, for stages that store what they computed
  // (property stores, radicals, hybridisation, aromatic and conjugation flags, orders). These keep
  // the mark. Validation reads an atom's id and template attachment order, and a bond's id, ends,
  // stereo and stereo atoms (the order and the stereo atoms in the rows' blocks of rare fields): the
  // members it reads are told apart by their types, which no other member of the same struct has, so
  // a field accessor cannot reach them. A member validation comes to read must be excluded here too.
  template <class T>
    requires(!std::same_as<T, AtomRareFieldsBox> && !std::is_function_v<T>)
  [[nodiscard]] T& mutable_atom_field(AtomId a, T AtomProperties::*field) noexcept {
    return p_.atoms[index(a)].properties.*field;
  }
  template <class T>
    requires(!std::same_as<T, BondId> && !std::same_as<T, BondEnd> && !std::same_as<T, BondStereo> &&
             !std::same_as<T, BondRareFieldsBox> && !std::is_function_v<T>)
  [[nodiscard]] T& mutable_bond_field(BondId b, T Bond::*field) noexcept {
    return p_.bonds[index(b)].*field;
  }
  /// A bond's property store, changed through `edit` as `Bond::edit_properties` does; the store sits
  /// in the bond's block of rare fields beside the stereo atoms, which `edit` cannot reach.
  template <class Edit>
  decltype(auto) edit_bond_properties(BondId b, Edit&& edit) {
    return p_.bonds[index(b)].edit_properties(std::forward<Edit>(edit));
  }

  friend bool operator==(const Topology& a, const Topology& b) {
    return a.p_.atoms == b.p_.atoms && a.p_.bonds == b.p_.bonds && a.p_.adjacency == b.p_.adjacency &&
           std::ranges::equal(a.substance_groups(), b.substance_groups()) &&
           std::ranges::equal(a.stereo_groups(), b.stereo_groups());
  }

 private:
  friend Result<void, errors::TopologyError> validate_topology(const Topology& topology);

  // The parts as held: nearly no molecule has substance or stereo groups, so both lists live in one
  // block out of the topology, made when the first group is stored.
  struct Groups {
    std::vector<SubstanceGroup> substance_groups;
    std::vector<StereoGroup> stereo_groups;
    friend bool operator==(const Groups&, const Groups&) = default;
  };
  struct Held {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    Adjacency adjacency;
    Box<Groups> groups;

    Held() = default;
    explicit Held(Parts&& parts)
        : atoms(std::move(parts.atoms)), bonds(std::move(parts.bonds)), adjacency(std::move(parts.adjacency)) {
      if (!parts.substance_groups.empty() || !parts.stereo_groups.empty()) {
        groups = Groups{std::move(parts.substance_groups), std::move(parts.stereo_groups)};
      }
    }
    Groups& edit_groups() {
      if (!groups) groups = Groups{};
      return *groups;
    }
    [[nodiscard]] Parts into_parts() && noexcept {
      Parts parts{std::move(atoms), std::move(bonds), std::move(adjacency), {}, {}};
      if (groups) {
        parts.substance_groups = std::move(groups->substance_groups);
        parts.stereo_groups = std::move(groups->stereo_groups);
        groups.reset();
      }
      return parts;
    }
  };

  explicit Topology(Parts parts) : p_(std::move(parts)) {}
  [[nodiscard]] bool is_marked_valid() const noexcept { return valid_.load(std::memory_order_relaxed); }
  bool take_mark() noexcept { return valid_.exchange(false, std::memory_order_relaxed); }
  void clear_mark() noexcept { valid_.store(false, std::memory_order_relaxed); }

  Held p_;
  // Set by a passing validation, which reads through a const reference; atomic because threads
  // sharing a const topology may validate it at the same time.
  mutable std::atomic<bool> valid_{false};
};

/// Checks every invariant of a topology and reports the first failure: atoms in row order (id, then
/// template attachment targets), bonds in row order (id, endpoints, self-loop, stereo references,
/// Cis/Trans reference count), substance groups, stereo groups, and last whether the stored
/// adjacency is exactly the one the bond list gives (so two bonds joining the same atoms fail there).
/// Changes nothing.
[[nodiscard]] Result<void, errors::TopologyError> validate_topology(const Topology& topology);

/// Sets the ends of bond rows read from numbers wider than a row holds (an archive stores them in 64
/// bits). A row cannot hold an end past 32 bits, so the first bond with one is kept here instead (its
/// row keeps ends 0), and `from_parts` refuses the list as `Topology::from_parts` would the rows at
/// full width: such an end is out of range for any topology.
class WideBondEnds {
 public:
  /// Sets the ends of `row`, the bond at `position` of its list; its id must be set.
  void set(Bond& row, std::uint64_t position, std::uint64_t begin, std::uint64_t end) {
    if (BondEnd::fits(begin) && BondEnd::fits(end)) [[likely]] {
      row.begin = AtomId{begin};
      row.end = AtomId{end};
    } else if (!first_) {
      first_ = First{.position = position, .id = row.id, .begin = begin, .end = end};
    }
  }

  /// `Topology::from_parts` of the rows, or, after an end past 32 bits, its refusal of them.
  [[nodiscard]] Result<Topology, errors::TopologyError> from_parts(std::vector<Atom> atoms, std::vector<Bond> bonds,
                                                                   std::vector<SubstanceGroup> substance_groups,
                                                                   std::vector<StereoGroup> stereo_groups) const;

 private:
  struct First {
    std::uint64_t position = 0;
    BondId id{};
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  std::optional<First> first_;
};

/// Where the rows appended to a topology begin.
struct AppendedRows {
  std::uint64_t atoms = 0;
  std::uint64_t bonds = 0;
  std::uint64_t substance_groups = 0;
  std::uint64_t stereo_groups = 0;
};

/// For a topology that was valid before rows were appended to its lists (so every earlier row was
/// valid then and stays valid, as appending only widens the ranges the checks use) and whose
/// adjacency is the build of its bonds: the first failure `validate_topology` would report,
/// found by checking the appended rows alone, in the same order. The adjacency is not read.
[[nodiscard]] Result<void, errors::TopologyError> validate_appended_rows(const Topology::Parts& parts,
                                                                        AppendedRows from);

/// Why a list of substance groups does not fit a graph; `group` is the failing group's position.
struct SubstanceGroupIssue {
  struct IdMismatch {
    std::uint64_t position;
    SubstanceGroupId id;
    friend bool operator==(const IdMismatch&, const IdMismatch&) = default;
  };
  struct AtomOutOfRange {
    SubstanceGroupId group;
    AtomId atom;
    std::uint64_t atom_count;
    friend bool operator==(const AtomOutOfRange&, const AtomOutOfRange&) = default;
  };
  struct BondOutOfRange {
    SubstanceGroupId group;
    BondId bond;
    std::uint64_t bond_count;
    friend bool operator==(const BondOutOfRange&, const BondOutOfRange&) = default;
  };
  struct ParentOutOfRange {
    SubstanceGroupId group;
    SubstanceGroupId parent;
    friend bool operator==(const ParentOutOfRange&, const ParentOutOfRange&) = default;
  };
  std::variant<IdMismatch, AtomOutOfRange, BondOutOfRange, ParentOutOfRange> issue;

  friend bool operator==(const SubstanceGroupIssue&, const SubstanceGroupIssue&) = default;
};

/// Checks group ids against positions and every atom, bond and parent reference against the counts,
/// group by group from position `first` on; the first issue is returned. Bond roles are not checked.
[[nodiscard]] Result<void, SubstanceGroupIssue> check_substance_groups(std::span<const SubstanceGroup> groups,
                                                                       std::uint64_t atom_count,
                                                                       std::uint64_t bond_count,
                                                                       std::uint64_t first = 0);

}  // namespace quillmere::model
