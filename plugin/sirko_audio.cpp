/*
 * Implements the plug-in instance. The static hooks start PortAudio, and at the end wait up to
 * kLastRunGrace for capture runs before terminating it. createJSAPI builds the scripting object
 * from this instance and its host. HandleEvent accepts only events whose source is a PluginWindow
 * and routes each mouse, attach and detach event to its own virtual handler. Every one of those
 * handlers declines the event.
 */
#include "plugin/sirko_audio.h"

#include "PluginCore/PluginWindow.h"
#include "ScriptingCore/BrowserHost.h"
#include "plugin/audio_library.h"
#include "plugin/capture_runs.h"
#include "plugin/sirko_audioAPI.h"

namespace {

// A run whose plug-in has gone ends at its next tick; one whose plug-in an
// embedding page forgot ends by its own time-out. Past that, PortAudio is
// terminated regardless.
constexpr std::chrono::seconds kLastRunGrace(12);

}  // namespace

void sirko_audio::StaticInitialize() { sirko_plugin::start_audio_library(); }

void sirko_audio::StaticDeinitialize() {
  // Twelve seconds covers getParamTimeout's longest allowed time-out of ten seconds, with time to
  // spare for the run's last tick.
  sirko_plugin::CaptureRuns::waitUntilNone(kLastRunGrace);
  sirko_plugin::end_audio_library();
}

sirko_audio::sirko_audio() = default;

sirko_audio::~sirko_audio() {
  releaseRootJSAPI();
  // A plug-in made without a host has no retained objects to free.
  if (const FB::BrowserHostPtr host = getHost()) host->freeRetainedObjects();
}

bool sirko_audio::HandleEvent(FB::PluginEvent* event, FB::PluginEventSource* source) {
  // Null events or sources, and sources that are not windows, are declined, so each handler below
  // always receives a window.
  if (event == nullptr || source == nullptr || !source->validType<FB::PluginWindow>()) {
    return false;
  }
  FB::PluginWindow* const window = source->get_as<FB::PluginWindow>();
  if (event->validType<FB::MouseDownEvent>()) {
    return onMouseDown(event->get<FB::MouseDownEvent>(), window);
  }
  if (event->validType<FB::MouseUpEvent>()) return onMouseUp(event->get<FB::MouseUpEvent>(), window);
  if (event->validType<FB::MouseMoveEvent>()) {
    return onMouseMove(event->get<FB::MouseMoveEvent>(), window);
  }
  if (event->validType<FB::AttachedEvent>()) {
    return onWindowAttached(event->get<FB::AttachedEvent>(), window);
  }
  if (event->validType<FB::DetachedEvent>()) {
    return onWindowDetached(event->get<FB::DetachedEvent>(), window);
  }
  // Any other event type is declined.
  return false;
}

void sirko_audio::onPluginReady() {}

void sirko_audio::shutdown() {}

FB::JSAPIPtr sirko_audio::createJSAPI() {
  // shared_from_this needs this instance to be owned by a shared_ptr already. The scripting object
  // keeps only a weak reference to it, in plugin_.
  const auto self = std::static_pointer_cast<sirko_audio>(shared_from_this());
  return std::make_shared<sirko_audioAPI>(self, getHost());
}

bool sirko_audio::isWindowless() { return true; }

bool sirko_audio::onMouseDown(FB::MouseDownEvent*, FB::PluginWindow*) { return false; }

bool sirko_audio::onMouseUp(FB::MouseUpEvent*, FB::PluginWindow*) { return false; }

bool sirko_audio::onMouseMove(FB::MouseMoveEvent*, FB::PluginWindow*) { return false; }

bool sirko_audio::onWindowAttached(FB::AttachedEvent*, FB::PluginWindow*) { return false; }

bool sirko_audio::onWindowDetached(FB::DetachedEvent*, FB::PluginWindow*) { return false; }
