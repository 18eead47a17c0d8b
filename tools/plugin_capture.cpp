#include "tools/plugin_capture.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "PluginCore/FactoryBase.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/DOM.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/script_error.h"
#include "ScriptingCore/variant.h"
#include "plugin/PluginFactory.h"
#include "varnel/AudioSystem.h"
#include "varnel/HexUtils.h"

namespace sirko_tool {

namespace {

const char kMimeType[] = "application/x-sirko_audio";
// The longest run is ten seconds; its outcome is long overdue after this.
constexpr std::chrono::seconds kOutcomeLimit(30);

const std::map<std::string, CaptureOutcome> kOutcomes = {
    {"oncapturesuccess", CaptureOutcome::success},
    {"ontimeout", CaptureOutcome::timeout},
    {"onaudioerror", CaptureOutcome::audio_error},
    {"ondecodingerror", CaptureOutcome::decoding_error},
    {"onunexpected", CaptureOutcome::unexpected},
};

// The browser's main-thread queue. Any thread posts; the tool's thread, the
// page's main thread, runs the calls in order. Guard: `mutex_` for the queue.
class MainThreadLoop {
 public:
  void post(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(call));
    }
    posted_.notify_one();
  }

  // Runs calls as they come until done() holds; false at the limit.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// An object of the tool's page: named properties, and a body when it is a
// function. Main thread only, like every page object.
class PageObject : public FB::JSObject {
 public:
  using Body = std::function<FB::variant(const FB::VariantList&)>;

  PageObject(const FB::BrowserHostPtr& host, Body body)
      : FB::JSObject(host), body_(std::move(body)), context_(host->getContextID()) {}

  using JSAPI::getMemberNames;
  using JSAPI::GetProperty;
  using JSAPI::HasMethod;
  using JSAPI::HasProperty;
  using JSAPI::Invoke;
  using JSAPI::RemoveProperty;
  using JSAPI::SetProperty;

  void invalidate() override {}
  void getMemberNames(std::vector<std::string>& names) const override {
    for (const auto& property : properties_) names.push_back(property.first);
  }
  std::size_t getMemberCount() const override { return properties_.size(); }
  bool HasMethod(const std::string& name) const override {
    return name.empty() ? static_cast<bool>(body_) : HasProperty(name);
  }
  bool HasProperty(const std::string& name) const override { return properties_.count(name) > 0; }
  bool HasProperty(int) const override { return false; }
  FB::variant GetProperty(const std::string& name) override {
    const auto found = properties_.find(name);
    return found == properties_.end() ? FB::variant() : found->second;
  }
  void SetProperty(const std::string& name, const FB::variant& value) override {
    properties_[name] = value;
  }
  FB::variant GetProperty(int) override { return FB::variant(); }
  void SetProperty(int, const FB::variant&) override {
    throw FB::script_error("The tool's page has no arrays");
  }
  void RemoveProperty(const std::string& name) override { properties_.erase(name); }
  void RemoveProperty(int) override {}
  // The empty name calls the object itself.
  FB::variant Invoke(const std::string& name, const FB::VariantList& arguments) override {
    if (name.empty()) {
      if (!body_) throw FB::script_error("The object is not a function");
      return body_(arguments);
    }
    const FB::JSObjectPtr method = GetProperty(name).convert_cast<FB::JSObjectPtr>();
    if (!method) throw FB::invalid_member(name);
    return method->Invoke("", arguments);
  }
  FB::variant Construct(const FB::VariantList&) override {
    throw FB::script_error("The object is not a constructor");
  }
  const void* getEventId() const override { return this; }
  const void* getEventContext() const override { return context_; }
  bool isValid() const override { return !host_.expired(); }
  FB::JSAPIPtr getJSAPI() const override { return nullptr; }

 private:
  std::map<std::string, FB::variant> properties_;
  Body body_;
  const void* context_;
};

// The tool's browser: queued calls go to the tool's loop (none once shut
// down, as a browser's), and the page window holds the delayed-call function
// the host installs, whose page timers are calls on the same loop.
class ToolHost : public FB::BrowserHost {
 public:
  static std::shared_ptr<ToolHost> create(std::shared_ptr<MainThreadLoop> loop) {
    auto host = std::make_shared<ToolHost>(std::move(loop));
    host->window_ = std::make_shared<PageObject>(host, nullptr);
    return host;
  }
  explicit ToolHost(std::shared_ptr<MainThreadLoop> loop) : loop_(std::move(loop)) {}

  const void* getContextID() const override { return this; }
  FB::DOM::DocumentPtr getDOMDocument() override { return nullptr; }
  FB::DOM::WindowPtr getDOMWindow() override { return _createWindow(window_); }
  FB::DOM::ElementPtr getDOMElement() override { return nullptr; }

  using BrowserHost::evaluateJavaScript;
  // Of page script the tool's page knows only the delayed-call function:
  // "window.NAME = function(delay, f, args, fname) {...}".
  void evaluateJavaScript(const std::string& script) override {
    const std::string start = "window.";
    const std::size_t end = script.find(" = function(delay, f, args, fname)");
    if (script.compare(0, start.size(), start) != 0 || end == std::string::npos) {
      throw FB::script_error("Error executing JavaScript code");
    }
    const std::weak_ptr<MainThreadLoop> weak_loop = loop_;
    window_->SetProperty(
        script.substr(start.size(), end - start.size()),
        FB::JSObjectPtr(std::make_shared<PageObject>(
            shared_from_this(), [weak_loop](const FB::VariantList& arguments) {
              const std::shared_ptr<MainThreadLoop> loop = weak_loop.lock();
              if (!loop || arguments.size() < 3) throw FB::script_error("Bad delayed call");
              const FB::JSObjectPtr target = arguments[1].convert_cast<FB::JSObjectPtr>();
              const FB::VariantList call_arguments = arguments[2].convert_cast<FB::VariantList>();
              const std::string method =
                  arguments.size() > 3 ? arguments[3].convert_cast<std::string>() : std::string();
              // The page timer: every delay is "as soon as the queue gets there".
              loop->post([target, call_arguments, method] {
                try {
                  target->Invoke(method, call_arguments);
                } catch (const std::exception&) {
                  // A failing page handler does not stop the page.
                }
              });
              return FB::variant(0);
            })));
  }
  void DoDeferredRelease() override {}
  bool _scheduleAsyncCall(void (*function)(void*), void* data) const override {
    if (isShutDown()) return false;
    loop_->post([function, data] { function(data); });
    return true;
  }
  FB::BrowserStreamPtr _createStream(const FB::BrowserStreamRequest&) const override {
    return nullptr;
  }
  FB::BrowserStreamPtr _createUnsolicitedStream(const FB::BrowserStreamRequest&) const override {
    return nullptr;
  }

 private:
  const std::shared_ptr<MainThreadLoop> loop_;
  std::shared_ptr<PageObject> window_;
};

// PortAudio's system through the factory, as the module starts and ends it.
class AudioLibrary {
 public:
  explicit AudioLibrary(FB::FactoryBasePtr factory) : factory_(std::move(factory)) {
    // The tool's own process: the audio libraries' probing stays off its
    // output. The plug-in leaves these handlers as it finds them.
    varnel::quiet_audio_diagnostics();
    factory_->globalPluginInitialize();
  }
  ~AudioLibrary() {
    try {
      factory_->globalPluginDeinitialize();
    } catch (const std::exception&) {
      // The capture's outcome stands; the process is about to end the library anyway.
    }
  }
  AudioLibrary(const AudioLibrary&) = delete;
  AudioLibrary& operator=(const AudioLibrary&) = delete;

 private:
  const FB::FactoryBasePtr factory_;
};

struct Heard {
  std::string event;
  FB::VariantList arguments;
};

}  // namespace

PluginCapture capture_through_plugin(const std::optional<std::string>& timeout) {
  const AudioLibrary audio_library(getFactoryInstance());
  const auto loop = std::make_shared<MainThreadLoop>();
  const std::shared_ptr<ToolHost> host = ToolHost::create(loop);
  const auto heard = std::make_shared<std::optional<Heard>>();
  PluginCapture capture;
  {
    const FB::PluginCorePtr plugin = getFactoryInstance()->createPlugin(kMimeType);
    plugin->SetHost(host);
    FB::VariantMap params;
    if (timeout) params["timeout"] = *timeout;
    plugin->setParams(params);
    plugin->setReady();
    const FB::JSAPIPtr api = plugin->getRootJSAPI();
    for (const auto& [event, outcome] : kOutcomes) {
      (void)outcome;
      api->registerEventMethod(
          event, std::make_shared<PageObject>(host, [heard, event = event](const FB::VariantList& arguments) {
            if (!*heard) *heard = Heard{event, arguments};
            return FB::variant();
          }));
    }
    api->Invoke("record", FB::VariantList());
    if (!loop->runUntil([&] { return heard->has_value(); }, kOutcomeLimit)) {
      throw std::runtime_error("the capture run gave no outcome");
    }
    const Heard& outcome = **heard;
    capture.event = outcome.event;
    capture.outcome = kOutcomes.at(outcome.event);
    if (!outcome.arguments.empty()) capture.text = outcome.arguments[0].convert_cast<std::string>();
    capture.message =
        varnel::HexUtils::hex_to_binary(api->GetProperty("message").convert_cast<std::string>());
    capture.serial = api->GetProperty("serial").convert_cast<std::string>();
    capture.otp1 = api->GetProperty("otp1").convert_cast<std::uint32_t>();
    capture.otp2 = api->GetProperty("otp2").convert_cast<std::uint32_t>();
  }  // the plug-in goes, shutting its host down; its run has ended or ends at its next tick
  host->shutdown();
  return capture;
}

}  // namespace sirko_tool
