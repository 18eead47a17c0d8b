#pragma once

#include <atomic>
#include <stdexcept>

#include "PluginCore/FactoryBase.h"

namespace FB::testing {

// The factory this test program's module sees (getFactoryInstance): it
// counts the global initialise and deinitialise the module asks of it, and
// can be made to fail the former as an audio library may.
class CountingFactory : public FactoryBase {
 public:
  PluginCorePtr createPlugin(const std::string&) override { return nullptr; }
  void globalPluginInitialize() override {
    ++initialised;
    if (fail_initialise) throw std::runtime_error("no audio system");
  }
  void globalPluginDeinitialize() override { ++deinitialised; }

  static CountingFactory& get();

  std::atomic<int> initialised{0};
  std::atomic<int> deinitialised{0};
  std::atomic<bool> fail_initialise{false};
};

}  // namespace FB::testing
