#pragma once

#include <string>
#include <string_view>

#include "app/desktop/user_actions.h"

namespace morrowtide {

// The Data View's range row: "From", the start input, "To", the end input, "Load Range" and,
// at the right end, the range status text. The inputs are date-time buttons in date-time mode,
// otherwise Unix-millisecond text fields. True when "Load Range" was clicked.
bool range_controls(std::string_view status_text, bool date_time_mode, RangeInputs inputs);

// A date-time button in a scope of its own named `id`, so that each input keeps its own popup.
void datetime_input(const char* id, UtcDateTimeParts& parts);
// A button showing the parts as UTC date-time text that opens the popup of their fields.
void datetime_button(UtcDateTimeParts& parts);
// The popup's contents: "UTC date and time", the field grid and "Done".
void datetime_popup_ui(UtcDateTimeParts& parts);
// The rows "Date", "Time" and "Millis" of the field grid.
void datetime_fields_ui(UtcDateTimeParts& parts);
// The range status text in the monospace style.
void range_status_label(std::string_view text);

}  // namespace morrowtide
