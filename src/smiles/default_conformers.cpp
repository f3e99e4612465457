// Default conformers: the id walk over a coordinate block.
#include "quillmere/smiles/default_conformers.hpp"

#include <string>

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using types::CoordinateDimension;

SmilesWriteError missing_id(std::uint64_t id) {
  return SmilesWriteError::Model{"Can't find conformation with ID: " + std::to_string(id)};
}

SmilesWriteError order_mismatch() {
  return SmilesWriteError::Coordinates{errors::CoordinatesError::MissingSourceConformerOrder{}};
}

// Gives the position, not the id. Of two rows with the same id the first is found, so a 2D list
// with ids {0, 0} fails later, at id 1.
template <class List>
std::optional<std::size_t> first_with_id(const List& list, std::uint64_t id) {
  for (std::size_t k = 0; k < list.size(); ++k)
    if (list[k].id == id) return k;
  return std::nullopt;
}

// The `is_3d` flag decides, not the list: an unflagged row of the 3D list competes for `flat` with
// the 2D rows. The first one offered stays, so calling in id order lets the lowest id win.
void take(StereoConformerChoice& choice, const model::CoordinateBlock& block, CoordinateDimension collection,
          std::size_t position) {
  if (collection == CoordinateDimension::TwoD) {
    if (!choice.flat) choice.flat = ConformerRef{collection, position, block.conformers_2d[position].id};
    return;
  }
  const model::Conformer3D& c = block.conformers_3d[position];
  if (c.is_3d) {
    choice.three_d = ConformerRef{collection, position, c.id};
  } else if (!choice.flat) {
    choice.flat = ConformerRef{collection, position, c.id};
  }
}

}  // namespace

Result<StereoConformerChoice, SmilesWriteError> find_default_conformers(const model::CoordinateBlock& block) {
  StereoConformerChoice choice;
  const auto& two = block.conformers_2d;
  const auto& three = block.conformers_3d;
  const std::size_t total = two.size() + three.size();
  if (total == 0) return choice;

  if (!block.source_conformer_order) {
    if (!two.empty() && !three.empty()) return fail(order_mismatch());
    if (!three.empty()) {
      // Ids beyond the first flagged row are not checked. With ids {1, 0} flagged {true, false},
      // id 0 sets `flat` from position 1, then id 1 sets `three_d` from position 0.
      for (std::uint64_t id = 0; !choice.three_d && id < three.size(); ++id) {
        const auto k = first_with_id(three, id);
        if (!k) return fail(missing_id(id));
        take(choice, block, CoordinateDimension::ThreeD, *k);
      }
      return choice;
    }
    for (std::uint64_t id = 0; id < two.size(); ++id) {  // every id is checked, not only id 0
      const auto k = first_with_id(two, id);
      if (!k) return fail(missing_id(id));
      if (id == 0) take(choice, block, CoordinateDimension::TwoD, *k);
    }
    return choice;
  }

  const auto& order = *block.source_conformer_order;
  for (std::uint64_t id = 0; !choice.three_d && id < total; ++id) {
    // Both counters restart for each id, as the n-th marker of a kind stands for the n-th row of
    // that list. With order {3D, 2D, 3D}, 3D ids {2, 0} and 2D ids {1}, id 0 is found at the third
    // marker, as 3D position 1.
    std::size_t next_two = 0, next_three = 0;
    bool found = false;
    for (CoordinateDimension marker : order) {
      const bool is_two = marker == CoordinateDimension::TwoD;
      std::size_t& next = is_two ? next_two : next_three;
      if (next >= (is_two ? two.size() : three.size())) return fail(order_mismatch());
      const std::size_t k = next++;
      if ((is_two ? two[k].id : three[k].id) != id) continue;
      take(choice, block, marker, k);
      found = true;
      break;
    }
    if (found) continue;
    // Rows the order did not reach might hold the id, so this is reported as a mismatch, not as a
    // missing id.
    if (next_two < two.size() || next_three < three.size()) return fail(order_mismatch());
    return fail(missing_id(id));
  }
  return choice;
}

}  // namespace quillmere::smiles
