// Batch fingerprint lists: every kind record by record as its single-molecule entry on any pool,
// error records as absent entries, the failures of a run gathered in record order, the atom-pair
// settings refused once before the run, and the with-output items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/facade/batch/batch_fingerprints.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"

namespace quillmere::facade::batch_fingerprints_test {
namespace {

namespace fp = fingerprints;

// The set mixes chains, aromatic and plain rings, a stereocentre and a double bond with marked
// geometry, so that the kinds are compared on varied input.
const std::vector<std::string> k_texts = {"CCO",       "c1ccccc1O", "CC(=O)Nc1ccc(O)cc1", "C[C@H](N)C(=O)O",
                                          "O=C1CCCN1", "Cl/C=C/Br"};

// Without sanitizing (hydrogen removal would sanitize) a molecule holds no prepared valence.
Molecule read(const std::string& text, bool sanitize = true) {
  smiles::SmilesParseParams parse;
  parse.sanitize = sanitize;
  parse.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(text, parse);
  EXPECT_TRUE(m) << text;
  return *std::move(m);
}

// Records keep the order of the texts, so a record's position is the index its errors must report.
MoleculeBatch batch_of(const std::vector<std::string>& texts) {
  MoleculeBatch batch;
  for (const std::string& t : texts) batch.records.emplace_back(read(t));
  return batch;
}

// Stands for a record that failed before the fingerprint run. The caller passes the position the
// record will have in the batch, because nothing here derives it.
BatchRecordError earlier_failure(std::size_t index) {
  return BatchRecordError{.index = index, .operation = "batch.from_smiles_list", .message_ = "earlier", .source_ = {}};
}

BatchQueryParams jobs(std::uint64_t n) { return BatchQueryParams{.n_jobs = n, .progress_bar = std::nullopt}; }

// Each list against its single-molecule entry, on one worker and on eight.
template <class T, class List, class Single>
void expect_as_single(const MoleculeBatch& batch, List list, Single single) {
  // T is named by the caller, while the two callables are deduced. The list callable takes a batch
  // and its query settings; the other takes one molecule and gives the reference value.
  auto one = list(batch, jobs(1));
  auto eight = list(batch, jobs(8));
  // A failed assertion leaves this helper only, and the calling test goes on with its next kind.
  ASSERT_TRUE(one && eight);
  ASSERT_EQ(one->size(), batch.records.size());
  // Equality between the two runs shows that results are placed by record and not by the order in
  // which workers finish.
  EXPECT_EQ(*one, *eight);
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    const auto* m = std::get_if<Molecule>(&batch.records[i]);
    if (m == nullptr) {
      // An error record must hold its place as an absent entry. Were it dropped, the later entries
      // would slide forward and be compared with the wrong molecules.
      EXPECT_FALSE((*one)[i]) << i;
      continue;
    }
    auto expected = single(*m);
    ASSERT_TRUE(expected) << i;
    ASSERT_TRUE((*one)[i]) << i;
    EXPECT_EQ(*(*one)[i], T(*expected)) << i;
  }
}

TEST(BatchFingerprints, EveryKindAsTheSingleMoleculeEntry) {
  MoleculeBatch batch = batch_of(k_texts);
  // The error goes in the middle, not at the end, so the batch has seven records and those after
  // position 2 test that results stay aligned. Its index of 2 matches the place it is inserted at.
  batch.records.insert(batch.records.begin() + 2, earlier_failure(2));
  fp::MorganFingerprintParams morgan;
  morgan.generator.radius = 2;
  morgan.generator.fp_size = 1024;
  // Copied after the radius and size are set, so the two runs differ only in the kind of
  // invariants.
  fp::MorganFingerprintParams features = morgan;
  features.invariants.kind = fp::MorganInvariants::Kind::Features;
  const fp::AtomPairFingerprintParams pairs;
  const fp::TopologicalTorsionFingerprintParams torsions;
  const fp::LayeredFingerprintParams layered;
  const fp::PatternFingerprintParams pattern;

  for (const auto& p : {morgan, features}) {
    expect_as_single<fp::Fingerprint>(
        batch, [&](const auto& b, const auto& q) { return batch_morgan_fingerprints_from_params(b, p, q); },
        [&](const Molecule& m) { return morgan_fingerprint_from_params(m, p, nullptr); });
  }
  expect_as_single<fp::Fingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_topological_torsion_fingerprints(b, torsions, q); },
      [&](const Molecule& m) { return topological_torsion_fingerprint(m, torsions, nullptr); });
  expect_as_single<fp::Fingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_atom_pair_fingerprints(b, pairs, q); },
      [&](const Molecule& m) { return atom_pair_fingerprint(m, pairs, nullptr); });
  expect_as_single<fp::SparseCountFingerprint32>(
      batch, [&](const auto& b, const auto& q) { return batch_atom_pair_count_fingerprints(b, pairs, q); },
      [&](const Molecule& m) { return atom_pair_count_fingerprint(m, pairs, nullptr); });
  expect_as_single<fp::SparseBitFingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_atom_pair_sparse_bit_fingerprints(b, pairs, q); },
      [&](const Molecule& m) { return atom_pair_sparse_fingerprint(m, pairs, nullptr); });
  expect_as_single<fp::SparseCountFingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_atom_pair_sparse_count_fingerprints(b, pairs, q); },
      [&](const Molecule& m) { return atom_pair_sparse_count_fingerprint(m, pairs, nullptr); });
  // The single entry gives a larger output, so the lambda picks out its fingerprint. The return
  // type is spelled out because the early error return and the final value have different types.
  expect_as_single<fp::Fingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_layered_fingerprints(b, layered, q); },
      [&](const Molecule& m) -> Result<fp::Fingerprint, errors::LayeredFingerprintError> {
        QM_TRY(auto out, layered_fingerprint(m, layered));
        return out.fingerprint;
      });
  // Here the whole output is compared, not just the fingerprint inside it.
  expect_as_single<fp::LayeredFingerprintOutput>(
      batch, [&](const auto& b, const auto& q) { return batch_layered_fingerprints_with_output(b, layered, q); },
      [&](const Molecule& m) { return layered_fingerprint(m, layered); });
  expect_as_single<fp::Fingerprint>(
      batch, [&](const auto& b, const auto& q) { return batch_pattern_fingerprints(b, pattern, q); },
      [&](const Molecule& m) { return pattern_fingerprint(m, pattern); });
}

TEST(BatchFingerprints, GeneratorArgumentsGiveWhatTheParamsGive) {
  const MoleculeBatch batch = batch_of(k_texts);
  fp::MorganFingerprintParams params;
  // Both values are moved away from their defaults so that a setting lost in the split would show.
  // The ring flag must end up in the atom invariants and the atom list in the call arguments.
  params.generator.include_ring_membership = false;
  params.from_atoms = std::vector<std::uint32_t>{0, 1};
  const MorganGeneratorArguments arguments = morgan_generator_arguments_from_params(params);
  EXPECT_EQ(std::get<fp::ConnectivityAtomInvariants>(arguments.atom_invariants).include_ring_membership, false);
  EXPECT_EQ(arguments.call.from_atoms, params.from_atoms);
  // The same settings go in by two routes, once as one block and once split into generator,
  // invariants and call arguments, and must give equal lists.
  auto via_params = batch_morgan_fingerprints_from_params(batch, params, {});
  auto via_generator =
      batch_morgan_fingerprints(batch, params.generator, arguments.atom_invariants, std::nullopt, arguments.call, {});
  ASSERT_TRUE(via_params && via_generator);
  EXPECT_EQ(*via_params, *via_generator);
  // The bond invariants change the bits, so they are not silently dropped.
  auto without_bond_types = batch_morgan_fingerprints(batch, params.generator, std::nullopt,
                                                      fp::MorganBondInvariants{false, false}, arguments.call, {});
  ASSERT_TRUE(without_bond_types);
  EXPECT_NE(*without_bond_types, *via_params);
}

TEST(BatchFingerprints, EmptyAndAllFailedBatches) {
  const MoleculeBatch empty;
  // Nothing to do is a success with an empty list, not an error.
  auto none = batch_morgan_fingerprints_from_params(empty, {}, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  MoleculeBatch failed;
  // Earlier failures are not failures of this run. A batch made only of them succeeds and gives
  // three absent entries, one for each record.
  failed.records = {earlier_failure(0), earlier_failure(1), earlier_failure(2)};
  auto absent = batch_atom_pair_fingerprints(failed, {}, jobs(2));
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, (FingerprintList<fp::Fingerprint>(3)));
}

TEST(BatchFingerprints, FailedRecordsAreGatheredInRecordOrder) {
  // Records without prepared valence fail in preparation; the others are computed and dropped.
  MoleculeBatch batch;
  // Records 1 and 3 are read without sanitizing and so have no prepared valence; 0, 2 and 4 are
  // usable. All five share one text, so only the preparation differs.
  for (std::size_t i = 0; i < 5; ++i) batch.records.emplace_back(read("c1ccccc1C", i != 1 && i != 3));
  auto r = batch_morgan_fingerprints_from_params(batch, {}, jobs(3));
  // One failing record is enough to fail the whole call, and the three good fingerprints are not
  // returned.
  ASSERT_FALSE(r);
  const std::string message =
      "Morgan preparation failed: Fingerprint preparation requires a valid prepared valence assignment";
  EXPECT_EQ(r.error().errors, 2U);
  ASSERT_EQ(r.error().record_errors.size(), 2U);
  // With three workers the failures may be found in either order, yet the report must list record
  // 1 before record 3.
  EXPECT_EQ(r.error().record_errors[0].index, 1U);
  EXPECT_EQ(r.error().record_errors[1].index, 3U);
  EXPECT_EQ(r.error().record_errors[0].operation, "batch.morgan_fingerprint");
  EXPECT_EQ(r.error().record_errors[0].message_, message);
  EXPECT_TRUE(r.error().record_errors[0].source_->ref().is<errors::MorganReadError>());
  // The summary gives the number of failures but quotes only the first record, prefixed by its
  // operation.
  EXPECT_EQ(r.error().message(),
            "batch validation failed with 2 errors; first error at batch.morgan_fingerprint: " + message);

  auto pairs = batch_atom_pair_count_fingerprints(batch, {}, {});
  ASSERT_FALSE(pairs);
  // The second error is read here, which belongs to record 3, while the torsion check below reads
  // the first. The text differs from Morgan's only in the name of the kind at its start.
  EXPECT_EQ(pairs.error().record_errors[1].message_,
            "AtomPair preparation failed: Fingerprint preparation requires a valid prepared valence assignment");
  auto torsions = batch_topological_torsion_fingerprints(batch, {}, {});
  ASSERT_FALSE(torsions);
  EXPECT_EQ(torsions.error().record_errors[0].operation, "batch.topological_torsion_fingerprint");
  EXPECT_EQ(torsions.error().record_errors[0].message_,
            "Topological Torsion preparation failed: Fingerprint preparation requires a valid prepared valence "
            "assignment");
}

TEST(BatchFingerprints, MorganSizeZeroFailsEveryRecord) {
  const MoleculeBatch batch = batch_of({"CC", "CCO", "c1ccccc1"});
  fp::MorganFingerprintParams params;
  // A zero size is found only when each molecule is generated, so three records give three errors.
  // The atom-pair entry refuses the same setting once for the whole run.
  params.generator.fp_size = 0;
  auto plain = batch_morgan_fingerprints_from_params(batch, params, {});
  auto with_output = batch_morgan_fingerprints_with_output_from_params(batch, params, true, {});
  ASSERT_FALSE(plain);
  ASSERT_FALSE(with_output);
  // Pointers let one loop check both entries, which must report the same messages at the same
  // indices.
  for (const BatchValidationError* e : {&plain.error(), &with_output.error()}) {
    ASSERT_EQ(e->record_errors.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(e->record_errors[i].index, i);
      EXPECT_EQ(e->record_errors[i].message_,
                "Morgan generation failed: Morgan fingerprint error: fingerprint requires n_bits > 0");
    }
  }
}

// The batch stores a bits-per-feature of 0 without the check a single-molecule generator makes, and
// a stored 0 records one id per environment: the fingerprints are those of 1, never empty.
TEST(BatchFingerprints, MorganBitsPerFeatureZeroBehavesAsOne) {
  const MoleculeBatch batch = batch_of({"CCO", "c1ccccc1O"});
  fp::MorganFingerprintParams zero;
  zero.generator.bits_per_feature = 0;
  // Left at its defaults, this is the reference; the comparison relies on the default being one
  // bit per feature.
  fp::MorganFingerprintParams one;
  auto with_zero = batch_morgan_fingerprints_from_params(batch, zero, {});
  auto with_one = batch_morgan_fingerprints_from_params(batch, one, {});
  ASSERT_TRUE(with_zero) << with_zero.error().message();
  ASSERT_TRUE(with_one);
  ASSERT_EQ(with_zero->size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE((*with_zero)[i] && (*with_one)[i]);
    EXPECT_EQ((*with_zero)[i]->on_bits(), (*with_one)[i]->on_bits());
    // Without this check, two empty fingerprints would also pass the comparison above.
    EXPECT_FALSE((*with_zero)[i]->on_bits().empty());
  }
  // The single-molecule entry refuses the same settings that the batch accepted, and this pins the
  // difference down.
  EXPECT_FALSE(morgan_fingerprint_from_params(std::get<Molecule>(batch.records[0]), zero, nullptr));
}

TEST(BatchFingerprints, AtomPairSettingsAreRefusedOnceBeforeTheRun) {
  struct Case {
    const char* what;
    // A plain function pointer, so the edits in the table must be lambdas without captures.
    void (*edit)(fp::AtomPairParams&);
    const char* message;  // empty: accepted
  };
  // Clearing the count bounds appears twice: it is refused while count simulation is on, as it is
  // by default, and accepted once simulation is turned off. The distance case is refused because
  // the minimum of 5 exceeds the maximum of 2.
  const Case cases[] = {
      {"size 0", [](fp::AtomPairParams& p) { p.fp_size = 0; },
       "invalid configuration: fingerprint requires n_bits > 0"},
      {"no bounds while simulating", [](fp::AtomPairParams& p) { p.count_bounds.clear(); },
       "invalid configuration: pre-condition violation: bad count bounds provided"},
      {"no bounds, no simulation",
       [](fp::AtomPairParams& p) {
         p.count_bounds.clear();
         p.count_simulation = false;
       },
       ""},
      {"distances",
       [](fp::AtomPairParams& p) {
         p.min_distance = 5;
         p.max_distance = 2;
       },
       "invalid configuration: pre-condition violation: bad distances provided"},
      {"no bits per feature", [](fp::AtomPairParams& p) { p.bits_per_feature = 0; },
       "invalid configuration: invalid fingerprint arguments: num_bits_per_feature must be greater than zero"},
  };
  const MoleculeBatch batch = batch_of({"CCO", "CCN", "CCC"});
  for (const Case& c : cases) {
    // Fresh settings for each case keep one edit from leaking into the next.
    fp::AtomPairFingerprintParams params;
    c.edit(params.generator);
    // The null pointer stands for an empty batch, which shows that bad settings are refused even
    // when there is no record to compute. The cast gives both list elements one type.
    for (const MoleculeBatch* b : {&batch, static_cast<const MoleculeBatch*>(nullptr)}) {
      const MoleculeBatch empty;
      // A bad worker count comes second: the settings are judged first.
      auto r = batch_atom_pair_fingerprints_with_output(b ? *b : empty, params, false, jobs(0));
      // Zero workers make the call fail in every case, so it is the operation name that tells
      // which check stopped it.
      ASSERT_FALSE(r) << c.what;
      ASSERT_EQ(r.error().record_errors.size(), 1U) << c.what;
      const BatchRecordError& e = r.error().record_errors[0];
      // Accepted settings get past the first check and then meet the bad worker count, which must
      // be the only error.
      if (*c.message == '\0') {
        EXPECT_EQ(e.operation, "n_jobs") << c.what;
        continue;
      }
      // Index 0 marks an error of the whole run here; with the empty batch there is no record 0 at
      // all.
      EXPECT_EQ(e.index, 0U);
      EXPECT_EQ(e.operation, "batch.atom_pair_fingerprint_with_output") << c.what;
      EXPECT_EQ(e.message_, c.message) << c.what;
      EXPECT_TRUE(e.source_->ref().is<errors::FingerprintError>()) << c.what;
    }
  }
}

TEST(BatchFingerprints, LayeredFailuresShowTheirOwnText) {
  const MoleculeBatch batch = batch_of({"CCO"});
  fp::LayeredFingerprintParams params;
  // A minimum path of 5 above a maximum of 2 cannot be satisfied, so both the batch and the single
  // entry must fail.
  params.min_path = 5;
  params.max_path = 2;
  auto r = batch_layered_fingerprints(batch, params, {});
  ASSERT_FALSE(r);
  auto single = layered_fingerprint(std::get<Molecule>(batch.records[0]), params);
  ASSERT_FALSE(single);
  EXPECT_EQ(r.error().record_errors[0].operation, "batch.layered_fingerprint");
  // The record carries the single entry's message unchanged, with no kind name added in front,
  // unlike the "Morgan preparation failed" style of the other kinds. The search for "Layered"
  // below guards against such a prefix.
  EXPECT_EQ(r.error().record_errors[0].message_, single.error().message());
  EXPECT_EQ(r.error().record_errors[0].message_.find("Layered"), std::string::npos);
}

TEST(BatchFingerprints, WithOutputCollectsFourTablesOrNone) {
  MoleculeBatch batch = batch_of({"CCO", "c1ccccc1N"});
  // The failed record checks that absent entries also hold for the richer items, whether or not
  // tables are collected.
  batch.records.emplace_back(earlier_failure(2));
  const fp::MorganFingerprintParams morgan;
  const fp::AtomPairFingerprintParams pairs;
  for (bool collect : {false, true}) {
    auto m = batch_morgan_fingerprints_with_output_from_params(batch, morgan, collect, jobs(2));
    auto a = batch_atom_pair_fingerprints_with_output(batch, pairs, collect, jobs(2));
    ASSERT_TRUE(m && a);
    ASSERT_EQ(m->size(), 3U);
    EXPECT_FALSE((*m)[2] || (*a)[2]);
    for (std::size_t i = 0; i < 2; ++i) {
      const Molecule& molecule = std::get<Molecule>(batch.records[i]);
      // Both kinds give the same item type, so one loop can check them; the text beside each is
      // the kind name it must carry.
      for (const auto& [item, kind] : {std::pair{&*(*m)[i], "Morgan"}, std::pair{&*(*a)[i], "AtomPair"}}) {
        EXPECT_EQ(item->kind_name, kind);
        ASSERT_EQ(item->additional_output.has_value(), collect);
        // Without collection the item has no tables to read, and the dereference below must not be
        // reached.
        if (!collect) continue;
        const fp::FingerprintAdditionalOutput& out = *item->additional_output;
        // Four tables are collected, and the bit paths are not one of them.
        EXPECT_FALSE(out.bit_paths);
        ASSERT_TRUE(out.bit_info_map && out.atoms_per_bit && out.atom_counts && out.atom_to_bits);
        // The counts have one entry for each atom of this molecule, so a table from another record
        // with a different atom count would be noticed.
        EXPECT_EQ(out.atom_counts->size(), molecule.topology().atom_count());
        // This passes when at least one of the two tables has an entry.
        EXPECT_FALSE(out.bit_info_map->empty() && out.atoms_per_bit->empty());
      }
      // The fingerprint is the plain one, and the tables are those a single run fills.
      fp::FingerprintAdditionalOutput single;
      // Making a table present is how the caller asks for it. The same four are requested as in
      // the batch, with the bit paths left absent, because the comparison below covers the whole
      // structure.
      single.bit_info_map.emplace();
      single.atoms_per_bit.emplace();
      single.atom_counts.emplace();
      single.atom_to_bits.emplace();
      // When nothing is collected the single run gets a null pointer, and the fingerprint must be
      // the same either way.
      auto plain = morgan_fingerprint_from_params(molecule, morgan, collect ? &single : nullptr);
      ASSERT_TRUE(plain);
      EXPECT_EQ((*m)[i]->fingerprint, *plain);
      if (collect) {
        EXPECT_EQ(*(*m)[i]->additional_output, single);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::facade::batch_fingerprints_test
