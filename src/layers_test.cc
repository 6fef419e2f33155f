// The folders of src/ stand in floors, and a file includes only its own folder or the folders
// below it, so that the folder graph has no loop. The order is written here once; the README's
// layout section says the same in words.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom first. Within the feature folders, too, a folder includes only those listed before it.
constexpr std::string_view kFloors[] = {
    // the ground floor: results, JSON, text, home, the durable replace, store reading, processes
    "core",
    // what every feature stands on: the crash log, then dispatch and argument reading
    "crash",
    "ipc",
    // the features, each holding the primitives its commands call
    "permissions",
    "ignore",
    "fsx",
    "index",
    "preview",
    "tovak",
    "brain",
    "context",
    "makeroom",
    "spine",
    "deeplink",
    // support for the tests, which any test may include
    "testing",
    // every command body with its registration
    "commands",
    // start-up, then the shells, then the program
    "app",
    "shell/headless",
    "shell/gtk",
    "",
};

const fs::path kSource = fs::path(NORVA_SOURCE_DIR) / "src";

std::optional<std::size_t> floor_of_folder(std::string_view folder) {
  auto found = std::find(std::begin(kFloors), std::end(kFloors), folder);
  if (found == std::end(kFloors)) return std::nullopt;
  return static_cast<std::size_t>(found - std::begin(kFloors));
}

// The listed folder a file of src/ belongs to: the longest listed folder holding it, so that
// commands/team/ is part of commands/ and shell/gtk/ a floor of its own.
std::string folder_of(const std::string& relative) {
  std::string best;
  for (std::string_view floor : kFloors) {
    if (floor.empty()) continue;
    std::string prefix = std::string(floor) + "/";
    if (relative.starts_with(prefix) && floor.size() > best.size()) best = floor;
  }
  if (best.empty() && relative.find('/') != std::string::npos) {
    return relative.substr(0, relative.find('/'));  // an unlisted folder, named as it is
  }
  return best;
}

bool is_test_code(const std::string& relative) {
  return relative.starts_with("testing/") || relative.ends_with("_test.cc") ||
         relative.ends_with("_testing.h");
}

struct Include {
  std::string from;  // relative to src/
  int line = 0;
  std::string to;  // relative to src/
};

std::vector<std::string> sources() {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cc") continue;
    out.push_back(fs::relative(entry.path(), kSource).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The name in `#include "name"`, or nothing for any other line.
std::optional<std::string> quoted_include(std::string_view line) {
  auto skip_blanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  auto end = line.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, end));
}

// The quoted includes of src/ that name a file of src/ (generated files and libraries are not).
std::vector<Include> includes() {
  std::vector<Include> out;
  for (const auto& relative : sources()) {
    std::ifstream in(kSource / relative);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      auto name = quoted_include(text);
      if (name && fs::exists(kSource / *name)) out.push_back({relative, line, *name});
    }
  }
  return out;
}

TEST(Layers, EveryFolderHasAFloor) {
  for (const auto& relative : sources()) {
    std::string folder = folder_of(relative);
    EXPECT_TRUE(floor_of_folder(folder))
        << "src/" << folder << "/ has no floor: add it to kFloors in src/layers_test.cc, above "
        << "every folder it includes and below every folder that includes it";
  }
}

TEST(Layers, NoFileIncludesAFolderAboveItsOwn) {
  for (const auto& include : includes()) {
    std::string from = folder_of(include.from);
    std::string to = folder_of(include.to);
    if (to == "testing" && is_test_code(include.from)) continue;
    auto from_floor = floor_of_folder(from);
    auto to_floor = floor_of_folder(to);
    if (!from_floor || !to_floor) continue;  // named by the test above
    EXPECT_LE(*to_floor, *from_floor)
        << "src/" << include.from << ":" << include.line << " includes " << include.to
        << ", a floor above its own: move the piece it needs down to src/" << from
        << "/ or below, or the code that needs it up";
  }
}

// A command's body and its registration live in src/commands (or, for the desktop's own
// commands, in the shell); the feature folders hold the primitives those bodies call.
TEST(Layers, CommandsAreRegisteredOnlyInTheCommandsFolderAndTheShells) {
  for (const auto& relative : sources()) {
    std::string folder = folder_of(relative);
    if (folder == "commands" || folder.starts_with("shell/") || is_test_code(relative)) continue;
    if (relative.starts_with("ipc/")) continue;  // where a registration is defined
    std::ifstream in(kSource / relative);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      EXPECT_EQ(text.find("ipc::Registration"), std::string::npos)
          << "src/" << relative << ":" << line
          << " registers a command: move the registration, with its body, to "
          << "src/commands/<area>.cc and leave here the primitive the body calls";
    }
  }
}

}  // namespace
