// The roads of the older inputs: bare legacy payloads, raw4 payloads and version-1.x archives,
// each decoded and accepted only when every companion it carries equals the re-encoded state.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/older/pickle_io.hpp"
#include "archive/older/roads.hpp"
#include "quillmere/io/archive_older.hpp"

namespace quillmere::io::archive::older {
namespace {

// Turns three kinds of older input into one `NativeStateV2`. A version-1.x archive goes through
// `walk_v1_table`, which checks the sections and collects views of their payloads; its state
// section is then opened as an envelope, and the minor version picks `decode_v13` or
// `decode_v10_to_v12`. Where the input holds the same state in more than one form, the decoded
// state is encoded again and compared byte for byte. Sections and envelopes are spans into the
// caller's buffer, so that buffer must outlive the decoding.
constexpr std::uint8_t k_magic_v1x[8] = {'Q', 'U', 'I', 'L', 'L', 'P', 'K', 'L'};

// Sizes are compared first because `std::equal` would otherwise run past a shorter `encoded`. The
// cast makes both sides unsigned: where `char` is signed, a byte 0xFF would compare as -1 against
// 255.
bool same_bytes(std::string_view encoded, std::span<const std::uint8_t> stored) {
  return encoded.size() == stored.size() &&
         std::equal(stored.begin(), stored.end(), reinterpret_cast<const std::uint8_t*>(encoded.data()));
}

// The compact serialisation of the two version-1.x framing records; its failures are texts that
// the caller puts into its own message.
class CompactReader {
 public:
  explicit CompactReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  // On failure the position does not move.
  Result<std::uint8_t, std::string_view> u8() {
    if (pos_ >= bytes_.size()) return fail(k_eof);
    return bytes_[pos_++];
  }
  Result<std::uint16_t, std::string_view> u16() {
    // Three bytes give 7 + 7 + 2 bits, so the last must be below 4. FF FF 03 is 65535, the largest
    // value, and the cast loses nothing.
    QM_TRY(std::uint64_t v, varint(3, 4));
    return static_cast<std::uint16_t>(v);
  }
  // Nine bytes carry 63 bits, which leaves one bit for the tenth; it must therefore be 0 or 1.
  Result<std::uint64_t, std::string_view> length() { return varint(10, 2); }
  Result<std::span<const std::uint8_t>, std::string_view> byte_list() {
    QM_TRY(std::uint64_t n, length());
    // Written as a subtraction because `pos_ + n` could wrap for a huge length, while `pos_` never
    // exceeds the size.
    if (bytes_.size() - pos_ < n) return fail(k_eof);
    auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  Result<std::string, std::string_view> text() {
    QM_TRY(auto bytes, byte_list());
    std::string out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A true result means that a fault was found, not that the text is good.
    if (platform::check_utf8(out)) return fail(std::string_view("Tried to parse invalid utf-8"));
    return out;
  }
  // Must be the last call on a record; bytes left over make the record invalid.
  Result<void, std::string_view> finish() const {
    if (pos_ != bytes_.size()) return fail(std::string_view("The original data was not well encoded"));
    return {};
  }

 private:
  static constexpr std::string_view k_eof = "Hit the end of buffer, expected more data";

  // Unsigned LEB128 of at most `max_bytes` bytes, the last of which must be below `last_limit`.
  Result<std::uint64_t, std::string_view> varint(std::size_t max_bytes, std::uint8_t last_limit) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < max_bytes; ++i) {
      QM_TRY(std::uint8_t b, u8());
      // One comparison refuses both a continuation bit and value bits that would not fit. For u16
      // a third byte of 04 would mean 65536 and fails, as does 80.
      if (i + 1 == max_bytes && b >= last_limit)
        return fail(std::string_view("Found a varint that didn't terminate. Is the usize too big for this platform?"));
      // Groups of seven bits, lowest first: AC 02 gives 44 + 2 * 128 = 300.
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    return fail(std::string_view("Found a varint that didn't terminate. Is the usize too big for this platform?"));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The codec and version describe the molecule state section, not the manifest; `walk_v1_table`
// requires both to be 1. The producer text must decode but is not compared with anything.
struct LegacyManifest {
  std::string producer;
  std::uint8_t state_codec = 0;
  std::uint16_t state_version = 0;
};

// The payload is a view and repeats the version as its own first byte; `decode_v1x` checks that
// the two agree.
struct StateEnvelope {
  std::uint8_t encoding = 0;
  std::uint8_t payload_version = 0;
  std::span<const std::uint8_t> payload;
};

Result<LegacyManifest, std::string_view> read_legacy_manifest(std::span<const std::uint8_t> bytes) {
  CompactReader r(bytes);
  LegacyManifest m;
  QM_TRY(m.producer, r.text());
  QM_TRY(m.state_codec, r.u8());
  QM_TRY(m.state_version, r.u16());
  QM_TRY_VOID(r.finish());
  return m;
}

Result<StateEnvelope, std::string_view> read_state_envelope(std::span<const std::uint8_t> bytes) {
  CompactReader r(bytes);
  StateEnvelope e;
  QM_TRY(e.encoding, r.u8());
  QM_TRY(e.payload_version, r.u8());
  QM_TRY(e.payload, r.byte_list());
  QM_TRY_VOID(r.finish());
  return e;
}

// Sections of a version-1.x archive after the table walk; payloads are views into the input.
struct V1Sections {
  std::uint16_t minor = 0;
  std::span<const std::uint8_t> state;
  // An absent section differs from one with an empty payload, so these are optionals and not bare
  // spans.
  std::optional<std::span<const std::uint8_t>> derived;
  std::optional<std::span<const std::uint8_t>> canonical;
  // 0 while no canonical section was seen; accepted versions are 1 to 3.
  std::uint16_t canonical_version = 0;
};

// Section 2 needs the flag in all minors, section 3 from 1.1 and section 4 from 1.2. The manifest
// is not listed: it may lack the flag, but its absence is still refused after the walk.
bool must_be_required(std::uint16_t id, std::uint16_t minor) noexcept {
  return id == 2 || (id == 3 && minor >= 1) || (id == 4 && minor >= 2);
}

// Minors 0 and 1 accept no version, so a section 4 in them fails even when it is not flagged as
// required.
bool canonical_version_accepted(std::uint16_t minor, std::uint16_t version) noexcept {
  if (minor == 2) return version == 1 || version == 2;
  if (minor == 3) return version == 3;
  return false;
}

PResult<V1Sections> walk_v1_table(std::span<const std::uint8_t> bytes) {
  QM_TRY(ArchiveSectionTable table, read_archive_section_table(bytes, std::span<const std::uint8_t, 8>(k_magic_v1x)));
  if (table.major != 1 || table.minor > 3)
    return fail(PickleError::UnsupportedArchiveVersion{table.major, table.minor});
  V1Sections out;
  out.minor = table.minor;
  // One bit for each 16-bit id; the 8 KiB are kept off the stack.
  auto seen = std::make_unique<std::bitset<65536>>();
  bool manifest = false;
  std::optional<std::span<const std::uint8_t>> state;
  for (const ArchiveSectionEntry& e : table.sections) {
    // Tested before unknown ids are skipped, so a repeated unknown section is refused too.
    if (seen->test(e.id)) return fail(PickleError::DuplicateSection{e.id});
    seen->set(e.id);
    if (e.id < 1 || e.id > 4) {
      // Bit 0 marks a section as required. An unknown section with flags 1 fails; with flags 0 or
      // 2 it is skipped.
      if (e.flags & 1) return fail(PickleError::UnknownRequiredSection{e.id});
      continue;
    }
    if (must_be_required(e.id, table.minor) && (e.flags & 1) == 0)
      return fail(invalid_archive_error("required section missing required flag"));
    switch (e.id) {
      case 1: {
        if (e.version != 1) return fail(PickleError::UnsupportedSectionVersion{1, e.version});
        if (e.codec != 1)
          return fail(invalid_archive_error("manifest uses unsupported codec " + std::to_string(e.codec)));
        auto m = read_legacy_manifest(e.payload);
        if (!m) return fail(invalid_archive_error("manifest decode failed: " + std::string(m.error())));
        if (m->state_codec != 1)
          return fail(invalid_archive_error("manifest declares unsupported molecule state codec " +
                                            std::to_string(m->state_codec)));
        // Reported under section 2 because this version number speaks of the state section.
        if (m->state_version != 1) return fail(PickleError::UnsupportedSectionVersion{2, m->state_version});
        manifest = true;
        break;
      }
      case 2:
        if (e.version != 1) return fail(PickleError::UnsupportedSectionVersion{2, e.version});
        if (e.codec != 1)
          return fail(invalid_archive_error("molecule state uses unsupported codec " + std::to_string(e.codec)));
        state = e.payload;
        break;
      case 3:
        if (e.version != 1) return fail(PickleError::UnsupportedSectionVersion{3, e.version});
        // Sections 3 and 4 use codec 0 where 1 and 2 use codec 1: their payloads go to their
        // decoders without passing through `CompactReader`.
        if (e.codec != 0)
          return fail(invalid_archive_error("derived state uses unsupported codec " + std::to_string(e.codec)));
        out.derived = e.payload;
        break;
      // Only id 4 arrives here, since ids outside 1 to 4 were handled above.
      default:
        if (!canonical_version_accepted(table.minor, e.version))
          return fail(PickleError::UnsupportedSectionVersion{4, e.version});
        if (e.codec != 0) return fail(invalid_archive_error("canonical state codec"));
        out.canonical = e.payload;
        out.canonical_version = e.version;
        break;
    }
  }
  // Presence can be judged only after the walk because sections may come in any order. Section 4
  // is left to the decoders of 1.2 and 1.3.
  if (!manifest) return fail(PickleError::MissingRequiredSection{1});
  if (!state) return fail(PickleError::MissingRequiredSection{2});
  if (table.minor >= 1 && !out.derived) return fail(PickleError::MissingRequiredSection{3});
  out.state = *state;
  return out;
}

PResult<NativeStateV2> decode_v13(const V1Sections& s, const StateEnvelope& env) {
  if (env.payload_version != 4) return fail(invalid_archive_error("archive1.3 requires raw4"));
  if (!s.canonical) return fail(PickleError::MissingRequiredSection{4});
  QM_TRY(NativeStateV2 state, decode_native_state(*s.canonical));
  QM_TRY(std::string encoded, encode_native_state(state));
  // Refuses bytes that decode but are not what the encoder writes for that state.
  if (!same_bytes(encoded, *s.canonical))
    return fail(invalid_archive_error("canonical3 disagrees with validated native state"));
  // The raw4 payload is a byte 4 followed by the canonical bytes, so 120 canonical bytes need a
  // payload of 121. The size test comes first and keeps the two accesses after it in range.
  if (env.payload.size() != s.canonical->size() + 1 || env.payload[0] != 4 ||
      !std::equal(s.canonical->begin(), s.canonical->end(), env.payload.begin() + 1))
    return fail(invalid_archive_error("canonical state disagrees with raw4 companion"));
  // The derived section is not decoded here; its expected bytes are built from the state and
  // compared.
  QM_TRY(std::string derived1, encode_derived1_companion(state.derived, state.topology));
  if (!s.derived) return fail(PickleError::MissingRequiredSection{3});
  if (!same_bytes(derived1, *s.derived))
    return fail(invalid_archive_error("NativeStateV2 disagrees with derived1 companion"));
  return state;
}

PResult<NativeStateV2> decode_v10_to_v12(const V1Sections& s, const StateEnvelope& env) {
  if (env.payload_version == 4) return fail(invalid_archive_error("old archive cannot contain raw4"));
  QM_TRY(LegacyDecoded decoded, decode_legacy_payload(env.payload));
  NativeStateV2& state = decoded.state;
  // Optional in 1.0; the walk has already required it for later minors. It comes after the legacy
  // payload because its tables are checked against that payload's atom and bond counts.
  if (s.derived) {
    QM_TRY(state.derived,
           decode_derived1_payload(*s.derived, state.topology.atom_count(), state.topology.bond_count()));
  }
  if (s.minor == 2) {
    if (!s.canonical) return fail(PickleError::MissingRequiredSection{4});
    // The canonical data is applied first and the legacy payload rebuilt afterwards, so the
    // comparison shows whether the merged state still matches the legacy bytes. The provenance
    // kept from decoding is handed to that encoder.
    QM_TRY_VOID(apply_canonical_payload(*s.canonical, s.canonical_version, state));
    QM_TRY(std::string legacy, encode_legacy_payload_for_check(state.topology, state.coordinates, state.properties,
                                                               env.payload_version, decoded.provenance));
    if (!same_bytes(legacy, env.payload))
      return fail(invalid_archive_error("canonical state disagrees with legacy companion"));
  }
  // Comes last so that the derived and canonical parts added above are validated as well.
  QM_TRY_VOID(validate_native_state(state));
  return std::move(decoded.state);
}

}  // namespace

// A bare payload has no second form to compare with, so `decode_legacy_payload` alone decides. The
// provenance is dropped, as only the 1.2 comparison uses it.
PResult<NativeStateV2> decode_without_envelope(std::span<const std::uint8_t> bytes) {
  QM_TRY(LegacyDecoded decoded, decode_legacy_payload(bytes));
  return std::move(decoded.state);
}

PResult<NativeStateV2> decode_raw4(std::span<const std::uint8_t> payload) {
  QM_TRY(NativeStateV2 state, decode_native_state(payload));
  QM_TRY(std::string encoded, encode_native_state(state));
  if (!same_bytes(encoded, payload)) return fail(invalid_archive_error("raw4 disagrees with validated native state"));
  return state;
}

PResult<NativeStateV2> decode_v1x(std::span<const std::uint8_t> bytes) {
  QM_TRY(V1Sections sections, walk_v1_table(bytes));
  // Handled without the macro because the error is a plain text that still has to be put into an
  // archive error.
  auto env = read_state_envelope(sections.state);
  if (!env) return fail(invalid_archive_error("molecule state decode failed: " + std::string(env.error())));
  if (env->encoding != 0)
    return fail(invalid_archive_error("molecule state declares unsupported encoding " + std::to_string(env->encoding)));
  if (env->payload_version < 1 || env->payload_version > 4)
    return fail(PickleError::UnsupportedVersion{env->payload_version});
  // The empty test must come first, as the second half reads the first byte.
  if (env->payload.empty() || env->payload[0] != env->payload_version)
    return fail(invalid_archive_error("payload version disagrees with envelope"));
  if (sections.minor == 3) return decode_v13(sections, *env);
  return decode_v10_to_v12(sections, *env);
}

}  // namespace quillmere::io::archive::older
