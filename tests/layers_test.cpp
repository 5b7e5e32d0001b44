// The source tree's layering, read from the files themselves: every include runs down the
// layers, drawing headers appear only in drawing code, and no type is defined twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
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

TEST(Layers, EveryIncludeRunsDownTheLayers) {
  const std::regex ours(R"re(^#include "([^"]+)")re");
  const std::vector<SourceFile> files = source_files();
  ASSERT_GT(files.size(), 100u);
  for (const SourceFile& file : files) {
    const std::optional<int> from = layer_of(file.path);
    ASSERT_TRUE(from) << file.path << " lies in no layer";
    for (const std::string& line : file.lines) {
      std::smatch match;
      if (!std::regex_search(line, match, ours)) continue;
      const std::string included = match[1].str();
      const std::optional<int> to = layer_of(included);
      if (!to) continue;  // a generated file
      EXPECT_LE(*to, *from) << file.path << " includes " << included << ", a higher layer";
    }
  }
}

TEST(Layers, OnlyDrawingCodeIncludesTheToolkitOrTheWindowSystem) {
  const std::regex drawing(R"(^#include <(imgui|imgui_internal|imgui_stdlib|GLFW/|GL/|gtk/|backends/))");
  for (const SourceFile& file : source_files()) {
    if (may_draw(file.path)) continue;
    for (const std::string& line : file.lines) {
      EXPECT_FALSE(std::regex_search(line, drawing)) << file.path << ": " << line;
    }
  }
}

// Types at namespace scope outside anonymous namespaces, which the whole program shares: one
// name, one definition.
TEST(Layers, NoTypeNameIsDefinedTwice) {
  const std::regex type(R"(^(?:class|struct|union|enum class|enum) (\w+)(?: final)?(?: :[^;{]*)? \{)");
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
