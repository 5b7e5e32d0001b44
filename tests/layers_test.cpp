// The source tree's layering, read from the files themselves: every include runs down the
// layers, drawing headers appear only in drawing code, and no type is defined twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace morrowtide {
namespace {

const std::filesystem::path kSourceRoot = MORROWTIDE_SOURCE_DIR "/src";

// The layers from the bottom; a file may include files of its own layer or of a lower one.
// The first matching prefix of a path below src/ decides.
struct Layer {
  std::string_view prefix;
  int rank;
};
constexpr Layer kLayers[] = {
    {"platform/", 0},
    {"observability/", 1},
    {"data/cache/build_job.", 3},  // the cache layer's build job runs the pipeline build
    {"data/", 2},
    {"storage/", 2},
    {"pipeline/", 3},
    {"update/", 4},
    {"session/", 4},
    {"runtime/", 5},
    {"app/controller/", 6},
    {"app/lifecycle/", 7},
    {"app/desktop/*_ui", 11},  // the shell: files of app/desktop named *_ui
    {"app/desktop/", 8},
    {"gui/", 9},
    {"ui/", 10},
    {"runner/", 12},
    {"main.cpp", 13},
};

// Layers that stand beside each other rather than one on the other: files below `from`
// include nothing below `to`, whatever their ranks. The toolkit knows nothing of the
// application (and the model, ranked below it, nothing of the toolkit).
struct Apart {
  std::string_view from;
  std::string_view to;
};
constexpr Apart kApart[] = {{"gui/", "app/"}};

bool is_ui_file(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  return stem.ends_with("_ui");
}

std::optional<int> layer_of(const std::string& path) {
  for (const Layer& layer : kLayers) {
    std::string_view prefix = layer.prefix;
    if (prefix.ends_with("*_ui")) {
      prefix.remove_suffix(4);
      if (path.starts_with(prefix) && is_ui_file(path)) return layer.rank;
    } else if (path.starts_with(prefix)) {
      return layer.rank;
    }
  }
  return std::nullopt;
}

bool kept_apart(const std::string& from, const std::string& to) {
  for (const Apart& apart : kApart) {
    if (from.starts_with(apart.from) && to.starts_with(apart.to)) return true;
  }
  return false;
}

// Drawing code: the toolkit, the runner, files named *_ui and the entry point.
bool may_draw(const std::string& path) {
  return path.starts_with("gui/") || path.starts_with("runner/") || is_ui_file(path) ||
         path == "main.cpp";
}

struct SourceFile {
  std::string path;  // below src/
  std::vector<std::string> lines;
};

std::vector<SourceFile> source_files() {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSourceRoot)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    SourceFile file{std::filesystem::relative(entry.path(), kSourceRoot).generic_string(), {}};
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) file.lines.push_back(line);
    files.push_back(std::move(file));
  }
  return files;
}

// An include directive in any of the forms the preprocessor reads: spaces before and after
// the '#' and before the name, the name in quotes or in angle brackets.
struct Include {
  std::string name;
  bool quoted = false;
};

const std::regex kIncludeLine(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");

std::optional<Include> include_in(const std::string& line) {
  std::smatch match;
  if (!std::regex_search(line, match, kIncludeLine)) return std::nullopt;
  return Include{match[2].str(), match[1].str() == "\""};
}

// The file of the tree that an include names, found as the compiler finds it: a quoted name
// beside the including file first, then (as every name) in src/, a public include folder.
// Nothing for a library's header, a generated file or one outside src/.
std::optional<std::string> included_file(const std::string& from, const Include& include,
                                         const std::set<std::string>& tree) {
  std::vector<std::filesystem::path> candidates;
  if (include.quoted)
    candidates.push_back(std::filesystem::path(from).parent_path() / include.name);
  candidates.emplace_back(include.name);
  for (const std::filesystem::path& candidate : candidates) {
    const std::string path = candidate.lexically_normal().generic_string();
    if (tree.contains(path)) return path;
  }
  return std::nullopt;
}

// Every include of the files that goes up the layers or across to a layer kept apart, as
// "<file> includes <file>" lines; files in no layer are reported too.
std::vector<std::string> wrong_includes(const std::vector<SourceFile>& files) {
  std::set<std::string> tree;
  for (const SourceFile& file : files) tree.insert(file.path);
  std::vector<std::string> wrong;
  for (const SourceFile& file : files) {
    const std::optional<int> from = layer_of(file.path);
    if (!from) {
      wrong.push_back(file.path + " lies in no layer");
      continue;
    }
    for (const std::string& line : file.lines) {
      const std::optional<Include> include = include_in(line);
      if (!include) continue;
      const std::optional<std::string> included = included_file(file.path, *include, tree);
      if (!included) continue;
      const std::optional<int> to = layer_of(*included);
      if (!to || *to > *from || kept_apart(file.path, *included)) {
        wrong.push_back(file.path + " includes " + *included);
      }
    }
  }
  return wrong;
}

TEST(Layers, EveryIncludeRunsDownTheLayers) {
  const std::vector<SourceFile> files = source_files();
  ASSERT_GT(files.size(), 100u);
  for (const std::string& wrong : wrong_includes(files)) ADD_FAILURE() << wrong;
}

// The check itself, over small trees held in memory: each form of a wrong include is caught,
// and the forms of a right one pass.
TEST(Layers, TheCheckReadsEveryFormOfAnInclude) {
  struct Case {
    const char* file;
    const char* line;
    bool wrong;
  };
  const Case cases[] = {
      {"app/desktop/view_state.cpp", R"(#include "runner/runner.h")", true},
      {"app/desktop/view_state.cpp", R"(  #include "runner/runner.h")", true},
      {"app/desktop/view_state.cpp", "\t#include \"runner/runner.h\"", true},
      {"app/desktop/view_state.cpp", R"(# include "runner/runner.h")", true},
      {"app/desktop/view_state.cpp", R"(  #  include  "runner/runner.h"  // why)", true},
      {"app/desktop/view_state.cpp", R"(#include"runner/runner.h")", true},
      {"app/desktop/view_state.cpp", R"(#include <runner/runner.h>)", true},
      {"app/desktop/view_state.cpp", R"( # include <runner/runner.h>)", true},
      {"app/desktop/view_state.cpp", R"(#include "../../runner/runner.h")", true},
      {"app/desktop/view_state.cpp", R"(#include "../../gui/../runner/./runner.h")", true},
      {"app/desktop/view_state.cpp", R"(#include "layout_ui.h")", true},
      {"gui/chart_ticks.cpp", R"(#include "app/desktop/desktop_app.h")", true},
      {"gui/chart_ticks.cpp", R"(#include <app/desktop/view_state.h>)", true},
      {"gui/chart_ticks.cpp", R"(#include "../app/desktop/colour.h")", true},
      {"gui/chart_ticks.cpp", R"(#include "../ui/table/data_view_panel_ui.h")", true},
      {"platform/fs.cpp", R"(#include "../gui/palette.h")", true},
      {"app/desktop/view_state.cpp", R"(#include "gui/palette.h")", true},
      {"app/desktop/view_state.cpp", R"(#include "platform/fs.h")", false},
      {"app/desktop/view_state.cpp", R"(#include <platform/fs.h>)", false},
      {"app/desktop/view_state.cpp", R"(#include "../../platform/fs.h")", false},
      {"app/desktop/view_state.cpp", R"(#include "view_state.h")", false},
      {"app/desktop/view_state.cpp", R"(#include <string>)", false},
      {"app/desktop/view_state.cpp", R"(// #include "runner/runner.h")", false},
      {"ui/table/data_view_panel_ui.cpp", R"(#include "app/desktop/desktop_app.h")", false},
      {"ui/table/data_view_panel_ui.cpp", R"(#include <gui/palette.h>)", false},
      {"app/desktop/layout_ui.cpp", R"(#include "../../ui/table/data_view_panel_ui.h")", false},
      {"gui/chart_ticks.cpp", R"(#include "../platform/fs.h")", false},
  };
  const char* const tree[] = {"platform/fs.h",
                              "gui/palette.h",
                              "gui/chart_ticks.cpp",
                              "app/desktop/colour.h",
                              "app/desktop/desktop_app.h",
                              "app/desktop/view_state.h",
                              "app/desktop/view_state.cpp",
                              "app/desktop/layout_ui.h",
                              "app/desktop/layout_ui.cpp",
                              "ui/table/data_view_panel_ui.h",
                              "ui/table/data_view_panel_ui.cpp",
                              "runner/runner.h",
                              "platform/fs.cpp"};
  for (const Case& c : cases) {
    std::vector<SourceFile> files;
    for (const char* path : tree) files.push_back({path, {}});
    for (SourceFile& file : files) {
      if (file.path == c.file) file.lines = {"// a file", c.line, "namespace morrowtide {}"};
    }
    EXPECT_EQ(wrong_includes(files).size(), c.wrong ? 1u : 0u) << c.file << ": " << c.line;
  }
}

TEST(Layers, OnlyDrawingCodeIncludesTheToolkitOrTheWindowSystem) {
  const std::regex drawing(R"(^(imgui|imgui_internal|imgui_stdlib|GLFW/|GL/|gtk/|backends/))");
  for (const SourceFile& file : source_files()) {
    if (may_draw(file.path)) continue;
    for (const std::string& line : file.lines) {
      const std::optional<Include> include = include_in(line);
      EXPECT_FALSE(include && std::regex_search(include->name, drawing))
          << file.path << ": " << line;
    }
  }
}

// Drawing code keeps no state in function-local statics, which the whole process would share
// across every window and ImGui context: what it keeps between frames belongs to the window.
TEST(Layers, DrawingCodeHoldsNoMutableFunctionLocalStatic) {
  const std::regex mutable_static(
      R"(^\s+(static|thread_local)\s+(?!const\b|constexpr\b)[\w:<>, ]+[\s&*]\w+\s*(=[^(]*|\{.*\})?;)");
  for (const SourceFile& file : source_files()) {
    if (!may_draw(file.path)) continue;
    for (const std::string& line : file.lines) {
      EXPECT_FALSE(std::regex_search(line, mutable_static)) << file.path << ": " << line;
    }
  }
}

// A module's log target is its folder below src/ under the top-level name, written with "::".
// The one exception: the automatic update check is started while the application object is
// built, and a failure to start it is the desktop's event.
struct LoggedElsewhere {
  std::string_view file;
  std::string_view folder;
};
constexpr LoggedElsewhere kLoggedElsewhere[] = {{"update/update_schedule.cpp", "app/desktop/"}};

TEST(Layers, EveryLogTargetNamesItsModulesFolder) {
  const std::regex target(R"re("morrowtide_demo::([a-z_]+(?:::[a-z_]+)*)")re");
  size_t targets = 0;
  for (const SourceFile& file : source_files()) {
    for (const std::string& line : file.lines) {
      std::smatch match;
      if (!std::regex_search(line, match, target)) continue;
      ++targets;
      const std::string folder = std::regex_replace(match[1].str(), std::regex("::"), "/") + "/";
      const bool elsewhere = std::ranges::any_of(kLoggedElsewhere, [&](const LoggedElsewhere& e) {
        return e.file == file.path && e.folder == folder;
      });
      EXPECT_TRUE(file.path.starts_with(folder) || elsewhere) << file.path << ": " << line;
    }
  }
  EXPECT_GT(targets, 5u);
}

// Types at namespace scope outside anonymous namespaces, which the whole program shares: one
// name, one definition.
TEST(Layers, NoTypeNameIsDefinedTwice) {
  const std::regex type(
      R"(^(?:class|struct|union|enum class|enum) (\w+)(?: final)?(?: :[^;{]*)? \{)");
  const std::regex anonymous(R"(^namespace \{)");
  const std::regex close(R"(^\}  // namespace$)");
  std::map<std::string, std::string> defined;  // type -> first file
  for (const SourceFile& file : source_files()) {
    bool in_anonymous = false;
    for (const std::string& line : file.lines) {
      if (std::regex_search(line, anonymous)) in_anonymous = true;
      if (std::regex_search(line, close)) in_anonymous = false;
      std::smatch match;
      if (in_anonymous || !std::regex_search(line, match, type)) continue;
      const auto [first, inserted] = defined.emplace(match[1].str(), file.path);
      EXPECT_TRUE(inserted || first->second == file.path)
          << match[1].str() << " is defined in " << first->second << " and in " << file.path;
    }
  }
}

}  // namespace
}  // namespace morrowtide
