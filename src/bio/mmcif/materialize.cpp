// The staged mmCIF hierarchy turned into the structure's row tables, in depth-first order.
#include <limits>

#include "mmcif/mmcif_staging.hpp"
#include "quillmere/bio/residue.hpp"

namespace quillmere::bio::mmcif {

using errors::BioMmcifReadError;
using errors::BioMmcifReadStage;
using errors::MmcifStageCause;

// Takes the staged data by value so that strings and lists can be moved out. It counts the rows,
// checks the totals, then emits them depth first. A row's id is the size of its table before it is
// appended, so parents know their id before their children are written although they are pushed
// after them.
Result<BioStructureParts, BioMmcifReadError> materialize_mmcif_structure(MmcifStaged s) {
  auto staged_fail = [](MmcifStageCause cause) {
    return BioMmcifReadError{BioMmcifReadStage::Materialization, errors::Box<MmcifStageCause>(std::move(cause))};
  };
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
  BioStructureParts parts;
  parts.input_format = BioCoordinateFormat::Mmcif;
  // The totals are kept in 64 bits so that they can exceed the 32-bit limit and be reported
  // instead of wrapping.
  std::uint64_t chain_count = 0, residue_count = 0, atom_count = 0;
  for (const MmcifStagedModel& m : s.sites.models) {
    chain_count += m.chains.size();
    for (const MmcifStagedChain& c : m.chains) {
      residue_count += c.residues.size();
      for (const MmcifStagedResidue& r : c.residues) atom_count += r.atoms.size();
    }
  }
  // This check must precede the reservations and the 32-bit casts below, which then lose nothing.
  // A total of 4294967295 still passes; one more fails.
  for (const std::uint64_t n : {std::uint64_t{s.sites.models.size()}, chain_count, residue_count, atom_count})
    if (n > k_max) return fail(staged_fail(MmcifStageCause::Structure{errors::BioStructureError::RowIndexTooLarge{n}}));
  parts.models.reserve(s.sites.models.size());
  parts.chains.reserve(chain_count);
  parts.residues.reserve(residue_count);
  parts.atoms.reserve(atom_count);
  parts.coordinates.positions.reserve(atom_count);

  // Returns the index of the first match in the staged list. That index is also the row in the
  // final entity table, because the entities are emitted later in the same order with none
  // skipped. It reads ids and subchains, so it must run before those are moved out.
  auto entity_row = [&](auto&& matches) -> std::optional<BioEntityId> {
    for (std::size_t i = 0; i < s.entities.size(); ++i)
      if (matches(s.entities[i])) return static_cast<BioEntityId>(i);
    return std::nullopt;
  };
  const std::uint64_t parsed = s.sites.atoms.size();
  for (const MmcifStagedModel& m : s.sites.models) {
    // The model row is appended only after its chains, so the table size does not change until
    // then and this id stays right.
    const auto model_id = static_cast<BioModelId>(parts.models.size());
    const auto first_chain = static_cast<std::uint32_t>(parts.chains.size());
    for (const MmcifStagedChain& c : m.chains) {
      const auto chain_id = static_cast<BioChainId>(parts.chains.size());
      const auto first_residue = static_cast<std::uint32_t>(parts.residues.size());
      for (const MmcifStagedResidue& r : c.residues) {
        const auto residue_id = static_cast<BioResidueId>(parts.residues.size());
        const auto first_atom = static_cast<std::uint32_t>(parts.atoms.size());
        for (const std::uint32_t index : r.atoms) {
          // The index is checked before the atom is touched: with 10 parsed atoms, 9 is the last
          // valid index and 10 fails.
          if (index >= parsed)
            return fail(
                staged_fail(MmcifStageCause::RowOutOfBounds{errors::MmcifAtomSiteRowOutOfBounds{index, parsed}}));
          const MmcifStagedAtom& a = s.sites.atoms[index];
          BioAtomRow row;
          row.residue_id = residue_id;
          row.name = a.name;
          row.element = *types::Element::from_atomic_number(a.atomic_number);
          // Deuterium is hydrogen of mass number 2.
          if (a.deuterium) row.isotope_mass_number = 2;
          row.altloc = a.altloc;
          row.formal_charge = a.charge;
          row.calc_flag = a.calc_flag;
          row.tls_group_id = a.tls_group_id;
          row.occupancy = a.occupancy;
          row.b_iso = a.b_iso;
          row.fraction = a.d_fraction;
          // The pointer leads into the staged displacement map. Moving an unordered_map keeps its
          // elements in place, so the pointer survives the hand-over of the staged data.
          if (a.anisou != nullptr)
            for (std::size_t k = 0; k < 6; ++k) row.anisou[k] = (*a.anisou)[k];
          row.source.serial = a.serial;
          parts.atoms.push_back(row);
          // Positions are a parallel table: entry i belongs to atom row i, so both must be
          // appended together.
          parts.coordinates.positions.push_back({a.x, a.y, a.z});
        }
        BioResidueRow row;
        row.chain_id = chain_id;
        // A span is a start and a count: start 120 with 8 atoms covers rows 120 to 127. This holds
        // because a residue's atoms are appended without interruption.
        row.atom_span = {first_atom, static_cast<std::uint32_t>(r.atoms.size())};
        row.name = r.address.name;
        row.residue_info_kind = residue_info(lookup_residue_identity(r.address.name.raw())).kind;
        row.kind = residue_kind_of(row.residue_info_kind);
        row.entity_kind = r.entity_kind;
        // A residue finds its entity by id; an id that matches none gives no entity row, while the
        // source fields below still keep it.
        if (r.entity_id) row.entity_id = entity_row([&](const MmcifStagedEntity& e) { return e.id == *r.entity_id; });
        row.het_flag = r.het_flag;
        row.source.subchain_id = r.subchain;
        row.source.label_entity_id = r.entity_id;
        row.source.label_seq_id = r.label_seq;
        row.source.seq_id = r.seq_id;
        if (r.sifts_unp) row.sifts_unp = *r.sifts_unp;
        parts.residues.push_back(std::move(row));
      }
      BioChainRow row;
      row.model_id = model_id;
      // A chain finds its entity through the subchain lists, not by entity id, so it needs a
      // non-empty label.
      const std::optional<std::string>& label = c.source_ids.label_asym_id;
      if (label && !label->empty()) {
        row.entity_id = entity_row([&](const MmcifStagedEntity& e) {
          return std::find(e.subchains.begin(), e.subchains.end(), *label) != e.subchains.end();
        });
      }
      row.residue_span = {first_residue, static_cast<std::uint32_t>(c.residues.size())};
      row.kind = ChainKind::Unknown;
      row.source = c.source_ids;
      parts.chains.push_back(std::move(row));
    }
    parts.models.push_back(BioModelRow{{first_chain, static_cast<std::uint32_t>(m.chains.size())}, m.number});
  }
  // The atoms are no longer needed once their rows exist, so they are released before the
  // remaining tables are built. Their pointers lead into the displacement map, hence the atoms go
  // first.
  s.sites = {};
  s.anisou = {};

  parts.entities.reserve(s.entities.size());
  for (MmcifStagedEntity& e : s.entities) {
    BioEntityRow row;
    row.kind = e.kind;
    row.polymer_kind = e.polymer_kind;
    // The sequence entries can hold alternatives at one position, such as "SER,THR", as
    // read_mmcif_entities joins them.
    row.reflects_microhetero = true;
    row.full_sequence = std::move(e.full_sequence);
    row.dbrefs = std::move(e.dbrefs);
    row.sifts_unp_accessions = std::move(e.sifts_unp_accessions);
    row.subchains = std::move(e.subchains);
    // Moving the id ends its use as a lookup key; the residue and chain rows have already been
    // linked by now.
    row.source.source_entity_id = std::move(e.id);
    parts.entities.push_back(std::move(row));
  }
  parts.connections = std::move(s.notes.connections);
  parts.cispeps = std::move(s.notes.cispeps);
  parts.mod_residues = std::move(s.notes.mod_residues);
  parts.helices = std::move(s.notes.helices);
  parts.sheets = std::move(s.notes.sheets);
  parts.metadata = std::move(s.metadata);
  parts.source_state = std::move(s.source);
  parts.crystal = std::move(s.crystal);
  parts.ncs_operators = std::move(s.ncs);
  parts.assemblies = std::move(s.assemblies);
  return parts;
}

}  // namespace quillmere::bio::mmcif
