#!/usr/bin/env python3
"""Hard rooms through the command-line tool, as a user would try them.

Frames made by `sirko-audio encode` at a random speed, mixed plainly
(copies end to end, delayed and scaled echoes, white noise), written as
headerless signed samples at 8000 per second or as 48 kHz WAV files, and
given to `sirko-audio decode`. A trial counts when the decode reports the
frame's message and no other. Needs only the standard library.

    bench/room_trials.py --tool build/bin/sirko-audio [--trials N] [--seed S]
"""
import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 8000
AMPLITUDE = 50  # of 127: a loud direct sound and a 95 % echo still fit


def encode(tool, directory, message, speed):
    path = os.path.join(directory, "frame.raw")
    subprocess.run([tool, "encode", message, "-o", path, "--speed", "%.4f" % speed,
                    "--amplitude", str(AMPLITUDE)], check=True)
    with open(path, "rb") as file:
        return [b - 256 if b > 127 else b for b in file.read()]


def mix(frame, rng, copies=1, start_fraction=0.0, gap=0.0, echoes=(), snr_db=6.0, lead=None):
    """The sound in the room, as floats at 8000 per second."""
    begin = int(start_fraction * len(frame))
    sound = list(frame[begin:])
    for copy in range(1, copies):
        sound += [0] * int(gap * RATE) + list(frame)
    if begin:
        sound += list(frame[:begin])  # a loop stops where it started
    lead = rng.uniform(0.1, 1.0) if lead is None else lead
    longest = max([delay for delay, _ in echoes], default=0.0)
    out = [0.0] * (int(lead * RATE) + len(sound) + int((longest + 0.5) * RATE))
    offset = int(lead * RATE)
    for i, value in enumerate(sound):
        out[offset + i] += value
    for delay, gain in echoes:
        shift = offset + int(delay * RATE)
        for i, value in enumerate(sound):
            out[shift + i] += gain * value
    if snr_db is not None:
        sigma = AMPLITUDE / math.sqrt(2.0) / 10 ** (snr_db / 20.0)
        out = [value + rng.gauss(0.0, sigma) for value in out]
    return out


def write_raw(path, samples):
    with open(path, "wb") as file:
        file.write(bytes((max(-128, min(127, round(v))) & 0xFF) for v in samples))


def write_wav_48k(path, samples):
    factor = 48000 // RATE
    frames = bytearray()
    for i in range(len(samples) - 1):
        a, b = samples[i], samples[i + 1]
        for k in range(factor):
            value = (a + (b - a) * k / factor) * 256.0
            frames += struct.pack("<h", max(-32768, min(32767, round(value))))
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(48000)
        file.writeframes(bytes(frames))


def decode(tool, path):
    result = subprocess.run([tool, "decode", "--json", path], capture_output=True, text=True)
    line = json.loads(result.stdout.strip().splitlines()[-1])
    return [frame["message"] for frame in line.get("frames", [])]


ROWS = [
    # name, trials, mixing, 48 kHz
    ("3 copies, no gap", 20, dict(copies=3), False),
    ("3 copies, 50 ms gap", 20, dict(copies=3, gap=0.05), False),
    ("3 copies, 100 ms gap", 20, dict(copies=3, gap=0.1), False),
    ("gapless loop 0 dB", 20, dict(copies=5, start_fraction=None, snr_db=0.0), False),
    ("gapless loop -6 dB", 20, dict(copies=5, start_fraction=None, snr_db=-6.0), False),
    ("echo 95 % 0.5 s", 20, dict(echoes=[(0.5, 0.95)]), False),
    ("echo 95 % 1.0 s", 20, dict(echoes=[(1.0, 0.95)]), False),
    ("echo 95 % 1.04 s", 20, dict(echoes=[(1.04, 0.95)]), False),
    ("echo 80 % 1 s, 48 kHz", 50, dict(echoes=[(1.0, 0.8)]), True),
    # a small hard room, as bench_sensitivity's echo train
    ("echo train", 50, dict(echoes=[(0.12, 0.5), (0.33, 0.4), (0.70, 0.3)]), False),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, action="append",
                        help="sirko-audio to run; give it twice to compare two builds")
    parser.add_argument("--trials", type=int, help="trials per row instead of the row's own")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", default="", help="only rows whose name contains this text")
    parser.add_argument("--clean", action="store_true", help="no noise in the rows at +6 dB")
    args = parser.parse_args()

    print("%-26s %6s" % ("input (%s unless said)" % ("clean" if args.clean else "+6 dB"), "trials") +
          "".join(" %14s" % ("decoded/wrong " + str(i + 1)) for i in range(len(args.tool))))
    with tempfile.TemporaryDirectory() as directory:
        for name, trials, mixing, wav in ROWS:
            if args.only not in name:
                continue
            trials = args.trials or trials
            rng = random.Random("%d %s" % (args.seed, name))
            decoded = [0] * len(args.tool)
            wrong = [0] * len(args.tool)
            for _ in range(trials):
                message = "%020x" % rng.getrandbits(80)
                frame = encode(args.tool[0], directory, message, rng.uniform(0.958, 1.042))
                options = dict(mixing)
                if args.clean and "snr_db" not in options:
                    options["snr_db"] = None
                if options.get("start_fraction", 0.0) is None:
                    options["start_fraction"] = rng.random()
                samples = mix(frame, rng, **options)
                path = os.path.join(directory, "room.wav" if wav else "room.raw")
                (write_wav_48k if wav else write_raw)(path, samples)
                for i, tool in enumerate(args.tool):
                    found = decode(tool, path)
                    decoded[i] += found == [message] or (message in found and
                                                         all(m == message for m in found))
                    wrong[i] += any(m != message for m in found)
            print("%-26s %6d" % (name, trials) +
                  "".join(" %14s" % ("%d/%d" % (d, w)) for d, w in zip(decoded, wrong)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
