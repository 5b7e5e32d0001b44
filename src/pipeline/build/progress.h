#pragma once

#include <functional>

#include "platform/stop_signal.h"

namespace morrowtide {

// A build's handle for progress events and for noticing that it is no longer wanted. Every
// progress step first runs the currency test; a build that is no longer current stops at
// that step. Used on the build's thread only.
class BuildProgressReporter {
 public:
  // True while the build is still wanted.
  using CurrencyTest = std::function<bool()>;
  // Sends one progress event with the fraction; an event nobody receives is dropped there.
  using EventSender = std::function<void(float fraction)>;

  // `stop`, when given, must outlive the build: once it is raised every long step of the build
  // ends at its next piece (a few rows, a Parquet page).
  BuildProgressReporter(CurrencyTest is_current, EventSender send, StopSignal* stop = nullptr);

  // Tests currency; when current, sends `value` if it is 0.99 or more or moved at least 0.01
  // since the last value sent. False when the build must stop.
  bool progress(float value);
  // Maps the read fraction (0 to 1) into the reading stretch 0.05 to 0.95 and calls progress.
  bool report(float read_fraction);
  // Only the currency test, for the steps after the reading that send no progress.
  bool still_current() { return is_current_(); }

  float last_sent() const { return last_sent_; }
  // The check of the long steps; true while the stop signal is not raised.
  StillWanted still_wanted() const { return until_raised(stop_); }
  bool stop_raised() const { return stop_ != nullptr && stop_->raised(); }

 private:
  CurrencyTest is_current_;
  EventSender send_;
  float last_sent_ = 0.0f;
  StopSignal* stop_;
};

}  // namespace morrowtide
