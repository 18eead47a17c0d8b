/*
 * Opens a PortAudio input stream on the default device, one channel of signed 8-bit samples at the
 * set rate, and routes every callback to IAudioBuffer::recordCallback on the given buffer.
 * setPeriod fixes the frames per callback before start uses them. stop and isActive need the
 * stream that start opened.
 */
#include "varnel/AudioRecorder.h"

#include <boost/numeric/conversion/cast.hpp>
#include <limits>
#include <portaudiocpp/Device.hxx>
#include <portaudiocpp/DirectionSpecificStreamParameters.hxx>
#include <portaudiocpp/Exception.hxx>
#include <portaudiocpp/StreamParameters.hxx>
#include <portaudiocpp/System.hxx>

namespace varnel {

AudioRecorder::AudioRecorder(double period_seconds, double sample_rate)
    : sample_rate_(sample_rate) {
  setPeriod(period_seconds);
}

void AudioRecorder::setPeriod(double period_seconds) {
  const double frames = sample_rate_ * period_seconds;
  try {
    // Truncates: at 8000 samples per second a 0.05 second period gives 400 frames.
    frames_per_buffer_ = boost::numeric_cast<unsigned long>(frames);
  } catch (const boost::numeric::positive_overflow&) {
    frames_per_buffer_ = std::numeric_limits<unsigned long>::max();
  }
}

void AudioRecorder::start(IAudioBuffer& buffer) {
  portaudio::System& system = portaudio::System::instance();
  const portaudio::Device& default_device = system.defaultInputDevice();
  if (default_device.index() == paNoDevice) {
    throw NoInputDevice("Unable to find a microphone");
  }
  portaudio::Device& input_device = system.deviceByIndex(default_device.index());
  const portaudio::DirectionSpecificStreamParameters input(
      input_device, 1, portaudio::INT8, /*interleaved: one array of samples*/ true,
      input_device.defaultLowInputLatency(), nullptr);
  const portaudio::StreamParameters parameters(
      input, portaudio::DirectionSpecificStreamParameters::null(), sample_rate_,
      frames_per_buffer_, paClipOff | paDitherOff);
  // Checked before open, so a refused rate or format is reported as BadAudioStreamParams and no
  // stream is left open.
  if (!parameters.isSupported()) {
    throw BadAudioStreamParams("Unable to set the microphone to the desired sample rate and format");
  }
  // The stream keeps a reference to `buffer`, which must outlive it until stop.
  stream_.open(parameters, buffer, &IAudioBuffer::recordCallback);
  try {
    stream_.start();
  } catch (...) {
    // Left open, the stream would hold the device, and the next start's
    // open would take the stream's place without closing it.
    try {
      stream_.close();
    } catch (const portaudio::Exception&) {
      // The start's failure is the one to report.
    }
    throw;
  }
}

void AudioRecorder::stop() {
  // Abort ends the stream at once, without waiting for buffers still pending.
  stream_.abort();
  stream_.close();
}

bool AudioRecorder::isActive() const {
  return stream_.isActive();
}

}  // namespace varnel
