// Mol block post-processing: the concrete road, the query road through a concrete mirror of the
// query rows, and the assembly that runs it after a block was read.
#include "quillmere/io/mol_post.hpp"

#include <algorithm>
#include <tuple>

#include "mol/mol_attachments.hpp"
#include "mol/mol_data_sgroups.hpp"
#include "mol/mol_query.hpp"
#include "mol/mol_stereo.hpp"
#include "quillmere/core/graph/explicit_valences.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "quillmere/search/query_placeholders.hpp"

namespace quillmere::io {

namespace {

using detail::QueryRowsView;
using model::QueryGraph;

// Wraps the error of one stage in the error type that the functions of this namespace return, so
// that QM_TRY can pass it on unchanged.
SGroupPropertyError processing(MolPostError e) { return SGroupPropertyError::Processing{std::move(e)}; }

// The first byte of every atom's source valence facts: its explicit valence right after reading,
// lenient, and only that (no hydrogen counts), the first atom that has none reported. The values
// are read and dropped, so the thread keeps their row for the next record.
Result<void, SGroupPropertyError> record_explicit_valences(model::Topology& topology) {
  const std::uint64_t n = topology.atom_count();
  const platform::ThreadScratch<std::vector<std::int32_t>> kept(n > platform::k_kept_atoms);
  std::vector<std::int32_t>& found = *kept;
  if (auto read = core::lenient_explicit_valences_of_valid(topology, found); !read)
    return fail(processing(MolPostError::Valence{std::move(read).error()}));
  for (std::uint64_t i = 0; i < n; ++i) {
    // The low byte of the valence is kept and read back as a signed one: 4 stays 4, -1 becomes
    // 0xFF and reads as -1 again, while 200 (0xC8) would read as -56.
    topology.mutable_atom_field(AtomId{i}, &model::AtomProperties::source_valence_facts).explicit_valence =
        static_cast<std::int8_t>(static_cast<std::uint8_t>(found[i] & 0xFF));
  }
  return {};
}

// A topology of plain atoms and bonds made from the query rows: the mirror the atom-level stages
// work on. A validated query graph always gives one; what does not validate is reported.
Result<model::Topology, SGroupPropertyError> mirror_of(const QueryGraph& g) {
  // The conversion stops at the first row whose identity is not an element, so a graph holding
  // such a row gets no mirror and the error names the atom conversion, not the topology.
  auto atoms = detail::query_atoms_to_atoms(g.atoms);
  if (!atoms) return fail(SGroupPropertyError::QueryAtomConversion{std::move(atoms).error()});
  std::vector<model::Bond> bonds;
  bonds.reserve(g.bonds.size());
  // The plain bond is copied and the row's predicate stays behind in the graph. Atoms and bonds
  // are handed over in row order, because query_road later writes them back to the rows by index.
  for (const model::QueryBond& b : g.bonds) bonds.push_back(b.bond);
  auto topology = model::Topology::from_parts(*std::move(atoms), std::move(bonds), g.substance_groups, g.stereo_groups);
  if (!topology) return fail(processing(MolPostError::Topology{std::move(topology).error()}));
  return *std::move(topology);
}

// Gathers copies, so the block keeps its own conformers and a caller may change or move the result
// freely. The query block stores its dimension as a flag, which is turned into the enum here;
// callers turn it back into is_3d when they are done.
model::CoordinateBlock coordinates_of(const QueryMolBlock& block) {
  model::CoordinateBlock c;
  c.conformers_2d = block.graph.conformers_2d;
  c.conformers_3d = block.graph.conformers_3d;
  c.source_conformer_order = block.graph.source_conformer_order;
  c.source_coordinate_dim = block.is_3d ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD;
  return c;
}

// Whether any atom's store holds a count field (or the computed list the counts' stage reads): most
// records have none, and then the promotion finds no count and that stage changes nothing.
bool any_count_fields(const model::Topology& topology) {
  return std::ranges::any_of(topology.atoms(),
                             [](const model::Atom& a) { return !detail::holds_no_count_fields(a.properties.props); });
}

// Decides between the two roads and changes nothing. The first reason found ends the search; a
// property that cannot be read as a 32-bit integer ends it with an error instead. With
// count_fields false the atom loop is skipped, which is right because no store then holds a count.
Result<bool, SGroupPropertyError> needs_query_promotion(const model::Topology& topology, bool count_fields) {
  if (count_fields) {
    for (const model::Atom& a : topology.atoms()) {
      if (a.properties.props.empty()) continue;  // no count to read
      QM_TRY(const std::optional<std::int32_t> subst, detail::atom_i32_property(a, model::keys::k_mol_subst_count));
      // A count of 0 sets no condition and does not promote. The stage that applies the counts
      // skips 0 as well, and the two tests have to agree: a non-zero count that got past this one
      // would fail on the concrete road.
      if (subst && *subst != 0) return true;
    }
  }
  // SMARTS query groups give atoms predicates, which only a query graph can hold.
  for (const model::SubstanceGroup& g : topology.substance_groups()) {
    QM_TRY(const bool smarts, detail::is_smarts_query_sgroup(g));
    if (smarts) return true;
  }
  return false;
}

// The block is finished where it is: the record, its rows and its name are not moved about.
Result<void, SGroupPropertyError> concrete_road(ConcreteMolBlock& block, core::ReadDerived& derived,
                                                model::IndexRemap& removed_hydrogens, bool wedge_bonds_seen,
                                                bool count_fields, const MolPostOptions& options) {
  if (count_fields) {
    // No query rows are passed, which holds because needs_query_promotion has ruled out a non-zero
    // substitution count. What is left for this stage is the total valence.
    QM_TRY_VOID(detail::apply_subst_count_and_total_valence(block.topology, std::nullopt));
  }
  // Most records hold no substance group, and then no data field to apply: the call is passed over.
  if (!block.topology.substance_groups().empty())
    QM_TRY_VOID(detail::apply_data_sgroup_fields(block.topology, std::nullopt));
  QM_TRY(detail::FinishedStereo done,
         detail::finish_molfile_stereo(block.topology, block.coordinates, block.properties.props, wedge_bonds_seen,
                                       options, std::nullopt, derived));
  // The remap goes out through the reference parameter into the caller's record, next to the block
  // that was changed in place.
  removed_hydrogens = std::move(done.removed_hydrogens);
  return {};
}

// Edits a mirror of the rows, writes the result back, applies the SMARTS groups to the rows, then
// makes a second mirror for the stereo stage and builds a new graph from what that returns. The
// callers have already moved the block out of record.contents, so the record is incomplete until
// the finished block is put back at the end.
Result<MolPostRecord, SGroupPropertyError> query_road(MolPostRecord record, QueryMolBlock block,
                                                      const MolPostOptions& options) {
  QueryGraph& graph = block.graph;
  QM_TRY(model::Topology mirror, mirror_of(graph));
  // This stage writes to two places: hydrogen counts go to the mirror, and degree conditions go
  // straight into the predicates of the graph's rows through the span.
  QM_TRY_VOID(detail::apply_subst_count_and_total_valence(mirror, std::span<model::QueryAtom>(graph.atoms)));
  QM_TRY_VOID(detail::apply_data_sgroup_fields(mirror, std::span<model::QueryBond>(graph.bonds)));

  // The atom-level changes go back into the query rows.
  const std::size_t atom_rows = std::min<std::size_t>(graph.atoms.size(), mirror.atom_count());
  for (std::size_t i = 0; i < atom_rows; ++i) {
    const model::Atom& a = mirror.atoms()[i];
    model::QueryAtom& row = graph.atoms[i];
    row.id = a.id;
    row.identity = model::AtomIdentity::element(a.element);
    row.properties = a.properties;
    // A predicate derived from the atom's own fields is made again, since those fields may just
    // have changed. A row that received a substitution count is Explicit by now and keeps its
    // tree: for carbon with a count of 3 that is And(AtomicNumber 6, ExplicitDegree 3), and
    // rebuilding it would lose the degree.
    if (row.predicate_origin == model::PredicateOrigin::CarrierDerived) {
      row.predicate = detail::atom_query_of(a);
    } else {
      row.predicate_origin = model::PredicateOrigin::Explicit;
    }
  }
  const std::size_t bond_rows = std::min<std::size_t>(graph.bonds.size(), mirror.bond_count());
  // The bond under the row is replaced while the row's predicate stays, including what the data
  // group stage did to it through the span.
  for (std::size_t i = 0; i < bond_rows; ++i) graph.bonds[i].bond = mirror.bonds()[i];
  if (auto r = graph.set_substance_groups({mirror.substance_groups().begin(), mirror.substance_groups().end()}); !r)
    return fail(processing(MolPostError::QueryGraph{std::move(r).error()}));
  // Works on the graph, since predicates have no place in the mirror. It has to follow the loops
  // above, which would otherwise overwrite identities and properties with those of the mirror.
  QM_TRY_VOID(detail::apply_smarts_query_sgroups(graph));

  // The mirror is refreshed from the rows, and the rows are checked against it.
  QM_TRY(mirror, mirror_of(graph));
  if (auto r = model::check_query_state(graph.atoms, graph.bonds, mirror); !r)
    return fail(processing(MolPostError::QueryState{std::move(r).error()}));
  // The finished graph is built from this snapshot, so what the stereo stage writes into
  // finished_props does not reach the result.
  const model::PropertyStore props_before = graph.props;
  // The stage finishes the mirror, a copy of the coordinates and one of the store (which the rows
  // are rebuilt without).
  model::CoordinateBlock coordinates = coordinates_of(block);
  model::PropertyStore finished_props = graph.props;
  QM_TRY(detail::FinishedStereo done,
         detail::finish_molfile_stereo(mirror, coordinates, finished_props, record.wedge_bonds_seen, options,
                                       QueryRowsView{graph.atoms, graph.bonds}, record.derived));
  // Rows were passed in, so rows are expected back. Without them there is nothing to build the
  // graph from, and the record fails here instead of an empty optional being read.
  if (!done.query) return fail(SGroupPropertyError::Representation{"query state missing after mol-post finalization"});
  record.removed_hydrogens = std::move(done.removed_hydrogens);

  // Each finished row already carries the predicate of the row it came from.
  std::vector<model::QueryAtom> atoms = detail::rebuild_query_atom_rows(std::move(done.query->atoms), mirror.atoms());
  std::vector<model::QueryBond> bonds = detail::rebuild_query_bond_rows(std::move(done.query->bonds), mirror.bonds());
  const auto as_query_graph = [](errors::ModelValidationError e) {
    return processing(MolPostError::QueryGraph{std::move(e)});
  };
  // This empties the mirror, so it must come after the two rebuild calls, which still read its
  // atoms and bonds.
  model::Topology::Parts parts = std::move(mirror).into_parts();
  auto finished = detail::build_query_graph_from_rows(
      std::move(atoms), std::move(bonds), props_before, std::move(coordinates.conformers_2d),
      std::move(coordinates.conformers_3d), std::move(parts.stereo_groups));
  if (!finished) return fail(as_query_graph(std::move(finished).error()));
  // The builder leaves out the source order and the substance groups, so both are set afterwards
  // and their errors are reported separately.
  if (auto r = finished->set_source_conformer_order(std::move(coordinates.source_conformer_order)); !r)
    return fail(as_query_graph(errors::ModelValidationError::CoordinateValidation{std::move(r).error()}));
  if (auto r = finished->set_substance_groups(std::move(parts.substance_groups)); !r)
    return fail(as_query_graph(std::move(r).error()));

  // The key is a request to resolve placeholders. It is taken off before the work is done, so the
  // finished graph does not carry it and a later pass would not start the scan again.
  if (finished->props.get(model::keys::k_needs_query_scan) != nullptr) {
    if (auto r = finished->props.remove(model::keys::k_needs_query_scan); !r)
      return fail(processing(MolPostError::MoleculeProperty{std::move(r).error()}));
    search::resolve_query_placeholders(*finished);
  }
  block.graph = *std::move(finished);
  // The dimension is read back from the coordinates the stage worked on, not from the block's old
  // flag, because the stage had them open for change.
  block.is_3d = coordinates.source_coordinate_dim == types::CoordinateDimension::ThreeD;
  record.contents = std::move(block);
  return record;
}

// Explicit valences of the rows of a query graph, through a temporary topology.
Result<void, SGroupPropertyError> record_query_explicit_valences(QueryGraph& graph) {
  // The valence code needs a topology, so one is made for this step and dropped. The valence facts
  // alone are copied back, which leaves identities, predicates and other properties of the rows
  // untouched.
  QM_TRY(model::Topology temporary, mirror_of(graph));
  QM_TRY_VOID(record_explicit_valences(temporary));
  const std::size_t n = std::min<std::size_t>(graph.atoms.size(), temporary.atom_count());
  for (std::size_t i = 0; i < n; ++i)
    graph.atoms[i].properties.source_valence_facts = temporary.atoms()[i].properties.source_valence_facts;
  return {};
}

// Runs the stages on the caller's record. After a failure the contents may already have been moved
// out, so the record must then be dropped; the callers here return the error and do not use it
// again.
Result<void, SGroupPropertyError> postprocess_molfile_in_place(MolPostRecord& record, const MolPostOptions& options) {
  if (options.expand_attachment_points) {
    // Expansion replaces the whole record, so it comes before a pointer into the contents is
    // taken, and before the valences are recorded, which are then those of the expanded atoms.
    QM_TRY(record, detail::expand_molfile_attachment_points(std::move(record)));
  }
  if (auto* concrete = std::get_if<ConcreteMolBlock>(&record.contents)) {
    // Must run before the count and stereo stages, since those may change hydrogens and bonds and
    // the facts are meant to show the state right after reading.
    QM_TRY_VOID(record_explicit_valences(concrete->topology));
    const bool count_fields = any_count_fields(concrete->topology);
    QM_TRY(const bool promote, needs_query_promotion(concrete->topology, count_fields));
    if (!promote)
      return concrete_road(*concrete, record.derived, record.removed_hydrogens, record.wedge_bonds_seen, count_fields,
                           options);
    // The valence facts move along inside the atom properties, so a promoted record does not have
    // them recorded a second time.
    QM_TRY(QueryMolBlock promoted, detail::promote_topology_to_query_graph(std::move(*concrete)));
    QM_TRY(record, query_road(std::move(record), std::move(promoted), options));
    return {};
  }
  // The contents are not concrete at this point, so they hold the query block. It is moved out to
  // a local because the record itself is moved into query_road next.
  QueryMolBlock query = std::get<QueryMolBlock>(std::move(record.contents));
  QM_TRY_VOID(record_query_explicit_valences(query.graph));
  QM_TRY(record, query_road(std::move(record), std::move(query), options));
  return {};
}

}  // namespace

Result<MolPostRecord, SGroupPropertyError> postprocess_molfile(MolPostRecord record, const MolPostOptions& options) {
  QM_TRY_VOID(postprocess_molfile_in_place(record, options));
  return record;
}

// Leaves conformers of one dimension. Those already present in the wanted dimension win, and
// conversion happens when there are none: with one 2D and one 3D conformer, Require2D keeps the
// first and drops the second without flattening it.
void apply_coordinate_mode(model::CoordinateBlock& coordinates, SdfCoordinateMode mode) {
  if (mode == SdfCoordinateMode::Preserve) return;
  const bool want_2d = mode == SdfCoordinateMode::Require2D;
  if (want_2d) {
    if (coordinates.conformers_2d.empty()) {
      for (model::Conformer3D& c : coordinates.conformers_3d) {
        // The id is kept and the properties are moved, which is fine because the source list is
        // cleared below. The z value is lost: (1.5, 2.0, 0.7) becomes (1.5, 2.0).
        model::Conformer2D flat{.id = c.id, .coords = {}, .props = std::move(c.props)};
        flat.coords.reserve(c.coords.size());
        for (const model::Point3D& p : c.coords) flat.coords.push_back({p.x, p.y});
        coordinates.conformers_2d.push_back(std::move(flat));
      }
    }
    coordinates.conformers_3d.clear();
  } else {
    if (coordinates.conformers_3d.empty()) {
      for (model::Conformer2D& c : coordinates.conformers_2d) {
        model::Conformer3D raised{.id = c.id, .coords = {}, .is_3d = true, .props = std::move(c.props)};
        raised.coords.reserve(c.coords.size());
        // The point is lifted into the plane z = 0, so (1.5, 2.0) becomes (1.5, 2.0, 0.0); no
        // depth is made up.
        for (const model::Point2D& p : c.coords) raised.coords.push_back({p.x, p.y, 0.0});
        coordinates.conformers_3d.push_back(std::move(raised));
      }
    } else {
      // Coordinates that are there already stay as they are; the flag is set so that it agrees
      // with the dimension recorded for the block below.
      for (model::Conformer3D& c : coordinates.conformers_3d) c.is_3d = true;
    }
    coordinates.conformers_2d.clear();
  }
  const types::CoordinateDimension dim =
      want_2d ? types::CoordinateDimension::TwoD : types::CoordinateDimension::ThreeD;
  // The order lists one dimension per conformer, so it has to shrink with them: an order of 3D, 2D
  // becomes a single 2D entry when one 2D conformer is left. A block without an order stays
  // without one.
  if (coordinates.source_conformer_order) {
    const std::size_t count = want_2d ? coordinates.conformers_2d.size() : coordinates.conformers_3d.size();
    coordinates.source_conformer_order = std::vector<types::CoordinateDimension>(count, dim);
  }
  coordinates.source_coordinate_dim = dim;
}

Result<void, SdfReadError> build_molecule_in_place(MolPostRecord& record, const SdfReadParams& params,
                                                   bool post_process) {
  MolBlockContents& contents = record.contents;
  // The dimension is settled before post-processing, so the stereo stage sees the coordinates that
  // the caller asked for. Preserve skips the conversion together with its checks.
  if (params.coordinate_mode != SdfCoordinateMode::Preserve) {
    if (auto* concrete = std::get_if<ConcreteMolBlock>(&contents)) {
      apply_coordinate_mode(concrete->coordinates, params.coordinate_mode);
      if (auto r = concrete->coordinates.validate(concrete->topology.atom_count()); !r)
        return fail(SdfReadError::Coordinates{std::move(r).error()});
    } else {
      QueryMolBlock& query = std::get<QueryMolBlock>(contents);
      model::CoordinateBlock converted = coordinates_of(query);
      apply_coordinate_mode(converted, params.coordinate_mode);
      QueryGraph& g = query.graph;
      // The rows, properties and groups are copied, not moved, so the old graph stays whole until
      // the new one has passed its checks; a failure in between leaves it as it was.
      auto rebuilt = detail::build_query_graph_from_rows(g.atoms, g.bonds, g.props, std::move(converted.conformers_2d),
                                                         std::move(converted.conformers_3d), g.stereo_groups);
      if (!rebuilt) return fail(SdfReadError::QueryGraph{std::move(rebuilt).error()});
      if (auto r = rebuilt->set_source_conformer_order(std::move(converted.source_conformer_order)); !r)
        return fail(SdfReadError::Coordinates{std::move(r).error()});
      if (auto r = rebuilt->set_substance_groups(g.substance_groups); !r)
        return fail(SdfReadError::QueryGraph{std::move(r).error()});
      g = *std::move(rebuilt);
      // The flag lives beside the graph and must follow it, since coordinates_of reads it again
      // when post-processing starts.
      query.is_3d = converted.source_coordinate_dim == types::CoordinateDimension::ThreeD;
    }
  }
  if (!post_process) return {};
  if (auto done = postprocess_molfile_in_place(record, MolPostOptions::of(params)); !done)
    return fail(SdfReadError::MolPost{std::move(done).error()});
  return {};
}

Result<MolPostRecord, SdfReadError> build_molecule_from_mol_block(MolBlockContents contents, bool wedge_bonds_seen,
                                                                  const SdfReadParams& params, bool post_process) {
  MolPostRecord record{
      .contents = std::move(contents), .derived = {}, .data_fields = {}, .wedge_bonds_seen = wedge_bonds_seen};
  QM_TRY_VOID(build_molecule_in_place(record, params, post_process));
  return record;
}

}  // namespace quillmere::io
