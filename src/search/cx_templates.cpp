// CX records of a whole reaction applied to one template: the records cut to the template's atom
// and bond windows and renumbered, then applied record by record.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "cx_lowering.hpp"
#include "quillmere/search/cx_query.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::search {
namespace {

using detail::invalid_graph;
using errors::CxLoweringError;
using model::QueryGraph;

// A contiguous run of atom or bond numbers that one template owns in the numbering of the whole
// reaction. The test subtracts only after i >= start, so neither an unsigned underflow nor an
// overflow of start + size can occur. With start 5 and size 3 it holds 5, 6 and 7, and an empty
// window holds nothing.
struct Window {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  [[nodiscard]] bool holds(std::uint64_t i) const noexcept { return i >= start && i - start < size; }
};

// Cuts a per-atom list, where position is the atom number, down to the window.
template <class T>
std::vector<T> slice(const std::vector<T>& rows, const Window& w) {
  // A list may be shorter than the reaction has atoms, so the cut is clamped to the rows that
  // exist: 7 rows with start 5 and size 3 give k = 2. The result may therefore be shorter than the
  // template, and apply_whole bounds its loops by both lengths.
  if (rows.size() <= w.start) return {};
  const std::uint64_t k = std::min<std::uint64_t>(w.size, rows.size() - w.start);
  return {rows.begin() + static_cast<std::ptrdiff_t>(w.start), rows.begin() + static_cast<std::ptrdiff_t>(w.start + k)};
}

// For lists that hold atom or bond numbers as values: foreign numbers drop out and the rest are
// renumbered from zero, in their old order and with duplicates kept. With start 5 and size 3, {7,
// 2, 5} becomes {2, 0}.
std::vector<std::uint64_t> filtered(const std::vector<std::uint64_t>& items, const Window& w) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i : items)
    if (w.holds(i)) out.push_back(i - w.start);
  return out;
}

// Visitor over the record variant: each overload returns a copy of its record cut to one template
// and in that template's own numbers. The window sizes are read from the graph at construction and
// the graph is held by reference, so it must outlive the translation and must not gain atoms or
// bonds while records are still being translated.
class Translation {
 public:
  Translation(const QueryGraph& graph, std::uint64_t atom_offset, std::uint64_t bond_offset)
      : graph_(graph), atoms_{atom_offset, graph.atoms.size()}, bonds_{bond_offset, graph.bonds.size()} {}

  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxCoordinates& r) const {
    cx::CxCoordinates out = r;
    out.points = slice(r.points, atoms_);
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxAtomLabels& r) const {
    return cx::CxAtomLabels{slice(r.labels, atoms_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxAtomValues& r) const {
    return cx::CxAtomValues{slice(r.values, atoms_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxAtomProperties& r) const {
    cx::CxAtomProperties out;
    for (const cx::CxAtomProperty& e : r.entries)
      if (atoms_.holds(e.atom)) out.entries.push_back({e.atom - atoms_.start, e.name, e.value});
    return out;
  }
  // A pair survives only if its atom and its bond both belong to this template. Each side is
  // shifted by the start of its own window, since atoms and bonds are numbered separately.
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxBondPairs& r) const {
    cx::CxBondPairs out{r.kind, {}};
    for (const cx::CxIndexPair& p : r.pairs)
      if (atoms_.holds(p.atom) && bonds_.holds(p.bond))
        out.pairs.push_back({p.atom - atoms_.start, p.bond - bonds_.start});
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxZeroBonds& r) const {
    return cx::CxZeroBonds{filtered(r.bonds, bonds_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxUnsaturation& r) const {
    return cx::CxUnsaturation{filtered(r.atoms, atoms_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxRadicals& r) const {
    cx::CxRadicals out;
    for (const cx::CxRadical& e : r.entries)
      if (atoms_.holds(e.atom)) out.entries.push_back({e.atom - atoms_.start, e.electrons});
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxStereoGroup& r) const {
    return cx::CxStereoGroup{r.kind, r.number, filtered(r.atoms, atoms_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxRingBondCounts& r) const {
    return cx::CxRingBondCounts{counts(r.entries)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxSubstitutionCounts& r) const {
    return cx::CxSubstitutionCounts{counts(r.entries)};
  }
  // Each link node leaves here with its outer atoms filled in, in local numbers, whether the
  // record named them or the graph supplied them.
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxLinkNodes& r) const {
    cx::CxLinkNodes out;
    for (const cx::CxLinkNode& node : r.entries) {
      if (!atoms_.holds(node.atom)) continue;
      cx::CxLinkNode local = node;
      local.atom = node.atom - atoms_.start;
      // Holds template numbers in both branches below, but only the numbers taken from the record
      // need shifting.
      std::pair<std::uint64_t, std::uint64_t> outer;
      if (node.outer_atoms) {
        // Outer atoms of another template have no meaning here: the link node is left out.
        if (!atoms_.holds(node.outer_atoms->first) || !atoms_.holds(node.outer_atoms->second)) continue;
        outer = {node.outer_atoms->first - atoms_.start, node.outer_atoms->second - atoms_.start};
      } else {
        // Without named outer atoms the two neighbours stand in for them, which is only
        // unambiguous at degree two. The adjacency belongs to the template's own graph, so it is
        // read by the local number and its neighbours are local already.
        const auto& row = graph_.adjacency[local.atom];
        if (row.size() != 2)
          return fail(invalid_graph("CX link-node atom " + std::to_string(local.atom) + " does not have degree two"));
        outer = {row[0].first, row[1].first};
      }
      constexpr std::uint64_t k_u32 = std::numeric_limits<std::uint32_t>::max();
      // Tested after renumbering, so a large offset in the whole reaction does not by itself cause
      // the error.
      if (outer.first > k_u32 || outer.second > k_u32)
        return fail(invalid_graph("CX index exceeds source unsigned range"));
      local.outer_atoms = outer;
      out.entries.push_back(local);
    }
    return out;
  }
  // A group with none of its atoms here still yields a record with an empty atom list. It is
  // passed on to the lowering and takes its turn in the ordinal count.
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxDataSGroup& r) const {
    cx::CxDataSGroup out = r;
    out.atoms = filtered(r.atoms, atoms_);
    return out;
  }
  // Passed through as it came, since neither window is applied to a hierarchy record.
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxSGroupHierarchy& r) const { return r; }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxPolymerSGroup& r) const {
    cx::CxPolymerSGroup out = r;
    out.atoms = filtered(r.atoms, atoms_);
    const auto inside = [&](const std::vector<std::uint64_t>& list) {
      return std::ranges::all_of(list, [&](std::uint64_t b) { return bonds_.holds(b); });
    };
    // The bond lists are cut all or nothing: one foreign bond among the head or tail bonds empties
    // the atom list instead of shortening the bonds. With bond start 4 and size 3, head bonds {4,
    // 6} become {0, 2}, while {4, 7} clears the atoms. Empty lists count as inside.
    if (inside(r.head_bonds) && inside(r.tail_bonds)) {
      out.head_bonds = filtered(r.head_bonds, bonds_);
      out.tail_bonds = filtered(r.tail_bonds, bonds_);
    } else {
      out.atoms.clear();  // a crossing bond in another template: no group here
    }
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxVariableAttachments& r) const {
    cx::CxVariableAttachments out;
    for (const cx::CxAttachmentGroup& row : r.groups) {
      // The centre decides which template owns the group. Attachments outside the window are then
      // dropped one by one without dropping the group.
      if (!atoms_.holds(row.centre)) continue;
      out.groups.push_back({filtered(row.attachments, atoms_), row.centre - atoms_.start});
    }
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxWedges& r) const {
    cx::CxWedges out;
    // Taken by value so that the two numbers can be shifted in place while the wedge's other
    // fields are carried along.
    for (cx::CxWedge w : r.entries) {
      if (!atoms_.holds(w.atom) || !bonds_.holds(w.bond)) continue;
      w.atom -= atoms_.start;
      w.bond -= bonds_.start;
      out.entries.push_back(w);
    }
    return out;
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxDoubleBondStereo& r) const {
    return cx::CxDoubleBondStereo{r.mode, filtered(r.bonds, bonds_)};
  }
  Result<cx::CxRecord, CxLoweringError> operator()(const cx::CxUnrecognized& r) const { return r; }

 private:
  // Shared by the ring-bond and substitution records, whose entries have the same type. Only the
  // atom number changes, and the entry's other fields stay as they are.
  std::vector<cx::CxQueryCount> counts(const std::vector<cx::CxQueryCount>& entries) const {
    std::vector<cx::CxQueryCount> out;
    for (cx::CxQueryCount e : entries) {
      if (!atoms_.holds(e.atom)) continue;
      e.atom -= atoms_.start;
      out.push_back(e);
    }
    return out;
  }

  const QueryGraph& graph_;
  Window atoms_;
  Window bonds_;
};

// Applies one record, already in the graph's own numbers, by testing the variant's alternatives in
// turn. The last three parameters carry state from record to record, so one run over a record list
// must pass the same objects each time. The graph is changed in place and nothing is rolled back:
// after an error, what earlier records wrote is still there.
detail::LoweringResult apply_whole(QueryGraph& graph, const cx::CxRecord& record, std::uint32_t& ordinal,
                                   std::vector<std::int32_t>& keys, detail::CxGroupNumbers& numbers) {
  const std::uint64_t n = graph.atoms.size();
  // Writes one text property on an atom and turns a refused insert into the atom-property error.
  // It indexes the atoms without a bounds test, so callers must pass an atom below n.
  const auto put_text = [&](std::uint64_t atom, std::string_view key,
                            std::string_view value) -> detail::LoweringResult {
    if (auto r = graph.atoms[atom].properties.props.insert(types::PropertyText(key),
                                                           model::PropertyValue::of_string(types::PropertyText(value)));
        !r)
      return fail(CxLoweringError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
    return {};
  };
  if (const auto* c = std::get_if<cx::CxCoordinates>(&record)) {
    if (n > std::numeric_limits<std::uint32_t>::max())
      return fail(invalid_graph("CX atom count exceeds source unsigned32 domain"));
    model::Conformer3D conformer;
    conformer.id = c->ordinal;
    // The conformer gets one point for each atom of the graph. Atoms whose point is absent, or
    // that lie past the end of the list, keep the default point.
    conformer.coords.assign(n, model::Point3D{});
    bool raised = false;
    for (std::size_t i = 0; i < c->points.size() && i < n; ++i) {
      if (!c->points[i].present) continue;
      conformer.coords[i] = model::Point3D{c->points[i].x, c->points[i].y, c->points[i].z};
      raised = raised || std::abs(c->points[i].z) > 0.001;
    }
    // Marked three-dimensional only if the record says so and at least one present point has a z
    // beyond 0.001 either way. A record flagged three_d whose largest z is 0.0005 is stored as
    // flat.
    conformer.is_3d = c->three_d && raised;
    if (auto r = graph.add_conformer_3d(std::move(conformer)); !r) return fail(invalid_graph(r.error().message()));
    return {};
  }
  if (const auto* l = std::get_if<cx::CxAtomLabels>(&record)) {
    // Positions without a label, or with an empty one, write no property, so an atom's absence of
    // a label stays distinguishable.
    for (std::size_t i = 0; i < l->labels.size() && i < n; ++i)
      if (l->labels[i] && !l->labels[i]->empty()) QM_TRY_VOID(put_text(i, model::keys::k_atom_label, *l->labels[i]));
    return {};
  }
  if (const auto* v = std::get_if<cx::CxAtomValues>(&record)) {
    for (std::size_t i = 0; i < v->values.size() && i < n; ++i)
      if (v->values[i] && !v->values[i]->empty())
        QM_TRY_VOID(put_text(i, model::keys::k_mol_file_value, *v->values[i]));
    return {};
  }
  if (const auto* p = std::get_if<cx::CxAtomProperties>(&record)) {
    for (const cx::CxAtomProperty& e : p->entries)
      if (e.atom < n && !e.name.empty() && !e.value.empty()) QM_TRY_VOID(put_text(e.atom, e.name, e.value));
    return {};
  }
  if (const auto* b = std::get_if<cx::CxBondPairs>(&record)) {
    for (const cx::CxIndexPair& pair : b->pairs)
      QM_TRY_VOID(detail::lower_cx_coordinate_bond(graph, graph.bonds.size(), pair.atom, pair.bond, b->kind));
    return {};
  }
  if (const auto* z = std::get_if<cx::CxZeroBonds>(&record)) {
    for (std::uint64_t bond : z->bonds) QM_TRY_VOID(detail::lower_cx_zero_bond(graph, graph.bonds.size(), bond));
    return {};
  }
  if (const auto* s = std::get_if<cx::CxStereoGroup>(&record)) return detail::lower_cx_enhanced_stereo(graph, keys, *s);
  if (std::holds_alternative<cx::CxUnsaturation>(record) || std::holds_alternative<cx::CxRingBondCounts>(record) ||
      std::holds_alternative<cx::CxSubstitutionCounts>(record)) {
    // These three kinds are lowered item by item through one function that takes the record and an
    // index, so only the item count depends on the kind. The visitor must compile for each
    // alternative, hence the final zero. A record with 3 entries leads to calls with 0, 1 and 2.
    const std::size_t count = std::visit(
        []<class R>(const R& r) -> std::size_t {
          if constexpr (std::is_same_v<R, cx::CxUnsaturation>) return r.atoms.size();
          if constexpr (std::is_same_v<R, cx::CxRingBondCounts> || std::is_same_v<R, cx::CxSubstitutionCounts>)
            return r.entries.size();
          return 0;
        },
        record);
    for (std::size_t i = 0; i < count; ++i) QM_TRY_VOID(detail::lower_cx_query_constraint(graph, record, i));
    return {};
  }
  if (const auto* ln = std::get_if<cx::CxLinkNodes>(&record))
    return detail::lower_cx_link_nodes(graph, ln->entries, ln->entries.size());
  if (const auto* d = std::get_if<cx::CxDataSGroup>(&record)) {
    // Data and polymer groups draw on one running ordinal, which advances only once the group has
    // been lowered. Data, polymer, data in a fresh run get 0, 1 and 2.
    QM_TRY_VOID(detail::lower_cx_data_sgroup(graph, *d, ordinal));
    ++ordinal;
    return {};
  }
  if (const auto* h = std::get_if<cx::CxSGroupHierarchy>(&record))
    return detail::lower_cx_sgroup_hierarchy(graph, numbers, *h);
  if (const auto* p = std::get_if<cx::CxPolymerSGroup>(&record)) {
    QM_TRY_VOID(detail::lower_cx_polymer_sgroup(graph, *p, ordinal));
    ++ordinal;
    return {};
  }
  if (const auto* m = std::get_if<cx::CxVariableAttachments>(&record)) {
    for (const cx::CxAttachmentGroup& row : m->groups) {
      // The centre is checked before the lowering of its group is entered, so a bad centre ends
      // the run with that group not yet lowered.
      QM_TRY_VOID(detail::check_cx_attachment_atom(graph, row.centre));
      QM_TRY_VOID(detail::lower_cx_variable_attachment(graph, row));
    }
    return {};
  }
  if (const auto* w = std::get_if<cx::CxWedges>(&record)) {
    for (const cx::CxWedge& e : w->entries)
      QM_TRY_VOID(detail::lower_cx_wedge(graph, graph.bonds.size(), e.atom, e.bond, e.direction));
    return {};
  }
  if (const auto* db = std::get_if<cx::CxDoubleBondStereo>(&record)) {
    for (std::uint64_t bond : db->bonds)
      QM_TRY_VOID(detail::lower_cx_double_bond_stereo(graph, graph.bonds.size(), bond, db->mode));
    return {};
  }
  if (const auto* r = std::get_if<cx::CxRadicals>(&record)) {
    // Entries past the last atom are skipped without an error. If an atom is listed twice, the
    // later count overwrites the earlier one.
    for (const cx::CxRadical& e : r->entries)
      if (e.atom < n) graph.atoms[e.atom].properties.radical_electrons = e.electrons;
    return {};
  }
  return {};  // unrecognised fields carry nothing
}

// The lowerings walk adjacency rows by atom, so the graph must be whole before they run.
Result<void, CxLoweringError> check_graph(const QueryGraph& graph) {
  if (auto r = model::validate_query_graph(graph); !r) return fail(invalid_graph(r.error().message()));
  return {};
}

// One complete run over the records, with ordinal, stereo keys and group numbers starting afresh.
// The atom-label lowering comes after the loop so that it meets the graph with all records
// applied, whatever their order. The closing check reports a graph that the records have left
// inconsistent.
Result<void, CxLoweringError> apply_records(QueryGraph& graph, std::span<const cx::CxRecord> records) {
  std::uint32_t ordinal = 0;
  std::vector<std::int32_t> keys;
  detail::CxGroupNumbers numbers;
  for (const cx::CxRecord& record : records) QM_TRY_VOID(apply_whole(graph, record, ordinal, keys, numbers));
  QM_TRY_VOID(detail::lower_cx_atom_labels(graph));
  QM_TRY_VOID(check_graph(graph));
  return {};
}

}  // namespace

Result<void, CxLoweringError> apply_cx_records_whole(QueryGraph& graph, std::span<const cx::CxRecord> records) {
  QM_TRY_VOID(check_graph(graph));
  return apply_records(graph, records);
}

// The offsets are the numbers that the template's first atom and first bond have in the whole
// reaction. For a template of 3 atoms at atom offset 5, record atom 6 becomes atom 1, and atom 8
// belongs to another template.
Result<void, CxLoweringError> apply_cx_records_to_template(QueryGraph& graph, std::span<const cx::CxRecord> records,
                                                           std::uint64_t atom_offset, std::uint64_t bond_offset) {
  QM_TRY_VOID(check_graph(graph));
  // The first template is cut to its window like every other, so that it never receives items
  // of the templates after it.
  const Translation translate(graph, atom_offset, bond_offset);
  // Translation finishes for all records before the first is applied. Link nodes read the
  // adjacency during translation, and that must be the template as it was given. A record that
  // cannot be translated therefore also returns its error with the graph untouched.
  std::vector<cx::CxRecord> local;
  local.reserve(records.size());
  for (const cx::CxRecord& record : records) {
    QM_TRY(cx::CxRecord r, std::visit(translate, record));
    local.push_back(std::move(r));
  }
  return apply_records(graph, local);
}

}  // namespace quillmere::search
