// The face for pages written for the plug-in: every <object> or <embed> of
// its MIME type that no real plug-in answers gets the plug-in's scripting
// object on the element itself. The build wraps this file and the
// microphone road in one function: sirko-audio-plugin.js, a classic script.
// It runs in the older engines that host the real plug-in too, where it
// must parse and then leave the element alone: hence no newer syntax.

var kMimeType = 'application/x-sirko_audio';
var kVersion = '@SIRKO_VERSION@';  // the build puts the project's version here
var kEvents = ['capturesuccess', 'timeout', 'audioerror', 'decodingerror', 'unexpected'];
var kOnloadDelay = 250;  // ms, as the plug-in runs its "onload"

var script = document.currentScript;
var base = new URL('./', script && script.src ? script.src : location.href);

function realPluginAnswers() {
  var type = navigator.mimeTypes && navigator.mimeTypes[kMimeType];
  return Boolean(type && type.enabledPlugin);
}

// The value of a parameter: <param name=...> inside an <object>, an
// attribute of an <embed>.
function parameter(element, name) {
  if (element.tagName === 'EMBED') return element.getAttribute(name);
  var params = element.getElementsByTagName('param');
  for (var i = 0; i < params.length; ++i) {
    if (params[i].getAttribute('name') === name) return params[i].getAttribute('value');
  }
  return null;
}

// "capturesuccess" and "oncapturesuccess" name the same event.
function eventName(type) {
  var name = String(type);
  return name.indexOf('on') === 0 && kEvents.indexOf(name.slice(2)) >= 0 ? name.slice(2) : name;
}

function attach(element) {
  if (element.__sirkoAudio) return;
  var listeners = {};
  kEvents.forEach(function (name) { listeners[name] = []; });
  var state = {
    capture: null,
    rawMessage: '',
    fields: null,
    samples: null,
  };
  element.__sirkoAudio = state;

  // Handlers get the plug-in's argument (nothing, or the text), each on
  // its own: one that throws does not keep the others from running.
  function fire(name, text) {
    var args = text === undefined ? [] : [text];
    var handlers = listeners[name].slice();
    var property = element['on' + name];
    if (typeof property === 'function') handlers.push(property);
    handlers.forEach(function (handler) {
      try {
        handler.apply(element, args);
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    });
  }

  function readOnly(name, read) {
    Object.defineProperty(element, name, {
      configurable: true,
      enumerable: true,
      get: read,
      set: function () {},
    });
  }

  readOnly('version', function () { return kVersion; });
  readOnly('message', function () { return state.rawMessage; });
  readOnly('b64', function () { return state.samples ? windowBase64(state.samples) : ''; });
  readOnly('serial', function () { return state.fields ? state.fields.serial : ''; });
  readOnly('otp1', function () { return state.fields ? state.fields.otp1 : 0; });
  readOnly('otp2', function () { return state.fields ? state.fields.otp2 : 0; });

  element.record = function () {
    if (state.capture) throw new Error('A capture is already in progress');
    state.fields = null;
    state.samples = null;
    state.capture = startMicrophoneRoad({
      workerUrl: new URL('sirko-audio-worker.js', base).href,
      workletUrl: new URL('sirko-audio-worklet.js', base).href,
      timeout: captureTimeout(parameter(element, 'timeout')),
      onOutcome: function (outcome) {
        state.capture = null;
        if (outcome.kind === 'capturesuccess') {
          state.rawMessage = outcome.fields.message;
          state.fields = outcome.fields;
          state.samples = outcome.samples;
          fire('capturesuccess');
        } else {
          fire(outcome.kind, outcome.kind === 'timeout' ? undefined : outcome.text);
        }
      },
    });
  };

  var addListener = element.addEventListener;
  var removeListener = element.removeEventListener;
  element.addEventListener = function (type, handler) {
    var name = eventName(type);
    if (!listeners[name]) return addListener.apply(element, arguments);
    if (typeof handler === 'function' && listeners[name].indexOf(handler) < 0) {
      listeners[name].push(handler);
    }
    return undefined;
  };
  element.removeEventListener = function (type, handler) {
    var name = eventName(type);
    if (!listeners[name]) return removeListener.apply(element, arguments);
    var at = listeners[name].indexOf(handler);
    if (at >= 0) listeners[name].splice(at, 1);
    return undefined;
  };

  // Read when it runs: the element may be answered before the parser has
  // reached its <param>s.
  setTimeout(function () {
    var onload = parameter(element, 'onload');
    var handler = onload && window[onload];
    if (typeof handler === 'function') handler(element);
  }, kOnloadDelay);
}

// An element that leaves the page ends its capture without an event and
// releases the microphone.
function detach(element) {
  var state = element.__sirkoAudio;
  if (state && state.capture) {
    state.capture.abort();
    state.capture = null;
  }
}

function isCaptureElement(node) {
  return node.nodeType === 1 && (node.tagName === 'OBJECT' || node.tagName === 'EMBED') &&
         String(node.getAttribute('type')).toLowerCase() === kMimeType;
}

function eachCaptureElement(node, body) {
  if (!node || node.nodeType !== 1) return;
  if (isCaptureElement(node)) body(node);
  var inside = node.querySelectorAll('object, embed');
  for (var i = 0; i < inside.length; ++i) if (isCaptureElement(inside[i])) body(inside[i]);
}

// Answers every element from the moment it is in the document: the
// parser runs pending mutation observers before each script, so a page's
// inline script right after the element already finds record() and the
// face's addEventListener. Older engines without an observer (the one that
// hosts the plug-in) answer the elements at DOMContentLoaded.
function start() {
  var Observer = window.MutationObserver || window.WebKitMutationObserver;
  if (Observer) {
    new Observer(function (changes) {
      changes.forEach(function (change) {
        for (var i = 0; i < change.removedNodes.length; ++i) {
          eachCaptureElement(change.removedNodes[i], function (element) {
            if (!element.isConnected) detach(element);
          });
        }
        for (var j = 0; j < change.addedNodes.length; ++j) {
          eachCaptureElement(change.addedNodes[j], function (element) {
            if (element.isConnected !== false) attach(element);
          });
        }
      });
    }).observe(document, { childList: true, subtree: true });
  }
  eachCaptureElement(document.documentElement, attach);
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', function () {
      eachCaptureElement(document.documentElement, attach);
    });
  }
}

if (!realPluginAnswers()) start();
