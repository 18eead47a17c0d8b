// The module starts the audio library with its first module and ends it
// with its last, through a factory that does what the plug-in's does; the
// microphone is a test one, so no sound card is needed.

#include <gtest/gtest.h>
#include <portaudio.h>

#include <memory>
#include <vector>

#include "NpapiCore/NpapiPluginModule.h"
#include "test_microphone.h"
#include "varnel/AudioSystem.h"

namespace {

// The plug-in's factory starts and ends PortAudio's system.
class AudioFactory : public FB::FactoryBase {
 public:
  FB::PluginCorePtr createPlugin(const std::string&) override { return nullptr; }
  void globalPluginInitialize() override {
    ++started;
    EXPECT_EQ(Pa_Initialize(), paNoError);
  }
  void globalPluginDeinitialize() override {
    ++ended;
    EXPECT_EQ(Pa_Terminate(), paNoError);
  }
  int started = 0;
  int ended = 0;
};

const std::shared_ptr<AudioFactory> audio_factory = std::make_shared<AudioFactory>();

bool audioLibraryRunning() { return Pa_GetDeviceCount() >= 0; }

}  // namespace

FB::FactoryBasePtr getFactoryInstance() { return audio_factory; }

namespace {

using FB::Npapi::NpapiPluginModule;

TEST(ModuleAudioLibrary, StartedByTheFirstModuleAndEndedByTheLast) {
  // The test's own process: the probe for a JACK server stays quiet.
  varnel::quiet_audio_diagnostics();
  const auto microphone = test_audio::Microphone::fast(std::vector<unsigned char>(16000, 0));
  static const char browser_a = 'a', browser_b = 'b';
  ASSERT_FALSE(audioLibraryRunning());

  ASSERT_NE(NpapiPluginModule::GetModule(&browser_a), nullptr);
  ASSERT_TRUE(audioLibraryRunning());
  EXPECT_NE(Pa_GetDefaultInputDevice(), paNoDevice);
  test_audio::expect_default_input_is_alsa_default();
  ASSERT_NE(NpapiPluginModule::GetModule(&browser_b), nullptr);
  EXPECT_EQ(audio_factory->started, 1);

  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_TRUE(audioLibraryRunning());
  NpapiPluginModule::ReleaseModule(&browser_b);
  EXPECT_FALSE(audioLibraryRunning());
  EXPECT_EQ(audio_factory->ended, 1);

  // A second shutdown does not end the library once more.
  NpapiPluginModule::ReleaseModule(&browser_b);
  EXPECT_EQ(audio_factory->ended, 1);
}

}  // namespace
