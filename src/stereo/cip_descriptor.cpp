// CIP descriptor texts and rule classes.
#include "quillmere/stereo/cip_descriptor.hpp"

#include <array>

namespace quillmere::stereo {
namespace {

// Indexed by the numeric value of CipDescriptor, so the entries must stay in enumerator order; a
// misplaced text would silently rename descriptors.
constexpr std::array<std::string_view, 18> k_descriptor_texts = {
    "NONE", "UNKNOWN", "ns", "R", "S", "r", "s", "e", "z", "E", "Z", "M", "P", "m", "p", "SP_4", "TBPY_5", "OC_6"};

}  // namespace

std::string_view cip_descriptor_text(CipDescriptor d) noexcept {
  const auto code = static_cast<std::size_t>(d);
  // A value past the table gives an empty view instead of a read out of bounds.
  return code < k_descriptor_texts.size() ? k_descriptor_texts[code] : std::string_view{};
}

std::optional<int> stereogenic_class(CipDescriptor d) noexcept {
  using enum CipDescriptor;
  switch (d) {
    case NONE:
    case UNKNOWN:
    case ns:
      return 0;
    case r:
    case s:
    case E:
    case Z:
    case m:
    case p:
      return 1;
    case R:
    case S:
    case SeqTrans:
    case SeqCis:
    case M:
    case P:
      return 2;
    case SP_4:
    case TBPY_5:
    case OC_6:
      return std::nullopt;
  }
  return std::nullopt;
}

// Z ranks 2 above E at 1; every other descriptor, SeqCis and SeqTrans included, ties at 0.
int rule3_order(CipDescriptor d) noexcept {
  if (d == CipDescriptor::Z) return 2;
  if (d == CipDescriptor::E) return 1;
  return 0;
}

int rule4c_order(CipDescriptor d) noexcept {
  if (d == CipDescriptor::r || d == CipDescriptor::m) return 2;
  if (d == CipDescriptor::s || d == CipDescriptor::p) return 1;
  return 0;
}

// Folds M and SeqCis onto R, and P and SeqTrans onto S; lowercase r, s, m and p reach the default
// and become NONE.
CipDescriptor normalise_descriptor(CipDescriptor d) noexcept {
  using enum CipDescriptor;
  switch (d) {
    case R:
    case SeqCis:
    case M:
      return R;
    case S:
    case SeqTrans:
    case P:
      return S;
    default:
      return NONE;
  }
}

}  // namespace quillmere::stereo
