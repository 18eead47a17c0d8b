// The microphone road of a page, shared by both page faces: the build puts
// this file into the ES module (sirko-audio.js) and into the classic
// script (sirko-audio-plugin.js). So it is written for the older engines
// that run the classic script too: no async functions, no `?.`, no private
// fields, no module syntax.
//
// The road: getUserMedia -> an AudioContext at the device's own rate -> an
// AudioWorklet that only collects samples -> a dedicated Worker that
// resamples to 8000 per second, makes the stream's signed bytes and drives
// the module's CaptureWindow in 2-second periods, as the plug-in's recorder
// does. Nothing is decoded on the page's main thread or the audio thread.

var kCaptureTexts = {
  noMicrophone: 'Unable to find a microphone',
  badFormat: 'Unable to set the microphone to the desired sample rate and format',
  refused: 'The page may not use the microphone: permission was refused',
  insecure: 'The page may not use the microphone: it is not a secure context ' +
            '(serve it over https:// or from http://localhost)',
  unexpected: 'INTERNAL ERROR : Unhandled exception. ',
};

// The plug-in's rule for its "timeout" parameter: a whole number of seconds
// read from the start of the text (leading blanks skipped, anything after
// the digits ignored), 0 taken as 1, above 10 as 10; no number gives 10.
function captureTimeout(value) {
  var digits = /^\s*\+?(\d+)/.exec(value === undefined || value === null ? '' : String(value));
  if (!digits) return 10;
  var seconds = parseInt(digits[1], 10);
  return Math.min(Math.max(seconds, 1), 10);
}

// Deployment faults: what the site must change, told after the plug-in's
// prefix for an "unexpected" outcome.
var kSetupTexts = {
  frame: 'The page may not use the microphone: it is in a frame that does not allow it ' +
         '(the embedding page must write <iframe allow="microphone" ...>)',
  frameHint: ' (in a frame, the embedding page must also write <iframe allow="microphone" ...>)',
  workerStart: 'the capture worker failed to start',
};

function inFrame() {
  try {
    return typeof window === 'object' && window.top !== window.self;
  } catch (error) {
    return true;
  }
}

// True when the page's permissions policy says the microphone is not
// allowed here (a frame whose embedder wrote no allow="microphone"); false
// when it allows it or the engine cannot tell.
function policyForbidsMicrophone() {
  if (typeof document !== 'object') return false;
  var policy = document.permissionsPolicy || document.featurePolicy;
  if (!policy || typeof policy.allowsFeature !== 'function') return false;
  try {
    return !policy.allowsFeature('microphone');
  } catch (error) {
    return false;
  }
}

function canTellPolicy() {
  var policy = typeof document === 'object' && (document.permissionsPolicy || document.featurePolicy);
  return Boolean(policy && typeof policy.allowsFeature === 'function');
}

// The failure's text for the page, when the microphone cannot be had.
function microphoneFailure(error) {
  var name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    if (typeof isSecureContext === 'boolean' && !isSecureContext) return kCaptureTexts.insecure;
    if (policyForbidsMicrophone()) return kSetupTexts.frame;
    // Where the engine cannot say, a frame may be the cause as well.
    if (!canTellPolicy() && inFrame()) return kCaptureTexts.refused + kSetupTexts.frameHint;
    return kCaptureTexts.refused;
  }
  if (name === 'NotFoundError') return kCaptureTexts.noMicrophone;
  // WebKit says "no microphone" as a constraint that names nothing.
  if (name === 'OverconstrainedError') {
    return error.constraint ? kCaptureTexts.badFormat : kCaptureTexts.noMicrophone;
  }
  return 'Unable to open the microphone: ' + (error && error.message ? error.message : String(error));
}

// Samples exactly as the room gives them: the browser's voice processing
// (echo cancellation, noise suppression, automatic gain) takes steady tones
// for noise or echo and removes or distorts them, and gain control would
// change the stream's level. One channel is all the receiver hears.
var kMicrophoneConstraints = {
  audio: {
    echoCancellation: false,
    noiseSuppression: false,
    autoGainControl: false,
    channelCount: 1,
  },
};

// An engine that never starts the audio graph would leave the capture
// waiting for samples for ever: the clock starts this long after the
// grant at the latest. Firefox takes up to about 2 s to start a context.
var kFirstSamplesWait = 3000;  // ms

function sameOrigin(url) {
  return typeof location !== 'object' || new URL(url).origin === location.origin;
}

// Why a script of the road did not load: its URL and HTTP status, the type
// it was served as, or a request the browser refused (another origin
// without CORS). Resolves with null when each loads as it should.
function diagnoseScripts(urls) {
  var at = 0;
  function next() {
    if (at === urls.length) return Promise.resolve(null);
    var url = urls[at++];
    return fetch(url, { credentials: 'same-origin', cache: 'no-store' }).then(function (response) {
      if (!response.ok) return 'cannot load ' + url + ': HTTP ' + response.status;
      var type = response.headers.get('Content-Type') || '';
      if (!/javascript|ecmascript/i.test(type)) {
        return url + ' is served as "' + type + '"; a script must be served as text/javascript';
      }
      return next();
    }, function () {
      return 'cannot load ' + url + ': the request failed' +
             (sameOrigin(url) ? '' : ' (another origin must send Access-Control-Allow-Origin)');
    });
  }
  return next();
}

// The text for a content security policy that blocked one of the road's
// files, from the violation the page saw.
function policyText(violation) {
  var directive = String(violation.effectiveDirective || violation.violatedDirective || '')
    .split(' ')[0] || 'worker-src';
  var blocked = String(violation.blockedURI || '');
  if (blocked === 'blob' || blocked.indexOf('blob:') === 0) {
    return "the site's Content-Security-Policy blocked the capture Worker, a blob: module that " +
           'imports its script from another origin: add blob: (and that origin) to ' + directive;
  }
  var source = blocked.indexOf('://') > 0 ? new URL(blocked).origin : "'self'";
  return "the site's Content-Security-Policy blocked " + (blocked || 'a file of the capture') +
         ': add ' + source + ' to ' + directive;
}

// The capture Worker. A page may not start a Worker from another origin's
// script, so there it is a same-origin blob: module that imports it (a
// policy must then allow blob: in worker-src). The face may make it
// itself (`makeWorker`), so that bundlers see the Worker's URL.
function captureWorker(options) {
  // A bundler may have made the URL a data: URL or one of its own: the
  // face's Worker then, which the bundler has seen.
  var url = new URL(options.workerUrl);
  if (!/^https?:$/.test(url.protocol) || sameOrigin(url)) {
    var worker = options.makeWorker ? options.makeWorker() : new Worker(url.href, { type: 'module' });
    return { worker: worker, blobUrl: null };
  }
  var blobUrl = URL.createObjectURL(new Blob(['import ' + JSON.stringify(options.workerUrl) + ';\n'],
                                             { type: 'text/javascript' }));
  try {
    return { worker: new Worker(blobUrl, { type: 'module' }), blobUrl: blobUrl };
  } catch (error) {
    URL.revokeObjectURL(blobUrl);
    throw error;
  }
}

// Starts one capture. options: `workerUrl` and `workletUrl` (the road's
// scripts; the Worker imports sirko-audio.js beside it), `makeWorker`
// (optional: makes the Worker from workerUrl when that is of the page's
// origin), `timeout` (seconds of
// listening), `onOutcome` (called once, later, with {kind, text} or
// {kind: 'capturesuccess', fields: {message, serial, otp1, otp2}, samples:
// Int8Array}). Returns {abort()}: ends the capture without an outcome.
//
// The Worker loads the module and the worklet's file is fetched before the
// microphone is asked for, so that a site that cannot run the road never
// asks the user. The clock of "timeout" starts when the microphone's first
// samples arrive: a prompt left open keeps the capture waiting. The
// microphone is released at every end.
var lastCaptureId = 0;

//
// `workers` (optional: {take(), give(kept)}) keeps the Worker and its
// compiled module for the next capture: take() gives a kept one or null,
// give() takes back one that loaded and did not fail. `onFrame`
// (optional) listens on: each frame heard is told to it as
// {fields, samples} and the capture goes on; `timeout` may then be
// Infinity.
function startMicrophoneRoad(options) {
  var ended = false;
  // A Worker kept from an earlier capture may still say something of it.
  var captureId = ++lastCaptureId;
  var workerHeard = false;
  var workerFailed = false;
  var stream = null;
  var context = null;
  var worker = null;
  var blobUrl = null;
  var channel = null;
  var timer = null;
  var waitTimer = null;
  var violations = [];
  var workerUrl = String(options.workerUrl);
  var workletUrl = String(options.workletUrl);

  // Only what blocked the road's own files: the page may break its policy
  // elsewhere at the same time.
  function onViolation(event) {
    var blocked = String(event.blockedURI || '');
    var ours = blocked === 'blob' || blocked.indexOf('blob:') === 0 ||
      [workerUrl, workletUrl].some(function (url) {
        return blocked.indexOf(new URL('./', url).href) === 0;
      });
    if (ours) violations.push(event);
  }
  var watchesPolicy = typeof document === 'object' && typeof document.addEventListener === 'function';

  function startClock() {
    if (timer !== null || ended) return;
    clearTimeout(waitTimer);
    if (!isFinite(options.timeout)) return;
    // Beyond what setTimeout can wait, it would fire at once.
    timer = setTimeout(function () { finish({ kind: 'timeout' }); },
                       Math.min(options.timeout * 1000, 0x7fffffff));
  }

  // Resolves once the context has closed: the outcome is told after the
  // microphone is wholly released.
  function release() {
    clearTimeout(timer);
    clearTimeout(waitTimer);
    if (watchesPolicy) document.removeEventListener('securitypolicyviolation', onViolation);
    if (stream) stream.getTracks().forEach(function (track) { track.stop(); });
    if (worker && options.workers && workerHeard && !workerFailed) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.postMessage({ kind: 'stop' });
      options.workers.give({ worker: worker, blobUrl: blobUrl });
    } else {
      if (worker) worker.terminate();
      if (blobUrl) URL.revokeObjectURL(blobUrl);
    }
    if (channel) { channel.port1.close(); channel.port2.close(); }
    if (!context || context.state === 'closed') return Promise.resolve();
    return context.close().catch(function () {});
  }

  function finish(outcome) {
    if (ended) return;
    ended = true;
    var released = release();
    if (outcome) released.then(function () { options.onOutcome(outcome); });
  }

  function unexpected(error) {
    var text = error && error.message ? error.message : String(error);
    finish({ kind: 'unexpected', text: kCaptureTexts.unexpected + text });
  }

  // A file of the road did not load: the violation or the HTTP status that
  // says why, else `fallback`.
  function setupFailure(urls, fallback) {
    if (ended) return;
    var violation = violations[0];
    if (violation) {
      unexpected(policyText(violation));
      return;
    }
    diagnoseScripts(urls).then(function (why) {
      violation = violations[0];
      unexpected(violation ? policyText(violation) : why || fallback);
    });
  }

  function failed(kind, text) {
    Promise.resolve().then(function () { finish({ kind: kind, text: text }); });
  }

  // Before anything is loaded or asked: a page that cannot have a
  // microphone at all.
  if (!(typeof navigator === 'object' && navigator.mediaDevices &&
        navigator.mediaDevices.getUserMedia)) {
    failed('audioerror', typeof isSecureContext === 'boolean' && !isSecureContext
      ? kCaptureTexts.insecure : kCaptureTexts.noMicrophone);
    return { abort: function () { finish(null); } };
  }
  if (policyForbidsMicrophone()) {
    failed('audioerror', kSetupTexts.frame);
    return { abort: function () { finish(null); } };
  }
  if (watchesPolicy) document.addEventListener('securitypolicyviolation', onViolation);

  var workerReady = new Promise(function (resolve) {
    var made = options.workers ? options.workers.take() : null;
    try {
      if (made) {
        workerHeard = true;
        resolve();
      } else {
        made = captureWorker(options);
      }
    } catch (error) {
      // A policy that forbids the Worker throws here in some engines.
      var violation = violations[0];
      if (violation) {
        unexpected(policyText(violation));
      } else if (error && error.name === 'SecurityError') {
        unexpected(policyText({ effectiveDirective: 'worker-src',
                                blockedURI: sameOrigin(workerUrl) ? workerUrl : 'blob:' }));
      } else {
        unexpected(error);
      }
      return;
    }
    worker = made.worker;
    blobUrl = made.blobUrl;
    worker.onmessage = function (event) {
      var answer = event.data;
      if (answer.id !== undefined && answer.id !== captureId) return;
      if (answer.kind === 'ready') {
        workerHeard = true;
        resolve();
      } else if (answer.kind === 'frame') {
        if (!ended && options.onFrame) options.onFrame({ fields: answer.fields, samples: answer.samples });
      } else if (answer.kind === 'capturesuccess') {
        finish({ kind: 'capturesuccess', fields: answer.fields, samples: answer.samples });
      } else {
        workerFailed = true;
        finish(answer);
      }
    };
    worker.onerror = function (event) {
      event.preventDefault();
      workerFailed = true;
      // A Worker that did not load says nothing of why: find out, where
      // the files are as served (a bundler renames them).
      var served = /\/sirko-audio-worker\.js$/.test(new URL(workerUrl).pathname);
      // Inside a blob: Worker the page's policy applies to its imports too.
      var fallback = blobUrl
        ? kSetupTexts.workerStart + ' (from ' + new URL(workerUrl).origin + '; a Content-Security-' +
          'Policy must allow blob: and that origin in worker-src)'
        : kSetupTexts.workerStart;
      setupFailure(served ? [workerUrl, new URL('sirko-audio.js', workerUrl).href] : [],
                   event.message || fallback);
    };
  });

  // The worklet can only be added to the context, which is made at the
  // microphone's rate: its file is fetched beforehand so that a missing
  // one is told without asking. A refused request (a policy on connect-src)
  // is left for addModule to settle.
  var workletChecked = fetch(workletUrl, { credentials: 'same-origin' }).then(function (response) {
    if (response.body) response.body.cancel().catch(function () {});
    if (!response.ok) {
      unexpected('cannot load ' + workletUrl + ': HTTP ' + response.status);
    }
  }, function () {});

  function listen(granted) {
    if (ended) {
      granted.getTracks().forEach(function (track) { track.stop(); });
      return undefined;
    }
    stream = granted;
    var track = stream.getAudioTracks()[0];
    if (!track) {
      finish({ kind: 'audioerror', text: kCaptureTexts.noMicrophone });
      return undefined;
    }
    waitTimer = setTimeout(startClock, kFirstSamplesWait);
    // At the device's rate: some engines refuse to connect a microphone to
    // a context of another rate, and the Worker resamples anyway.
    var settings = track.getSettings ? track.getSettings() : {};
    context = settings.sampleRate ? new AudioContext({ sampleRate: settings.sampleRate })
                                  : new AudioContext();
    channel = new MessageChannel();
    worker.postMessage({ kind: 'start', id: captureId, sampleRate: context.sampleRate,
                         port: channel.port2, listen: Boolean(options.onFrame) },
                       [channel.port2]);
    return context.audioWorklet.addModule(workletUrl).then(function () {
      if (ended) return undefined;
      var source;
      try {
        source = context.createMediaStreamSource(stream);
      } catch (error) {
        // An engine that will not join a microphone to a context of
        // another rate, when it did not say the microphone's rate.
        if (error && error.name === 'NotSupportedError') {
          finish({ kind: 'audioerror', text: kCaptureTexts.badFormat });
          return undefined;
        }
        throw error;
      }
      var collector = new AudioWorkletNode(context, 'sirko-audio-collector', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      // The worklet says when the first samples arrive.
      collector.port.onmessage = startClock;
      collector.port.postMessage({ port: channel.port1 }, [channel.port1]);
      source.connect(collector);
      // A node that reaches no destination may never be run; it writes
      // silence, so nothing is heard.
      collector.connect(context.destination);
      return context.resume();
    }, function (error) {
      if (ended) return;
      setupFailure([workletUrl], 'cannot load ' + workletUrl + ': ' +
                                 (error && error.message ? error.message : String(error)));
    });
  }

  Promise.all([workerReady, workletChecked]).then(function () {
    if (ended) return;
    navigator.mediaDevices.getUserMedia(kMicrophoneConstraints).then(function (granted) {
      try {
        var started = listen(granted);
        if (started) started.catch(unexpected);
      } catch (error) {
        unexpected(error);
      }
    }, function (error) {
      finish({ kind: 'audioerror', text: microphoneFailure(error) });
    });
  });

  return {
    abort: function () { finish(null); },
  };
}

// Base64 of the window's signed bytes as the plug-in gives it: a line feed
// after every 72 characters that another character follows.
function windowBase64(samples) {
  var binary = '';
  var bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.length);
  for (var start = 0; start < bytes.length; start += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
  }
  var text = btoa(binary);
  var lines = [];
  for (var at = 0; at < text.length; at += 72) lines.push(text.slice(at, at + 72));
  return lines.join('\n');
}
