"""Tiny additive synthesiser for the game's sounds and tunes (numpy), plus WAV output."""
import os
import wave

import numpy as np

RATE = 44100


def t_axis(seconds):
    return np.arange(int(round(seconds * RATE))) / RATE


def env_ad(n, attack, decay_tau, release=0.01):
    """Attack, exponential decay, and a short release to exactly zero at the end."""
    t = np.arange(n) / RATE
    e = np.minimum(1.0, t / max(attack, 1e-4)) * np.exp(-np.maximum(0.0, t - attack) / decay_tau)
    r = int(release * RATE)
    if r and n > r:
        e[-r:] *= np.linspace(1.0, 0.0, r)
    return e


def bell(freq, seconds, decay=0.35, bright=0.35):
    t = t_axis(seconds)
    s = np.sin(2 * np.pi * freq * t) + bright * np.sin(2 * np.pi * freq * 3.0 * t) * np.exp(-t / (decay * 0.3)) \
        + 0.15 * np.sin(2 * np.pi * freq * 2.0 * t)
    return s * env_ad(len(t), 0.004, decay, 0.02)


def pluck_bass(freq, seconds, decay=0.5):
    t = t_axis(seconds)
    ph = 2 * np.pi * freq * t
    s = np.sin(ph) + 0.3 * np.sin(2 * ph) + 0.1 * np.sin(3 * ph)
    return s * env_ad(len(t), 0.006, decay, 0.03)


def pad(freqs, seconds, attack=0.25, release=0.35):
    t = t_axis(seconds)
    s = sum(np.sin(2 * np.pi * f * t) + 0.2 * np.sin(4 * np.pi * f * t) for f in freqs) / max(1, len(freqs))
    e = np.ones(len(t))
    a, r = int(attack * RATE), int(release * RATE)
    e[:a] = np.linspace(0, 1, a)
    e[-r:] *= np.linspace(1, 0, r) ** 2
    return s * e


def noise_tick(seconds=0.03, seed=0, hp=True):
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    x = rng.standard_normal(n)
    if hp:
        x = np.diff(np.concatenate([[0.0], x]))
    return x * env_ad(n, 0.001, seconds / 4, 0.005)


def soft_kick(seconds=0.16):
    t = t_axis(seconds)
    f = 50 + 70 * np.exp(-t / 0.03)
    ph = 2 * np.pi * np.cumsum(f) / RATE
    return np.sin(ph) * env_ad(len(t), 0.002, 0.06, 0.02)


def add(dst, src, at, gain=1.0):
    i = int(round(at * RATE))
    if i >= len(dst):
        return
    n = min(len(src), len(dst) - i)
    dst[i:i + n] += gain * src[:n]


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def normalise(x, peak_db=-1.0):
    m = np.max(np.abs(x)) or 1.0
    return x * (10 ** (peak_db / 20) / m)


def fade_edges(x, ms=4):
    n = int(RATE * ms / 1000)
    if n and len(x) > 2 * n:
        x[:n] *= np.linspace(0, 1, n)
        x[-n:] *= np.linspace(1, 0, n)
    return x


def write_wav(path, x, rate=RATE):
    data = np.clip(x, -1, 1)
    pcm = (data * 32767).astype("<i2")
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def read_wav(path):
    with wave.open(path, "rb") as w:
        n, ch, rate = w.getnframes(), w.getnchannels(), w.getframerate()
        raw = np.frombuffer(w.readframes(n), dtype="<i2").astype(np.float64) / 32768
    if ch > 1:
        raw = raw.reshape(-1, ch).mean(axis=1)
    return raw, rate
