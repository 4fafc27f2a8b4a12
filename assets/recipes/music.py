"""Three gentle looping tunes, composed and played by this recipe (bells, soft bass, pads and
a light shaker). Each loop is a whole number of bars; every note has died away before the
loop point and the first and last samples are silent, so a gap at the seam sounds like a rest."""
import os

import numpy as np

import synth
from synth import RATE, add, bell, midi, noise_tick, pad, pluck_bass, soft_kick
from common import run

OUTPUTS = ["music/main-menu.mp3", "music/game-01.mp3", "music/game-02.mp3"]

MAJOR = [0, 2, 4, 5, 7, 9, 11]

# chord roots as scale degrees (0 = tonic) and the quality of each chord
TUNES = {
    "main-menu": dict(bpm=96, key=60, bars=16, seed=3, prog=[0, 4, 5, 3], swing=0.0, lead_oct=0),
    "game-01": dict(bpm=118, key=67, bars=24, seed=8, prog=[0, 5, 3, 4], swing=0.06, lead_oct=0),
    "game-02": dict(bpm=108, key=62, bars=20, seed=21, prog=[0, 3, 0, 4, 5, 3, 1, 4], swing=0.0, lead_oct=0),
}


def scale_note(key, degree):
    octave, d = divmod(degree, 7)
    return key + 12 * octave + MAJOR[d]


def chord(key, root):
    return [scale_note(key, root + i) for i in (0, 2, 4)]


def phrase(rng, key, prog, bars):
    """A melody for `bars` bars: eighth-note slots, leaning on chord tones, with rests."""
    notes = []
    prev = 7
    for b in range(bars):
        root = prog[b % len(prog)]
        tones = [root, root + 2, root + 4, root + 7]
        slot = 0
        while slot < 8:
            length = int(rng.choice([1, 2, 2, 3, 4], p=[0.2, 0.4, 0.15, 0.1, 0.15]))
            length = min(length, 8 - slot)
            if rng.random() < 0.18 and slot:
                slot += length
                continue
            if slot in (0, 4) or rng.random() < 0.6:
                cand = [t for t in tones if abs(t - prev) <= 5] or tones
                deg = int(rng.choice(cand))
            else:
                deg = prev + int(rng.choice([-2, -1, 1, 2]))
            deg = max(2, min(deg, 13))
            notes.append((b, slot, length, deg))
            prev = deg
            slot += length
    return notes


def render(name, bpm, key, bars, seed, prog, swing, lead_oct):
    rng = np.random.default_rng(seed)
    beat = 60.0 / bpm
    bar = 4 * beat
    total = bars * bar
    out = np.zeros(int(round(total * RATE)))
    a = phrase(rng, key, prog, 4)
    b = phrase(rng, key, prog[::-1] if len(prog) == 4 else prog, 4)
    form = []
    for i in range(bars // 4):
        part = "ABAB" if bars % 8 else "AABA"
        form.append(part[i % 4])
    head = 0.02            # a breath of silence before the first note
    for section, part in enumerate(form):
        mel = a if part == "A" else b
        for (bb, slot, length, deg) in mel:
            bar_i = section * 4 + bb
            t = head + bar_i * bar + slot * beat / 2 + (swing * beat if slot % 2 else 0)
            dur = length * beat / 2
            end_room = total - 0.12 - t
            if end_room <= 0.05:
                continue
            dur = min(dur + 0.25, end_room)
            add(out, bell(midi(scale_note(key, deg) + lead_oct), dur, decay=0.22 + 0.05 * length,
                          bright=0.3), t, 0.34)
    for bar_i in range(bars):
        root = prog[bar_i % len(prog)]
        t0 = head + bar_i * bar
        ch = chord(key - 12, root)
        last = bar_i == bars - 1
        add(out, pad([midi(n) for n in ch], bar - (0.3 if last else 0.02) - head, attack=0.3, release=0.45),
            t0, 0.12)
        for k, off in enumerate((0, 2)):
            dur = 2 * beat - 0.02
            if last and k == 1:
                dur = min(dur, total - 0.12 - (t0 + off * beat))
            add(out, pluck_bass(midi(scale_note(key - 24, root) + (0 if k == 0 else 7)), dur, decay=0.35),
                t0 + off * beat, 0.36)
        for q in range(8):
            tq = t0 + q * beat / 2 + (swing * beat if q % 2 else 0)
            if tq > total - 0.15:
                continue
            add(out, noise_tick(0.035, seed * 100 + bar_i * 8 + q), tq, 0.05 if q % 2 else 0.025)
            if q in (0, 4):
                add(out, soft_kick(), tq, 0.22)
    out = synth.normalise(out, -2.0)
    # silent first and last samples, no step at the seam
    n = int(0.01 * RATE)
    out[:n] *= np.linspace(0, 1, n)
    out[-4 * n:] *= np.linspace(1, 0, 4 * n)
    return out


def build(ctx):
    info = {}
    for name, params in TUNES.items():
        x = render(name, **params)
        wav = os.path.join(ctx.cache, f"music-{name}.wav")
        synth.write_wav(wav, x)
        dst = ctx.path("music", f"{name}.mp3")
        run(["lame", "--quiet", "-V", "4", "-m", "m", "--tt", name, "--ta", "Flipnook", wav, dst + ".tmp"])
        os.replace(dst + ".tmp", dst)
        info[name] = round(len(x) / RATE, 1)
    return info
