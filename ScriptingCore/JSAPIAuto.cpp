/*
 * Implements JSAPIAuto's members on four name-keyed tables: methods, properties and stored
 * attributes, plus zones_, which records the zone each name was registered from and so decides who
 * may see it. Each public member operation takes the zone lock, refuses once the object is
 * invalid, checks the caller's zone against zones_ and then runs the functor or reads or writes
 * the attribute. Page assignments to names that are not properties go through assignAttribute,
 * which may create attributes. Firing goes to the registered handlers first and then to a page
 * object stored in the attribute named after the event, taking only the attribute lock. Shutdown
 * empties the attributes that hold page objects.
 */
#include "ScriptingCore/JSAPIAuto.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ScriptingCore/JSFunction.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/delivery_failures.h"
#include "ScriptingCore/event_object.h"
#include "ScriptingCore/make_method.h"
#include "ScriptingCore/scoped_zonelock.h"
#include "ScriptingCore/script_error.h"
#include "ScriptingCore/utf8_conversion.h"

namespace FB {
namespace {

using ZoneGuard = std::lock_guard<std::recursive_mutex>;

// Names the browser asks every plugin object about; answering them with
// dynamic attributes would confuse its layout and wrapping code.
const char* const kReservedNames[] = {
    "offsetWidth", "offsetHeight", "width",       "height",          "attributes",
    "nodeType",    "namespaceURI", "localName",   "wrappedJSObject", "prototype",
    "style",       "id",           "constructor", "nodeName",
};

// The answer where asking is allowed but there is no value: a missing attribute, or any name at
// all while dynamic attributes are on.
variant emptyMarker() { return variant(variant_detail::empty()); }

// Turns a failed argument or value conversion into invalid_arguments naming both types, so the
// page gets an argument error rather than a cast error.
invalid_arguments conversionFailure(const bad_variant_cast& failure) {
  return invalid_arguments("Could not convert from " + failure.from() + " to " + failure.to());
}

}  // namespace

// Objects built without a zone start with zone 0 as their default.
JSAPIAuto::JSAPIAuto(const std::string& description) : JSAPIAuto(0, description) {}

JSAPIAuto::JSAPIAuto(int zone, const std::string& description)
    : JSAPIImpl(zone), description_(description) {
  // Runs after JSAPIImpl is built, so the zone stack and the zone lock already exist when the
  // built-ins are stamped.
  registerBuiltIns();
}

void JSAPIAuto::registerBuiltIns() {
  // Registration stamps each name with getZone(), so the built-ins are registered with zone 0
  // pushed and can be seen from every zone from 0 up, whatever this object's default zone is.
  scoped_zonelock public_zone(this, 0);
  registerMethod("toString", make_method(this, &JSAPIAuto::ToString));
  registerMethod("getAttribute", make_method(this, &JSAPIAuto::getAttribute));
  registerMethod("setAttribute", make_method(this, &JSAPIAuto::setAttribute));
  registerProperty("value", make_property(this, &JSAPIAuto::ToString));
  registerProperty("valid", make_property(this, &JSAPIAuto::get_valid));
  // These names only change HasProperty's answer under dynamic attributes; they are not added to
  // zones_.
  for (const char* name : kReservedNames) setReserved(name);
}

// ---- registration ----

void JSAPIAuto::registerMethod(const std::wstring& name, const CallMethodFunctor& call) {
  // Wide names are converted once here, so both forms end up in the same UTF-8 keyed table.
  registerMethod(wstring_to_utf8(name), call);
}

void JSAPIAuto::registerMethod(const std::string& name, const CallMethodFunctor& call) {
  ZoneGuard lock(zone_lock_);
  // Registering a name again replaces its functor, and the next line restamps its zone with the
  // current one, so a later registration from another zone moves the name's visibility.
  methods_[name] = MethodFunctors(call);
  zones_[name] = getZone();
}

void JSAPIAuto::unregisterMethod(const std::wstring& name) {
  unregisterMethod(wstring_to_utf8(name));
}

void JSAPIAuto::unregisterMethod(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  // The zone entry goes only when nothing else uses the name; erasing a name that was never a
  // method changes nothing.
  if (methods_.erase(name) != 0) forgetUnusedZone(name);
}

void JSAPIAuto::registerProperty(const std::wstring& name, const PropertyFunctors& property) {
  registerProperty(wstring_to_utf8(name), property);
}

void JSAPIAuto::registerProperty(const std::string& name, const PropertyFunctors& property) {
  ZoneGuard lock(zone_lock_);
  // As with methods, a second registration of a name replaces the first and restamps its zone.
  properties_[name] = property;
  zones_[name] = getZone();
}

void JSAPIAuto::unregisterProperty(const std::wstring& name) {
  unregisterProperty(wstring_to_utf8(name));
}

void JSAPIAuto::unregisterProperty(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  if (properties_.erase(name) != 0) forgetUnusedZone(name);
}

void JSAPIAuto::registerAttribute(const std::string& name, const variant& value, bool read_only) {
  ZoneGuard lock(zone_lock_);
  // Declared outside the inner scope so the old value is destroyed only after the attribute lock
  // is released, with the zone lock still held.
  Attribute replaced{variant(), false};  // released after the attribute lock
  {
    std::lock_guard<std::mutex> attribute_lock(attribute_lock_);
    // operator[] creates an empty slot when the name is new, so one path covers both adding and
    // replacing.
    Attribute& slot = attributes_[name];
    replaced = std::move(slot);
    slot = Attribute{value, read_only};
  }
  // zones_ is changed under the zone lock alone; the attribute lock covers only the attribute
  // table.
  zones_[name] = getZone();
}

namespace {

// Searches lists and maps recursively; a JSAPIPtr counts only when it is in fact a JSObject. For
// example, a list holding 1 and a map whose "cb" entry is a page function yields true.
bool holdsPageObject(const variant& value) {
  if (const JSObjectPtr* object = value.get_if<JSObjectPtr>()) return *object != nullptr;
  if (const JSAPIPtr* object = value.get_if<JSAPIPtr>()) {
    return std::dynamic_pointer_cast<JSObject>(*object) != nullptr;
  }
  if (const VariantList* list = value.get_if<VariantList>()) {
    return std::any_of(list->begin(), list->end(), holdsPageObject);
  }
  if (const VariantMap* map = value.get_if<VariantMap>()) {
    return std::any_of(map->begin(), map->end(),
                       [](const auto& entry) { return holdsPageObject(entry.second); });
  }
  return false;
}

}  // namespace

// The base clears the handler registries first; the attributes themselves keep their names and
// zones, only their page-object values are emptied.
void JSAPIAuto::shutdown() {
  JSAPIImpl::shutdown();
  // Declared before both guards, so the moved-out values are destroyed after both locks have been
  // released.
  std::vector<variant> dropped;  // released after both locks
  ZoneGuard lock(zone_lock_);
  std::lock_guard<std::mutex> attribute_lock(attribute_lock_);
  for (auto& entry : attributes_) {
    variant& value = entry.second.value;
    if (!holdsPageObject(value)) continue;
    dropped.push_back(std::move(value));
    // The slot is reset explicitly so it holds a plain empty variant rather than a moved-from one.
    value = variant();
  }
}

void JSAPIAuto::setReserved(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  reserved_.insert(name);
}

variant JSAPIAuto::getAttribute(const std::string& name) const {
  ZoneGuard lock(zone_lock_);
  const Attribute* attribute = findAttribute(name);
  return attribute ? attribute->value : emptyMarker();
}

void JSAPIAuto::setAttribute(const std::string& name, const variant& value) {
  ZoneGuard lock(zone_lock_);
  const Attribute* attribute = findAttribute(name);
  // A read-only attribute refuses the page; a writable or new one is stored below as writable,
  // with the current zone.
  if (attribute && attribute->read_only) {
    throw script_error("Cannot set read-only property " + name);
  }
  registerAttribute(name, value, false);
}

void JSAPIAuto::unregisterAttribute(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  const Attribute* attribute = findAttribute(name);
  // Removing a name that has no attribute is silently ignored.
  if (!attribute) return;
  if (attribute->read_only) throw script_error("Cannot remove read-only property " + name);
  // The extracted node lives until the function returns, so its value is destroyed after the
  // attribute lock has gone.
  decltype(attributes_)::node_type removed;  // released after the attribute lock
  {
    std::lock_guard<std::mutex> attribute_lock(attribute_lock_);
    removed = attributes_.extract(name);
  }
  // Runs after the extraction, so findAttribute no longer sees this name when forgetUnusedZone
  // decides.
  forgetUnusedZone(name);
}

std::string JSAPIAuto::ToString() const { return description_; }

bool JSAPIAuto::get_valid() const { return true; }

// ---- helpers, zone lock held ----

bool JSAPIAuto::isAccessible(const std::string& name) const {
  // A name with no zone entry is never accessible; otherwise the caller needs a zone at least as
  // high, so a caller in zone 2 sees names stamped 0, 1 or 2 but not 3.
  const auto zone = zones_.find(name);
  return zone != zones_.end() && getZone() >= zone->second;
}

const JSAPIAuto::Attribute* JSAPIAuto::findAttribute(const std::string& name) const {
  const auto found = attributes_.find(name);
  return found == attributes_.end() ? nullptr : &found->second;
}

void JSAPIAuto::forgetUnusedZone(const std::string& name) {
  // A method, a property and an attribute may share a name, and with it a
  // zone; removing one must not hide the others.
  if (!isMethod(name) && !isProperty(name) && !findAttribute(name)) zones_.erase(name);
}

void JSAPIAuto::checkValid() const {
  // Once invalidate() has run, every member operation that calls this raises object_invalidated.
  if (!isValid()) throw object_invalidated();
}

void JSAPIAuto::assignAttribute(const std::string& name, const variant& value) {
  // A name registered above the current zone is not the page's to
  // replace: storing it would also lower its zone and expose it.
  if (zones_.count(name) != 0 && !isAccessible(name)) throw invalid_member(name);
  const Attribute* existing = findAttribute(name);
  // With dynamic attributes off, only an existing writable attribute may be replaced; new names
  // and read-only ones report invalid_member. With them on, a read-only attribute gets the
  // script_error below.
  if (!allow_dynamic_attributes_ && (!existing || existing->read_only)) throw invalid_member(name);
  if (existing && existing->read_only) throw script_error("Cannot set read-only property " + name);
  registerAttribute(name, value, false);
}

// ---- member operations ----

void JSAPIAuto::getMemberNames(std::vector<std::string>& names) const {
  ZoneGuard lock(zone_lock_);
  names.clear();
  const int zone = getZone();
  for (const auto& [name, member_zone] : zones_) {
    // One entry per name, even when a method, a property and an attribute share it, because zones_
    // holds each name once.
    if (member_zone <= zone) names.push_back(name);
  }
}

std::size_t JSAPIAuto::getMemberCount() const {
  ZoneGuard lock(zone_lock_);
  const int zone = getZone();
  std::size_t count = 0;
  // Counts with the same test as getMemberNames, so the count matches the list's length.
  for (const auto& entry : zones_) count += entry.second <= zone ? 1 : 0;
  return count;
}

bool JSAPIAuto::HasMethod(const std::string& name) const {
  ZoneGuard lock(zone_lock_);
  return isValid() && isMethod(name) && isAccessible(name);
}

bool JSAPIAuto::HasMethodObject(const std::string& name) const {
  ZoneGuard lock(zone_lock_);
  // HasMethod takes the recursive zone lock again on this thread, which is allowed.
  return allow_method_objects_ && HasMethod(name);
}

bool JSAPIAuto::HasProperty(const std::string& name) const {
  ZoneGuard lock(zone_lock_);
  if (!isValid()) return false;
  // Under dynamic attributes any unreserved name that is not a method answers true, even when
  // absent or above the caller's zone; GetProperty and SetProperty then apply the zone checks
  // themselves.
  if (allow_dynamic_attributes_ && !isMethod(name) && reserved_.count(name) == 0) return true;
  if (allow_method_objects_ && isMethod(name) && isAccessible(name)) return true;
  // Last, registered properties and stored attributes are matched by name alone.
  return isProperty(name) || findAttribute(name) != nullptr;
}

bool JSAPIAuto::HasProperty(int index) const {
  ZoneGuard lock(zone_lock_);
  if (!isValid()) return false;
  // Indexes are stored under their decimal text, so index 3 looks up the attribute named "3".
  return allow_dynamic_attributes_ || findAttribute(std::to_string(index)) != nullptr;
}

JSAPIPtr JSAPIAuto::GetMethodObject(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  if (!isAccessible(name) || !HasMethod(name)) throw invalid_member(name);
  const int zone = getZone();
  // Keyed by name and zone, so callers in zone 0 and zone 2 each get their own JSFunction built
  // with their zone, and repeated requests from one zone return the same object.
  JSFunctionPtr& cached = method_objects_[{name, zone}];
  // The function holds this object only weakly, so the cache here does not form an ownership
  // cycle.
  if (!cached) cached = std::make_shared<JSFunction>(weak_from_this(), name, zone);
  return cached;
}

variant JSAPIAuto::GetProperty(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  const bool accessible = isAccessible(name);
  // Order of lookup: a registered property first, then a method object, then a stored attribute.
  if (accessible && isProperty(name)) return properties_.at(name).get();
  if (accessible) {
    if (HasMethodObject(name)) return variant(GetMethodObject(name));
    if (const Attribute* attribute = findAttribute(name)) return attribute->value;
  }
  // Unknown or inaccessible names read as the empty marker under dynamic attributes instead of
  // raising.
  if (allow_dynamic_attributes_) return emptyMarker();
  throw invalid_member(name);
}

void JSAPIAuto::SetProperty(const std::string& name, const variant& value) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  // Names that are not properties, methods included, are treated as attribute assignments.
  if (!isProperty(name)) {
    assignAttribute(name, value);
    return;
  }
  if (!isAccessible(name)) throw invalid_member(name);
  try {
    // The setter's conversion of the value may raise bad_variant_cast, reported below as an
    // argument error.
    properties_.at(name).set(value);
  } catch (const bad_variant_cast& failure) {
    throw conversionFailure(failure);
  }
}

variant JSAPIAuto::GetProperty(int index) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  const std::string name = std::to_string(index);
  const Attribute* attribute = findAttribute(name);
  // An index attribute is returned only when its name is visible from the caller's zone.
  if (attribute && isAccessible(name)) return attribute->value;
  if (allow_dynamic_attributes_) return emptyMarker();
  throw invalid_member(name);
}

void JSAPIAuto::SetProperty(int index, const variant& value) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  // An index assignment follows exactly the rules for named attributes, under the name "3" for
  // index 3.
  assignAttribute(std::to_string(index), value);
}

void JSAPIAuto::RemoveProperty(const std::string& name) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  if (!isAccessible(name)) throw invalid_member(name);
  // With property removal off, a property name falls through to the attribute check instead of
  // raising.
  if (allow_remove_properties_ && isProperty(name)) {
    unregisterProperty(name);
    return;
  }
  const Attribute* attribute = findAttribute(name);
  // A missing or read-only attribute, or dynamic attributes off, makes this a silent no-op, unlike
  // the index form, which raises.
  if (allow_dynamic_attributes_ && attribute && !attribute->read_only) unregisterAttribute(name);
}

void JSAPIAuto::RemoveProperty(int index) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  const std::string name = std::to_string(index);
  const Attribute* attribute = findAttribute(name);
  if (!allow_dynamic_attributes_ || !attribute || attribute->read_only || !isAccessible(name)) {
    throw invalid_member(name);
  }
  unregisterAttribute(name);
}

variant JSAPIAuto::Invoke(const std::string& name, const VariantList& arguments) {
  ZoneGuard lock(zone_lock_);
  checkValid();
  // The zone check comes first, so a method above the caller's zone reports the same
  // invalid_member as an unknown name.
  if (!isAccessible(name) || !isMethod(name)) throw invalid_member(name);
  try {
    // The method runs with the zone lock held; exceptions other than bad_variant_cast pass through
    // unchanged.
    return methods_.at(name).call(arguments);
  } catch (const bad_variant_cast& failure) {
    throw conversionFailure(failure);
  }
}

variant JSAPIAuto::Construct(const VariantList&) {
  checkValid();
  // Checked first so an invalidated object reports that rather than the missing constructor.
  throw invalid_member("constructor");
}

// ---- events ----

JSObjectPtr JSAPIAuto::attributeHandler(const std::string& name) const {
  // Not the zone lock: a member call holds that for its whole run, and may
  // be waiting for this very firing to end.
  std::lock_guard<std::mutex> lock(attribute_lock_);
  const Attribute* attribute = findAttribute(name);
  if (!attribute) return nullptr;
  // Only a JSObjectPtr stored directly counts; the handler is copied out so it is called after the
  // lock is gone.
  const JSObjectPtr* handler = attribute->value.get_if<JSObjectPtr>();
  return handler ? *handler : nullptr;
}

void JSAPIAuto::fireAsyncEvent(const std::string& name, const VariantList& arguments) {
  detail::DeliveryFailures failures;
  // Both deliveries go through one failure collector, whose rethrowFirst comes only after the
  // attribute handler has been tried.
  failures.attempt([&] { JSAPIImpl::fireAsyncEvent(name, arguments); });
  const JSObjectPtr handler = attributeHandler(name);
  // The stored page object is invoked itself, with an empty member name and the arguments as
  // given.
  if (handler && handler->isValid()) failures.attempt([&] { handler->InvokeAsync("", arguments); });
  failures.rethrowFirst();
}

void JSAPIAuto::FireJSEvent(const std::string& name, const VariantMap& members,
                            const VariantList& arguments) {
  // A proxy chain back to this object is answered by the outer call.
  if (!isValid() || isForwardingOnThisThread()) return;
  detail::DeliveryFailures failures;
  failures.attempt([&] { JSAPIImpl::FireJSEvent(name, members, arguments); });
  const JSObjectPtr handler = attributeHandler(name);
  if (handler && handler->isValid()) {
    // The handler receives a single argument, an event object built from the name, members and
    // arguments; its source is null if this object is not owned by a shared pointer.
    const VariantList event{CreateEvent(weak_from_this().lock(), name, members, arguments)};
    failures.attempt([&] { handler->InvokeAsync("", event); });
  }
  try {
    // script_error is swallowed here, while any other kind of failure still reaches the caller.
    failures.rethrowFirst();
  } catch (const script_error&) {
    // Page-side failures stay on the page side, as in JSAPIImpl.
  }
}

}  // namespace FB
