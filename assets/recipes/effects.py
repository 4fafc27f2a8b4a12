"""The six sound effects, short and clean: synthesised tones and noise, and a spoken cheer."""
import os

import numpy as np

import synth
from synth import RATE, add, bell, env_ad, midi, noise_tick, t_axis
from common import run

OUTPUTS = [f"effects/{n}.ogg" for n in ("cheers", "yeah", "button", "select", "flip", "glitter")]


def lowpass(x, a):
    y = np.empty_like(x)
    acc = 0.0
    for i, v in enumerate(x):           # one-pole filter; inputs are short
        acc += a * (v - acc)
        y[i] = acc
    return y


def flip():
    # a quick card "fwip": filtered noise swell with a rising soft tone
    n = int(0.13 * RATE)
    rng = np.random.default_rng(4)
    noise = lowpass(rng.standard_normal(n), 0.35) - lowpass(rng.standard_normal(n), 0.02)
    t = np.arange(n) / RATE
    env = np.sin(np.pi * np.minimum(1, t / 0.13)) ** 2
    f = 420 + 900 * t / 0.13
    tone = np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.exp(-t / 0.05)
    return 0.8 * noise * env + 0.25 * tone * env


def button():
    t = t_axis(0.12)
    f = 980 * np.exp(-t / 0.05) + 420
    s = np.sin(2 * np.pi * np.cumsum(f) / RATE)
    return s * env_ad(len(t), 0.002, 0.035, 0.01)


def select():
    out = np.zeros(int(0.24 * RATE))
    add(out, bell(midi(79), 0.12, decay=0.06, bright=0.2), 0.0, 0.8)
    add(out, bell(midi(86), 0.2, decay=0.08, bright=0.2), 0.07, 0.9)
    return out


def glitter():
    rng = np.random.default_rng(9)
    out = np.zeros(int(0.95 * RATE))
    notes = [84, 88, 91, 96, 100, 103, 108]
    for k in range(26):
        at = 0.72 * (k / 26) ** 1.2 + rng.uniform(0, 0.02)
        n = notes[rng.integers(len(notes))]
        add(out, bell(midi(n), 0.2, decay=0.05, bright=0.5), at, 0.7 * (1 - k / 34))
    return out


def fanfare():
    out = np.zeros(int(1.4 * RATE))
    for i, n in enumerate((72, 76, 79, 84)):
        add(out, bell(midi(n), 0.5, decay=0.18), i * 0.09, 0.6)
        add(out, bell(midi(n - 12), 0.5, decay=0.2, bright=0.1), i * 0.09, 0.3)
    for n in (72, 76, 79, 84, 88):
        add(out, bell(midi(n), 0.9, decay=0.35, bright=0.25), 0.38, 0.28)
    return out


def speak(ctx, text, voice, pitch, speed, shift_cents, name):
    wav = os.path.join(ctx.cache, f"voice-{name}.wav")
    shifted = os.path.join(ctx.cache, f"voice-{name}-s.wav")
    run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", wav, text])
    run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "16", shifted, "pitch", str(shift_cents), "highpass", "120",
         "treble", "+3", "silence", "1", "0.01", "1%", "reverse", "silence", "1", "0.01", "1%", "reverse"])
    x, _ = synth.read_wav(shifted)
    return x


def yeah(ctx):
    v = speak(ctx, "Yeah!", "en-us+f3", 80, 150, 300, "yeah")
    return v


def applause(seconds=1.5, seed=5):
    """Many small hand claps: short bursts of band-limited noise at random times."""
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * RATE))
    n = int(seconds * 70)
    for k in range(n):
        at = rng.uniform(0, seconds - 0.05)
        clap = noise_tick(0.025, seed * 1000 + k)
        fade = (1 - at / seconds) ** 1.5
        add(out, clap, at, 0.5 * fade * rng.uniform(0.4, 1.0))
    return lowpass(out, 0.5)


def cheers(ctx):
    out = np.zeros(int(2.0 * RATE))
    add(out, fanfare(), 0.0, 0.7)
    add(out, applause(1.6), 0.3, 0.5)
    voices = (("en-us+f3", 80, 160, 350), ("en-us+m3", 60, 150, 500), ("en-gb+f4", 90, 170, 250),
              ("en-us+f2", 70, 140, 420))
    for i, (voice, pitch, speed, shift) in enumerate(voices):
        add(out, speak(ctx, "Hooray!", voice, pitch, speed, shift, f"cheer{i}"), 0.25 + i * 0.035, 0.55)
    for i, (voice, pitch, speed, shift) in enumerate(voices[:3]):
        add(out, speak(ctx, "Yay!", voice, pitch + 5, speed, shift + 100, f"yay{i}"), 0.95 + i * 0.05, 0.45)
    return out


def trim_tail(x, floor_db=-54.0, keep=0.03):
    """Drops trailing near-silence, keeping a short tail for the fade."""
    level = 10 ** (floor_db / 20) * (np.max(np.abs(x)) or 1.0)
    loud = np.nonzero(np.abs(x) > level)[0]
    if len(loud) == 0:
        return x
    return x[:min(len(x), loud[-1] + int(keep * RATE))]


def encode(ctx, name, x):
    x = synth.fade_edges(synth.normalise(trim_tail(np.asarray(x, dtype=np.float64)), -1.0), 3)
    wav = os.path.join(ctx.cache, f"effect-{name}.wav")
    synth.write_wav(wav, x)
    dst = ctx.path("effects", f"{name}.ogg")
    run(["oggenc", "-Q", "-q", "4", "-o", dst + ".tmp", wav])
    os.replace(dst + ".tmp", dst)
    return round(len(x) / RATE, 2)


def build(ctx):
    lengths = {}
    lengths["flip"] = encode(ctx, "flip", flip())
    lengths["button"] = encode(ctx, "button", button())
    lengths["select"] = encode(ctx, "select", select())
    lengths["glitter"] = encode(ctx, "glitter", glitter())
    lengths["yeah"] = encode(ctx, "yeah", yeah(ctx))
    lengths["cheers"] = encode(ctx, "cheers", cheers(ctx))
    return lengths
