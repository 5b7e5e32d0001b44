#pragma once

#include <filesystem>
#include <vector>

namespace morrowtide {

// GTK 3's dialog for opening several existing files, with the single filter "CSV" (files
// whose extension is csv, in any letter case). Modal and synchronous: it returns when the
// dialog has closed and gone from the screen. The paths come in the order the dialog returns
// them; none when it was cancelled, or when GTK cannot start (logged as a warning).
std::vector<std::filesystem::path> pick_csv_files_dialog();

}  // namespace morrowtide
