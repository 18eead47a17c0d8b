/*
 * Each wrapper takes the copied table by const reference and either calls the browser's entry or
 * returns a fallback that fits the result type: a null pointer, false, 0, nothing, or an error
 * code. The URL value calls (getvalueforurl, setvalueforurl, getauthenticationinfo) fall back to
 * NPERR_INCOMPATIBLE_VERSION_ERROR rather than NPERR_GENERIC_ERROR, so a caller can tell a browser
 * that lacks the service apart from one whose call failed. Out-parameters are left as the caller
 * set them whenever the entry is missing. The one exception is getstringidentifiers, which nulls
 * its output array.
 */
#pragma once

#include <cstdint>

#include "NpapiCore/NpapiTypes.h"

// One call per browser service, over a copy of the browser's function
// table. A browser may leave any entry empty, and a host clears its whole
// table when its instance ends: each call then returns the fallback written
// here instead of calling through a null pointer. The browser expects all
// of them on its main thread.
namespace FB::Npapi::npn {

// Memory: strings in result variants and identifier arrays come from here.
inline void* memalloc(const NPNetscapeFuncs& f, uint32_t size) {
  // A null result is the only sign of failure; callers must check it before copying into the
  // buffer.
  return f.memalloc ? f.memalloc(size) : nullptr;
}
inline void memfree(const NPNetscapeFuncs& f, void* ptr) {
  // With no entry the block is not freed. Any pointer, null included, is passed on as it stands
  // when the entry exists.
  if (f.memfree) f.memfree(ptr);
}
inline uint32_t memflush(const NPNetscapeFuncs& f, uint32_t size) {
  // 0 means no memory was reported as freed.
  return f.memflush ? f.memflush(size) : 0;
}

// Identifiers.
inline NPIdentifier getstringidentifier(const NPNetscapeFuncs& f, const NPUTF8* name) {
  // A null identifier goes on into later property and invoke calls; with no entry those calls
  // return false as well.
  return f.getstringidentifier ? f.getstringidentifier(name) : nullptr;
}
// Without the browser's entry every identifier comes back null, so the
// caller never reads whatever its array held before.
inline void getstringidentifiers(const NPNetscapeFuncs& f, const NPUTF8** names,
                                 int32_t nameCount, NPIdentifier* identifiers) {
  if (f.getstringidentifiers) {
    f.getstringidentifiers(names, nameCount, identifiers);
  } else if (identifiers) {
    // A null output array is skipped. A count of zero or below leaves the loop empty, so nothing
    // is written.
    for (int32_t i = 0; i < nameCount; ++i) identifiers[i] = nullptr;
  }
}
inline NPIdentifier getintidentifier(const NPNetscapeFuncs& f, int32_t intid) {
  return f.getintidentifier ? f.getintidentifier(intid) : nullptr;
}
inline bool identifierisstring(const NPNetscapeFuncs& f, NPIdentifier identifier) {
  // With no entry every identifier is treated as a string.
  return f.identifierisstring ? f.identifierisstring(identifier) : true;
}
// The text is the caller's to free with memfree.
inline NPUTF8* utf8fromidentifier(const NPNetscapeFuncs& f, NPIdentifier identifier) {
  return f.utf8fromidentifier ? f.utf8fromidentifier(identifier) : nullptr;
}
inline int32_t intfromidentifier(const NPNetscapeFuncs& f, NPIdentifier identifier) {
  return f.intfromidentifier ? f.intfromidentifier(identifier) : 1;
}

// Objects: reference counts.
inline NPObject* retainobject(const NPNetscapeFuncs& f, NPObject* obj) {
  // With no entry the same pointer comes back and no count changes, so code that returns
  // RetainObject(x) still yields x.
  return f.retainobject ? f.retainobject(obj) : obj;
}
inline void releaseobject(const NPNetscapeFuncs& f, NPObject* obj) {
  // Doing nothing here keeps retain and release balanced when both entries are missing, since
  // neither changes the count.
  if (f.releaseobject) f.releaseobject(obj);
}
inline void releasevariantvalue(const NPNetscapeFuncs& f, NPVariant* variant) {
  // Strings and objects held by the variant stay where they are; the variant itself is not reset.
  if (f.releasevariantvalue) f.releasevariantvalue(variant);
}
// A new object of the class, holding one reference for the caller.
inline NPObject* createobject(const NPNetscapeFuncs& f, NPP npp, NPClass* aClass) {
  return f.createobject ? f.createobject(npp, aClass) : nullptr;
}

// Script calls: true on success; results are released by the caller.
inline bool invoke(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier methodName,
                   const NPVariant* args, uint32_t argCount, NPVariant* result) {
  // On the fallback the result is never written, so callers set it to void first if they will read
  // or release it.
  return f.invoke ? f.invoke(npp, obj, methodName, args, argCount, result) : false;
}
inline bool invokeDefault(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, const NPVariant* args,
                          uint32_t argCount, NPVariant* result) {
  return f.invokeDefault ? f.invokeDefault(npp, obj, args, argCount, result) : false;
}
inline bool evaluate(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPString* script,
                     NPVariant* result) {
  return f.evaluate ? f.evaluate(npp, obj, script, result) : false;
}
inline bool getproperty(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier name,
                        NPVariant* result) {
  return f.getproperty ? f.getproperty(npp, obj, name, result) : false;
}
inline bool setproperty(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier name,
                        const NPVariant* value) {
  return f.setproperty ? f.setproperty(npp, obj, name, value) : false;
}
inline bool removeproperty(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier name) {
  return f.removeproperty ? f.removeproperty(npp, obj, name) : false;
}
inline bool hasproperty(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier name) {
  return f.hasproperty ? f.hasproperty(npp, obj, name) : false;
}
inline bool hasmethod(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier name) {
  return f.hasmethod ? f.hasmethod(npp, obj, name) : false;
}
inline bool enumerate(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, NPIdentifier** identifiers,
                      uint32_t* count) {
  // On the fallback neither the identifier array nor the count is written, and there is nothing
  // for the caller to free.
  return f.enumerate ? f.enumerate(npp, obj, identifiers, count) : false;
}
inline bool construct(const NPNetscapeFuncs& f, NPP npp, NPObject* obj, const NPVariant* args,
                      uint32_t argCount, NPVariant* result) {
  return f.construct ? f.construct(npp, obj, args, argCount, result) : false;
}

// Errors: the page sees a script exception with the message.
inline void setexception(const NPNetscapeFuncs& f, NPObject* obj, const NPUTF8* message) {
  // With no entry the page sees no exception, and the call that raised it simply fails.
  if (f.setexception) f.setexception(obj, message);
}

// Browser values.
inline NPError getvalue(const NPNetscapeFuncs& f, NPP npp, NPNVariable variable, void* value) {
  // On failure the out-value is not written. Callers such as setBrowserFuncs preset their pointer
  // to null, so a missing window stays null.
  return f.getvalue ? f.getvalue(npp, variable, value) : NPERR_GENERIC_ERROR;
}
inline NPError setvalue(const NPNetscapeFuncs& f, NPP npp, NPPVariable variable, void* value) {
  return f.setvalue ? f.setvalue(npp, variable, value) : NPERR_GENERIC_ERROR;
}
inline const char* uagent(const NPNetscapeFuncs& f, NPP npp) {
  // A null result is turned into an empty string by NpapiBrowserHost::UserAgent, so each browser
  // test then reports false.
  return f.uagent ? f.uagent(npp) : nullptr;
}

// URLs and streams.
inline NPError geturl(const NPNetscapeFuncs& f, NPP npp, const char* url, const char* target) {
  // Neither the URL nor the target is checked here; both go to the browser as given.
  return f.geturl ? f.geturl(npp, url, target) : NPERR_GENERIC_ERROR;
}
inline NPError geturlnotify(const NPNetscapeFuncs& f, NPP npp, const char* url, const char* target,
                            void* notifyData) {
  // notifyData comes back to the plug-in in the browser's notification; with no entry no
  // notification ever arrives.
  return f.geturlnotify ? f.geturlnotify(npp, url, target, notifyData) : NPERR_GENERIC_ERROR;
}
inline NPError posturl(const NPNetscapeFuncs& f, NPP npp, const char* url, const char* target,
                       uint32_t len, const char* buf, NPBool file) {
  return f.posturl ? f.posturl(npp, url, target, len, buf, file) : NPERR_GENERIC_ERROR;
}
inline NPError posturlnotify(const NPNetscapeFuncs& f, NPP npp, const char* url,
                             const char* target, uint32_t len, const char* buf, NPBool file,
                             void* notifyData) {
  return f.posturlnotify ? f.posturlnotify(npp, url, target, len, buf, file, notifyData)
                         : NPERR_GENERIC_ERROR;
}
inline NPError newstream(const NPNetscapeFuncs& f, NPP npp, NPMIMEType type, const char* target,
                         NPStream** stream) {
  return f.newstream ? f.newstream(npp, type, target, stream) : NPERR_GENERIC_ERROR;
}
inline NPError destroystream(const NPNetscapeFuncs& f, NPP npp, NPStream* stream,
                             NPReason reason) {
  return f.destroystream ? f.destroystream(npp, stream, reason) : NPERR_GENERIC_ERROR;
}
inline NPError requestread(const NPNetscapeFuncs& f, NPStream* stream, NPByteRange* rangeList) {
  return f.requestread ? f.requestread(stream, rangeList) : NPERR_GENERIC_ERROR;
}
inline int32_t write(const NPNetscapeFuncs& f, NPP npp, NPStream* stream, int32_t len,
                     void* buffer) {
  // The result is the count of bytes the browser accepted; 0 on the fallback.
  return f.write ? f.write(npp, stream, len, buffer) : 0;
}

// URL values: proxy and cookie queries.
inline NPError getvalueforurl(const NPNetscapeFuncs& f, NPP npp, NPNURLVariable variable,
                              const char* url, char** value, uint32_t* len) {
  // NpapiBrowserHost::DetectProxySettings relies on this code to use the base host's own detection
  // instead.
  return f.getvalueforurl ? f.getvalueforurl(npp, variable, url, value, len)
                          : NPERR_INCOMPATIBLE_VERSION_ERROR;
}
inline NPError setvalueforurl(const NPNetscapeFuncs& f, NPP npp, NPNURLVariable variable,
                              const char* url, const char* value, uint32_t len) {
  return f.setvalueforurl ? f.setvalueforurl(npp, variable, url, value, len)
                          : NPERR_INCOMPATIBLE_VERSION_ERROR;
}
inline NPError getauthenticationinfo(const NPNetscapeFuncs& f, NPP npp, const char* protocol,
                                     const char* host, int32_t port, const char* scheme,
                                     const char* realm, char** username, uint32_t* ulen,
                                     char** password, uint32_t* plen) {
  return f.getauthenticationinfo ? f.getauthenticationinfo(npp, protocol, host, port, scheme,
                                                           realm, username, ulen, password, plen)
                                 : NPERR_INCOMPATIBLE_VERSION_ERROR;
}

// Drawing and user interface.
inline void status(const NPNetscapeFuncs& f, NPP npp, const char* message) {
  if (f.status) f.status(npp, message);
}
inline void invalidaterect(const NPNetscapeFuncs& f, NPP npp, NPRect* rect) {
  if (f.invalidaterect) f.invalidaterect(npp, rect);
}
inline void invalidateregion(const NPNetscapeFuncs& f, NPP npp, NPRegion region) {
  if (f.invalidateregion) f.invalidateregion(npp, region);
}
inline void forceredraw(const NPNetscapeFuncs& f, NPP npp) {
  if (f.forceredraw) f.forceredraw(npp);
}
inline void pushpopupsenabledstate(const NPNetscapeFuncs& f, NPP npp, NPBool enabled) {
  // Each push should be matched by a pop; Navigate brackets GetURL with this pair.
  if (f.pushpopupsenabledstate) f.pushpopupsenabledstate(npp, enabled);
}
inline void poppopupsenabledstate(const NPNetscapeFuncs& f, NPP npp) {
  if (f.poppopupsenabledstate) f.poppopupsenabledstate(npp);
}
inline uint32_t scheduletimer(const NPNetscapeFuncs& f, NPP npp, uint32_t interval, NPBool repeat,
                              void (*timerFunc)(NPP npp, uint32_t timerID)) {
  // 0 is returned on the fallback, and no timer is scheduled.
  return f.scheduletimer ? f.scheduletimer(npp, interval, repeat, timerFunc) : 0;
}
inline void unscheduletimer(const NPNetscapeFuncs& f, NPP npp, uint32_t timerID) {
  // With no entry nothing is unscheduled; a timer scheduled earlier through a filled table is left
  // running.
  if (f.unscheduletimer) f.unscheduletimer(npp, timerID);
}

}  // namespace FB::Npapi::npn
