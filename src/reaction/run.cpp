// The reaction runner: initialisation, reactant matching, combinations and the single-template run.
#include <string>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/reaction/run.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::reaction {
namespace {

// An atom counts as protected when this key is present in its property store; the stored value is
// not read.
constexpr std::string_view k_protected_key = "_protected";

// Gives one default-constructed selection per reactant slot, so generate_product_set receives a
// list as long as the reactant list even when the caller chose nothing.
std::vector<ReactionCoordinateSelection> auto_coordinate_selections(std::uint64_t n) {
  return std::vector<ReactionCoordinateSelection>(n);
}

// Takes rings and valence from the reactant where it carries them and computes only what is
// missing, then searches with the prepared target.
Result<std::vector<search::MatchResult>, errors::SubstructMatchError> find_template_matches(
    const core::MoleculeRef& reactant, const model::QueryGraph& query, const search::SubstructMatchParams& params) {
  // Without cached rings they are found here; the prepared target then finds missing valence rows.
  std::optional<core::SourceRingInfo> found_rings;
  const core::SourceRingInfo* rings = reactant.rings;
  if (rings == nullptr) {
    auto computed = core::compute_ring_info_for_topology(reactant.topology, false);
    // A ring failure is not returned from here. The search falls back to the default entry point
    // with a null ring pointer, and that call decides the outcome.
    if (!computed)
      return search::find_substruct_matches_default(
          search::MatchTarget::of(reactant.topology, nullptr, reactant.valence), query, params);
    // The computed rings are stored in the function-level optional, not in this block, because the
    // pointer taken next is still used by the preparation and the search further down.
    found_rings = *std::move(computed);
    rings = &*found_rings;
  }
  auto prepared = search::prepare_match_target(reactant.topology, *rings, reactant.valence);
  const search::MatchTarget target =
      search::MatchTarget::of(reactant.topology, rings, prepared ? prepared->valence_rows() : reactant.valence);
  // A preparation error is wrapped as a SubstructMatchError, so callers handle a single error type
  // for preparing and searching.
  if (!prepared) return fail(errors::SubstructMatchError::QueryContext{std::move(prepared).error()});
  return search::find_substruct_matches(target, query, params, *prepared);
}

// Attaches the reactant and template positions to a lower-level search error. Both the predicate
// checks and the search itself report through this, so a caller can tell which pair failed.
ReactionRunError matching_error(std::uint64_t reactant, std::uint64_t index, errors::SubstructMatchError e) {
  return ReactionRunError::Matching{
      .reactant = reactant, .template_ = index, .source = errors::Box<errors::SubstructMatchError>(std::move(e))};
}

}  // namespace

// Runs validation at most once per successful reaction: the flag is set only after validation
// passes, so a reaction that failed is validated again on the next run. Both run functions call
// this before touching the templates.
Result<void, ReactionRunError> initialize_for_run(Reaction& reaction) {
  if (reaction.initialized) return {};
  ReactionValidationReport report;
  auto valid = validate_reaction(reaction, false, report);
  // Two failures are kept apart: validation that could not finish carries its error along, while
  // validation that finished with a negative verdict gives NeedsInitialization and a warning.
  if (!valid) {
    return fail(ReactionRunError::Initialization{
        errors::Box<ReactionInitializationError>(ReactionInitializationError::Validation{std::move(valid).error()})});
  }
  if (!*valid) {
    platform::warn("initialization failed");
    return fail(ReactionRunError::NeedsInitialization{});
  }
  reaction.initialized = true;
  return {};
}

// Checks the query's predicates, searches, then drops mappings that touch a protected atom. An
// empty vector means no usable match and is not an error.
Result<std::vector<ReactantMatch>, ReactionRunError> match_reactant_template(
    const core::MoleculeRef& reactant, const model::QueryGraph& reactant_template, std::uint32_t max_matches,
    const search::SubstructMatchParams& match_params, std::uint64_t reactant_index, std::uint64_t template_index) {
  // Works on a copy, so the reaction's own match_params stay unchanged; whatever they hold for
  // max_matches and uniquify is overwritten here.
  search::SubstructMatchParams params = match_params;
  params.max_matches = max_matches;
  params.uniquify = false;
  for (const model::QueryAtom& atom : reactant_template.atoms) {
    // Only explicitly written predicates are checked. This happens before the size test below, so
    // an unsupported predicate is reported even when the reactant is empty.
    if (atom.predicate_origin != model::PredicateOrigin::Explicit) continue;
    if (auto ok = search::check_atom_predicate_supported(atom.predicate); !ok) {
      return fail(matching_error(reactant_index, template_index, std::move(ok).error()));
    }
  }
  for (const model::QueryBond& bond : reactant_template.bonds) {
    if (bond.predicate_origin != model::PredicateOrigin::Explicit) continue;
    if (auto ok = search::check_bond_predicate_supported(bond.predicate); !ok) {
      return fail(matching_error(reactant_index, template_index, std::move(ok).error()));
    }
  }
  const std::uint64_t atom_count = reactant.topology.atom_count();
  // A template with more atoms than the reactant cannot be mapped one to one, so the search is
  // skipped. A 5-atom template on a 4-atom reactant yields an empty list.
  if (atom_count == 0 || reactant_template.atoms.empty() || reactant_template.atoms.size() > atom_count) return {};
  auto found = find_template_matches(reactant, reactant_template, params);
  if (!found) return fail(matching_error(reactant_index, template_index, std::move(found).error()));
  std::vector<ReactantMatch> out;
  out.reserve(found->size());
  for (search::MatchResult& match : *found) {
    bool keep = true;
    // The loop runs on after a protected atom is found, so that an out-of-range index later in the
    // same mapping is still reported. The range test must come before the atom lookup that uses
    // the index.
    for (std::uint64_t atom : match.atom_mapping) {
      if (atom >= atom_count) {
        return fail(ReactionRunError::MatchAtomIndex{
            .reactant = reactant_index, .template_ = template_index, .atom = atom, .atom_count = atom_count});
      }
      if (keep && reactant.topology.atom(AtomId(atom)).properties.props.get(k_protected_key) != nullptr) keep = false;
    }
    // Filtering happens after the search has applied its match limit, so the result can hold fewer
    // entries than max_matches.
    if (keep) out.push_back(std::move(match.atom_mapping));
  }
  return out;
}

// Pairs reactant i with template i. An empty optional means that a tried template had no match; an
// engaged one holds a list per template, in template order.
Result<std::optional<std::vector<std::vector<ReactantMatch>>>, ReactionRunError> match_reactant_templates(
    std::span<const core::MoleculeRef> reactants, const Reaction& reaction, std::uint32_t max_matches,
    std::optional<std::uint64_t> only_template) {
  const std::uint64_t count = reaction.reactant_templates.size();
  // The count must agree even when only_template is set, which is why the single-template run pads
  // its reactant list with placeholders.
  if (reactants.size() != count) {
    return fail(ReactionRunError::ReactantArity{.expected = count, .actual = reactants.size()});
  }
  std::vector<std::vector<ReactantMatch>> lists(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // A skipped template keeps its empty list, so positions in the result still equal template
    // indices.
    if (only_template && *only_template != i) continue;
    QM_TRY(std::vector<ReactantMatch> matches, match_reactant_template(reactants[i], reaction.reactant_templates[i],
                                                                       max_matches, reaction.match_params, i, i));
    // Later templates are not matched once one has no match: there can be no combination.
    if (matches.empty()) return std::optional<std::vector<std::vector<ReactantMatch>>>{};
    lists[i] = std::move(matches);
  }
  return std::optional<std::vector<std::vector<ReactantMatch>>>(std::move(lists));
}

// Builds the cartesian product depth first, one level per template, with the last template varying
// fastest. Returns false when the limit cut the enumeration short. With two lists of 2 matches and
// limit 3, three combinations are stored and the fourth attempt returns false; with limit 4 all
// are stored and the result is true.
Result<bool, ReactionRunError> enumerate_reactant_combinations(std::span<const std::vector<ReactantMatch>> matches,
                                                               std::uint64_t level, const ReactantCombination& partial,
                                                               std::uint32_t limit,
                                                               std::vector<ReactantCombination>& out) {
  const std::uint64_t count = matches.size();
  if (count == 0) return fail(ReactionRunError::EmptyCombinationLevels{});
  if (level >= count) return fail(ReactionRunError::CombinationLevel{.level = level, .count = count});
  // The partial combination must already have one slot per level, because each level assigns by
  // index and does not append.
  if (partial.size() != count) {
    return fail(ReactionRunError::CombinationSize{.expected = count, .actual = partial.size()});
  }
  // A limit of 0 means unlimited. The test counts everything in out, including entries present
  // before the first call.
  if (limit != 0 && out.size() >= limit) return false;
  const std::vector<ReactantMatch>& here = matches[level];
  if (here.empty()) return true;
  bool completed = true;
  for (const ReactantMatch& match : here) {
    // Each match starts from a fresh copy of the partial combination, so sibling branches do not
    // see each other's choices.
    ReactantCombination next = partial;
    next[level] = match;
    if (level + 1 == count) {
      if (limit != 0 && out.size() >= limit) return false;
      out.push_back(std::move(next));
    } else {
      QM_TRY(bool deeper, enumerate_reactant_combinations(matches, level + 1, next, limit, out));
      // Keeping only the latest result is enough: out never shrinks, so once a deeper call has hit
      // the limit, the calls after it return false at once too.
      completed = deeper;
    }
  }
  return completed;
}

// Validates, matches each reactant to its template, combines the matches and builds one product
// set per combination. The first error ends the run and no sets are returned.
Result<std::vector<ProductSet>, ReactionRunError> run_reaction(Reaction& reaction,
                                                               std::span<const core::MoleculeRef> reactants,
                                                               const ReactionRunParams& params) {
  QM_TRY_VOID(initialize_for_run(reaction));
  const std::uint64_t template_count = reaction.reactant_templates.size();
  if (reactants.size() != template_count) {
    return fail(ReactionRunError::ReactantArity{.expected = template_count, .actual = reactants.size()});
  }
  if (!params.coordinate_selections.empty() && params.coordinate_selections.size() != reactants.size()) {
    return fail(ReactionRunError::CoordinateSelectionArity{.expected = reactants.size(),
                                                           .actual = params.coordinate_selections.size()});
  }
  std::vector<ProductSet> sets;
  // Placed after the arity checks, so a wrong number of reactants or selections is reported even
  // for a reaction without products.
  if (reaction.product_templates.empty()) return sets;
  QM_TRY(auto lists, match_reactant_templates(reactants, reaction, params.max_products, std::nullopt));
  // A reactant without a match gives an empty result, not an error.
  if (!lists) return sets;
  std::vector<ReactantCombination> combinations;
  // The starting combination is sized to the template count, as the enumeration requires. A
  // reaction with products but no reactant templates ends here with EmptyCombinationLevels.
  QM_TRY(bool completed, enumerate_reactant_combinations(*lists, 0, ReactantCombination(template_count),
                                                         params.max_products, combinations));
  if (!completed) {
    platform::warn("Maximum product count hit " + std::to_string(params.max_products) + ", stopping reaction early...");
  }
  const std::vector<ReactionCoordinateSelection> selections = params.coordinate_selections.empty()
                                                                  ? auto_coordinate_selections(reactants.size())
                                                                  : params.coordinate_selections;
  sets.reserve(combinations.size());
  for (std::uint64_t m = 0; m < combinations.size(); ++m) {
    QM_TRY(ProductSet set, generate_product_set(reaction, reactants, combinations[m], selections, m));
    sets.push_back(std::move(set));
  }
  return sets;
}

// Matches one reactant against one template and leaves the other slots unfilled. Origins in the
// products are renumbered so that they refer to the caller's single reactant.
Result<std::vector<ProductSet>, ReactionRunError> run_reaction_template(Reaction& reaction,
                                                                        const core::MoleculeRef& reactant,
                                                                        std::uint64_t template_index,
                                                                        const ReactionSingleRunParams& params) {
  QM_TRY_VOID(initialize_for_run(reaction));
  std::vector<ProductSet> sets;
  if (reaction.product_templates.empty()) return sets;
  const std::uint64_t count = reaction.reactant_templates.size();
  // The index must be checked before it is used on the lists and selections below. With no product
  // templates the function has already returned an empty result, whatever the index.
  if (template_index >= count) {
    return fail(ReactionRunError::ReactantTemplateIndex{.index = template_index, .count = count});
  }
  // The other templates' slots see an empty molecule: only the given one is matched.
  static const model::Topology k_placeholder_topology{};
  static const model::PropertyStore k_placeholder_properties{};
  std::vector<core::MoleculeRef> reactants;
  reactants.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i)
    reactants.push_back(i == template_index ? reactant
                                            : core::MoleculeRef{k_placeholder_topology, k_placeholder_properties});
  // The search is capped at a fixed 1000 matches, not at a value from params.
  QM_TRY(auto lists, match_reactant_templates(reactants, reaction, 1000, template_index));
  if (!lists) return sets;
  std::vector<ReactionCoordinateSelection> selections = auto_coordinate_selections(count);
  selections[template_index] = params.coordinate_selection;
  const std::vector<ReactantMatch>& matches = (*lists)[template_index];
  sets.reserve(matches.size());
  for (std::uint64_t m = 0; m < matches.size(); ++m) {
    // Only the chosen slot gets a mapping; the rest stay empty, matching the placeholder
    // molecules.
    ReactantCombination combination(count);
    combination[template_index] = matches[m];
    QM_TRY(ProductSet set, generate_product_set(reaction, reactants, combination, selections, m));
    for (std::uint64_t t = 0; t < set.size(); ++t) {
      // Edits the origins in place. With template_index 2, an origin with slot 2 becomes slot 0,
      // an absent origin is left alone, and an origin with slot 1 is an error because that slot
      // held a placeholder.
      auto rewrite = [&](std::vector<std::optional<ProductOrigin>>& origins,
                         std::string_view detail) -> Result<void, ReactionRunError> {
        for (std::optional<ProductOrigin>& origin : origins) {
          if (!origin) continue;
          if (origin->slot != template_index) {
            return fail(ReactionRunError::Product{
                .set = m,
                .template_ = t,
                .source = errors::Box<ReactionTemplateError>(ReactionTemplateError::Invariant{
                    .stage = "run_Reactant", .detail = detail, .reactant_atom = {}, .product_atom = {}, .bond = {}})});
          }
          // The caller passed one reactant, so its position from the caller's side is 0.
          origin->slot = 0;
        }
        return {};
      };
      QM_TRY_VOID(rewrite(set[t].atom_origins, "row came from an unselected empty reagent"));
      QM_TRY_VOID(rewrite(set[t].bond_origins, "bond came from an unselected empty reagent"));
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

}  // namespace quillmere::reaction
