// The shared file steps of the molecule formats: "~" expansion, whole-file reads, and the messages
// and debug forms of the errors they give.
#include "quillmere/io/file_access.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "quillmere/errors/io_error.hpp"

namespace quillmere::io {
namespace {

// Sets or clears HOME for one test and restores it afterwards.
class HomeScope {
 public:
  // A null value clears HOME. The old value is copied into a string before the change, because the
  // pointer from getenv need not stay valid once the environment is modified.
  explicit HomeScope(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // Runs also when a fatal assertion leaves the test early, so later tests in the same process see
  // the HOME they started with.
  ~HomeScope() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // A copy would restore HOME a second time, possibly after another scope had set it.
  HomeScope(const HomeScope&) = delete;
  HomeScope& operator=(const HomeScope&) = delete;

 private:
  // Empty means HOME was not set at all, which differs from set to an empty string: the first is
  // restored by clearing the variable, the second by setting it.
  std::optional<std::string> saved_;
};

TEST(ExpandHomePath, OnlyALoneTildeOrATildeSlashExpands) {
  const HomeScope home("/home/chemist");
  // Only a tilde at the very start, alone or followed by a forward slash, is replaced. "~x", a
  // tilde before a backslash, and one in the middle of a path come back unchanged, as does the
  // empty path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"~", "/home/chemist"},
      {"~/x", "/home/chemist/x"},
      {"~/a/b.sdf", "/home/chemist/a/b.sdf"},
      {"~x", "~x"},
      {"~\\x", "~\\x"},
      {"", ""},
      {"data/~/x", "data/~/x"},
      {"/abs/path", "/abs/path"},
  };
  for (const auto& [in, out] : cases) {
    auto r = expand_home_path(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
}

TEST(ExpandHomePath, UnsetHomeFailsOnlyForTheExpandingForms) {
  const HomeScope home(nullptr);
  // Both expanding forms must fail with a Parameter error and must not fall back to the literal
  // path.
  for (std::string_view p : {"~", "~/x"}) {
    auto r = expand_home_path(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message(), "path: cannot expand '~': HOME is not set");
    EXPECT_TRUE(std::holds_alternative<MolecularIoError::Parameter>(r.error().value()));
  }
  // Paths that need no expansion succeed without HOME. With value_or, an unexpected error shows up
  // as a mismatch and no failed result is dereferenced.
  EXPECT_EQ(expand_home_path("~x").value_or(""), "~x");
  EXPECT_EQ(expand_home_path("plain.sdf").value_or(""), "plain.sdf");
}

TEST(ReadTextFile, MissingFileNamesTheExpandedPath) {
  // The test does not create this directory. It serves as HOME, so the path in the error shows
  // whether the tilde was expanded before the file was opened.
  const auto dir = std::filesystem::temp_directory_path() / "qm_read_text_home";
  const HomeScope home(dir.c_str());
  auto r = read_text_file("~/no/such/file.mol2");
  ASSERT_FALSE(r);
  const std::string expanded = (dir / "no/such/file.mol2").string();
  EXPECT_TRUE(r.error().message().starts_with(expanded + ": ")) << r.error().message();
  const auto* io = std::get_if<MolecularIoError::Io>(&r.error().value());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, expanded);
  // The debug form carries the system's error code, 2 for a missing file, while the message shows
  // the same code in brackets after the path and text.
  EXPECT_EQ(io->source.debug(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_EQ(r.error().message(), expanded + ": No such file or directory (os error 2)");
  ASSERT_TRUE(r.error().source());
}

TEST(ReadTextFile, BytesThatAreNotUtf8FailAsIo) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_read_text_latin1.mol2").string();
  // In UTF-8 the byte E9 opens a three-byte sequence, but a line feed follows, so the content is
  // invalid although the file itself can be read.
  ASSERT_TRUE(write_whole_file(path, "caf\xe9\n"));
  auto r = read_text_file(path);
  // Removed before the assertions, since a fatal one returns at once and would leave the file
  // behind.
  std::filesystem::remove(path);
  ASSERT_FALSE(r);
  const auto* io = std::get_if<MolecularIoError::Io>(&r.error().value());
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(r.error().message(), path + ": stream did not contain valid UTF-8");
  // No system call failed here, so the debug form is "Error" with a kind and has no code, unlike
  // the "Os" form of a missing file.
  EXPECT_EQ(io->source.debug(), "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
}

TEST(ReadTextFile, ReadsTheWholeFileUnchanged) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_read_text_ok.txt").string();
  // CR LF, a bare LF, a two-byte character and no final line end: translating line ends or adding
  // one at the end would change the text.
  const std::string text = "line one\r\nline two \xc3\xa9\nno end";
  ASSERT_TRUE(write_whole_file(path, text));
  auto r = read_text_file(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, text);
}

TEST(IoErrorForms, DebugFormsOfTheFourShapes) {
  using errors::IoError;
  using errors::IoErrorKind;
  EXPECT_EQ(IoError(IoError::Kind{IoErrorKind::TimedOut}).debug(), "Kind(TimedOut)");
  EXPECT_EQ(IoError(IoError::Kind{IoErrorKind::TimedOut}).message(), "timed out");
  const IoError zero = IoError::Error{.kind = IoErrorKind::WriteZero, .message = "failed to write whole buffer"};
  EXPECT_EQ(zero.debug(), "Error { kind: WriteZero, message: \"failed to write whole buffer\" }");
  EXPECT_EQ(zero.message(), "failed to write whole buffer");
  // The debug form escapes the inner quotes, while the message gives the text as it is.
  const IoError custom = IoError::Custom{.kind = IoErrorKind::Other, .error = "bad \"thing\""};
  EXPECT_EQ(custom.debug(), "Custom { kind: Other, error: \"bad \\\"thing\\\"\" }");
  EXPECT_EQ(custom.message(), "bad \"thing\"");
  // ENOSPC is 28 on Linux, and both that number and the system's text are part of the expected
  // string.
  EXPECT_EQ(errors::io_error_from_code(ENOSPC).debug(),
            "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }");
}

TEST(Utf8Errors, MessagesAndDebugFormsFollowTheFirstBadSequence) {
  struct Case {
    std::string_view bytes;
    std::string_view message;
    std::string_view debug;
  };
  // error_len tells a broken sequence from a cut one. E2 announces three bytes: when the input
  // ends after E2 82 the length is None and the message says "incomplete", but when a y follows,
  // the two bytes before it are the invalid sequence, Some(2). valid_up_to is the index where the
  // bad sequence starts.
  const Case cases[] = {
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2",
       "FromUtf8Error { bytes: [97, 98, 255], error: Utf8Error { valid_up_to: 2, error_len: Some(1) } }"},
      {"\xe2\x82", "incomplete utf-8 byte sequence from index 0",
       "FromUtf8Error { bytes: [226, 130], error: Utf8Error { valid_up_to: 0, error_len: None } }"},
      {"x\xe2\x82y", "invalid utf-8 sequence of 2 bytes from index 1",
       "FromUtf8Error { bytes: [120, 226, 130, 121], error: Utf8Error { valid_up_to: 1, error_len: Some(2) } }"},
  };
  for (const Case& c : cases) {
    auto e = errors::check_utf8_bytes(c.bytes);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), c.message);
    EXPECT_EQ(e->debug(), c.debug);
  }
  // Valid input gives an empty result, so a value here always means an error.
  EXPECT_FALSE(errors::check_utf8_bytes("caf\xc3\xa9"));
}

TEST(MolecularIoErrors, MessagesOfTheFixedVariants) {
  EXPECT_EQ(MolecularIoError(MolecularIoError::NoRecord{"SDF"}).message(), "SDF found no molecule record");
  EXPECT_EQ(MolecularIoError(MolecularIoError::NoRecord{"MOL2"}).message(), "MOL2 found no molecule record");
  // The dereference relies on FF being invalid anywhere in UTF-8, so check_utf8_bytes has an error
  // to return.
  const MolecularIoError utf8 =
      MolecularIoError::OutputUtf8{.format = "XYZ", .source = *errors::check_utf8_bytes("\xff")};
  EXPECT_EQ(utf8.message(), "XYZ output is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_TRUE(utf8.source());
  const MolecularIoError xyz = MolecularIoError::XyzRead{errors::XyzReadError::AtomCount{"2 atoms"}};
  EXPECT_EQ(xyz.message(),
            "XYZ read: unable to recognize the number of atoms: cannot convert '2 atoms' to unsigned int on line 0");
  const errors::SdfError kind = errors::SdfError::WrongGraphKind{.expected = "molecule", .actual = "query_graph"};
  EXPECT_EQ(kind.message(), "expected SDF molecule payload, found query_graph");
  EXPECT_EQ(kind.debug(), "WrongGraphKind { expected: \"molecule\", actual: \"query_graph\" }");
  // Wrapping an SdfError adds no prefix, unlike the XYZ error above, which gains "XYZ read: ".
  EXPECT_EQ(MolecularIoError(MolecularIoError::Sdf{kind}).message(), kind.message());
}

}  // namespace
}  // namespace quillmere::io
