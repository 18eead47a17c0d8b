#pragma once

#include <optional>
#include <vector>

#include "demod/placement.h"
#include "varnel/AudioDecoder.h"

namespace varnel {

// How every front end decodes a window: the demodulator's own attempt
// first, and when it finds nothing it can trust, a second chance over the
// whole window. The capture window (the plug-in's and the browser's live
// road) and the recording scan both decode through locate_frame.
//
// The demodulator looks for the frame only within three symbols of the
// place its search settles on. That place means little when the window has
// no single frame that stands out: a transmitter looping its frame with no
// gap, copies of one frame, or a strong echo overlapping the frame. The
// second chance analyses the whole window at the speed the first attempt
// estimated, lays the frame on every symbol grid position where the tones
// line up, and decodes the most promising placements: those where the
// symbols line up best and where the frame's two pairs of equal tones (its
// first two symbols and its last two) fall.
//
// Every decoded candidate can pass its 16-bit check by chance (about 1 in
// 65536 on noise), so nothing is taken on the check alone:
// - a decode is trusted when its tones stand above the rest of its table
//   (trusted()); the demodulator's own result needs this too;
// - the second chance takes a message found at two places at least four
//   symbols apart (two copies of a loop, a frame and its echo), one of the
//   two trusted; a lone decode only from its few most promising placements,
//   trusted. Noise does not repeat an 80-bit message.
//
// Stateless and reentrant, as AudioDecoder.
class SecondChance {
 public:
  // Placements the second chance decodes at most, in order of promise.
  static constexpr int kPlacements = 24;
  // Of those, the first few may give a message on their own.
  static constexpr int kLonePlacements = 4;

  enum class Found {
    nothing,
    first_attempt,  // the demodulator's own decode, trusted
    copies,         // the same message at two places
    placement,      // one of the most promising placements, trusted
  };

  // A decode's tones weighed twice over its table of scores. The table's
  // magnitudes are over each block's energy, which rumble (its slow swing of
  // the samples) and a codec's level, pumping codec frame by codec frame,
  // make wander; a transmitter's tones are steady only within the band they
  // share. So the second weighing takes each symbol's 16 scores over their
  // own RMS: the tone band's level where that symbol is.
  struct Evidence {
    frame_evidence table;  // the scores as they are
    frame_evidence band;   // each symbol's scores over the tone band's level there
  };
  // Evidence of a table of kCodedSymbols * 16 scores, given the coded symbols
  // the decode implies.
  static Evidence weigh(const float* table, const unsigned char* coded);

  struct Report {
    std::optional<AudioDecoder::LocatedFrame> frame;
    Found found = Found::nothing;
    bool second_chance = false;  // whether the wider search ran
    // Decodes whose check held where one alone could give a message (the
    // demodulator's, and the second chance's first few placements), and
    // how many of those trusted() turned down.
    int lone_checks_held = 0;
    int lone_turned_down = 0;
    // When asked for: the evidence of every candidate decoded, whether its
    // check held or not (the demodulator's candidates decoded again from its
    // store). Noise gives the same evidence to the decodes whose check holds
    // by chance as to all the others, so this measures what trusted()
    // lets through.
    enum class Candidate {
      first_attempt,   // one of the demodulator's
      lone_placement,  // one of the second chance's first few placements
      placement,       // a later one, which counts only with a copy
    };
    struct Judged {
      Evidence evidence;
      Candidate candidate;
      bool held = false;     // its check held without repair
      RawMessage_t message;  // when it held
    };
    std::vector<Judged> judged;
  };

  // The WindowDecoder of every front end: offset-binary samples in; the
  // frame, or InvalidFrame with AudioDecoder's messages.
  static AudioDecoder::LocatedFrame locate_frame(const std::vector<unsigned char>& samples);
  // The same, reporting how it went; `judge_all` fills Report::judged.
  static Report examine(const std::vector<unsigned char>& samples, bool judge_all = false);

  // Whether a decode's tones stand above the noise as a transmitter's do:
  // over the table and, less strictly, within the tone band; or, by a much
  // wider margin, within the tone band alone.
  static bool trusted(const Evidence& evidence);

  static constexpr int kCodedSymbols = 52;
};

}  // namespace varnel
