// Reaction SMARTS and SMIRKS reading: the CX split, separators and blanks, role components,
// component reading as SMARTS or SMILES, agent fragments and the reaction-wide CX block.
#include <limits>
#include <string>
#include <utility>

#include "quillmere/errors/excerpt.hpp"
#include "quillmere/cx/parse.hpp"
#include "boxed.hpp"
#include "quillmere/reaction/reaction.hpp"
#include "quillmere/search/cx_query.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::reaction {
namespace {

using detail::boxed;

// Reading cuts off the CX block, removes blanks around separators and dots, and slices the rest
// into three role texts. Reactants and products are read component by component, whereas the
// agents are read as one text and then split into fragments. Only when all templates exist is the
// CX block applied, because its atom numbers depend on the sizes of the templates before each one.
// Property cleanup comes last, since the component readers are told to skip it. Failures return at
// once, and the partly filled reaction is dropped.
bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// A ">" after "-" belongs to a dative bond arrow, so "A->B>>C" has its separators at 4 and 5, not
// at 2.
bool is_separator_at(std::string_view text, std::size_t i) { return text[i] == '>' && (i == 0 || text[i - 1] != '-'); }

// The text without the runs of blanks that touch a separator or a "." on either side, in one pass
// (removing them one by one would cost a copy of the rest of the text per separator and dot).
std::string strip_blanks_beside_separators_and_dots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto is_joint = [&](std::size_t i) { return text[i] == '.' || is_separator_at(text, i); };
  for (std::size_t i = 0; i < text.size();) {
    if (!is_blank(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_blank(text[end])) ++end;
    // The neighbours are looked up in the original text, not in the output. "CC >> O . N name"
    // becomes "CC>>O.N name": the blank before "name" touches no joint and survives, which lets
    // the caller cut the name off there.
    const bool touches = (i > 0 && is_joint(i - 1)) || (end < text.size() && is_joint(end));
    if (!touches) out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// A component "(...)" whose first parenthesis closes at its last byte is one grouped component.
std::string_view ungroup(std::string_view component) {
  if (component.size() < 2 || component.front() != '(' || component.back() != ')') return component;
  std::int64_t depth = 0;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '(') ++depth;
    // The depth only drops on ")" because of the short circuit. "(C.O)" first returns to zero at
    // its last byte and yields "C.O"; "(C)(O)" does so at index 2 and is returned unchanged.
    if (component[i] == ')' && --depth == 0) {
      return i + 1 == component.size() ? component.substr(1, component.size() - 2) : component;
    }
  }
  return component;
}

search::SmartsParseParams component_smarts_params(const ReactionParseParams& params) {
  search::SmartsParseParams p;
  // The CX block belongs to the whole reaction and has already been cut off, so a component must
  // not look for its own.
  p.allow_cxsmiles = false;
  p.strict_cxsmiles = true;
  p.parse_name = false;
  p.merge_hs = false;
  // Cleanup is postponed to the end of `parse_reaction_smarts`, after the inversion flags and the
  // CX records have been handled.
  p.skip_cleanup = true;
  p.debug_parse = false;
  p.replacements = params.replacements;
  return p;
}

smiles::SmilesParseParams component_smiles_params(const ReactionParseParams& params) {
  smiles::SmilesParseParams p;
  p.sanitize = params.sanitize;
  p.allow_cxsmiles = false;
  p.strict_cxsmiles = true;
  p.parse_name = false;
  // Hydrogens written as atoms stay in the template, so they keep their place in the numbering
  // that the CX block uses.
  p.remove_hydrogens = false;
  p.skip_cleanup = true;
  p.debug_parse = false;
  p.replacements = params.replacements;
  return p;
}

// A SMILES component becomes a template whose atoms match by atomic number and whose bonds match
// by order (or by the query the reader attached).
Result<model::QueryGraph, ReactionParseError> template_from_smiles_molecule(const smiles::ParsedMolecule& molecule,
                                                                            ReactionRole role, std::uint64_t index) {
  auto graph = search::query_graph_from_topology(molecule.topology, &molecule.coordinates, molecule.props);
  if (graph) return *std::move(graph);
  if (const auto* invalid = graph.error().get_if<errors::SmartsWriteError::CxComposition>()) {
    return fail(ReactionParseError::Model{role, index, boxed(invalid->source)});
  }
  // The conversion reports nothing else; keep its message rather than lose it.
  return fail(ReactionParseError::Model{
      role, index, boxed(errors::ModelValidationError(errors::ModelValidationError::AdjacencyMismatch{}))});
}

Result<model::QueryGraph, ReactionParseError> parse_reaction_component(std::string_view text, ReactionRole role,
                                                                       std::uint64_t index,
                                                                       const ReactionParseParams& params) {
  if (!params.use_smiles) {
    auto graph = search::parse_smarts_with_params(text, component_smarts_params(params));
    if (!graph) {
      return fail(ReactionParseError::Smarts{role, index, errors::excerpt(text), boxed(std::move(graph).error())});
    }
    return *std::move(graph);
  }
  auto molecule = smiles::parse_smiles(text, component_smiles_params(params), params.sanitize);
  if (!molecule) {
    return fail(ReactionParseError::Smiles{role, index, errors::excerpt(text), boxed(std::move(molecule).error())});
  }
  return template_from_smiles_molecule(*molecule, role, index);
}

Result<std::vector<model::QueryGraph>, ReactionParseError> parse_role(std::string_view part, ReactionRole role,
                                                                      const ReactionParseParams& params) {
  // An empty role text has no components and gives an empty list, so ">>O" reads as a reaction
  // without reactants.
  QM_TRY(const std::vector<std::string_view> components, split_reaction_components(part));
  std::vector<model::QueryGraph> out;
  out.reserve(components.size());
  for (std::uint64_t i = 0; i < components.size(); ++i) {
    QM_TRY(model::QueryGraph graph, parse_reaction_component(components[i], role, i, params));
    out.push_back(std::move(graph));
  }
  return out;
}

// Applies the reaction-wide block to every template through its window of the atom numbering.
Result<void, ReactionParseError> apply_reaction_cx(Reaction& reaction, std::string_view block) {
  std::uint32_t atom_offset = 0;
  std::uint32_t bond_offset = 0;
  // This is the order of the roles in the text, not the reactant, product, agent order of
  // `make_reaction`. With reactants of 3 and 2 atoms and an agent of 1, the windows are {0, 3},
  // {3, 5} and {5, 6}, and the products start at 6. Changing the order would attach records to the
  // wrong atoms.
  for (ReactionRole role : {ReactionRole::Reactant, ReactionRole::Agent, ReactionRole::Product}) {
    std::vector<model::QueryGraph>& list = reaction.templates(role);
    for (std::uint64_t t = 0; t < list.size(); ++t) {
      model::QueryGraph& graph = list[t];
      constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
      // Comparing with the room left, rather than adding first, keeps the test itself from
      // overflowing and makes the narrowing casts below lossless.
      if (graph.atoms.size() > k_max - atom_offset || graph.bonds.size() > k_max - bond_offset) {
        return fail(ReactionParseError::OffsetOverflow{});
      }
      const auto atom_end = static_cast<std::uint32_t>(atom_offset + graph.atoms.size());
      // The block is parsed again for each template, each time with that template's window.
      cx::CxExtensions records = cx::parse_cx_extensions(block, cx::CxAtomWindow{atom_offset, atom_end});
      if (records.error || !records.complete) {
        return fail(ReactionParseError::CxParse{
            role, t, atom_offset, bond_offset,
            records.error ? records.error->message() : std::string("failure parsing CXSMILES extensions")});
      }
      if (auto applied = search::apply_cx_records_to_template(graph, records.records, atom_offset, bond_offset);
          !applied) {
        return fail(
            ReactionParseError::CxLowering{role, t, atom_offset, bond_offset, boxed(std::move(applied).error())});
      }
      // The offsets move on only after the records are applied, since the calls and errors above
      // need this template's own start.
      atom_offset = atom_end;
      bond_offset += static_cast<std::uint32_t>(graph.bonds.size());
    }
  }
  return {};
}

}  // namespace

std::vector<std::size_t> find_reaction_separators(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_separator_at(text, i)) out.push_back(i);
  }
  return out;
}

Result<std::vector<std::string_view>, ReactionParseError> split_reaction_components(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return fail(ReactionParseError::OffsetOverflow{});
  // The views point into `text`, so its buffer must outlive the result.
  std::vector<std::string_view> out;
  std::int64_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      --depth;
    } else if (text[i] == '.' && depth == 0) {
      // Every dot at depth zero closes a component, even an empty one: "C..O" gives "C", "" and
      // "O".
      out.push_back(ungroup(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // A trailing dot adds no empty component: "C." gives just "C".
  if (start < text.size()) out.push_back(ungroup(text.substr(start)));
  return out;
}

Result<Reaction, ReactionParseError> parse_reaction_smarts(std::string_view text, const ReactionParseParams& params) {
  std::string_view reaction_part = text;
  std::string_view cx_block;
  if (params.allow_cxsmiles) {
    const std::size_t bar = text.find('|');
    // A bar at position 0 would leave no reaction in front of it, so it is not taken as the start
    // of a block.
    if (bar != std::string_view::npos && bar != 0) {
      cx_block = text.substr(bar);
      while (!cx_block.empty() && is_whitespace(cx_block.back())) cx_block.remove_suffix(1);
      reaction_part = text.substr(0, bar);
    }
  }
  reaction_part = trim(reaction_part);
  if (reaction_part.empty()) return fail(ReactionParseError::Separators{0});
  if (const auto found = find_reaction_separators(reaction_part); found.size() < 2) {
    return fail(ReactionParseError::Separators{found.size()});
  }
  std::string work = strip_blanks_beside_separators_and_dots(reaction_part);
  // Whatever follows the first blank (a name, or a CX block that was not asked for) is dropped.
  if (const std::size_t blank = work.find_first_of(" \t"); blank != std::string::npos) work.resize(blank);

  // The separators are searched again because the steps above can change their number. In "C- >>O"
  // removing the blank turns the first ">" into part of "->", leaving one; in "CC name>>O" the cut
  // at the blank leaves none.
  const std::vector<std::size_t> separators = find_reaction_separators(work);
  if (separators.size() < 2) return fail(ReactionParseError::Separators{separators.size()});
  if (separators.size() > 2) return fail(ReactionParseError::MultiStep{separators.size()});
  const std::string_view whole(work);
  const std::string_view reactant_part = whole.substr(0, separators[0]);
  // For "CC>O>N" the separators are 2 and 4, so this takes one byte from position 3, "O". For ">>"
  // the length is 0 and there are no agents.
  const std::string_view agent_part = whole.substr(separators[0] + 1, separators[1] - separators[0] - 1);
  const std::string_view product_part = whole.substr(separators[1] + 1);

  Reaction reaction;
  QM_TRY(reaction.reactant_templates, parse_role(reactant_part, ReactionRole::Reactant, params));
  QM_TRY(reaction.product_templates, parse_role(product_part, ReactionRole::Product, params));
  // Flags compare product atoms with their reactant atoms, so both lists must be complete by now.
  QM_TRY_VOID(update_product_inversion_flags(reaction));

  if (!agent_part.empty()) {
    // Read whole, but with groups unwrapped: the writer puts an agent template of several fragments
    // in parentheses, and its text must read back.
    QM_TRY(const std::vector<std::string_view> components, split_reaction_components(agent_part));
    std::string agent_text;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (i > 0) agent_text += '.';
      // "(O.N).C" is joined again as "O.N.C".
      agent_text += components[i];
    }
    // The splitter drops a trailing dot; putting it back lets the component reader judge the text
    // as it was written.
    if (agent_part.back() == '.') agent_text += '.';
    // All agents are read in one call, so a reading error here reports index 0 whichever agent
    // caused it.
    QM_TRY(const model::QueryGraph agents, parse_reaction_component(agent_text, ReactionRole::Agent, 0, params));
    auto fragments = search::split_query_fragments(agents);
    if (!fragments) return fail(ReactionParseError::AgentFragments{boxed(std::move(fragments).error())});
    reaction.agent_templates = *std::move(fragments);
  }

  // This has to follow the agent split: agent atoms are numbered between reactants and products,
  // so the product windows depend on them.
  if (params.allow_cxsmiles && !cx_block.empty()) QM_TRY_VOID(apply_reaction_cx(reaction, cx_block));

  for (ReactionRole role : {ReactionRole::Reactant, ReactionRole::Agent, ReactionRole::Product}) {
    std::vector<model::QueryGraph>& list = reaction.templates(role);
    for (std::uint64_t t = 0; t < list.size(); ++t) {
      // Cleanup waits until the CX records are in place, and the first template that fails ends
      // the whole read.
      if (auto cleaned = search::cleanup_smarts_parse_properties(list[t]); !cleaned) {
        return fail(ReactionParseError::ParserCleanup{role, t, boxed(std::move(cleaned).error())});
      }
    }
  }
  reaction.implicit_properties = true;
  return reaction;
}

}  // namespace quillmere::reaction
