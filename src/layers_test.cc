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
#include <utility>
#include <vector>

#include "testing/temp_home.h"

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
    "config",
    "http",
    "update",
    "assets",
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
  std::string from;  // relative to the source root
  int line = 0;
  std::string name;  // as written between the quotes
};

std::vector<std::string> sources(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cc") continue;
    out.push_back(fs::relative(entry.path(), root).generic_string());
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

std::vector<Include> includes(const fs::path& root) {
  std::vector<Include> out;
  for (const auto& relative : sources(root)) {
    std::ifstream in(root / relative);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      if (auto name = quoted_include(text)) out.push_back({relative, line, *name});
    }
  }
  return out;
}

// A name with a "." or ".." part: it says where the file is from the includer, not from src/.
bool steps_through_dots(const std::string& name) {
  for (const auto& part : fs::path(name)) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

// Every break of the floors under `root` (a tree laid out as src/ is), one line each. The quoted
// includes are named from src/, so that the name alone says which floor a file reaches; a name
// found neither there nor beside its includer is a generated file or a library's, and on no floor.
std::vector<std::string> layer_findings(const fs::path& root) {
  std::vector<std::string> out;
  std::vector<std::string> unplaced;
  for (const auto& relative : sources(root)) {
    std::string folder = folder_of(relative);
    if (floor_of_folder(folder) ||
        std::find(unplaced.begin(), unplaced.end(), folder) != unplaced.end()) {
      continue;
    }
    unplaced.push_back(folder);
    out.push_back("src/" + folder + "/ has no floor: add it to kFloors in src/layers_test.cc, " +
                  "above every folder it includes and below every folder that includes it");
  }
  for (const auto& include : includes(root)) {
    std::string where =
        "src/" + include.from + ":" + std::to_string(include.line) + " includes " + include.name;
    if (steps_through_dots(include.name)) {
      out.push_back(where + ": name it from src/, without . or .. parts");
      continue;
    }
    if (!fs::exists(root / include.name)) {
      if (fs::exists(root / fs::path(include.from).parent_path() / include.name)) {
        out.push_back(where + ": name it from src/ (" +
                      (fs::path(include.from).parent_path() / include.name).generic_string() + ")");
      }
      continue;
    }
    if (is_test_code(include.name) && !is_test_code(include.from)) {
      out.push_back(where + ", which is test code: the program must not carry the tests' helpers");
      continue;
    }
    std::string from = folder_of(include.from);
    std::string to = folder_of(include.name);
    if (to == "testing") continue;  // any test may include the tests' support
    auto from_floor = floor_of_folder(from);
    auto to_floor = floor_of_folder(to);
    if (!from_floor || !to_floor) continue;  // named above
    if (*to_floor > *from_floor) {
      out.push_back(where + ", a floor above its own: move the piece it needs down to src/" + from +
                    "/ or below, or the code that needs it up");
    }
  }
  return out;
}

TEST(Layers, TheSourcesKeepTheirFloors) {
  for (const auto& finding : layer_findings(kSource)) ADD_FAILURE() << finding;
}

// The check itself, on a small tree that keeps the floors and then on the same tree with one fault
// planted at a time.
TEST(Layers, EachKindOfBreakIsFound) {
  testing_support::TempHome home;
  const fs::path root = home.path() / "src";
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"core/result.h", "#pragma once\n"},
      {"core/text.h", "#pragma once\n#include \"core/result.h\"\n#include <string>\n"},
      {"ipc/dispatch.h", "#pragma once\n#include \"core/text.h\"\n#include \"tovak/rows.inc\"\n"},
      {"commands/notes.cc", "#include \"ipc/dispatch.h\"\n  #  include \"commands/notes.h\"\n"},
      {"commands/notes.h", "#pragma once\n"},
      {"commands/notes_testing.h", "#pragma once\n#include \"testing/temp_home.h\"\n"},
      {"commands/notes_test.cc",
       "#include \"commands/notes.h\"\n#include \"commands/notes_testing.h\"\n"
       "#include \"testing/temp_home.h\"\n"},
      {"testing/temp_home.h", "#pragma once\n#include \"core/text.h\"\n"},
      {"layers_test.cc", "#include \"testing/temp_home.h\"\n"},
  };
  for (const auto& [file, text] : tree) testing_support::write_text(root / file, text);
  ASSERT_EQ(layer_findings(root), std::vector<std::string>{});

  struct Planted {
    std::string file;
    std::string text;
    std::string finding;
  };
  const std::vector<Planted> planted = {
      {"core/text.h", "#include \"ipc/dispatch.h\"\n",
       "src/core/text.h:1 includes ipc/dispatch.h, a floor above its own: move the piece it "
       "needs down to src/core/ or below, or the code that needs it up"},
      {"commands/notes.cc", "#include \"../core/result.h\"\n",
       "src/commands/notes.cc:1 includes ../core/result.h: name it from src/, without . or .. "
       "parts"},
      {"commands/notes.cc", "#include \"./notes.h\"\n",
       "src/commands/notes.cc:1 includes ./notes.h: name it from src/, without . or .. parts"},
      {"commands/notes.cc", "#include \"notes.h\"\n",
       "src/commands/notes.cc:1 includes notes.h: name it from src/ (commands/notes.h)"},
      {"commands/notes.cc", "#include \"testing/temp_home.h\"\n",
       "src/commands/notes.cc:1 includes testing/temp_home.h, which is test code: the program "
       "must not carry the tests' helpers"},
      {"ipc/dispatch.h", "#include \"commands/notes_testing.h\"\n",
       "src/ipc/dispatch.h:1 includes commands/notes_testing.h, which is test code: the program "
       "must not carry the tests' helpers"},
      {"gadgets/clock.cc", "#include \"core/text.h\"\n",
       "src/gadgets/ has no floor: add it to kFloors in src/layers_test.cc, above every folder "
       "it includes and below every folder that includes it"},
  };
  for (const auto& plant : planted) {
    const fs::path file = root / plant.file;
    const bool existed = fs::exists(file);
    const std::string before = existed ? testing_support::read_text(file) : "";
    testing_support::write_text(file, plant.text);
    EXPECT_EQ(layer_findings(root), std::vector<std::string>{plant.finding}) << plant.text;
    if (existed) {
      testing_support::write_text(file, before);
    } else {
      fs::remove(file);
      fs::remove(file.parent_path());
    }
  }
}

// A command's body and its registration live in src/commands (or, for the desktop's own
// commands, in the shell); the feature folders hold the primitives those bodies call.
TEST(Layers, CommandsAreRegisteredOnlyInTheCommandsFolderAndTheShells) {
  for (const auto& relative : sources(kSource)) {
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
