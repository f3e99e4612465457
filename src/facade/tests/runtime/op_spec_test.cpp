// Tests of the operation declaration table: row rules, lookups, debug forms and the cache-carry table.
#include "quillmere/facade/runtime/op_spec.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillmere::facade {
namespace {

// Compact one-line form by default; `alternate` asks for the indented multi-line one.
template <class T>
std::string debug(const T& v, bool alternate = false) {
  return errors::debug_string(v, {.layout = alternate ? errors::DebugLayout::Alternate : errors::DebugLayout::Compact});
}

// Runs the rule checker over the real table, where `None` means that no rule is broken. The lookup
// is compared by address, so it has to return the row in the table and not an equal copy.
TEST(OpSpecTable, EveryRowObeysItsRules) {
  std::set<std::string_view> methods;
  for (const MoleculeOpSpec& s : k_op_specs) {
    SCOPED_TRACE(std::string(s.method));
    EXPECT_EQ(first_broken_rule(s), DeclarationRule::None);
    EXPECT_TRUE(s.semantic_preconditions.empty());
    // `insert` reports false in `second` when the name is already in the set.
    EXPECT_TRUE(methods.insert(s.method).second) << "duplicate method";
    EXPECT_EQ(find_op_spec(s.method), &s);
    EXPECT_TRUE(s.impl_fn.starts_with("quillmere :: ops :: "));
  }
  // A prefix of the real name `with_hydrogens_with_params`: lookup matches whole names only, and a
  // miss gives null.
  EXPECT_EQ(find_op_spec("with_hydrogens"), nullptr);
  EXPECT_EQ(find_op_spec(""), nullptr);
}

// The table facts that other code relies on, each checked across all rows.
TEST(OpSpecTable, TableWideFacts) {
  // Filled in one pass and compared with exact name lists after the loop, so a new row that
  // belongs to one of these groups fails the test until its list is extended. The views point into
  // the table's own strings.
  std::set<std::string_view> auto_remap, native, not_applicable, write_only_derived;
  for (const MoleculeOpSpec& s : k_op_specs) {
    if (!s.auto_remap.empty()) {
      auto_remap.insert(s.method);
      // Block bits: 1 is topology, 2 coordinates, 4 properties and 8 the derived cache. Mask 6
      // therefore remaps coordinates and properties together, or the row remaps nothing.
      EXPECT_EQ(s.auto_remap, BlockSet{6});
    }
    if (s.status.kind == FunctionStatus::Kind::Native) native.insert(s.method);
    if (s.parity == ParityPolicy::NotApplicable) not_applicable.insert(s.method);
    // Reads topology and writes nothing but the derived cache.
    if (s.access.read == BlockSet{1} && s.access.write == BlockSet{8}) write_only_derived.insert(s.method);
    EXPECT_NE(s.topology_edit, TopologyEditKind::Renumbering);
    EXPECT_TRUE(s.status.kind == FunctionStatus::Kind::Native || s.status.kind == FunctionStatus::Kind::Experimental);
    EXPECT_TRUE(s.status.reference.empty() && s.status.explanation.empty());
    if (s.domain == OperationDomain::Coordinate) {
      // The mask is 143, which leaves 16, 32 and 64 open: a coordinate operation may or may not
      // preserve those, but has to preserve the other five. `contains` allows a wider preserve
      // set.
      EXPECT_TRUE(s.derived_effects.preserve.contains(DerivedState{1 | 2 | 4 | 8 | 128})) << s.method;
    }
  }
  EXPECT_EQ(auto_remap, (std::set<std::string_view>{"apply_reaction_with_params", "with_hydrogens_with_params",
                                                    "without_hydrogens_with_params"}));
  // Compares the sets and not just their sizes, so the rows without a parity policy must be
  // exactly the native ones.
  EXPECT_EQ(native, not_applicable);
  EXPECT_EQ(native.size(), 5u);
  EXPECT_EQ(write_only_derived, (std::set<std::string_view>{"with_assigned_valence_with_params", "with_assigned_rings",
                                                            "with_assigned_ring_families_with_params"}));
  // UFF writes only coordinates yet preserves every derived state: preserve alone needs no authority.
  EXPECT_EQ(k_spec_with_uff_optimized_with_params.access.write, k_block_coordinates);
  // 255 is the full mask of eight states.
  EXPECT_EQ(k_spec_with_uff_optimized_with_params.derived_effects.preserve, DerivedState{255});
  // Positions in the table are pinned: a row inserted before either of these shifts it and fails
  // here. The address comparison also shows that the named declaration refers to the table row
  // itself.
  EXPECT_EQ(k_op_specs[3].method, "run");
  EXPECT_EQ(&k_spec_with_hydrogens_with_params, &k_op_specs[29]);
}

// A broken copy of a real row must be caught by the rule it breaks, so the checker really guards
// the table.
TEST(OpSpecTable, CheckerFindsBrokenRows) {
  struct Case {
    const char* what;
    MoleculeOpSpec spec;
    DeclarationRule rule;
  };
  // Takes the row by value, so the edit lands on a copy and the table stays as it is.
  auto with = [](MoleculeOpSpec s, auto change) {
    change(s);
    return s;
  };
  // The checker reports only the first rule broken, so a case must pass the rules tested earlier
  // to reach its own. For example `with_assigned_rings` writes 8 and recomputes state 1:
  // may_mutate 10 adds a block it does not write, auto_remap 2 lies outside 8, and preserve 253 is
  // its own 252 plus the recomputed 1.
  const Case cases[] = {
      {"read overlaps write", with(k_spec_with_hydrogens_with_params, [](auto& s) { s.access.read = {1}; }),
       DeclarationRule::AccessDisjoint},
      {"may_mutate wider", with(k_spec_with_assigned_rings, [](auto& s) { s.may_mutate = {10}; }),
       DeclarationRule::MayMutateIsWrite},
      {"auto_remap outside write", with(k_spec_with_assigned_rings, [](auto& s) { s.auto_remap = {2}; }),
       DeclarationRule::AutoRemapWithinWrite},
      {"recompute and preserve overlap",
       with(k_spec_with_assigned_rings, [](auto& s) { s.derived_effects.preserve = {253}; }),
       DeclarationRule::EffectsDisjoint},
      {"invalidate without authority",
       with(k_spec_with_uff_optimized_with_params,
            [](auto& s) {
              // State 1 is taken out of preserve (255 becomes 254) before it goes into invalidate.
              // Otherwise the two sets would overlap and the disjointness rule would answer
              // instead of the authority rule, which fails because this row writes only
              // coordinates.
              s.derived_effects.preserve = {254};
              s.derived_effects.invalidate = {1};
            }),
       DeclarationRule::EffectAuthority},
      {"sanitize invalidate 0xd8",
       with(k_spec_sanitize_with_params, [](auto& s) { s.derived_effects.invalidate = {216}; }),
       DeclarationRule::OperationDefined},
      {"operation_defined outside the allow-list",
       with(k_spec_with_kekulized_bonds_with_params, [](auto& s) { s.method = "with_assigned_radicals"; }),
       DeclarationRule::OperationDefined},
      {"clear without properties",
       with(k_spec_with_assigned_radicals,
            [](auto& s) {
              // 9 is topology plus the derived cache, without properties (4). `may_mutate` has to
              // change along with it, or the rule that the two are equal would be reported first.
              s.access.write = {9};
              s.may_mutate = {9};
            }),
       DeclarationRule::ClearComputed},
      {"assign on another method",
       with(k_spec_with_cip_labels_with_options, [](auto& s) { s.method = "with_assigned_rings"; }),
       DeclarationRule::Assign},
      {"canonical tautomer as Multiple",
       with(k_spec_canonical_tautomer_with_params, [](auto& s) { s.output = OperationOutput::Multiple; }),
       DeclarationRule::TautomerTransition},
      {"stereoisomers eager", with(k_op_specs[0], [](auto& s) { s.output = OperationOutput::Multiple; }),
       DeclarationRule::StereoisomerTransition},
      {"apply reaction remaps coordinates only",
       with(k_spec_apply_reaction_with_params, [](auto& s) { s.auto_remap = {2}; }),
       DeclarationRule::ReactionTransition},
      {"strong without row edit", with(k_spec_with_assigned_rings, [](auto& s) { s.kind = OperationKind::Strong; }),
       DeclarationRule::StrongMeansRowEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_broken_rule(c.spec), c.rule);
  }
  // "without_hydrogens_with_params" passes the allow-list whatever its other fields.
  EXPECT_EQ(
      first_broken_rule(with(k_spec_without_hydrogens_with_params, [](auto& s) { s.derived_effects.recompute = {0}; })),
      DeclarationRule::None);
}

// A row keeps the descriptor cache when it gives a single molecule and is not on this list. The
// expected answer is worked out apart from the function under test, so both a changed rule and a
// new row show up.
TEST(OpSpecTable, DescriptorCacheCarryTable) {
  const std::set<std::string_view> not_carried{"with_hydrogens_with_params",
                                               "without_hydrogens_with_params",
                                               "sanitize_with_params",
                                               "with_assigned_aromaticity_with_params",
                                               "with_assigned_radicals",
                                               "with_atom_position_with_params",
                                               "with_chiral_tags_from_structure_with_params",
                                               "potential_stereo_with_params",
                                               "canonical_tautomer_with_params",
                                               "apply_reaction_with_params"};
  std::size_t carried = 0;
  for (const MoleculeOpSpec& s : k_op_specs) {
    SCOPED_TRACE(std::string(s.method));
    const bool single = s.output == OperationOutput::Single;
    const bool expected = single && !not_carried.contains(s.method);
    EXPECT_EQ(keeps_descriptor_cache(s), expected);
    // The bool adds 0 or 1. The fixed total below makes a newly added single-output row visible
    // even when the function and this test agree on it.
    carried += expected;
  }
  EXPECT_EQ(carried, 22u);
}

// Masks print in decimal inside their type name, records print every field even when it is zero,
// and plain enum values print as the bare name in either layout.
TEST(OpSpecDebug, ValueForms) {
  EXPECT_EQ(debug(BlockSet{13}), "BlockSet(13)");
  EXPECT_EQ(debug(DerivedState{5}), "DerivedState(5)");
  EXPECT_EQ(debug(SemanticPreconditionSet{0}), "SemanticPreconditionSet(0)");
  EXPECT_EQ(debug(BlockAccess{{5}, {10}}), "BlockAccess { read: BlockSet(5), write: BlockSet(10) }");
  EXPECT_EQ(debug(FunctionStatus{FunctionStatus::Kind::Native}), "Native");
  EXPECT_EQ(debug(FunctionStatus{FunctionStatus::Kind::Experimental}, true), "Experimental");
  // The status with a reference prints as a record. Quotes and the newline in its text come out
  // escaped, which is why the raw literal holds backslashes.
  EXPECT_EQ(debug(FunctionStatus{FunctionStatus::Kind::ParityWithDifferences, "ref", "a \"b\"\n"}),
            R"(ParityWithDifferences { reference: "ref", explanation: "a \"b\"\n" })");
  EXPECT_EQ(debug(ParityPolicy::RequiredWhenSupported), "RequiredWhenSupported");
  EXPECT_EQ(debug(DerivedEffects{}),
            "DerivedEffects { recompute: DerivedState(0), preserve: DerivedState(0), invalidate: DerivedState(0), "
            "operation_defined: DerivedState(0) }");
  EXPECT_EQ(debug(UnsupportedFeatureError{"x", "y"}), R"(UnsupportedFeatureError { feature: "x", reason: "y" })");

  // Messages show block masks in hexadecimal.
  const errors::OperationError e = errors::OperationError::OperationContract{
      .operation = "sanitize", .field = "access", .issue = "write set", .expected = 13, .actual = 0};
  // The same 13 that prints as `BlockSet(13)` in the debug form reads 0xd here.
  EXPECT_EQ(e.message(), "operation `sanitize` has invalid access contract (write set): expected mask 0xd, got 0x0");
}

// Each level indents by four spaces, and a one-value wrapper opens onto lines of its own. The last
// entry at each level also gets a trailing comma. Four different values make a swapped field
// visible.
TEST(OpSpecDebug, MultiLineFormIndentsNestedRecords) {
  EXPECT_EQ(debug(DerivedEffects{{1}, {2}, {4}, {8}}, true),
            "DerivedEffects {\n"
            "    recompute: DerivedState(\n"
            "        1,\n"
            "    ),\n"
            "    preserve: DerivedState(\n"
            "        2,\n"
            "    ),\n"
            "    invalidate: DerivedState(\n"
            "        4,\n"
            "    ),\n"
            "    operation_defined: DerivedState(\n"
            "        8,\n"
            "    ),\n"
            "}");
}

// Pins names, order and form of every printed field, so adding or moving a field in the
// declaration changes this text. The row also shows a full split of the states: recompute 1,
// invalidate 2 and preserve 252 add up to 255 without overlap.
TEST(OpSpecDebug, WholeDeclaration) {
  EXPECT_EQ(debug(k_spec_with_assigned_rings),
            "MoleculeOpSpec { method: \"with_assigned_rings\", impl_fn: \"quillmere :: ops :: rings :: "
            "assign_rings_impl\", output: Single, result_type: \"Molecule\", domain: Topology, kind: Weak, "
            "topology_edit: None, access: BlockAccess { read: BlockSet(1), write: BlockSet(8) }, may_mutate: "
            "BlockSet(8), auto_remap: BlockSet(0), derived_effects: DerivedEffects { recompute: DerivedState(1), "
            "preserve: DerivedState(252), invalidate: DerivedState(2), operation_defined: DerivedState(0) }, "
            "cip_state: Preserve, semantic_preconditions: SemanticPreconditionSet(0), requires_mapping: None, "
            "status: Experimental, parity: RequiredNow, io_roundtrip: false }");
}

}  // namespace
}  // namespace quillmere::facade
