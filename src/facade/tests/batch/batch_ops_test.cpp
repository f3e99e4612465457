// Batch operations: SMILES lists in both error modes and on any pool, the transforms record by
// record, selections and the output lists (texts and bounds matrices).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/facade/batch/batch.hpp"
#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"

namespace quillmere::facade {
namespace {

// The text at index 2 is the one that does not parse. The tests below rely on that place and on
// the four molecules around it, so a changed order or an added entry shifts their expected indices
// and counts.
const std::vector<std::string> k_texts = {"CCO", "c1ccccc1", "not a smiles", "C[C@H](N)O", "O=C=O"};

// Leaving out the argument passes no job count at all, the case the first test names shared. It
// differs from 0, which is refused.
BatchParams keep(std::optional<std::uint64_t> n_jobs = std::nullopt) {
  return BatchParams{.n_jobs = n_jobs, .errors = BatchErrorMode::Keep, .progress_bar = std::nullopt};
}

// Flattens a batch into one string per record, so that two batches compare as plain vectors. A
// failure keeps its place as operation and index, for example "batch.from_smiles_list@2".
std::vector<std::string> smiles_of(const MoleculeBatch& batch) {
  std::vector<std::string> out;
  for (const BatchRecord& r : batch.records) {
    if (const auto* m = std::get_if<Molecule>(&r)) {
      out.push_back(*molecule_to_smiles(*m));
    } else {
      const auto& e = std::get<BatchRecordError>(r);
      out.push_back(std::string(e.operation) + "@" + std::to_string(e.index));
    }
  }
  return out;
}

TEST(BatchFromSmiles, ModesAndPools) {
  // Default parameters raise: one text that does not parse fails the whole call, although four of
  // the five would give molecules.
  auto raised = batch_from_smiles_list(k_texts, {}, BatchParams{});
  ASSERT_FALSE(raised);
  const auto parse_error = molecule_from_smiles("not a smiles", {});
  ASSERT_FALSE(parse_error);
  // The batch message is the count, the operation id and then the single parser's own message.
  // Taking that last part from a direct call keeps the test free of the parser's wording.
  EXPECT_EQ(raised.error().message(), "batch validation failed with 1 errors; first error at batch.from_smiles_list: " +
                                          parse_error.error().message());
  ASSERT_EQ(raised.error().record_errors.size(), 1U);
  EXPECT_EQ(raised.error().record_errors[0].index, 2U);
  // The typed error survives as the source, so a caller can still tell what kind of failure lies
  // behind the text.
  EXPECT_TRUE(raised.error().record_errors[0].source_->ref().is<errors::SmilesError>());

  // One worker, more workers than there are texts, and no count given. Records must come out in
  // input order whichever worker finishes first.
  auto one = batch_from_smiles_list(k_texts, {}, keep(1));
  auto eight = batch_from_smiles_list(k_texts, {}, keep(8));
  auto shared = batch_from_smiles_list(k_texts, {}, keep());
  ASSERT_TRUE(one && eight && shared);
  EXPECT_EQ(smiles_of(*one),
            (std::vector<std::string>{"CCO", "c1ccccc1", "batch.from_smiles_list@2", "C[C@H](N)O", "O=C=O"}));
  EXPECT_EQ(smiles_of(*one), smiles_of(*eight));
  EXPECT_EQ(smiles_of(*one), smiles_of(*shared));
  EXPECT_EQ(one->valid_count(), 4U);
  EXPECT_FALSE(one->n_jobs);  // construction keeps no settings

  // No records means no failures, so an empty list succeeds even in the mode that raises.
  auto empty = batch_from_smiles_list({}, {}, BatchParams{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
}

TEST(BatchFromSmiles, ZeroJobsFailsInBothModes) {
  // A zero job count belongs to the call and not to a record, so Keep has no entry to hold it in
  // and fails just as Raise does.
  for (BatchErrorMode mode : {BatchErrorMode::Raise, BatchErrorMode::Keep}) {
    auto r = batch_from_smiles_list(k_texts, {}, BatchParams{.n_jobs = 0, .errors = mode, .progress_bar = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "batch validation failed with 1 errors; first error at n_jobs: n_jobs must be >= 1");
  }
}

TEST(BatchTransforms, RecordByRecordAsTheSingleMoleculeOperation) {
  auto batch = batch_from_smiles_list(k_texts, {}, keep());
  ASSERT_TRUE(batch);
  // The batch's settings differ on purpose from those of the call below, 3 jobs against 2 and
  // false against unset, so the checks at the end can tell which pair the result carries.
  batch->n_jobs = 3;
  batch->progress_bar = false;
  auto kekulized = batch_with_kekulized_bonds(*batch, {}, keep(2));
  ASSERT_TRUE(kekulized);
  ASSERT_EQ(kekulized->records.size(), batch->records.size());
  // Record i of the result answers to record i of the source, failures included. The size check
  // above makes the shared index valid.
  for (std::size_t i = 0; i < batch->records.size(); ++i) {
    const auto* m = std::get_if<Molecule>(&batch->records[i]);
    if (m == nullptr) {
      // Carried over as it was: the id of the operation that failed, not this one's.
      EXPECT_EQ(std::get<BatchRecordError>(kekulized->records[i]).operation, "batch.from_smiles_list");
      continue;
    }
    auto single = with_kekulized_bonds_with_params(*m, {});
    ASSERT_TRUE(single);
    EXPECT_EQ(
        *molecule_to_smiles(std::get<Molecule>(kekulized->records[i]), smiles::SmilesWriteParams{.do_kekule = true}),
        *molecule_to_smiles(*single, smiles::SmilesWriteParams{.do_kekule = true}));
  }
  EXPECT_EQ(kekulized->n_jobs, 3U);  // the source's settings, not the call's
  EXPECT_EQ(kekulized->progress_bar, false);
  auto raised = batch_with_hydrogens(*batch, {}, BatchParams{});
  ASSERT_FALSE(raised);  // the carried-over failure counts in RAISE mode
  EXPECT_EQ(raised.error().record_errors.at(0).index, 2U);
  // The batch itself holds 3 jobs here, yet the call's 0 is refused: a good setting on the batch
  // does not stand in for a bad one in the call.
  auto zero = batch_sanitize(*batch, core::SanitizeOperations::k_all,
                             BatchParams{.n_jobs = 0, .errors = BatchErrorMode::Keep, .progress_bar = std::nullopt});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().record_errors.at(0).operation, "n_jobs");
}

TEST(BatchTransforms, AFailureHereGetsThisOperationsId) {
  const std::vector<std::string> texts = {"CCO", "c1cccc1"};
  // Five aromatic carbons cannot be paired into double bonds. With sanitizing switched off the
  // ring still becomes a molecule, so its failure first appears in batch_sanitize and must carry
  // that operation's id.
  smiles::SmilesParseParams unsanitized;
  unsanitized.sanitize = false;
  auto batch = batch_from_smiles_list(texts, unsanitized, keep());
  ASSERT_TRUE(batch);
  auto sanitized = batch_sanitize(*batch, core::SanitizeOperations::k_all, keep());
  ASSERT_TRUE(sanitized);
  ASSERT_TRUE(std::holds_alternative<Molecule>(sanitized->records[0]));
  const auto& failed = std::get<BatchRecordError>(sanitized->records[1]);
  EXPECT_EQ(failed.index, 1U);
  EXPECT_EQ(failed.operation, "batch.sanitize");
  auto single = sanitize_with_params(std::get<Molecule>(batch->records[1]), core::SanitizeOperations::all());
  ASSERT_FALSE(single);
  // The batch adds no prefix of its own to a record's message; it equals what the single-molecule
  // call reports.
  EXPECT_EQ(failed.message_, single.error().message());
  EXPECT_TRUE(failed.source_->ref().is<errors::OperationError>());
}

TEST(BatchSelection, CopiesShareStateAndKeepSettings) {
  auto batch = batch_from_smiles_list(k_texts, {}, keep());
  ASSERT_TRUE(batch);
  batch->n_jobs = 4;
  // A record picked twice and a failed record, to show that duplicates are allowed and that an
  // error entry can be selected like a molecule.
  const std::vector<std::size_t> picks = {0, 0, 2};
  auto picked = select_batch_records(*batch, picks);
  ASSERT_TRUE(picked);
  // Equal addresses, not just equal values: both picks refer to one topology object.
  EXPECT_EQ(&std::get<Molecule>(picked->records[0]).topology(), &std::get<Molecule>(picked->records[1]).topology());
  EXPECT_EQ(std::get<BatchRecordError>(picked->records[2]).index, 2U);
  EXPECT_EQ(picked->n_jobs, 4U);
  // The selection takes no parameters, so the job count it checks is the one stored on the batch.
  batch->n_jobs = 0;
  EXPECT_FALSE(select_batch_records(*batch, picks));
}

TEST(BatchLists, NoneForEarlierFailuresAndAllOrNothing) {
  auto batch = batch_from_smiles_list(k_texts, {}, keep());
  ASSERT_TRUE(batch);
  // The record that failed earlier becomes an empty optional at its place and does not fail this
  // call, so the list stays aligned with the batch.
  auto texts = batch_to_smiles_list(*batch, {}, {});
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (TextList{"CCO", "c1ccccc1", std::nullopt, "C[C@H](N)O", "O=C=O"}));
  auto svgs = batch_to_svg_list(*batch, 0, 100, BatchQueryParams{.n_jobs = 2, .progress_bar = std::nullopt});
  ASSERT_FALSE(svgs);  // every molecule fails to draw at size 0, and all are listed
  // The record that had already failed is not counted again. The molecules stand at 0, 1, 3 and 4,
  // so the fourth error listed has index 4.
  EXPECT_EQ(svgs.error().errors, 4U);
  EXPECT_EQ(svgs.error().record_errors[0].operation, "batch.to_svg");
  EXPECT_EQ(svgs.error().record_errors[3].index, 4U);
  auto drawn = batch_to_svg_list(*batch, 120, 100, {});
  ASSERT_TRUE(drawn);
  EXPECT_FALSE((*drawn)[2]);
  // Searching backwards from position 0 can match only there, which makes this a test of how the
  // text starts.
  EXPECT_EQ((*drawn)[0]->rfind("<?xml", 0), 0U);
}

TEST(BatchLists, BoundsMatricesPerMoleculeAndNoneForEarlierFailures) {
  auto batch = batch_from_smiles_list(k_texts, {}, keep());
  ASSERT_TRUE(batch);
  // Both the unset job count and a pool of three must give the matrices of the direct call on each
  // molecule's topology.
  for (const std::optional<std::uint64_t> n_jobs : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(3)}) {
    auto matrices = batch_dg_bounds_matrix_list(*batch, BatchQueryParams{.n_jobs = n_jobs, .progress_bar = false});
    ASSERT_TRUE(matrices) << matrices.error().message();
    ASSERT_EQ(matrices->size(), k_texts.size());
    for (std::size_t i = 0; i < k_texts.size(); ++i) {
      const auto* molecule = std::get_if<Molecule>(&batch->records[i]);
      if (molecule == nullptr) {
        EXPECT_FALSE((*matrices)[i]) << i;
        continue;
      }
      auto single = conformer::dg_bounds_matrix(molecule->topology());
      ASSERT_TRUE(single && (*matrices)[i]);
      EXPECT_EQ(*(*matrices)[i], *single) << k_texts[i];
      for (const auto& row : *(*matrices)[i]) EXPECT_EQ(row.size(), (*matrices)[i]->size());  // square
    }
  }

  // A molecule the bounds refuse (no atoms) fails the whole call under this operation's id.
  auto with_empty = batch_from_smiles_list(std::vector<std::string>{"CC", ""}, {}, keep());
  ASSERT_TRUE(with_empty);
  // The second record is a molecule and not a parse failure, so the refusal below comes from the
  // bounds step.
  ASSERT_TRUE(std::holds_alternative<Molecule>(with_empty->records[1]));
  auto refused = batch_dg_bounds_matrix_list(*with_empty, {});
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().record_errors.size(), 1U);
  EXPECT_EQ(refused.error().record_errors[0].operation, "batch.dg_bounds_matrix");
  EXPECT_EQ(refused.error().record_errors[0].index, 1U);

  auto zero = batch_dg_bounds_matrix_list(*batch, BatchQueryParams{.n_jobs = 0, .progress_bar = std::nullopt});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().record_errors[0].operation, "n_jobs");
  // A batch without records gives an empty list and no error.
  auto empty = batch_dg_bounds_matrix_list(MoleculeBatch{}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace quillmere::facade
