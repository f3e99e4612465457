// The residue vocabulary: 368 residue and component names with their class, one-letter code,
// linking type, hydrogen count and weight, and the lookups that classify a residue name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

inline constexpr std::size_t k_residue_count = 368;
/// The row of every name that is not tabulated.
inline constexpr std::uint16_t k_unknown_residue = 367;

struct ResidueInfo {
  std::string_view name;
  float weight = 0;
  char32_t one_letter_code = U' ';
  std::uint16_t code = 0;
  std::uint8_t linking_type = 0;  // bit 0 peptide-linking, bit 1 nucleic-acid-linking
  std::uint8_t hydrogen_count = 0;
  ResidueInfoKind kind = ResidueInfoKind::Unknown;

  [[nodiscard]] constexpr bool found() const noexcept { return kind != ResidueInfoKind::Unknown; }
  [[nodiscard]] constexpr bool is_amino_acid() const noexcept {
    return kind >= ResidueInfoKind::Aa && kind <= ResidueInfoKind::Maa;
  }
  [[nodiscard]] constexpr bool is_nucleic_acid() const noexcept {
    return kind == ResidueInfoKind::Rna || kind == ResidueInfoKind::Dna;
  }
  [[nodiscard]] constexpr bool is_standard() const noexcept { return (one_letter_code & 0x20) == 0; }
  [[nodiscard]] constexpr char32_t fasta_code() const noexcept { return is_standard() ? one_letter_code : U'X'; }
  [[nodiscard]] constexpr bool is_modified_amino_acid() const noexcept {
    return is_amino_acid() && (one_letter_code & 0x20) != 0;
  }
  /// The upper-case one-letter code of an amino acid (A to Z, J excepted), or nothing.
  [[nodiscard]] std::optional<char> canonical_one_letter_code() const noexcept;
  /// The row of the standard residue an amino acid derives from, or nothing.
  [[nodiscard]] std::optional<std::uint16_t> parent_standard_code() const noexcept;
};

/// Every row, indexed by residue code.
[[nodiscard]] std::span<const ResidueInfo, k_residue_count> residue_table() noexcept;
/// The row of `index`; precondition: `index` < 368.
[[nodiscard]] const ResidueInfo& residue_info(std::size_t index) noexcept;

/// The row of a residue name as found in a file (367 when not tabulated). One- and three-letter
/// names are found whatever their letter case, two-letter names only in upper case; names are
/// never trimmed.
[[nodiscard]] std::uint16_t lookup_residue_identity(std::string_view name) noexcept;

/// The text of a residue code's member: the name, "R" before a name that starts with a digit,
/// "UNKNOWN" for 367. Precondition: `code` < 368.
[[nodiscard]] std::string residue_code_name(std::uint16_t code);
/// The kind's text: "UNKNOWN", "AA", "AAD" ...
[[nodiscard]] std::string_view residue_info_kind_text(ResidueInfoKind kind) noexcept;
/// The residue kind a vocabulary class gives a residue.
[[nodiscard]] ResidueKind residue_kind_of(ResidueInfoKind kind) noexcept;

/// The standard residue name of a one-letter code for a kind (1 amino acid, 5 RNA, 6 DNA), or nothing.
[[nodiscard]] std::optional<std::string_view> residue_name_for_one_letter(char32_t letter, std::uint8_t kind) noexcept;

/// Expands a one-letter sequence into names: blanks are skipped, "(NAME)" is taken as written.
/// Precondition: `kind` is a ResidueInfoKind value (0 to 11).
[[nodiscard]] Result<std::vector<std::string>, errors::ResidueSequenceError> expand_one_letter_sequence(
    std::string_view seq, std::uint8_t kind);

/// A residue name as given with the code its lookup gives.
struct ResidueIdentity {
  std::string name;
  std::uint16_t code = k_unknown_residue;
  [[nodiscard]] static ResidueIdentity of(std::string_view name) {
    return {std::string(name), lookup_residue_identity(name)};
  }
  [[nodiscard]] bool is_tabulated() const noexcept { return code != k_unknown_residue; }
};

}  // namespace quillmere::bio
