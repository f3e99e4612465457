// The entry points of Mol block and SD record writing: checks, the layout choice, SD data items and
// the write source of a query record.
#include "quillmere/io/mol_write.hpp"

#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/io/sdf_record.hpp"

#include "quillmere/platform/platform.hpp"

namespace quillmere::io {
namespace {

using mol_write_detail::boxed;

using Req = CoordinateRequest::Kind;

// The coordinates are validated against the topology's atom count, so rows that do not fit come
// back as `MolWriteError::Coordinates` before a writer uses them.
Result<void, MolWriteError> check_view(const model::Topology& topology, const model::CoordinateBlock& coordinates) {
  if (auto c = coordinates.validate(topology.atom_count()); !c) {
    return fail(boxed<MolWriteError::Coordinates>(std::move(c).error()));
  }
  return {};
}

// The source points into `view` (its properties, and its rings when they fit), so the view must
// outlive it. The coordinates come separately because `molecule_to_sdf_2d` may pass a block of its
// own with a conformer the view does not have.
MolBlockSource source_of(const core::MoleculeRef& view, std::shared_ptr<const model::CoordinateBlock> coordinates,
                         mol_write_detail::WriteNotes* notes) {
  // Rings kept through adding hydrogens hold member rows for the atoms they were found on only; the
  // writer, which needs a row per atom and bond, then finds the rings again.
  const core::SourceRingInfo* rings = view.rings;
  // One differing count is enough to drop the rings: those found on benzene's 6 carbons have 6
  // atom rows, against 12 atoms once its hydrogens are added.
  if (rings != nullptr && (rings->atom_members().row_count() != view.topology.atom_count() ||
                           rings->bond_members().row_count() != view.topology.bond_count()))
    rings = nullptr;
  return MolBlockSource{.topology = borrow_block(view.topology),
                        .coordinates = std::move(coordinates),
                        .valence_rows = std::nullopt,
                        .name = view.name,
                        .props = &view.properties,
                        .ring_state = rings,
                        .query_graph = nullptr,
                        .notes = notes};
}

// Whether `line`, met inside a data value, would end that value for a reader. One trailing '\r' is
// ignored, so "" and "\r" both end it, and so does anything that starts with "$$$$".
bool is_value_end(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with("$$$$")) return true;
  const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
  // A blank line that starts with a space or tab counts as content: " " passes as part of the
  // value where "" ends it.
  return blank && (line.empty() || (line.front() != ' ' && line.front() != '\t'));
}

}  // namespace

// V2000 goes to the writer that can still change the format; any other format is prepared here and
// written as V3000 directly.
Result<std::string, MolWriteError> write_mol_block(const MolBlockSource& source, const CoordinateRequest& request,
                                                   const MolBlockWriteParams& params, Layout2D layout) {
  if (params.format == SdfFormat::V2000) return write_v2000_mol_block(source, request, params, layout);
  QM_TRY(const PreparedMolBlock prepared,
         prepare_mol_block(source, params.include_stereo, params.kekulize, request, layout));
  return write_v3000_mol_block(prepared, params.precision, params.include_stereo);
}

// V2000 is a preference, not a promise: a block that `needs_v3000` comes out as V3000, so callers
// must accept either. The block is prepared once and serves both outcomes, and `precision` reaches
// the V3000 writer only.
Result<std::string, MolWriteError> write_v2000_mol_block(const MolBlockSource& source, const CoordinateRequest& request,
                                                         const MolBlockWriteParams& params, Layout2D layout) {
  QM_TRY(const PreparedMolBlock prepared,
         prepare_mol_block(source, params.include_stereo, params.kekulize, request, layout));
  if (needs_v3000(prepared)) return write_v3000_mol_block(prepared, params.precision, params.include_stereo);
  return write_v2000_block(prepared, params.include_stereo);
}

Result<std::string, MolWriteError> molecule_to_mol_block(const core::MoleculeRef& view,
                                                         const MolBlockWriteParams& params, Layout2D layout,
                                                         mol_write_detail::WriteNotes* notes) {
  QM_TRY_VOID(check_view(view.topology, view.coordinates));
  return write_mol_block(source_of(view, borrow_block(view.coordinates), notes), coordinate_request_from_params(params),
                         params, layout);
}

Result<std::string, MolWriteError> molecule_to_sdf(const core::MoleculeRef& view, const MolBlockWriteParams& params,
                                                   Layout2D layout, mol_write_detail::WriteNotes* notes) {
  QM_TRY(std::string block, molecule_to_mol_block(view, params, layout, notes));
  return mol_block_to_sd_record(std::move(block), view.sdf_data_fields, notes);
}

// Unlike `molecule_to_sdf`, this fixes the request to 2D and may lay the molecule out itself. With
// coordinates switched off, the selection is not looked at, so even a 3D one raises no error.
Result<std::string, MolWriteError> molecule_to_sdf_2d(const core::MoleculeRef& view, const MolBlockWriteParams& params,
                                                      Layout2D layout, mol_write_detail::WriteNotes* notes) {
  CoordinateRequest request{Req::NoCoordinates, false, 0};
  std::shared_ptr<const model::CoordinateBlock> coordinates = borrow_block(view.coordinates);
  if (params.include_coordinates) {
    const MolCoordinateSelection s = params.coordinate_selection.value_or(MolCoordinateSelection{});
    if (s.kind == MolCoordinateSelection::Kind::ThreeD) {
      return fail(MolWriteError(MolWriteError::CoordinateDimensionMismatch{}));
    }
    // Only an explicit 2D selection carries its conformer id into the request; the other kinds
    // that get this far ask for 2D with the flag false and id 0.
    request = s.kind == MolCoordinateSelection::Kind::TwoD ? CoordinateRequest{Req::TwoD, true, s.id}
                                                           : CoordinateRequest{Req::TwoD, false, 0};
    // A layout is made only when nothing was selected explicitly, the view has no 2D conformer and
    // the caller supplied a layout function.
    if (s.kind == MolCoordinateSelection::Kind::Auto && view.coordinates.conformers_2d.empty() && layout != nullptr) {
      // Checked before the layout runs, so a view with unfit coordinates is reported as such; the
      // check further down then covers the added conformer too.
      QM_TRY_VOID(check_view(view.topology, view.coordinates));
      auto laid_out = layout(view.topology, view.properties);
      if (!laid_out) return fail(boxed<MolWriteError::Depict>(std::move(laid_out).error()));
      // The view is const, so the new conformer goes into a copy. Its source-order entry is pushed
      // along with it, to keep the order list and the conformers in step.
      auto copy = std::make_shared<model::CoordinateBlock>(view.coordinates);
      copy->push_source_order(types::CoordinateDimension::TwoD);
      copy->conformers_2d.push_back(*std::move(laid_out));
      coordinates = std::move(copy);
    }
  }
  QM_TRY_VOID(check_view(view.topology, *coordinates));
  const MolBlockSource source = source_of(view, coordinates, notes);
  // Only V3000 takes the general entry here, and every other format tries V2000 first;
  // `write_mol_block` alone would send whatever is not V2000 straight to V3000.
  QM_TRY(std::string block, params.format == SdfFormat::V3000 ? write_mol_block(source, request, params, layout)
                                                              : write_v2000_mol_block(source, request, params, layout));
  return mol_block_to_sd_record(std::move(block), view.sdf_data_fields, notes);
}

// The 3D counterpart: an explicit 2D selection is refused while coordinates are included. No
// conformer is made here, so the view's own coordinates are checked once and used as they are.
Result<std::string, MolWriteError> molecule_to_sdf_3d(const core::MoleculeRef& view, const MolBlockWriteParams& params,
                                                      Layout2D layout, mol_write_detail::WriteNotes* notes) {
  QM_TRY_VOID(check_view(view.topology, view.coordinates));
  CoordinateRequest request{Req::NoCoordinates, false, 0};
  if (params.include_coordinates) {
    const MolCoordinateSelection s = params.coordinate_selection.value_or(MolCoordinateSelection{});
    if (s.kind == MolCoordinateSelection::Kind::TwoD) {
      return fail(MolWriteError(MolWriteError::CoordinateDimensionMismatch{}));
    }
    request = s.kind == MolCoordinateSelection::Kind::ThreeD ? CoordinateRequest{Req::ThreeD, true, s.id}
                                                             : CoordinateRequest{Req::ThreeD, false, 0};
  }
  QM_TRY(std::string block,
         write_mol_block(source_of(view, borrow_block(view.coordinates), notes), request, params, layout));
  return mol_block_to_sd_record(std::move(block), view.sdf_data_fields, notes);
}

// A name must be non-empty and on one line, and no line of the value may end it early. "a\n\nb"
// fails on its empty second line, and "a\n" fails as well, because an empty line follows its
// newline.
bool sd_data_field_is_writable(const model::SdfDataField& field) noexcept {
  if (field.name.empty() || field.name.find_first_of("\r\n") != std::string::npos) return false;
  // Accepted ahead of the loop, which would take the empty value for a line that ends it.
  if (field.value.empty()) return true;
  std::string_view rest = field.value;
  while (true) {
    const std::size_t nl = rest.find('\n');
    if (is_value_end(rest.substr(0, nl))) return false;
    // Tested after the line itself, so that the last line, which has no newline, is checked too.
    if (nl == std::string_view::npos) return true;
    rest.remove_prefix(nl + 1);
  }
}

// Fields that cannot be written are left out rather than failing the record. Their names go to
// `skipped` when it is given, otherwise a note is made, never both.
std::string append_sd_data_items(std::string mol_block, std::span<const model::SdfDataField> fields,
                                 std::vector<std::string>* skipped, mol_write_detail::WriteNotes* notes) {
  for (const model::SdfDataField& f : fields) {
    if (!sd_data_field_is_writable(f)) {
      if (skipped != nullptr) {
        skipped->push_back(f.name);
      } else {
        mol_write_detail::note_left_out(
            notes, "SD data field '" + f.name + "' is left out: the record cannot hold its name or value unchanged");
      }
      continue;
    }
    mol_block += ">  <";
    mol_block += f.name;
    mol_block += ">  \n";
    mol_block += f.value;
    // The first newline ends the value's last line and the second makes the blank line that closes
    // the item: field ID with value 12 gives ">  <ID>  \n12\n\n".
    mol_block += "\n\n";
  }
  mol_block += "$$$$\n";
  return mol_block;
}

// Only the block's first three lines are checked for a record end, since header text there could
// cut the record short; a match fails the whole record. The data items are filtered separately as
// they are appended.
Result<std::string, MolWriteError> mol_block_to_sd_record(std::string block,
                                                          std::span<const model::SdfDataField> fields,
                                                          mol_write_detail::WriteNotes* notes) {
  std::size_t start = 0;
  // The size test stops a block with fewer than three lines and keeps `substr` from being asked
  // for text past the end.
  for (int line = 1; line <= 3 && start < block.size(); ++line) {
    if (is_sdf_record_end(std::string_view(block).substr(start, 4))) {
      return fail(MolWriteError(MolWriteError::Value{"header line " + std::to_string(line) +
                                                     " begins with \"$$$$\", which ends an SD record"}));
    }
    const std::size_t nl = block.find('\n', start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return append_sd_data_items(std::move(block), fields, nullptr, notes);
}

// Builds a plain topology from the query rows for the writer, keeping the graph beside it. `graph`
// must not be null. The result shares ownership of the graph, but `name` and `ring_state` are only
// referred to, so the caller must keep them alive.
Result<MolBlockSource, MolWriteError> query_graph_write_source(
    std::shared_ptr<const model::QueryGraph> graph, std::optional<std::string_view> name,
    const core::SourceRingInfo* ring_state, std::optional<types::CoordinateDimension> source_dimension) {
  if (auto v = model::validate_query_graph(*graph); !v) {
    return fail(MolWriteError(MolWriteError::QueryGraph{std::move(v).error()}));
  }
  std::vector<model::Atom> atoms;
  atoms.reserve(graph->atoms.size());
  // Rows are converted in graph order, so atom i of the topology comes from query row i;
  // `check_query_state` below compares the graph's rows with the finished topology.
  for (const model::QueryAtom& row : graph->atoms) {
    auto atom = row.to_atom();
    if (!atom) return fail(MolWriteError(MolWriteError::QueryAtom{std::move(atom).error()}));
    atoms.push_back(*std::move(atom));
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(graph->bonds.size());
  for (const model::QueryBond& row : graph->bonds) bonds.push_back(row.bond);
  auto topology =
      model::Topology::from_parts(std::move(atoms), std::move(bonds), graph->substance_groups, graph->stereo_groups);
  if (!topology) return fail(boxed<MolWriteError::Topology>(std::move(topology).error()));
  if (auto c = model::check_query_state(graph->atoms, graph->bonds, *topology); !c) {
    return fail(MolWriteError(MolWriteError::QueryState{std::move(c).error()}));
  }
  auto coordinates = std::make_shared<model::CoordinateBlock>();
  coordinates->conformers_2d = graph->conformers_2d;
  coordinates->conformers_3d = graph->conformers_3d;
  coordinates->source_conformer_order = graph->source_conformer_order;
  coordinates->source_coordinate_dim = source_dimension;
  if (auto c = coordinates->validate(topology->atom_count()); !c) {
    return fail(boxed<MolWriteError::Coordinates>(std::move(c).error()));
  }
  // This pointer stays valid after `graph` is moved into the source: the move passes on ownership
  // without moving the graph itself.
  const model::PropertyStore* props = &graph->props;
  return MolBlockSource{.topology = std::make_shared<const model::Topology>(*std::move(topology)),
                        .coordinates = std::move(coordinates),
                        .valence_rows = std::nullopt,
                        .name = name,
                        .props = props,
                        .ring_state = ring_state,
                        .query_graph = std::move(graph)};
}

}  // namespace quillmere::io
