// The checked constructor of structures, the checks themselves and the parts round trip.
#include <cmath>

#include "quillmere/bio/structure.hpp"

namespace quillmere::bio {

namespace {

using E = BioStructureError;
// Tables must be shorter than this, so the longest has 4294967295 rows. Row indices and lengths
// then fit 32 bits, which the casts in the checks below rely on.
constexpr std::uint64_t k_row_limit = std::uint64_t{1} << 32;

struct SizeCheck {
  const char* name;
  std::uint64_t len;
};

// Spans must follow one another from 0 and cover the child table; each child must name its parent.
// `before_children` runs the entity checks of one parent before its children are looked at.
template <class Parent, class Child, class SpanOf, class ParentOf, class Extra>
Result<void, E> check_spans(const std::vector<Parent>& parents, const std::vector<Child>& children, const char* link,
                            const char* child_table, SpanOf span_of, ParentOf parent_of, Extra before_children) {
  // The end of the previous span, and so the only start allowed for the next. Spans {0,2} and
  // {2,3} over five children move it from 0 to 2 to 5; {0,2} and {3,2} fail at the second parent,
  // where 2 was expected.
  std::uint64_t expected = 0;
  for (std::size_t p = 0; p < parents.size(); ++p) {
    BioRowSpan span = span_of(parents[p]);
    if (span.start != expected)
      return fail(E::NonContiguousSpan{link, static_cast<std::uint32_t>(expected), span.start});
    // Must come before the loop over the children, which indexes the table without further tests.
    if (span.end() > children.size()) return fail(E::RowSpanOutOfBounds{span.start, span.len, children.size()});
    QM_TRY_VOID(before_children(parents[p]));
    // The span and the parent index stored in the child describe the same link twice; code that
    // renumbers one must renumber the other.
    for (std::uint64_t c = span.start; c < span.end(); ++c)
      if (parent_of(children[c]) != p) return fail(E::ParentMismatch{child_table, static_cast<std::uint32_t>(c)});
    expected = span.end();
  }
  // Catches children left over after the last span, and also a child table that has rows when
  // there are no parents at all.
  if (expected != children.size())
    return fail(E::IncompleteCoverage{link, static_cast<std::uint32_t>(expected), children.size()});
  return {};
}

// A missing entity is allowed. If there is one, its index must exist, and a non-empty subchain
// name must appear exactly among the names of that entity. A missing or empty subchain skips the
// name test.
Result<void, E> check_entity(const std::vector<BioEntityRow>& entities, const std::optional<BioEntityId>& entity,
                             const std::optional<std::string>& subchain) {
  if (!entity) return {};
  if (*entity >= entities.size()) return fail(E::RowReferenceOutOfBounds{"entities", *entity, entities.size()});
  if (subchain && !subchain->empty()) {
    const auto& names = entities[*entity].subchains;
    bool found = false;
    for (const auto& n : names) found = found || n == *subchain;
    if (!found) return fail(E::EntitySubchainMismatch{errors::BioEntityId{*entity}, *subchain});
  }
  return {};
}

// Lets one set of checks serve both loose parts and a finished structure without copying a table.
// It is filled by position in two places, so the member order must match both, and it is meant to
// live only for the call.
struct TableViews {
  const std::vector<BioModelRow>& models;
  const std::vector<BioChainRow>& chains;
  const std::vector<BioResidueRow>& residues;
  const std::vector<BioAtomRow>& atoms;
  const std::vector<BioEntityRow>& entities;
  const std::vector<BioAssembly>& assemblies;
  const BioCoordinateBlock& coordinates;
};

// Goes from sizes to spans, level by level from models down to atoms, and returns the first
// failure. Tables that have no member in TableViews, such as connections and helices, are not
// examined.
Result<void, E> validate_tables(const TableViews& t) {
  const SizeCheck sizes[] = {{"models", t.models.size()},     {"chains", t.chains.size()},
                             {"residues", t.residues.size()}, {"atoms", t.atoms.size()},
                             {"entities", t.entities.size()}, {"assemblies", t.assemblies.size()}};
  // Runs before the span checks, because they narrow positions to 32 bits when they build errors.
  for (const auto& s : sizes)
    if (s.len >= k_row_limit) return fail(E::TableTooLarge{s.name, s.len});
  auto no_extra = [](const auto&) -> Result<void, E> { return {}; };
  QM_TRY_VOID(check_spans(
      t.models, t.chains, "models->chains", "chains", [](const BioModelRow& m) { return m.chain_span; },
      [](const BioChainRow& c) { return c.model_id; }, no_extra));
  // The label name of a chain is what its entity must list as a subchain; for residues below it is
  // their own subchain id.
  QM_TRY_VOID(check_spans(
      t.chains, t.residues, "chains->residues", "residues", [](const BioChainRow& c) { return c.residue_span; },
      [](const BioResidueRow& r) { return r.chain_id; },
      [&](const BioChainRow& c) { return check_entity(t.entities, c.entity_id, c.source.label_asym_id); }));
  QM_TRY_VOID(check_spans(
      t.residues, t.atoms, "residues->atoms", "atoms", [](const BioResidueRow& r) { return r.atom_span; },
      [](const BioAtomRow& a) { return a.residue_id; },
      [&](const BioResidueRow& r) { return check_entity(t.entities, r.entity_id, r.source.subchain_id); }));
  // Positions are matched to atoms by index alone, so the two tables must have equal length.
  if (t.coordinates.positions.size() != t.atoms.size())
    return fail(E::CoordinateCountMismatch{t.atoms.size(), t.coordinates.positions.size()});
  return {};
}

template <class T>
Shared<T> share(T&& value) {
  // Moves the value into a new allocation, leaving the caller's object moved from; no elements of
  // a table are copied.
  return std::make_shared<T>(std::move(value));
}

// A table held by this handle alone is moved out of its allocation; a shared one is copied.
template <class T>
T take(Shared<T>& table) {
  // With a count of 1 no other structure can see the table. Moving out of a shared one would empty
  // it for the other holders. Either way the handle is null afterwards.
  if (table.use_count() == 1) {
    T out = std::move(*table);
    table.reset();
    return out;
  }
  T out = *table;
  table.reset();
  return out;
}

}  // namespace

Result<void, BioStructureError> validate_structure_parts(const BioStructureParts& p) {
  return validate_tables({p.models, p.chains, p.residues, p.atoms, p.entities, p.assemblies, p.coordinates});
}

// Applies the same checks as validate_structure_parts, reading through the handles. They must not
// be null, so this cannot be called on a structure that into_parts has emptied.
Result<void, BioStructureError> BioStructure::validate() const {
  return validate_tables({*models_, *chains_, *residues_, *atoms_, *entities_, *assemblies_, *coordinates_});
}

// Checks first and moves afterwards, so no structure is built from tables that break the rules. A
// table added to the class needs a line here, in into_parts and in both comparisons below.
Result<BioStructure, BioStructureError> BioStructure::from_parts(BioStructureParts parts) {
  QM_TRY_VOID(validate_structure_parts(parts));
  BioStructure s;
  s.models_ = share(std::move(parts.models));
  s.chains_ = share(std::move(parts.chains));
  s.residues_ = share(std::move(parts.residues));
  s.atoms_ = share(std::move(parts.atoms));
  s.entities_ = share(std::move(parts.entities));
  s.connections_ = share(std::move(parts.connections));
  s.cispeps_ = share(std::move(parts.cispeps));
  s.mod_residues_ = share(std::move(parts.mod_residues));
  s.helices_ = share(std::move(parts.helices));
  s.sheets_ = share(std::move(parts.sheets));
  s.metadata_ = share(std::move(parts.metadata));
  s.source_state_ = share(std::move(parts.source_state));
  s.coordinates_ = share(std::move(parts.coordinates));
  s.crystal_ = share(std::move(parts.crystal));
  s.ncs_operators_ = share(std::move(parts.ncs_operators));
  s.assemblies_ = share(std::move(parts.assemblies));
  s.input_format_ = parts.input_format;
  return s;
}

// Works on an expiring structure only, and leaves its handles null. Tables shared with another
// structure are copied, so that one keeps its data.
BioStructureParts BioStructure::into_parts() && {
  BioStructureParts p;
  p.input_format = input_format_;
  p.models = take(models_);
  p.chains = take(chains_);
  p.residues = take(residues_);
  p.atoms = take(atoms_);
  p.entities = take(entities_);
  p.connections = take(connections_);
  p.cispeps = take(cispeps_);
  p.mod_residues = take(mod_residues_);
  p.helices = take(helices_);
  p.sheets = take(sheets_);
  p.metadata = take(metadata_);
  p.source_state = take(source_state_);
  p.coordinates = take(coordinates_);
  p.crystal = take(crystal_);
  p.ncs_operators = take(ncs_operators_);
  p.assemblies = take(assemblies_);
  return p;
}

// Copying the structure copies handles, not tables; only the coordinates get a new allocation. The
// new block is not checked here, which is why translated validates the result.
BioStructure BioStructure::with_coordinates(BioCoordinateBlock coordinates) const {
  BioStructure out(*this);
  out.coordinates_ = share(std::move(coordinates));
  return out;
}

// Swaps the tables that must change together, since their rows refer to each other by index.
// Entities are kept, so the new rows must still use the old entity indices. As above, checking is
// left to the caller.
BioStructure BioStructure::with_hierarchy(Hierarchy h) const {
  BioStructure out(*this);
  out.models_ = share(std::move(h.models));
  out.chains_ = share(std::move(h.chains));
  out.residues_ = share(std::move(h.residues));
  out.atoms_ = share(std::move(h.atoms));
  out.source_state_ = share(std::move(h.source_state));
  out.coordinates_ = share(std::move(h.coordinates));
  return out;
}

// The temporary copy raises the count of each handle to at least two, so take copies every table
// and this structure stays whole.
BioStructureParts BioStructure::to_parts() const { return BioStructure(*this).into_parts(); }

// Compares contents, so two structures built separately from the same data are equal. The cheap
// format test comes first, and a differing table ends the comparison.
bool operator==(const BioStructure& a, const BioStructure& b) {
  return a.input_format_ == b.input_format_ && *a.models_ == *b.models_ && *a.chains_ == *b.chains_ &&
         *a.residues_ == *b.residues_ && *a.atoms_ == *b.atoms_ && *a.entities_ == *b.entities_ &&
         *a.connections_ == *b.connections_ && *a.cispeps_ == *b.cispeps_ && *a.mod_residues_ == *b.mod_residues_ &&
         *a.helices_ == *b.helices_ && *a.sheets_ == *b.sheets_ && *a.metadata_ == *b.metadata_ &&
         *a.source_state_ == *b.source_state_ && *a.coordinates_ == *b.coordinates_ && *a.crystal_ == *b.crystal_ &&
         *a.ncs_operators_ == *b.ncs_operators_ && *a.assemblies_ == *b.assemblies_;
}

// Compares handles, not contents: equal tables in separate allocations give false. A plain copy
// gives true until a table is replaced. The input format plays no part.
bool BioStructure::shares_all_tables(const BioStructure& o) const noexcept {
  return models_ == o.models_ && chains_ == o.chains_ && residues_ == o.residues_ && atoms_ == o.atoms_ &&
         entities_ == o.entities_ && connections_ == o.connections_ && cispeps_ == o.cispeps_ &&
         mod_residues_ == o.mod_residues_ && helices_ == o.helices_ && sheets_ == o.sheets_ &&
         metadata_ == o.metadata_ && source_state_ == o.source_state_ && coordinates_ == o.coordinates_ &&
         crystal_ == o.crystal_ && ncs_operators_ == o.ncs_operators_ && assemblies_ == o.assemblies_;
}

// ---- transforms ------------------------------------------------------------------------------

BioTransform BioTransform::combine(const BioTransform& b) const noexcept {
  // A separate result keeps both inputs intact while it is filled, even when b is this same
  // object.
  BioTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += matrix[i][k] * b.matrix[k][j];
      out.matrix[i][j] = s;
    }
    // The translation of b passes through this matrix before this translation is added. Along one
    // axis, with factor 2 and shift 1 here and a shift of 3 in b, the result is 1 + 2 * 3 = 7.
    double t = translation[i];
    for (int k = 0; k < 3; ++k) t += matrix[i][k] * b.translation[k];
    out.translation[i] = t;
  }
  return out;
}

// The matrix acts first and the translation is added after it. The sums read the original p
// throughout, so no coordinate is used after being changed.
Position BioTransform::apply(const Position& p) const noexcept {
  Position out{};
  for (int i = 0; i < 3; ++i) out[i] = matrix[i][0] * p[0] + matrix[i][1] * p[1] + matrix[i][2] * p[2] + translation[i];
  return out;
}

// `!(d <= eps)` rather than `d > eps`: a difference that is not a number fails instead of passing,
// so transforms holding NaN are never taken as equal.
bool BioTransform::approx(const BioTransform& o, double epsilon) const noexcept {
  // Each matrix entry and translation component is compared on its own, with the same absolute
  // tolerance; a difference of exactly epsilon passes. Equal infinities fail, as their difference
  // is not a number.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(matrix[i][j] - o.matrix[i][j]) <= epsilon)) return false;
    if (!(std::fabs(translation[i] - o.translation[i]) <= epsilon)) return false;
  }
  return true;
}

}  // namespace quillmere::bio
