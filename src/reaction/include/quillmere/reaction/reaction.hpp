// Reactions: reactant, agent and product templates read from reaction SMARTS and SMIRKS, their
// preparation, validation and initialisation, template removal, and SMIRKS and CX-SMIRKS writing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/reaction.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/smiles/cx_write.hpp"

namespace quillmere::reaction {

using errors::ReactionInitializationError;
using errors::ReactionModelError;
using errors::ReactionParseError;
using errors::ReactionRole;
using errors::ReactionTemplateError;
using errors::ReactionValidationError;
using errors::ReactionValidationIssue;
using errors::ReactionValidationIssueKind;
using errors::ReactionValidationReport;
using errors::ReactionValidationSeverity;
using errors::ReactionWriteError;

// ---- the keys through which the reaction steps hand information on -----------------------------

namespace keys {
/// Formal charge, hydrogen count, mass and isotope that a product atom's query demands.
inline constexpr std::string_view k_query_formal_charge = "_QueryFormalCharge";
inline constexpr std::string_view k_query_h_count = "_QueryHCount";
inline constexpr std::string_view k_query_mass = "_QueryMass";
inline constexpr std::string_view k_query_isotope = "_QueryIsotope";
/// A mapped product atom with another number of neighbours than its reactant atom.
inline constexpr std::string_view k_reaction_degree_changed = "_ReactionDegreeChanged";
}  // namespace keys

/// How the chirality of a mapped reactant atom reaches the product ("molInversionFlag").
enum class InversionFlag : std::int32_t { Invert = 1, Retain = 2, Remove = 3, Create = 4 };

// ---- parameter records -----------------------------------------------------------------------------

struct ReactionParseParams {
  bool use_smiles = false;  // components are SMILES, not SMARTS
  bool sanitize = false;    // sanitize components read as SMILES
  std::map<std::string, std::string, std::less<>> replacements{};
  bool allow_cxsmiles = true;   // a CX block may follow the reaction
  bool strict_cxsmiles = true;  // carried: a CX block that cannot be read always fails
  friend bool operator==(const ReactionParseParams&, const ReactionParseParams&) = default;
};

/// Which coordinates a product takes from a reactant; carried by the write parameters.
struct ReactionCoordinateSelection {
  enum class Kind : std::uint8_t { Auto, TwoD, ThreeD };
  Kind kind = Kind::Auto;
  std::uint64_t id = 0;  // the conformer id of TwoD and ThreeD
  friend bool operator==(const ReactionCoordinateSelection&, const ReactionCoordinateSelection&) = default;
};

struct ReactionWriteParams {
  bool canonical = false;  // each role's component texts in byte order
  bool do_isomeric_smiles = true;
  std::optional<std::uint64_t> rooted_at_atom{};  // the same for every template
  bool include_dative_bonds = true;
  bool include_cx = false;  // carried: the entry point decides whether a CX block is written
  std::uint32_t cx_fields = smiles::cx_fields::k_all;
  std::vector<ReactionCoordinateSelection> coordinate_selections{};  // carried
  friend bool operator==(const ReactionWriteParams&, const ReactionWriteParams&) = default;
};

struct ReactionValidationParams {
  bool silent = false;  // when false every finding's detail also goes to standard error
  friend bool operator==(const ReactionValidationParams&, const ReactionValidationParams&) = default;
};

struct ReactionTemplateRemovalParams {
  double threshold_unmapped_atoms = 0.2;  // a template stays when mapped / heavy atoms reaches this
  bool move_to_agent_templates = true;    // removed templates are also appended to the agents
  friend bool operator==(const ReactionTemplateRemovalParams&, const ReactionTemplateRemovalParams&) = default;
};

// ---- the reaction ----------------------------------------------------------------------------------

/// A reaction as three ordered template lists with the reactant match parameters. A value: copies
/// are deep. Templates of different roles are linked only by their atom-map numbers.
struct Reaction {
  std::vector<model::QueryGraph> reactant_templates{};
  std::vector<model::QueryGraph> product_templates{};
  std::vector<model::QueryGraph> agent_templates{};
  search::SubstructMatchParams match_params{};
  model::PropertyStore properties{};
  bool initialized = false;          // a validation found no error and its annotations are in place
  bool implicit_properties = false;  // true after reading a reaction text

  /// The template list of a role.
  [[nodiscard]] const std::vector<model::QueryGraph>& templates(ReactionRole role) const noexcept;
  [[nodiscard]] std::vector<model::QueryGraph>& templates(ReactionRole role) noexcept;

  /// One template, or `TemplateIndex` when `index` is not below the role's template count.
  [[nodiscard]] Result<const model::QueryGraph*, ReactionModelError> template_at(ReactionRole role,
                                                                                 std::uint64_t index) const;
};

/// A reaction from template lists. Every template must pass `validate_query_graph`, checked
/// reactants, then products, then agents; the first that does not fails with `Template`.
[[nodiscard]] Result<Reaction, ReactionModelError> make_reaction(std::vector<model::QueryGraph> reactants,
                                                                 std::vector<model::QueryGraph> products,
                                                                 std::vector<model::QueryGraph> agents);

/// `Template` for `graph` when it does not validate as a template of `role` at position `index`.
[[nodiscard]] Result<void, ReactionModelError> check_template(const model::QueryGraph& graph, ReactionRole role,
                                                              std::uint64_t index);

/// The reaction after template removal and the templates removed, in their former order.
struct ReactionTemplateRemoval {
  Reaction reaction;
  std::vector<model::QueryGraph> removed_templates;
};

/// A copy without agent templates; they become the removed templates.
[[nodiscard]] ReactionTemplateRemoval without_agents(const Reaction& reaction);

/// A copy without the reactant (or product) templates whose mapped atoms per heavy atom fall below
/// the threshold; a template without heavy atoms is always removed.
[[nodiscard]] ReactionTemplateRemoval without_unmapped_reactants(const Reaction& reaction,
                                                                 const ReactionTemplateRemovalParams& params);
[[nodiscard]] ReactionTemplateRemoval without_unmapped_products(const Reaction& reaction,
                                                                const ReactionTemplateRemovalParams& params);

// ---- reading ---------------------------------------------------------------------------------------

/// Reads reactants>agents>products, each a "."-separated list of SMARTS (or SMILES) components
/// with "(...)" grouping a component, optionally followed by a CX block whose atom numbers run
/// through the reactant, agent and product atoms. Text after the first blank is dropped. On
/// failure nothing partial is returned.
[[nodiscard]] Result<Reaction, ReactionParseError> parse_reaction_smarts(std::string_view text,
                                                                         const ReactionParseParams& params);

/// The byte positions of the ">" separators: every ">" not directly preceded by "-".
[[nodiscard]] std::vector<std::size_t> find_reaction_separators(std::string_view text);

/// The components of one role's text, split at "." outside parentheses, a "(...)" group unwrapped.
[[nodiscard]] Result<std::vector<std::string_view>, ReactionParseError> split_reaction_components(
    std::string_view text);

// ---- template preparation --------------------------------------------------------------------------

/// Gives every mapped product atom without an inversion flag the flag its chirality and that of
/// its reactant atom call for.
[[nodiscard]] Result<void, ReactionParseError> update_product_inversion_flags(Reaction& reaction);

/// The map number of a template atom: its map field, else an integer "molAtomMapNumber" property;
/// none when unmapped. A map field above 2147483647 fails with `MapOverflow`, an unreadable
/// property with `Property`.
[[nodiscard]] Result<std::optional<std::int32_t>, ReactionValidationError> template_atom_map(
    const model::QueryAtom& atom, ReactionRole role, std::uint64_t template_index);

// ---- validation and initialisation -----------------------------------------------------------------

/// Validates in place: fills `report` (cleared first), annotates the product templates and returns
/// whether the report holds no error. Findings are written to standard error unless `silent`.
[[nodiscard]] Result<bool, ReactionValidationError> validate_reaction(Reaction& reaction, bool silent,
                                                                      ReactionValidationReport& report);

/// The report of validating a copy; the reaction is unchanged.
[[nodiscard]] Result<ReactionValidationReport, ReactionValidationError> validate(
    const Reaction& reaction, const ReactionValidationParams& params);

/// A validated, annotated copy marked initialised. A report with errors writes "initialization
/// failed" to standard error and fails with `Invalid`.
[[nodiscard]] Result<Reaction, ReactionInitializationError> with_initialized(const Reaction& reaction,
                                                                             const ReactionValidationParams& params);

// ---- writing ---------------------------------------------------------------------------------------

/// reactants>agents>products as reaction SMARTS; with `cx`, followed by a blank and the CX block of
/// the fields in `cx_fields` when it is not empty. Sorted (canonical) texts keep the CX numbering in
/// the written order.
[[nodiscard]] Result<std::string, ReactionWriteError> write_reaction_smirks(const Reaction& reaction,
                                                                            const ReactionWriteParams& params, bool cx,
                                                                            std::uint32_t cx_fields);

[[nodiscard]] Result<std::string, ReactionWriteError> to_smirks(const Reaction& reaction,
                                                                const ReactionWriteParams& params);
[[nodiscard]] Result<std::string, ReactionWriteError> to_cx_smirks(const Reaction& reaction,
                                                                   const ReactionWriteParams& params);

}  // namespace quillmere::reaction
