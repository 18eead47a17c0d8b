/*
 * Turns a recording file into the decoder's offset-binary bytes, and writes signed samples back
 * out as WAV. read_recording loads the whole file and hands the bytes to libsndfile through
 * MemorySoundFile only when may_carry_audio_header allows it. convert_sound then streams blocks
 * through mix_to_mono and the Resampler before one final conversion. Bytes that libsndfile does
 * not recognise fall back to headerless samples. write_wav_file builds the WAV in memory and
 * writes it in one call.
 */
#include "tools/recording_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>

#include "demod/synth.h"
#include "tools/header_guess.h"
#include "tools/memory_sound_file.h"
#include "tools/resampler.h"
#include "tools/sample_file.h"
#include "varnel/SampleConversion.h"

namespace sirko_tool {

namespace {

// Samples of all channels together per read, so that a file of many
// channels does not make a large buffer.
constexpr sf_count_t kSamplesPerRead = 1 << 16;

FileError read_error(const std::string& path, const std::string& why) {
  return FileError("cannot read " + path + ": " + why);
}

// Averaging keeps the level of a frame heard alike on every channel.
void mix_to_mono(const std::vector<float>& interleaved, sf_count_t frames, int channels,
                 std::vector<float>& mono) {
  mono.resize(static_cast<std::size_t>(frames));
  for (sf_count_t frame = 0; frame < frames; ++frame) {
    const float* first = interleaved.data() + frame * channels;
    double sum = 0;
    for (int channel = 0; channel < channels; ++channel) sum += first[channel];
    mono[static_cast<std::size_t>(frame)] = static_cast<float>(sum / channels);
  }
}

std::vector<unsigned char> convert_sound(SNDFILE* sound, const SF_INFO& info,
                                         const std::string& path) {
  std::vector<float> at_8000;
  try {
    Resampler resampler(info.samplerate);
    // Frames per read shrink as channels grow, so the buffer stays near 65536 floats: 6 channels
    // give 10922 frames, which is 65532 floats. The max keeps at least one frame when there are
    // more than 65536 channels.
    const sf_count_t frames_per_read = std::max<sf_count_t>(1, kSamplesPerRead / info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(frames_per_read * info.channels));
    std::vector<float> mono;
    sf_count_t frames;
    while ((frames = sf_readf_float(sound, interleaved.data(), frames_per_read)) > 0) {
      mix_to_mono(interleaved, frames, info.channels, mono);
      resampler.push(mono.data(), mono.size(), at_8000);
    }
    resampler.finish(at_8000);
  } catch (const ResampleError& error) {
    throw read_error(path, error.what());
  }
  // A read that stops on an error ends the loop just as end of file does; sf_error tells the two
  // apart.
  if (sf_error(sound) != SF_ERR_NO_ERROR) throw read_error(path, sf_strerror(sound));
  return varnel::SampleConversion::float_to_offset_binary(at_8000.data(), at_8000.size());
}

}  // namespace

std::vector<unsigned char> read_recording(const std::string& path, HeaderlessSamples headerless) {
  std::vector<unsigned char> bytes = read_sample_file(path);
  // Signed bytes take the live path's own conversion, so that what decodes
  // here decodes from the microphone.
  const auto as_headerless = [headerless](std::vector<unsigned char> samples) {
    if (headerless == HeaderlessSamples::signed_stream) {
      return varnel::SampleConversion::signed_to_offset_binary(samples);
    }
    return samples;
  };
  // Files that cannot carry a header skip libsndfile entirely.
  if (!may_carry_audio_header(path, bytes)) return as_headerless(std::move(bytes));

  MemorySoundFile memory(std::move(bytes));
  SF_INFO info{};
  const SoundFile sound = memory.open(SFM_READ, &info);
  if (!sound) {
    // A header libsndfile cannot recognise means the bytes are taken back and read as headerless
    // samples; any other open failure is an error.
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) return as_headerless(memory.release());
    throw read_error(path, sf_strerror(nullptr));
  }
  // Zero channels would divide by zero in the frames-per-read count and in the mono average.
  if (info.channels < 1) throw read_error(path, "no channels");
  return convert_sound(sound.get(), info, path);
}

void write_wav_file(const std::string& path, const std::vector<unsigned char>& signed_samples) {
  MemorySoundFile memory;
  {
    SF_INFO info{};
    info.samplerate = demod::kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const SoundFile sound = memory.open(SFM_WRITE, &info);
    if (!sound) throw FileError("cannot write " + path + ": " + sf_strerror(nullptr));
    std::vector<short> wide(signed_samples.size());
    for (std::size_t i = 0; i < signed_samples.size(); ++i) {
      // Signed byte -128 becomes -32768 and 127 becomes 32512, always a multiple of 256.
      wide[i] = static_cast<short>(static_cast<int8_t>(signed_samples[i]) * 256);
    }
    const auto count = static_cast<sf_count_t>(wide.size());
    if (sf_write_short(sound.get(), wide.data(), count) != count) {
      throw FileError("cannot write " + path + ": " + sf_strerror(sound.get()));
    }
    // Closing the sound writes the header's final lengths.
  }
  // Runs only after the inner block has closed the sound, so the bytes already hold the final
  // header lengths.
  write_sample_file(path, memory.bytes());
}

}  // namespace sirko_tool
