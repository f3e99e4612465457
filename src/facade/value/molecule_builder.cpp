// Molecule builder: structure edits that check only what they add, queries over the adjacency and
// the pending bonds, properties and conformers.
#include "quillmere/facade/value/molecule_builder.hpp"

#include <utility>

#include "quillmere/facade/value/property_list_remap.hpp"
#include "quillmere/model/topology_edit.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using errors::TopologyEditError;
using errors::TopologyError;

// Holds a molecule's rows in parts_ while they are edited and avoids a full check for each added
// row. While the topology is valid, add_atom and add_bond validate only the appended rows and
// leave the adjacency as it was. New bonds wait in pending_, which the neighbour queries read
// after the adjacency, and flush_pending folds them in before a bond is removed. A failed
// validation is kept in invalid_; bond edits, group edits and neighbour queries return it as their
// error, while add_atom still works and may clear it. topology() and build() work on copies, so
// the builder can be edited further.
OperationError invalid_topology(const TopologyError& e) { return OperationError::InvalidTopology{e}; }
OperationError invalid_edit(TopologyEditError e) { return OperationError::InvalidTopologyEdit{std::move(e)}; }

}  // namespace

MoleculeBuilder MoleculeBuilder::from_parts(Topology topology, CoordinateBlock coordinates,
                                            PropertiesBlock properties) {
  MoleculeBuilder b;
  b.parts_ = std::move(topology).into_parts();
  // Sized only after parts_ is filled, so that there is one pending list for each atom taken over.
  b.pending_ = model::PendingNeighbors(b.atom_count());
  b.coordinates_ = std::move(coordinates);
  b.properties_ = std::move(properties);
  return b;
}

// Clones conformers, topology and properties, so edits in the builder do not reach the source
// molecule. Its derived cache is not carried over.
MoleculeBuilder molecule_to_builder(const Molecule& molecule) {
  const CoordinateBlock& c = molecule.coordinates();
  CoordinateBlock coordinates{.conformers_2d = model::clone_conformers_2d(c.conformers_2d),
                              .conformers_3d = model::clone_conformers_3d(c.conformers_3d),
                              .source_coordinate_dim = c.source_coordinate_dim,
                              .source_conformer_order = c.source_conformer_order};
  return MoleculeBuilder::from_parts(molecule.topology().clone(), std::move(coordinates),
                                     molecule.properties().clone());
}

// ---- state ------------------------------------------------------------------------------------

bool MoleculeBuilder::adjacency_current() const noexcept {
  // Both tests are needed: an added atom makes the two atom counts differ, while an added bond
  // leaves them equal and shows only in pending_.
  return parts_.adjacency.atom_count() == parts_.atoms.size() && pending_.empty();
}

// Needs valid rows, because the adjacency is rebuilt without a check of its own. Afterwards
// pending_ starts again with one list per atom.
void MoleculeBuilder::flush_pending() {
  if (!adjacency_current()) parts_.adjacency = model::Adjacency::from_valid_topology(atom_count(), parts_.bonds);
  pending_ = model::PendingNeighbors(atom_count());
}

// The full check of parts_, and the place where a failure is stored in invalid_. On failure
// pending_ is left without per-atom lists, which works because its readers and writers test
// invalid_ first.
void MoleculeBuilder::revalidate() {
  auto valid = model::validate_topology(parts_);
  if (valid) {
    invalid_.reset();
    pending_ = model::PendingNeighbors(atom_count());
  } else {
    invalid_ = std::move(valid).error();
    pending_ = model::PendingNeighbors();
  }
}

// Atom numbers start at zero, so with 3 atoms 2 passes and 3 is refused. It does not look at
// invalid_; callers test that before.
Result<void, OperationError> MoleculeBuilder::check_atom(std::uint64_t atom) const {
  if (atom >= atom_count())
    return fail(invalid_edit(TopologyEditError::AtomOutOfRange{.atom = AtomId{atom}, .atom_count = atom_count()}));
  return {};
}

// Looking from begin alone is enough, because a bond is entered under both of its atoms. There is
// no range check here, so callers run check_atom on both numbers first.
std::optional<BondId> MoleculeBuilder::find_bond(AtomId begin, AtomId end) const {
  for (const model::AdjacencyEntry& e : parts_.adjacency.neighbors(begin))
    if (e.neighbor == end) return e.bond;
  // Pending bonds all come after the adjacency's, so a match there is never the lower id.
  return pending_.find(begin, end);
}

void MoleculeBuilder::append_list_rows(std::uint64_t atoms_before, std::uint64_t bonds_before,
                                       std::uint64_t atoms_added, std::uint64_t bonds_added) {
  // What `remap_rows_after_edit` does for rows appended at the end, without rebuilding the lists:
  // a list first gets exactly the old row count (cut or padded), then one absent entry per new row.
  if (properties_.sdf_property_lists().empty()) return;  // nothing to pad, and no block to make
  for (SdfPropertyList& list : properties_.mutable_sdf_property_lists()) {
    const bool atom_list = list.target == SdfPropertyListTarget::Atom;
    const std::uint64_t before = atom_list ? atoms_before : bonds_before;
    // The first resize fixes where the new rows start. With 3 atoms and a list of 5 values, adding
    // an atom cuts the list to 3 and then makes it 4 with the last one absent; without the cut, an
    // old surplus value would land on the new atom.
    list.values.resize(before);
    list.values.resize(before + (atom_list ? atoms_added : bonds_added));
  }
}

// ---- structure edits --------------------------------------------------------------------------

std::uint64_t MoleculeBuilder::add_atom(model::AtomSpec spec) {
  // Both counts are taken before anything is appended: n becomes the new atom's id and return
  // value, and n and m tell the list padding where the old rows end.
  const std::uint64_t n = atom_count();
  const std::uint64_t m = bond_count();
  model::Atom row = model::Atom::from_spec(AtomId{n}, std::move(spec));
  if (!invalid_) {
    parts_.atoms.push_back(std::move(row));
    // Marks the row counts before the append, so that the validator takes just the rows beyond
    // them as new. Here that is the one atom.
    const model::AppendedRows from{.atoms = n,
                                   .bonds = m,
                                   .substance_groups = parts_.substance_groups.size(),
                                   .stereo_groups = parts_.stereo_groups.size()};
    if (model::validate_appended_rows(parts_, from)) {
      // Gives the new atom its own pending list, so a later add_bond can enter a bond under it
      // although the adjacency has no row for it yet.
      pending_.add_list();
      append_list_rows(n, m, 1, 0);
      return n;
    }
    // The new row itself fails validation: it stays, and the adjacency is the one of the rows before.
    row = std::move(parts_.atoms.back());
    parts_.atoms.pop_back();
    flush_pending();
    parts_.atoms.push_back(std::move(row));
    // Stores the error in invalid_. The caller still gets an index, and learns of the failure from
    // validate() or from the next call that tests invalid_.
    revalidate();
    return n;
  }
  // An invalid topology: the candidate rows are rebuilt and validated whole, which may also mend an
  // adjacency that disagreed with the bonds.
  std::vector<model::Atom> atoms = parts_.atoms;
  // Pushes a copy, since row is needed again below if the candidate fails. parts_ stays untouched
  // until the candidate has passed.
  atoms.push_back(row);
  auto candidate = Topology::from_parts(std::move(atoms), parts_.bonds, parts_.substance_groups, parts_.stereo_groups);
  if (candidate) {
    parts_ = std::move(*candidate).into_parts();
    invalid_.reset();
    pending_ = model::PendingNeighbors(atom_count());
    // Atoms that were added while validation failed got no list entry. The resize to n makes up
    // for them: with 3 values and n = 4, a list is padded to 4 and then grows to 5.
    append_list_rows(n, m, 1, 0);
    return n;
  }
  parts_.atoms.push_back(std::move(row));
  revalidate();
  return n;
}

// Refusals come before any lasting change, so a failed call leaves rows, pending bonds, aromatic
// flags and property lists as they were.
Result<std::uint64_t, OperationError> MoleculeBuilder::add_bond(model::BondSpec spec) {
  if (invalid_) return fail(invalid_edit(TopologyEditError::InvalidSource{*invalid_}));
  const std::uint64_t n = atom_count();
  const std::uint64_t m = bond_count();
  // Copied out here because spec is moved from when the row is made, while both ids are still
  // needed for the pending entries and the flags.
  const AtomId begin = spec.begin;
  const AtomId end = spec.end;
  QM_TRY_VOID(check_atom(index(begin)));
  QM_TRY_VOID(check_atom(index(end)));
  // The error names bond m, the id the refused bond would have received.
  if (begin == end)
    return fail(
        invalid_edit(TopologyEditError::InvalidResult{TopologyError::SelfLoopBond{.bond = BondId{m}, .atom = begin}}));
  // Runs after the range checks, as find_bond relies on them. The order of the two atoms does not
  // matter: with a bond 0-1 present, 1-0 is a duplicate too.
  if (find_bond(begin, end)) return fail(invalid_edit(TopologyEditError::DuplicateBond{.begin = begin, .end = end}));

  model::Bond row = model::Bond::from_spec(BondId{m}, std::move(spec));
  // A query bond is left unmarked even when its order is Aromatic, and so are its atoms.
  const bool aromatic = row.order == types::BondOrder::Aromatic && !row.query();
  if (aromatic) row.is_aromatic = true;
  parts_.bonds.push_back(std::move(row));
  const model::AppendedRows from{.atoms = n,
                                 .bonds = m,
                                 .substance_groups = parts_.substance_groups.size(),
                                 .stereo_groups = parts_.stereo_groups.size()};
  if (auto valid = model::validate_appended_rows(parts_, from); !valid) {
    // The pushed row is the only change so far, so popping it restores the earlier state.
    parts_.bonds.pop_back();
    return fail(invalid_edit(TopologyEditError::InvalidResult{std::move(valid).error()}));
  }
  // Entered under both ends so that the bond is found from either one. Bond m has the highest id
  // so far, which keeps each pending list in ascending order.
  pending_.push(begin, model::AdjacencyEntry{end, BondId{m}});
  pending_.push(end, model::AdjacencyEntry{begin, BondId{m}});
  // The atoms are marked only once the bond is accepted, so a refused aromatic bond leaves no
  // trace on them.
  if (aromatic) {
    parts_.atoms[index(begin)].properties.is_aromatic = true;
    parts_.atoms[index(end)].properties.is_aromatic = true;
  }
  append_list_rows(n, m, 0, 1);
  return m;
}

// Two existing atoms without a bond between them give false, not an error; errors are for an
// invalid topology, atoms out of range or a failed edit.
Result<bool, OperationError> MoleculeBuilder::remove_bond_between_atoms(std::uint64_t begin, std::uint64_t end) {
  if (invalid_) return fail(invalid_topology(*invalid_));
  QM_TRY_VOID(check_atom(begin));
  QM_TRY_VOID(check_atom(end));
  if (!find_bond(AtomId{begin}, AtomId{end})) return false;
  // Removal renumbers bonds and rewrites every reference to them: one edit over copies of the rows.
  flush_pending();
  // Works on a copy of the flushed rows, adjacency included, so a failure in any step below leaves
  // parts_ and the property lists in place.
  auto whole = Topology::from_parts(Topology::Parts(parts_));
  if (!whole) return fail(invalid_topology(whole.error()));
  model::TopologyEditor editor(*std::move(whole));
  if (auto marked = editor.remove_bond_between(begin, end); !marked)
    return fail(invalid_edit(std::move(marked).error()));
  auto edited = model::apply_topology_edit(std::move(editor));
  if (!edited) return fail(invalid_edit(std::move(edited).error()));
  // The tables give the old row for each new row. With a bond table of 0, 2 a bond list a, b, c
  // becomes a, c, so values stay with their bonds after renumbering.
  remap_rows_after_edit(properties_, edited->remap.atom_new_to_old, edited->remap.bond_new_to_old);
  parts_ = std::move(edited->topology).into_parts();
  // The edited topology brings its own adjacency, so nothing is pending any more.
  pending_ = model::PendingNeighbors(atom_count());
  return true;
}

Result<void, OperationError> MoleculeBuilder::set_atom_formal_charge(std::uint64_t atom, std::int8_t charge) {
  if (invalid_) return fail(invalid_topology(*invalid_));
  QM_TRY_VOID(check_atom(atom));
  // Written in place: no bond changes, so adjacency, pending_ and property lists stay right.
  parts_.atoms[atom].properties.formal_charge = charge;  // no check of a row reads the charge
  return {};
}

Result<void, OperationError> MoleculeBuilder::set_bond_order(std::uint64_t bond, types::BondOrder order) {
  if (invalid_) return fail(invalid_topology(*invalid_));
  if (bond >= bond_count())
    return fail(invalid_edit(TopologyEditError::BondOutOfRange{.bond = BondId{bond}, .bond_count = bond_count()}));
  parts_.bonds[bond].order = order;  // nor does any read the order
  return {};
}

// No list rows are added, because property lists run over atoms or bonds, not groups. A refused
// group is popped again, so the returned index k always names an accepted one.
Result<std::uint64_t, OperationError> MoleculeBuilder::add_substance_group(model::SubstanceGroup group) {
  if (invalid_) return fail(invalid_topology(*invalid_));
  const std::uint64_t k = parts_.substance_groups.size();
  parts_.substance_groups.push_back(std::move(group));
  const model::AppendedRows from{.atoms = atom_count(),
                                 .bonds = bond_count(),
                                 .substance_groups = k,
                                 .stereo_groups = parts_.stereo_groups.size()};
  if (auto valid = model::validate_appended_rows(parts_, from); !valid) {
    parts_.substance_groups.pop_back();
    return fail(invalid_topology(valid.error()));
  }
  return k;
}

Result<std::uint64_t, OperationError> MoleculeBuilder::add_stereo_group(model::StereoGroup group) {
  if (invalid_) return fail(invalid_topology(*invalid_));
  const std::uint64_t k = parts_.stereo_groups.size();
  parts_.stereo_groups.push_back(std::move(group));
  // Only the stereo group count is the earlier one; the other three are current, so the new group
  // is the one row treated as appended.
  const model::AppendedRows from{.atoms = atom_count(),
                                 .bonds = bond_count(),
                                 .substance_groups = parts_.substance_groups.size(),
                                 .stereo_groups = k};
  if (auto valid = model::validate_appended_rows(parts_, from); !valid) {
    parts_.stereo_groups.pop_back();
    return fail(invalid_topology(valid.error()));
  }
  return k;
}

// ---- queries ----------------------------------------------------------------------------------

Result<void, OperationError> MoleculeBuilder::validate() const {
  // Reports the stored result without looking at the rows again, which makes it cheap enough for
  // the queries to call first.
  if (invalid_) return fail(invalid_topology(*invalid_));
  return {};
}

Result<std::uint64_t, OperationError> MoleculeBuilder::degree(std::uint64_t atom) const {
  QM_TRY_VOID(validate());
  QM_TRY_VOID(check_atom(atom));
  // A bond sits either in the adjacency or in pending_, so the sizes can be added: two adjacency
  // entries and one pending entry give degree 3.
  return parts_.adjacency.neighbors(atom).size() + pending_.entries(AtomId{atom}).size();
}

// Bonds added since the adjacency was last rebuilt come last in the result.
Result<std::vector<BondId>, OperationError> MoleculeBuilder::neighbor_bonds(std::uint64_t atom) const {
  QM_TRY_VOID(validate());
  QM_TRY_VOID(check_atom(atom));
  std::vector<BondId> out;
  for (const model::AdjacencyEntry& e : parts_.adjacency.neighbors(atom)) out.push_back(e.bond);
  for (const model::AdjacencyEntry& e : pending_.entries(AtomId{atom})) out.push_back(e.bond);
  return out;
}

// An empty optional means that both atoms exist but share no bond; an atom out of range is an
// error.
Result<std::optional<BondId>, OperationError> MoleculeBuilder::bond_between_atoms(std::uint64_t begin,
                                                                                  std::uint64_t end) const {
  QM_TRY_VOID(validate());
  QM_TRY_VOID(check_atom(begin));
  QM_TRY_VOID(check_atom(end));
  return find_bond(AtomId{begin}, AtomId{end});
}

std::vector<std::uint64_t> MoleculeBuilder::degrees() const {
  // In a valid topology the adjacency row of an atom lists exactly the bonds that name it.
  std::vector<std::uint64_t> out(atom_count(), 0);
  // Counting from the bond rows takes in pending bonds without reading pending_. Bonds 0-1 and 1-2
  // give 1, 2, 1, and an atom without bonds keeps 0.
  for (const model::Bond& b : parts_.bonds) {
    ++out[index(b.begin)];
    ++out[index(b.end)];
  }
  return out;
}

Result<Topology, OperationError> MoleculeBuilder::topology() const {
  if (invalid_) return fail(invalid_topology(*invalid_));
  Topology::Parts copy = parts_;
  // A const method cannot flush, so the adjacency is rebuilt in the copy alone. The builder keeps
  // its pending bonds, and each call rebuilds until something flushes them.
  if (!adjacency_current()) copy.adjacency = model::Adjacency::from_valid_topology(atom_count(), copy.bonds);
  auto whole = Topology::from_parts(std::move(copy));
  if (!whole) return fail(invalid_topology(whole.error()));
  return *std::move(whole);
}

Result<Molecule, OperationError> MoleculeBuilder::build() const {
  QM_TRY(Topology whole, topology());
  return Molecule::from_parts(std::move(whole), coordinates_, properties_.clone());
}

// ---- properties -------------------------------------------------------------------------------

MoleculeBuilder MoleculeBuilder::with_name(std::string name) const {
  // Like the other with_ methods, this edits a copy of the whole builder and leaves the one it was
  // called on unchanged.
  MoleculeBuilder b = *this;
  b.properties_.name = std::move(name);
  return b;
}

Result<MoleculeBuilder, OperationError> MoleculeBuilder::with_property(std::string_view key,
                                                                       std::string_view value) const {
  MoleculeBuilder b = *this;
  // If the insert is refused, only the copy is dropped and the error is handed on.
  if (auto set = b.properties_.props.insert(PropertyText(key), PropertyValue::of_string(PropertyText(value))); !set)
    return fail(OperationError::InvalidProperty{std::move(set).error()});
  return b;
}

MoleculeBuilder MoleculeBuilder::with_sdf_data_field(std::string key, std::string value) const {
  MoleculeBuilder b = *this;
  // Appends without looking for the name, so using the same key twice gives two fields.
  b.properties_.mutable_sdf_data_fields().push_back(SdfDataField{.name = std::move(key), .value = std::move(value)});
  return b;
}

MoleculeBuilder MoleculeBuilder::with_properties(PropertiesBlock properties) const {
  MoleculeBuilder b = *this;
  // Replaces the whole block, including name, data fields and property lists. List lengths are not
  // compared with the rows here; the next successful add_atom or add_bond cuts or pads them.
  b.properties_ = std::move(properties);
  return b;
}

// ---- conformers -------------------------------------------------------------------------------

Result<void, OperationError> MoleculeBuilder::set_2d_coordinates(std::vector<model::Point2D> points) {
  // Uses the atom count at the time of the call. Later structure edits do not touch coordinates_,
  // so atoms belong in the builder before their points.
  return set_only_2d_conformer(coordinates_, atom_count(), std::move(points));
}

Result<std::uint64_t, OperationError> MoleculeBuilder::add_conformer(ConformerInput input) {
  return add_conformer_to_builder(coordinates_, atom_count(), std::move(input));
}

}  // namespace quillmere::facade
