// Topology: assembly from parts and the fixed-order validation of every invariant.
#include "quillmere/model/topology.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace quillmere::model {
namespace {

using errors::TopologyError;

TopologyError from_adjacency_error(const errors::AdjacencyError& e) {
  if (const auto* r = e.get_if<errors::AdjacencyError::BondAtomOutOfRange>())
    return TopologyError::BondEndpointOutOfRange{
        .bond = r->bond, .endpoint = r->endpoint, .atom = r->atom, .atom_count = r->atom_count};
  return TopologyError::AdjacencyMismatch{};
}

TopologyError from_issue(const SubstanceGroupIssue& issue) {
  struct Visitor {
    TopologyError operator()(const SubstanceGroupIssue::IdMismatch& i) const {
      return TopologyError::SubstanceGroupIdMismatch{.position = i.position, .id = i.id};
    }
    TopologyError operator()(const SubstanceGroupIssue::AtomOutOfRange& i) const {
      return TopologyError::SubstanceGroupAtomOutOfRange{.sgroup = i.group, .atom = i.atom, .atom_count = i.atom_count};
    }
    TopologyError operator()(const SubstanceGroupIssue::BondOutOfRange& i) const {
      return TopologyError::SubstanceGroupBondOutOfRange{.sgroup = i.group, .bond = i.bond, .bond_count = i.bond_count};
    }
    TopologyError operator()(const SubstanceGroupIssue::ParentOutOfRange& i) const {
      return TopologyError::SubstanceGroupParentOutOfRange{.sgroup = i.group, .parent = i.parent};
    }
  };
  return std::visit(Visitor{}, issue.issue);
}

// The reference atoms of one bond's stereo against the atom count.
Result<void, TopologyError> check_stereo_references(BondId bond, BondStereo stereo, std::span<const AtomId> refs,
                                                    std::uint64_t n) {
  if (refs.size() == 2) {
    if (index(refs[0]) >= n || index(refs[1]) >= n)
      return fail(TopologyError::StereoAtomOutOfRange{.bond = bond, .begin = refs[0], .end = refs[1], .atom_count = n});
  } else {
    for (AtomId s : refs)
      if (index(s) >= n)
        return fail(TopologyError::StereoReferenceOutOfRange{.bond = bond, .atom = s, .atom_count = n});
  }
  if ((stereo == BondStereo::Cis || stereo == BondStereo::Trans) && refs.size() != 2)
    return fail(TopologyError::StereoAtomsRequired{.bond = bond, .stereo = stereo});
  return {};
}

Result<void, TopologyError> check_template_order(const Atom& a, std::uint64_t n) {
  const TemplateAttachmentOrder* order = a.properties.template_attachment_order();
  if (!order) return {};
  const auto& entries = order->entries();
  for (std::uint64_t p = 0; p < entries.size(); ++p) {
    if (index(entries[p].target) < n) continue;
    return fail(
        TopologyError::TemplateAttachmentOrder{.atom = a.id,
                                               .source = errors::TemplateAttachmentOrderError::TargetOutOfRange{
                                                   .position = p, .target = entries[p].target, .atom_count = n}});
  }
  return {};
}

Result<void, TopologyError> check_atoms(std::span<const Atom> atoms, std::uint64_t first = 0) {
  const std::uint64_t n = atoms.size();
  for (std::uint64_t i = first; i < n; ++i) {
    const Atom& a = atoms[i];
    if (index(a.id) != i) return fail(TopologyError::AtomIdMismatch{.position = i, .id = a.id});
    // Nearly no atom has an order, and an atom without rare fields has none; the call is made for
    // those that do.
    if (!a.properties.rare_fields.empty() && a.properties.template_attachment_order() != nullptr) [[unlikely]]
      QM_TRY_VOID(check_template_order(a, n));
  }
  return {};
}

// Replays `Adjacency::build` against a stored table bond by bond, so validation reads the bond
// rows once (the rows are large; the table is small). Every row is checked before use, so a
// malformed stored table is only ever a mismatch.
class AdjacencyReplay {
 public:
  AdjacencyReplay(const Adjacency& adj, std::uint64_t n, std::uint64_t m)
      : offsets_(adj.offsets()), entries_(adj.entries()) {
    // A table moved out of leaves no offsets at all: the table of no atoms and no bonds.
    if (offsets_.empty() && n == 0 && m == 0 && entries_.empty()) {
      ok_ = true;
      return;
    }
    ok_ = offsets_.size() == n + 1 && offsets_[0] == 0 && entries_.size() == 2 * m && offsets_[n] == entries_.size();
    for (std::uint64_t a = 0; ok_ && a < n; ++a) ok_ = offsets_[a] <= offsets_[a + 1];
    if (!ok_) return;
    // Validation runs many times per molecule read; small molecules keep their cursors on the stack.
    if (n <= small_.size()) {
      cursor_ = std::span(small_).first(n);
    } else {
      large_.resize(n);
      cursor_ = large_;
    }
    std::copy(offsets_.begin(), offsets_.end() - 1, cursor_.begin());
  }
  AdjacencyReplay(const AdjacencyReplay&) = delete;  // the cursors may point into the object itself
  AdjacencyReplay& operator=(const AdjacencyReplay&) = delete;

  /// The two entries bond `b` (endpoints in range, no self-loop) adds to the table.
  void bond(const Bond& b) { ok_ = ok_ && expect(index(b.begin), b.end, b.id) && expect(index(b.end), b.begin, b.id); }

  /// After every bond: whether the table is exactly the build of those bonds. Each bond consumed
  /// its two entries inside its rows and the rows hold 2m entries in all, so every row is full;
  /// what is left is the check a build makes last, that no two bonds join the same atoms. A
  /// repeated pair shows as a neighbour named twice in one row.
  [[nodiscard]] bool matches() {
    if (!ok_) return false;
    const std::uint64_t n = cursor_.size();
    std::fill(cursor_.begin(), cursor_.end(), k_none);  // now: the last row that named each atom
    for (std::uint64_t a = 0; a < n; ++a) {
      for (std::uint64_t e = offsets_[a]; e < offsets_[a + 1]; ++e) {
        std::uint64_t& last = cursor_[index(entries_[e].neighbor)];
        if (last == a) return false;
        last = a;
      }
    }
    return true;
  }

 private:
  static constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();

  bool expect(std::uint64_t row, AtomId neighbor, BondId bond) {
    std::uint64_t& c = cursor_[row];
    // Compared at full width: an id past 32 bits must not match its truncation.
    if (c >= offsets_[row + 1]) return false;
    const AdjacencyEntry& e = entries_[c];
    if (index(e.neighbor) != index(neighbor) || index(e.bond) != index(bond)) return false;
    ++c;
    return true;
  }

  std::span<const std::uint32_t> offsets_;
  std::span<const AdjacencyEntry> entries_;
  std::span<std::uint64_t> cursor_;  // per row: the next entry the replay expects
  std::array<std::uint64_t, 128> small_;
  std::vector<std::uint64_t> large_;
  bool ok_ = false;
};

// Without a replay the adjacency is not looked at (rows appended to a valid topology).
Result<void, TopologyError> check_bonds(std::span<const Bond> bonds, std::uint64_t n, AdjacencyReplay* replay,
                                        std::uint64_t first = 0) {
  for (std::uint64_t k = first; k < bonds.size(); ++k) {
    const Bond& b = bonds[k];
    if (index(b.id) != k) return fail(TopologyError::BondIdMismatch{.position = k, .id = b.id});
    if (index(b.begin) >= n)
      return fail(
          TopologyError::BondEndpointOutOfRange{.bond = b.id, .endpoint = "begin", .atom = b.begin, .atom_count = n});
    if (index(b.end) >= n)
      return fail(
          TopologyError::BondEndpointOutOfRange{.bond = b.id, .endpoint = "end", .atom = b.end, .atom_count = n});
    if (b.begin == b.end) return fail(TopologyError::SelfLoopBond{.bond = b.id, .atom = b.begin});
    // A bond without reference atoms can fail only by a stereo that needs two.
    const std::span<const AtomId> refs = b.stereo_atoms();
    if (!refs.empty() || b.stereo == BondStereo::Cis || b.stereo == BondStereo::Trans) [[unlikely]]
      QM_TRY_VOID(check_stereo_references(b.id, b.stereo, refs, n));
    if (replay != nullptr) replay->bond(b);  // a mismatch is reported only after the groups are checked
  }
  return {};
}

// As `check_bonds` without a replay, for bonds a table was just built from: the build refused
// every end out of range, so the ids, self-loops and stereo references are what is left.
Result<void, TopologyError> check_built_bonds(std::span<const Bond> bonds, std::uint64_t n) {
  for (std::uint64_t k = 0; k < bonds.size(); ++k) {
    const Bond& b = bonds[k];
    if (index(b.id) != k) return fail(TopologyError::BondIdMismatch{.position = k, .id = b.id});
    if (b.begin == b.end) return fail(TopologyError::SelfLoopBond{.bond = b.id, .atom = b.begin});
    const std::span<const AtomId> refs = b.stereo_atoms();
    if (!refs.empty() || b.stereo == BondStereo::Cis || b.stereo == BondStereo::Trans) [[unlikely]]
      QM_TRY_VOID(check_stereo_references(b.id, b.stereo, refs, n));
  }
  return {};
}

Result<void, TopologyError> check_stereo_groups(std::span<const StereoGroup> groups, std::uint64_t n, std::uint64_t m) {
  for (const StereoGroup& g : groups) {
    for (AtomId a : g.atoms)
      if (index(a) >= n) return fail(TopologyError::StereoGroupAtomOutOfRange{.atom = a, .atom_count = n});
    for (BondId b : g.bonds)
      if (index(b) >= m) return fail(TopologyError::StereoGroupBondOutOfRange{.bond = b, .bond_count = m});
  }
  return {};
}

// The checks of `validate_topology` in its order, the bonds replayed into `replay` when given.
Result<void, TopologyError> check_parts(const Topology::Parts& parts, AdjacencyReplay* replay) {
  const std::uint64_t n = parts.atoms.size();
  const std::uint64_t m = parts.bonds.size();
  QM_TRY_VOID(check_atoms(parts.atoms));
  QM_TRY_VOID(check_bonds(parts.bonds, n, replay));
  if (auto groups = check_substance_groups(parts.substance_groups, n, m); !groups)
    return fail(from_issue(groups.error()));
  return check_stereo_groups(parts.stereo_groups, n, m);
}

}  // namespace

Result<Topology, TopologyError> Topology::from_parts(std::vector<Atom> atoms, std::vector<Bond> bonds,
                                                     std::vector<SubstanceGroup> substance_groups,
                                                     std::vector<StereoGroup> stereo_groups) {
  bool rows_plain = false;
  auto adjacency = Adjacency::build_for_validation(atoms.size(), bonds, &rows_plain);
  if (!adjacency) return fail(from_adjacency_error(adjacency.error()));
  // The table was just built from these bonds, which it refused for ends out of range and repeated
  // pairs, and its entries name bonds by position: once the rows pass (ids are positions among
  // them), replaying the build against it cannot fail, so validation checks the rows alone, in
  // the order of `check_parts`, and the bonds without their ends. The build's scan read every
  // bond's id and ends already: when it saw no bond that could fail them (`rows_plain`), the bond
  // checks would pass, and they run only otherwise.
  const std::uint64_t n = atoms.size();
  const std::uint64_t m = bonds.size();
  QM_TRY_VOID(check_atoms(atoms));
  if (!rows_plain) QM_TRY_VOID(check_built_bonds(bonds, n));
  if (auto groups = check_substance_groups(substance_groups, n, m); !groups) return fail(from_issue(groups.error()));
  QM_TRY_VOID(check_stereo_groups(stereo_groups, n, m));
  return Topology(std::move(atoms), std::move(bonds), *std::move(adjacency), std::move(substance_groups),
                  std::move(stereo_groups));
}

Result<Topology, TopologyError> Topology::from_parts(Parts parts) {
  QM_TRY_VOID(validate_topology(parts));
  return Topology(std::move(parts));
}

Result<void, TopologyError> Topology::check_edited_atom(AtomId a, std::optional<TemplateAttachmentOrder> saved) {
  Atom& row = p_.atoms[index(a)];
  if (row.id != a) [[unlikely]] {
    const AtomId wrong = row.id;
    row.id = a;
    return fail(TopologyError::AtomIdMismatch{.position = index(a), .id = wrong});
  }
  if (!row.properties.template_attachment_order()) [[likely]]
    return {};
  auto checked = check_template_order(row, p_.atoms.size());
  if (!checked) row.properties.set_template_attachment_order(std::move(saved));
  return checked;
}

Result<void, TopologyError> Topology::check_edited_bond(EdgeKey key) {
  Bond& row = p_.bonds[index(key.id)];
  // The ends may trade places: the adjacency names each bond at both of them alike.
  const bool same_ends =
      (row.begin == key.begin && row.end == key.end) || (row.begin == key.end && row.end == key.begin);
  if (row.id != key.id || !same_ends) [[unlikely]] {
    const BondId wrong = row.id;
    row.id = key.id;
    row.begin = key.begin;
    row.end = key.end;
    if (wrong != key.id) return fail(TopologyError::BondIdMismatch{.position = index(key.id), .id = wrong});
    return fail(TopologyError::AdjacencyMismatch{});
  }
  if (row.stereo == BondStereo::None && row.stereo_atoms().empty()) [[likely]]
    return {};
  auto checked = check_stereo_references(row.id, row.stereo, row.stereo_atoms(), p_.atoms.size());
  if (!checked) clear_bond_stereo(row.id);
  return checked;
}

Result<void, TopologyError> Topology::set_bond_stereo(BondId b, BondStereo stereo,
                                                      std::span<const AtomId> stereo_atoms) {
  QM_TRY_VOID(check_stereo_references(b, stereo, stereo_atoms, p_.atoms.size()));
  Bond& row = p_.bonds[index(b)];
  row.stereo = stereo;
  // The bond's own references given back (a new stereo value for the same atoms) stay as they are.
  if (stereo_atoms.data() != row.stereo_atoms().data()) row.set_stereo_atoms(stereo_atoms);
  return {};
}

Result<void, TopologyError> Topology::set_substance_groups(std::vector<SubstanceGroup> groups) {
  if (auto checked = check_substance_groups(groups, atom_count(), bond_count()); !checked)
    return fail(from_issue(checked.error()));
  if (groups.empty() && !p_.groups) return {};
  p_.edit_groups().substance_groups = std::move(groups);
  return {};
}

Result<void, TopologyError> Topology::set_stereo_groups(std::vector<StereoGroup> groups) {
  QM_TRY_VOID(check_stereo_groups(groups, atom_count(), bond_count()));
  if (groups.empty() && !p_.groups) return {};
  p_.edit_groups().stereo_groups = std::move(groups);
  return {};
}

Result<Topology, TopologyError> TopologyEdit::commit() && {
  if (opened_ & k_lists)
    return Topology::from_parts(std::move(p_.atoms), std::move(p_.bonds), std::move(p_.substance_groups),
                                std::move(p_.stereo_groups));
  const std::uint64_t n = p_.atoms.size();
  const std::uint64_t m = p_.bonds.size();
  // In the order of validation: the atoms, the bonds, the groups, and last the adjacency.
  if (opened_ & k_atom_rows) QM_TRY_VOID(check_atoms(p_.atoms));
  std::optional<AdjacencyReplay> replay;
  if (opened_ & k_bond_rows) {
    replay.emplace(p_.adjacency, n, m);
    QM_TRY_VOID(check_bonds(p_.bonds, n, &*replay));
  }
  if (opened_ & k_groups) {
    if (auto groups = check_substance_groups(p_.substance_groups, n, m); !groups)
      return fail(from_issue(groups.error()));
    QM_TRY_VOID(check_stereo_groups(p_.stereo_groups, n, m));
  }
  if (replay && !replay->matches()) return fail(TopologyError::AdjacencyMismatch{});
  return Topology(std::move(p_));
}

Result<Topology, TopologyError> WideBondEnds::from_parts(std::vector<Atom> atoms, std::vector<Bond> bonds,
                                                         std::vector<SubstanceGroup> substance_groups,
                                                         std::vector<StereoGroup> stereo_groups) const {
  if (!first_) [[likely]]
    return Topology::from_parts(std::move(atoms), std::move(bonds), std::move(substance_groups),
                                std::move(stereo_groups));
  // `Topology::from_parts` builds the table first, and its scan stops at the first bond with an end
  // out of range, which this bond is at the latest; the bonds before it decide whether an earlier
  // failure or a repeated pair is reported instead.
  const std::uint64_t n = atoms.size();
  const First& w = *first_;
  auto before = Adjacency::build_for_validation(n, std::span<const Bond>(bonds).first(w.position));
  if (!before) return fail(from_adjacency_error(before.error()));
  if (w.begin >= n)
    return fail(TopologyError::BondEndpointOutOfRange{
        .bond = w.id, .endpoint = "begin", .atom = AtomId{w.begin}, .atom_count = n});
  return fail(
      TopologyError::BondEndpointOutOfRange{.bond = w.id, .endpoint = "end", .atom = AtomId{w.end}, .atom_count = n});
}

Result<void, TopologyError> validate_topology(const Topology::Parts& parts) {
  AdjacencyReplay replay(parts.adjacency, parts.atoms.size(), parts.bonds.size());
  QM_TRY_VOID(check_parts(parts, &replay));
  if (!replay.matches()) return fail(TopologyError::AdjacencyMismatch{});
  return {};
}

Result<void, TopologyError> validate_appended_rows(const Topology::Parts& parts, AppendedRows from) {
  const std::uint64_t n = parts.atoms.size();
  const std::uint64_t m = parts.bonds.size();
  QM_TRY_VOID(check_atoms(parts.atoms, from.atoms));
  QM_TRY_VOID(check_bonds(parts.bonds, n, nullptr, from.bonds));
  if (auto groups = check_substance_groups(parts.substance_groups, n, m, from.substance_groups); !groups)
    return fail(from_issue(groups.error()));
  const std::span<const StereoGroup> stereo(parts.stereo_groups);
  return check_stereo_groups(stereo.subspan(std::min<std::uint64_t>(from.stereo_groups, stereo.size())), n, m);
}

Result<void, SubstanceGroupIssue> check_substance_groups(std::span<const SubstanceGroup> groups, std::uint64_t n,
                                                         std::uint64_t m, std::uint64_t first) {
  using I = SubstanceGroupIssue;
  for (std::uint64_t g = first; g < groups.size(); ++g) {
    const SubstanceGroup& s = groups[g];
    const SubstanceGroupId gid{g};
    if (index(s.id) != g) return fail(I{I::IdMismatch{.position = g, .id = s.id}});
    auto atom_bad = [&](AtomId a) { return index(a) >= n; };
    auto bond_bad = [&](BondId b) { return index(b) >= m; };
    for (const auto* list : {&s.atoms, &s.parent_atoms})
      for (AtomId a : *list)
        if (atom_bad(a)) return fail(I{I::AtomOutOfRange{.group = gid, .atom = a, .atom_count = n}});
    for (const SGroupAttachPoint& ap : s.attach_points) {
      if (atom_bad(ap.atom)) return fail(I{I::AtomOutOfRange{.group = gid, .atom = ap.atom, .atom_count = n}});
      if (ap.leaving_atom && atom_bad(*ap.leaving_atom))
        return fail(I{I::AtomOutOfRange{.group = gid, .atom = *ap.leaving_atom, .atom_count = n}});
    }
    for (BondId b : s.bonds)
      if (bond_bad(b)) return fail(I{I::BondOutOfRange{.group = gid, .bond = b, .bond_count = m}});
    for (const SGroupCState& c : s.cstates)
      if (bond_bad(c.bond)) return fail(I{I::BondOutOfRange{.group = gid, .bond = c.bond, .bond_count = m}});
    for (const auto* list : {&s.head_crossing_bonds, &s.crossing_bond_correspondence})
      for (BondId b : *list)
        if (bond_bad(b)) return fail(I{I::BondOutOfRange{.group = gid, .bond = b, .bond_count = m}});
    if (s.parent && index(*s.parent) >= groups.size())
      return fail(I{I::ParentOutOfRange{.group = gid, .parent = *s.parent}});
  }
  return {};
}

}  // namespace quillmere::model
