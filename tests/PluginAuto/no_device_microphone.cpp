// The module starts the audio library as its first instance comes: for the
// whole program, on a microphone of the tests' own with no device, not
// whatever this machine's ALSA offers.
#include <gtest/gtest.h>

#include <memory>

#include "test_microphone.h"
#include "varnel/AudioSystem.h"

namespace {

class NoDeviceMicrophone : public ::testing::Environment {
 public:
  void SetUp() override {
    varnel::quiet_audio_diagnostics();
    microphone_ = test_audio::Microphone::none();
  }
  void TearDown() override { microphone_.reset(); }

 private:
  std::unique_ptr<test_audio::Microphone> microphone_;
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new NoDeviceMicrophone);

}  // namespace
