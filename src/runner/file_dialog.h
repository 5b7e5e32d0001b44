#pragma once

#include <filesystem>
#include <vector>

namespace morrowtide {

// GTK 3's dialog for opening several existing files, with the single filter "CSV" (files
// whose extension is csv, in any letter case). Modal and synchronous: it returns when the
// dialog has closed and gone from the screen. The paths come in the order the dialog returns
// them; none when it was cancelled, or when GTK cannot start (logged as a warning).
std::vector<std::filesystem::path> pick_csv_files_dialog();

// Sets up the process environment that GTK reads once it starts. It may change environment
// variables, so it runs before any other thread of the process exists.
void prepare_file_dialog_environment();

}  // namespace morrowtide
