// PNG images of drawings and the file writer of both picture forms.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quillmere/depict/render.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::depict {
namespace render_test {
namespace {

struct Fixture {
  test_support::SanitizedMolecule mol;
  model::CoordinateBlock coordinates;
  model::PropertyStore props;
  [[nodiscard]] core::MoleculeRef view() const {
    return {.topology = mol.topology,
            .properties = props,
            .rings = &mol.rings,
            .valence = core::ValenceRowsView::of(mol.valence),
            .coordinates = coordinates};
  }
};

Fixture fixture(std::string_view smiles) { return {test_support::sanitized(smiles), {}, {}}; }

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(RenderPng, HeaderSizeDepthAndOpaquePixels) {
  const Fixture f = fixture("Cn1cnc2c1c(=O)n(C)c(=O)n2C");
  auto png = render_png(f.view(), 300, 200);
  ASSERT_TRUE(png) << png.error().message();
  ASSERT_GT(png->size(), 33U);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian(*png, 16), 300U);
  EXPECT_EQ(big_endian(*png, 20), 200U);
  EXPECT_EQ(static_cast<int>((*png)[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<int>((*png)[25]), 6);  // RGBA

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, png->data(), png->size()), 0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  std::size_t transparent = 0, dark = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] != 255) ++transparent;
    if (pixels[i] < 128 && pixels[i + 1] < 128 && pixels[i + 2] < 128) ++dark;
  }
  EXPECT_EQ(transparent, 0U);
  EXPECT_GT(dark, 100U);  // bonds and labels were drawn on the white background
}

TEST(RenderPng, ThreadsRenderTheSameBytes) {
  const Fixture f = fixture("O=C(O)c1ccccc1OC(C)=O");
  auto one = render_png(f.view(), 250, 250);
  ASSERT_TRUE(one);
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) {
        auto r = render_png(f.view(), 250, 250);
        results[i] = r ? *r : std::string();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, *one);
}

TEST(RenderPng, SizesRefusedBeforeDrawing) {
  const Fixture f = fixture("CC");
  const struct {
    std::uint32_t width, height;
    const char* kind;
  } cases[] = {{0, 10, "InvalidDimensions"},
               {500000000, 4000000000U, "PixmapAllocation"},
               {40000, 10, "PixmapAllocation"},
               {20000, 20000, "PixmapAllocation"}};
  for (const auto& c : cases) {
    auto r = render_png(f.view(), c.width, c.height);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
  }
  auto big = render_png(f.view(), 500000000, 4000000000U);
  EXPECT_EQ(big.error().message(), "PNG pixmap allocation failed for 500000000x4000000000");

  // The size is refused before anything is drawn (a hashed wedge writes text in proportion to the
  // canvas), so a molecule that cannot be drawn meets that refusal first.
  Fixture broken = fixture("CC");
  ASSERT_TRUE(broken.mol.topology.edit_bond_properties(types::BondId{0}, [&](auto& props) {
    return props.insert(types::PropertyText("_highlight"), model::PropertyValue::of_int(1));
  }));
  EXPECT_EQ(render_png(broken.view(), 100, 100).error().kind(), "Property");
  EXPECT_EQ(render_png(broken.view(), 40000, 10).error().kind(), "PixmapAllocation");
}

TEST(RenderSvg, PropertyColumnsNeedOneRowPerAtom) {
  const Fixture f = fixture("CCO");
  std::vector<model::SdfPropertyList> lists(1);
  lists[0].name = types::PropertyText("charges");
  lists[0].values.resize(2);
  core::MoleculeRef view = f.view();
  view.sdf_property_lists = lists;
  auto r = render_svg(view, 100, 100, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Hydrogen");
  EXPECT_EQ(r.error().message(),
            "drawing hydrogen addition: SDF atom property list PropertyText([99, 104, 97, 114, 103, 101, 115]) has 2 "
            "rows; expected 3");
  lists[0].values.resize(3);
  EXPECT_TRUE(render_svg(view, 100, 100, true));
}

// The path and the system's error code of a failed write, which must be an `Io` with an `Os` source.
std::pair<std::string, int> io_failure(const Result<void, DrawingWriteError>& r) {
  const auto* io = r ? nullptr : r.error().get_if<errors::DrawingWriteError::Io>();
  const auto* os = io == nullptr ? nullptr : io->source.get_if<errors::IoError::Os>();
  return os == nullptr ? std::pair{std::string("(not a system error)"), 0} : std::pair{io->path, os->code};
}

class DrawingFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qm_draw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(DrawingFile, ReplacesALongerFileWhole) {
  const std::string path = (dir_ / "m.svg").string();
  ASSERT_TRUE(platform::write_file(path, std::string(1000, 'x')));
  ASSERT_TRUE(write_drawing_file(path, "short"));
  EXPECT_EQ(*platform::read_file(path), "short");
  EXPECT_EQ(entries(), 1U);  // no temporary file left behind
}

TEST_F(DrawingFile, FailuresKeepWhatWasThere) {
  const std::string missing = (dir_ / "no" / "m.png").string();
  auto r = write_drawing_file(missing, "data");
  EXPECT_EQ(io_failure(r), std::pair(missing, ENOENT));
  // The system's error is the source, and its text ends the message.
  const std::string text = std::string(std::strerror(ENOENT)) + " (os error 2)";
  EXPECT_EQ(r.error().source().message(), text);
  EXPECT_EQ(r.error().message(), "drawing file " + missing + ": " + text);

  // A directory where the file should go: the rename fails, the directory and its content stay.
  const std::filesystem::path occupied = dir_ / "taken.svg";
  std::filesystem::create_directories(occupied / "inner");
  auto onto_dir = write_drawing_file(occupied.string(), "data");
  ASSERT_FALSE(onto_dir);
  EXPECT_TRUE(std::filesystem::is_directory(occupied / "inner"));
  EXPECT_EQ(entries(), 1U);
}

// A write that stops part way (here at the file-size limit, as on a full disk) leaves the picture
// that was there whole, and no part of the new one.
TEST_F(DrawingFile, AWriteThatStopsPartWayKeepsTheOldPicture) {
  const std::string path = (dir_ / "m.svg").string();
  ASSERT_TRUE(platform::write_file(path, "old picture"));
  struct rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto r = write_drawing_file(path, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(io_failure(r), std::pair(path, EFBIG));
  EXPECT_EQ(*platform::read_file(path), "old picture");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace render_test
}  // namespace quillmere::depict
