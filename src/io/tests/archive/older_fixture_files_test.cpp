// Byte-exact archives of every older form, kept as files: each must read, and the encoders must
// still write it from the same state, so that a changed encoder cannot silently change what the
// reader accepts. QM_WRITE_ARCHIVE_FIXTURES=1 writes the files anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillmere/io/archive_older.hpp"
#include "quillmere/test_support/older_archives.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace older_fixture_files_test {

using model::PropertyValue;
using types::PropertyText;

// Ethanol with a typed and a computed atom property, a 3D conformer, a stereo group, SD data and
// valence rows.
NativeStateV2 fixture_state() {
  std::vector<model::Atom> atoms(3);
  const std::uint8_t elements[] = {6, 6, 8};
  // Each atom's id is its position in the vector, which the topology requires of its atoms.
  for (std::uint64_t i = 0; i < 3; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].element = *types::Element::from_atomic_number(elements[i]);
  }
  atoms[2].properties.formal_charge = -1;
  atoms[1].properties.isotope = 13;
  // Only non-fatal EXPECT_ checks can stand here: an ASSERT_ returns without a value, which does
  // not compile in a function that returns a state.
  EXPECT_TRUE(atoms[0].properties.props.insert(PropertyText("label"), PropertyValue::of_string(PropertyText("a"))));
  EXPECT_TRUE(atoms[0].properties.props.set_computed(PropertyText("rank"), PropertyValue::of_int(2)));
  std::vector<model::Bond> bonds(2);
  for (std::uint64_t i = 0; i < 2; ++i) {
    bonds[i].id = BondId{i};
    bonds[i].begin = AtomId{i};
    bonds[i].end = AtomId{i + 1};
    bonds[i].order = types::BondOrder::Single;
  }
  std::vector<model::StereoGroup> stereo = {{std::nullopt, 0, model::StereoGroupKind::Or, {AtomId{1}}, {}}};
  NativeStateV2 s;
  s.topology = *model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, std::move(stereo));
  s.coordinates.conformers_3d = {{0, {{0, 0, 0}, {1.5, 0, 0}, {2.25, -1.3, 0}}, true, {}}};
  s.coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  s.properties.name = "ethanol";
  EXPECT_TRUE(s.properties.props.insert(PropertyText("source"), PropertyValue::of_string(PropertyText("test"))));
  s.properties.sdf_data_fields = {{"ID", "7"}};
  // Each of the two lists holds one entry per atom, so a change to the number of atoms has to
  // change both.
  s.derived.valence = ValenceRows{{4, 4, 1}, {3, 2, 0}};
  s.derived.validity_bits = 4;
  return s;
}

struct Fixture {
  std::string file;
  std::string bytes;
};

std::vector<Fixture> fixtures() {
  const NativeStateV2 s = fixture_state();
  std::vector<Fixture> out;
  // A native payload starts directly with its atom count, so the byte 4 is put in front for the
  // archive reader to tell the form by.
  out.push_back({"ethanol.raw4", "\x04" + *encode_native_state(s)});
  for (std::uint8_t v = 1; v <= 3; ++v)
    out.push_back({"ethanol.legacy" + std::to_string(v),
                   *encode_legacy_payload_for_check(s.topology, s.coordinates, s.properties, v,
                                                    test_support::provenance_for(s, v))});
  // Minor versions 0 to 3 give four files, which with the raw4 and the three legacy ones makes
  // eight.
  for (std::uint16_t minor = 0; minor <= 3; ++minor)
    out.push_back({"ethanol.v1-" + std::to_string(minor), *test_support::older_archive(s, minor, 3)});
  return out;
}

TEST(OlderFixtureFiles, ReadAndMatchTheirEncoders) {
  const std::filesystem::path dir = test_support::source_dir() / "src/io/tests/cases/older_archives";
  // Only the presence of the variable counts, so an empty value or "0" also turns writing on. A
  // writing run compares each file with the bytes it has just written; the encoders are held to
  // the stored bytes only when the variable is unset.
  const bool write = std::getenv("QM_WRITE_ARCHIVE_FIXTURES") != nullptr;
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.file);
    if (write) {
      std::filesystem::create_directories(dir);
      // The temporary stream is closed at the end of this statement, so the read below finds the
      // complete file. Binary mode keeps newline bytes as they are.
      std::ofstream(dir / f.file, std::ios::binary) << f.bytes;
    }
    std::ifstream in(dir / f.file, std::ios::binary);
    ASSERT_TRUE(in) << "missing fixture file";
    // The extra parentheses stop this from being parsed as a function declaration. Stream buffer
    // iterators also keep whitespace bytes, which formatted input would skip.
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(test::to_hex(f.bytes), test::to_hex(stored));
    // The stored bytes are decoded, not the fresh ones, and this still happens after a mismatch
    // above, because that check is not fatal.
    auto r = decode_molecule_archive(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->topology.atom_count(), 3u);
    EXPECT_EQ(r->properties.name, "ethanol");
  }
}

}  // namespace older_fixture_files_test
}  // namespace quillmere::io::archive
