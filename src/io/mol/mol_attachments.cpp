// Attachment-point expansion of post-processing: values read from the atoms, the record promoted
// when something expands, and the query graph rebuilt around the new atoms.
#include "mol/mol_attachments.hpp"

#include <span>
#include <string>

#include "mol/mol_query.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/core/hydrogens/attachment_points.hpp"
#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io::detail {

namespace {

using errors::MolPostError;
using AttachmentValues = std::vector<std::optional<std::int32_t>>;

// Puts a post-processing failure into the one `SGroupPropertyError` alternative used for
// expansion, so callers still see the inner `MolPostError` that tells which step failed.
SGroupPropertyError expansion_failure(MolPostError e) { return SGroupPropertyError::AttachmentExpansion{std::move(e)}; }

// The kind names an attachment value of the wrong kind is reported with.
std::string_view kind_label(types::PropertyValueKind kind) noexcept {
  switch (kind) {
    case types::PropertyValueKind::IntVector:
      return "<IntVector>";
    case types::PropertyValueKind::StringVector:
      return "<StringVector>";
    case types::PropertyValueKind::Double:
      return "<Double>";
    case types::PropertyValueKind::Bool:
      return "<Bool>";
    default:
      // The caller asks for a label only when the value holds no text, so a string that is no
      // integer is reported by its own text instead.
      return "<String>";
  }
}

// Gives one entry per atom in atom order, empty where the property is absent, so entry i belongs
// to atom i. The first atom with an unusable value ends the reading with an error that names it.
Result<AttachmentValues, SGroupPropertyError> collect_attachment_values(std::span<const model::Atom> atoms) {
  AttachmentValues values;
  values.reserve(atoms.size());
  for (const model::Atom& a : atoms) {
    const model::PropertyValue* v = a.properties.props.get(model::keys::k_mol_attach_point);
    if (v == nullptr) {
      values.emplace_back();
      continue;
    }
    if (const std::uint32_t* u = v->as_uint()) {
      // Checked before the cast: 4294967295 would become -1, which asks for two new atoms, instead
      // of being refused.
      if (*u > 2147483647u) {
        return fail(SGroupPropertyError::UnsignedPropertyOverflow{
            .atom = a.id, .property = model::keys::k_mol_attach_point, .value = *u});
      }
      values.emplace_back(static_cast<std::int32_t>(*u));
      continue;
    }
    auto n = core::property_value_to_i32(*v);
    if (!n) {
      const types::PropertyText* text = v->as_string();
      return fail(SGroupPropertyError::AttachmentValue{
          .atom = a.id, .value = text != nullptr ? *text : types::PropertyText(kind_label(v->kind()))});
    }
    values.emplace_back(*n);
  }
  return values;
}

bool has_expandable_value(const AttachmentValues& values) {
  // An empty optional equals none of the three numbers, so atoms without the property don't count;
  // {empty, 3, 0} gives false and {empty, 2} true.
  return std::ranges::any_of(values, [](const std::optional<std::int32_t>& v) { return v == 1 || v == 2 || v == -1; });
}

void warn_rejected(std::span<const core::RejectedAttachmentValue> rejected) {
  for (const core::RejectedAttachmentValue& r : rejected) {
    platform::warn("Invalid value for molAttachPoint: " + std::to_string(r.value) + " on atom " +
                   std::to_string(index(r.atom)) + ". Not expanding this atttachment point.");
  }
}

// Runs for every query block, even when no value expands. The expansion works on a topology, so
// the query rows are mirrored as one, expanded with it and built into a graph again.
Result<MolPostRecord, SGroupPropertyError> expand_query(MolPostRecord record, QueryMolBlock block) {
  // Refers into `block`, and `graph.props` is still read during the rebuild, so `block.graph` may
  // be replaced only after that.
  const model::QueryGraph& graph = block.graph;
  auto atoms = query_atoms_to_atoms(graph.atoms);
  if (!atoms) return fail(SGroupPropertyError::QueryAtomConversion{std::move(atoms).error()});
  std::vector<model::Bond> bonds;
  bonds.reserve(graph.bonds.size());
  // Takes just the plain bond; its query stays in `graph`, which the expansion gets as well.
  for (const model::QueryBond& b : graph.bonds) bonds.push_back(b.bond);
  auto mirror =
      model::Topology::from_parts(*std::move(atoms), std::move(bonds), graph.substance_groups, graph.stereo_groups);
  if (!mirror) return fail(expansion_failure(MolPostError::Topology{std::move(mirror).error()}));
  QM_TRY(const AttachmentValues values, collect_attachment_values(mirror->atoms()));
  // The query rows and the mirror must agree before they are expanded side by side, and this must
  // come before the mirror is moved from.
  if (auto r = model::check_query_state(graph.atoms, graph.bonds, *mirror); !r)
    return fail(expansion_failure(MolPostError::QueryState{std::move(r).error()}));
  model::CoordinateBlock coordinates;
  coordinates.conformers_2d = graph.conformers_2d;
  coordinates.conformers_3d = graph.conformers_3d;
  coordinates.source_conformer_order = graph.source_conformer_order;
  coordinates.source_coordinate_dim =
      block.is_3d ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD;

  auto expanded = core::expand_attachment_points(*std::move(mirror), std::move(coordinates), &graph, values);
  if (!expanded) {
    return fail(expansion_failure(
        MolPostError::AttachmentExpansion{errors::Box<errors::MolPostStageError>(std::move(expanded).error())}));
  }
  warn_rejected(expanded->rejected_values);
  // Must precede the rebuild, which dereferences `query` to take its rows.
  if (!expanded->query)
    return fail(SGroupPropertyError::Representation{"attachment query rows missing after expansion"});

  const auto as_query_graph = [](errors::ModelValidationError e) {
    return expansion_failure(MolPostError::QueryGraph{std::move(e)});
  };
  // Only the stereo and substance groups are taken from these parts; the atoms and bonds come from
  // the expanded query rows, which still carry their queries.
  model::Topology::Parts parts = std::move(expanded->topology).into_parts();
  model::CoordinateBlock& c = expanded->coordinates;
  auto rebuilt = build_query_graph_from_rows(std::move(expanded->query->atoms), std::move(expanded->query->bonds),
                                             graph.props, std::move(c.conformers_2d), std::move(c.conformers_3d),
                                             std::move(parts.stereo_groups));
  if (!rebuilt) return fail(as_query_graph(std::move(rebuilt).error()));
  // The builder takes neither the conformer order nor the substance groups, so both are set on the
  // finished graph, and either can still fail.
  if (auto r = rebuilt->set_source_conformer_order(std::move(c.source_conformer_order)); !r)
    return fail(as_query_graph(errors::ModelValidationError::CoordinateValidation{std::move(r).error()}));
  if (auto r = rebuilt->set_substance_groups(std::move(parts.substance_groups)); !r)
    return fail(as_query_graph(std::move(r).error()));
  block.graph = *std::move(rebuilt);
  record.contents = std::move(block);
  return record;
}

}  // namespace

Result<MolPostRecord, SGroupPropertyError> expand_molfile_attachment_points(MolPostRecord record) {
  // The contents are held here while `record` is handed on without them; each successful path
  // fills `record.contents` again.
  MolBlockContents contents = std::move(record.contents);
  if (auto* query = std::get_if<QueryMolBlock>(&contents)) return expand_query(std::move(record), std::move(*query));
  ConcreteMolBlock& concrete = std::get<ConcreteMolBlock>(contents);
  QM_TRY(const AttachmentValues values, collect_attachment_values(concrete.topology.atoms()));
  // Promotion consumes the concrete block, so this branch has to return. `expand_query` reads the
  // values anew from the promoted atoms.
  if (has_expandable_value(values)) {
    QM_TRY(QueryMolBlock promoted, promote_topology_to_query_graph(std::move(concrete)));
    return expand_query(std::move(record), std::move(promoted));
  }
  // No 1, 2 or -1 gets this far, so the call serves to report the other values, such as 3. There
  // are no query rows, hence the null graph.
  auto expanded =
      core::expand_attachment_points(std::move(concrete.topology), std::move(concrete.coordinates), nullptr, values);
  if (!expanded) {
    return fail(expansion_failure(
        MolPostError::AttachmentExpansion{errors::Box<errors::MolPostStageError>(std::move(expanded).error())}));
  }
  warn_rejected(expanded->rejected_values);
  concrete.topology = std::move(expanded->topology);
  concrete.coordinates = std::move(expanded->coordinates);
  record.contents = std::move(concrete);
  return record;
}

}  // namespace quillmere::io::detail
