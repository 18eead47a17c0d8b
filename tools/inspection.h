// What the receiver finds in a recording, symbol by symbol, for `inspect`:
// every frame it decodes or, when none decodes, the best placement it tried
// and why it rejected it; and the recording's levels. Everything comes from
// the receiver's own decode: its trace and the tone magnitudes it kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "varnel/RawMessage.h"

namespace sirko_tool {

// As the receiver ends a placement.
enum class PlacementResult {
  decoded,       // the check held
  repaired,      // the check held only after a one-bit repair, which is not accepted
  check_failed,  // the check failed, also with every one-bit repair
  no_placement,  // no candidate position fitted what was analysed
};

// "decoded", "repaired", "check failed", "no placement".
const char* result_name(PlacementResult result);

struct SymbolFinding {
  double start_sample;  // where the symbol begins, in the whole recording
  int tone;             // the symbol value whose tone the receiver decided on
  // The decided tone's magnitude over the strongest other one's, in dB;
  // below 0 where the code chose a tone over a stronger one.
  double margin_db;
};

struct Placement {
  PlacementResult result;
  double start_sample;                  // where symbol 0 begins, in the whole recording
  double speed;                         // the receiver's speed factor
  double symbol_samples;                // length of a symbol at that speed
  int candidates;                       // placements decoded before the receiver stopped
  std::vector<SymbolFinding> symbols;   // 52, or none with no_placement
  std::optional<RawMessage_t> message;  // when decoded
  // Mean magnitude of the decided tones: how much of the tones the
  // placement holds; ranks rejected placements.
  double tone_strength;
};

struct Levels {
  std::optional<double> peak_dbfs;  // none for silence
  bool clipped = false;             // some sample at full scale
  // Median 20-ms RMS outside the frames; none for silence, or where the
  // frames fill the recording.
  std::optional<double> noise_dbfs;
};

struct Inspection {
  Levels levels;
  // Every frame decoded, by start; or, when none is, the best rejected
  // placement (none at all for an empty recording).
  std::vector<Placement> placements;
  bool decoded() const;
};

// Inspects samples (offset binary, 8000 per second) that begin at sample
// `first_sample` of the recording, with the scan `decode` uses.
Inspection inspect_samples(const std::vector<unsigned char>& samples, std::size_t first_sample);

// Why the receiver rejected a placement, in words.
std::string rejection_words(const Placement& placement);

}  // namespace sirko_tool
