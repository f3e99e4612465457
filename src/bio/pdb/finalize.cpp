// PDB reader finalisation: default model, subchain names, entity subchains, symmetry images,
// connections, author names, remarks, long residue names, then the structure tables.
#include <limits>

#include "pdb/reader_state.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::MmcifWriteError;
using errors::PdbFinalizationError;

// A counter value as a subchain suffix: 1-9, then 0, 01..0Z, then base 36 from 10 upwards.
std::string nonpolymer_suffix(std::int32_t c) {
  static constexpr std::string_view k_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (c >= 1 && c <= 9) return std::string(1, k_digits[static_cast<std::size_t>(c)]);
  if (c == 10) return "0";
  // 11 picks digit index 1 and gives 01; 45 picks index 35 and gives 0Z.
  if (c >= 11 && c <= 45) return std::string("0") + k_digits[static_cast<std::size_t>(c - 10)];
  std::string out;
  // 46 leaves v = 36, whose remainders 0 and 1 are put in from right to left and give 10; 81
  // leaves 71 and gives 1Z. These suffixes have two or more digits and no leading 0, so they can't
  // repeat an earlier one.
  for (std::int64_t v = std::int64_t{c} - 10; v > 0; v /= 36)
    out.insert(out.begin(), k_digits[static_cast<std::size_t>(v % 36)]);
  return out;
}

// Builds each name from the chain name, an x and a mark for the kind: chain A gives Axp, Axb and
// Axw, and Ax1, Ax2 and so on for single non-polymer residues. entity_kind must be final before
// this runs.
Result<void, PdbFinalizationError> assign_subchain_names(std::vector<StagedModel>& models) {
  for (StagedModel& model : models) {
    // The counters start over in each model, so equal models get equal names. Chains that share a
    // name within one model share a counter and continue its numbers.
    std::unordered_map<std::uint64_t, std::int32_t> counters;  // chain name -> non-polymer count
    for (StagedChain& chain : model.chains) {
      if (chain.residues.empty()) continue;
      bool all_named = true, any_unknown = false;
      for (const StagedResidue& r : chain.residues) {
        all_named &= !r.subchain.empty();
        any_unknown |= r.entity_kind == EntityKind::Unknown;
      }
      // One residue of unknown kind leaves the whole chain as it is. A chain with only some names
      // set is renamed in full, its existing names included.
      if (all_named || any_unknown) continue;
      std::int32_t* counter = nullptr;
      const std::string base = std::string(chain.name.raw()) + "x";
      for (StagedResidue& r : chain.residues) {
        switch (r.entity_kind) {
          case EntityKind::Polymer:
            r.subchain = base + "p";
            break;
          case EntityKind::Branched:
            r.subchain = base + "b";
            break;
          case EntityKind::Water:
            r.subchain = base + "w";
            break;
          case EntityKind::NonPolymer: {
            if (counter == nullptr) counter = &counters[chain_key(chain.name)];
            // Tested before the increment below, because stepping past the largest int32 is
            // undefined for a signed value.
            if (*counter == std::numeric_limits<std::int32_t>::max())
              return fail(PdbFinalizationError::Model{
                  errors::PdbModelError::NonpolymerSubchainCounterOutsideSourceIntRange{errors::PdbChainId{
                      std::vector<std::uint8_t>(chain.name.bytes.begin(), chain.name.bytes.end()), chain.name.len}}});
            r.subchain = base + nonpolymer_suffix(++*counter);
            break;
          }
          default:
            r.subchain = base;
            break;
        }
      }
    }
  }
  return {};
}

// Initials first ("J.H.SMITH") become "SMITH, J.H."; names already inverted or spaced stay.
std::string normalize_author_name(std::string name) {
  std::size_t lead = 0;
  while (lead < name.size() && name[lead] == ' ') ++lead;
  name.erase(0, lead);
  const std::size_t n = name.size();
  std::size_t split = 0;
  // split ends up just after the last full stop that a non-blank follows directly. In J.H.SMITH, i
  // = 2 sets it to 2, i = 4 sets it to 4, and the loop ends at i = 8.
  for (std::size_t i = 2; i < n; ++i) {
    if (name[i - 1] == '.' && name[i] != ' ') split = i;
    // Each further initial must end within four characters of the last split, so a full stop deep
    // in the surname doesn't move it. With split still 0 the search ends at i = 4, which leaves
    // SMITH, J.H. alone.
    if (i >= split + 4) break;
  }
  if (split == 0) return name;
  return name.substr(split) + ", " + name.substr(0, split);
}

}  // namespace

// Returns a changed copy, so the caller decides whether to store it. An address whose name stays
// the same returns at once, without being tested against the limits below.
Result<ResidueAddress, MmcifWriteError> rename_residue_address(const ResidueAddress& address, LongNameMap& names) {
  const std::string& name = names.final_name(address.name.raw());
  if (name == address.name.raw()) return address;
  if (const auto bad = first_non_ascii(name)) return fail(MmcifWriteError(MmcifWriteError::ResidueNameNotAscii{*bad}));
  if (name.size() > 4) return fail(MmcifWriteError(MmcifWriteError::ResidueNameTooWide{name.size()}));
  if (address.segment_len > 4)
    return fail(MmcifWriteError(MmcifWriteError::SegmentNotRepresentable{address.segment_len}));
  ResidueAddress out = address;
  // The result is dereferenced without a test, which relies on the ASCII and width checks above.
  out.name = *ResidueName::from_ascii(name);
  return out;
}

// Every comma-separated piece of a sequence item renamed; applying the pairs one after the other
// to the pieces is the same as taking each piece's final name.
void rename_in_sequence_item(std::string& item, LongNameMap& names) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    // For A,B the first turn takes A and moves start to 2, and the second finds no comma and takes
    // the rest. After a trailing comma start equals the item's size, where substr still gives an
    // empty piece, so the commas are kept.
    const std::size_t comma = item.find(',', start);
    const std::string_view piece =
        std::string_view(item).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    out.append(names.final_name(piece));
    if (comma == std::string::npos) break;
    out += ',';
    start = comma + 1;
  }
  item = std::move(out);
}

namespace {

// Every residue reference the long-name step rewrites, in the order it checks them.
template <class F>
Result<void, MmcifWriteError> for_each_address(PdbReaderState& s, ResolvedConnections& links, F&& f) {
  // The callback gets a reference it may write through, and the first failure ends the walk. Both
  // passes of apply_long_residue_names use this list, so an address left out would be neither
  // checked nor renamed.
  for (StagedModRes& m : s.mod_residues) QM_TRY_VOID(f(m.residue));
  for (BioConnection& c : links.connections) {
    QM_TRY_VOID(f(c.partner1.residue));
    QM_TRY_VOID(f(c.partner2.residue));
  }
  for (BioCisPep& c : links.cispeps) {
    QM_TRY_VOID(f(c.partner_c.residue));
    QM_TRY_VOID(f(c.partner_n.residue));
  }
  for (BioHelix& h : s.helices) {
    QM_TRY_VOID(f(h.start.residue));
    QM_TRY_VOID(f(h.end.residue));
  }
  for (BioSheet& sheet : s.sheets) {
    for (BioStrand& st : sheet.strands) {
      QM_TRY_VOID(f(st.start.residue));
      QM_TRY_VOID(f(st.end.residue));
      QM_TRY_VOID(f(st.hbond_atom2.residue));
      QM_TRY_VOID(f(st.hbond_atom1.residue));
    }
  }
  for (StagedModel& m : s.models) {
    for (StagedChain& c : m.chains) {
      for (StagedResidue& r : c.residues) QM_TRY_VOID(f(r.address));
    }
  }
  return {};
}

// Works in two passes so that it renames everything or changes nothing: the first computes every
// new address and drops it, the second stores them. The sequence items can wait until between the
// two because renaming them can't fail.
Result<void, MmcifWriteError> apply_long_residue_names(PdbReaderState& s, ResolvedConnections& links) {
  if (s.long_names.empty()) return {};
  const auto& pairs = s.long_names;
  LongNameMap names(pairs);
  QM_TRY_VOID(for_each_address(s, links, [&](ResidueAddress& a) -> Result<void, MmcifWriteError> {
    QM_TRY(auto renamed, rename_residue_address(a, names));
    static_cast<void>(renamed);
    return {};
  }));
  for (StagedSequence& row : s.sequences) {
    for (std::string& item : row.residues) {
      rename_in_sequence_item(item, names);
    }
  }
  QM_TRY_VOID(for_each_address(s, links, [&](ResidueAddress& a) -> Result<void, MmcifWriteError> {
    QM_TRY(a, rename_residue_address(a, names));
    return {};
  }));
  // Cleared last, because names reads the pairs through a reference to this vector.
  s.long_names.clear();
  return {};
}

}  // namespace

Result<BioStructure, PdbFinalizationError> finalize_pdb_structure(PdbReaderState s) {
  // The loop over the sequence rows below needs models.front() to exist. The new model keeps index
  // 0, the position assemble_pdb_structure expects for the first one.
  if (s.models.empty()) {
    StagedModel m;
    m.number = 1;
    s.models.push_back(std::move(m));
  }
  // With this status every residue loses its kind, so assign_subchain_names skips all chains and
  // the loop after it finds no polymer to record.
  if (s.ter_status == 'e') {
    for (StagedModel& m : s.models) {
      for (StagedChain& c : m.chains) {
        for (StagedResidue& r : c.residues) r.entity_kind = EntityKind::Unknown;
      }
    }
  }
  QM_TRY_VOID(assign_subchain_names(s.models));
  // Runs after the naming step because it copies r.subchain. Only the first model is read, and a
  // chain adds the name of its first polymer residue to the sequence row found under the chain's
  // name.
  for (const StagedChain& chain : s.models.front().chains) {
    const auto row = s.sequence_index.find(std::string(chain.name.raw()));
    if (row == s.sequence_index.end()) continue;
    for (const StagedResidue& r : chain.residues) {
      if (r.entity_kind == EntityKind::Polymer) {
        s.sequences[row->second].subchains.push_back(r.subchain);
        break;
      }
    }
  }
  s.crystal.setup_symmetry_images(s.ncs_operators);
  // Resolved before the long-name step, which rewrites the staged and the resolved addresses but
  // not the keys in StagedChain::lookup; a lookup by address belongs before it.
  auto links = resolve_connection_lines(s);
  if (!links) return fail(PdbFinalizationError::Connection{std::move(links).error()});
  // Waits until all AUTHOR records are read, since read_author_record may extend the last name
  // from a following line.
  for (std::string& author : s.metadata.authors) author = normalize_author_name(std::move(author));
  if (!s.params.skip_remarks) {
    if (auto read = read_pdb_remarks(s); !read) return fail(PdbFinalizationError::Remarks{std::move(read).error()});
  }
  if (auto renamed = apply_long_residue_names(s, *links); !renamed)
    return fail(PdbFinalizationError::Ccd{std::move(renamed).error()});
  return assemble_pdb_structure(std::move(s), *std::move(links));
}

// Flattens the staged tree into one table per level, where a parent refers to its children by
// first index and count. Children are pushed before their parent's row, so the size of the
// parent's table is the index that row will get.
Result<BioStructure, PdbFinalizationError> assemble_pdb_structure(PdbReaderState s, ResolvedConnections links) {
  auto too_large = [](std::uint64_t v) {
    return PdbFinalizationError::Structure{errors::BioStructureError::RowIndexTooLarge{v}};
  };
  BioStructureParts parts;
  parts.input_format = BioCoordinateFormat::Pdb;
  std::size_t atom_count = 0, chain_count = 0, residue_count = 0;
  for (const StagedModel& m : s.models) {
    chain_count += m.chains.size();
    for (const StagedChain& c : m.chains) {
      residue_count += c.residues.size();
      for (const StagedResidue& r : c.residues) atom_count += r.atoms.size();
    }
  }
  // This bound lets the atom offsets and counts below be cast to 32 bits without loss.
  if (atom_count > std::numeric_limits<std::uint32_t>::max()) return fail(too_large(atom_count));
  parts.models.reserve(s.models.size());
  parts.chains.reserve(chain_count);
  parts.residues.reserve(residue_count);
  parts.atoms.reserve(atom_count);
  parts.coordinates.positions.reserve(atom_count);

  for (const StagedModel& m : s.models) {
    if (static_cast<std::size_t>(m.index) != parts.models.size())
      return fail(
          PdbFinalizationError::StagingRowOrder{"models", parts.models.size(), static_cast<std::uint64_t>(m.index)});
    const auto model_id = static_cast<BioModelId>(parts.models.size());
    const auto first_chain = static_cast<std::uint32_t>(parts.chains.size());
    for (const StagedChain& c : m.chains) {
      // Serials run on through all models: if the first has two chains, the next model's first
      // chain must carry serial 2. As serial has 32 bits, a match also shows that the index fits
      // the casts below.
      if (c.serial != parts.chains.size())
        return fail(PdbFinalizationError::StagingRowOrder{"chains", parts.chains.size(), c.serial});
      const auto chain_id = static_cast<BioChainId>(parts.chains.size());
      const auto first_residue = static_cast<std::uint32_t>(parts.residues.size());
      for (const StagedResidue& r : c.residues) {
        if (r.serial != parts.residues.size())
          return fail(PdbFinalizationError::StagingRowOrder{"residues", parts.residues.size(), r.serial});
        const auto first_atom = static_cast<std::uint32_t>(parts.atoms.size());
        for (const StagedAtom& a : r.atoms) {
          BioAtomRow row;
          row.pdb_coordinate_text = a.coordinate_text;
          row.residue_id = static_cast<BioResidueId>(parts.residues.size());
          row.name.bytes = a.name;
          row.name.len = 4;
          row.element = *types::Element::from_atomic_number(a.element);
          // Deuterium is hydrogen of mass number 2.
          if (a.deuterium) row.isotope_mass_number = 2;
          row.altloc = a.altloc;
          row.formal_charge = a.charge;
          row.occupancy = a.occupancy;
          row.b_iso = a.b_factor;
          row.anisou = a.u;
          row.tls_group_id = -1;
          row.source.serial = a.serial;
          parts.atoms.push_back(row);
          // Positions lie in their own array under the atom's index, so the two pushes must stay
          // together.
          parts.coordinates.positions.push_back(a.position);
        }
        BioResidueRow row;
        row.chain_id = chain_id;
        row.atom_span = {first_atom, static_cast<std::uint32_t>(r.atoms.size())};
        row.name = r.address.name;
        // The segment is padded to four bytes, so A becomes A and three blanks. An empty segment
        // leaves segment_id at its default.
        if (r.address.segment_len > 0) {
          std::array<std::uint8_t, 4> seg{' ', ' ', ' ', ' '};
          for (std::uint8_t i = 0; i < r.address.segment_len && i < 4; ++i) {
            if (r.address.segment[i] >= 0x80)
              return fail(PdbFinalizationError::SourceIdNotRepresentable{"PDB residue segment"});
            seg[i] = r.address.segment[i];
          }
          row.source.segment_id = seg;
        }
        const std::string_view name = r.address.name.raw();
        if (const auto bad = platform::check_utf8(name))
          return fail(PdbFinalizationError::Utf8{"PDB residue name", bad->valid_up_to});
        row.residue_info_kind =
            name.empty() ? ResidueInfoKind::Unknown : residue_info(lookup_residue_identity(name)).kind;
        row.kind = residue_kind_of(row.residue_info_kind);
        row.entity_kind = r.entity_kind;
        row.het_flag = r.record_letter;
        row.source.subchain_id = r.subchain;
        row.source.seq_id = PdbSeqId{r.address.sequence_number.value_or(k_missing_seq_num), r.address.insertion_code};
        parts.residues.push_back(std::move(row));
      }
      BioChainRow row;
      row.model_id = model_id;
      // The index of the sequence row serves as the entity id, which holds because the loop below
      // pushes one entity per row of s.sequences, in order. A chain without a row keeps the
      // default id.
      if (const auto e = s.sequence_index.find(std::string(c.name.raw())); e != s.sequence_index.end()) {
        if (e->second > std::numeric_limits<std::uint32_t>::max()) return fail(too_large(e->second));
        row.entity_id = static_cast<BioEntityId>(e->second);
      }
      row.residue_span = {first_residue, static_cast<std::uint32_t>(c.residues.size())};
      row.kind = ChainKind::Unknown;
      row.source.auth_chain_id = c.name;
      parts.chains.push_back(std::move(row));
    }
    parts.models.push_back(BioModelRow{{first_chain, static_cast<std::uint32_t>(m.chains.size())}, m.number});
  }

  for (StagedSequence& seq : s.sequences) {
    BioEntityRow e;
    auto text = [](std::string& bytes, std::string_view field) -> Result<std::string, PdbFinalizationError> {
      if (const auto bad = platform::check_utf8(bytes))
        return fail(PdbFinalizationError::Utf8{field, bad->valid_up_to});
      return std::move(bytes);
    };
    QM_TRY(e.source.source_entity_id, text(seq.name, "PDB entity source name"));
    for (std::string& r : seq.residues) {
      QM_TRY(auto name, text(r, "PDB entity full sequence"));
      e.full_sequence.push_back(std::move(name));
    }
    for (StagedDbRef& d : seq.dbrefs) {
      BioEntityDbRef ref;
      QM_TRY(ref.db_name, text(d.db_name, "PDB DBREF database"));
      QM_TRY(ref.accession_code, text(d.accession, "PDB DBREF accession"));
      QM_TRY(ref.id_code, text(d.id_code, "PDB DBREF id"));
      QM_TRY(ref.isoform, text(d.isoform, "PDB DBREF isoform"));
      ref.seq_begin = d.seq_begin;
      ref.seq_end = d.seq_end;
      ref.db_begin = d.db_begin;
      ref.db_end = d.db_end;
      e.dbrefs.push_back(std::move(ref));
    }
    e.subchains = std::move(seq.subchains);
    e.kind = seq.has_record ? EntityKind::Polymer : EntityKind::Unknown;
    parts.entities.push_back(std::move(e));
  }

  parts.connections = std::move(links.connections);
  parts.cispeps = std::move(links.cispeps);
  parts.helices = std::move(s.helices);
  parts.sheets = std::move(s.sheets);
  for (StagedModRes& m : s.mod_residues) {
    // BioModRes takes long_name before comment, while StagedModRes declares them the other way
    // round. Both are strings, so a swap here would still compile.
    parts.mod_residues.push_back(BioModRes{m.chain, std::move(m.residue), std::move(m.standard_name),
                                           std::move(m.long_name), std::move(m.comment)});
  }
  parts.metadata = std::move(s.metadata);
  BioStructureSourceState& src = parts.source_state;
  src.name = std::move(s.name);
  src.resolution = s.resolution;
  src.conect_map = std::move(s.conect_map);
  src.non_ascii_line = s.non_ascii_line;
  src.ter_status = s.ter_status;
  src.has_origx = s.has_origx;
  src.origx = s.origx;
  src.info = std::move(s.info);
  src.raw_remarks = std::move(s.raw_remarks);
  parts.crystal = std::move(s.crystal);
  parts.ncs_operators = std::move(s.ncs_operators);
  parts.assemblies = std::move(s.assemblies);
  auto built = BioStructure::from_parts(std::move(parts));
  if (!built) return fail(PdbFinalizationError::Structure{std::move(built).error()});
  return *std::move(built);
}

}  // namespace quillmere::bio::pdb
