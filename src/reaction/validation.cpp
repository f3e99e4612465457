// Reaction validation: atom-map checks into a report of warnings and errors, the query
// annotations of the product templates, initialisation, and the report's standard-error lines.
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/reaction/reaction.hpp"

namespace quillmere::reaction {
namespace {

using Kind = ReactionValidationIssueKind;
using Severity = ReactionValidationSeverity;

// Checks the atom map numbers of a reaction's templates and turns what it finds into a report of
// errors and warnings. validate_reaction reads the reactants first to learn which atom carries
// each number, then compares the products with that table, and last reports the numbers no product
// used. On the way it writes properties onto product atoms, so it changes the reaction it is
// given; validate and with_initialized therefore hand it a copy. Findings about the templates go
// through one Recorder into the report, while a property or index that cannot be handled ends the
// call with a ReactionValidationError.
constexpr std::string_view k_query_keys[] = {keys::k_query_formal_charge, keys::k_query_h_count, keys::k_query_mass,
                                             keys::k_query_isotope};

// Files issues in the report by severity. It keeps a reference, so the report must outlive it.
class Recorder {
 public:
  Recorder(bool silent, ReactionValidationReport& report) : silent_(silent), report_(report) {}

  void record(ReactionValidationIssue issue) {
    if (!silent_) platform::warn(issue.detail);
    if (issue.severity == Severity::Error) {
      report_.errors.push_back(std::move(issue));
    } else {
      report_.warnings.push_back(std::move(issue));
    }
  }

 private:
  bool silent_;
  ReactionValidationReport& report_;
};

// Builds an issue with no position; callers that know a template or a list of numbers fill it in
// afterwards.
ReactionValidationIssue issue(Kind kind, Severity severity, ReactionRole role, std::string detail) {
  return ReactionValidationIssue{kind, severity, role, std::nullopt, std::nullopt, std::nullopt, {}, std::move(detail)};
}

ReactionValidationIssue atom_issue(Kind kind, Severity severity, ReactionRole role, std::uint64_t t, AtomId atom,
                                   std::optional<std::int32_t> map, std::string detail) {
  return ReactionValidationIssue{kind, severity, role, t, atom, map, {}, std::move(detail)};
}

// One leaf kind whose value product assembly needs, with its key and its name in the warning.
struct QueryValue {
  std::string_view key;
  std::string_view name;
  Kind kind;
  std::int64_t value;
};

// Yields nothing for leaf kinds other than the five tested here. Both charge kinds share one key,
// so a positive and a negative charge in one tree can conflict with each other.
std::optional<QueryValue> query_value(const model::AtomPredicate& leaf) {
  using P = model::AtomPredicate;
  if (const auto* v = leaf.get_if<P::FormalCharge>()) {
    return QueryValue{keys::k_query_formal_charge, "charge", Kind::MultipleCharge, v->value};
  }
  if (const auto* v = leaf.get_if<P::NegativeFormalCharge>()) {
    // Widened before the minus sign: a stored 1 becomes -1, and even -2147483648 would turn into
    // 2147483648 without overflow, to be refused by the range check in annotate_query_values.
    const std::int64_t negated = -static_cast<std::int64_t>(v->value);
    return QueryValue{keys::k_query_formal_charge, "charge", Kind::MultipleCharge, negated};
  }
  if (const auto* v = leaf.get_if<P::HydrogenCount>()) {
    return QueryValue{keys::k_query_h_count, "H count", Kind::MultipleHydrogenCount, v->value};
  }
  if (const auto* v = leaf.get_if<P::Mass>()) {
    return QueryValue{keys::k_query_mass, "mass", Kind::MultipleMass, v->value};
  }
  if (const auto* v = leaf.get_if<P::Isotope>()) {
    return QueryValue{keys::k_query_isotope, "isotope", Kind::MultipleIsotope, v->value};
  }
  return std::nullopt;
}

// Stores the values the atom's written query demands, breadth-first over its whole tree; a second,
// different value for the same key keeps the first and is reported.
Result<void, ReactionValidationError> annotate_query_values(model::QueryAtom& atom, std::uint64_t p,
                                                            Recorder& recorder) {
  std::deque<const model::AtomPredicateTree*> queue{&atom.predicate};
  // Leaves are collected first: storing into the atom while walking its own tree is harmless, but
  // keeping the walk read-only makes that plain.
  std::vector<QueryValue> found;
  // Level order decides which value wins. With +1 inside a nested operand list and +2 directly
  // under the root, +2 is found first even if written later, so it is stored and +1 is reported.
  while (!queue.empty()) {
    const model::AtomPredicateTree* tree = queue.front();
    queue.pop_front();
    std::visit(
        [&](const auto& node) {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, model::AtomPredicate>) {
            if (auto v = query_value(node)) found.push_back(*v);
          } else if constexpr (std::is_same_v<N, model::AtomPredicateTree::Not>) {
            queue.push_back(&*node.operand);
          } else {
            for (const model::AtomPredicateTree& child : node.operands) queue.push_back(&child);
          }
        },
        tree->node());
  }
  model::PropertyStore& props = atom.properties.props;
  for (const QueryValue& v : found) {
    // Checked before the cast below, which would otherwise change an out-of-range number silently.
    if (v.value < std::numeric_limits<std::int32_t>::min() || v.value > std::numeric_limits<std::int32_t>::max()) {
      return fail(ReactionValidationError::QueryArithmetic{p, atom.id});
    }
    const auto value = static_cast<std::int32_t>(v.value);
    // validate_reaction clears these keys beforehand, so a held value comes from an earlier leaf
    // of this same atom. A repeat of the same value passes without a warning.
    if (const model::PropertyValue* held = props.get(v.key)) {
      auto first = model::property_value_to_i32(*held);
      if (!first) {
        return fail(
            ReactionValidationError::Property{ReactionRole::Product, p, atom.id, v.key, std::move(first).error()});
      }
      // Each later leaf is compared with the stored first value, not with the leaf before it:
      // charges 1, 2, 2 give two warnings and leave 1 in place.
      if (*first != value) {
        recorder.record(atom_issue(v.kind, Severity::Warning, ReactionRole::Product, p, atom.id, std::nullopt,
                                   "atom " + std::to_string(index(atom.id)) + " in product " + std::to_string(p) +
                                       " has multiple " + std::string(v.name) + " specifications."));
      }
      continue;
    }
    if (auto stored = props.insert(types::PropertyText(v.key), model::PropertyValue::of_int(value)); !stored) {
      return fail(ReactionValidationError::Annotation{p, atom.id, v.key,
                                                      model::to_atom_property_error(std::move(stored).error())});
    }
  }
  return {};
}

// Removes values left by an earlier validation, which annotate_query_values would otherwise take
// for the atom's first ones. The key list has to name every key query_value can return, or an old
// value would survive into the next run.
Result<void, ReactionValidationError> clear_query_values(model::QueryAtom& atom, std::uint64_t p) {
  for (std::string_view key : k_query_keys) {
    if (atom.properties.props.get(key) == nullptr) continue;
    if (auto removed = atom.properties.props.remove(key); !removed) {
      return fail(ReactionValidationError::Annotation{p, atom.id, key,
                                                      model::to_atom_property_error(std::move(removed).error())});
    }
  }
  return {};
}

using AtomRef = std::pair<std::uint64_t, std::uint64_t>;  // (template, atom position)

// Marks the product atom when its number of neighbours differs from that of its reactant partner;
// bond types play no part. product is a mutable reference into the same reaction, of which only
// the reactant side is read through the const one.
Result<void, ReactionValidationError> check_degree(const Reaction& reaction, AtomRef reactant_atom,
                                                   model::QueryGraph& product, std::uint64_t p, std::uint64_t pa) {
  const model::QueryGraph& reactant = reaction.reactant_templates[reactant_atom.first];
  const std::uint64_t ra = reactant_atom.second;
  if (ra >= reactant.atoms.size() || ra >= reactant.adjacency.size()) {
    return fail(ReactionValidationError::AtomBounds{ReactionRole::Reactant, reactant_atom.first, AtomId(ra),
                                                    reactant.atoms.size()});
  }
  if (pa >= product.atoms.size() || pa >= product.adjacency.size()) {
    return fail(ReactionValidationError::AtomBounds{ReactionRole::Product, p, AtomId(pa), product.atoms.size()});
  }
  if (reactant.adjacency[ra].size() == product.adjacency[pa].size()) return {};
  model::QueryAtom& atom = product.atoms[pa];
  if (auto stored = atom.properties.props.insert(types::PropertyText(keys::k_reaction_degree_changed),
                                                 model::PropertyValue::of_int(1));
      !stored) {
    return fail(ReactionValidationError::Annotation{p, atom.id, keys::k_reaction_degree_changed,
                                                    model::to_atom_property_error(std::move(stored).error())});
  }
  return {};
}

std::string unmapped_numbers_detail(const std::vector<std::int32_t>& numbers) {
  std::string out = "mapped atoms in the reactants were not mapped in the products.\n  unmapped numbers are: ";
  for (std::int32_t n : numbers) {
    out += std::to_string(n);
    out += ' ';
  }
  return out;
}

}  // namespace

// Returns true when no error was recorded; warnings do not count. A failed result means the check
// stopped midway, with the report holding what was found up to then and some product atoms perhaps
// already annotated.
Result<bool, ReactionValidationError> validate_reaction(Reaction& reaction, bool silent,
                                                        ReactionValidationReport& report) {
  report = ReactionValidationReport{};
  Recorder recorder(silent, report);
  if (reaction.reactant_templates.empty()) {
    recorder.record(
        issue(Kind::MissingReactants, Severity::Error, ReactionRole::Reactant, "reaction has no reactants"));
  }
  if (reaction.product_templates.empty()) {
    recorder.record(issue(Kind::MissingProducts, Severity::Error, ReactionRole::Product, "reaction has no products"));
  }

  std::vector<std::int32_t> reactant_numbers;  // in the order found
  std::map<std::int32_t, AtomRef> reactant_atoms;
  for (std::uint64_t t = 0; t < reaction.reactant_templates.size(); ++t) {
    const model::QueryGraph& graph = reaction.reactant_templates[t];
    bool mapped = false;
    for (std::uint64_t a = 0; a < graph.atoms.size(); ++a) {
      QM_TRY(const std::optional<std::int32_t> m, template_atom_map(graph.atoms[a], ReactionRole::Reactant, t));
      if (!m) continue;
      // Set ahead of the duplicate test, so a reactant whose map numbers all repeat earlier ones
      // still counts as mapped.
      mapped = true;
      // A repeat is an error here but only a warning among the products. The first atom keeps the
      // number and the later one enters neither container.
      if (reactant_atoms.contains(*m)) {
        recorder.record(atom_issue(Kind::DuplicateReactantMap, Severity::Error, ReactionRole::Reactant, t,
                                   graph.atoms[a].id, *m,
                                   "reactant atom-mapping number " + std::to_string(*m) + " found multiple times."));
        continue;
      }
      reactant_numbers.push_back(*m);
      reactant_atoms.emplace(*m, AtomRef{t, a});
    }
    if (!mapped) {
      ReactionValidationIssue unmapped = issue(Kind::UnmappedReactant, Severity::Warning, ReactionRole::Reactant,
                                               "reactant " + std::to_string(t) + " has no mapped atoms.");
      unmapped.template_ = t;
      recorder.record(std::move(unmapped));
    }
  }

  // Begins with all reactant numbers and loses each one at its first use in a product; what
  // remains at the end was never used.
  std::set<std::int32_t> leftover(reactant_numbers.begin(), reactant_numbers.end());
  std::set<std::int32_t> product_numbers;
  for (std::uint64_t p = 0; p < reaction.product_templates.size(); ++p) {
    model::QueryGraph& graph = reaction.product_templates[p];
    for (model::QueryAtom& atom : graph.atoms) QM_TRY_VOID(clear_query_values(atom, p));
    bool mapped = false;
    for (std::uint64_t a = 0; a < graph.atoms.size(); ++a) {
      QM_TRY(const std::optional<std::int32_t> m, template_atom_map(graph.atoms[a], ReactionRole::Product, p));
      if (m) {
        mapped = true;
        const AtomId id = graph.atoms[a].id;
        // The first use has already taken the number out of leftover, so a repeat looks up its
        // partner in reactant_atoms instead.
        if (product_numbers.contains(*m)) {
          recorder.record(atom_issue(Kind::DuplicateProductMap, Severity::Warning, ReactionRole::Product, p, id, *m,
                                     "product atom-mapping number " + std::to_string(*m) + " found multiple times."));
          auto found = reactant_atoms.find(*m);
          // Number 5 on two product atoms and on no reactant gives a warning at the first atom,
          // then a duplicate warning and this failure at the second.
          if (found == reactant_atoms.end()) {
            return fail(ReactionValidationError::MissingReactingAtom{p, id, *m});
          }
          QM_TRY_VOID(check_degree(reaction, found->second, graph, p, a));
        } else {
          product_numbers.insert(*m);
          // erase returns 1 only for a reactant number not used before. Every entry of leftover is
          // a key of reactant_atoms, so the at() lookup cannot throw.
          if (leftover.erase(*m) != 0) {
            QM_TRY_VOID(check_degree(reaction, reactant_atoms.at(*m), graph, p, a));
          } else {
            recorder.record(
                atom_issue(Kind::MissingProductMapReactant, Severity::Warning, ReactionRole::Product, p, id, *m,
                           "product atom-mapping number " + std::to_string(*m) + " not found in reactants."));
          }
        }
      }
      // This applies to unmapped atoms as well; atoms with another predicate origin get no query
      // values.
      if (graph.atoms[a].predicate_origin == model::PredicateOrigin::Explicit) {
        QM_TRY_VOID(annotate_query_values(graph.atoms[a], p, recorder));
      }
    }
    if (!mapped) {
      ReactionValidationIssue unmapped = issue(Kind::UnmappedProduct, Severity::Warning, ReactionRole::Product,
                                               "product " + std::to_string(p) + " has no mapped atoms.");
      unmapped.template_ = p;
      recorder.record(std::move(unmapped));
    }
  }

  if (!leftover.empty()) {
    std::vector<std::int32_t> numbers;
    // leftover is sorted, so the list is rebuilt from reactant_numbers to keep the order found: 7
    // then 3 is reported as 7 3.
    for (std::int32_t n : reactant_numbers) {
      if (leftover.contains(n)) numbers.push_back(n);
    }
    ReactionValidationIssue unmapped =
        issue(Kind::UnmappedReactantMaps, Severity::Warning, ReactionRole::Reactant, unmapped_numbers_detail(numbers));
    unmapped.maps = std::move(numbers);
    recorder.record(std::move(unmapped));
  }
  return report.errors.empty();
}

// Leaves the caller's reaction as it was: the annotations land in a scratch copy that is dropped.
// The true or false verdict is dropped too, so callers look at report.errors to learn whether the
// reaction passed.
Result<ReactionValidationReport, ReactionValidationError> validate(const Reaction& reaction,
                                                                   const ReactionValidationParams& params) {
  Reaction scratch = reaction;
  ReactionValidationReport report;
  QM_TRY_VOID(validate_reaction(scratch, params.silent, report));
  return report;
}

// Has three outcomes: a check that could not finish gives Validation, recorded errors give Invalid
// with the whole report, and otherwise the annotated copy comes back marked as initialized. In
// that last case the report, warnings included, is not returned.
Result<Reaction, ReactionInitializationError> with_initialized(const Reaction& reaction,
                                                               const ReactionValidationParams& params) {
  Reaction copy = reaction;
  ReactionValidationReport report;
  auto valid = validate_reaction(copy, params.silent, report);
  if (!valid) return fail(ReactionInitializationError::Validation{std::move(valid).error()});
  if (!*valid) {
    platform::warn("initialization failed");
    return fail(ReactionInitializationError::Invalid{std::move(report)});
  }
  copy.initialized = true;
  return copy;
}

}  // namespace quillmere::reaction
