// Tests of topology assembly and validation: each failure kind with its exact message, and the order.
#include "quillmere/model/topology.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::TopologyError;
using test::bond;

// A chain of five atoms, 0-1-2-3-4, with consistent adjacency; each case breaks one thing.
Topology::Parts chain_parts() {
  // Valid ids run from 0 to 4 for atoms and from 0 to 3 for bonds, so atom 5 and bond 4 are the
  // first values out of range in the cases below.
  Topology::Parts p;
  p.atoms = test::atoms(5);
  p.bonds = test::bonds({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  // Taken straight from the bond rows above, so table and rows agree. A case that changes the
  // bonds or the atom count afterwards leaves this table stale unless it calls rebuild.
  p.adjacency = Adjacency::from_valid_topology(5, p.bonds);
  return p;
}

using test::group;

// The order has a single entry, hence "entry 0" in the messages. Creation knows nothing of the
// atom count, so order_to(9) can be made, and a target past the rows shows up once a topology
// holding it is validated.
TemplateAttachmentOrder order_to(std::uint64_t target) {
  return *TemplateAttachmentOrder::create({{AtomId{target}, "a"}});
}

// Rebuilds the stored adjacency after a change to the rows, so only the intended fault remains.
void rebuild(Topology::Parts& p) { p.adjacency = *Adjacency::build(p.atoms.size(), p.bonds); }

// breakit gets a fresh valid chain and damages it in place. The message is compared whole, so the
// numbers in it must match too.
struct BrokenTopology {
  const char* name;
  std::function<void(Topology::Parts&)> breakit;
  std::string message;
};

// Each case goes through validate_topology and through the from_parts overload that takes a stored
// adjacency, and both must give the same message.
TEST(ValidateTopology, ReportsEachFailureWithItsMessage) {
  const std::vector<BrokenTopology> cases = {
      {"atom id", [](auto& p) { p.atoms[1].id = AtomId{5}; }, "atom at position 1 has id 5, expected 1"},
      {"template attachment target", [](auto& p) { p.atoms[2].properties.set_template_attachment_order(order_to(9)); },
       "atom 2 has invalid template attachment order: template attachment entry 0 references atom 9, out of range "
       "for 5 atoms"},
      {"bond id", [](auto& p) { p.bonds[0].id = BondId{1}; }, "bond at position 0 has id 1, expected 0"},
      {"bond begin", [](auto& p) { p.bonds[1].begin = AtomId{7}; },
       "invalid bond endpoint in bond 1: begin atom 7 is out of range for 5 atoms"},
      {"bond end", [](auto& p) { p.bonds[1].end = AtomId{5}; },
       "invalid bond endpoint in bond 1: end atom 5 is out of range for 5 atoms"},
      {"self-loop", [](auto& p) { p.bonds[0] = bond(0, 3, 3); }, "bond 0 is a self-loop on atom 3"},
      {"stereo pair out of range",
       [](auto& p) {
         p.bonds[0].stereo = BondStereo::Trans;
         // Two references are reported together as 1-9 although only 9 is out of range. With one
         // or three references, as in the next two cases, the message names just the offending
         // one.
         p.bonds[0].set_stereo_atoms({AtomId{1}, AtomId{9}});
       },
       "bond 0 stereo atoms 1-9 are out of range for 5 atoms"},
      {"single stereo reference out of range", [](auto& p) { p.bonds[0].set_stereo_atoms({AtomId{9}}); },
       "bond 0 stereo reference 9 is out of range for 5 atoms"},
      {"third stereo reference out of range",
       [](auto& p) { p.bonds[2].set_stereo_atoms({AtomId{0}, AtomId{1}, AtomId{6}}); },
       "bond 2 stereo reference 6 is out of range for 5 atoms"},
      {"trans without references", [](auto& p) { p.bonds[0].stereo = BondStereo::Trans; },
       "bond 0 stereo Trans requires stereo atom references"},
      {"cis with one reference",
       [](auto& p) {
         p.bonds[3].stereo = BondStereo::Cis;
         // Atom 2 is in range, so the range check passes and the fault left is the count: Cis,
         // like Trans, needs more than one reference.
         p.bonds[3].set_stereo_atoms({AtomId{2}});
       },
       "bond 3 stereo Cis requires stereo atom references"},
      {"substance group id", [](auto& p) { p.substance_groups = {group(0), group(0)}; },
       "substance group at position 1 has id SubstanceGroupId(0), expected 1"},
      {"substance group atom",
       [](auto& p) { p.substance_groups = {group(0).with_buffer_field_1({AtomId{4}, AtomId{5}})}; },
       "substance group SubstanceGroupId(0) references atom 5, out of range for 5 atoms"},
      {"substance group parent atom", [](auto& p) { p.substance_groups = {group(0).with_parent_atoms({AtomId{8}})}; },
       "substance group SubstanceGroupId(0) references atom 8, out of range for 5 atoms"},
      {"substance group leaving atom",
       [](auto& p) {
         // The attach point's own atom 1 is valid, so the refusal shows that leaving_atom is
         // range-checked as well.
         p.substance_groups = {group(0).with_attach_points({{.atom = AtomId{1}, .leaving_atom = AtomId{6}}})};
       },
       "substance group SubstanceGroupId(0) references atom 6, out of range for 5 atoms"},
      {"substance group bond", [](auto& p) { p.substance_groups = {group(0).with_indexed_list({BondId{4}})}; },
       "substance group SubstanceGroupId(0) references bond 4, out of range for 4 bonds"},
      {"substance group crossing-bond vector",
       [](auto& p) { p.substance_groups = {group(0).with_buffer_field_4({{BondId{7}, {}}})}; },
       "substance group SubstanceGroupId(0) references bond 7, out of range for 4 bonds"},
      {"substance group head crossing bond",
       [](auto& p) { p.substance_groups = {group(0), group(1).with_buffer_field_2({BondId{9}})}; },
       "substance group SubstanceGroupId(1) references bond 9, out of range for 4 bonds"},
      {"substance group parent",
       [](auto& p) {
         p.substance_groups = {group(0), group(1)};
         // A parent must be the id of a group in the same list. With two groups, ids 0 and 1 would
         // be in range and 4 is not.
         p.substance_groups[0].parent = SubstanceGroupId{4};
       },
       "substance group SubstanceGroupId(0) has parent SubstanceGroupId(4) out of range"},
      {"stereo group atom",
       [](auto& p) { p.stereo_groups = {StereoGroup{.atoms = {AtomId{0}, AtomId{5}}, .bonds = {BondId{9}}}}; },
       "stereo group references atom 5, out of range for 5 atoms"},
      {"stereo group bond", [](auto& p) { p.stereo_groups = {StereoGroup{}, StereoGroup{.bonds = {BondId{4}}}}; },
       "stereo group references bond 4, out of range for 4 bonds"},
      {"two bonds on one pair",
       [](auto& p) {
         // Joins atoms 1 and 0, the pair bond 0 already joins the other way round. The row passes
         // the bond checks on its own: id 4 at position 4, ends in range, no self-loop. The repeat
         // is therefore left to the adjacency check.
         p.bonds.push_back(bond(4, 1, 0));
         p.adjacency = Adjacency::from_raw_parts({0}, {});
       },
       "adjacency does not match topology"},
      {"stale adjacency", [](auto& p) { p.bonds[3].end = AtomId{0}; }, "adjacency does not match topology"},
      {"row in another order",
       [](auto& p) {
         // Atom 0 has one neighbour and takes entry 0, so atom 1's row is entries 1 and 2.
         // Swapping them keeps the same neighbours, yet the table is refused: the order inside a
         // row is part of what must match.
         std::vector<AdjacencyEntry> e(p.adjacency.entries().begin(), p.adjacency.entries().end());
         std::swap(e[1], e[2]);  // atom 1's two neighbours
         p.adjacency = Adjacency::from_raw_parts({p.adjacency.offsets().begin(), p.adjacency.offsets().end()}, e);
       },
       "adjacency does not match topology"},
      {"adjacency of fewer atoms", [](auto& p) { p.adjacency = Adjacency::from_valid_topology(4, {}); },
       "adjacency does not match topology"},
      {"atom without a row", [](auto& p) { p.atoms.push_back(Atom{AtomId{5}, {}, {}}); },
       "adjacency does not match topology"},
      // Several faults at once: the first in the fixed order wins.
      {"atoms before bonds",
       [](auto& p) {
         // The bond is broken before the atom here, so the expected message follows the order of
         // validation, not the order of the edits.
         p.bonds[0] = bond(0, 3, 3);
         p.atoms[4].id = AtomId{0};
       },
       "atom at position 4 has id 0, expected 4"},
      {"bonds before groups",
       [](auto& p) {
         // A group with id 3 at position 0 is a fault by itself, but the last bond's missing
         // references are reported first.
         p.substance_groups = {group(3)};
         p.bonds[3].stereo = BondStereo::Cis;
       },
       "bond 3 stereo Cis requires stereo atom references"},
      {"substance groups before stereo groups",
       [](auto& p) {
         p.stereo_groups = {StereoGroup{.atoms = {AtomId{10}}}};
         p.substance_groups = {group(0).with_buffer_field_3({BondId{10}})};
       },
       "substance group SubstanceGroupId(0) references bond 10, out of range for 4 bonds"},
      {"stereo groups before adjacency",
       [](auto& p) {
         // An empty table cannot match five atoms. The adjacency is compared last, so the stereo
         // group's bad bond is reported instead.
         p.adjacency = Adjacency();
         p.stereo_groups = {StereoGroup{.bonds = {BondId{10}}}};
       },
       "stereo group references bond 10, out of range for 4 bonds"},
  };
  for (const BrokenTopology& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, because from_parts below consumes the parts.
    Topology::Parts parts = chain_parts();
    c.breakit(parts);
    // Has to come before from_parts, which moves the parts away.
    EXPECT_EQ(validate_topology(parts).error().message(), c.message);
    auto r = Topology::from_parts(std::move(parts));
    // A failed ASSERT leaves the whole test, since error() needs a refused result. The trace above
    // then names the case that stopped it.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ValidateTopology, AcceptsValidTopologies) {
  // Zero atoms and zero bonds are valid too, and the empty topology survives being taken apart and
  // put together again.
  EXPECT_TRUE(Topology::from_parts(Topology::empty().into_parts()));
  EXPECT_TRUE(Topology::from_parts(chain_parts()));

  Topology::Parts p = chain_parts();
  p.atoms.push_back(Atom{AtomId{5}, {}, {}});  // an atom without bonds
  // Target 5 is in range only because atom 5 was appended just above. On the plain chain of five
  // the same order would be refused.
  p.atoms[1].properties.set_template_attachment_order(order_to(5));
  p.bonds[1].stereo = BondStereo::Trans;
  // Bond 1 joins atoms 1 and 2, and the references 0 and 3 are the outer neighbour at each end.
  // Together they satisfy the rule that Trans needs its references.
  p.bonds[1].set_stereo_atoms({AtomId{0}, AtomId{3}});
  p.substance_groups = {group(0), group(1)};
  // Parent 0 is in range for two groups, the counterpart of the refused parent 4 above.
  p.substance_groups[1].parent = SubstanceGroupId{0};
  p.substance_groups[1].bond_roles = {{BondId{99}, SGroupBondRole::Crossing}};  // roles are not range-checked
  // Atom 5 is listed twice on purpose: members of a stereo group are checked for range, not for
  // repeats.
  p.stereo_groups = {StereoGroup{.atoms = {AtomId{5}, AtomId{5}}, .bonds = {BondId{3}}}};
  // The sixth atom needs a row of its own in the table, even an empty one. Without this call the
  // topology would be refused as in the "atom without a row" case.
  rebuild(p);
  EXPECT_TRUE(Topology::from_parts(std::move(p)));
}

TEST(ValidateTopology, OnlyTheTemplateAttachmentVariantHasASource) {
  Topology::Parts p = chain_parts();
  // The same fault as in the message test. There the text of the whole error is checked, here the
  // inner error it wraps.
  p.atoms[2].properties.set_template_attachment_order(order_to(9));
  auto r = Topology::from_parts(std::move(p));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().source());
  // The source's text is the tail of the outer message, without the "atom 2 has invalid template
  // attachment order: " prefix.
  EXPECT_EQ(r.error().source().message(), "template attachment entry 0 references atom 9, out of range for 5 atoms");

  // Two variants that wrap no inner error, built directly because source() depends on the error
  // value and not on a topology.
  const TopologyError plain = TopologyError::AdjacencyMismatch{};
  EXPECT_FALSE(plain.source());
  EXPECT_FALSE(TopologyError(TopologyError::SelfLoopBond{BondId{0}, AtomId{3}}).source());
}

// Every edit of a topology either keeps its invariants or reports the first one it broke and leaves
// the rows valid again; the rows afterwards are taken apart and checked whole.
struct InPlaceEdit {
  const char* name;
  // Gets a valid chain and returns what the edit reported; the loop compares it with the message.
  std::function<Result<void, TopologyError>(Topology&)> edit;
  std::string message;  // empty: the edit succeeds
  // Run after refused edits as well as successful ones, so a case can check that the old value is
  // back. By default it checks nothing.
  std::function<void(const Topology&)> after = [](const Topology&) {};
};

// The edits work on a finished topology and do not rebuild its table. Moving an end of bond 3 to
// atom 0 is therefore an adjacency mismatch, although 3-0 would be a fine bond in itself.
TEST(TopologyInPlaceEdits, ReportWhatTheyWouldBreakAndLeaveValidRows) {
  const std::vector<AtomId> none;
  const std::vector<InPlaceEdit> cases = {
      {"atom fields",
       [](Topology& t) { return t.edit_atom(AtomId{1}, [](Atom& a) { a.properties.formal_charge = -1; }); }, "",
       [](const Topology& t) { EXPECT_EQ(t.atom(AtomId{1}).properties.formal_charge, -1); }},
      {"atom id", [](Topology& t) { return t.edit_atom(AtomId{1}, [](Atom& a) { a.id = AtomId{5}; }); },
       "atom at position 1 has id 5, expected 1"},
      {"template order past the rows",
       [](Topology& t) {
         return t.edit_atom(AtomId{2}, [](Atom& a) { a.properties.set_template_attachment_order(order_to(9)); });
       },
       "atom 2 has invalid template attachment order: template attachment entry 0 references atom 9, out of range "
       "for 5 atoms",
       [](const Topology& t) { EXPECT_EQ(t.atom(AtomId{2}).properties.template_attachment_order(), nullptr); }},
      {"template order kept when a later edit breaks it",
       [](Topology& t) {
         // Target 4 is the last valid atom, so this first edit succeeds and gives the topology an
         // order worth restoring. If it failed, its own message would come back and not match the
         // expected one.
         if (auto r = t.edit_atom(AtomId{2}, [](Atom& a) { a.properties.set_template_attachment_order(order_to(4)); });
             !r)
           return r;
         // The refusal must bring back the order to atom 4 from the previous edit, not merely drop
         // the bad one. The final check tells the two apart.
         return t.edit_atom(AtomId{2}, [](Atom& a) { a.properties.set_template_attachment_order(order_to(7)); });
       },
       "atom 2 has invalid template attachment order: template attachment entry 0 references atom 7, out of range "
       "for 5 atoms",
       [](const Topology& t) { EXPECT_EQ(*t.atom(AtomId{2}).properties.template_attachment_order(), order_to(4)); }},
      {"bond order and stereo",
       [](Topology& t) {
         // The callback's writes are checked together once it returns. Trans is set before its
         // references exist, which would be refused if each write were checked alone, as "cis
         // without references" shows.
         return t.edit_bond(BondId{1}, [](Bond& b) {
           b.order = BondOrder::Double;
           b.stereo = BondStereo::Trans;
           b.set_stereo_atoms({AtomId{0}, AtomId{3}});
         });
       },
       "", [](const Topology& t) { EXPECT_EQ(t.bond(BondId{1}).stereo, BondStereo::Trans); }},
      {"bond id", [](Topology& t) { return t.edit_bond(BondId{0}, [](Bond& b) { b.id = BondId{1}; }); },
       "bond at position 0 has id 1, expected 0"},
      {"bond end", [](Topology& t) { return t.edit_bond(BondId{3}, [](Bond& b) { b.end = AtomId{0}; }); },
       "adjacency does not match topology", [](const Topology& t) { EXPECT_EQ(t.bond(BondId{3}).end, AtomId{4}); }},
      {"cis without references",
       [](Topology& t) { return t.edit_bond(BondId{1}, [](Bond& b) { b.stereo = BondStereo::Cis; }); },
       "bond 1 stereo Cis requires stereo atom references",
       [](const Topology& t) { EXPECT_EQ(t.bond(BondId{1}).stereo, BondStereo::None); }},
      {"reference past the rows",
       [](Topology& t) { return t.edit_bond(BondId{1}, [](Bond& b) { b.set_stereo_atoms({AtomId{0}, AtomId{8}}); }); },
       "bond 1 stereo atoms 0-8 are out of range for 5 atoms",
       [](const Topology& t) { EXPECT_TRUE(t.bond(BondId{1}).stereo_atoms().empty()); }},
      {"set stereo refused",
       [](Topology& t) {
         // One reference is too few for Trans, and the setter refuses it with the same message
         // that validation gives.
         const std::vector<AtomId> one{AtomId{0}};
         return t.set_bond_stereo(BondId{1}, BondStereo::Trans, one);
       },
       "bond 1 stereo Trans requires stereo atom references"},
      {"set stereo then cleared",
       [&](Topology& t) {
         const std::vector<AtomId> pair{AtomId{0}, AtomId{3}};
         // The result is kept and returned after the clear, so the case still reports whether
         // setting the stereo succeeded.
         auto r = t.set_bond_stereo(BondId{1}, BondStereo::Cis, pair);
         // Checked here because the final check sees the bond only after its references have been
         // cleared again.
         EXPECT_EQ(t.bond(BondId{1}).stereo_atoms(), pair);
         t.clear_bond_stereo(BondId{1});
         return r;
       },
       "", [](const Topology& t) { EXPECT_TRUE(t.bond(BondId{1}).stereo_atoms().empty()); }},
      {"stereo groups", [](Topology& t) { return t.set_stereo_groups({StereoGroup{.bonds = {BondId{4}}}}); },
       "stereo group references bond 4, out of range for 4 bonds"},
      {"substance groups", [](Topology& t) { return t.set_substance_groups({group(0), group(0)}); },
       "substance group at position 1 has id SubstanceGroupId(0), expected 1"},
      {"groups kept", [](Topology& t) { return t.set_substance_groups({group(0)}); }, "",
       [](const Topology& t) { EXPECT_EQ(t.substance_groups().size(), 1u); }},
  };
  for (const InPlaceEdit& c : cases) {
    SCOPED_TRACE(c.name);
    Topology t = Topology::from_parts(chain_parts()).value();
    auto r = c.edit(t);
    if (c.message.empty()) {
      // The streamed operand is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
    c.after(t);
    // into_parts consumes the topology it is called on, so a copy is taken apart. Full validation
    // then runs after refused edits too, which catches a rollback that leaves a row or the table
    // half changed.
    auto whole = Topology::from_parts(Topology(t).into_parts());
    EXPECT_TRUE(whole) << whole.error().message();
  }
}

// The edit returns nothing: rows are opened and written freely, and a fault comes out only at the
// commit.
struct RowEditCase {
  const char* name;
  std::function<void(TopologyEdit&)> edit;
  std::string message;  // empty: the commit succeeds
};

// How a row is opened decides what the commit does with the table. Changing bond 3's pair through
// bond() is refused as a mismatch, while a bond appended through bond_list() gets a new table.
// Swapping the two ends passes, since the table is the same in either direction.
TEST(TopologyEdit, CommitChecksWhatWasOpened) {
  // The appended bond 4-0 closes the chain into a ring and is a new pair, whereas 1-0 repeats bond
  // 0. Dropping the last atom leaves bond 3 pointing at atom 4 with only atoms 0 to 3 present, so
  // the endpoint is reported.
  const std::vector<RowEditCase> cases = {
      {"nothing opened", [](TopologyEdit&) {}, ""},
      {"atom fields", [](TopologyEdit& e) { e.atom(AtomId{0}).properties.isotope = 13; }, ""},
      {"atom id", [](TopologyEdit& e) { e.atoms()[1].id = AtomId{5}; }, "atom at position 1 has id 5, expected 1"},
      {"bond end", [](TopologyEdit& e) { e.bond(BondId{3}).end = AtomId{0}; }, "adjacency does not match topology"},
      {"bond ends swapped", [](TopologyEdit& e) { std::swap(e.bond(BondId{3}).begin, e.bond(BondId{3}).end); }, ""},
      {"bond stereo", [](TopologyEdit& e) { e.bond(BondId{2}).stereo = BondStereo::Trans; },
       "bond 2 stereo Trans requires stereo atom references"},
      {"a bond appended", [](TopologyEdit& e) { e.bond_list().push_back(bond(4, 4, 0)); }, ""},
      {"a repeated bond appended", [](TopologyEdit& e) { e.bond_list().push_back(bond(4, 1, 0)); },
       "adjacency does not match topology"},
      {"an atom appended", [](TopologyEdit& e) { e.atom_list().push_back(test::atoms(6).back()); }, ""},
      {"the last atom dropped", [](TopologyEdit& e) { e.atom_list().pop_back(); },
       "invalid bond endpoint in bond 3: end atom 4 is out of range for 4 atoms"},
      {"stereo groups", [](TopologyEdit& e) { e.stereo_groups().push_back(StereoGroup{.atoms = {AtomId{5}}}); },
       "stereo group references atom 5, out of range for 5 atoms"},
  };
  for (const RowEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TopologyEdit e(Topology::from_parts(chain_parts()).value());
    c.edit(e);
    // Commit is called on an rvalue and hands back the finished topology or the first fault; the
    // editor is not used again.
    auto r = std::move(e).commit();
    if (!c.message.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
      // A refused commit holds no topology, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    // The adjacency is the one of the rows committed.
    EXPECT_EQ(r->adjacency(), *Adjacency::build(r->atom_count(), r->bonds()));
  }
}

// The standard promises only an unspecified valid state for most moved-from library objects.
// Topology promises more: what is left equals a topology with no atoms, and can still be read and
// taken apart.
TEST(TopologyMove, LeavesTheEmptyTopology) {
  Topology t = Topology::from_parts(chain_parts()).value();
  const Topology taken = std::move(t);
  EXPECT_EQ(taken.atom_count(), 5u);
  EXPECT_EQ(t.atom_count(), 0u);  // NOLINT(bugprone-use-after-move): what is left is checked
  EXPECT_EQ(t.bond_count(), 0u);
  // Atom 0 no longer exists here, and the lookup must give an empty row rather than read past the
  // table.
  EXPECT_TRUE(t.neighbors(AtomId{0}).empty());
  EXPECT_TRUE(Topology::from_parts(std::move(t).into_parts()));
}

// The field accessors write without a check, so they must reach no field validation reads.
template <auto Field>
concept AtomFieldReachable = requires(Topology& t) { t.mutable_atom_field(AtomId{0}, Field); };
// The concept is false when the call does not compile, so forbidden fields can be tested without
// breaking the build. That works only while the accessor rejects them in its declaration; an error
// inside its body would stop compilation instead.
template <auto Field>
concept BondFieldReachable = requires(Topology& t) { t.mutable_bond_field(BondId{0}, Field); };
static_assert(AtomFieldReachable<&AtomProperties::radical_electrons> && AtomFieldReachable<&AtomProperties::props>);
// rare_fields is closed on atoms and on bonds alike, so a field moved into it stops being writable
// through these accessors.
static_assert(!AtomFieldReachable<&AtomProperties::rare_fields>);
static_assert(BondFieldReachable<&Bond::is_conjugated> && BondFieldReachable<&Bond::direction>);
// Ids must equal positions and the ends must agree with the table, so an unchecked write to any of
// the three could invalidate the topology.
static_assert(!BondFieldReachable<&Bond::id> && !BondFieldReachable<&Bond::begin> && !BondFieldReachable<&Bond::end>);
// An unchecked write of Trans or Cis could leave a bond without the references it needs.
static_assert(!BondFieldReachable<&Bond::stereo> && !BondFieldReachable<&Bond::rare_fields>);

TEST(TopologyFromParts, BuildsAdjacencyBeforeValidating) {
  // Atom 0 carries id 5 and bond 0 runs to atom 9 of 3: the build meets the endpoint first.
  std::vector<Atom> atoms = test::atoms(3);
  // Faulty in validation's first step, yet the overload without an adjacency does not report it,
  // because building the table comes before validation.
  atoms[0].id = AtomId{5};
  std::vector<Bond> bonds = {bond(0, 0, 9)};
  auto made = Topology::from_parts(atoms, bonds, {}, {});
  ASSERT_FALSE(made);
  // Compares the error value and not only its text: bond 0, its "end", the atom 9 it names and the
  // count 3.
  EXPECT_EQ(made.error(), TopologyError(TopologyError::BondEndpointOutOfRange{BondId{0}, "end", AtomId{9}, 3}));

  // Validation of the same rows with a stored adjacency reports the atom id first.
  auto checked = Topology::from_parts({atoms, bonds, Adjacency(), {}, {}});
  ASSERT_FALSE(checked);
  // The fields are the position 0 and the id 5 found there. Validation starts with the atoms, so
  // it never gets to bond 0's bad end.
  EXPECT_EQ(checked.error(), TopologyError(TopologyError::AtomIdMismatch{0, AtomId{5}}));
}

// Rows the table is built from pass its build (ends in range, no repeats) and may still be wrong in
// every other way: built from the rows, the topology must refuse them with validation's message,
// the first faulty row winning.
TEST(TopologyFromParts, RowsTheBuildPassesAreRefusedAsValidationRefusesThem) {
  // The damaged rows keep distinct bond ids and distinct pairs with ends in range, since a repeat
  // would make the build itself fail. That is why bond 3 gets the id 7 and not one already in use.
  const std::vector<BrokenTopology> cases = {
      {"atom id", [](auto& p) { p.atoms[1].id = AtomId{5}; }, "atom at position 1 has id 5, expected 1"},
      {"bond id", [](auto& p) { p.bonds[3].id = BondId{7}; }, "bond at position 3 has id 7, expected 3"},
      {"self-loop", [](auto& p) { p.bonds[0] = bond(0, 3, 3); }, "bond 0 is a self-loop on atom 3"},
      {"last bond a self-loop", [](auto& p) { p.bonds[3] = bond(3, 4, 4); }, "bond 3 is a self-loop on atom 4"},
      {"stereo pair out of range",
       [](auto& p) {
         p.bonds[0].stereo = BondStereo::Trans;
         p.bonds[0].set_stereo_atoms({AtomId{1}, AtomId{9}});
       },
       "bond 0 stereo atoms 1-9 are out of range for 5 atoms"},
      {"single stereo reference out of range", [](auto& p) { p.bonds[2].set_stereo_atoms({AtomId{5}}); },
       "bond 2 stereo reference 5 is out of range for 5 atoms"},
      {"trans without references", [](auto& p) { p.bonds[1].stereo = BondStereo::Trans; },
       "bond 1 stereo Trans requires stereo atom references"},
      {"last bond cis without references", [](auto& p) { p.bonds[3].stereo = BondStereo::Cis; },
       "bond 3 stereo Cis requires stereo atom references"},
      {"an earlier id before a later self-loop",
       [](auto& p) {
         // Bonds are checked row by row, with all checks for one bond before the next. The wrong
         // id in row 1 therefore wins over the self-loop in row 2.
         p.bonds[1].id = BondId{8};
         p.bonds[2] = bond(2, 2, 2);
       },
       "bond at position 1 has id 8, expected 1"},
      {"an earlier self-loop before a later stereo fault",
       [](auto& p) {
         // The same rule for two other checks: the self-loop in row 1 is met before the missing
         // references in row 3.
         p.bonds[1] = bond(1, 1, 1);
         p.bonds[3].stereo = BondStereo::Cis;
       },
       "bond 1 is a self-loop on atom 1"},
      {"atoms before bonds",
       [](auto& p) {
         p.atoms[4].id = AtomId{0};
         p.bonds[0] = bond(0, 1, 1);
       },
       "atom at position 4 has id 0, expected 4"},
      {"bonds before groups",
       [](auto& p) {
         p.bonds[2] = bond(2, 3, 3);
         p.stereo_groups = {StereoGroup{.atoms = {AtomId{9}}}};
       },
       "bond 2 is a self-loop on atom 3"},
  };
  for (const BrokenTopology& c : cases) {
    SCOPED_TRACE(c.name);
    Topology::Parts parts = chain_parts();
    c.breakit(parts);
    // The build's result is dereferenced unchecked in rebuild, so a new case must keep to rows
    // that the build passes.
    rebuild(parts);
    EXPECT_EQ(validate_topology(parts).error().message(), c.message);
    // Passes the rows without the table just built, so this overload makes its own. Its message
    // must equal that of validation with a stored table.
    auto made = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), std::move(parts.substance_groups),
                                     std::move(parts.stereo_groups));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), c.message);
  }
}

TEST(TopologyFromParts, RepeatedIdsAndPairsAreAdjacencyMismatches) {
  // Bond 0 stands at positions 0 and 1. Validation would call the second an id mismatch, but the
  // build refuses the repeated id first and reports it as an adjacency mismatch.
  auto repeated_id = Topology::from_parts(test::atoms(3), {bond(0, 0, 1), bond(0, 1, 2)}, {}, {});
  ASSERT_FALSE(repeated_id);
  EXPECT_EQ(repeated_id.error().message(), "adjacency does not match topology");

  // 0-1 and 1-0 count as one pair, since direction does not matter to the table.
  auto repeated_pair = Topology::from_parts(test::atoms(2), test::bonds({{0, 1}, {1, 0}}), {}, {});
  ASSERT_FALSE(repeated_pair);
  EXPECT_EQ(repeated_pair.error().message(), "adjacency does not match topology");
}

// The table stores 32-bit ids; a bond id past them (an archive can state one) must be refused as
// the mismatch it is, never read as its truncation, and the build's own checks still come first.
TEST(TopologyFromParts, BondIdsPastThirtyTwoBitsAreIdMismatches) {
  // This is 4294967296, the first value that does not fit in 32 bits. Cut to 32 bits it becomes 0,
  // and wide + 1 becomes 1, each a valid position in these lists.
  constexpr std::uint64_t wide = std::uint64_t{1} << 32;
  struct Case {
    const char* name;
    std::vector<Bond> bonds;
    std::string message;
  };
  // In the first case a truncated id would equal its position and pass unnoticed. The last two
  // keep the build's order: a bad end in a later bond and a repeated id are both reported before
  // the wide id of bond 0.
  const std::vector<Case> cases = {
      {"truncates to its position",
       {bond(0, 0, 1), bond(wide + 1, 1, 2)},
       "bond at position 1 has id 4294967297, expected 1"},
      {"first bond", {bond(wide, 0, 1), bond(1, 1, 2)}, "bond at position 0 has id 4294967296, expected 0"},
      {"a later bad endpoint wins",
       {bond(wide, 0, 1), bond(1, 1, 9)},
       "invalid bond endpoint in bond 1: end atom 9 is out of range for 3 atoms"},
      {"repeated", {bond(wide, 0, 1), bond(wide, 1, 2)}, "adjacency does not match topology"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Topology::from_parts(test::atoms(3), c.bonds, {}, {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), c.message);
  }
}

TEST(TopologyFromParts, ValidTopologyKeepsItsRowsAndGroups) {
  std::vector<SubstanceGroup> groups = {group(0).with_buffer_field_1({AtomId{2}})};
  std::vector<StereoGroup> stereo = {
      StereoGroup{.id = 3, .write_id = 3, .kind = StereoGroupKind::Or, .atoms = {AtomId{1}}}};
  // Atom 1 is joined to the three others, so its row has several entries whose order can be
  // checked.
  auto t = Topology::from_parts(test::atoms(4), test::bonds({{0, 1}, {1, 2}, {1, 3}}), groups, stereo);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->atom_count(), 4u);
  EXPECT_EQ(t->bond_count(), 3u);
  ASSERT_EQ(t->neighbors(AtomId{1}).size(), 3u);
  // The row follows the bonds 0, 1 and 2, so the third entry is atom 3 reached through bond 2.
  EXPECT_EQ(t->neighbors(AtomId{1})[2], (AdjacencyEntry{AtomId{3}, BondId{2}}));
  EXPECT_TRUE(substance_groups_eq(t->substance_groups(), groups));
  EXPECT_TRUE(stereo_groups_eq(t->stereo_groups(), stereo));

  const Topology copy = t->clone();
  EXPECT_EQ(copy, *t);
}

// The groups live in a block made on first change: a topology must read, compare, copy and come
// apart the same with the block as without it, and a copy must not share it.
TEST(TopologyGroups, ReadTheSameWithOrWithoutTheirBlock) {
  std::vector<SubstanceGroup> groups = {group(0).with_buffer_field_1({AtomId{2}})};
  std::vector<StereoGroup> stereo = {
      StereoGroup{.id = 3, .write_id = 3, .kind = StereoGroupKind::Or, .atoms = {AtomId{1}}}};
  Topology::Parts parts = chain_parts();
  parts.substance_groups = groups;
  parts.stereo_groups = stereo;
  Topology with = Topology::from_parts(std::move(parts)).value();

  Topology copy = with;
  // Changes only the copy. If the block were shared, the original would lose its stereo groups
  // too.
  copy.clear_stereo_groups();
  EXPECT_TRUE(stereo_groups_eq(with.stereo_groups(), stereo));  // the copy's block is its own
  EXPECT_TRUE(copy.stereo_groups().empty());
  EXPECT_NE(copy, with);

  Topology::Parts back = std::move(with).into_parts();
  EXPECT_TRUE(substance_groups_eq(back.substance_groups, groups));
  EXPECT_TRUE(stereo_groups_eq(back.stereo_groups, stereo));
  // Taking the groups out must leave the source reading as one without groups, not pointing at a
  // block it gave away.
  EXPECT_TRUE(with.substance_groups().empty() && with.stereo_groups().empty());  // NOLINT: moved from

  // Given no groups, or emptied again: equal to one that never had any.
  const Topology none = Topology::from_parts(chain_parts()).value();
  Topology touched = Topology::from_parts(chain_parts()).value();
  // Setting an empty list is a change that leaves nothing to hold. Equality must go by the groups
  // themselves and not by whether a block was made for them.
  EXPECT_TRUE(touched.set_substance_groups({}));
  EXPECT_EQ(touched, none);
  EXPECT_TRUE(touched.set_stereo_groups(stereo));
  EXPECT_NE(touched, none);
  touched.clear_stereo_groups();
  EXPECT_EQ(touched, none);
  // Shrinking may release storage but must not change what the topology reads or compares as.
  touched.shrink_rows_to_fit();
  EXPECT_EQ(touched, none);
  EXPECT_TRUE(touched.substance_groups().empty() && touched.stereo_groups().empty());
  EXPECT_TRUE(touched.set_substance_groups(groups));  // a block given back is made again
  EXPECT_TRUE(substance_groups_eq(touched.substance_groups(), groups));
}

// The stored-adjacency check replays the build instead of building a second table; it must answer
// exactly as "rebuild and compare" would, for any stored table.
TEST(ValidateTopology, AdjacencyCheckAgreesWithRebuildAndCompare) {
  // A fixed seed with plain remainders instead of library distributions repeats the same rounds on
  // each run, so the round number in a failure is enough to find it again.
  const unsigned seed = 20240611;
  std::mt19937_64 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 3000; ++round) {
    // Between 1 and 6 atoms and up to 6 bonds: small enough that repeated pairs turn up often, and
    // with them builds that fail.
    const std::uint64_t n = rng() % 6 + 1;
    std::vector<Bond> bonds;
    const std::uint64_t m = rng() % 7;
    for (std::uint64_t k = 0; k < m; ++k) {
      std::uint64_t u = rng() % n, v = rng() % n;
      // Self-loops are avoided because the build passes them and validation refuses them, which
      // would spoil the comparison. With n = 4 and u = v = 3, v becomes 0.
      if (u == v) v = (v + 1) % n;
      // Still equal only when n is 1, where no bond is possible. The draw is dropped.
      if (u == v) continue;
      // The id comes from the current size, not from k, so dropped draws leave no gap and each id
      // equals its position.
      bonds.push_back(bond(bonds.size(), u, v));
    }
    Adjacency stored;
    switch (rng() % 4) {
      case 0:
        // A repeated pair makes the build fail, and an empty table is then stored in its place.
        stored = Adjacency::build(n, bonds).value_or(Adjacency());
        break;
      case 1: {  // a table of a slightly different bond list
        std::vector<Bond> other = bonds;
        // The bonds keep their ids but are visited in another order, which can reorder entries
        // within a row. With a single bond nothing changes, so this case may still match.
        if (!other.empty()) std::swap(other.front(), other.back());
        stored = Adjacency::build(n, other).value_or(Adjacency());
        break;
      }
      case 2: {  // one entry changed
        auto built = Adjacency::build(n, bonds).value_or(Adjacency());
        std::vector<AdjacencyEntry> e(built.entries().begin(), built.entries().end());
        if (!e.empty()) {
          AdjacencyEntry& changed = e[rng() % e.size()];
          // The atom drawn may be the one already there. No outcome is assumed; the comparison
          // below decides what to expect.
          changed = AdjacencyEntry{AtomId{rng() % n}, changed.bond};
        }
        stored = Adjacency::from_raw_parts({built.offsets().begin(), built.offsets().end()}, e);
        break;
      }
      default: {  // offsets shifted
        auto built = Adjacency::build(n, bonds).value_or(Adjacency());
        std::vector<std::uint32_t> o(built.offsets().begin(), built.offsets().end());
        // Adds -1, 0 or 1 to an inner offset, leaving the first and last alone. For -1 the
        // unsigned value is 4294967295, and adding it wraps round to one less. An offset of 0 thus
        // becomes 4294967295, which the check must refuse without reading entries there.
        if (o.size() > 2) o[1 + rng() % (o.size() - 2)] += static_cast<std::uint32_t>(rng() % 3) - 1;
        stored = Adjacency::from_raw_parts(o, {built.entries().begin(), built.entries().end()});
        break;
      }
    }
    const auto rebuilt = Adjacency::build(n, bonds);
    // A failed build means refusal whatever table is stored, since no table can match such rows.
    const bool expected_ok = rebuilt && *rebuilt == stored;
    // Ids, ends and groups are all valid here, so the adjacency is the only thing that can be
    // refused.
    const auto r = Topology::from_parts({test::atoms(n), bonds, stored, {}, {}});
    ASSERT_EQ(r.has_value(), expected_ok) << "round " << round;
  }
}

}  // namespace
}  // namespace quillmere::model
