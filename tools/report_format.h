// The lines `decode` and `listen` print: readable text, or JSON, one object
// per line.
#pragma once

#include <string>
#include <vector>

#include "tools/inspection.h"
#include "varnel/RecordingScanner.h"
#include "varnel/RawMessage.h"

namespace sirko_tool {

using varnel::FoundFrame;

// The text with every invalid UTF-8 sequence replaced by U+FFFD: a file
// name need not be text, and JSON must be.
std::string valid_utf8(const std::string& text);

// A frame's message with its fields: "HEX (serial S, otp1 N, otp2 N)", or
// the JSON object {"message": ..., "serial": ..., "otp1": N, "otp2": N}.
// The raw message has the decoder's 10 bytes.
std::string message_line(const RawMessage_t& message, bool json);
// {"error": TEXT}
std::string error_json(const std::string& text);

// decode, for people: one line per frame, or one saying there is none.
std::string frame_line(const std::string& file, const FoundFrame& frame);
std::string no_frame_line(const std::string& file, bool no_samples);

// decode in JSON: exactly one line per file, with its frames
// {"file": ..., "frames": [{"at": SECONDS, "message": ..., ...}, ...]}
// or what kept it from having any: {"file": ..., "error": TEXT}.
std::string frames_json_line(const std::string& file, const std::vector<FoundFrame>& frames);
std::string file_error_json_line(const std::string& file, const std::string& error);

// inspect in JSON, shaped like decode's: exactly one line per file,
// {"file": ..., "peak_dbfs": ..., "clipped": ..., "noise_dbfs": ...,
//  "frames": [{"at": SECONDS, "speed": ..., "result": ..., "symbols":
//  [{"at": SECONDS, "tone": N, "margin_db": ...}, ...], "message": ...}]}
// with the message's fields only where it decoded.
std::string inspection_json_line(const std::string& file, const Inspection& inspection);
// inspect, for people: a frame as decode prints it with its speed, or the
// rejected placement and why.
std::string placement_line(const std::string& file, const Placement& placement);
// A placement in a few words, for the picture.
std::string placement_caption(const Placement& placement);
// "1.234"
std::string seconds_text(double sample);

}  // namespace sirko_tool
