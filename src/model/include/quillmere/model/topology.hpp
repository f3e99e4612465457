// Topology: the graph of a molecule (atom and bond rows, adjacency, substance and stereo groups) and
// its validation.
#pragma once

#include <algorithm>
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

/// Atom and bond rows with their adjacency and groups, valid by construction: row i of each list has
/// id i, every reference is in range and the adjacency is exactly the build of the bond list (what
/// `validate_topology` checks). A topology is made only from checked parts (`from_parts`), and it
/// changes only in ways that keep it valid: the field accessors reach nothing the check reads, the
/// row edits check what they could break, and anything larger goes through a `TopologyEdit`, which
/// checks the rows when they are given back. So code that is handed a topology never checks it.
///
/// The groups are held in a block of their own, made when the first group is stored, so a topology
/// without groups never makes the block. Topologies compare by the lists, with or without the block.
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

  // A moved-from topology is the empty one: its lists are empty and its adjacency has no rows.
  Topology(const Topology&) = default;
  Topology(Topology&&) noexcept = default;
  Topology& operator=(const Topology&) = default;
  Topology& operator=(Topology&&) noexcept = default;
  ~Topology() = default;

  /// Builds the adjacency from the bond list, then validates. An endpoint out of range is reported
  /// as `BondEndpointOutOfRange` even when an earlier row has a wrong id, because the adjacency is
  /// built first; repeated bond ids or atom pairs are `AdjacencyMismatch`.
  [[nodiscard]] static Result<Topology, errors::TopologyError> from_parts(std::vector<Atom> atoms,
                                                                          std::vector<Bond> bonds,
                                                                          std::vector<SubstanceGroup> substance_groups,
                                                                          std::vector<StereoGroup> stereo_groups);

  /// Takes the parts with the adjacency they hold, as a reader of a stored topology or a builder that
  /// made the adjacency itself has them, and validates everything, the adjacency included: it must be
  /// exactly the build of the bond list (`AdjacencyMismatch` otherwise).
  [[nodiscard]] static Result<Topology, errors::TopologyError> from_parts(Parts parts);

  [[nodiscard]] Parts into_parts() && noexcept { return std::move(p_).into_parts(); }

  /// A deep copy; nothing is shared.
  [[nodiscard]] Topology clone() const { return *this; }

  /// Gives back the spare capacity of the atom and bond lists (readers grow them from a size
  /// estimate). The rows stay as they are.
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
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(AtomId a) const noexcept { return p_.adjacency.neighbors(a); }
  [[nodiscard]] std::span<const SubstanceGroup> substance_groups() const noexcept {
    return p_.groups ? std::span<const SubstanceGroup>(p_.groups->substance_groups) : std::span<const SubstanceGroup>{};
  }
  [[nodiscard]] std::span<const StereoGroup> stereo_groups() const noexcept {
    return p_.groups ? std::span<const StereoGroup>(p_.groups->stereo_groups) : std::span<const StereoGroup>{};
  }

  // One field of a row that validation never reads, for stages that store what they computed
  // (property stores, radicals, hybridisation, aromatic and conjugation flags, orders). Validation reads an atom's id
  // and template attachment order, and a bond's id, ends, stereo and stereo atoms (the order and the stereo atoms in
  // the rows' blocks of rare fields): the members it reads are told apart by their types, which no other member of the
  // same struct has, so a field accessor cannot reach them. A member validation comes to read must be excluded here
  // too.
  template <class T>
    requires(!std::same_as<T, AtomRareFieldsBox> && !std::is_function_v<T>)
  [[nodiscard]] T& mutable_atom_field(AtomId a, T AtomProperties::* field) noexcept {
    return p_.atoms[index(a)].properties.*field;
  }
  template <class T>
    requires(!std::same_as<T, BondId> && !std::same_as<T, BondEnd> && !std::same_as<T, BondStereo> &&
             !std::same_as<T, BondRareFieldsBox> && !std::is_function_v<T>)
  [[nodiscard]] T& mutable_bond_field(BondId b, T Bond::* field) noexcept {
    return p_.bonds[index(b)].*field;
  }
  /// A bond's property store, changed through `edit` as `Bond::edit_properties` does; the store sits
  /// in the bond's block of rare fields beside the stereo atoms, which `edit` cannot reach.
  template <class Edit>
  decltype(auto) edit_bond_properties(BondId b, Edit&& edit) {
    return p_.bonds[index(b)].edit_properties(std::forward<Edit>(edit));
  }

  // ---- Edits in place, each keeping every invariant ------------------------------------------------
  //
  // The field accessors above reach nothing validation reads. These reach the rest of a row and check
  // what they could have broken before they return; a failed check leaves the topology valid (the
  // row's id and ends put back, its broken stereo or template attachment order undone) and is reported.

  /// Runs `edit(Atom&)` on the row of `a`. A changed id is put back (`AtomIdMismatch`); a template
  /// attachment order naming an atom past the rows gets its earlier value back (`TemplateAttachmentOrder`).
  template <class Edit>
  [[nodiscard]] Result<void, errors::TopologyError> edit_atom(AtomId a, Edit&& edit) {
    Atom& row = p_.atoms[index(a)];
    const TemplateAttachmentOrder* order = row.properties.template_attachment_order();
    std::optional<TemplateAttachmentOrder> saved;
    if (order) [[unlikely]]
      saved = *order;
    std::forward<Edit>(edit)(row);
    return check_edited_atom(a, std::move(saved));
  }

  /// Runs `edit(Bond&)` on the row of `b`. The ends may trade places; a changed id or end is put
  /// back (`BondIdMismatch`, `AdjacencyMismatch`: ends change only through a `TopologyEdit`); stereo whose reference
  /// atoms are out of range or, for Cis and Trans, not two, is cleared (`StereoAtomsRequired` and the range errors of
  /// validation).
  template <class Edit>
  [[nodiscard]] Result<void, errors::TopologyError> edit_bond(BondId b, Edit&& edit) {
    Bond& row = p_.bonds[index(b)];
    const EdgeKey key{row.id, row.begin, row.end};
    std::forward<Edit>(edit)(row);
    return check_edited_bond(key);
  }

  /// Sets a bond's stereo and its reference atoms, after checking them as validation does; on a
  /// failure nothing changes.
  [[nodiscard]] Result<void, errors::TopologyError> set_bond_stereo(BondId b, BondStereo stereo,
                                                                    std::span<const AtomId> stereo_atoms);
  /// Sets a bond's stereo to `None` and empties its reference atoms.
  void clear_bond_stereo(BondId b) {
    Bond& row = p_.bonds[index(b)];
    row.stereo = BondStereo::None;
    row.clear_stereo_atoms();
  }

  /// Replaces the group lists after checking them against the rows; on a failure nothing changes.
  [[nodiscard]] Result<void, errors::TopologyError> set_substance_groups(std::vector<SubstanceGroup> groups);
  [[nodiscard]] Result<void, errors::TopologyError> set_stereo_groups(std::vector<StereoGroup> groups);
  void clear_stereo_groups() noexcept {
    if (p_.groups) p_.groups->stereo_groups.clear();
  }

  // The adjacency of a topology is the build of its bonds, so equal bonds mean equal tables.
  friend bool operator==(const Topology& a, const Topology& b) {
    return a.p_.atoms == b.p_.atoms && a.p_.bonds == b.p_.bonds &&
           std::ranges::equal(a.substance_groups(), b.substance_groups()) &&
           std::ranges::equal(a.stereo_groups(), b.stereo_groups());
  }

 private:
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
        : Held(std::move(parts.atoms), std::move(parts.bonds), std::move(parts.adjacency),
               std::move(parts.substance_groups), std::move(parts.stereo_groups)) {}
    Held(std::vector<Atom>&& atom_rows, std::vector<Bond>&& bond_rows, Adjacency&& table,
         std::vector<SubstanceGroup>&& substance_groups, std::vector<StereoGroup>&& stereo_groups)
        : atoms(std::move(atom_rows)), bonds(std::move(bond_rows)), adjacency(std::move(table)) {
      if (!substance_groups.empty() || !stereo_groups.empty()) {
        groups = Groups{std::move(substance_groups), std::move(stereo_groups)};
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

  friend class TopologyEdit;

  // What a bond edit may not change.
  struct EdgeKey {
    BondId id;
    AtomId begin;
    AtomId end;
  };
  [[nodiscard]] Result<void, errors::TopologyError> check_edited_atom(AtomId a,
                                                                      std::optional<TemplateAttachmentOrder> saved);
  [[nodiscard]] Result<void, errors::TopologyError> check_edited_bond(EdgeKey key);

  // Parts that passed `validate_topology`, moved into the held rows once (a value parameter would
  // move them twice).
  explicit Topology(Parts&& parts) : p_(std::move(parts)) {}
  // The same parts as they come to `from_parts`, straight into the held rows.
  Topology(std::vector<Atom>&& atoms, std::vector<Bond>&& bonds, Adjacency&& adjacency,
           std::vector<SubstanceGroup>&& substance_groups, std::vector<StereoGroup>&& stereo_groups)
      : p_(std::move(atoms), std::move(bonds), std::move(adjacency), std::move(substance_groups),
           std::move(stereo_groups)) {}

  Held p_;
};

/// The rows and groups of a topology taken out for changes no single-row edit can make: ids and ends,
/// rows added, removed or reordered, whole lists and groups replaced. `commit` checks what was
/// opened, in the order of validation, and gives the topology back. The adjacency is the opened
/// topology's until commit: it answers neighbour questions only while no list was resized and no
/// bond end changed.
class TopologyEdit {
 public:
  explicit TopologyEdit(Topology topology) noexcept : p_(std::move(topology).into_parts()) {}

  [[nodiscard]] std::uint64_t atom_count() const noexcept { return p_.atoms.size(); }
  [[nodiscard]] std::uint64_t bond_count() const noexcept { return p_.bonds.size(); }
  /// The rows as they are now, for reading.
  [[nodiscard]] const Topology::Parts& rows() const noexcept { return p_; }
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(AtomId a) const noexcept { return p_.adjacency.neighbors(a); }

  // Rows in place: the lists keep their lengths.
  [[nodiscard]] std::span<Atom> atoms() noexcept {
    opened_ |= k_atom_rows;
    return p_.atoms;
  }
  [[nodiscard]] std::span<Bond> bonds() noexcept {
    opened_ |= k_bond_rows;
    return p_.bonds;
  }
  [[nodiscard]] Atom& atom(AtomId a) noexcept { return atoms()[index(a)]; }
  [[nodiscard]] Bond& bond(BondId b) noexcept { return bonds()[index(b)]; }

  // Whole lists: rows may come and go (row i must have id i again at commit).
  [[nodiscard]] std::vector<Atom>& atom_list() noexcept {
    opened_ |= k_lists;
    return p_.atoms;
  }
  [[nodiscard]] std::vector<Bond>& bond_list() noexcept {
    opened_ |= k_lists;
    return p_.bonds;
  }
  [[nodiscard]] std::vector<SubstanceGroup>& substance_groups() noexcept {
    opened_ |= k_groups;
    return p_.substance_groups;
  }
  [[nodiscard]] std::vector<StereoGroup>& stereo_groups() noexcept {
    opened_ |= k_groups;
    return p_.stereo_groups;
  }

  /// The edited topology, or the first invariant that does not hold (the rows are dropped then). A
  /// resized list rebuilds the adjacency from the bonds and checks everything; rows changed in place
  /// are checked with the groups they could break, against the adjacency they were opened with.
  [[nodiscard]] Result<Topology, errors::TopologyError> commit() &&;

 private:
  static constexpr std::uint8_t k_atom_rows = 1;
  static constexpr std::uint8_t k_bond_rows = 2;
  static constexpr std::uint8_t k_groups = 4;
  static constexpr std::uint8_t k_lists = 8;

  Topology::Parts p_;
  std::uint8_t opened_ = 0;
};

/// Checks every invariant of a topology's parts and reports the first failure: atoms in row order (id,
/// then template attachment targets), bonds in row order (id, endpoints, self-loop, stereo
/// references, Cis/Trans reference count), substance groups, stereo groups, and last whether the
/// stored adjacency is exactly the one the bond list gives (so two bonds joining the same atoms fail
/// there); an adjacency with no rows at all stands for the table of no atoms. Changes nothing. Run
/// where parts become a topology, and by builders that hold rows apart from one.
[[nodiscard]] Result<void, errors::TopologyError> validate_topology(const Topology::Parts& parts);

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
