/*
 * Runs PortAudio's process-wide initialize and terminate between a snapshot of the ALSA and JACK
 * message handlers and its restoration. keeping_process_handlers takes the snapshot before the
 * step and puts it back whether the step returns or throws, then rethrows the same exception.
 */
#include "plugin/audio_library.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <portaudiocpp/System.hxx>

namespace sirko_plugin {

namespace {

using JackMessageFunction = void (*)(const char*);

// The process's ALSA and JACK message handlers at one moment.
class ProcessAudioHandlers {
 public:
  ProcessAudioHandlers()
      : alsa_(snd_lib_error), jack_error_(jack_error_callback), jack_info_(jack_info_callback) {}

  // Only what was changed is written back.
  void restore() const {
    // Comparing first means a setter is called only for a handler the step actually replaced.
    if (snd_lib_error != alsa_) snd_lib_error_set_handler(alsa_);
    if (jack_error_callback != jack_error_) jack_set_error_function(jack_error_);
    if (jack_info_callback != jack_info_) jack_set_info_function(jack_info_);
  }

 private:
  snd_lib_error_handler_t alsa_;
  JackMessageFunction jack_error_;
  JackMessageFunction jack_info_;
};

template <class Step>
void keeping_process_handlers(Step step) {
  const ProcessAudioHandlers before;
  try {
    step();
  } catch (...) {
    before.restore();
    throw;
  }
  before.restore();
}

}  // namespace

void start_audio_library() {
  keeping_process_handlers([] { portaudio::System::initialize(); });
}

void end_audio_library() {
  keeping_process_handlers([] { portaudio::System::terminate(); });
}

}  // namespace sirko_plugin
