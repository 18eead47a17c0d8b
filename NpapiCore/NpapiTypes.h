/*
 * Declares the plug-in interface for 64-bit Linux: error and reason codes, the structures for
 * instances, streams, windows and script values, the variables each side can ask of the other, and
 * the two function tables the browser and the plug-in exchange. Each side's table carries its own
 * size. tableHolds and NP_TABLE_HOLDS turn a member's offset and width into the test of whether
 * that size reaches the member, and copyNPBrowserFuncs and storePluginFuncs apply that test entry
 * by entry. The static_asserts after the C block fix each pinned offset and size.
 */
#pragma once

// The browser plug-in interface as this module uses it: the types, tables
// and constants a browser and a plug-in exchange, declared for 64-bit Linux
// (C calling convention, one-byte NPBool, 64-bit pointers). A browser built
// against the published interface reads these structures at fixed byte
// offsets, so every field a host touches is pinned below with its offset;
// a change that moves one fails to compile instead of failing inside a
// browser.

#include <cstddef>
#include <cstdint>
#include <type_traits>

extern "C" {

// ---------------------------------------------------------------------------
// Basic types and codes

typedef unsigned char NPBool;
// NPERR_NO_ERROR, zero, is the only success code; the handlers return these as 16-bit values.
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;
// Identifier and string text is UTF-8 held in ordinary char arrays.
typedef char NPUTF8;

// One plug-in instance: pdata is the plug-in's, ndata the browser's.
typedef struct _NPP {
  // In this program the plug-in's slot holds the instance's NpapiPDataHolder.
  void* pdata;  //  0
  void* ndata;  //  8
} NPP_t;
// Instances are passed as pointers to this pair, so they are told apart by address.
typedef NPP_t* NPP;

constexpr NPError NPERR_BASE = 0;
// Shares zero with NPERR_BASE; the failure codes count up from there.
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;
constexpr NPError NPERR_INVALID_URL = 10;
constexpr NPError NPERR_FILE_NOT_FOUND = 11;
constexpr NPError NPERR_NO_DATA = 12;
constexpr NPError NPERR_STREAM_NOT_SEEKABLE = 13;
constexpr NPError NPERR_TIME_RANGE_NOT_SUPPORTED = 14;
constexpr NPError NPERR_MALFORMED_SITE = 15;

// NPRES_DONE, zero, is the reason for a normal end; the other two end a stream or request early.
constexpr NPReason NPRES_DONE = 0;
constexpr NPReason NPRES_NETWORK_ERR = 1;
constexpr NPReason NPRES_USER_BREAK = 2;

// Instance modes (NPP_New) and stream types (NPP_NewStream).
constexpr uint16_t NP_EMBED = 1;
constexpr uint16_t NP_FULL = 2;
// Stream types reuse the values of the instance modes (NP_NORMAL and NP_EMBED are both 1). Which
// set applies depends on the parameter: the mode of NPP_New or the stype of NPP_NewStream.
constexpr uint16_t NP_NORMAL = 1;
constexpr uint16_t NP_SEEK = 2;
constexpr uint16_t NP_ASFILE = 3;
constexpr uint16_t NP_ASFILEONLY = 4;

// The plug-in side of the interface version; the browser's is in its table.
constexpr int NP_VERSION_MAJOR = 0;
// Version reports these two as they stand; they are never read from a browser.
constexpr int NP_VERSION_MINOR = 27;

// Browser table versions from which entries exist.
constexpr uint16_t NPVERS_HAS_POPUPS_ENABLED_STATE = 16;
// These versions are compared with a browser table's version field. copyNPBrowserFuncs copies a
// group only when the table's version is at least its constant, and setNetscapeFuncs takes the
// wake-up only from NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL on.
constexpr uint16_t NPVERS_HAS_RESPONSE_HEADERS = 17;
constexpr uint16_t NPVERS_HAS_NPOBJECT_ENUM = 18;
constexpr uint16_t NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL = 19;
constexpr uint16_t NPVERS_HAS_ALL_NETWORK_STREAMS = 20;
constexpr uint16_t NPVERS_HAS_URL_AND_AUTH_INFO = 21;
constexpr uint16_t NPVERS_HAS_PRIVATE_MODE = 22;
constexpr uint16_t NPVERS_MACOSX_HAS_COCOA_EVENTS = 23;
constexpr uint16_t NPVERS_HAS_ADVANCED_KEY_HANDLING = 25;
constexpr uint16_t NPVERS_HAS_URL_REDIRECT_HANDLING = 26;
constexpr uint16_t NPVERS_HAS_CLEAR_SITE_DATA = 27;

// Variables whose values depend on the compiler's C++ ABI carry this mark
// (GCC 3 and later on Unix).
#define NP_ABI_MASK 0x10000000

// ---------------------------------------------------------------------------
// Streams, windows, saved data

typedef struct _NPByteRange {
  // A linked list: next points to the following range.
  int32_t offset;             //  0
  uint32_t length;            //  4
  struct _NPByteRange* next;  //  8
} NPByteRange;

// 48 bytes: two 4-byte counts share one 8-byte slot at 24, and every other field is an 8-byte
// pointer.
typedef struct _NPStream {
  // As for an instance, pdata is the plug-in's and ndata is the browser's.
  void* pdata;               //  0
  void* ndata;               //  8
  const char* url;           // 16
  // A 32-bit unsigned byte count, so one stream can state at most 4294967295 bytes.
  uint32_t end;              // 24
  uint32_t lastmodified;     // 28
  // The value the plug-in passed with its URL request comes back here; NpapiStream uses its own
  // address as this value.
  void* notifyData;          // 32
  const char* headers;       // 40
} NPStream;

typedef struct _NPSavedData {
  // len is 32 bits, and 4 bytes of padding then put buf at 8.
  int32_t len;  //  0
  void* buf;    //  8
} NPSavedData;

typedef struct _NPRect {
  // Edges, not origin and extent, each a 16-bit unsigned coordinate from 0 to 65535; the four fill
  // 8 bytes with no padding.
  uint16_t top;     // 0
  uint16_t left;    // 2
  uint16_t bottom;  // 4
  uint16_t right;   // 6
} NPRect;

// Signed 32-bit width and height, unlike NPRect's 16-bit unsigned edges.
typedef struct _NPSize {
  int32_t width;   // 0
  int32_t height;  // 4
} NPSize;

typedef enum {
  // Tells which kind of handle NPWindow::window carries.
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2,
} NPWindowType;

// On Unix the window carries the toolkit's set-window structure in ws_info.
typedef struct _NPWindow {
  void* window;        //  0
  int32_t x;           //  8
  int32_t y;           // 12
  uint32_t width;      // 16
  uint32_t height;     // 20
  // clipRect takes 8 bytes at 24, so ws_info starts at 32 without padding; type is 4 bytes at 40,
  // and 4 bytes of tail padding make the struct 48.
  NPRect clipRect;     // 24
  void* ws_info;       // 32
  NPWindowType type;   // 40
} NPWindow;

// Only passed through: the print request, the X region, the platform event.
typedef struct _NPPrint NPPrint;
typedef void* NPRegion;
// NPPrint, NPMenu and NPAsyncSurface are incomplete here: the module can hold and pass pointers to
// them but never read their fields.
typedef struct _NPMenu NPMenu;
typedef struct _NPAsyncSurface NPAsyncSurface;

// NPCoordinateSpacePlugin is 1, and the rest follow as 2 to 5.
typedef enum {
  NPCoordinateSpacePlugin = 1,
  NPCoordinateSpaceWindow,
  NPCoordinateSpaceFlippedWindow,
  NPCoordinateSpaceScreen,
  NPCoordinateSpaceFlippedScreen,
} NPCoordinateSpace;

typedef enum {
  NPFocusNext = 0,
  NPFocusPrevious = 1,
} NPFocusDirection;

typedef enum {
  NPImageFormatBGRA32 = 0x1,
  NPImageFormatBGRX32 = 0x2,
} NPImageFormat;

// ---------------------------------------------------------------------------
// Variables asked of the plug-in (NPP_GetValue, NPN_SetValue)

typedef enum {
  // Travels as a 4-byte C enum (asserted below). The variables that depend on the C++ ABI also
  // carry NP_ABI_MASK, so their values are far above the small ones.
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVjavaClass = 5,
  NPPVpluginWindowSize = 6,
  NPPVpluginTimerInterval = 7,
  // With the mask, 10 becomes 0x1000000a, as pinned at the end.
  NPPVpluginScriptableInstance = (10 | NP_ABI_MASK),
  NPPVpluginScriptableIID = 11,
  NPPVjavascriptPushCallerBool = 12,
  NPPVpluginKeepLibraryInMemory = 13,
  NPPVpluginNeedsXEmbed = 14,
  NPPVpluginScriptableNPObject = 15,
  NPPVformValue = 16,
  NPPVpluginUrlRequestsDisplayedBool = 17,
  NPPVpluginWantsAllNetworkStreams = 18,
  NPPVpluginNativeAccessibleAtkPlugId = 19,
  NPPVpluginCancelSrcStream = 20,
  NPPVsupportsAdvancedKeyHandling = 21,
  NPPVpluginUsesDOMForCursorBool = 22,
  // The model queries sit at 1000 and up, apart from the small values.
  NPPVpluginDrawingModel = 1000,
  NPPVpluginEventModel = 1001,
  NPPVpluginCoreAnimationLayer = 1003,
} NPPVariable;

// Variables asked of the browser (NPN_GetValue, NPP_SetValue)
typedef enum {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVasdEnabledBool = 5,
  NPNVisOfflineBool = 6,
  // Four variables here carry NP_ABI_MASK; NPNVToolkit becomes 0x10000000 | 13, that is
  // 0x1000000d.
  NPNVserviceManager = (10 | NP_ABI_MASK),
  NPNVDOMElement = (11 | NP_ABI_MASK),
  NPNVDOMWindow = (12 | NP_ABI_MASK),
  NPNVToolkit = (13 | NP_ABI_MASK),
  NPNVSupportsXEmbedBool = 14,
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
  NPNVSupportsWindowless = 17,
  NPNVprivateModeBool = 18,
  NPNVsupportsAdvancedKeyHandling = 21,
  NPNVdocumentOrigin = 22,
  // Shares 1000 with NPPVpluginDrawingModel, but the two belong to different enum types, so the
  // values never stand for each other.
  NPNVpluginDrawingModel = 1000,
  NPNVcontentsScaleFactor = 1001,
  NPNVsupportsQuickDrawBool = 2000,
  NPNVsupportsCoreGraphicsBool = 2001,
  NPNVsupportsOpenGLBool = 2002,
  NPNVsupportsCoreAnimationBool = 2003,
  NPNVsupportsInvalidatingCoreAnimationBool = 2004,
  NPNVsupportsCarbonBool = 3000,
  NPNVsupportsCocoaBool = 3001,
  NPNVsupportsUpdatedCocoaTextInputBool = 3002,
  NPNVmuteAudioBool = 4000,
} NPNVariable;

// Answers to NPNVToolkit.
typedef enum {
  NPNVGtk12 = 1,
  NPNVGtk2 = 2,
} NPNToolkitType;

// Per-URL values (NPN_GetValueForURL, NPN_SetValueForURL).
typedef enum {
  NPNURLVCookie = 501,
  NPNURLVProxy = 502,
} NPNURLVariable;

// Drawing and event models a plug-in may negotiate.
typedef enum {
  NPDrawingModelQuickDraw = 0,
  NPDrawingModelCoreGraphics = 1,
  NPDrawingModelOpenGL = 2,
  NPDrawingModelCoreAnimation = 3,
  NPDrawingModelInvalidatingCoreAnimation = 4,
} NPDrawingModel;

typedef enum {
  NPEventModelCarbon = 0,
  NPEventModelCocoa = 1,
} NPEventModel;

// ---------------------------------------------------------------------------
// Script objects

typedef void* NPIdentifier;

// A reader must take UTF8Length bytes rather than look for a terminating zero; 4 bytes of padding
// after the length make 16.
typedef struct _NPString {
  const NPUTF8* UTF8Characters;  //  0
  uint32_t UTF8Length;           //  8, bytes, no terminating zero counted
} NPString;

typedef enum {
  // The tag that says which union member of NPVariant holds the value; Void and Null use none.
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
} NPVariantType;

typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

// 24 bytes: the 4-byte tag, 4 bytes of padding, then a 16-byte union whose largest member is
// NPString.
typedef struct _NPVariant {
  NPVariantType type;  //  0
  union {
    // Declared as C++ bool, whose one-byte width is asserted below so the union's first byte is
    // the whole value.
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;             //  8
} NPVariant;

// The slots of NPClass; a browser reaches them through an object's _class pointer.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                           uint32_t argCount, NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                         const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Structure version 3: enumerate from version 2 on, construct from 3.
constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;
constexpr uint32_t NP_CLASS_STRUCT_VERSION_ENUM = 2;
constexpr uint32_t NP_CLASS_STRUCT_VERSION_CTOR = 3;

// structVersion is 4 bytes at 0, followed by 4 bytes of padding; twelve 8-byte function pointers
// then run from 8 to 104.
struct NPClass {
  uint32_t structVersion;                      //   0
  NPAllocateFunctionPtr allocate;              //   8
  NPDeallocateFunctionPtr deallocate;          //  16
  NPInvalidateFunctionPtr invalidate;          //  24
  NPHasMethodFunctionPtr hasMethod;            //  32
  NPInvokeFunctionPtr invoke;                  //  40
  NPInvokeDefaultFunctionPtr invokeDefault;    //  48
  NPHasPropertyFunctionPtr hasProperty;        //  56
  NPGetPropertyFunctionPtr getProperty;        //  64
  NPSetPropertyFunctionPtr setProperty;        //  72
  NPRemovePropertyFunctionPtr removeProperty;  //  80
  NPEnumerationFunctionPtr enumerate;          //  88
  NPConstructFunctionPtr construct;            //  96
};

// Plug-in objects extend this header; the browser sees only these fields.
struct NPObject {
  // _class gives the object's functions; referenceCount at 8 is 4 bytes and pads the header to 16,
  // so a plug-in object's own fields start at 16 or later.
  NPClass* _class;          //  0
  uint32_t referenceCount;  //  8
};

// ---------------------------------------------------------------------------
// The browser's function table (given to NP_Initialize)

typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window,
                                      uint32_t len, const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window,
                                        NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                           void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                            uint32_t len, const char* buf, NPBool file,
                                            void* notifyData);
// The two value calls cross over: the browser's getvalue answers NPNVariable and its setvalue
// takes NPPVariable, the reverse of the plug-in's pair.
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// The browser allocates the returned text; StringFromIdentifier frees it with MemFree after
// copying it.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                  const NPVariant* args, uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
// Frees what a variant owns, such as its string text or its reference to an object.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
typedef void (*NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
typedef bool (*NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier,
                                     uint32_t* count);
// In a module's copy this entry is always scheduleAsyncCallback; the browser's own entry becomes
// the queue's wake-up.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*),
                                                 void* userData);
typedef bool (*NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                     uint32_t argCount, NPVariant* result);
typedef NPError (*NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url,
                                         char** value, uint32_t* len);
typedef NPError (*NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url,
                                         const char* value, uint32_t len);
typedef NPError (*NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol, const char* host,
                                                int32_t port, const char* scheme,
                                                const char* realm, char** username,
                                                uint32_t* ulen, char** password, uint32_t* plen);
// A timer calls back with the instance and the 32-bit id scheduletimer returned, the same id
// unscheduletimer takes.
typedef uint32_t (*NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
typedef NPBool (*NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY,
                                      NPCoordinateSpace sourceSpace, double* destX,
                                      double* destY, NPCoordinateSpace destSpace);
typedef NPBool (*NPN_HandleEventPtr)(NPP instance, void* event, NPBool handled);
typedef NPBool (*NPN_UnfocusInstancePtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPN_URLRedirectResponsePtr)(NPP instance, void* notifyData, NPBool allow);
typedef NPError (*NPN_InitAsyncSurfacePtr)(NPP instance, NPSize* size, NPImageFormat format,
                                           void* initData, NPAsyncSurface* surface);
typedef NPError (*NPN_FinalizeAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface);
typedef void (*NPN_SetCurrentAsyncSurfacePtr)(NPP instance, NPAsyncSurface* surface,
                                              NPRect* changed);

// A browser fills as much of this table as its version knows and says how
// much in size; nothing past size may be read.
typedef struct _NPNetscapeFuncs {
  // Sixteen bits is room for this 472-byte table, and tableHolds reads this field for every entry
  // test.
  uint16_t size;                                             //   0
  uint16_t version;                                          //   2
  // Four bytes of padding after version put the first function pointer at 8.
  NPN_GetURLProcPtr geturl;                                  //   8
  NPN_PostURLProcPtr posturl;                                //  16
  NPN_RequestReadProcPtr requestread;                        //  24
  NPN_NewStreamProcPtr newstream;                            //  32
  NPN_WriteProcPtr write;                                    //  40
  NPN_DestroyStreamProcPtr destroystream;                    //  48
  NPN_StatusProcPtr status;                                  //  56
  NPN_UserAgentProcPtr uagent;                               //  64
  // These three back the module's MemAlloc, MemFree and MemFlush, so memory from memalloc goes
  // back through memfree.
  NPN_MemAllocProcPtr memalloc;                              //  72
  NPN_MemFreeProcPtr memfree;                                //  80
  NPN_MemFlushProcPtr memflush;                              //  88
  NPN_ReloadPluginsProcPtr reloadplugins;                    //  96
  // Never copied by copyNPBrowserFuncs, so both stay null in a module's copy.
  NPN_GetJavaEnvProcPtr getJavaEnv;                          // 104
  NPN_GetJavaPeerProcPtr getJavaPeer;                        // 112
  NPN_GetURLNotifyProcPtr geturlnotify;                      // 120
  NPN_PostURLNotifyProcPtr posturlnotify;                    // 128
  NPN_GetValueProcPtr getvalue;                              // 136
  NPN_SetValueProcPtr setvalue;                              // 144
  NPN_InvalidateRectProcPtr invalidaterect;                  // 152
  NPN_InvalidateRegionProcPtr invalidateregion;              // 160
  NPN_ForceRedrawProcPtr forceredraw;                        // 168
  // The identifier entries turn names and integers into NPIdentifier values and back; the module's
  // identifier methods forward to them.
  NPN_GetStringIdentifierProcPtr getstringidentifier;        // 176
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;      // 184
  NPN_GetIntIdentifierProcPtr getintidentifier;              // 192
  NPN_IdentifierIsStringProcPtr identifierisstring;          // 200
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;          // 208
  NPN_IntFromIdentifierProcPtr intfromidentifier;            // 216
  NPN_CreateObjectProcPtr createobject;                      // 224
  // The module's RetainObject and ReleaseObject forward to this pair.
  NPN_RetainObjectProcPtr retainobject;                      // 232
  NPN_ReleaseObjectProcPtr releaseobject;                    // 240
  NPN_InvokeProcPtr invoke;                                  // 248
  NPN_InvokeDefaultProcPtr invokeDefault;                    // 256
  NPN_EvaluateProcPtr evaluate;                              // 264
  NPN_GetPropertyProcPtr getproperty;                        // 272
  NPN_SetPropertyProcPtr setproperty;                        // 280
  NPN_RemovePropertyProcPtr removeproperty;                  // 288
  NPN_HasPropertyProcPtr hasproperty;                        // 296
  NPN_HasMethodProcPtr hasmethod;                            // 304
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;        // 312
  NPN_SetExceptionProcPtr setexception;                      // 320
  NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;  // 328
  NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;    // 336
  NPN_EnumerateProcPtr enumerate;                            // 344
  // At offset 352 this entry needs a table reporting at least 360 bytes.
  NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;    // 352
  NPN_ConstructProcPtr construct;                            // 360
  NPN_GetValueForURLPtr getvalueforurl;                      // 368
  NPN_SetValueForURLPtr setvalueforurl;                      // 376
  NPN_GetAuthenticationInfoPtr getauthenticationinfo;        // 384
  NPN_ScheduleTimerPtr scheduletimer;                        // 392
  NPN_UnscheduleTimerPtr unscheduletimer;                    // 400
  // Nothing from here to setcurrentasyncsurface is copied, so these stay null in a module's copy
  // whatever the browser offers.
  NPN_PopUpContextMenuPtr popupcontextmenu;                  // 408
  NPN_ConvertPointPtr convertpoint;                          // 416
  NPN_HandleEventPtr handleevent;                            // 424
  NPN_UnfocusInstancePtr unfocusinstance;                    // 432
  NPN_URLRedirectResponsePtr urlredirectresponse;            // 440
  NPN_InitAsyncSurfacePtr initasyncsurface;                  // 448
  NPN_FinalizeAsyncSurfacePtr finalizeasyncsurface;          // 456
  NPN_SetCurrentAsyncSurfacePtr setcurrentasyncsurface;      // 464
} NPNetscapeFuncs;                                           // 472

// ---------------------------------------------------------------------------
// The plug-in's function table (filled by NP_GetEntryPoints or the Unix
// NP_Initialize)

typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode,
                                  int16_t argc, char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                        NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                     void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPP_LostFocusPtr)(NPP instance);
typedef void (*NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status,
                                         void* notifyData);
// These two take no instance, unlike the other handlers.
typedef NPError (*NPP_ClearSiteDataPtr)(const char* site, uint64_t flags, uint64_t maxAge);
typedef char** (*NPP_GetSitesWithDataPtr)(void);
typedef void (*NPP_DidCompositePtr)(NPP instance);

typedef struct _NPPluginFuncs {
  // storePluginFuncs leaves size and version as the browser set them and tests each entry against
  // that size.
  uint16_t size;                                 //   0
  uint16_t version;                              //   2
  NPP_NewProcPtr newp;                           //   8
  NPP_DestroyProcPtr destroy;                    //  16
  NPP_SetWindowProcPtr setwindow;                //  24
  NPP_NewStreamProcPtr newstream;                //  32
  NPP_DestroyStreamProcPtr destroystream;        //  40
  NPP_StreamAsFileProcPtr asfile;                //  48
  NPP_WriteReadyProcPtr writeready;              //  56
  NPP_WriteProcPtr write;                        //  64
  NPP_PrintProcPtr print;                        //  72
  NPP_HandleEventProcPtr event;                  //  80
  NPP_URLNotifyProcPtr urlnotify;                //  88
  // Sits between urlnotify and getvalue; storePluginFuncs never writes it.
  void* javaClass;                               //  96
  NPP_GetValueProcPtr getvalue;                  // 104
  NPP_SetValueProcPtr setvalue;                  // 112
  // Nothing from gotfocus to didComposite is stored, so these keep what the browser's table held.
  NPP_GotFocusPtr gotfocus;                      // 120
  NPP_LostFocusPtr lostfocus;                    // 128
  NPP_URLRedirectNotifyPtr urlredirectnotify;    // 136
  NPP_ClearSiteDataPtr clearsitedata;            // 144
  NPP_GetSitesWithDataPtr getsiteswithdata;      // 152
  NPP_DidCompositePtr didComposite;              // 160
} NPPluginFuncs;                                 // 168

// The module's exported entry points, Unix forms.
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pFuncs);
// The Unix NP_Initialize takes both tables: the browser's to copy and the plug-in's to fill.
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
// entryGetValue, the body behind this export, takes only the variable and the value.
typedef NPError (*NP_GetValueFunc)(void* future, NPPVariable variable, void* value);

}  // extern "C"

// ---------------------------------------------------------------------------
// Layout checks for x86-64 Linux: the offsets written beside the fields.

static_assert(sizeof(void*) == 8, "these declarations are for 64-bit pointers");
// NPBool is one byte, and NPError and NPReason are two: the widths the handler signatures pass.
static_assert(sizeof(NPBool) == 1 && sizeof(NPError) == 2 && sizeof(NPReason) == 2);
// NPVariant::boolValue occupies only the first byte of its union.
static_assert(sizeof(bool) == 1, "NPVariant's boolValue is one byte");

// Two pointers: ndata at 8, 16 bytes in all.
static_assert(sizeof(NPP_t) == 16 && offsetof(NPP_t, ndata) == 8);

// offset and length pack into the first 8 bytes, so next needs no padding.
static_assert(offsetof(NPByteRange, length) == 4 && offsetof(NPByteRange, next) == 8 &&
              sizeof(NPByteRange) == 16);
// end and lastmodified share one 8-byte slot at 24, so notifyData follows at 32 with no gap.
static_assert(offsetof(NPStream, url) == 16 && offsetof(NPStream, end) == 24 &&
              offsetof(NPStream, lastmodified) == 28 && offsetof(NPStream, notifyData) == 32 &&
              offsetof(NPStream, headers) == 40 && sizeof(NPStream) == 48);
// buf at 8 confirms the 4 bytes of padding after len.
static_assert(offsetof(NPSavedData, buf) == 8 && sizeof(NPSavedData) == 16);
// right at 6 confirms four packed 16-bit edges.
static_assert(sizeof(NPRect) == 8 && offsetof(NPRect, right) == 6);
// type at 40 plus 4 bytes of tail padding give the 48-byte size.
static_assert(offsetof(NPWindow, x) == 8 && offsetof(NPWindow, width) == 16 &&
              offsetof(NPWindow, clipRect) == 24 && offsetof(NPWindow, ws_info) == 32 &&
              offsetof(NPWindow, type) == 40 && sizeof(NPWindow) == 48);

// Fails when enums are built narrower than int, which would shift every variable passed through
// the value calls.
static_assert(sizeof(NPNVariable) == 4 && sizeof(NPPVariable) == 4,
              "variables travel as C enums (int)");
// Checks the masked values: 0x10000000 | 13 is 0x1000000d, and 0x10000000 | 10 is 0x1000000a.
static_assert(NPNVToolkit == 0x1000000d && NPPVpluginScriptableInstance == 0x1000000a);

// The pointer fills 0 to 8, the length 8 to 12, and padding brings the size to 16.
static_assert(offsetof(NPString, UTF8Length) == 8 && sizeof(NPString) == 16);
// The 4-byte tag is followed by a union aligned to 8, so the value starts at 8 and the whole is
// 24.
static_assert(sizeof(NPVariantType) == 4 && offsetof(NPVariant, value) == 8 &&
              sizeof(NPVariant) == 24);
// An object that extends the header must begin with these 16 bytes.
static_assert(offsetof(NPObject, referenceCount) == 8 && sizeof(NPObject) == 16);
// Every slot of NPClass is pinned here, each 8 bytes after the one before.
static_assert(offsetof(NPClass, allocate) == 8 && offsetof(NPClass, deallocate) == 16 &&
              offsetof(NPClass, invalidate) == 24 && offsetof(NPClass, hasMethod) == 32 &&
              offsetof(NPClass, invoke) == 40 && offsetof(NPClass, invokeDefault) == 48 &&
              offsetof(NPClass, hasProperty) == 56 && offsetof(NPClass, getProperty) == 64 &&
              offsetof(NPClass, setProperty) == 72 && offsetof(NPClass, removeProperty) == 80 &&
              offsetof(NPClass, enumerate) == 88 && offsetof(NPClass, construct) == 96 &&
              sizeof(NPClass) == 104);

// Pins the entries this module reads or copies. The unpinned entries fill the gaps exactly:
// between unscheduletimer at 400 and urlredirectresponse at 440, four 8-byte pointers take 408 to
// 440.
static_assert(offsetof(NPNetscapeFuncs, version) == 2 && offsetof(NPNetscapeFuncs, geturl) == 8 &&
              offsetof(NPNetscapeFuncs, uagent) == 64 &&
              offsetof(NPNetscapeFuncs, memalloc) == 72 &&
              offsetof(NPNetscapeFuncs, memfree) == 80 &&
              offsetof(NPNetscapeFuncs, reloadplugins) == 96 &&
              offsetof(NPNetscapeFuncs, getJavaEnv) == 104 &&
              offsetof(NPNetscapeFuncs, geturlnotify) == 120 &&
              offsetof(NPNetscapeFuncs, getvalue) == 136 &&
              offsetof(NPNetscapeFuncs, setvalue) == 144 &&
              offsetof(NPNetscapeFuncs, getstringidentifier) == 176 &&
              offsetof(NPNetscapeFuncs, utf8fromidentifier) == 208 &&
              offsetof(NPNetscapeFuncs, createobject) == 224 &&
              offsetof(NPNetscapeFuncs, retainobject) == 232 &&
              offsetof(NPNetscapeFuncs, releaseobject) == 240 &&
              offsetof(NPNetscapeFuncs, invoke) == 248 &&
              offsetof(NPNetscapeFuncs, evaluate) == 264 &&
              offsetof(NPNetscapeFuncs, releasevariantvalue) == 312 &&
              offsetof(NPNetscapeFuncs, setexception) == 320 &&
              offsetof(NPNetscapeFuncs, pushpopupsenabledstate) == 328 &&
              offsetof(NPNetscapeFuncs, enumerate) == 344 &&
              offsetof(NPNetscapeFuncs, pluginthreadasynccall) == 352 &&
              offsetof(NPNetscapeFuncs, construct) == 360 &&
              offsetof(NPNetscapeFuncs, getvalueforurl) == 368 &&
              offsetof(NPNetscapeFuncs, getauthenticationinfo) == 384 &&
              offsetof(NPNetscapeFuncs, scheduletimer) == 392 &&
              offsetof(NPNetscapeFuncs, unscheduletimer) == 400 &&
              offsetof(NPNetscapeFuncs, urlredirectresponse) == 440 &&
              offsetof(NPNetscapeFuncs, setcurrentasyncsurface) == 464 &&
              sizeof(NPNetscapeFuncs) == 472);
// A version-26 browser's table ends right after urlredirectresponse.
static_assert(offsetof(NPNetscapeFuncs, urlredirectresponse) +
                  sizeof(NPN_URLRedirectResponsePtr) == 448);

// gotfocus, lostfocus, urlredirectnotify and clearsitedata are not named here, but four 8-byte
// pointers fill 120 to 152 exactly between setvalue and getsiteswithdata.
static_assert(offsetof(NPPluginFuncs, newp) == 8 && offsetof(NPPluginFuncs, destroy) == 16 &&
              offsetof(NPPluginFuncs, setwindow) == 24 &&
              offsetof(NPPluginFuncs, newstream) == 32 &&
              offsetof(NPPluginFuncs, destroystream) == 40 &&
              offsetof(NPPluginFuncs, asfile) == 48 &&
              offsetof(NPPluginFuncs, writeready) == 56 &&
              offsetof(NPPluginFuncs, write) == 64 && offsetof(NPPluginFuncs, print) == 72 &&
              offsetof(NPPluginFuncs, event) == 80 && offsetof(NPPluginFuncs, urlnotify) == 88 &&
              offsetof(NPPluginFuncs, javaClass) == 96 &&
              offsetof(NPPluginFuncs, getvalue) == 104 &&
              offsetof(NPPluginFuncs, setvalue) == 112 &&
              offsetof(NPPluginFuncs, getsiteswithdata) == 152 &&
              offsetof(NPPluginFuncs, didComposite) == 160 && sizeof(NPPluginFuncs) == 168);

namespace FB::Npapi {

// True when a table that reports `reported_size` bytes holds the member
// at `offset` of `length` bytes.
constexpr bool tableHolds(std::size_t reported_size, std::size_t offset, std::size_t length) {
  // Adds offset and length and compares the sum with the reported size. For a 352-byte table,
  // enumerate (344 + 8 = 352) is held and pluginthreadasynccall (352 + 8 = 360) is not. A reported
  // size of zero holds nothing.
  return offset + length <= reported_size;
}

}  // namespace FB::Npapi

// Whether a table of the browser or the plug-in is long enough to hold one
// of its entries: `NP_TABLE_HOLDS(table, entry)` with table a pointer.
#define NP_TABLE_HOLDS(table, entry)                                                   \
  (::FB::Npapi::tableHolds((table)->size, offsetof(std::remove_pointer_t<decltype(table)>, \
                                                   entry),                             \
                           sizeof((table)->entry)))
