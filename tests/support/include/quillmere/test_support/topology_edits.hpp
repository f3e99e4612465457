// Changes to a test's own topology beyond single-row edits: rows opened whole and groups appended.
// Rows that no longer make a topology fail the test; a fixture has to be a molecule.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "quillmere/model/topology.hpp"

namespace quillmere::test_support {

/// Runs `edit` on the rows of `t` and puts them back as its topology.
template <class Edit>
void edit_rows(model::Topology& t, Edit&& edit) {
  model::TopologyEdit rows(std::move(t));
  std::forward<Edit>(edit)(rows);
  auto made = std::move(rows).commit();
  ASSERT_TRUE(made) << made.error().message();
  t = *std::move(made);
}

inline void add_stereo_group(model::Topology& t, model::StereoGroup group) {
  edit_rows(t, [&](model::TopologyEdit& rows) { rows.stereo_groups().push_back(std::move(group)); });
}

inline void add_substance_group(model::Topology& t, model::SubstanceGroup group) {
  edit_rows(t, [&](model::TopologyEdit& rows) { rows.substance_groups().push_back(std::move(group)); });
}

}  // namespace quillmere::test_support
