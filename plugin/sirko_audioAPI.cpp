/*
 * Builds the scripting object around one instance's capture pipeline. The constructor sizes the
 * accumulator, configures the recorder, and registers "record" and six read-only properties bound
 * to members. Record properties return a copy of message_ taken under record_mutex_, while
 * "message" and "b64" read the accumulator's raw frame and samples. Each fire_ method turns one
 * run outcome into a named page event, and the error events carry one text argument.
 */
#include "plugin/sirko_audioAPI.h"

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/make_method.h"
#include "ScriptingCore/script_error.h"
#include "varnel/Base64Utils.h"
#include "varnel/HexUtils.h"

namespace {

constexpr int kBufferCapacity = 80000;  // the most the demodulator takes
constexpr double kSampleRate = 8000.0;
constexpr double kFirstPeriodSeconds = 1.0;
constexpr double kPeriodSeconds = 2.0;
// The project's version, set once in the top CMakeLists.txt.
const char kVersion[] = SIRKO_VERSION;

}  // namespace

sirko_audioAPI::sirko_audioAPI(const sirko_audioPtr& plugin, const FB::BrowserHostPtr& host)
    : FB::JSAPIAuto("<JSAPI-Auto Javascript Object>"),
      plugin_(plugin),
      host_(host),
      buffer_(kBufferCapacity),
      recorder_(kFirstPeriodSeconds, kSampleRate) {
  registerMethod("record", FB::make_method(this, &sirko_audioAPI::captureMessage_thread));
  registerProperty("version", FB::make_property(this, &sirko_audioAPI::get_version));
  registerProperty("message", FB::make_property(this, &sirko_audioAPI::message));
  registerProperty("b64", FB::make_property(this, &sirko_audioAPI::serialize));
  registerProperty("serial", FB::make_property(this, &sirko_audioAPI::serial));
  registerProperty("otp1", FB::make_property(this, &sirko_audioAPI::otp1));
  registerProperty("otp2", FB::make_property(this, &sirko_audioAPI::otp2));
  // The recorder's constructor takes kFirstPeriodSeconds; kPeriodSeconds is given separately here,
  // after construction.
  recorder_.setPeriod(kPeriodSeconds);
}

sirko_audioAPI::~sirko_audioAPI() = default;

sirko_audioPtr sirko_audioAPI::getPlugin() {
  sirko_audioPtr plugin = plugin_.lock();
  // lock yields null once the plug-in has been destroyed, so callers get script_error rather than
  // a null pointer.
  if (!plugin) throw FB::script_error("The plugin is invalid");
  return plugin;
}

void sirko_audioAPI::releasePlugin(sirko_audioPtr plugin) const {
  // Only the run can hold it now: let the main thread drop it, unless the
  // host no longer queues (then the plug-in is going anyway).
  if (plugin.use_count() == 1 && host_ && !host_->isMainThread()) {
    host_->ScheduleOnMainThread(plugin, [] {});
  }
}

std::string sirko_audioAPI::get_version() { return kVersion; }

std::string sirko_audioAPI::message() {
  // The raw frame as hexadecimal text; serial, otp1 and otp2 read the parsed record instead.
  return varnel::HexUtils::binary_to_hex(buffer_.raw_message());
}

std::string sirko_audioAPI::serialize() {
  return varnel::Base64Utils::binary_to_base64(buffer_.samples());
}

std::string sirko_audioAPI::serial() { return copyRecord().serial; }

std::uint32_t sirko_audioAPI::otp1() {
  const varnel::Message record = copyRecord();
  // Missing values read as 0. An empty record gives 0 for both otp1 and otp2, and a record with
  // one value gives that value and 0.
  return record.otps.empty() ? 0 : record.otps[0];
}

std::uint32_t sirko_audioAPI::otp2() {
  const varnel::Message record = copyRecord();
  return record.otps.size() < 2 ? 0 : record.otps[1];
}

void sirko_audioAPI::resetRecord() {
  std::lock_guard<std::mutex> lock(record_mutex_);
  // Cleared at the start of each run, so record properties read during a run show no earlier
  // result.
  message_.reset();
}

void sirko_audioAPI::storeRecord(const varnel::Message& message) {
  std::lock_guard<std::mutex> lock(record_mutex_);
  message_ = message;
}

varnel::Message sirko_audioAPI::copyRecord() const {
  std::lock_guard<std::mutex> lock(record_mutex_);
  // Returned by value, so the caller reads a copy after the lock is released.
  return message_;
}

void sirko_audioAPI::fire_capturesuccess() { FireEvent("oncapturesuccess", FB::VariantList()); }

void sirko_audioAPI::fire_timeout() { FireEvent("ontimeout", FB::VariantList()); }

void sirko_audioAPI::fire_audioerror(const FB::variant& text) {
  FireEvent("onaudioerror", FB::VariantList{text});
}

void sirko_audioAPI::fire_decodingerror(const FB::variant& text) {
  FireEvent("ondecodingerror", FB::VariantList{text});
}

void sirko_audioAPI::fire_unexpected(const FB::variant& text) {
  FireEvent("onunexpected", FB::VariantList{text});
}
