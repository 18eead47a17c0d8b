#pragma once

#include <memory>
#include <string>
#include <utility>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiTypes.h"
#include "ScriptingCore/JSFunction.h"
#include "ScriptingCore/live_count.h"
#include "ScriptingCore/variant.h"

namespace FB::Npapi {

// The page face of one of our scriptable objects: the browser object whose
// class callbacks the browser calls when page script uses it. Besides the
// object's own members it has "addEventListener", "removeEventListener"
// and "getLastException".
//
// The browser calls every callback on its main thread; the object touches
// its scriptable object and host from there only. No exception leaves a
// callback: a failure is false for the browser, and script errors become
// page exceptions.
class NPJavascriptObject : public NPObject {
 public:
  static NPClass NPJavascriptObjectClass;

  // The browser's new object of our class, or null.
  static NPObject* NewObject(const NpapiBrowserHostPtr& host, const JSAPIWeakPtr& api,
                             bool autoRelease);
  static bool isNPJavaScriptObject(const NPObject* object);

  explicit NPJavascriptObject(NPP npp);
  NPJavascriptObject(const NPJavascriptObject&) = delete;
  NPJavascriptObject& operator=(const NPJavascriptObject&) = delete;
  virtual ~NPJavascriptObject();

  // Throw std::bad_cast when the object (or host) has gone; a gone host
  // also invalidates this object.
  JSAPIPtr getAPI() const;
  NpapiBrowserHostPtr getHost();
  bool isValid() const;
  std::weak_ptr<NPJavascriptObjectRef> getWeakReference() const { return shareable_; }

  // The message of the last script error any page face reported; empty
  // before the first.
  static variant lastException();

  // The class callbacks.
  static NPObject* Allocate(NPP npp, NPClass* aClass);
  static void Deallocate(NPObject* object);
  static void Invalidate(NPObject* object);
  static bool HasMethod(NPObject* object, NPIdentifier name);
  static bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result);
  static bool InvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount,
                            NPVariant* result);
  static bool HasProperty(NPObject* object, NPIdentifier name);
  static bool GetProperty(NPObject* object, NPIdentifier name, NPVariant* result);
  static bool SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value);
  static bool RemoveProperty(NPObject* object, NPIdentifier name);
  static bool Enumeration(NPObject* object, NPIdentifier** ids, uint32_t* count);
  static bool Construct(NPObject* object, const NPVariant* args, uint32_t argCount,
                        NPVariant* result);

  // The three built-in members: function objects without a parent. The
  // page may keep one after the object has gone, so each refers to it
  // weakly.
  class NPO_addEventListener : public JSFunction {
   public:
    explicit NPO_addEventListener(std::weak_ptr<NPJavascriptObjectRef> owner)
        : JSFunction(JSAPIWeakPtr(), "attachEvent", 0), owner_(std::move(owner)) {}
    variant exec(const VariantList& arguments) override;

   private:
    const std::weak_ptr<NPJavascriptObjectRef> owner_;
  };
  class NPO_removeEventListener : public JSFunction {
   public:
    explicit NPO_removeEventListener(std::weak_ptr<NPJavascriptObjectRef> owner)
        : JSFunction(JSAPIWeakPtr(), "detachEvent", 0), owner_(std::move(owner)) {}
    variant exec(const VariantList& arguments) override;

   private:
    const std::weak_ptr<NPJavascriptObjectRef> owner_;
  };
  class NPO_getLastException : public JSFunction {
   public:
    explicit NPO_getLastException(std::weak_ptr<NPJavascriptObjectRef> owner)
        : JSFunction(JSAPIWeakPtr(), "getLastException", 0), owner_(std::move(owner)) {}
    variant exec(const VariantList& arguments) override;

   private:
    [[maybe_unused]] const std::weak_ptr<NPJavascriptObjectRef> owner_;
  };

 private:
  // Runs a callback's step: false when the object is not valid or the step
  // fails; nothing it throws escapes.
  template <class Step>
  static bool guarded(NPObject* object, Step step);
  // A name, or the decimal text of an integer identifier's number.
  std::string nameOf(NPIdentifier id, bool* is_int, int* index);
  static void storeException(const std::string& message);

  JSAPIWeakPtr api_;
  NpapiBrowserHostWeakPtr host_;
  bool valid_ = true;
  bool auto_release_ = false;
  std::shared_ptr<NPJavascriptObjectRef> shareable_;
  std::shared_ptr<NPO_addEventListener> add_listener_;
  std::shared_ptr<NPO_removeEventListener> remove_listener_;
  std::shared_ptr<NPO_getLastException> last_exception_;
  LiveCount<NPJavascriptObject> live_;
};

}  // namespace FB::Npapi
