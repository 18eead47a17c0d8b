// One capture through the capture plug-in itself, as a page makes one: the
// plug-in is made through its factory for a small page of the tool's own,
// "record" is called through the scripting object, and the outcome event
// and the properties say what came of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "varnel/RawMessage.h"

namespace sirko_tool {

enum class CaptureOutcome { success, timeout, audio_error, decoding_error, unexpected };

struct PluginCapture {
  CaptureOutcome outcome = CaptureOutcome::unexpected;
  std::string event;     // the outcome event's name, "oncapturesuccess" say
  std::string text;      // its argument; empty for success and time-out
  RawMessage_t message;  // the "message" property, as bytes
  std::string serial;    // the "serial" property
  std::uint32_t otp1 = 0;
  std::uint32_t otp2 = 0;
};

// Starts PortAudio's system through the plug-in factory (with ALSA's and
// JACK's diagnostics quietened: this is the tool's own process), gives the
// plug-in `timeout` as the page's "timeout" parameter (none when empty),
// records once and ends the system again. PortAudio's own failure to start
// leaves as portaudio::PaException; a run that gives no outcome within a
// generous limit as std::runtime_error.
PluginCapture capture_through_plugin(const std::optional<std::string>& timeout);

}  // namespace sirko_tool
