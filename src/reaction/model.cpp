// The reaction record: construction from templates, template access, and template removal.
#include <utility>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/reaction/reaction.hpp"

namespace quillmere::reaction {

// Building a reaction, looking up templates and removing them all select lists through this role
// switch. `make_reaction` takes over the caller's lists and returns the reaction only once
// `check_template` has accepted each template. The removal functions copy the whole reaction and
// move templates out of that copy, so their input stays as it was. Agent leaves the switch by
// `break`, so the final return also gives every path a result.
const std::vector<model::QueryGraph>& Reaction::templates(ReactionRole role) const noexcept {
  switch (role) {
    case ReactionRole::Reactant:
      return reactant_templates;
    case ReactionRole::Product:
      return product_templates;
    case ReactionRole::Agent:
      break;
  }
  return agent_templates;
}

std::vector<model::QueryGraph>& Reaction::templates(ReactionRole role) noexcept {
  // `std::as_const` picks the const overload; without it this function would call itself forever.
  // Casting const away is sound because the object is not const here.
  return const_cast<std::vector<model::QueryGraph>&>(std::as_const(*this).templates(role));
}

Result<const model::QueryGraph*, ReactionModelError> Reaction::template_at(ReactionRole role,
                                                                           std::uint64_t index) const {
  const std::vector<model::QueryGraph>& list = templates(role);
  if (index >= list.size()) return fail(ReactionModelError::TemplateIndex{role, index, list.size()});
  // The pointer refers into the reaction's own list, so it must not be used after that list is
  // changed or the reaction is destroyed.
  return &list[index];
}

Result<void, ReactionModelError> check_template(const model::QueryGraph& graph, ReactionRole role,
                                                std::uint64_t index) {
  if (auto valid = model::validate_query_graph(graph); !valid) {
    return fail(ReactionModelError::Template{role, index, std::move(valid).error()});
  }
  return {};
}

Result<Reaction, ReactionModelError> make_reaction(std::vector<model::QueryGraph> reactants,
                                                   std::vector<model::QueryGraph> products,
                                                   std::vector<model::QueryGraph> agents) {
  Reaction reaction;
  reaction.reactant_templates = std::move(reactants);
  reaction.product_templates = std::move(products);
  reaction.agent_templates = std::move(agents);
  for (ReactionRole role : {ReactionRole::Reactant, ReactionRole::Product, ReactionRole::Agent}) {
    // The parameters were moved from above, so the check has to read the lists back from the
    // reaction.
    const std::vector<model::QueryGraph>& list = reaction.templates(role);
    for (std::uint64_t i = 0; i < list.size(); ++i) {
      QM_TRY_VOID(check_template(list[i], role, i));
    }
  }
  return reaction;
}

ReactionTemplateRemoval without_agents(const Reaction& reaction) {
  ReactionTemplateRemoval out{reaction, {}};
  out.removed_templates = std::move(out.reaction.agent_templates);
  // A moved-from vector has unspecified contents, so it is cleared explicitly.
  out.reaction.agent_templates.clear();
  return out;
}

namespace {

// Mapped here is the presence of a map number, whatever its value, as validation counts it.
bool atom_is_mapped(const model::QueryAtom& atom) {
  return atom.properties.atom_map.has_value() ||
         atom.properties.props.get(model::keys::k_mol_atom_map_number) != nullptr;
}

bool keeps_template(const model::QueryGraph& graph, double threshold) {
  std::uint64_t mapped = 0;
  std::uint64_t heavy = 0;
  for (const model::QueryAtom& atom : graph.atoms) {
    if (atom_is_mapped(atom)) ++mapped;
    if (atom.identity.atomic_number() > 1) ++heavy;
  }
  // With the default threshold 0.2, 1 mapped atom among 5 heavy ones gives 0.2 and stays, while 1
  // among 6 gives about 0.167 and goes. Mapped hydrogens count above the line but not below it, so
  // the ratio can exceed 1. Testing `heavy` first prevents a division by zero.
  return heavy > 0 && static_cast<double>(mapped) / static_cast<double>(heavy) >= threshold;
}

ReactionTemplateRemoval remove_sparsely_mapped(const Reaction& reaction, ReactionRole role,
                                               const ReactionTemplateRemovalParams& params) {
  ReactionTemplateRemoval out{reaction, {}};
  // `role` must not be Agent: the loop appends to the agent list, which would invalidate its own
  // iteration.
  std::vector<model::QueryGraph>& list = out.reaction.templates(role);
  std::vector<model::QueryGraph> kept;
  for (model::QueryGraph& graph : list) {
    if (keeps_template(graph, params.threshold_unmapped_atoms)) {
      kept.push_back(std::move(graph));
      continue;
    }
    // The copy for the agents must be taken before the next line moves the template away.
    if (params.move_to_agent_templates) out.reaction.agent_templates.push_back(graph);
    out.removed_templates.push_back(std::move(graph));
  }
  list = std::move(kept);
  return out;
}

}  // namespace

ReactionTemplateRemoval without_unmapped_reactants(const Reaction& reaction,
                                                   const ReactionTemplateRemovalParams& params) {
  return remove_sparsely_mapped(reaction, ReactionRole::Reactant, params);
}

ReactionTemplateRemoval without_unmapped_products(const Reaction& reaction,
                                                  const ReactionTemplateRemovalParams& params) {
  return remove_sparsely_mapped(reaction, ReactionRole::Product, params);
}

}  // namespace quillmere::reaction
