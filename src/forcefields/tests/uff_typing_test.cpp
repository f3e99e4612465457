// UFF atom typing: labels from element, geometry, conjugation and total valence, the notes on
// atoms that do not fit, and the lookup.
#include "quillmere/forcefields/uff/typing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::forcefields {
namespace {

using types::Hybridization;

// An atom of a molecule, optionally given another hybridisation and prepared total valence and
// conjugation, with the label and the notes (in order) typing gives it.
struct UffTypingCase {
  std::string_view smiles;
  // Index into the sanitised molecule, in which hydrogens written as atoms count too: in the
  // methane written out with its hydrogens, the carbon is atom 1.
  std::uint64_t atom;
  // Empty keeps the hybridisation that sanitising gave the atom.
  std::optional<Hybridization> hybridization;
  std::optional<std::int32_t> valence;  // with it the prepared rows are used
  // Read only when a prepared valence is given; otherwise it has no effect.
  bool conjugated;
  std::string_view label;
  // Only the notes on this atom, compared in the order typing wrote them.
  std::vector<std::string_view> notes;
  // Whether the label has a row in the parameter table. A case can carry notes and still be found.
  bool found;
};

// Sanitises the molecule, applies the overrides of the case, types every atom and compares only
// the chosen one. ASSERT leaves just this function, so the remaining cases of the calling test
// still run.
void run_uff_typing(const UffTypingCase& c) {
  SCOPED_TRACE(std::string(c.smiles) + " atom " + std::to_string(c.atom));
  test_support::SanitizedMolecule m = test_support::sanitized(c.smiles);
  ASSERT_LT(c.atom, m.topology.atom_count());
  if (c.hybridization)
    m.topology.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::hybridization) = *c.hybridization;
  auto table = load_uff_parameter_table();
  ASSERT_TRUE(table);
  // One entry per atom, zero except for the one under test. The arrays are declared outside the
  // branch because the prepared source only views them and they must live until typing is done.
  std::vector<std::int32_t> total(m.topology.atom_count(), 0);
  std::vector<std::uint8_t> conj(m.topology.atom_count(), 0);
  // Typing draws valence either from the computed state of the molecule or from prepared arrays;
  // this is the default of the two.
  UffValenceSource source = &m.valence;
  if (c.valence) {
    total[c.atom] = *c.valence;
    conj[c.atom] = c.conjugated ? 1 : 0;
    source = UffPreparedValence{total, conj};
  }
  std::vector<UffDiagnostic> notes;
  auto typed = assign_uff_atom_types(m.topology, source, **table, notes);
  ASSERT_TRUE(typed) << typed.error().message();
  EXPECT_EQ(typed->labels[c.atom], c.label);
  EXPECT_EQ(typed->parameters[c.atom] != nullptr, c.found);
  if (c.found) {
    // Compares addresses: typing points into the table and copies no row, so the table must
    // outlive the typed result.
    EXPECT_EQ(typed->parameters[c.atom], &(*table)->at(std::string(c.label)));
  }
  std::vector<std::string_view> texts;
  for (const UffDiagnostic& d : notes) {
    // Other atoms are typed with zero valence in the prepared cases and may earn notes of their
    // own, which must not count here.
    if (d.atom == types::AtomId{c.atom}) texts.push_back(d.text);
  }
  EXPECT_EQ(texts, c.notes);
}

TEST(UffTyping, MainGroupLabels) {
  // One-letter symbols are padded with an underscore, so K gives K_ while Cl stays as it is. A
  // geometry digit or R follows where the element takes one, and sp3 sulfur adds its total
  // valence: 2 in CSC gives S_3+2, 6 in the sulfone gives S_3+6.
  const UffTypingCase cases[] = {
      {"[H]C([H])([H])[H]", 1, {}, {}, false, "C_3", {}, true},
      {"[H]C([H])([H])[H]", 0, {}, {}, false, "H_", {}, true},
      {"c1ccccc1", 0, {}, {}, false, "C_R", {}, true},
      {"C=C", 0, {}, {}, false, "C_2", {}, true},
      {"C=CC=N", 3, {}, {}, false, "N_R", {}, true},
      {"CC", 0, Hybridization::Sp2, 3, true, "C_R", {}, true},
      // Without neighbours the prepared flag does not make an atom conjugated.
      {"C", 0, Hybridization::Sp2, 3, true, "C_2", {}, true},
      // Only C, N, O and S take the resonant digit.
      {"BC", 0, Hybridization::Sp2, 3, true, "B_2", {}, true},
      {"[Cl-]", 0, Hybridization::Sp3, {}, false, "Cl", {}, true},
      {"[Br-]", 0, {}, {}, false, "Br", {}, true},
      {"[Na+]", 0, Hybridization::Sp2, {}, false, "Na", {}, true},
      {"[I-]", 0, {}, {}, false, "I_", {}, true},
      {"[K+]", 0, {}, {}, false, "K_", {}, true},
      {"C=S", 1, {}, {}, false, "S_2", {}, true},
      {"s1cccc1", 0, {}, {}, false, "S_R", {}, true},
      {"CSC", 1, {}, {}, false, "S_3+2", {}, true},
      {"CS(=O)(=O)C", 1, Hybridization::Sp3, {}, false, "S_3+6", {}, true},
      {"C#N", 1, {}, {}, false, "N_1", {}, true},
      {"C", 0, Hybridization::Unspecified, {}, false, "C_", {k_uff_note_hybridization, k_uff_note_atom_type}, false},
  };
  for (const UffTypingCase& c : cases) run_uff_typing(c);
}

TEST(UffTyping, ChargeRules) {
  // Metals take a geometry digit and then a charge: sp3d2 iron with valence 2 is Fe6+2, sp3 iron
  // Fe3+2. Where the atom does not fit, typing falls back to a fixed label and adds a note, as
  // phosphorus of valence 4 becomes P_3+5. The valences are prepared because these lone atoms have
  // no bonds to supply them.
  const UffTypingCase cases[] = {
      {"[SiH4]", 0, {}, {}, false, "Si3", {}, true},
      {"[Si]", 0, Hybridization::Sp3, 3, false, "Si3", {k_uff_note_charge}, true},
      {"[Si]", 0, Hybridization::Sp2, 4, false, "Si3", {k_uff_note_sp3}, true},
      {"[P]", 0, Hybridization::Sp3, 3, false, "P_3+3", {}, true},
      {"[P]", 0, Hybridization::Sp3, 5, false, "P_3+5", {}, true},
      {"[P]", 0, Hybridization::Sp3, 4, false, "P_3+5", {k_uff_note_charge}, true},
      {"[Fe]", 0, Hybridization::Sp3d2, 2, false, "Fe6+2", {}, true},
      {"[Fe]", 0, Hybridization::Sp3, 2, false, "Fe3+2", {}, true},
      {"[Hg]", 0, Hybridization::Sp, 2, false, "Hg1+2", {}, true},
      {"[Hg]", 0, Hybridization::Sp3, 2, false, "Hg1+2", {k_uff_note_sp}, true},
      {"[Re]", 0, Hybridization::Sp3d2, 5, false, "Re6+5", {k_uff_note_charge}, true},
      {"[La]", 0, Hybridization::Sp3, 3, false, "La3+3", {k_uff_note_charge}, true},
      {"[Cu]", 0, Hybridization::Sp3, 1, false, "Cu3+1", {}, true},
      {"[Zn]", 0, Hybridization::Sp3, 2, false, "Zn3+2", {}, true},
      {"[Mo]", 0, Hybridization::Sp3d2, 6, false, "Mo6+6", {}, true},
      {"[Bi]", 0, Hybridization::Sp3, 3, false, "Bi3+3", {}, true},
      // Labels typing never forms for these elements: no row, whatever the atom.
      {"[W]", 0, Hybridization::Sp3d2, 6, false, "W_6", {k_uff_note_atom_type}, false},
      {"[Pb]", 0, Hybridization::Sp3, 3, false, "Pb3+3", {k_uff_note_atom_type}, false},
  };
  for (const UffTypingCase& c : cases) run_uff_typing(c);
}

TEST(UffTyping, DummyAtomsByLabel) {
  struct Case {
    std::optional<std::string_view> label;
    std::string_view typed;
    bool found;
  };
  // The dummyLabel text is typed as if it were the atom's symbol: C_3 finds its row, C is padded
  // to C_ and finds none, and without the property the star itself is padded.
  for (const Case& c : {Case{"C_3", "C_3", true}, Case{"C", "C_", false}, Case{{}, "*_", false}}) {
    // A new topology each round keeps the label of one case from reaching the next.
    model::Topology t = test_support::topology_of("*");
    if (c.label) {
      ASSERT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                      .insert(types::PropertyText("dummyLabel"),
                              model::PropertyValue::of_string(types::PropertyText(*c.label))));
    }
    auto table = load_uff_parameter_table();
    ASSERT_TRUE(table);
    const std::int32_t total = 0;
    const std::uint8_t conj = 0;
    std::vector<UffDiagnostic> notes;
    // The molecule has a single atom, so each span covers one local variable, which must outlive
    // the call.
    auto typed = assign_uff_atom_types(t, UffPreparedValence{{&total, 1}, {&conj, 1}}, **table, notes);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->labels[0], c.typed);
    EXPECT_EQ(typed->all_parameters_found, c.found);
    // A missing row yields exactly one note, and a found one leaves the list empty.
    EXPECT_EQ(notes.size(), c.found ? 0u : 1u);
  }
}

}  // namespace
}  // namespace quillmere::forcefields
