// Recordings as the decoder takes them: mono 8-bit samples at 8000 per
// second in offset binary (128 = silence), one byte each, read from audio
// files of any format and rate or from headerless files.
#pragma once

#include <string>
#include <vector>

namespace sirko_tool {

// How the bytes of a headerless file are samples.
enum class HeaderlessSamples {
  signed_stream,  // as the microphone stream delivers them, and `encode` writes them
  offset_binary,  // as the decoder reads them (and AudioDecoder::decode_file)
};

// Any file libsndfile reads (WAV, FLAC, Ogg, ...), mixed to mono, resampled
// and converted as SampleConversion::float_to_offset_binary does; a file with no recognised header is
// headerless 8-bit samples at 8000 per second. "-" is the standard input.
// Throws FileError naming the file.
std::vector<unsigned char> read_recording(const std::string& path, HeaderlessSamples headerless);

// Mono 16-bit PCM WAV at 8000 per second; each signed 8-bit sample becomes
// its 16-bit equal (times 256), so that read_recording gives its offset-binary
// byte back exactly.
void write_wav_file(const std::string& path, const std::vector<unsigned char>& signed_samples);

}  // namespace sirko_tool
