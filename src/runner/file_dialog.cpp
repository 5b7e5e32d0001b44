#include "runner/file_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <system_error>

#include "observability/observability.h"
#include "runner/runner_log.h"

namespace morrowtide {

namespace {

bool gtk_ready() {
  static const bool ready = [] {
    // GTK would otherwise set the process locale from the environment, and with it the
    // formatting of numbers everywhere in the program.
    gtk_disable_setlocale();
    if (gtk_init_check(nullptr, nullptr) != TRUE) return false;
    // With animations, Ctrl+L moves the keyboard focus into the location entry while the
    // revealer around it is still closed, so the entry is not realized until the next frame;
    // a key released before then reaches the unrealized entry and GTK reports a critical
    // warning. Without them the entry is shown and realized at once.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    return true;
  }();
  return ready;
}

// Whether the session's message bus can be found without starting one: its address in the
// environment, or its socket in the user's runtime directory.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime_dir != nullptr && *runtime_dir != '\0' &&
         std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", error);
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

void prepare_file_dialog_environment() {
  // The dialog keeps its state (size, sort order) through GSettings, whose dconf back end
  // writes through the session bus and, without one, tries to start one with dbus-launch and
  // warns on every write. Without a bus the dialog's state stays in memory for the run,
  // unless the user has chosen a back end.
  if (!session_bus_known()) setenv("GSETTINGS_BACKEND", "memory", 0);
}

std::vector<std::filesystem::path> pick_csv_files_dialog() {
  if (!gtk_ready()) {
    log_event(LogLevel::Warn, kRunnerTarget, "GTK could not be initialised; no file dialog");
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
