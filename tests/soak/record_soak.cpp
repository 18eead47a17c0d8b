// record_soak: the capture plug-in's module under long use, as a browser
// drives it. The module file is loaded once (dlopen) over the substitute
// browser and started and ended through its exported entry points; every
// "record" goes through the browser's object callbacks, and every outcome
// reaches a page listener through the browser's main-thread queue.
//
// Rounds of "record" runs, each round one run on every element at once,
// cycle through three fast test microphones (samples as fast as they are
// asked for): a frame (one "oncapturesuccess"), silence with timeout=1 (one
// "ontimeout") and no device (one "onaudioerror"). No device is only known
// as the audio library starts, so the module is ended and started again on
// each side of those rounds, as a browser that unloads an unused plug-in
// does; the elements live from a start to an end.
//
// Checked: exactly one outcome per run, the right one with the right
// fields; after every end, the module's own counts at none, the browser's
// live objects, references and memory blocks where they were, and at the
// end the threads as at the start. Reported: resident memory and heap at
// checkpoints and their growth per thousand runs, and what one more
// element costs. The exit status is 0 when every check held.
#include <dlfcn.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NpapiCore/ModuleCounts.h"
#include "NpapiCore/NpapiTypes.h"
#include "process_figures.h"
#include "soak_frame.h"
#include "substitute_browser.h"
#include "test_microphone.h"
#include "varnel/AudioSystem.h"
#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"

namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::vector<unsigned char>;

char kMime[] = "application/x-sirko_audio";
char kTimeoutName[] = "timeout";
char kTimeoutValue[] = "1";
const char* const kEvents[] = {"capturesuccess", "timeout", "audioerror", "decodingerror",
                               "unexpected"};
// A round's outcomes arrive within this; more means a run that hangs.
constexpr auto kRoundLimit = std::chrono::seconds(30);

enum class Kind { Frame, Silence, NoDevice };

// Memory read after some number of runs.
struct Checkpoint {
  long after;
  double resident_kib;
  double heap_kib;
};

// Growth of one reading per thousand runs, by least squares over the
// checkpoints from `first` on; 0 with fewer than two of them.
double growth_per_thousand(const std::vector<Checkpoint>& points, std::size_t first,
                           double Checkpoint::*reading) {
  if (points.size() < first + 2) return 0;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = first; i < points.size(); ++i) {
    const double x = static_cast<double>(points[i].after) / 1000.0;
    const double y = points[i].*reading;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double spread = n * sxx - sx * sx;
  return spread == 0 ? 0 : (n * sxy - sx * sy) / spread;
}

// What a page listener logs for a run of each kind.
const char* expected_outcome(Kind kind) {
  switch (kind) {
    case Kind::Frame: return "capturesuccess()";
    case Kind::Silence: return "timeout()";
    case Kind::NoDevice: break;
  }
  return "audioerror(\"Unable to find a microphone\")";
}

struct Options {
  long runs = 10000;
  int elements = 4;
  long report_every = 1000;
  int per_element = 100;
  std::string module = SIRKO_AUDIO_MODULE;
};

// The module file and its entry points, loaded for the whole program.
class ModuleFile {
 public:
  explicit ModuleFile(const std::string& path) {
    // Kept mapped after dlclose: the module's never-destroyed singletons
    // (run count, ticket table) stay reachable for the leak checker, as
    // they are for the whole life of a loaded module.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load: ") + dlerror());
    initialize_ = entry<NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*)>("NP_Initialize");
    shutdown_ = entry<NPError (*)()>("NP_Shutdown");
    get_value_ = entry<NPError (*)(void*, NPPVariable, void*)>("NP_GetValue");
  }
  ~ModuleFile() { dlclose(handle_); }
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  NPError initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) const {
    return initialize_(browser, plugin);
  }
  NPError shutdown() const { return shutdown_(); }
  FB::Npapi::ModuleCounts counts() const {
    FB::Npapi::ModuleCounts counts{};
    counts.size = sizeof counts;
    if (get_value_(nullptr, static_cast<NPPVariable>(FB::Npapi::kModuleCountsVariable), &counts) !=
        NPERR_NO_ERROR)
      throw std::runtime_error("the module does not answer its counts");
    return counts;
  }

 private:
  template <class Function>
  Function entry(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no entry point ") + name);
    return reinterpret_cast<Function>(symbol);
  }

  void* handle_;
  NPError (*initialize_)(NPNetscapeFuncs*, NPPluginFuncs*);
  NPError (*shutdown_)();
  NPError (*get_value_)(void*, NPPVariable, void*);
};

// What the browser counts of its own objects and memory.
struct BrowserFigures {
  std::size_t objects;
  long references;
  std::size_t blocks;
  bool operator==(const BrowserFigures& other) const {
    return objects == other.objects && references == other.references && blocks == other.blocks;
  }
};

bool nothing_held(const FB::Npapi::ModuleCounts& c) {
  return c.scriptable_objects == 0 && c.browser_objects == 0 && c.page_objects == 0 &&
         c.hosts == 0 && c.plugin_cores == 0;
}

std::string describe(const FB::Npapi::ModuleCounts& c) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%d scriptable objects, %d browser objects, %d page objects held, %d hosts, "
                "%d plug-in cores",
                c.scriptable_objects, c.browser_objects, c.page_objects, c.hosts,
                c.plugin_cores);
  return text;
}

// One embedded element as the page sees it: its instance and its object,
// with a page listener for each outcome event.
struct Element {
  NPP npp;
  NPObject* face;  // one reference, the page's
  std::string tag;
};

class Soak {
 public:
  explicit Soak(Options options)
      : options_(std::move(options)), module_(options_.module), table_(browser_.fullTable()) {
    // Otherwise the browser would grow by one record per instance, which
    // is not the module's growth.
    browser_.setReusesInstanceRecords(true);
    std::memset(&plugin_, 0, sizeof plugin_);
    plugin_.size = sizeof plugin_;
    plugin_.version = 27;
    const RawMessage_t raw(soak::kMessage.begin(), soak::kMessage.end());
    const varnel::Message parsed = varnel::MessageParser::parse(raw);
    // Unsigned numbers reach the page as decimal text.
    expected_fields_ = {{"serial", quoted(parsed.serial)},
                        {"otp1", quoted(std::to_string(parsed.otps[0]))},
                        {"otp2", quoted(std::to_string(parsed.otps[1]))},
                        {"message", quoted(varnel::HexUtils::binary_to_hex(raw))}};
  }

  int run() {
    const auto started = Clock::now();
    const int threads_before = test_process::thread_count();
    browser_before_ = browserFigures();
    std::printf("record soak: %ld runs, %d elements at a time, module %s\n", options_.runs,
                options_.elements, options_.module.c_str());
    std::printf("%8s %9s %14s %10s %8s %12s\n", "runs", "seconds", "resident KiB", "heap KiB",
                "threads", "identifiers");

    long next_report = options_.report_every;
    for (long round = 0; done_ < options_.runs; ++round) {
      const Kind kind = static_cast<Kind>(round % 3);
      const int count = static_cast<int>(
          std::min<long>(options_.elements, options_.runs - done_));
      loadFor(kind, count);
      recordRound(kind);
      if (kind != Kind::Frame) unload();
      if (done_ >= next_report || done_ >= options_.runs) {
        // Checkpoints are taken with the module ended, so that every one
        // finds the process in the same state.
        if (loaded_) unload();
        checkpoint(started);
        next_report += options_.report_every;
      }
    }
    if (loaded_) unload();
    const std::map<std::string, long> soak_outcomes = outcomes_;
    const bool threads_back =
        test_process::wait_for_thread_count_at_most(threads_before, std::chrono::seconds(5));
    measurePerElement();
    report(soak_outcomes, started, threads_before, threads_back);
    return failures_ == 0 && threads_back ? 0 : 1;
  }

 private:
  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

  BrowserFigures browserFigures() const {
    return {browser_.liveObjects(), browser_.totalReferences(), browser_.blocksOut()};
  }

  void fail(const std::string& what) {
    ++failures_;
    // A broken soak says so a few times, not ten thousand.
    if (failures_ <= 20) std::printf("FAILED: %s\n", what.c_str());
  }

  // The module started over the microphone a kind needs, with `count`
  // elements; kept while both stay the same.
  void loadFor(Kind kind, int count) {
    const bool wants_device = kind != Kind::NoDevice;
    if (loaded_ && (has_device_ != wants_device || static_cast<int>(elements_.size()) != count))
      unload();
    if (!loaded_) {
      (wants_device ? device_ : no_device_)->make_current();
      has_device_ = wants_device;
      if (module_.initialize(&table_, &plugin_) != NPERR_NO_ERROR)
        throw std::runtime_error("NP_Initialize failed");
      loaded_ = true;
      for (int i = 0; i < count; ++i) elements_.push_back(embed("e" + std::to_string(i)));
    }
    if (kind == Kind::Frame) device_->play(frame_);
    if (kind == Kind::Silence) device_->play_silence();
  }

  Element embed(const std::string& tag) {
    Element element{browser_.newInstance(), nullptr, tag};
    char* names[] = {kTimeoutName};
    char* values[] = {kTimeoutValue};
    if (plugin_.newp(kMime, element.npp, NP_EMBED, 1, names, values, nullptr) != NPERR_NO_ERROR)
      throw std::runtime_error("NPP_New failed");
    if (plugin_.getvalue(element.npp, NPPVpluginScriptableNPObject, &element.face) !=
            NPERR_NO_ERROR ||
        element.face == nullptr)
      throw std::runtime_error("no scriptable object");
    NPVariant add;
    if (!element.face->_class->getProperty(element.face,
                                           table_.getstringidentifier("addEventListener"), &add) ||
        add.type != NPVariantType_Object)
      throw std::runtime_error("no addEventListener");
    for (const char* event : kEvents) {
      NPObject* listener = browser_.newPageFunction(tag + " " + event);
      NPVariant args[3];
      args[0].type = NPVariantType_String;
      args[0].value.stringValue = {event, static_cast<uint32_t>(std::strlen(event))};
      args[1].type = NPVariantType_Object;
      args[1].value.objectValue = listener;
      args[2].type = NPVariantType_Bool;
      args[2].value.boolValue = false;
      NPVariant result;
      if (!add.value.objectValue->_class->invokeDefault(add.value.objectValue, args, 3, &result))
        throw std::runtime_error("addEventListener failed");
      table_.releasevariantvalue(&result);
      table_.releaseobject(listener);  // the plug-in keeps its own
    }
    table_.releasevariantvalue(&add);
    return element;
  }

  // The element leaves the page: the instance ends, then the browser
  // invalidates the object the page still holds and lets it go.
  void unembed(Element& element) {
    if (plugin_.destroy(element.npp, nullptr) != NPERR_NO_ERROR) fail("NPP_Destroy failed");
    element.face->_class->invalidate(element.face);
    browser_.destroyInstance(element.npp);
    browser_.runPending();
    table_.releaseobject(element.face);
  }

  void recordRound(Kind kind) {
    const NPIdentifier record = table_.getstringidentifier("record");
    for (Element& element : elements_) {
      NPVariant result;
      if (!element.face->_class->invoke(element.face, record, nullptr, 0, &result))
        fail(element.tag + ": record refused");
      table_.releasevariantvalue(&result);
    }
    const std::size_t wanted = elements_.size();
    if (!browser_.loop().runUntil([&] { return browser_.pageLog().size() >= wanted; },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      kRoundLimit)))
      fail("a round's outcomes did not all come within " +
           std::to_string(std::chrono::seconds(kRoundLimit).count()) + " s");
    checkOutcomes(kind);
    done_ += static_cast<long>(elements_.size());
  }

  void checkOutcomes(Kind kind) {
    std::map<std::string, std::vector<std::string>> heard;
    for (const std::string& line : browser_.pageLog()) {
      const std::string::size_type space = line.find(' ');
      heard[line.substr(0, space)].push_back(line.substr(space + 1));
    }
    for (Element& element : elements_) {
      const std::vector<std::string>& outcomes = heard[element.tag];
      if (outcomes.size() != 1 || outcomes[0] != expected_outcome(kind)) {
        std::string text = element.tag + " heard";
        for (const std::string& o : outcomes) text += " " + o;
        fail(text + " for one run that expects " + expected_outcome(kind));
        continue;
      }
      ++outcomes_[outcomes[0].substr(0, outcomes[0].find('('))];
      if (kind == Kind::Frame) checkFields(element);
    }
    // Anything heard from now on is a second outcome of one of these runs.
    browser_.clearPageLog();
  }

  void checkFields(const Element& element) {
    for (const auto& [name, expected] : expected_fields_) {
      NPVariant value;
      if (!element.face->_class->getProperty(element.face, table_.getstringidentifier(name.c_str()),
                                             &value)) {
        fail(element.tag + ": no " + name);
        continue;
      }
      const std::string seen = browser_.describe(value);
      table_.releasevariantvalue(&value);
      if (seen != expected) fail(element.tag + ": " + name + " " + seen + ", not " + expected);
    }
  }

  // Ends every element and the module, then checks that nothing of them is
  // left: the module's counts (a run lets go of its object at its next
  // tick, so they are given a moment) and the browser's.
  void unload() {
    browser_.runPending();
    for (const std::string& line : browser_.pageLog()) fail("heard after its run's outcome: " + line);
    for (Element& element : elements_) unembed(element);
    elements_.clear();
    FB::Npapi::ModuleCounts counts = module_.counts();
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!nothing_held(counts) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      browser_.runPending();
      counts = module_.counts();
    }
    if (!nothing_held(counts)) fail("the module still holds " + describe(counts));
    if (module_.shutdown() != NPERR_NO_ERROR) fail("NP_Shutdown failed");
    loaded_ = false;
    browser_.runPending();
    browser_.clearPageScripts();
    browser_.forgetHistory();
    const BrowserFigures now = browserFigures();
    if (!(now == browser_before_))
      fail("the browser holds " + std::to_string(now.objects) + " objects, " +
           std::to_string(now.references) + " references, " + std::to_string(now.blocks) +
           " memory blocks; before, " + std::to_string(browser_before_.objects) + ", " +
           std::to_string(browser_before_.references) + ", " +
           std::to_string(browser_before_.blocks));
  }

  void checkpoint(Clock::time_point started) {
    const Checkpoint point{done_, static_cast<double>(test_process::resident_kib()),
                           static_cast<double>(test_process::heap_bytes()) / 1024.0};
    checkpoints_.push_back(point);
    // The browser's identifiers count in the heap too: each host names its
    // delayed-call function after its own address.
    std::printf("%8ld %9.1f %14.0f %10.1f %8d %12zu\n", done_,
                std::chrono::duration<double>(Clock::now() - started).count(), point.resident_kib,
                point.heap_kib, test_process::thread_count(), browser_.identifiers());
    std::fflush(stdout);
  }

  // What one more element costs: heap and resident memory with
  // `per_element` elements embedded, and again after one capture each.
  void measurePerElement() {
    const int count = options_.per_element;
    if (count <= 0) return;
    loadFor(Kind::Frame, 0);
    const double heap0 = static_cast<double>(test_process::heap_bytes());
    const double resident0 = static_cast<double>(test_process::resident_kib());
    for (int i = 0; i < count; ++i) elements_.push_back(embed("p" + std::to_string(i)));
    const double heap1 = static_cast<double>(test_process::heap_bytes());
    const double resident1 = static_cast<double>(test_process::resident_kib());
    // One capture each, a round of `elements` at a time as in the soak.
    std::vector<Element> all;
    all.swap(elements_);
    for (std::size_t first = 0; first < all.size();) {
      const std::size_t last =
          std::min(all.size(), first + static_cast<std::size_t>(options_.elements));
      elements_.assign(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(last));
      recordRound(Kind::Frame);
      first = last;
    }
    elements_.swap(all);
    const double heap2 = static_cast<double>(test_process::heap_bytes());
    const double resident2 = static_cast<double>(test_process::resident_kib());
    unload();
    per_element_ = {(heap1 - heap0) / count / 1024.0, (heap2 - heap0) / count / 1024.0,
                    (resident1 - resident0) / count, (resident2 - resident0) / count};
  }

  void report(const std::map<std::string, long>& outcomes, Clock::time_point started,
              int threads_before, bool threads_back) {
    std::printf("outcomes:");
    for (const auto& [event, count] : outcomes) std::printf(" %ld %s", count, event.c_str());
    std::printf("; %d checks failed\n", failures_);
    if (checkpoints_.size() >= 3) {
      // The first checkpoint is the warm-up: allocator pools and the audio
      // library's first start.
      std::printf(
          "growth from run %ld to run %ld: resident %+.1f KiB, heap %+.2f KiB per 1000 runs\n",
          checkpoints_[1].after, checkpoints_.back().after,
          growth_per_thousand(checkpoints_, 1, &Checkpoint::resident_kib),
          growth_per_thousand(checkpoints_, 1, &Checkpoint::heap_kib));
    }
    std::printf("threads: %d at the start, %d at the end%s\n", threads_before,
                test_process::thread_count(), threads_back ? "" : " (FAILED)");
    const BrowserFigures now = browserFigures();
    std::printf(
        "browser: %zu objects, %ld references, %zu memory blocks (at the start %zu, %ld, %zu)\n",
        now.objects, now.references, now.blocks, browser_before_.objects,
        browser_before_.references, browser_before_.blocks);
    std::printf("module after the last end: %s\n", describe(module_.counts()).c_str());
    if (options_.per_element > 0) {
      std::printf(
          "one more element (of %d): heap %.1f KiB embedded, %.1f KiB after one capture; "
          "resident %.1f KiB, %.1f KiB\n",
          options_.per_element, per_element_[0], per_element_[1], per_element_[2],
          per_element_[3]);
    }
    std::printf("took %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
  }

  const Options options_;
  FB::testing::SubstituteBrowser browser_;
  ModuleFile module_;
  NPNetscapeFuncs table_;
  NPPluginFuncs plugin_;
  const Samples frame_ = soak::one_period_frame();
  std::vector<std::pair<std::string, std::string>> expected_fields_;

  // The same two for the whole run; the module is started over one or
  // the other.
  std::unique_ptr<test_audio::Microphone> no_device_ = test_audio::Microphone::none();
  std::unique_ptr<test_audio::Microphone> device_ = test_audio::Microphone::fast(frame_);
  bool has_device_ = false;
  BrowserFigures browser_before_{};
  bool loaded_ = false;
  std::vector<Element> elements_;

  long done_ = 0;
  int failures_ = 0;
  std::map<std::string, long> outcomes_;
  std::vector<Checkpoint> checkpoints_;
  std::array<double, 4> per_element_{};
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The capture plug-in's module under long use: record runs through its entry "
               "points over the substitute browser, against fast test microphones."};
  Options options;
  app.add_option("--runs", options.runs, "Record runs in all (default 10000)")
      ->check(CLI::PositiveNumber);
  app.add_option("--elements", options.elements, "Elements recording at once (default 4)")
      ->check(CLI::Range(1, 64));
  app.add_option("--report-every", options.report_every,
                 "Runs between two memory readings (default 1000)")
      ->check(CLI::PositiveNumber);
  app.add_option("--per-element", options.per_element,
                 "Elements embedded at once to measure what one costs; 0 for none (default 100)")
      ->check(CLI::Range(0, 1000));
  app.add_option("--module", options.module, "The module file")->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  // Our own process: the probes for a JACK server stay quiet.
  varnel::quiet_audio_diagnostics();
  try {
    return Soak(options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record_soak: %s\n", e.what());
    return 2;
  }
}
