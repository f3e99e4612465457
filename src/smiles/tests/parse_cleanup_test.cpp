// Parse clean-up: bookkeeping properties, attachment-point labels and the non-tetrahedral switch.
#include "quillmere/smiles/parse_cleanup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::smiles {
namespace {

using model::PropertyValue;
using types::ChiralTag;
using types::PropertyText;

// Runs clean_up_after_parsing on graphs that still hold their parse-time bookkeeping, then checks
// what was removed, added or reported. graph_of parses with skip_cleanup so that the clean-up is
// left for the test to call, and the put helpers plant properties beforehand. A text that fails to
// parse is recorded as a failure and yields an empty topology. SwitchGuard controls the
// environment variable that the last test depends on.
model::Topology graph_of(std::string_view smiles) {
  SmilesParseParams keep;
  keep.skip_cleanup = true;
  auto r = parse_smiles(smiles, keep);
  EXPECT_TRUE(r) << smiles;
  return r ? std::move(r->topology) : model::Topology{};
}

void put(model::PropertyStore& store, std::string_view key, PropertyValue value) {
  // A failed ASSERT returns from this helper alone, so the calling test is marked failed but keeps
  // running.
  ASSERT_TRUE(store.insert(PropertyText(key), std::move(value)));
}
// Bond properties are changed through a callback whose insert result is passed back, so the
// assertion covers both the edit and the insert. The callback moves the value out, so it can
// deliver it just once.
void put(model::Topology& t, BondId bond, std::string_view key, PropertyValue value) {
  ASSERT_TRUE(t.edit_bond_properties(
      bond, [&](model::PropertyStore& store) { return store.insert(PropertyText(key), std::move(value)); }));
}

// Sets or clears the switch for one test and restores what was there before.
class SwitchGuard {
 public:
  explicit SwitchGuard(const char* value) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive setenv or unsetenv.
    if (const char* old = std::getenv(k_nontetrahedral_switch)) old_ = old;
    if (value) {
      ::setenv(k_nontetrahedral_switch, value, 1);
    } else {
      ::unsetenv(k_nontetrahedral_switch);
    }
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
  ~SwitchGuard() {
    if (old_) {
      ::setenv(k_nontetrahedral_switch, old_->c_str(), 1);
    } else {
      ::unsetenv(k_nontetrahedral_switch);
    }
  }

 private:
  // Empty means the variable was unset, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

TEST(ParseCleanup, RemovesBookkeepingProperties) {
  model::Topology t = graph_of("CC1CC1");
  // Confirms that the parse left a bond number behind; otherwise the later check for empty bond
  // stores could pass without anything having been removed.
  ASSERT_NE(t.bonds()[0].properties().get("_cxsmilesBondIdx"), nullptr);
  put(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props), "_RingClosures",
      PropertyValue::of_int_vector({1}));
  put(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props), "_SmilesStart", PropertyValue::of_int(1));
  put(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props), "keep", PropertyValue::of_int(2));
  put(t, BondId{1}, "_unspecifiedOrder", PropertyValue::of_int(1));
  model::SubstanceGroup group;
  put(group.props, "_cxsmilesindex", PropertyValue::of_uint(0));
  put(group.props, "keep", PropertyValue::of_uint(0));
  test_support::add_substance_group(t, std::move(group));

  ASSERT_TRUE(clean_up_after_parsing(t, false));
  const auto& atom = t.atoms()[0].properties.props;
  EXPECT_EQ(atom.get("_RingClosures"), nullptr);
  EXPECT_EQ(atom.get("_SmilesStart"), nullptr);
  EXPECT_NE(atom.get("keep"), nullptr);
  // Covers both the parser's own bond numbers and the "_unspecifiedOrder" planted on bond 1. The
  // "keep" entries on the atom and the group show that other properties survive.
  for (const model::Bond& b : t.bonds()) EXPECT_TRUE(b.properties().empty());
  EXPECT_EQ(t.substance_groups()[0].props.get("_cxsmilesindex"), nullptr);
  EXPECT_NE(t.substance_groups()[0].props.get("keep"), nullptr);
}

TEST(ParseCleanup, AttachmentPointLabelsOnDummyAtomsOnly) {
  struct Case {
    std::string_view smiles;
    std::string_view label;
    // The expected "_fromAttchpt" value; nullopt means the property must be absent.
    std::optional<int> point;
  };
  // The label must match exactly: another number, lower case or a trailing space gives no mark. In
  // "C*" atom 0 is the carbon, so even a valid label on it is ignored.
  const Case k_cases[] = {
      {"*C", "_AP1", 1},
      {"*C", "_AP2", 2},
      {"C*", "_AP1", std::nullopt},
      {"*C", "_AP3", std::nullopt},
      {"*C", "_ap1", std::nullopt},
      {"*C", "_AP1 ", std::nullopt},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(testing::Message() << c.smiles << " " << c.label);
    model::Topology t = graph_of(c.smiles);
    put(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props), "atomLabel",
        PropertyValue::of_string(PropertyText(c.label)));
    ASSERT_TRUE(clean_up_after_parsing(t, false));
    const PropertyValue* mark = t.atoms()[0].properties.props.get("_fromAttchpt");
    // Stops the test on a mismatch, so the optional is read below only when it holds a value.
    ASSERT_EQ(mark != nullptr, c.point.has_value());
    if (mark) {
      ASSERT_NE(mark->as_int(), nullptr);
      EXPECT_EQ(*mark->as_int(), *c.point);
    }
  }
}

TEST(ParseCleanup, FailingPropertyOperationsNameTheirRecord) {
  // The clean-up expects "__computedProps" to be a list of strings, so an integer there makes its
  // property operation fail. Planting it on an atom, a bond and a substance group in turn shows
  // that each record type reports its own error kind.
  const PropertyValue wrong_list = PropertyValue::of_int(3);
  model::Topology atoms = graph_of("C");
  put(atoms.mutable_atom_field(AtomId{0}, &model::AtomProperties::props), "__computedProps", wrong_list);
  auto a = clean_up_after_parsing(atoms, false);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(),
            "parser carrier finalization failed: atom property operation failed: computed property list has the "
            "wrong value kind: property value has kind Int, expected StringVector");
  EXPECT_EQ(a.error().kind(), "ParserCarrier");

  model::Topology bonds = graph_of("CC");
  put(bonds, BondId{0}, "__computedProps", wrong_list);
  auto b = clean_up_after_parsing(bonds, false);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind(), "BondProperty");
  EXPECT_TRUE(b.error().message().starts_with("bond property operation failed: computed property list"));

  model::Topology groups = graph_of("C");
  model::SubstanceGroup group;
  put(group.props, "__computedProps", wrong_list);
  test_support::add_substance_group(groups, std::move(group));
  auto g = clean_up_after_parsing(groups, false);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().kind(), "MoleculeProperty");
  EXPECT_TRUE(g.error().message().starts_with("molecule property operation failed: computed property list"));
}

TEST(ParseCleanup, NonTetrahedralSwitch) {
  constexpr std::string_view k_warning =
      "ignoring non-tetrahedral stereo specification since setAllowNontetrahedralChirality() is false.\n";
  struct Case {
    const char* value;  // nullptr: unset
    bool check;
    bool cleared;
  };
  // Tags are cleared only when the value is exactly "0" and the check argument is true. Unset,
  // empty, "00" and "1" all leave them, as does "0" with the check off.
  const Case k_cases[] = {
      {"0", true, true}, {nullptr, true, false}, {"00", true, false},
      {"", true, false}, {"1", true, false},     {"0", false, false},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(testing::Message() << (c.value ? c.value : "(unset)") << " check " << c.check);
    // Scoped to one pass of the loop, so each case starts from the surrounding environment rather
    // than the previous case's value.
    SwitchGuard guard(c.value);
    // Atom 1 is the square planar platinum and atom 5 the tetrahedral carbon of the second
    // fragment. Its @@ is stored as TetrahedralCcw because the implicit hydrogen of a fragment's
    // first atom stands after its first neighbour.
    model::Topology t = graph_of("F[Pt@SP1](Cl)(Br)I.[C@@H](F)(Cl)Br");
    put(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props), "_chiralPermutation",
        PropertyValue::of_uint(1));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(clean_up_after_parsing(t, c.check));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const model::AtomProperties& pt = t.atoms()[1].properties;
    EXPECT_EQ(pt.chiral_tag, c.cleared ? ChiralTag::Unspecified : ChiralTag::SquarePlanar);
    // Clearing has to remove the tag, the permutation and the stored property together; a case
    // that is not cleared must keep all three.
    EXPECT_EQ(pt.chiral_permutation().has_value(), !c.cleared);
    EXPECT_EQ(pt.props.get("_chiralPermutation") == nullptr, c.cleared);
    // The whole captured text is compared, so a cleared case must warn exactly once and the others
    // must print nothing.
    EXPECT_EQ(err, c.cleared ? k_warning : "");
    // Tetrahedral tags are never affected.
    EXPECT_EQ(t.atoms()[5].properties.chiral_tag, ChiralTag::TetrahedralCcw);
  }
}

}  // namespace
}  // namespace quillmere::smiles
