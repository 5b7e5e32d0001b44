// Drawing code reaches nothing outside the application: no file named *_ui asks the
// application for its host or names the host's type. A link it opens or a frame it wants
// later is an entry of the frame's UserActions.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace morrowtide {
namespace {

const std::filesystem::path kSourceRoot = MORROWTIDE_SOURCE_DIR "/src";

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether `word` stands in `text` as a whole word at `at`.
bool whole_word_at(std::string_view text, size_t at, std::string_view word) {
  const size_t end = at + word.size();
  return (at == 0 || !is_word_char(text[at - 1])) &&
         (end == text.size() || !is_word_char(text[end]));
}

// Whether a source text reaches the host: a call of `host()` or the name `DesktopHost`.
bool reaches_host(std::string_view text) {
  for (const std::string_view word : {"host", "DesktopHost"}) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      if (!whole_word_at(text, at, word)) continue;
      if (word == "DesktopHost") return true;
      size_t next = at + word.size();
      while (next < text.size() && text[next] == ' ') ++next;
      if (text.substr(next).starts_with("()")) return true;
    }
  }
  return false;
}

TEST(DrawingReach, TheScanSeesTheHostInEveryForm) {
  struct Case {
    std::string_view text;
    bool reaches;
  };
  const Case cases[] = {
      {"app.host().open_url(url);", true},
      {"app.host ().request_repaint_after(delay);", true},
      {"void about(DesktopHost& host) {", true},
      {"const std::string_view name = maker_host();", false},
      {"host_name = hosts(); // the host of the link", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reaches_host(c.text), c.reaches) << c.text;
}

TEST(DrawingReach, NoDrawingFileReachesTheHost) {
  std::vector<std::string> reaching;
  size_t scanned = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSourceRoot)) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file() || !path.stem().string().ends_with("_ui")) continue;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    ++scanned;
    if (reaches_host(text.str())) reaching.push_back(path.lexically_relative(kSourceRoot));
  }
  EXPECT_GT(scanned, 20u);
  EXPECT_TRUE(reaching.empty()) << ::testing::PrintToString(reaching);
}

}  // namespace
}  // namespace morrowtide
