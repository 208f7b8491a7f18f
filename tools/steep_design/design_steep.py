#!/usr/bin/python3
"""Designs the 85-tap low-pass prototype shared by the steep 2x resamplers.

Run offline (Debian packages python3-numpy and python3-scipy); the build never runs it.
It prints the C++ array that libs/tamrix_dsp/tamrix_dsp/steep.cpp holds, followed by
the measured properties on stderr.

Recipe:
  1. An equiripple linear-phase low-pass at the doubled rate, pass edge 0.185, stop
     edge 0.25 (fractions of the doubled rate), stop-band error weighted 0.3 against
     the pass band, solved as a linear programme (minimax on a dense grid) with one
     extra equality: zero response at 0.5. Plain Parks-McClellan leaves its largest
     stop-band ripple at 0.5, and forcing the even/odd tap sums equal afterwards
     would then cost about 6 dB of stop band. The pass edge and weight are tuned so
     the transition lands where the resamplers need it: -0.32 dB at 0.20, -3 dB near
     0.213, -6.8 dB at 0.22.
  2. Minimum phase by root reflection: every zero outside the unit circle moves to its
     conjugate reciprocal. This keeps the full magnitude (a square-root design, as
     scipy.signal.minimum_phase gives, would halve the stop-band depth) and leaves a
     group delay of about 4 samples with the energy in the first taps.
  3. Even and odd taps each scaled to sum to 0.5 (so the sum is 1 and Nyquist of the
     doubled rate is a zero), rounded to f32, and the rounding residue of each half
     put back onto its largest tap.
"""
import sys

import numpy as np
from scipy import signal
from scipy.optimize import linprog

TAPS = 85
PASS_EDGE = 0.185
STOP_EDGE = 0.25
STOP_WEIGHT = 0.3
GRID_PASS = 600
GRID_STOP = 900


def linear_phase():
    """Type I amplitude a0 + 2 sum a_k cos(2 pi f k): minimise the weighted peak error."""
    half = TAPS // 2
    k = np.arange(half + 1)

    def basis(f):
        c = np.cos(2.0 * np.pi * np.outer(f, k))
        c[:, 1:] *= 2.0
        return c

    cp = basis(np.linspace(0.0, PASS_EDGE, GRID_PASS))
    cs = basis(np.linspace(STOP_EDGE, 0.5, GRID_STOP))
    ones_p = np.ones((len(cp), 1))
    ones_s = np.ones((len(cs), 1)) / STOP_WEIGHT
    a_ub = np.vstack([np.hstack([cp, -ones_p]), np.hstack([-cp, -ones_p]),
                      np.hstack([cs, -ones_s]), np.hstack([-cs, -ones_s])])
    b_ub = np.concatenate([np.ones(len(cp)), -np.ones(len(cp)),
                           np.zeros(len(cs)), np.zeros(len(cs))])
    a_eq = np.hstack([basis(np.array([0.5])), [[0.0]]])
    cost = np.zeros(half + 2)
    cost[-1] = 1.0
    res = linprog(cost, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=[0.0],
                  bounds=[(None, None)] * (half + 2), method="highs")
    if not res.success:
        raise SystemExit(res.message)
    a = res.x[:half + 1]
    return np.concatenate([a[:0:-1], a])


def design():
    lin = linear_phase()
    zeros = np.roots(lin)
    inside = np.where(np.abs(zeros) > 1.0, 1.0 / np.conj(zeros), zeros)
    h = np.poly(inside).real
    if h[0] < 0:
        h = -h
    h = h / h.sum()
    even, odd = h[0::2].sum(), h[1::2].sum()
    h[0::2] *= 0.5 / even
    h[1::2] *= 0.5 / odd
    h32 = h.astype(np.float32)
    for start in (0, 1):
        half = h32[start::2].astype(np.float64)
        k = start + 2 * int(np.argmax(np.abs(half)))
        h32[k] = np.float32(np.float64(h32[k]) + (0.5 - half.sum()))
    return h32


def report(h32):
    h = h32.astype(np.float64)
    n = 1 << 17
    spectrum = np.fft.rfft(h, n)
    f = np.arange(len(spectrum)) / n
    mag = 20.0 * np.log10(np.maximum(np.abs(spectrum), 1e-300))
    at = lambda x: np.interp(x, f, mag)
    w, gd = signal.group_delay((h, [1.0]), w=[2 * np.pi * 0.001, 2 * np.pi * 0.05])
    print(f"pass band 0..0.18: {mag[f <= 0.18].min():.6f} .. {mag[f <= 0.18].max():.6f} dB",
          file=sys.stderr)
    print(f"0.20: {at(0.20):.4f} dB   0.22: {at(0.22):.4f} dB   -3 dB at "
          f"{f[np.argmax(mag < -3.0)]:.5f}", file=sys.stderr)
    print(f"stop band 0.25..0.5: {mag[f >= 0.25].max():.2f} dB", file=sys.stderr)
    print(f"group delay: {gd[0]:.3f} at 0.001, {gd[1]:.3f} at 0.05", file=sys.stderr)
    print(f"sums: even {h[0::2].sum() - 0.5:.3e}, odd {h[1::2].sum() - 0.5:.3e} from 0.5",
          file=sys.stderr)


def main():
    h32 = design()
    report(h32)
    lines = []
    for i in range(0, TAPS, 4):
        lines.append("    " + " ".join(f"{float(v):.9g}f," for v in h32[i:i + 4]))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
