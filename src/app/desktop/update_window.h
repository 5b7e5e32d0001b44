#pragma once

#include <string>
#include <variant>

#include "update/update_check.h"

namespace morrowtide {

// What the "Software Update" window shows; an absent state means the window is closed.
struct UpdateWindowState {
  struct Checking {};
  struct Available {
    UpdateInfo info;
  };
  struct UpToDate {};
  struct Failed {
    std::string text;  // the error chain
  };
  std::variant<Checking, Available, UpToDate, Failed> value;

  // A mandatory update: the window has no close button of its own.
  bool is_mandatory() const {
    const Available* available = std::get_if<Available>(&value);
    return available != nullptr && available->info.mandatory;
  }
};

}  // namespace morrowtide
