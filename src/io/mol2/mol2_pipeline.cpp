// The Mol2 reading pipeline: text, charges, topology, then the chemistry stages in their fixed order,
// each failure named by its stage.
#include <type_traits>
#include <variant>

#include "mol/mol_stereo.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/io/mol2.hpp"
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::io {

namespace {

using errors::Mol2PostError;
using errors::Mol2StageError;
using errors::MolecularIoError;

// Takes the error by value and moves it into the box, so callers hand over an rvalue such as
// `std::move(r).error()`, and E is deduced from it.
template <class E>
errors::Box<E> boxed_stage_error(E e) {
  return errors::Box<E>(std::move(e));
}

// The stage name is passed on as a view, and the callers here pass string literals. A name built
// at run time would have to outlive this call.
MolecularIoError stage_failed(std::string_view stage, Mol2StageError e) {
  return MolecularIoError::Mol2Post{Mol2PostError{.stage = stage, .source_ = std::move(e)}};
}

// Every sanitize operation but the organometallic clean-up.
constexpr std::uint32_t k_mol2_sanitize_bits = 0xbff;

// Takes the topology over and gives back the sanitized one. Two things can fail, bits that
// `from_bits` refuses and the sanitizing itself, and both are reported under the caller's stage
// name. That lets one operation run twice under two names, as the clean-up does in
// `finish_mol2_record`.
Result<model::Topology, MolecularIoError> sanitize_stage(std::string_view stage, model::Topology topology,
                                                         std::uint32_t bits) {
  auto operations = core::SanitizeOperations::from_bits(bits);
  if (!operations)
    return fail(stage_failed(stage, Mol2StageError::Sanitize{boxed_stage_error(std::move(operations).error())}));
  auto sanitized = core::sanitize_topology(std::move(topology), *operations);
  if (!sanitized)
    return fail(stage_failed(stage, Mol2StageError::Sanitize{boxed_stage_error(std::move(sanitized).error())}));
  return std::move(sanitized->topology);
}

// The closing step's failures under the names of their stages.
MolecularIoError closing_failed(core::ClosingStereoError e) {
  return std::visit(
      [](auto&& inner) -> MolecularIoError {
        using E = std::decay_t<decltype(inner)>;
        // The decayed type drops the reference, so that the comparisons match the plain error
        // types. Whatever is not named here lands in the last branch as a property failure under
        // "StereoMetadata", so a new kind of closing error needs its own branch to get its own
        // stage name.
        if constexpr (std::is_same_v<E, errors::ValenceError>)
          return stage_failed("PropertyCache", Mol2StageError::Valence{boxed_stage_error(std::move(inner))});
        else if constexpr (std::is_same_v<E, errors::RingError>)
          return stage_failed("Rings", Mol2StageError::Ring{boxed_stage_error(std::move(inner))});
        else if constexpr (std::is_same_v<E, errors::StereoPerceptionError>)
          return stage_failed("LegacyStereo", Mol2StageError::StereoPerception{boxed_stage_error(std::move(inner))});
        else
          return stage_failed("StereoMetadata", Mol2StageError::MoleculeProperty{std::move(inner)});
      },
      std::move(e));
}

}  // namespace

// Reads the first molecule of the text. Failures up to the built topology come back as Mol2Read or
// NoRecord; those after it come from `finish_mol2_record` and carry a stage name.
Result<core::ReadRecord, MolecularIoError> read_mol2_molecule(std::string_view text, const Mol2ReadParams& params) {
  // A mark an editor put before the first header would hide it, and the text would read as none.
  text = without_byte_order_mark(text);
  const auto read_failed = [](Mol2ReadError e) { return MolecularIoError::Mol2Read{std::move(e)}; };
  auto parsed = parse_mol2_text(text);
  if (!parsed) return fail(read_failed(std::move(parsed).error()));
  // The value is an offset into `text` as it stands after the mark was taken off, so both calls
  // must see the same view. With this section present the charges are read before the aromatic
  // bonds are localized, and `cleanup_substructures` has no effect.
  if (parsed->unity_atom_attr) {
    if (auto r = read_mol2_formal_charges(text, *parsed->unity_atom_attr, *parsed); !r)
      return fail(read_failed(std::move(r).error()));
    if (auto r = localize_mol2_aromatic_bonds(*parsed); !r) return fail(read_failed(std::move(r).error()));
  } else {
    if (params.cleanup_substructures) {
      auto cleaned = cleanup_mol2_substructures(*parsed);
      if (!cleaned) return fail(read_failed(std::move(cleaned).error()));
      // The clean-up has three outcomes: an error, false, which ends the read as no record, and
      // true, which lets it go on.
      if (!*cleaned) return fail(MolecularIoError::NoRecord{"MOL2"});
    }
    if (auto r = localize_mol2_aromatic_bonds(*parsed); !r) return fail(read_failed(std::move(r).error()));
    // Without stated charges the order is turned round: the guess works on bonds that have already
    // been localized.
    if (auto r = guess_mol2_formal_charges(*parsed); !r) return fail(read_failed(std::move(r).error()));
  }
  core::ReadRecord record;
  record.name = std::move(parsed->name);
  // Must come before `build_mol2_topology`, which takes the whole parse result over. The name
  // above is likewise taken out first.
  if (auto r = record.props.insert(types::PropertyText(model::keys::k_tripos_charge_type),
                                   model::PropertyValue::of_string(types::PropertyText(parsed->charge_type)));
      !r) {
    return fail(read_failed(Mol2ReadError::MoleculeProperty{std::move(r).error()}));
  }
  auto built = build_mol2_topology(std::move(*parsed));
  if (!built) return fail(read_failed(std::move(built).error()));
  record.topology = std::move(built->topology);
  record.coordinates = std::move(built->coordinates);
  return finish_mol2_record(std::move(record), params);
}

// Runs the stages on a record that already has its topology and coordinates. A record without a
// name leaves with an empty one.
Result<core::ReadRecord, MolecularIoError> finish_mol2_record(core::ReadRecord record, const Mol2ReadParams& params) {
  core::ReadRecord out;
  out.name = record.name.value_or(std::string());
  out.props = std::move(record.props);
  out.coordinates = std::move(record.coordinates);
  // The topology lives in a local because each stage consumes it and gives a new one back.
  // `out.topology` is set just before each successful return.
  model::Topology topology = std::move(record.topology);
  {
    // The valence rows describe the topology as it is here, so they stay inside this block and are
    // gone before later stages change it. Tagging reads the 3D conformers while the hydrogens and
    // their positions are still present.
    auto rows = core::assign_valences(core::ValenceGraph(topology), true);
    if (!rows)
      return fail(stage_failed("Valence", Mol2StageError::Valence{boxed_stage_error(std::move(rows).error())}));
    auto tagged = core::assign_chiral_tags_from_structure(topology, out.coordinates.conformers_3d, *rows, -1, true);
    if (!tagged)
      return fail(
          stage_failed("StructureStereo", Mol2StageError::Stereo{boxed_stage_error(std::move(tagged).error())}));
    topology = std::move(tagged->topology);
  }
  // Leaves with the chiral tags set but nothing more: `remove_hydrogens` is ignored, bond stereo
  // is not detected, and `out.derived` keeps its initial state.
  if (!params.sanitize) {
    out.topology = std::move(topology);
    return out;
  }

  QM_TRY(topology,
         sanitize_stage("Cleanup", std::move(topology), static_cast<std::uint32_t>(errors::SanitizeStage::Cleanup)));
  // Captures by reference, so it works on the topology and coordinates as they are when it is
  // called, not as they are here. The two branches below call it at different points.
  const auto bond_stereo = [&]() -> Result<void, MolecularIoError> {
    if (auto detected = detail::detect_molfile_bond_stereo(topology, out.coordinates, out.props); !detected)
      return fail(
          stage_failed("BondStereo", Mol2StageError::MolPost{boxed_stage_error(errors::SGroupPropertyError(
                                         errors::SGroupPropertyError::Processing{std::move(detected).error()}))}));
    return {};
  };
  if (params.remove_hydrogens) {
    QM_TRY(topology, sanitize_stage("CleanupBeforeHydrogens", std::move(topology),
                                    static_cast<std::uint32_t>(errors::SanitizeStage::Cleanup)));
    // Has to precede the removal, since afterwards the hydrogens are gone from both the topology
    // and the coordinates.
    QM_TRY_VOID(bond_stereo());
    core::RemoveHsParams removal;
    // Sanitizing is left to the full pass below, so that its failure is named "Sanitize" and not
    // "RemoveHydrogens".
    removal.sanitize = false;
    // Topology, coordinates and properties go in together, so that they still describe the same
    // atoms afterwards. Until the three assignments below put them back, the locals are moved from
    // and must not be read.
    auto removed = core::remove_hydrogens_with_coordinates(std::move(topology), std::move(out.coordinates),
                                                           std::move(out.props), removal, std::nullopt);
    if (!removed)
      return fail(
          stage_failed("RemoveHydrogens", Mol2StageError::Hydrogen{boxed_stage_error(std::move(removed).error())}));
    topology = std::move(removed->topology);
    out.coordinates = std::move(removed->coordinates);
    out.props = std::move(removed->properties);
    QM_TRY(topology, sanitize_stage("Sanitize", std::move(topology), k_mol2_sanitize_bits));
  } else {
    QM_TRY(topology, sanitize_stage("Sanitize", std::move(topology), k_mol2_sanitize_bits));
    QM_TRY_VOID(bond_stereo());
  }
  // The closing step gets the topology by move, along with the record's own properties, valence
  // and rings. An error here is turned into a stage name by `closing_failed`.
  auto closed = core::close_read_stereo(
      std::move(topology), out.props, out.derived.valence, out.derived.rings,
      core::ClosingStereo{.strict_valence = false, .ring_search = core::ClosingRingSearch::SmallestRings});
  if (!closed) return fail(closing_failed(std::move(closed).error()));
  out.topology = *std::move(closed);
  return out;
}

}  // namespace quillmere::io
