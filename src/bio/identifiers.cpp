// Identifier text forms and residue-address comparison.
#include "quillmere/bio/identifiers.hpp"
#include "quillmere/bio/structure.hpp"

namespace quillmere::bio {

namespace {
constexpr bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

std::string_view trim_identifier_text(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_space(text[i])) ++i;
  std::size_t end = i;
  while (end < text.size() && text[end] != '\0' && text[end] != '\n' && text[end] != '\r') ++end;
  while (end > i && is_ascii_space(text[end - 1])) --end;
  return text.substr(i, end - i);
}

std::string_view identifier_text(std::string_view raw, BioCoordinateFormat format) noexcept {
  return format == BioCoordinateFormat::Pdb ? trim_identifier_text(raw) : raw;
}

std::string_view segment_text(const std::array<std::uint8_t, 4>& segment) noexcept {
  std::size_t n = 4;
  while (n > 0 && (segment[n - 1] == 0 || segment[n - 1] == ' ')) --n;
  return {reinterpret_cast<const char*>(segment.data()), n};
}

// Insertion codes are compared exactly, with only an absent code and a blank taken as equal:
// folding letter case would merge residues 100a and 100A, which are distinct residues.
bool same_insertion_code(std::optional<std::uint8_t> a, std::optional<std::uint8_t> b) noexcept {
  auto norm = [](std::optional<std::uint8_t> c) -> std::uint8_t { return c && *c != ' ' ? *c : 0; };
  return norm(a) == norm(b);
}

bool same_residue(const ResidueAddress& a, const ResidueAddress& b) noexcept {
  if (a.sequence_number != b.sequence_number) return false;
  if (!same_insertion_code(a.insertion_code, b.insertion_code)) return false;
  if (a.segment_len > 4 || b.segment_len > 4) return false;
  std::string_view sa(reinterpret_cast<const char*>(a.segment.data()), a.segment_len);
  std::string_view sb(reinterpret_cast<const char*>(b.segment.data()), b.segment_len);
  return sa == sb && a.name == b.name;
}

}  // namespace quillmere::bio
