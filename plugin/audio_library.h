#pragma once

namespace sirko_plugin {

// PortAudio's process-wide start and end, for a module that is a guest in
// the host's process. PortAudio's JACK host API installs its own JACK error
// handler as it starts; the handlers ALSA and JACK had before are put back,
// since they belong to the host. Failures leave as portaudio::PaException.
void start_audio_library();
void end_audio_library();

}  // namespace sirko_plugin
