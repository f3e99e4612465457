// Tests of the whole reading road after parsing: which step a failure is reported from, and the
// conformer rules.
#include "quillmere/core/reading/read_pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using test_support::parsed;

// Both kinds of conformer, as a reader of drawings and 3D points might leave them.
ReadRecord with_both_conformers(std::string_view smiles, bool with_order) {
  // Both conformers need one point per atom, so the atom count is taken from the parsed record
  // first.
  ReadRecord record = parsed(smiles);
  const std::uint64_t n = record.topology.atom_count();
  model::Conformer2D flat{.id = 0, .coords = std::vector<model::Point2D>(n), .props = {}};
  model::Conformer3D solid{.id = 1, .coords = std::vector<model::Point3D>(n), .is_3d = true, .props = {}};
  // Atoms sit 1.5 apart along the x axis, so no two share a point: atom 2 lies at 3.0 in both
  // conformers.
  for (std::uint64_t k = 0; k < n; ++k) {
    flat.coords[k] = {1.5 * static_cast<double>(k), 0.0};
    solid.coords[k] = {1.5 * static_cast<double>(k), 0.0, 0.0};
  }
  record.coordinates.conformers_2d.push_back(std::move(flat));
  record.coordinates.conformers_3d.push_back(std::move(solid));
  // Without this list the record holds a 2D and a 3D conformer but nothing that says which came
  // first, which is what the failing FirstStored rows rely on.
  if (with_order)
    record.coordinates.source_conformer_order =
        std::vector<model::CoordinateDimension>{model::CoordinateDimension::TwoD, model::CoordinateDimension::ThreeD};
  return record;
}

// Names the step by the type of error the variant holds, so the table can compare plain strings.
// The last branch takes every type not tested before it: a new error alternative would come out as
// "Property" until it gets a branch of its own.
std::string failing_step(const ReadFinishingError& e) {
  return std::visit(
      [](const auto& inner) -> std::string {
        using E = std::decay_t<decltype(inner)>;
        if constexpr (std::is_same_v<E, errors::HydrogenError>)
          return "Hydrogen";
        else if constexpr (std::is_same_v<E, errors::SanitizeError>)
          return "Sanitize";
        else if constexpr (std::is_same_v<E, errors::SmilesStereoError>) {
          // A stereo error is split further, because the conformer choice fails inside the stereo
          // step and must be told apart from other stereo failures.
          return inner.template get_if<errors::SmilesStereoError::Coordinates>() ? "StereoCoordinates" : "Stereo";
        } else
          return "Property";
      },
      e.step);
}

TEST(FinishReadRecord, FailingStepAndConformerRule) {
  struct Case {
    std::string_view smiles;
    bool sanitize, remove_hydrogens, with_order;
    StereoConformerRule rule;
    std::string_view step;  // empty: finished
  };
  constexpr auto first = StereoConformerRule::FirstStored;
  constexpr auto given = StereoConformerRule::Given;
  // The central carbon of C(C)(C)(C)(C)C has five neighbours, one too many. With hydrogen removal
  // on, that step reports it; with sanitizing alone, sanitizing does; with both off nothing
  // objects and the record is finished.
  const Case cases[] = {
      // Both kinds without their source order: no first conformer can be named.
      {"CCO", true, true, false, first, "StereoCoordinates"},
      {"CCO", true, false, false, first, "StereoCoordinates"},
      {"CCO", false, false, false, first, "StereoCoordinates"},
      {"CCO", true, true, true, first, ""},
      {"CCO", true, true, false, given, ""},
      // The steps run before the choice, so their failure is the one reported.
      {"C(C)(C)(C)(C)C", true, true, false, first, "Hydrogen"},
      {"C(C)(C)(C)(C)C", true, false, false, first, "Sanitize"},
      {"C(C)(C)(C)(C)C", false, false, true, first, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + " sanitize=" + std::to_string(c.sanitize) +
                 " remove_hydrogens=" + std::to_string(c.remove_hydrogens) + " order=" + std::to_string(c.with_order));
    // No conformer is named in any row. Under the Given rule that is accepted even without a
    // source order, since nothing has to be chosen from the stored ones.
    auto finished = finish_read_record(with_both_conformers(c.smiles, c.with_order),
                                       ReadFinishing{.sanitize = c.sanitize,
                                                     .remove_hydrogens = c.remove_hydrogens,
                                                     .conformer_rule = c.rule,
                                                     .given_conformer = std::nullopt});
    if (c.step.empty()) {
      ASSERT_TRUE(finished) << finished.error().step.index();
      EXPECT_EQ(finished->coordinates.conformers_2d.size(), 1u);
      EXPECT_EQ(finished->coordinates.conformers_3d.size(), 1u);
      // Valence rows and the stereo mark are expected only if sanitizing or hydrogen removal was
      // asked for; the last row, with both off, must finish without either.
      EXPECT_EQ(finished->derived.valence.has_value(), c.sanitize || c.remove_hydrogens);
      EXPECT_EQ(finished->props.get("_StereochemDone") != nullptr, c.sanitize || c.remove_hydrogens);
    } else {
      ASSERT_FALSE(finished);
      EXPECT_EQ(failing_step(finished.error()), c.step);
    }
  }
}

}  // namespace
}  // namespace quillmere::core
