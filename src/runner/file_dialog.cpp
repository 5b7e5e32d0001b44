#include "runner/file_dialog.h"

#include <gtk/gtk.h>

#include "gui/gui_log.h"
#include "observability/observability.h"

namespace morrowtide {

namespace {

bool gtk_ready() {
  static const bool ready = [] {
    // GTK would otherwise set the process locale from the environment, and with it the
    // formatting of numbers everywhere in the program.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// Lets GTK handle what the closed dialog left queued, so that it disappears from the screen
// before the caller goes on.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

std::vector<std::filesystem::path> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    auto* name = static_cast<char*>(item->data);
    paths.emplace_back(name);
    g_free(name);
  }
  g_slist_free(names);
  return paths;
}

}  // namespace

std::vector<std::filesystem::path> pick_csv_files_dialog() {
  if (!gtk_ready()) {
    log_event(LogLevel::Warn, kGuiTarget, "GTK could not be initialised; no file dialog");
    return {};
  }
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "CSV");
  gtk_file_filter_add_pattern(filter, "*.[Cc][Ss][Vv]");
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter

  std::vector<std::filesystem::path> paths;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) paths = chosen_files(chooser);
  gtk_widget_destroy(dialog);
  drain_gtk_events();
  return paths;
}

}  // namespace morrowtide
