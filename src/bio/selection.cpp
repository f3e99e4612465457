// Selections applied to a structure: the atom matcher, the walk over models, chains, residues and
// atoms, the selection copy and the rigid translation.
#include "quillmere/bio/selection.hpp"

#include <cmath>
#include <limits>

#include "quillmere/bio/residue.hpp"

namespace quillmere::bio {

namespace {

using errors::BioOperationError;
using errors::BioRowTraverseError;

// Made once per walk from the input format and handed to the tests, so that chain, residue and
// atom names are cleaned by one rule. The result is a view and must not outlive the row text.
struct Identifiers {
  bool trimmed = false;  // PDB input stores names in their columns, blanks included
  [[nodiscard]] std::string_view clean(std::string_view raw) const noexcept {
    return trimmed ? trim_identifier_text(raw) : raw;
  }
};

// match_all wins over the list and its negation. Otherwise the negation flips the result: with the
// list "A,B" negated, "C" passes and "A" does not.
bool list_selects(const CidList& list, std::string_view name) noexcept {
  return list.match_all || cid_list_contains(name, list.text) != list.negated;
}

Result<bool, BioRowTraverseError> model_passes(const BioSelection& sel, const BioModelRow& m) {
  // Tested before the selection is consulted, so a model without a number is an error even when
  // every model is wanted.
  if (!m.source_model_number) return fail(BioRowTraverseError::Model{errors::BioRowModelError::MissingModelNumber{}});
  // Zero in the selection stands for any model; other values are compared with the number from the
  // source, not with the row index.
  return sel.model == 0 || sel.model == *m.source_model_number;
}

// The author chain name decides when it is present, and the label name serves only when it is
// absent. With neither there is nothing to compare, which is an error and not a mismatch.
Result<bool, BioRowTraverseError> chain_passes(const BioSelection& sel, const BioChainRow& c, Identifiers ids) {
  std::string_view text;
  if (c.source.auth_chain_id)
    text = ids.clean(c.source.auth_chain_id->raw());
  else if (c.source.label_asym_id)
    text = *c.source.label_asym_id;
  else
    return fail(BioRowTraverseError::Chain{errors::BioRowChainError::MissingCanonicalChainName{}});
  return list_selects(sel.chains, text);
}

// Tests entity kind, then name, then the sequence range, and stops at the first failure. Unlike
// the model and chain tests it cannot report an error; missing numbering is handled by default
// values.
bool residue_passes(const BioSelection& sel, const BioResidueRow& r, Identifiers ids) noexcept {
  const auto kind = static_cast<std::size_t>(r.entity_kind);
  // The bound is tested first because the kind is used as an index into the selection's flags.
  if (kind >= k_entity_kinds || !sel.entity_kinds[kind]) return false;
  if (!list_selects(sel.residue_names, ids.clean(r.name.raw()))) return false;
  // A residue without numbering counts as the smallest integer with a blank insertion code. It
  // therefore passes the lower bound only if that bound is the smallest integer too.
  std::int32_t num = std::numeric_limits<std::int32_t>::min();
  std::uint8_t code = ' ';
  if (r.source.seq_id) {
    num = r.source.seq_id->seq_num;
    if (r.source.seq_id->ins_code) code = *r.source.seq_id->ins_code;
  }
  const CidSequenceId& lo = sel.residue_from;
  const CidSequenceId& hi = sel.residue_to;
  // Both ends are inclusive, and insertion codes matter only when the numbers are equal. With a
  // lower bound of 10 and code A, residue 10 without a code fails, since a blank sorts before A,
  // while 10B passes. A '*' accepts any code at that number.
  const bool lower = lo.number < num || (lo.number == num && (lo.icode == '*' || lo.icode <= code));
  const bool upper = num < hi.number || (num == hi.number && (hi.icode == '*' || hi.icode >= code));
  return lower && upper;
}

// Deuterium has the atomic number of hydrogen, so it gets a slot of its own, 119, beyond the last
// element, 118. A selection can then tell the two apart.
std::uint8_t selection_element_index(const BioAtomRow& a) noexcept {
  const std::uint8_t z = a.element.atomic_number();
  return z == 1 && a.isotope_mass_number == 2 ? 119 : z;
}

bool atom_passes(const BioSelection& sel, const BioAtomRow& a, Identifiers ids) noexcept {
  // A missing alternate location is passed as 0, which matches_atom reads as no label.
  return sel.matches_atom(ids.clean(a.name.raw()), selection_element_index(a), a.altloc.value_or(0), a.occupancy,
                          a.b_iso);
}

// Calls `on_atom(atom id)` for every selected atom, and the container callbacks around them, in
// table order. Stops at the first model or chain that cannot be tested.
template <class Visitor>
Result<void, BioRowTraverseError> walk(const BioStructure& s, const BioSelection& sel, Visitor& v) {
  // Blank trimming applies to PDB input only; names from other formats are compared exactly.
  const Identifiers ids{s.input_format() == BioCoordinateFormat::Pdb};
  for (std::size_t m = 0; m < s.models().size(); ++m) {
    const BioModelRow& model = s.models()[m];
    // An error leaves the walk at once, without the matching end callbacks. A visitor may then
    // hold half-built state, which is why both callers give up its contents on failure.
    QM_TRY(const bool keep_model, model_passes(sel, model));
    if (!keep_model) continue;
    v.begin_model(m);
    // Child rows are indexed straight from the spans, without bounds tests, so the structure must
    // already meet the rules of validate.
    for (std::uint64_t c = model.chain_span.start; c < model.chain_span.end(); ++c) {
      const BioChainRow& chain = s.chains()[c];
      QM_TRY(const bool keep_chain, chain_passes(sel, chain, ids));
      if (!keep_chain) continue;
      v.begin_chain(c);
      for (std::uint64_t r = chain.residue_span.start; r < chain.residue_span.end(); ++r) {
        const BioResidueRow& res = s.residues()[r];
        if (!residue_passes(sel, res, ids)) continue;
        // The callback comes before any atom is tested, so a residue that passes is reported even
        // if none of its atoms does. CopyBuilder then keeps it as a row with an empty atom span.
        v.begin_residue(r);
        for (std::uint64_t a = res.atom_span.start; a < res.atom_span.end(); ++a)
          if (atom_passes(sel, s.atoms()[a], ids)) v.atom(a);
        v.end_residue(r);
      }
      v.end_chain(c);
    }
    v.end_model(m);
  }
  return {};
}

// Needs only the atoms. The empty callbacks are there because walk calls them on every visitor.
struct IdCollector {
  std::vector<BioAtomId> ids;
  void begin_model(std::size_t) {}
  void begin_chain(std::uint64_t) {}
  void begin_residue(std::uint64_t) {}
  void atom(std::uint64_t a) { ids.push_back(static_cast<BioAtomId>(a)); }
  void end_residue(std::uint64_t) {}
  void end_chain(std::uint64_t) {}
  void end_model(std::size_t) {}
};

// Builds the kept rows; containers are appended after their children, so the spans are known.
struct CopyBuilder {
  // Held by reference, so the source must outlive the builder. The member order also matters,
  // since with_selection fills the builder by position.
  const BioStructure& s;
  BioStructure::Hierarchy h;
  // The open container of each level; a child names its parent's new index, which is the count of
  // parents already appended.
  BioModelRow model_row;
  BioChainRow chain_row;
  BioResidueRow residue_row;
  // Copies the source row but restarts its span at the current end of the chain table. The length
  // stays 0 until end_model knows how many chains were kept.
  void begin_model(std::size_t m) {
    model_row = s.models()[m];
    model_row.chain_span = {static_cast<std::uint32_t>(h.chains.size()), 0};
  }
  void begin_chain(std::uint64_t c) {
    chain_row = s.chains()[c];
    // The open model is not in the table yet, so the number of finished models is the index it
    // will get.
    chain_row.model_id = static_cast<BioModelId>(h.models.size());
    chain_row.residue_span = {static_cast<std::uint32_t>(h.residues.size()), 0};
  }
  // The row keeps its old entity index. That stays valid because the entity table is carried over
  // unchanged by with_hierarchy.
  void begin_residue(std::uint64_t r) {
    residue_row = s.residues()[r];
    residue_row.chain_id = static_cast<BioChainId>(h.chains.size());
    residue_row.kind = residue_kind_of(residue_row.residue_info_kind);
    residue_row.atom_span = {static_cast<std::uint32_t>(h.atoms.size()), 0};
  }
  // Runs between begin_residue and end_residue, when the count of finished residues is the index
  // of the open one.
  void atom(std::uint64_t a) {
    BioAtomRow row = s.atoms()[a];
    row.residue_id = static_cast<BioResidueId>(h.residues.size());
    row.pdb_coordinate_text.reset();
    h.atoms.push_back(row);
    const auto& positions = s.coordinates().positions;
    // Pushes one position for each atom whatever happens, so the two tables stay equally long, as
    // validate_tables requires.
    h.coordinates.positions.push_back(a < positions.size() ? positions[a] : Position{0, 0, 0});
  }
  void end_residue(std::uint64_t) {
    // The atoms added since begin_residue are the length: a span that started at 4 with 7 atoms
    // now in the table has length 3.
    residue_row.atom_span.len = static_cast<std::uint32_t>(h.atoms.size() - residue_row.atom_span.start);
    h.residues.push_back(residue_row);
  }
  void end_chain(std::uint64_t) {
    chain_row.residue_span.len = static_cast<std::uint32_t>(h.residues.size() - chain_row.residue_span.start);
    h.chains.push_back(chain_row);
  }
  // Comes after the last end_chain of the model; only then is the chain count final and the row
  // ready to be stored.
  void end_model(std::size_t) {
    model_row.chain_span.len = static_cast<std::uint32_t>(h.chains.size() - model_row.chain_span.start);
    h.models.push_back(model_row);
  }
};

errors::BioSelectionCopyError copy_error(errors::BioSelectionCopyCause cause) {
  return errors::BioSelectionCopyError{std::move(cause)};
}

}  // namespace

// An atom must pass the name, element, alternate location and every property filter. The tests are
// joined by "and", and the first failure ends the call.
bool BioSelection::matches_atom(std::string_view name, std::uint8_t element, std::uint8_t altloc, double occupancy,
                                double b_iso) const noexcept {
  // An empty atom component ("//*//", the text written for every atom) restricts nothing: no atom
  // has an empty name, so reading it as a list would make the written text select no atom at all.
  const bool any_name = atom_names.text.empty() && !atom_names.negated;
  if (!any_name && !list_selects(atom_names, name)) return false;
  // An absent element set restricts nothing. With a set, the bound is tested before the index, so
  // a number outside it is simply not selected.
  if (elements && (element >= k_selection_elements || !(*elements)[element])) return false;
  if (!altlocs.match_all) {
    const char label = static_cast<char>(altloc);
    // An atom without a label is looked up as empty text, which matches an empty list item. The
    // list ",A" thus accepts unlabelled atoms and label A, while "A" refuses unlabelled ones.
    const std::string_view text = altloc == 0 ? std::string_view() : std::string_view(&label, 1);
    if (cid_list_contains(text, altlocs.text) == altlocs.negated) return false;
  }
  for (const PropertyFilter& f : property_filters) {
    // The stored values are single-precision numbers of the source file; the condition is rounded
    // the same way, so that ";q=0.1" selects an occupancy read as 0.1.
    const double atom = static_cast<float>(f.property == 'q' ? occupancy : b_iso);
    const double value = static_cast<float>(f.value);
    // Needed for a clear rule: a value that is not a number meets no condition, whichever way the
    // comparison points.
    if (std::isnan(atom) || std::isnan(value)) return false;
    // The sign of the relation picks the comparison: negative is less than, zero is equal,
    // positive is greater than.
    const bool ok = f.relation < 0 ? atom < value : f.relation == 0 ? atom == value : atom > value;
    if (!ok) return false;
  }
  return true;
}

bool cid_list_contains(std::string_view name, std::string_view list) noexcept {
  // No item of a longer list can be as long as the list itself, so a name of that length can only
  // equal the whole text. An empty name matches an empty list here.
  if (name.size() >= list.size()) return name == list;
  std::size_t p = 0;
  while (true) {
    // Items are compared whole and exactly. For "CA" in "N,CA,C" the first comma is at 1, the scan
    // goes on from 2, and the item up to the comma at 4 matches. A trailing comma leaves an empty
    // last item.
    const std::size_t comma = list.find(',', p);
    const std::string_view item = list.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
    if (item == name) return true;
    if (comma == std::string_view::npos) return false;
    p = comma + 1;
  }
}

// Ids come out in the order of the walk. If a model or chain cannot be tested, the ids gathered so
// far are dropped and only the error is returned.
Result<std::vector<BioAtomId>, errors::BioSelectionMatchError> select_atom_ids(const BioStructure& s,
                                                                               const BioSelection& sel) {
  IdCollector collector;
  if (auto walked = walk(s, sel, collector); !walked) return fail(errors::BioSelectionMatchError{walked.error()});
  return std::move(collector.ids);
}

Result<BioStructure, errors::BioOperationError> with_selection(const BioStructure& s, const BioSelection& sel) {
  using Cause = errors::BioSelectionCopyCause;
  // Checked first because walk follows the spans without testing them.
  if (auto checked = s.validate(); !checked)
    return fail(BioOperationError::Selection{copy_error(Cause::Structure{checked.error()})});
  CopyBuilder builder{s, {}, {}, {}, {}};
  if (auto walked = walk(s, sel, builder); !walked)
    return fail(BioOperationError::Selection{copy_error(Cause::Traverse{walked.error()})});
  // The source state starts empty and takes over only the fields named here; the others keep their
  // default values.
  const BioStructureSourceState& old = s.source_state();
  BioStructureSourceState& state = builder.h.source_state;
  state.name = old.name;
  state.raw_remarks = old.raw_remarks;
  state.resolution = old.resolution;
  state.has_origx = old.has_origx;
  state.origx = old.origx;
  state.info = old.info;
  // The row tables, coordinates and source state are replaced, while entities and the remaining
  // tables stay shared with the source structure.
  BioStructure out = s.with_hierarchy(std::move(builder.h));
  if (auto checked = out.validate(); !checked) return fail(BioOperationError::Structure{checked.error()});
  return out;
}

// Shifts a copy of the coordinate block, so the source is untouched and the other tables are
// shared. An offset of (1, 0, -2) moves (5, 5, 5) to (6, 5, 3).
Result<BioStructure, errors::BioOperationError> translated(const BioStructure& s, const std::array<double, 3>& offset) {
  BioCoordinateBlock moved = s.coordinates();
  for (Position& p : moved.positions)
    for (std::size_t k = 0; k < 3; ++k) p[k] += offset[k];
  BioStructure out = s.with_coordinates(std::move(moved));
  if (auto checked = out.validate(); !checked) return fail(BioOperationError::Structure{checked.error()});
  return out;
}

}  // namespace quillmere::bio
