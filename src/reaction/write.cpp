// Reaction SMIRKS and CX-SMIRKS writing: each role's templates as SMARTS, a template of several
// fragments in parentheses, and one CX block composed over every template in written order.
#include <algorithm>
#include <numeric>
#include <utility>

#include "quillmere/core/rings/paths.hpp"
#include "boxed.hpp"
#include "quillmere/reaction/reaction.hpp"
#include "quillmere/search/smarts_write.hpp"

namespace quillmere::reaction {
namespace {

using detail::boxed;

struct WrittenTemplate {
  const model::QueryGraph* graph;
  search::SmartsWriteOutput output;
};

// The texts of one role in written order: template order, or byte order when canonical.
Result<std::vector<WrittenTemplate>, ReactionWriteError> write_role_smarts(const Reaction& reaction, ReactionRole role,
                                                                           const ReactionWriteParams& params) {
  search::SmartsWriteParams smarts;
  smarts.include_atom_maps = true;
  smarts.do_isomeric_smiles = params.do_isomeric_smiles;
  smarts.include_dative_bonds = params.include_dative_bonds;
  smarts.rooted_at_atom = params.rooted_at_atom;
  const std::vector<model::QueryGraph>& list = reaction.templates(role);
  std::vector<WrittenTemplate> out;
  out.reserve(list.size());
  for (std::uint64_t t = 0; t < list.size(); ++t) {
    // The agents are read as one text split into its fragments, where an empty one leaves no trace.
    if (role == ReactionRole::Agent && list[t].atoms.empty()) return fail(ReactionWriteError::EmptyAgentTemplate{t});
    auto written = search::write_query_graph_smarts(list[t], smarts);
    if (!written) return fail(ReactionWriteError::Template{role, t, boxed(std::move(written).error())});
    auto components = core::find_query_connected_components(list[t]);
    if (!components) return fail(ReactionWriteError::Connectivity{role, t, boxed(std::move(components).error())});
    if (components->components.row_count() > 1) written->text = "(" + written->text + ")";
    out.push_back(WrittenTemplate{&list[t], *std::move(written)});
  }
  if (params.canonical) {
    std::stable_sort(out.begin(), out.end(),
                     [](const WrittenTemplate& a, const WrittenTemplate& b) { return a.output.text < b.output.text; });
  }
  return out;
}

// The reader ends a template at each "." and takes the text after the last one only when it is not
// empty, so a last template that is empty gets a "." of its own: ["C", ""] is "C.." and [""] is ".".
void join(std::string& out, const std::vector<WrittenTemplate>& role) {
  for (std::size_t i = 0; i < role.size(); ++i) {
    if (i > 0) out += '.';
    out += role[i].output.text;
  }
  if (!role.empty() && role.back().output.text.empty()) out += '.';
}

}  // namespace

Result<std::string, ReactionWriteError> write_reaction_smirks(const Reaction& reaction,
                                                              const ReactionWriteParams& params, bool cx,
                                                              std::uint32_t cx_fields) {
  QM_TRY(const std::vector<WrittenTemplate> reactants, write_role_smarts(reaction, ReactionRole::Reactant, params));
  QM_TRY(const std::vector<WrittenTemplate> agents, write_role_smarts(reaction, ReactionRole::Agent, params));
  QM_TRY(const std::vector<WrittenTemplate> products, write_role_smarts(reaction, ReactionRole::Product, params));
  std::string text;
  join(text, reactants);
  text += '>';
  join(text, agents);
  text += '>';
  join(text, products);
  if (!cx) return text;

  // The block numbers atoms in the order the texts were written, which is the order the reader
  // counts them in, also when canonical sorting moved a template.
  std::vector<search::CxTemplate> templates;
  templates.reserve(reactants.size() + agents.size() + products.size());
  for (const std::vector<WrittenTemplate>* role : {&reactants, &agents, &products}) {
    for (const WrittenTemplate& w : *role) templates.push_back(search::CxTemplate{w.graph, &w.output});
  }
  auto composed = search::compose_query_cx(templates, cx_fields);
  if (!composed) return fail(ReactionWriteError::Cx{boxed(std::move(composed).error())});
  if (!composed->cx_text.empty()) {
    text += ' ';
    text += composed->cx_text;
  }
  return text;
}

Result<std::string, ReactionWriteError> to_smirks(const Reaction& reaction, const ReactionWriteParams& params) {
  return write_reaction_smirks(reaction, params, false, params.cx_fields);
}

Result<std::string, ReactionWriteError> to_cx_smirks(const Reaction& reaction, const ReactionWriteParams& params) {
  return write_reaction_smirks(reaction, params, true, params.cx_fields);
}

}  // namespace quillmere::reaction
