// The PDB reader's working state: the current line, the staged model/chain/residue/atom tree, the
// annotation rows and everything the finalisation turns into a structure.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmere/bio/pdb_fields.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"

namespace quillmere::bio::pdb {

using errors::PdbRecordError;

/// One line as the record handlers see it: the kept bytes, then NUL bytes to the end of the
/// buffer, so a column past the line's end reads as NUL. `len` counts the line feed.
struct PdbLine {
  std::array<char, 122> buf{};
  std::size_t len = 0;

  [[nodiscard]] std::string_view text() const noexcept { return {buf.data(), len}; }
  /// Columns `first` to `last`, 1-based and inclusive, read from the buffer (NULs past the line).
  [[nodiscard]] std::string_view cols(std::size_t first, std::size_t last) const noexcept {
    return {buf.data() + first - 1, last - first + 1};
  }
  /// Columns `first` to min(`last`, len): the field cut to the line.
  [[nodiscard]] std::string_view cut(std::size_t first, std::size_t last) const noexcept {
    if (len < first) return {};
    return {buf.data() + first - 1, std::min(last, len) - first + 1};
  }
  [[nodiscard]] std::uint8_t at(std::size_t col) const noexcept { return static_cast<std::uint8_t>(buf[col - 1]); }

  /// A kept line (at most 120 bytes) laid out the same way.
  static PdbLine of(std::string_view text) noexcept {
    PdbLine l;
    l.len = std::min(text.size(), l.buf.size() - 2);
    for (std::size_t i = 0; i < l.len; ++i) l.buf[i] = text[i];
    for (std::size_t i = 0; i < l.len; ++i) {
      if (l.buf[i] == '\0') {
        l.len = i;
        break;
      }
    }
    return l;
  }
};

/// The hash of a residue address under a key drawn once per process, so that a crafted file
/// cannot choose colliding residues; it covers exactly what `same_residue` compares.
struct ResidueAddressHash {
  [[nodiscard]] std::size_t operator()(const ResidueAddress& a) const noexcept;
};
struct ResidueAddressSame {
  [[nodiscard]] bool operator()(const ResidueAddress& a, const ResidueAddress& b) const noexcept {
    return same_residue(a, b);
  }
};
using ResidueLookup = std::unordered_map<ResidueAddress, std::size_t, ResidueAddressHash, ResidueAddressSame>;

struct StagedAtom {
  std::array<double, 6> u{};
  std::array<std::uint8_t, 24> coordinate_text{};
  Position position{};
  double occupancy = 1;
  double b_factor = 20;
  std::int32_t serial = 0;
  std::optional<std::uint8_t> altloc;
  bool deuterium = false;
  std::array<std::uint8_t, 4> name{};
  std::uint8_t element = 0;
  std::int8_t charge = 0;

  [[nodiscard]] std::string_view raw_name() const noexcept {
    return {reinterpret_cast<const char*>(name.data()), name.size()};
  }
};

struct StagedResidue {
  std::string subchain;
  std::vector<StagedAtom> atoms;
  ResidueAddress address;
  std::uint32_t serial = 0;
  EntityKind entity_kind = EntityKind::Unknown;
  std::uint8_t record_letter = 0;
};

struct StagedChain {
  std::optional<std::size_t> current_residue;
  std::vector<StagedResidue> residues;
  ResidueLookup lookup;
  std::uint32_t serial = 0;
  PdbChainId name;
};

/// A chain name as one number, for the per-model maps keyed by name.
[[nodiscard]] constexpr std::uint64_t chain_key(const PdbChainId& c) noexcept {
  std::uint64_t k = c.len;
  for (std::uint8_t i = 0; i < 4; ++i) k = (k << 8) | c.bytes[i];
  return k;
}

struct StagedModel {
  std::optional<std::size_t> current_chain;
  std::vector<StagedChain> chains;
  std::unordered_map<std::uint64_t, std::size_t> first_chain;  // chain name -> its first chain
  std::optional<std::int32_t> number;
  std::int32_t index = 0;
  bool after_ter = false;
};

/// One database reference of a SEQRES/DBREF chain, texts still raw bytes.
struct StagedDbRef {
  std::string db_name, accession, id_code, isoform;
  PdbSeqId seq_begin{k_missing_seq_num, std::nullopt}, seq_end{k_missing_seq_num, std::nullopt};
  PdbSeqId db_begin{k_missing_seq_num, std::nullopt}, db_end{k_missing_seq_num, std::nullopt};
};

/// The SEQRES names and DBREF rows of one chain name.
struct StagedSequence {
  std::string name;
  std::vector<std::string> residues;
  std::vector<StagedDbRef> dbrefs;
  std::vector<std::string> subchains;
  bool has_record = false;
};

struct StagedModRes {
  PdbChainId chain;
  ResidueAddress residue;
  std::string standard_name, comment, long_name;
};

struct LongResidueName {
  std::string long_name, short_name;
};

struct PdbReaderState {
  std::string name;
  std::string source;  // as the caller passed it
  BioPdbReadParams params;
  std::size_t kept_per_line = 120;

  std::vector<std::string> raw_remarks;
  double resolution = 0;
  std::map<std::int32_t, std::vector<std::int32_t>> conect_map;
  BioTransform origx;
  bool has_origx = false;
  std::map<std::string, std::string> info;
  std::int32_t non_ascii_line = 0;
  std::uint8_t ter_status = 0;
  BioMetadata metadata;
  std::vector<BioAssembly> assemblies;
  std::vector<BioNcsOperator> ncs_operators;
  BioCrystalInfo crystal;

  std::vector<BioHelix> helices;
  std::vector<BioSheet> sheets;
  std::vector<StagedModRes> mod_residues;
  std::vector<LongResidueName> long_names;
  std::vector<StagedSequence> sequences;
  std::unordered_map<std::string, std::size_t> sequence_index;  // name -> first row of that name
  BioTransform staging;

  std::int32_t line_counter = 0;
  std::uint64_t chain_counter = 0;
  std::uint64_t residue_counter = 0;

  std::vector<StagedModel> models;
  bool model_open = false;
  std::size_t current_model = 0;
  bool end_seen = false;
  bool saw_record = false;  // a line the format names, read or ignored
  std::vector<std::string> connection_lines;
};

// Record handlers of the loop; each fails with the cause the loop wraps with its line and tag.
using HandlerResult = Result<void, PdbRecordError>;
HandlerResult read_atom_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_anisou_record(PdbReaderState& s, const PdbLine& line);
void read_ter_record(PdbReaderState& s);
HandlerResult read_model_record(PdbReaderState& s, const PdbLine& line);
void read_endmdl_record(PdbReaderState& s);
HandlerResult read_remark_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_conect_record(PdbReaderState& s, const PdbLine& line);
void read_seqres_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_helix_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_sheet_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_modres_record(PdbReaderState& s, const PdbLine& line);
void read_hetnam_record(PdbReaderState& s, const PdbLine& line);
/// False when a DBREF continuation has no entry to continue: the input ends at this line.
Result<bool, PdbRecordError> read_dbref_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_title_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_author_record(PdbReaderState& s, const PdbLine& line);
HandlerResult read_crystal_record(PdbReaderState& s, const PdbLine& line);

/// The water names HOH, DOD, WAT and H2O, compared on three bytes with bit 5 cleared.
[[nodiscard]] bool is_water_name(const ResidueName& name) noexcept;

/// The two-column chain field at columns k and k+1: column k+1 alone when column k is a blank,
/// else both, then trimmed.
[[nodiscard]] std::string_view two_column_chain(const PdbLine& line, std::size_t k) noexcept;

/// The first non-ASCII byte of `text`, if any.
[[nodiscard]] std::optional<std::uint8_t> first_non_ascii(std::string_view text) noexcept;

// The name each residue name becomes under the pairs, applied in order so that pairs chain; each
// distinct name is worked out once.
class LongNameMap {
 public:
  explicit LongNameMap(const std::vector<LongResidueName>& pairs) : pairs_(pairs) {}
  const std::string& final_name(std::string_view start) {
    const auto [at, added] = memo_.try_emplace(std::string(start));
    if (added) {
      std::string name(start);
      for (const LongResidueName& p : pairs_) {
        if (name == p.short_name) name = p.long_name;
      }
      at->second = std::move(name);
    }
    return at->second;
  }

 private:
  const std::vector<LongResidueName>& pairs_;
  std::unordered_map<std::string, std::string> memo_;
};

/// The address with its name replaced by its final name; fails when that name does not fit.
[[nodiscard]] Result<ResidueAddress, errors::MmcifWriteError> rename_residue_address(const ResidueAddress& address,
                                                                                     LongNameMap& names);
/// Every comma-separated piece of a sequence item replaced by its final name.
void rename_in_sequence_item(std::string& item, LongNameMap& names);

// The finalisation steps.
[[nodiscard]] Result<BioStructure, errors::PdbFinalizationError> finalize_pdb_structure(PdbReaderState s);
struct ResolvedConnections {
  std::vector<BioConnection> connections;
  std::vector<BioCisPep> cispeps;
};
[[nodiscard]] Result<ResolvedConnections, errors::PdbConnectionError> resolve_connection_lines(const PdbReaderState& s);
[[nodiscard]] Result<void, errors::PdbRemarkError> read_pdb_remarks(PdbReaderState& s);
[[nodiscard]] Result<BioStructure, errors::PdbFinalizationError> assemble_pdb_structure(PdbReaderState s,
                                                                                        ResolvedConnections links);

}  // namespace quillmere::bio::pdb
