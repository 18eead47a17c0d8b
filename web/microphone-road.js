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

// The failure's text for the page, when the microphone cannot be had.
function microphoneFailure(error) {
  var name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return typeof isSecureContext === 'boolean' && !isSecureContext
      ? kCaptureTexts.insecure : kCaptureTexts.refused;
  }
  if (name === 'NotFoundError') return kCaptureTexts.noMicrophone;
  if (name === 'OverconstrainedError') return kCaptureTexts.badFormat;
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

// Starts one capture. options: `base` (URL of the folder that serves the
// module, its worker and worklet), `timeout` (seconds), `onOutcome`
// (called once, later, with {kind, text} or {kind: 'capturesuccess',
// fields: {message, serial, otp1, otp2}, samples: Int8Array}). Returns
// {abort()}: ends the capture without an outcome. The microphone is
// released at every end.
function startMicrophoneRoad(options) {
  var ended = false;
  var stream = null;
  var context = null;
  var worker = null;
  var channel = null;
  var timer = setTimeout(function () { finish({ kind: 'timeout' }); }, options.timeout * 1000);

  // Resolves once the context has closed: the outcome is told after the
  // microphone is wholly released.
  function release() {
    clearTimeout(timer);
    if (stream) stream.getTracks().forEach(function (track) { track.stop(); });
    if (worker) worker.terminate();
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

  function listen(granted) {
    if (ended) {
      granted.getTracks().forEach(function (track) { track.stop(); });
      return;
    }
    stream = granted;
    var track = stream.getAudioTracks()[0];
    if (!track) {
      finish({ kind: 'audioerror', text: kCaptureTexts.noMicrophone });
      return;
    }
    // At the device's rate: some engines refuse to connect a microphone to
    // a context of another rate, and the Worker resamples anyway.
    var settings = track.getSettings ? track.getSettings() : {};
    context = settings.sampleRate ? new AudioContext({ sampleRate: settings.sampleRate })
                                  : new AudioContext();
    channel = new MessageChannel();
    worker = new Worker(new URL('sirko-audio-worker.js', options.base).href, { type: 'module' });
    worker.onmessage = function (event) {
      var answer = event.data;
      if (answer.kind === 'capturesuccess') {
        finish({ kind: 'capturesuccess', fields: answer.fields, samples: answer.samples });
      } else {
        finish(answer);
      }
    };
    worker.onerror = function (event) {
      event.preventDefault();
      unexpected(event.message || 'the capture worker failed to start');
    };
    worker.postMessage({ kind: 'start', sampleRate: context.sampleRate, port: channel.port2 },
                       [channel.port2]);
    return context.audioWorklet.addModule(new URL('sirko-audio-worklet.js', options.base).href)
      .then(function () {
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
        collector.port.postMessage({ port: channel.port1 }, [channel.port1]);
        source.connect(collector);
        // A node that reaches no destination may never be run; it writes
        // silence, so nothing is heard.
        collector.connect(context.destination);
        return context.resume();
      });
  }

  if (!(typeof navigator === 'object' && navigator.mediaDevices &&
        navigator.mediaDevices.getUserMedia)) {
    var text = typeof isSecureContext === 'boolean' && !isSecureContext
      ? kCaptureTexts.insecure : kCaptureTexts.noMicrophone;
    Promise.resolve().then(function () { finish({ kind: 'audioerror', text: text }); });
  } else {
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
  }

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
