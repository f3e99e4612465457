// Tests of the Molecule value: validating constructors, shared blocks, the descriptor cache lock and
// its poisoning, and concurrent readers and copiers.
#include "quillmere/facade/value/molecule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

using errors::CoordinatesError;
using errors::OperationError;
using testing::conformer_2d;
using testing::conformer_3d;
using testing::ethanol;
using testing::expect_same_blocks;
using testing::topology;

Result<Molecule, OperationError> with_coordinates(CoordinateBlock coords, PropertiesBlock props = {}) {
  return Molecule::from_parts(topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), std::move(props));
}

TEST(MoleculeFromParts, FillsAnUnsetSourceDimension) {
  struct Case {
    const char* what;
    bool two_d, three_d;
    std::optional<types::CoordinateDimension> expected;
  };
  const Case cases[] = {{"no conformers", false, false, std::nullopt},
                        {"2D only", true, false, types::CoordinateDimension::TwoD},
                        {"2D and 3D", true, true, types::CoordinateDimension::ThreeD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoordinateBlock coords;
    if (c.two_d) coords.conformers_2d.push_back(conformer_2d(0, 3));
    if (c.three_d) coords.conformers_3d.push_back(conformer_3d(0, 3));
    auto m = with_coordinates(std::move(coords));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->coordinates().source_coordinate_dim, c.expected);
    EXPECT_EQ(m->derived_cache(), DerivedCache{});
  }
}

// Molecules without coordinates hold one empty block between them; a block with anything in it,
// a source order alone included, stays the molecule's own.
TEST(MoleculeFromParts, CoordinateFreeMoleculesShareOneEmptyBlock) {
  CoordinateBlock order_only;
  order_only.source_conformer_order.emplace();
  CoordinateBlock drawn;
  drawn.conformers_2d.push_back(conformer_2d(0, 3));
  auto a = with_coordinates({});
  auto b = with_coordinates({});
  auto c = with_coordinates(std::move(order_only));
  auto d = with_coordinates(std::move(drawn));
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(a->blocks().coordinates.get(), b->blocks().coordinates.get());
  EXPECT_EQ(a->coordinates(), CoordinateBlock{});
  EXPECT_NE(c->blocks().coordinates.get(), a->blocks().coordinates.get());
  EXPECT_TRUE(c->coordinates().source_conformer_order);
  EXPECT_NE(d->blocks().coordinates.get(), a->blocks().coordinates.get());
  EXPECT_EQ(d->coordinates().conformers_2d.size(), 1U);
}

TEST(MoleculeFromParts, RefusesPartsThatDoNotFit) {
  {  // a short 3D conformer is found after every 2D conformer passed
    CoordinateBlock coords;
    coords.conformers_2d.push_back(conformer_2d(0, 3));
    coords.conformers_3d.push_back(conformer_3d(4, 2));
    auto m = with_coordinates(std::move(coords));
    ASSERT_FALSE(m);
    const auto* inner = m.error().get_if<OperationError::InvalidCoordinates>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->inner, (CoordinatesError{CoordinatesError::RowCount{"3D", 4, 2, 3}}));
  }
  {  // one 2D marker too many, although every conformer has the right rows
    CoordinateBlock coords;
    coords.conformers_2d.push_back(conformer_2d(0, 3));
    coords.source_conformer_order = std::vector{types::CoordinateDimension::TwoD, types::CoordinateDimension::TwoD};
    auto m = with_coordinates(std::move(coords));
    ASSERT_FALSE(m);
    const auto* inner = m.error().get_if<OperationError::InvalidCoordinates>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->inner.get_if<CoordinatesError::SourceConformerOrder>());
  }
  {  // a bond list sized for the atoms
    PropertiesBlock props;
    props.mutable_sdf_property_lists().push_back({SdfPropertyListTarget::Bond, PropertyText("ab"), {{}, {}, {}}});
    auto m = with_coordinates({}, std::move(props));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), "bond SDF property list `PropertyText([97, 98])` has 3 rows, expected 2");
  }
}

TEST(MoleculeFromStateBlocks, ChecksTheDerivedCacheAgainstTheTopology) {
  const Molecule m = ethanol();
  DerivedCache stale;
  stale.valence = ValenceAssignment{{1, 1}, {0, 0}};
  stale.validity_bit = DerivedState{4};
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(stale));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "derived cache state `valence` field `explicit_valence` has 2 entries, expected 3");
}

TEST(MoleculeCopy, SharesBlocksAndCopiesTheCache) {
  const Molecule m = ethanol();
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  const Molecule copy = m;  // NOLINT(performance-unnecessary-copy-initialization)
  expect_same_blocks(m, copy);
  EXPECT_EQ(copy.lock_descriptor_cache()->cache().tpsa_total, 20.23);
  // The copy's cache is its own.
  copy.lock_descriptor_cache()->cache().tpsa_total.reset();
  EXPECT_EQ(m.lock_descriptor_cache()->cache().tpsa_total, 20.23);
}

// A read's blocks and the molecule's table of handles to them share one piece of memory, counted
// twice: whichever handle is let go last, what it shares still reads as it did, and everything is
// freed once (the sanitized run reports a block freed early or twice).
TEST(MoleculeReadBlocks, WhatEachHandleSharesOutlivesTheRest) {
  struct Kept {
    std::shared_ptr<const Topology> topology;
    std::shared_ptr<const PropertiesBlock> properties;
    std::shared_ptr<const DerivedCache> derived_cache;
    std::optional<Molecule> molecule;
  };
  const std::vector<std::pair<std::string, std::function<void(const Molecule&, Kept&)>>> cases = {
      {"the topology", [](const Molecule& m, Kept& k) { k.topology = m.blocks().topology; }},
      {"the properties", [](const Molecule& m, Kept& k) { k.properties = m.blocks().properties; }},
      {"the derived cache", [](const Molecule& m, Kept& k) { k.derived_cache = m.blocks().derived_cache; }},
      {"every block apart",
       [](const Molecule& m, Kept& k) {
         k.topology = m.blocks().topology;
         k.properties = m.blocks().properties;
         k.derived_cache = m.blocks().derived_cache;
       }},
      {"a copy", [](const Molecule& m, Kept& k) { k.molecule = m; }},
      {"a molecule with other properties",
       [](const Molecule& m, Kept& k) {
         PropertiesBlock props = m.properties();
         props.name = "renamed";
         auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates,
                                              std::make_shared<const PropertiesBlock>(std::move(props)),
                                              m.blocks().derived_cache);
         ASSERT_TRUE(r) << r.error().message();
         k.molecule = *std::move(r);
       }},
  };
  for (const auto& [what, keep] : cases) {
    for (const bool decoded : {false, true}) {
      SCOPED_TRACE(what + (decoded ? ", decoded from an archive" : ", read"));
      Kept kept;
      std::optional<Topology> topology;
      std::optional<PropertiesBlock> properties;
      std::optional<DerivedCache> cache;
      {
        std::optional<Molecule> m = testing::read_smiles("OC(=O)c1ccccc1 benzoic acid");
        if (decoded) {
          auto bytes = molecule_to_binary(*m);
          ASSERT_TRUE(bytes);
          auto back = molecule_from_binary({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
          ASSERT_TRUE(back) << back.error().message();
          m = *std::move(back);
        }
        ASSERT_TRUE(m->derived_cache().rings);
        topology = m->topology().clone();
        properties = m->properties();
        cache = m->derived_cache().clone();
        keep(*m, kept);
      }
      if (kept.topology) {
        EXPECT_EQ(*kept.topology, *topology);
      }
      if (kept.properties) {
        EXPECT_EQ(*kept.properties, *properties);
      }
      if (kept.derived_cache) {
        EXPECT_TRUE(*kept.derived_cache == *cache);
      }
      if (kept.molecule) {
        EXPECT_EQ(kept.molecule->topology(), *topology);
        EXPECT_TRUE(kept.molecule->derived_cache() == *cache);
        EXPECT_EQ(kept.molecule->properties().props, properties->props);
      }
    }
  }
}

// A descriptor holder that fails while filling the cache poisons it, and the mark follows copies.
TEST(MoleculeCache, PoisonedLockStopsOperationsOnTheValueAndItsCopies) {
  const Molecule m = ethanol();
  try {
    auto guard = m.lock_descriptor_cache();
    guard->cache().labute_asa_total = 1.0;
    throw std::runtime_error("descriptor failed half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.lock_descriptor_cache());
  const Molecule copy = m.clone_handle();
  EXPECT_TRUE(copy.cache_poisoned());
  const Molecule copy_of_copy = copy;
  for (const Molecule* v : {&m, &copy, &copy_of_copy}) {
    auto r =
        run_operation(*v, k_spec_with_assigned_rings, [](OpContext&) -> Result<void, OperationError> { return {}; });
    ASSERT_FALSE(r);
    const auto* c = r.error().get_if<OperationError::OperationContract>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->operation, "with_assigned_rings");
    EXPECT_EQ(c->field, "descriptor_query_cache");
    EXPECT_EQ(c->issue, "descriptor query cache is poisoned");
    EXPECT_EQ(c->expected, 0);
    EXPECT_EQ(c->actual, 1);
    EXPECT_EQ(r.error().message(),
              "operation `with_assigned_rings` has invalid descriptor_query_cache contract "
              "(descriptor query cache is poisoned): expected mask 0x0, got 0x1");
    // Reading the molecule itself still works.
    EXPECT_EQ(v->topology().atom_count(), 3u);
    EXPECT_EQ(v->properties().name, "ethanol");
    EXPECT_EQ(v->coordinates().conformers_2d.size(), 1u);
  }
}

// The mark shares a word with the cache's pointer: making the cache, moving the value or moving
// another over it must carry the mark as a member of its own would.
TEST(MoleculeCache, PoisonedMarkFollowsMovesAndTheCachesMadeLater) {
  const Molecule m = ethanol();
  try {
    auto guard = m.lock_descriptor_cache();
    throw std::runtime_error("descriptor failed");
  } catch (const std::runtime_error&) {
  }
  Molecule marked = m.clone_handle();  // marked, its cache not made yet
  ASSERT_TRUE(marked.cache_poisoned());
  Molecule moved = std::move(marked);
  EXPECT_TRUE(moved.cache_poisoned());
  EXPECT_TRUE(marked.cache_poisoned());  // NOLINT(bugprone-use-after-move): a moved-from value keeps it
  EXPECT_FALSE(moved.lock_descriptor_cache());
  EXPECT_FALSE(read_descriptor_query_cache(moved, true, "x"));

  Molecule target = ethanol();
  target.lock_descriptor_cache()->cache().tpsa_total = 1.0;  // a cache of its own to give up
  target = std::move(moved);
  EXPECT_TRUE(target.cache_poisoned());
  EXPECT_FALSE(target.lock_descriptor_cache());
  target = ethanol();
  EXPECT_FALSE(target.cache_poisoned());
  ASSERT_TRUE(target.lock_descriptor_cache());
  EXPECT_TRUE(target.lock_descriptor_cache()->cache().empty());
}

TEST(MoleculeCache, SnapshotCarriesTheCacheOnlyWhenAsked) {
  const Molecule m = ethanol();
  m.lock_descriptor_cache()->cache().crippen_logp_total = -0.0014;
  auto kept = read_descriptor_query_cache(m, true, "x");
  auto dropped = read_descriptor_query_cache(m, false, "x");
  ASSERT_TRUE(kept && dropped);
  EXPECT_EQ(kept->lock_descriptor_cache()->cache().crippen_logp_total, -0.0014);
  EXPECT_TRUE(dropped->lock_descriptor_cache()->cache().empty());
  expect_same_blocks(*kept, m);
}

// Readers walk one molecule while other threads copy it and run operations on it.
TEST(MoleculeConcurrency, ReadersAndCopiersShareOneValue) {
  const Molecule m = ethanol();
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t % 2 == 0) {
          std::uint64_t seen = 0;
          for (const model::Atom& a : m.topology().atoms()) seen += a.element.atomic_number();
          if (seen != 20 || m.coordinates().conformers_2d[0].coords.size() != 3) ++failures;
        } else {
          const Molecule copy = m;
          auto cache = copy.lock_descriptor_cache();
          if (copy.blocks().topology != m.blocks().topology || !cache || cache->cache().tpsa_total != 20.23) ++failures;
          auto r = run_operation(m, k_spec_with_assigned_rings,
                                 [](OpContext&) -> Result<void, OperationError> { return {}; });
          if (!r || r->blocks().topology != m.blocks().topology) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(m.blocks().topology.use_count(), 1);
}

// The cache of a fresh value is made by whichever thread asks first; threads racing to make it must
// all end up behind the same lock, or some of their updates are lost.
TEST(MoleculeConcurrency, ThreadsFirstLockingAFreshValueShareOneCache) {
  for (int round = 0; round < 20; ++round) {
    const Molecule m = ethanol();
    // Copies and snapshots of a value whose cache was never used see an empty, usable cache.
    const Molecule copy = m;  // NOLINT(performance-unnecessary-copy-initialization)
    auto snapshot = read_descriptor_query_cache(m, true, "x");
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(copy.cache_poisoned());
    std::vector<std::thread> threads;
    constexpr int k_threads = 8;
    constexpr int k_rounds = 50;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < k_rounds; ++i) {
          auto guard = m.lock_descriptor_cache();
          std::optional<double>& n = guard->cache().tpsa_total;
          n = n.value_or(0.0) + 1.0;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(m.lock_descriptor_cache()->cache().tpsa_total, double{k_threads * k_rounds});
    EXPECT_TRUE(copy.lock_descriptor_cache()->cache().empty());
    EXPECT_TRUE(snapshot->lock_descriptor_cache()->cache().empty());
  }
}

TEST(MoleculeView, CloneOwnsWhatWasBorrowed) {
  const Molecule m = ethanol();
  const auto owned = std::make_shared<const MoleculeBlocks>(m.blocks());
  const MoleculeView same = clone_view_state(owned);
  EXPECT_EQ(std::get<0>(same), owned);

  const ValenceAssignment valence{{1, 2, 1}, {3, 2, 1}};
  const MoleculeView copied =
      clone_view_state(BorrowedMoleculeParts{&m.topology(), &m.coordinates(), &m.properties(), &valence, nullptr});
  const auto& state = std::get<0>(copied);
  EXPECT_NE(state->topology.get(), &m.topology());
  EXPECT_EQ(*state->topology, m.topology());
  EXPECT_EQ(state->properties->name, "ethanol");
  EXPECT_EQ(state->derived_cache->valence, valence);
  EXPECT_EQ(state->derived_cache->validity_bit, k_state_valence);
  EXPECT_TRUE(validate_derived_cache(*state->derived_cache, 3, 2));
}

TEST(PropertiesBlock, CipEvidenceSetters) {
  PropertiesBlock p;
  ASSERT_TRUE(p.set_cip_evidence(PropertyValue::of_bool(true)));
  auto listed = p.props.find_computed_list();
  ASSERT_TRUE(listed);
  EXPECT_FALSE(*listed);

  PropertiesBlock q;
  ASSERT_TRUE(q.set_computed_cip_evidence(PropertyValue::of_bool(true)));
  auto list = q.props.find_computed_list();
  ASSERT_TRUE(list && *list);
  ASSERT_EQ((*list)->size(), 1u);
  EXPECT_EQ((**list)[0].view(), "_CIPComputed");

  // A malformed computed list stops the computed setter before anything is stored.
  PropertiesBlock bad;
  ASSERT_TRUE(bad.props.insert(PropertyText("__computedProps"), PropertyValue::of_int(1)));
  EXPECT_FALSE(bad.set_computed_cip_evidence(PropertyValue::of_bool(true)));
  EXPECT_EQ(bad.props.get("_CIPComputed"), nullptr);
}

// The SD lists live in a block of their own; a block whose lists went back to empty must equal one
// that never had any (proofs and the archive compare blocks), and copies must not share the lists.
TEST(PropertiesBlock, SdListsCompareAndCopyByValue) {
  PropertiesBlock p;
  p.set_sdf_data_fields({{"ID", "1"}});
  p.mutable_sdf_property_lists().push_back({SdfPropertyListTarget::Atom, PropertyText("q"), {std::nullopt}});
  PropertiesBlock copy = p;
  copy.mutable_sdf_data_fields()[0].value = "2";
  EXPECT_EQ(p.sdf_data_fields()[0].value, "1");
  EXPECT_NE(copy, p);

  p.set_sdf_data_fields({});
  EXPECT_NE(p, PropertiesBlock{});  // the property list is still there
  p.set_sdf_property_lists({});
  EXPECT_EQ(p, PropertiesBlock{});
  PropertiesBlock emptied;
  emptied.mutable_sdf_data_fields().clear();  // leaves an empty block behind
  EXPECT_EQ(emptied, PropertiesBlock{});
  EXPECT_TRUE(emptied.sdf_property_lists().empty());
}

}  // namespace
}  // namespace quillmere::facade
