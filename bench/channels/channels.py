#!/usr/bin/env python3
"""Frames through real channels: codecs, rooms, noise, speech, levels.

Each frame is made by `sirko-audio encode` (random message, speed, lead),
passed through a channel made with the real tools (sox, ffmpeg, opusenc and
opusdec, lame, espeak-ng), brought to 8000 per second and given to the
receiver's two roads: the live road (`bench_live_road`: a capture window fed
in 2-second periods) over the headerless signed samples, and `sirko-audio
decode` over the same samples and over a 16-bit WAV file of them. A frame
counts as decoded on a road when it gives the frame's message; as wrong
when it gives any other.

Several receivers can be measured on the same files in one run, each named
by a build folder holding bin/sirko-audio and bin/bench_live_road:

    bench/channels/channels.py --road before=build-before --road after=build

Needs Python 3 (standard library only) and the tools installed by
bench/channels/install-tools.sh.
"""
import argparse
import array
import json
import math
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave

RATE = 8000
AMPLITUDE = 64  # of 127: about half scale
QUIET = ["-hide_banner", "-loglevel", "error", "-y"]

SENTENCES = [
    "Please hold the phone close to the computer and wait for the tone.",
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Your call is important to us, please stay on the line.",
    "We will now read out the numbers one more time, slowly and clearly.",
    "Seven hundred and twelve people came to the meeting on Tuesday evening.",
    "Turn left at the second crossing, then keep going until the station.",
]


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **kwargs)


def sox(*args):
    run(["sox", "-V1", "-D", *args])


def ffmpeg(*args):
    run(["ffmpeg", *QUIET, *args])


# --- Samples as floats (full scale 1.0) ------------------------------------

def read_wav(path):
    with wave.open(path, "rb") as file:
        assert file.getsampwidth() == 2 and file.getnchannels() == 1
        data = array.array("h", file.readframes(file.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    return [value / 32768.0 for value in data]


def write_wav(path, values, rate=RATE):
    data = array.array("h", (max(-32768, min(32767, int(round(v * 32768.0)))) for v in values))
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(data.tobytes())


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


def white(rng, count):
    return [rng.gauss(0.0, 1.0) for _ in range(count)]


def pink(rng, count):
    # Kellet's filter of white noise: within 0.05 dB of 1/f over the band.
    b = [0.0] * 7
    out = []
    for _ in range(count):
        w = rng.gauss(0.0, 1.0)
        b[0] = 0.99886 * b[0] + w * 0.0555179
        b[1] = 0.99332 * b[1] + w * 0.0750759
        b[2] = 0.96900 * b[2] + w * 0.1538520
        b[3] = 0.86650 * b[3] + w * 0.3104856
        b[4] = 0.55000 * b[4] + w * 0.5329522
        b[5] = -0.7616 * b[5] - w * 0.0168980
        out.append(sum(b[:6]) + b[6] + w * 0.5362)
        b[6] = w * 0.115926
    return out


def brown(rng, count):
    # Rumble: white noise through a leaky integrator (1/f^2 above 2.5 Hz).
    level = 0.0
    out = []
    for _ in range(count):
        level = 0.998 * level + rng.gauss(0.0, 1.0)
        out.append(level)
    return out


NOISES = {"white": white, "pink": pink, "brown": brown}


def scaled(values, target_rms):
    level = rms(values)
    return [v * target_rms / level for v in values] if level > 0 else values


def peak_normalised(values, dbfs=-1.0):
    peak = max(abs(v) for v in values)
    gain = 10 ** (dbfs / 20.0) / peak if peak > 0 else 1.0
    return [v * gain for v in values]


def speech(rng, directory, count):
    """espeak-ng speech at 8000 per second, repeated to `count` samples."""
    raw = os.path.join(directory, "speech.wav")
    at8k = os.path.join(directory, "speech8k.wav")
    voice = rng.choice(["en", "en-us", "en+f3", "en+m3", "de", "fr"])
    run(["espeak-ng", "-v", voice, "-s", str(rng.randint(140, 190)), "-w", raw,
         " ".join(rng.sample(SENTENCES, 3))])
    sox(raw, "-r", str(RATE), "-b", "16", at8k)
    voice_samples = read_wav(at8k)
    start = rng.randrange(len(voice_samples))
    return [voice_samples[(start + i) % len(voice_samples)] for i in range(count)]


# --- Channels ----------------------------------------------------------------
# Each takes the frame's 8 kHz WAV and a folder and returns a WAV (any rate)
# of what the receiver hears.

def sox_effect(*effects):
    def channel(frame, directory, rng):
        out = os.path.join(directory, "out.wav")
        sox(frame, out, *effects)
        return out
    return channel


def sox_codec(kind, *options):
    def channel(frame, directory, rng):
        coded = os.path.join(directory, "coded." + kind)
        out = os.path.join(directory, "out.wav")
        sox(frame, "-t", kind, *options, coded)
        sox("-t", kind, coded, "-b", "16", out)
        return out
    return channel


def ffmpeg_codec(suffix, *options):
    def channel(frame, directory, rng):
        coded = os.path.join(directory, "coded." + suffix)
        out = os.path.join(directory, "out.wav")
        ffmpeg("-i", frame, *options, coded)
        ffmpeg("-i", coded, "-ac", "1", "-c:a", "pcm_s16le", out)
        return out
    return channel


def opus(bitrate, mode):
    def channel(frame, directory, rng):
        coded = os.path.join(directory, "coded.opus")
        out = os.path.join(directory, "out.wav")
        run(["opusenc", "--quiet", "--bitrate", str(bitrate), "--" + mode, frame, coded])
        run(["opusdec", "--quiet", "--rate", "48000", coded, out])
        return out
    return channel


def mp3(bitrate):
    def channel(frame, directory, rng):
        coded = os.path.join(directory, "coded.mp3")
        out = os.path.join(directory, "out.wav")
        run(["lame", "--quiet", "-b", str(bitrate), frame, coded])
        run(["lame", "--quiet", "--decode", coded, out])
        return out
    return channel


def noisy(kind, snr_db):
    """Noise at a per-sample SNR over the full band (tone power against the
    noise's), then the whole peak-normalised to -1 dBFS, as a recorder's
    gain would leave it."""
    def channel(frame, directory, rng):
        values = read_wav(frame)
        tone_rms = AMPLITUDE / 127.0 / math.sqrt(2.0)
        noise = scaled(NOISES[kind](rng, len(values)), tone_rms * 10 ** (-snr_db / 20.0))
        out = os.path.join(directory, "out.wav")
        write_wav(out, peak_normalised([a + b for a, b in zip(values, noise)]))
        return out
    return channel


def sox_noisy(kind, snr_db):
    """As noisy(), the noise made by sox's own generator."""
    def channel(frame, directory, rng):
        values = read_wav(frame)
        made = os.path.join(directory, "noise.wav")
        # -R repeats sox's noise, so each frame's is cut from a random place.
        skip = rng.randrange(20 * RATE)
        run(["sox", "-V1", "-R", "-n", "-r", str(RATE), "-b", "16", made, "synth",
             "%.4f" % ((skip + len(values)) / RATE + 0.01), kind + "noise"])
        noise = read_wav(made)[skip:skip + len(values)]
        tone_rms = AMPLITUDE / 127.0 / math.sqrt(2.0)
        noise = scaled(noise, tone_rms * 10 ** (-snr_db / 20.0))
        out = os.path.join(directory, "out.wav")
        write_wav(out, peak_normalised([a + b for a, b in zip(values, noise)]))
        return out
    return channel


def with_speech(ratio_db):
    """Speech underneath, `ratio_db` louder than the tones (RMS)."""
    def channel(frame, directory, rng):
        values = read_wav(frame)
        tone_rms = AMPLITUDE / 127.0 / math.sqrt(2.0)
        voice = scaled(speech(rng, directory, len(values)), tone_rms * 10 ** (ratio_db / 20.0))
        out = os.path.join(directory, "out.wav")
        write_wav(out, peak_normalised([a + b for a, b in zip(values, voice)]))
        return out
    return channel


def chain(*channels):
    def channel(frame, directory, rng):
        for step, part in enumerate(channels):
            sub = os.path.join(directory, "step%d" % step)
            os.makedirs(sub, exist_ok=True)
            frame = part(frame, sub, rng)
        return frame
    return channel


CONDITIONS = [
    ("clean", sox_effect()),
    ("G.711 mu-law", sox_codec("wav", "-e", "u-law")),
    ("G.711 A-law", sox_codec("wav", "-e", "a-law")),
    ("GSM 06.10 (sox)", sox_codec("gsm")),
    ("GSM 06.10 (ffmpeg libgsm)", ffmpeg_codec("gsm", "-c:a", "libgsm", "-ar", "8000",
                                               "-f", "gsm")),
    ("AMR-NB 4.75", sox_codec("amr-nb", "-C", "0")),
    ("AMR-NB 5.9", sox_codec("amr-nb", "-C", "2")),
    ("AMR-NB 7.4", sox_codec("amr-nb", "-C", "4")),
    ("AMR-NB 12.2", sox_codec("amr-nb", "-C", "7")),
    ("G.726 16 kbit/s", ffmpeg_codec("wav", "-c:a", "g726", "-b:a", "16k")),
    ("G.726 32 kbit/s", ffmpeg_codec("wav", "-c:a", "g726", "-b:a", "32k")),
    ("G.723.1 6.3 kbit/s", ffmpeg_codec("tco", "-c:a", "g723_1", "-b:a", "6300")),
    ("Speex 8 kHz (ffmpeg)", ffmpeg_codec("ogg", "-c:a", "libspeex", "-ar", "8000")),
    ("Opus 6 speech", opus(6, "speech")),
    ("Opus 6 music", opus(6, "music")),
    ("Opus 6 voip (ffmpeg)", ffmpeg_codec("ogg", "-c:a", "libopus", "-b:a", "6k",
                                          "-application", "voip")),
    ("Opus 6 audio (ffmpeg)", ffmpeg_codec("ogg", "-c:a", "libopus", "-b:a", "6k",
                                           "-application", "audio")),
    ("Opus 8 speech", opus(8, "speech")),
    ("Opus 8 music", opus(8, "music")),
    ("Opus 12 speech", opus(12, "speech")),
    ("Opus 12 music", opus(12, "music")),
    ("Opus 16 speech", opus(16, "speech")),
    ("Opus 24 music", opus(24, "music")),
    ("MP3 16 kbit/s", mp3(16)),
    ("MP3 32 kbit/s", mp3(32)),
    ("telephone band 300-3400 Hz", sox_effect("sinc", "300-3400")),
    ("telephone band, mu-law", chain(sox_effect("sinc", "300-3400"),
                                     sox_codec("wav", "-e", "u-law"))),
    ("reverb 50 %", sox_effect("gain", "-3", "reverb", "50", "50", "100")),
    ("reverb 90 %", sox_effect("gain", "-3", "reverb", "90", "50", "100")),
    ("reverb 50 %, no direct sound", sox_effect("gain", "-3", "reverb", "-w", "50", "50", "100")),
    ("echo 20 ms 0.7", sox_effect("echo", "1", "1", "20", "0.7")),
    ("echo 1 s 0.8", sox_effect("echo", "1", "1", "1000", "0.8")),
    ("echo train 120/330/700 ms", sox_effect("echos", "0.8", "1", "120", "0.5", "330", "0.4",
                                             "700", "0.3")),
    ("speech 6 dB below", with_speech(-6.0)),
    ("speech as loud", with_speech(0.0)),
    ("white -4 dB", noisy("white", -4.0)),
    ("white -8 dB", noisy("white", -8.0)),
    ("white -11 dB", noisy("white", -11.0)),
    ("white -12 dB", noisy("white", -12.0)),
    ("white -14 dB", noisy("white", -14.0)),
    ("pink -4 dB", noisy("pink", -4.0)),
    ("pink -8 dB", noisy("pink", -8.0)),
    ("brown -4 dB", noisy("brown", -4.0)),
    ("brown -8 dB", noisy("brown", -8.0)),
    ("brown -16 dB", noisy("brown", -16.0)),
    ("brown -24 dB", noisy("brown", -24.0)),
    ("brown -8 dB (sox brownnoise)", sox_noisy("brown", -8.0)),
    ("brown -16 dB (sox brownnoise)", sox_noisy("brown", -16.0)),
    ("brown -8 dB, GSM", chain(noisy("brown", -8.0), sox_codec("gsm"))),
    ("clipped (+12 dB)", sox_effect("gain", "12")),
    ("quiet (-24 dB)", sox_effect("gain", "-24")),
    ("quiet (-36 dB)", sox_effect("gain", "-36")),
    ("speed x1.035 (sox)", sox_effect("speed", "1.035")),
    ("speed x0.965 (sox)", sox_effect("speed", "0.965")),
]


# --- Frames ------------------------------------------------------------------

def make_frame(tool, directory, rng, fixed_speed=None):
    message = "%020x" % rng.getrandbits(80)
    speed = fixed_speed if fixed_speed else rng.uniform(0.96, 1.04)
    path = os.path.join(directory, "frame.wav")
    run([tool, "encode", message, "--wav", "-o", path, "--speed", "%.4f" % speed,
         "--amplitude", str(AMPLITUDE), "--lead", "%.3f" % rng.uniform(0.2, 2.5),
         "--tail", "%.3f" % rng.uniform(0.5, 1.5)])
    return message, path


def make_trial(job):
    """One frame through one channel: its files at 8000 per second."""
    tool, out_dir, condition, index, seed = job
    name, channel = CONDITIONS[condition]
    rng = random.Random("%d/%s/%d" % (seed, name, index))
    base = os.path.join(out_dir, "c%02d-f%03d" % (condition, index))
    with tempfile.TemporaryDirectory() as directory:
        fixed = 1.0 if name.startswith("speed") else None
        message, frame = make_frame(tool, directory, rng, fixed)
        heard = channel(frame, directory, rng)
        sox(heard, "-r", str(RATE), "-c", "1", "-b", "16", base + ".wav")
        sox(base + ".wav", "-t", "s8", base + ".raw")
    return condition, index, message, base


# Noise alone through the codecs, for `bench_sensitivity --noise-files`.
NOISE_CODECS = [
    ("GSM", sox_codec("gsm")),
    ("AMR-NB 4.75", sox_codec("amr-nb", "-C", "0")),
    ("G.723.1", ffmpeg_codec("tco", "-c:a", "g723_1", "-b:a", "6300")),
    ("Opus 6 speech", opus(6, "speech")),
    ("Opus 6 music", opus(6, "music")),
    ("Speex", ffmpeg_codec("ogg", "-c:a", "libspeex", "-ar", "8000")),
]


def noise_file(job):
    """`seconds` of one noise through one codec, as headerless signed samples
    at 8000 per second, about 32 of 127 RMS."""
    out_dir, noise, codec, seconds, seed = job
    rng = random.Random("%d/noise/%s/%s" % (seed, noise, codec))
    count = seconds * RATE
    name = "%s-%s" % (noise, codec.replace(" ", "").replace(".", ""))
    with tempfile.TemporaryDirectory() as directory:
        if noise == "speech":
            values = speech(rng, directory, count)
        else:
            values = NOISES[noise](rng, count)
        source = os.path.join(directory, "noise.wav")
        write_wav(source, peak_normalised(scaled(values, 1.0), -1.0))
        heard = dict(NOISE_CODECS)[codec](source, directory, rng)
        at8k = os.path.join(directory, "heard.wav")
        sox(heard, "-r", str(RATE), "-c", "1", "-b", "16", at8k)
        values = scaled(read_wav(at8k), 32.0 / 127.0)
        write_wav(at8k, values)
        path = os.path.join(out_dir, name + ".raw")
        sox(at8k, "-t", "s8", path)
    return path


def decode_road(tool, files):
    """sirko-audio decode --json over the files: {file: [messages]}."""
    result = {}
    for first in range(0, len(files), 200):
        part = files[first:first + 200]
        done = subprocess.run([tool, "decode", "--json", *part], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        for line in done.stdout.splitlines():
            entry = json.loads(line)
            result[entry["file"]] = [frame["message"] for frame in entry.get("frames", [])]
    return result


def live_road(program, files):
    """bench_live_road over the files: {file: [message]}."""
    result = {}
    for first in range(0, len(files), 200):
        done = subprocess.run([program, *files[first:first + 200]], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, check=True)
        for line in done.stdout.splitlines():
            path, message = line.rsplit(" ", 1)
            result[path] = [] if message == "-" else [message]
    return result


def tally(found, expected):
    decoded = sum(1 for path, message in expected.items() if message in found.get(path, []))
    wrong = sum(1 for path, message in expected.items()
                if any(other != message for other in found.get(path, [])))
    return decoded, wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--road", action="append", default=[], metavar="NAME=BUILD",
                        help="a receiver: build folder with bin/sirko-audio, bin/bench_live_road")
    parser.add_argument("--frames", type=int, default=50, help="frames per condition")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", default="", help="conditions whose name holds this text")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="keep the channel files in this folder")
    parser.add_argument("--markdown", action="store_true", help="print a Markdown table")
    parser.add_argument("--noise-out", metavar="DIR",
                        help="instead, write noise alone through the codecs into DIR")
    parser.add_argument("--noise-seconds", type=int, default=120)
    args = parser.parse_args()

    if args.noise_out:
        os.makedirs(args.noise_out, exist_ok=True)
        jobs = [(args.noise_out, noise, codec, args.noise_seconds, args.seed)
                for noise in ("white", "pink", "brown", "speech") for codec, _ in NOISE_CODECS]
        with multiprocessing.Pool(args.jobs) as pool:
            for path in pool.imap_unordered(noise_file, jobs):
                print(path, flush=True)
        return

    roads = []
    for road in args.road:
        name, build = road.split("=", 1)
        roads.append((name, os.path.join(build, "bin", "sirko-audio"),
                      os.path.join(build, "bin", "bench_live_road")))
    out_dir = args.keep or tempfile.mkdtemp(prefix="channels-")
    os.makedirs(out_dir, exist_ok=True)
    chosen = [i for i, (name, _) in enumerate(CONDITIONS) if args.only in name]
    jobs = [(roads[-1][1], out_dir, c, f, args.seed) for c in chosen for f in range(args.frames)]

    headers = ["condition"]
    for name, _, _ in roads:
        headers += ["%s live" % name, "%s raw" % name, "%s WAV" % name]
    if args.markdown:
        print("| " + " | ".join(headers) + " |")
        print("|" + "---|" * len(headers))
    else:
        print("\t".join(headers))
    with multiprocessing.Pool(args.jobs) as pool:
        trials = {}
        for condition, index, message, base in pool.imap_unordered(make_trial, jobs):
            trials.setdefault(condition, {})[base] = message
            if len(trials[condition]) < args.frames:
                continue
            expected = trials[condition]
            raws = {base + ".raw": m for base, m in expected.items()}
            wavs = {base + ".wav": m for base, m in expected.items()}
            cells = []
            for _, tool, live in roads:
                decoded = decode_road(tool, list(raws) + list(wavs))
                for found, wanted in ((live_road(live, list(raws)), raws), (decoded, raws),
                                      (decoded, wavs)):
                    ok, wrong = tally(found, wanted)
                    cells.append("%d" % ok + (" (%d wrong)" % wrong if wrong else ""))
            row = [CONDITIONS[condition][0]] + cells
            print(("| " + " | ".join(row) + " |") if args.markdown else "\t".join(row), flush=True)
    if not args.keep:
        shutil.rmtree(out_dir)


if __name__ == "__main__":
    main()
