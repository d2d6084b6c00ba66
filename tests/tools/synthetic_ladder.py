#!/usr/bin/env python3
"""A synthetic temperature-programmed run with its true peak table, for
measuring the marking where no reported table exists (fast converters).

Writes TRACE.csv (minutes,mV) and TRACE.peaks.csv in the form of the real
traces of tests/data/realdata, so that marking_eval.py compares the marking
with the true areas. The run: 40 min at RATE points per second, up to 83
exponentially modified Gaussian peaks (width at half height 0.025 min,
tailing τ = 0.4 σ), 3.5 to 30 widths apart, heights log-uniform from
SNR_MIN to 2000 times the noise; white noise of 0.02 mV, a slow wander of
the baseline and column bleed rising over the last 12 minutes.

    tests/tools/synthetic_ladder.py SEED RATE OUT.csv [SNR_MIN]
"""

import math
import random
import sys

NOISE = 0.02  # mV
FWHM = 0.025  # min
RUN = 40.0  # min


def emg(x, mu, s, tau):
    """Exponentially modified Gaussian of unit area at x."""
    z = (mu - x) / s + s / tau
    if z > 30:
        return 0.0
    return (0.5 / tau) * math.exp((mu - x) / tau + s * s / (2 * tau * tau)) * math.erfc(
        z / math.sqrt(2))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    seed, rate, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    snr_min = float(sys.argv[4]) if len(sys.argv) > 4 else 15
    rng = random.Random(seed)
    dt = 1 / rate / 60
    n = int(RUN / dt)
    s = FWHM / 2.3548
    tau = 0.4 * s
    y = [0.0] * n
    truth = []
    t = 2.0
    while len(truth) < 83:
        t += rng.uniform(3.5 * FWHM, 30 * FWHM)
        if t > RUN - 2:
            break
        h = 10 ** rng.uniform(math.log10(snr_min * NOISE), math.log10(2000 * NOISE))
        grid = [t + (k - 200) * s / 50 for k in range(800)]
        apex = max(grid, key=lambda x: emg(x, t, s, tau))
        scale = h / emg(apex, t, s, tau)
        for i in range(max(0, int((t - 6 * s) / dt)), min(n, int((t + 12 * tau + 6 * s) / dt))):
            y[i] += scale * emg(i * dt, t, s, tau)
        # Area in mV x s, as the reported tables give it.
        truth.append((apex, scale * 60, h, t - 3 * s, t + 3 * s + 5 * tau))
    wander = 0.0
    for i in range(n):
        ti = i * dt
        wander = 0.999 * wander + rng.gauss(0, NOISE * 0.05)
        bleed = 0 if ti < RUN - 12 else 30 * NOISE * (math.exp((ti - RUN + 12) / 6) - 1)
        y[i] += 5 + bleed + wander + rng.gauss(0, NOISE)
    with open(out, "w", encoding="utf-8") as f:
        f.write(f"# origin: tests/tools/synthetic_ladder.py {seed} {rate:g} (synthetic)\n")
        f.write("minutes,mV\n")
        for i in range(n):
            f.write(f"{i * dt:.7f},{y[i]:.6f}\n")
    with open(out[:-4] + ".peaks.csv", "w", encoding="utf-8") as f:
        f.write("# the true peaks; area unit: mV x s\n")
        f.write("rt_min,area,height,start_min,end_min,name\n")
        for apex, area, h, start, end in truth:
            f.write(f'{apex:.5f},{area:.6g},{h:.6g},{start:.5f},{end:.5f},""\n')
    print(f"{len(truth)} peaks, {n} samples", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
