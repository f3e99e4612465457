// The source tree and the rule for missing shared data.
#include "quillmere/test_support/shared_data.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quillmere::test_support {

namespace {

// Finds the source tree once per process and decides whether missing data fails a test. The search
// takes the environment first, then the folders above the executable, and last the working
// directory.
bool is_source_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / "tools" / "codegen" / "regen.py", ec) &&
         std::filesystem::exists(dir / "src" / "facade", ec);
}

std::filesystem::path find_source_dir() {
  if (const char* env = std::getenv("QM_SOURCE_DIR"); env && *env) return env;
  std::error_code ec;
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  // An unreadable link sets ec and skips the walk. From /w/build/bin/t it tries /w/build/bin,
  // /w/build and /w, but not the root.
  for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (is_source_tree(dir)) return dir;
  return std::filesystem::current_path(ec);
}

}  // namespace

const std::filesystem::path& source_dir() {
  static const std::filesystem::path dir = find_source_dir();
  return dir;
}

bool shared_data_required() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace quillmere::test_support
