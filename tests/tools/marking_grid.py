#!/usr/bin/env python3
"""What setting the marking parameters by hand could reach on real
chromatograms, against the proposal.

Each trace is marked with the parameters `mark --auto` proposes and with
every combination of hand-set multiples of them (MinHeight with MinArea,
MinArea alone, Width, MaxCommonBaselineDistance; 0 there means no common
baselines), given to `zelmora-cli mark` as hand parameters. The marking is
matched to the reported table as in marking_eval.py. Printed: for each trace
the best hand setting, as an analyst who knew the reported table would
choose it, and over all traces the settings that meet the goal on the most
traces at once (one rule for every trace, as the proposal must be).

    tests/tools/marking_grid.py --cli build/release/cli/zelmora-cli \\
        --notes tests/data/realdata/marking_notes.txt TRACE...
"""

import argparse
import itertools
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import marking_eval as me  # noqa: E402

HEIGHTS = [0.5, 1, 1.5, 2, 3, 5, 10]
AREAS = [1, 5, 25]
WIDTHS = [0.5, 1, 2, 4]
COMMON = [0, 1, 2, 4]


def meets(r):
    """The goal: 90 % found, at most 15 % extra, median deviation 3 %."""
    return (r["found"] >= 0.9 * r["reference"]
            and (r["extra"] is None or r["extra"] <= 0.15 * r["reference"])
            and (r["median"] is None or r["median"] <= 0.03))


def rank(r):
    return (meets(r), r["found"], -(r["extra"] or 0), -(r["median"] or 0))


def run_mark(cli, stg, env, extra):
    r = subprocess.run([cli, "mark", stg, "--json", "--auto"] + extra,
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"mark {stg}: {r.stderr.strip()}")
    return json.loads(r.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--notes")
    ap.add_argument("traces", nargs="+")
    a = ap.parse_args()
    notes = me.read_notes(a.notes)
    grid = list(itertools.product(HEIGHTS, AREAS, WIDTHS, COMMON))
    meeting = {g: [] for g in grid}
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZELMORA_HOME=os.path.join(work, "home"))
        for trace in a.traces:
            name = os.path.basename(trace)
            name = name[:-4] if name.lower().endswith((".csv", ".cdf")) else name
            note = notes.get(name, {})
            ref = me.reference_aia(trace) if trace.lower().endswith(".cdf") else me.reference_csv(trace)
            proposed, info = me.mark(a.cli, trace, False, work)
            stg, dt, p = info["output"], info.get("dt", 0), proposed["proposal"]
            best = None
            for g in grid:
                h, ar, w, cb = g
                marked = run_mark(a.cli, stg, env, [
                    "--min-height", repr(h * p["MinHeight"]),
                    "--min-area", repr(h * ar * p["MinArea"]),
                    "--width", repr(w * p["Width"]),
                    "--common-baseline", repr(cb * p["MaxCommonBaselineDistance"])])
                r = me.evaluate(ref, marked, dt, note)
                if meets(r):
                    meeting[g].append(name)
                if best is None or rank(r) > rank(best[1]):
                    best = (g, r)
            own = me.evaluate(ref, proposed, dt, note)
            g, r = best
            print(f"{name:32s} proposal: {'meets' if meets(own) else 'misses'} "
                  f"({own['found']}/{own['reference']}, extra {own['extra']}, "
                  f"median {me.pct(own['median'])}); best by hand "
                  f"H×{g[0]} A×{g[1]} W×{g[2]} CB×{g[3]}: {'meets' if meets(r) else 'misses'} "
                  f"({r['found']}/{r['reference']}, extra {r['extra']}, median {me.pct(r['median'])})",
                  flush=True)
    ordered = sorted(grid, key=lambda g: len(meeting[g]), reverse=True)
    print(f"one setting for all {len(a.traces)} traces: the proposal (H×1 A×1 W×1 CB×1) "
          f"meets the goal on {len(meeting[(1, 1, 1, 1)])}: {', '.join(meeting[(1, 1, 1, 1)])}")
    top = len(meeting[ordered[0]])
    for g in ordered:
        if len(meeting[g]) < top:
            break
        print(f"  H×{g[0]} A×{g[1]} W×{g[2]} CB×{g[3]} meets it on {top}: {', '.join(meeting[g])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
