// The browser host over the substitute browser: the conversions both ways,
// the page faces of our objects, services after shutdown, proxy replies,
// page access and its failures.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "NpapiCore/NpapiStream.h"
#include "ScriptingCore/BrowserStreamRequest.h"
#include "ScriptingCore/DOM.h"
#include "bridge_fixture.h"

namespace FB::testing {
namespace {

using Npapi::NPJavascriptObject;
using Npapi::NPObjectAPI;

// Tests the NPAPI browser host against a substitute browser: each test drives host calls, then
// checks what the substitute recorded, counted or returned. ToPageCase rows feed the parameterized
// ToPageTest, which converts one variant into an NPVariant and compares the browser's own text
// description of the result. The fixture tests cover the reverse conversion, caching and reference
// counts of page faces, the fallbacks each service gives once shutdown has run, DOM access errors,
// navigation, user-agent checks, proxy replies and stream creation. Tests release each object they
// retain before returning, because several checks compare live-object and block counts with values
// taken before the test ran.
struct ToPageCase {
  const char* label;
  variant value;
  std::string page_sees;
};

// gtest prints a parameter through this operator, so a failure names the row by its label and does
// not dump the variant.
std::ostream& operator<<(std::ostream& out, const ToPageCase& c) { return out << c.label; }

class ToPageTest : public BridgeTest, public ::testing::WithParamInterface<ToPageCase> {};

TEST_P(ToPageTest, PageSeesTheValueAsItsOwnKind) {
  Value converted(*host);
  // getNPVariant writes into the wrapped variant. The expected text follows describe's format:
  // "int" or "double" before numbers, quotes around text, brackets for arrays and braces for
  // objects.
  host->getNPVariant(converted.get(), GetParam().value);
  EXPECT_EQ(browser.describe(converted.value), GetParam().page_sees);
}

// Kinds that fit an int32 (bool aside) arrive as Int32, and a long does too while its value fits.
// Long long and every unsigned kind from unsigned int up arrive as quoted decimal text even when
// small, as the 3LL and 7u rows show. Floats arrive as Double. The map row lists b before a but
// expects a first. The last argument names each instantiation by its label, so labels must stay
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToPageTest,
    ::testing::Values(
        ToPageCase{"bool", variant(true), "true"},
        ToPageCase{"char", variant('A'), "int 65"},
        ToPageCase{"unsigned_char", variant(static_cast<unsigned char>(200)), "int 200"},
        ToPageCase{"short", variant(static_cast<short>(-7)), "int -7"},
        ToPageCase{"unsigned_short", variant(static_cast<unsigned short>(65535)), "int 65535"},
        ToPageCase{"int_max", variant(INT_MAX), "int 2147483647"},
        ToPageCase{"int_min", variant(INT_MIN), "int -2147483648"},
        ToPageCase{"long_in_int32", variant(-5L), "int -5"},
        // A long is 64 bits on this platform: beyond int32 it goes as text.
        ToPageCase{"long_beyond_int32", variant(1L << 40), "\"1099511627776\""},
        ToPageCase{"long_long_beyond_int32", variant(4294967296LL), "\"4294967296\""},
        ToPageCase{"long_long_small", variant(3LL), "\"3\""},
        ToPageCase{"unsigned_int", variant(7u), "\"7\""},
        ToPageCase{"unsigned_long", variant(4000000000UL), "\"4000000000\""},
        ToPageCase{"unsigned_long_long_max", variant(ULLONG_MAX), "\"18446744073709551615\""},
        ToPageCase{"float", variant(2.5f), "double 2.5"},
        ToPageCase{"double", variant(-0.125), "double -0.125"},
        ToPageCase{"string", variant(std::string("h\xC3\xA9llo")), "\"h\xC3\xA9llo\""},
        ToPageCase{"wstring", variant(std::wstring(L"h\u00e9")), "\"h\xC3\xA9\""},
        ToPageCase{"null", variant(variant_detail::null()), "null"},
        ToPageCase{"empty", variant(), "undefined"},
        ToPageCase{"list", variant(VariantList{variant(1), variant("a"), variant(VariantList{})}),
                   "[int 1, \"a\", []]"},
        ToPageCase{"map", variant(VariantMap{{"b", variant(2.5)}, {"a", variant(VariantList{variant(true)})}}),
                   "{a: [true], b: double 2.5}"},
        ToPageCase{"empty_object", variant(JSObjectPtr()), "null"}),
    [](const ::testing::TestParamInfo<ToPageCase>& info) { return std::string(info.param.label); });

TEST_F(BridgeTest, EmptyStringIsBrowserMemoryHoldingJustTheZero) {
  Value converted(*host);
  // Even an empty string takes one block of browser memory for its terminating zero. The pointer
  // is therefore never null, and blocksOut rises by exactly one.
  host->getNPVariant(converted.get(), variant(std::string()));
  ASSERT_EQ(converted.value.type, NPVariantType_String);
  EXPECT_EQ(converted.value.value.stringValue.UTF8Length, 0u);
  ASSERT_NE(converted.value.value.stringValue.UTF8Characters, nullptr);
  EXPECT_EQ(converted.value.value.stringValue.UTF8Characters[0], '\0');
  EXPECT_EQ(browser.blocksOut(), blocks_before + 1);
}

TEST_F(BridgeTest, WithoutBrowserMemoryTextBecomesVoidAndEnumerationFails) {
  NPNetscapeFuncs no_memory = table;
  no_memory.memalloc = nullptr;
  module->setNetscapeFuncs(&no_memory);
  NPVariant converted;
  // The 0xAB fill makes a Void type meaningful: it proves the conversion wrote the result and did
  // not leave it untouched.
  std::memset(&converted, 0xAB, sizeof(converted));
  host->getNPVariant(&converted, variant(std::string("text")));
  EXPECT_EQ(converted.type, NPVariantType_Void);
  auto api = std::make_shared<TestApi>();
  NPObject* face = host->getJSAPIWrapper(api, false);
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;
  // Enumeration also needs browser memory for its identifier array, so it fails and leaves ids
  // null.
  EXPECT_FALSE(NPJavascriptObject::Enumeration(face, &ids, &count));
  EXPECT_EQ(ids, nullptr);
  host->ReleaseObject(face);
  module->setNetscapeFuncs(&table);
}

TEST_F(BridgeTest, KindWithoutPageFormBecomesVoidNotGarbage) {
  NPVariant converted;
  std::memset(&converted, 0xAB, sizeof(converted));
  // No conversion row covers this kind. The result must still be written as Void over the 0xAB
  // fill.
  host->getNPVariant(&converted, variant(static_cast<signed char>(3), true));
  EXPECT_EQ(converted.type, NPVariantType_Void);
}

TEST_F(BridgeTest, PageValuesArriveAsOurKinds) {
  NPVariant v;
  v.type = NPVariantType_Void;
  // Each browser type maps to one variant kind. The Int32 and Double extremes (INT_MIN, 1e300)
  // must come through unchanged.
  EXPECT_TRUE(host->getVariant(&v).empty());
  v.type = NPVariantType_Null;
  EXPECT_TRUE(host->getVariant(&v).is_null());
  v.type = NPVariantType_Bool;
  v.value.boolValue = true;
  EXPECT_EQ(host->getVariant(&v).cast<bool>(), true);
  v.type = NPVariantType_Int32;
  v.value.intValue = INT_MIN;
  EXPECT_EQ(host->getVariant(&v).cast<int>(), INT_MIN);
  v.type = NPVariantType_Double;
  v.value.doubleValue = 1e300;
  EXPECT_EQ(host->getVariant(&v).cast<double>(), 1e300);
  // The browser's text is not zero-terminated: its length counts.
  v = textValue("abcdef");
  // With a length of 3 over "abcdef", only "abc" is read. The copy goes by UTF8Length, not up to a
  // terminating zero.
  v.value.stringValue.UTF8Length = 3;
  EXPECT_EQ(host->getVariant(&v).cast<std::string>(), "abc");
  // A zero length must give an empty string and must not read past the start.
  v = textValue("");
  EXPECT_EQ(host->getVariant(&v).cast<std::string>(), "");
}

TEST_F(BridgeTest, PageObjectArrivesAsAHandleHoldingOneReference) {
  // The page object starts with one reference, the test's own. While the handle lives it holds a
  // second one (2), and when the scope closes the count drops back to 1.
  NPObject* page = browser.newPageObject();
  {
    const NPVariant in = objectValue(page);
    const variant value = host->getVariant(&in);
    const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(value.cast<JSObjectPtr>());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getNPObject(), page);
    EXPECT_EQ(page->referenceCount, 2u);
    // getJSAPI is empty because this NPObject is the browser's, not a face of one of our objects.
    EXPECT_FALSE(proxy->getJSAPI());
  }
  EXPECT_EQ(page->referenceCount, 1u);
  host->ReleaseObject(page);
}

TEST_F(BridgeTest, SameScriptableObjectTwiceIsOnePageObjectRetainedTwice) {
  auto api = std::make_shared<TestApi>();
  // With the second argument true, the face is cached: the same object is handed out again with
  // its count raised, here to 2.
  NPObject* first = host->getJSAPIWrapper(api, true);
  NPObject* second = host->getJSAPIWrapper(api, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->referenceCount, 2u);
  EXPECT_TRUE(NPJavascriptObject::isNPJavaScriptObject(first));
  host->ReleaseObject(first);
  host->ReleaseObject(second);
  // Gone from the page: the next request makes and caches a new one.
  EXPECT_EQ(browser.liveObjects(), objects_before);
  NPObject* third = host->getJSAPIWrapper(api, true);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->referenceCount, 1u);
  EXPECT_EQ(host->getJSAPIWrapper(api, true), third);
  EXPECT_EQ(third->referenceCount, 2u);
  host->ReleaseObject(third);
  host->ReleaseObject(third);
  // Only after DoDeferredRelease does the cache report no entries once the last face is released.
  host->DoDeferredRelease();
  EXPECT_EQ(host->wrapperCacheSize(), 0u);
}

TEST_F(BridgeTest, AutoReleasedFaceKeepsItsObjectAliveUntilThePageLetsGo) {
  std::weak_ptr<TestApi> watch;
  NPObject* face = nullptr;
  {
    auto api = std::make_shared<TestApi>();
    watch = api;
    Value converted(*host);
    host->getNPVariant(converted.get(), variant(JSAPIPtr(api)));
    ASSERT_EQ(converted.value.type, NPVariantType_Object);
    // The retain keeps the face alive after Value's own reference goes away at the end of the
    // block.
    face = host->RetainObject(converted.value.value.objectValue);
  }
  // While the page keeps the face, it keeps the TestApi alive even though the shared_ptr left
  // scope. The final release lets it expire.
  EXPECT_FALSE(watch.expired());
  host->ReleaseObject(face);
  EXPECT_TRUE(watch.expired());
}

TEST_F(BridgeTest, OurHandleOnAPageObjectGoesBackAsThatObject) {
  NPObject* page = browser.newPageFunction("f");
  NPVariant in = objectValue(page);
  const variant handle = host->getVariant(&in);
  Value out(*host);
  // Converting the handle back gives the original NPObject, not a new wrapper. The result variant
  // adds one reference, hence 3.
  host->getNPVariant(out.get(), handle);
  EXPECT_EQ(out.value.value.objectValue, page);
  EXPECT_EQ(page->referenceCount, 3u);  // the test's, the handle's, the result's
  host->ReleaseObject(page);
}

TEST_F(BridgeTest, ServicesAfterShutdownGiveTheirFallbacks) {
  NPObject* page = browser.newPageObject();
  // After shutdown every instance-level call below returns its failure value: false, null, an
  // error code, 0 or an empty text. The geturl counter shows no request was sent.
  host->shutdown();
  NPVariant result;
  EXPECT_FALSE(host->Invoke(page, id("x"), nullptr, 0, &result));
  EXPECT_FALSE(host->InvokeDefault(page, nullptr, 0, &result));
  EXPECT_FALSE(host->GetProperty(page, id("x"), &result));
  EXPECT_FALSE(host->HasMethod(page, id("x")));
  EXPECT_EQ(host->CreateObject(&NPJavascriptObject::NPJavascriptObjectClass), nullptr);
  NPObject* window = nullptr;
  EXPECT_EQ(host->GetValue(NPNVWindowNPObject, &window), NPERR_GENERIC_ERROR);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(host->UserAgentText(), nullptr);
  EXPECT_EQ(host->UserAgent(), "");
  EXPECT_EQ(host->GetURL("http://a/", nullptr), NPERR_GENERIC_ERROR);
  char* reply = nullptr;
  uint32_t length = 0;
  // URL values report an incompatible version, not a generic error, after shutdown.
  EXPECT_EQ(host->GetValueForURL(NPNURLVProxy, "http://a/", &reply, &length),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(host->ScheduleTimer(10, false, nullptr), 0u);
  EXPECT_EQ(host->Write(nullptr, 5, nullptr), 0);
  EXPECT_FALSE(host->ScheduleAsyncCall([](void*) {}, nullptr));
  EXPECT_EQ(browser.calls("geturl"), 0);
  // Memory, identifiers and reference counts go through the module's table.
  void* block = host->MemAlloc(8);
  EXPECT_NE(block, nullptr);
  host->MemFree(block);
  EXPECT_EQ(host->StringFromIdentifier(id("name")), "name");
  EXPECT_EQ(host->IntFromIdentifier(host->GetIntIdentifier(12)), 12);
  EXPECT_EQ(host->RetainObject(page), page);
  EXPECT_EQ(page->referenceCount, 2u);
  host->ReleaseObject(page);
  host->ReleaseObject(page);
  // Unlike the services above, DOM access throws instead of returning a fallback.
  EXPECT_THROW(host->getDOMWindow(), std::runtime_error);
}

TEST_F(BridgeTest, AfterShutdownNoServiceOfTheInstanceReachesTheBrowser) {
  NPObject* page = browser.newPageObject();
  host->shutdown();
  const char* const entries[] = {
      "createobject", "invoke", "invokeDefault", "evaluate", "getproperty", "setproperty",
      "removeproperty", "hasproperty", "hasmethod", "enumerate", "construct", "setexception",
      "getvalue", "setvalue", "uagent", "geturl", "geturlnotify", "posturl", "posturlnotify",
      "newstream", "destroystream", "requestread", "write", "getvalueforurl", "setvalueforurl",
      "getauthenticationinfo", "status", "invalidaterect", "invalidateregion", "forceredraw",
      "pushpopupsenabledstate", "poppopupsenabledstate", "scheduletimer", "unscheduletimer",
      "pluginthreadasynccall"};
  std::map<std::string, int> before;
  // A snapshot of each entry's call count is taken. The checks at the end require every counter to
  // be unchanged, so a call from any host method below would show up. The list must name every
  // browser entry those methods could reach.
  for (const char* entry : entries) before[entry] = browser.calls(entry);

  NPVariant value = textValue("v");
  NPVariant result;
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;
  NPString script{"1", 1};
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(host->CreateObject(&NPJavascriptObject::NPJavascriptObjectClass), nullptr);
  EXPECT_FALSE(host->Invoke(page, id("x"), &value, 1, &result));
  EXPECT_FALSE(host->InvokeDefault(page, &value, 1, &result));
  EXPECT_FALSE(host->Evaluate(page, &script, &result));
  EXPECT_FALSE(host->GetProperty(page, id("x"), &result));
  EXPECT_FALSE(host->SetProperty(page, id("x"), &value));
  EXPECT_FALSE(host->RemoveProperty(page, id("x")));
  EXPECT_FALSE(host->HasProperty(page, id("x")));
  EXPECT_FALSE(host->HasMethod(page, id("x")));
  EXPECT_FALSE(host->Enumerate(page, &ids, &count));
  EXPECT_FALSE(host->Construct(page, &value, 1, &result));
  host->SetException(page, "ignored");
  EXPECT_EQ(host->GetValue(NPNVjavascriptEnabledBool, &count), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->SetValue(NPPVpluginWindowBool, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->UserAgentText(), nullptr);
  EXPECT_EQ(host->GetURL("http://a/", nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->GetURLNotify("http://a/", nullptr, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->PostURL("http://a/", nullptr, 1, "x", false), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->PostURLNotify("http://a/", nullptr, 1, "x", false, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->NewStream(nullptr, nullptr, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->DestroyStream(nullptr, NPRES_DONE), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->RequestRead(nullptr, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(host->Write(nullptr, 1, nullptr), 0);
  EXPECT_EQ(host->GetValueForURL(NPNURLVProxy, "http://a/", &text, &length),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(host->SetValueForURL(NPNURLVCookie, "http://a/", "c", 1),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  // The same text and length variables serve as both outputs here; the call is expected to fail
  // before writing either.
  EXPECT_EQ(host->GetAuthenticationInfo("http", "a", 80, "basic", "r", &text, &length, &text,
                                        &length),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  host->Status("s");
  NPRect rect{0, 0, 1, 1};
  host->InvalidateRect(&rect);
  host->InvalidateRegion(nullptr);
  host->ForceRedraw();
  host->PushPopupsEnabledState(true);
  host->PopPopupsEnabledState();
  EXPECT_EQ(host->ScheduleTimer(5, true, nullptr), 0u);
  host->UnscheduleTimer(1);
  EXPECT_FALSE(host->ScheduleAsyncCall([](void*) {}, nullptr));

  for (const char* entry : entries) EXPECT_EQ(browser.calls(entry), before[entry]) << entry;
  host->ReleaseObject(page);
}

// Before shutdown, the window, document and element can be found, and documentProxy wraps the
// browser's own document object.
TEST_F(BridgeTest, PageAccessFailuresNameWhatIsMissing) {
  EXPECT_TRUE(host->getDOMWindow());
  EXPECT_TRUE(host->getDOMDocument());
  EXPECT_TRUE(host->getDOMElement());
  EXPECT_EQ(host->documentProxy()->getNPObject(), browser.documentObject());
  try {
    // The substitute refuses evaluation, and the host reports that as a script_error with a fixed
    // generic message, not the page's text.
    host->evaluateJavaScript("alert(1)");
    ADD_FAILURE() << "the page refused";
  } catch (const script_error& e) {
    EXPECT_STREQ(e.what(), "Error executing JavaScript code");
  }
  host->shutdown();
  // The helper returns "no error" when nothing is thrown, so a missing throw shows up as a
  // mismatched message.
  const auto message = [](auto call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { host->getDOMWindow(); }), "Cannot find HTML window");
  EXPECT_EQ(message([&] { host->getDOMDocument(); }), "Cannot find HTML document");
  EXPECT_EQ(message([&] { host->getDOMElement(); }), "Cannot find HTML element");
  // Evaluation needs the window first, so after shutdown it fails with the window's message.
  EXPECT_EQ(message([&] { host->evaluateJavaScript("1"); }), "Cannot find HTML window");
}

TEST_F(BridgeTest, NavigateOpensTheUrlWithPopupsAllowed) {
  // Exactly one geturl is sent with the given target, wrapped in one push and one pop of the
  // popup-enabled state.
  host->Navigate("http://example.test/next", "_blank");
  ASSERT_EQ(browser.requests().size(), 1u);
  EXPECT_EQ(browser.requests()[0], "geturl http://example.test/next _blank");
  EXPECT_EQ(browser.calls("pushpopupsenabledstate"), 1);
  EXPECT_EQ(browser.calls("poppopupsenabledstate"), 1);
}

TEST_F(BridgeTest, BrowserIdentificationFromItsUserAgent) {
  struct Case {
    const char* agent;
    bool chrome, firefox, safari;
  };
  // The Chrome agent also contains "Safari" yet counts only as Chrome. An agent with AppleWebKit
  // but neither Chrome nor Safari counts as none of the three.
  for (const Case& c : {Case{"Mozilla/5.0 AppleWebKit Chrome/90 Safari/537", true, false, false},
                        Case{"Mozilla/5.0 Gecko/20100101 Firefox/60.0", false, true, false},
                        Case{"Mozilla/5.0 AppleWebKit Version/5 Safari/533", false, false, true},
                        Case{"Mozilla/5.0 (X11) QtWebKit", false, false, false}}) {
    browser.setUserAgent(c.agent);
    EXPECT_EQ(host->UserAgent(), c.agent);
    EXPECT_EQ(host->isChrome(), c.chrome) << c.agent;
    EXPECT_EQ(host->isFirefox(), c.firefox) << c.agent;
    EXPECT_EQ(host->isSafari(), c.safari) << c.agent;
  }
}

// Each row gives a reply, whether parseProxyReply should succeed, and the settings it should
// produce from the https URL below.
struct ProxyCase {
  const char* reply;
  bool found;
  const char* type;
  const char* hostname;
  const char* port;
};

TEST(ProxyReply, ParsesTheFirstEntry) {
  const std::string url = "https://site.test/page";
  // Only the first semicolon-separated entry is used. PROXY takes the URL's scheme (https) as its
  // type, SOCKS and SOCKS5 both give socks, and HTTPS keeps its spelling. Extra spaces are
  // skipped. DIRECT, an empty reply or an entry without an address fails. A host without ':' gives
  // an empty port.
  for (const ProxyCase& c : {
           ProxyCase{"DIRECT", false, "", "", ""},
           ProxyCase{"DIRECT;", false, "", "", ""},
           ProxyCase{"", false, "", "", ""},
           ProxyCase{"PROXY  proxyhost:3128;", true, "https", "proxyhost", "3128"},
           ProxyCase{"PROXY a:1; PROXY b:2", true, "https", "a", "1"},
           ProxyCase{"SOCKS5 h:1080", true, "socks", "h", "1080"},
           ProxyCase{"SOCKS h:1080", true, "socks", "h", "1080"},
           ProxyCase{"HTTPS secure:443", true, "HTTPS", "secure", "443"},
           ProxyCase{"PROXY", false, "", "", ""},   // one part: no address
           ProxyCase{"PROXY ;", false, "", "", ""},
           ProxyCase{"PROXY justhost", true, "https", "justhost", ""},  // no ':'
       }) {
    // The "keep" entry shows both outcomes: a failure leaves the map as it was, and a success
    // replaces it completely, so "keep" is gone.
    std::map<std::string, std::string> settings{{"keep", "me"}};
    EXPECT_EQ(Npapi::parseProxyReply(c.reply, url, settings), c.found) << c.reply;
    if (!c.found) {
      EXPECT_EQ(settings, (std::map<std::string, std::string>{{"keep", "me"}})) << c.reply;
      continue;
    }
    EXPECT_EQ(settings, (std::map<std::string, std::string>{
                            {"type", c.type}, {"hostname", c.hostname}, {"port", c.port}}))
        << c.reply;
  }
}

TEST_F(BridgeTest, ProxySettingsComeFromTheBrowsersReply) {
  std::map<std::string, std::string> settings;
  browser.setProxyReply("PROXY  proxyhost:3128;");
  EXPECT_TRUE(host->DetectProxySettings(settings, "http://site.test/"));
  // The type is http here because this URL's scheme is http, unlike the https rows above.
  EXPECT_EQ(settings["type"], "http");
  EXPECT_EQ(settings["hostname"], "proxyhost");
  EXPECT_EQ(settings["port"], "3128");
  browser.setProxyReply("DIRECT");
  EXPECT_FALSE(host->DetectProxySettings(settings, "http://site.test/"));
  // A DIRECT reply returns false and leaves the earlier settings in place.
  EXPECT_EQ(settings["hostname"], "proxyhost");
  browser.setProxyReply(std::nullopt);  // the browser refuses
  EXPECT_FALSE(host->DetectProxySettings(settings, "http://site.test/"));
  // After shutdown the query is not offered: the system detector answers.
  host->shutdown();
  EXPECT_FALSE(host->DetectProxySettings(settings, "http://site.test/"));
}

TEST_F(BridgeTest, StreamsAskTheBrowserForTheUrl) {
  BrowserStreamRequest get("http://site.test/a", "GET");
  // A GET is sent as geturlnotify with no target, and the stream reports a single "created" event.
  const auto stream = std::dynamic_pointer_cast<Npapi::NpapiStream>(host->_createStream(get));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->isCreated());
  EXPECT_EQ(stream->events(), std::vector<std::string>{"created"});
  EXPECT_EQ(browser.requests().back(), "geturlnotify http://site.test/a (null)");

  BrowserStreamRequest post("http://site.test/b", "POST");
  post.postdata = "x=1&y=2";
  ASSERT_TRUE(host->_createStream(post));
  EXPECT_EQ(browser.requests().back(), "posturlnotify http://site.test/b (null)");
  // Without postheaders a form content type and a length header are added. The length 7 is the
  // size of "x=1&y=2", followed by a blank line and the data.
  EXPECT_EQ(browser.postedBuffers().back(),
            "Content-type: application/x-www-form-urlencoded\nContent-Length: 7\n\nx=1&y=2");
  post.postheaders = "X-A: 1";
  ASSERT_TRUE(host->_createStream(post));
  // Given headers replace the defaults entirely and are still followed by a blank line.
  EXPECT_EQ(browser.postedBuffers().back(), "X-A: 1\n\nx=1&y=2");

  const auto unsolicited = std::dynamic_pointer_cast<Npapi::NpapiStream>(
      host->_createUnsolicitedStream(BrowserStreamRequest("http://site.test/c", "GET")));
  ASSERT_TRUE(unsolicited);
  EXPECT_TRUE(unsolicited->isCreated());
  // The unsolicited stream sends no request to the browser, so the count stays at the three made
  // above.
  EXPECT_EQ(browser.requests().size(), 3u);

  host->shutdown();
  EXPECT_FALSE(host->_createStream(get));  // the browser is no longer asked
}

}  // namespace
}  // namespace FB::testing
