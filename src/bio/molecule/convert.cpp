// The conversion driver: kept atoms with their residue data, CONECT bonds, then the perception
// steps, the sanitize driver or hydrogen removal, valences and chirality from the coordinates.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "molecule_steps.hpp"
#include "quillmere/bio/to_molecule.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"

namespace quillmere::bio {

namespace {

using Failure = BioMoleculeConversionError;

// The coordinate text the PDB reader keeps for an atom placed nowhere.
constexpr std::string_view k_unplaced_coordinates = "9999.0009999.0009999.000";

bool atom_is_dropped(const BioStructure& s, const BioAtomRow& atom) {
  if (atom.altloc && *atom.altloc != 'A' && *atom.altloc != '1') return true;
  if (atom.pdb_coordinate_text &&
      std::memcmp(atom.pdb_coordinate_text->data(), k_unplaced_coordinates.data(), k_unplaced_coordinates.size()) == 0)
    return true;
  const std::string_view name = atom.name.raw();
  if (name.size() >= 2 && name[0] == ' ' && name[1] == 'Q') return true;
  return s.residues()[atom.residue_id].name.raw() == "DUM";
}

model::PropertyText one_byte_text(std::optional<std::uint8_t> byte) {
  return model::PropertyText(std::string(1, byte ? static_cast<char>(*byte) : ' '));
}

model::AtomSpec molecule_atom(const BioStructure& s, const BioAtomRow& atom) {
  const BioResidueRow& residue = s.residues()[atom.residue_id];
  const BioChainRow& chain = s.chains()[residue.chain_id];
  model::AtomSpec spec;
  spec.element = atom.element;
  spec.properties.formal_charge = atom.formal_charge;
  if (atom.isotope_mass_number && *atom.isotope_mass_number != 0) spec.properties.isotope = atom.isotope_mass_number;
  model::AtomPdbResidueInfo info;
  info.atom_name = model::PropertyText(atom.name.raw());
  info.serial_number = atom.source.serial.value_or(0);
  info.alt_loc = one_byte_text(atom.altloc);
  info.residue_name = model::PropertyText(residue.name.raw());
  info.residue_number = residue.source.seq_id ? residue.source.seq_id->seq_num : 1;
  info.chain_id =
      chain.source.auth_chain_id ? model::PropertyText(chain.source.auth_chain_id->raw()) : model::PropertyText(" ");
  info.insertion_code = one_byte_text(residue.source.seq_id ? residue.source.seq_id->ins_code : std::nullopt);
  info.occupancy = atom.occupancy;
  info.temp_factor = atom.b_iso;
  info.is_hetero_atom = residue.het_flag && *residue.het_flag == 'H';
  spec.properties.set_pdb_residue_info(std::move(info));
  return spec;
}

// A CONECT pair met again from the lower serial: the low nibble counts those sightings and the
// high nibble the sightings from the higher serial. Two sightings from one side make a double
// bond, three a triple, four a quadruple, unless the other side already counted that far.
void count_conect_sighting(std::uint8_t& c, bool from_lower, types::BondOrder& order) {
  using types::BondOrder;
  const int shift = from_lower ? 0 : 4;
  const int other = from_lower ? 4 : 0;
  const std::uint8_t seen = static_cast<std::uint8_t>((c >> shift) & 0x0F);
  struct Step {
    std::uint8_t seen, next;
    BondOrder order;
  };
  static constexpr Step k_steps[] = {
      {0x1, 0x2, BondOrder::Double}, {0x3, 0x4, BondOrder::Triple}, {0x7, 0x8, BondOrder::Quadruple}};
  for (const Step& step : k_steps) {
    if (seen != step.seen) continue;
    const bool other_side_counted = ((c >> other) & step.next) != 0;
    c = static_cast<std::uint8_t>(c | (step.next << shift));
    if (!other_side_counted) order = step.order;
    return;
  }
}

// CONECT bonds in ascending serial order. A pair already joined at order zero (a metal or water
// contact) is skipped alone; the serial's later partners are still read.
void add_conect_bonds(const BioStructure& s, const std::unordered_map<std::int32_t, std::uint32_t>& index_of,
                      std::span<const model::Atom> atoms, std::span<const std::uint32_t> model_of,
                      PerceivedBonds& bonds) {
  std::vector<std::uint8_t> sightings;
  for (const auto& [serial, partners] : s.source_state().conect_map) {
    const auto from = index_of.find(serial);
    if (from == index_of.end()) continue;
    for (const std::int32_t partner : partners) {
      if (partner == serial) continue;
      const auto to = index_of.find(partner);
      if (to == index_of.end()) continue;
      const std::uint32_t a = from->second, b = to->second;
      if (model_of[a] != model_of[b]) continue;  // each model of an ensemble stays apart
      const auto existing = bonds.between(a, b);
      if (!existing) {
        const auto order = cross_residue_bond_excluded(atoms, a, b) ? types::BondOrder::Zero : types::BondOrder::Single;
        bonds.add(a, b, order);
        sightings.push_back(serial < partner ? 0x01 : 0x10);
        continue;
      }
      PerceivedBonds::Row& row = bonds.rows()[*existing];
      if (row.order == types::BondOrder::Zero) continue;
      count_conect_sighting(sightings[*existing], serial < partner, row.order);
    }
  }
}

std::vector<model::Atom> atom_rows(std::vector<model::AtomSpec> specs) {
  std::vector<model::Atom> atoms;
  atoms.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i)
    atoms.push_back(model::Atom::from_spec(types::AtomId{i}, std::move(specs[i])));
  return atoms;
}

// The settings every reader removes hydrogens with, except that a structure's explicit counts stay
// as read.
core::RemoveHsParams structure_removal_params() {
  core::RemoveHsParams p = core::reading_removal_params(true);
  p.update_explicit_count = false;
  return p;
}

}  // namespace

Result<core::ReadRecord, BioMoleculeConversionError> bio_structure_to_molecule(const BioStructure& s,
                                                                               const BioMoleculeParams& params) {
  if (auto valid = s.validate(); !valid) return fail(Failure::Structure{std::move(valid).error()});

  const bool keep_all = (params.flavor & k_flavor_keep_all_atoms) != 0;
  std::vector<model::AtomSpec> specs;
  std::vector<model::Point3D> points;
  std::vector<std::uint32_t> model_of;
  std::unordered_map<std::int32_t, std::uint32_t> index_of;
  const bool has_conect = !s.source_state().conect_map.empty();
  const auto& rows = s.atoms();
  const auto& positions = s.coordinates().positions;
  specs.reserve(rows.size());
  points.reserve(rows.size());
  model_of.reserve(rows.size());
  bool any_z = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BioAtomRow& atom = rows[i];
    if (!keep_all && atom_is_dropped(s, atom)) continue;
    const auto index = static_cast<std::uint32_t>(specs.size());
    if (has_conect) index_of[atom.source.serial.value_or(0)] = index;  // a repeated serial: the last atom
    specs.push_back(molecule_atom(s, atom));
    const Position& p = positions[i];
    points.push_back(model::Point3D{p[0], p[1], p[2]});
    any_z = any_z || p[2] != 0.0;  // NaN counts as not zero
    model_of.push_back(s.chains()[s.residues()[atom.residue_id].chain_id].model_id);
  }

  model::CoordinateBlock coordinates;
  if (!specs.empty()) coordinates.conformers_3d.push_back(model::Conformer3D{0, std::move(points), any_z, {}});

  PerceivedBonds bonds(specs.size());
  std::vector<model::Atom> atoms = atom_rows(std::move(specs));
  if (has_conect) add_conect_bonds(s, index_of, atoms, model_of, bonds);

  auto first = model::Topology::from_parts(std::move(atoms), bonds.live_bonds(), {}, {});
  if (!first) return fail(Failure::Topology{std::move(first).error()});
  if (auto v = coordinates.validate(first->atom_count()); !v)
    return fail(Failure::Chemistry{PdbChemistryError::Coordinates{std::move(v).error()}});
  atoms = std::move(*first).into_parts().atoms;

  const std::span<const model::Point3D> placed =
      coordinates.conformers_3d.empty() ? std::span<const model::Point3D>{} : coordinates.conformers_3d[0].coords;
  if (params.proximity_bonding && !placed.empty()) {
    if (auto r = add_proximity_bonds(atoms, placed, model_of, bonds); !r)
      return fail(Failure::Chemistry{std::move(r).error()});
  }
  if (params.proximity_bonding || (params.flavor & k_flavor_residue_double_bonds) != 0)
    assign_residue_double_bonds(atoms, bonds);

  auto built = model::Topology::from_parts(std::move(atoms), bonds.live_bonds(), {}, {});
  if (!built) return fail(Failure::Topology{std::move(built).error()});
  model::Topology topology = std::move(*built);
  if (auto r = charge_four_valent_nitrogens(topology); !r) return fail(Failure::Chemistry{std::move(r).error()});

  core::ReadRecord record{
      .topology = std::move(topology), .coordinates = std::move(coordinates), .props = {}, .name = {}};
  auto steps = core::remove_hydrogens_or_sanitize(
      record, core::ReadingSteps{.sanitize = params.sanitize,
                                 .remove_hydrogens = params.sanitize && params.remove_hs,
                                 .removal = structure_removal_params(),
                                 .store_aromatic_count = false});
  if (!steps) {
    return fail(std::visit(
        [](auto&& e) -> Failure {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, errors::HydrogenError>)
            return Failure::Hydrogens{std::move(e)};
          else if constexpr (std::is_same_v<E, errors::SanitizeError>)
            return Failure::Sanitize{errors::Box<errors::SanitizeError>(std::move(e))};
          else {
            // Only storing the aromatic count touches the properties, and this road does not.
            QM_ASSERT(false);
            return Failure::Chemistry{PdbChemistryError::Topology{errors::TopologyError::AdjacencyMismatch{}}};
          }
        },
        std::move(steps).error()));
  }
  auto valences = core::assign_valences_with_mode(record.topology, false);
  if (!valences) return fail(Failure::Valence{std::move(valences).error()});
  auto tagged =
      core::assign_chiral_tags_from_structure(record.topology, record.coordinates.conformers_3d, *valences, -1, true);
  if (!tagged) return fail(Failure::Stereo{std::move(tagged).error()});
  record.topology = std::move(tagged->topology);

  if (auto r = clear_nonstandard_residue_chirality(record.topology); !r)
    return fail(Failure::Chemistry{std::move(r).error()});
  // Chiral tags leave the graph as it was, so the rows found for it stay valid. An unsanitized
  // conversion hands none on: its valences served the chirality only.
  if (params.sanitize) {
    record.derived = core::ReadDerived{.valence = *std::move(valences), .rings = std::move(steps->rings)};
  }
  return record;
}

}  // namespace quillmere::bio
