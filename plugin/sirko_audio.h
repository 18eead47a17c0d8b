#pragma once

#include <memory>

#include "PluginCore/PluginCore.h"
#include "plugin/WindowEvents.h"

// One capture plug-in instance per element that embeds it. The plug-in core
// does almost everything; this class makes the scripting object, starts and
// ends the audio library for the process, and draws nothing: it claims no
// window event.
//
// Threads: the browser's main thread, as for the core; a capture thread
// reads the "timeout" parameter through getParam.
class sirko_audio : public FB::PluginCore {
 public:
  // PortAudio's system for the whole process; its own failures leave as
  // portaudio::PaException. The host's ALSA and JACK handlers stay as they
  // were.
  static void StaticInitialize();
  // Waits for capture runs still letting go of their streams (each ends at
  // its next tick once its plug-in has gone), then terminates PortAudio.
  static void StaticDeinitialize();

  sirko_audio();
  // Releases the scripting object, then the objects the host retains for
  // the page, then the core goes (which shuts the host down). A run still
  // in progress ends at its next tick and queues no event.
  ~sirko_audio() override;

  bool HandleEvent(FB::PluginEvent* event, FB::PluginEventSource* source) override;
  void onPluginReady() override;
  void shutdown() override;
  FB::JSAPIPtr createJSAPI() override;
  bool isWindowless() override;

  virtual bool onMouseDown(FB::MouseDownEvent* event, FB::PluginWindow* window);
  virtual bool onMouseUp(FB::MouseUpEvent* event, FB::PluginWindow* window);
  virtual bool onMouseMove(FB::MouseMoveEvent* event, FB::PluginWindow* window);
  virtual bool onWindowAttached(FB::AttachedEvent* event, FB::PluginWindow* window);
  virtual bool onWindowDetached(FB::DetachedEvent* event, FB::PluginWindow* window);
};

using sirko_audioPtr = std::shared_ptr<sirko_audio>;
using sirko_audioWeakPtr = std::weak_ptr<sirko_audio>;
