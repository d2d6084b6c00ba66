#!/usr/bin/python3
"""Automatic marking of real chromatograms against the peak tables their own
software reported.

For each trace, zelmora-cli imports it, proposes marking parameters from the
trace (`mark --auto`, or the program's defaults with --defaults) and marks
it; the marked peaks are matched to the reported ones and the tool prints,
per trace: reported, found, extra peaks, the median and worst relative
deviation of the found peaks' areas from the reported areas, and the
proposed parameters.

  marking_eval.py --cli ZELMORA-CLI [--defaults] [--check] [--markdown]
                  [--notes FILE] TRACE...

TRACE is a "<name>.csv" trace (minutes,<unit>) with "<name>.peaks.csv" beside
it (rt_min,area,height,start_min,end_min,name; areas in the trace's unit x s),
or an AIA/ANDI ".cdf" file with a peak table (its own retention and area
units).

Matching: a reported peak is found when a marked peak's apex lies within
max(1.5 samples, a quarter of the reported peak's base width) of the
reported time; each marked peak serves one reported peak, nearest pairs
first. Marked peaks that serve none are extra, except before the start of
the reported part of the run given in the notes.

--notes FILE: lines "NAME key=value ..." with what the origin of a trace
tells the comparison: `extras=uncounted` (the reported table is not
exhaustive), `areas=uncounted` (the file does not say in what unit its
areas are), `from=MIN` (the originating method excluded the run before
MIN), `goal=recall,extra,median` (what --check demands of that trace when
it differs from the general goal, with the reason after a '#').

--check: exit 1 when a trace misses its goal (recall >= 0.90, extra <= 0.15
of the reported count, median area deviation <= 0.03, unless the notes give
another).
"""
import argparse
import csv
import json
import os
import statistics
import subprocess
import sys
import tempfile

GOAL = (0.90, 0.15, 0.03)


def read_notes(path):
    notes = {}
    if not path:
        return notes
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, *pairs = line.split()
            notes[name] = dict(p.split("=", 1) for p in pairs)
    return notes


def unit_factor(unit):
    """The factor from a CSV trace's unit to the imported samples (mV where
    the unit is a voltage, the numbers as they are otherwise)."""
    u = unit.strip().replace("µ", "u").replace("мк", "u")
    digits = ""
    while u and (u[0].isdigit() or u[0] == "."):
        digits += u[0]
        u = u[1:]
    step = float(digits) if digits else 1.0
    u = u.strip()
    scale = {"uV": 1e-3, "mV": 1.0, "V": 1e3}.get(u, 1.0)
    return step * scale


def reference_csv(trace):
    base = trace[:-4]
    with open(trace, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                unit = line.strip().split(",", 1)[1]
                break
    k = unit_factor(unit)
    peaks = []
    with open(base + ".peaks.csv", encoding="utf-8") as f:
        rows = csv.reader(l for l in f if not l.startswith("#"))
        next(rows)
        for r in rows:
            start = float(r[3]) if r[3] else None
            end = float(r[4]) if r[4] else None
            # Areas: unit x s in the table, mV x min (or unit x min) here.
            peaks.append({"rt": float(r[0]), "area": float(r[1]) * k / 60,
                          "start": start, "end": end, "name": r[5]})
    return peaks


def reference_aia(trace):
    import netCDF4
    d = netCDF4.Dataset(trace)
    unit = getattr(d, "detector_unit", "")
    k = unit_factor(unit)
    ret_unit = getattr(d, "retention_unit", "seconds").lower()
    per_min = 1.0 if "min" in ret_unit else 1 / 60
    rt = d["peak_retention_time"][:]
    area = d["peak_area"][:]
    starts = d["peak_start_time"][:] if "peak_start_time" in d.variables else None
    ends = d["peak_end_time"][:] if "peak_end_time" in d.variables else None
    peaks = []
    for i in range(len(rt)):
        s = float(starts[i]) * per_min if starts is not None else None
        e = float(ends[i]) * per_min if ends is not None else None
        peaks.append({"rt": float(rt[i]) * per_min, "area": float(area[i]) * k / 60,
                      "start": s, "end": e, "name": ""})
    return peaks


def slower(trace, k, work):
    """The CSV trace as a converter with a k times longer step records it:
    each new sample the mean of k (the same integral, peaks k times fewer
    samples wide), at the middle of their times."""
    head, t, y = [], [], []
    with open(trace, encoding="utf-8") as f:
        for line in f:
            try:
                a, b = line.split(",")[:2]
                t.append(float(a))
                y.append(float(b))
            except ValueError:
                head.append(line)  # origin notes and the column header
    out = os.path.join(work, os.path.basename(trace))
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(head)
        for i in range(0, len(y) - k + 1, k):
            f.write(f"{sum(t[i:i + k]) / k:.7f},{sum(y[i:i + k]) / k:.6f}\n")
    return out


def mark(cli, trace, defaults, work):
    env = dict(os.environ, ZELMORA_HOME=os.path.join(work, "home"))
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    r = subprocess.run([cli, "import", trace, "--out", out, "--force", "--json"],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"import {trace}: {r.stderr.strip()}")
    imported = json.loads(r.stdout)[0]
    stg = imported["output"]
    args = [cli, "mark", stg, "--json"] + ([] if defaults else ["--auto"])
    r = subprocess.run(args, capture_output=True, text=True, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"mark {trace}: {r.stderr.strip()}")
    return json.loads(r.stdout), imported


def evaluate(reference, marked, dt, note):
    found = marked["peaks"]
    pairs = []
    for i, ref in enumerate(reference):
        width = (ref["end"] - ref["start"]) if ref["start"] is not None and ref["end"] else 0
        tol = max(1.5 * dt, 0.25 * width)
        for j, p in enumerate(found):
            d = abs(p["apexTime"] - ref["rt"])
            if d <= tol:
                pairs.append((d, i, j))
    pairs.sort()
    used_ref, used_found, deviations = set(), set(), []
    for d, i, j in pairs:
        if i in used_ref or j in used_found:
            continue
        used_ref.add(i)
        used_found.add(j)
        a = reference[i]["area"]
        if a != 0:
            deviations.append(abs(found[j]["area"] - a) / abs(a))
    if note.get("areas") == "uncounted":
        deviations = []
    start = float(note.get("from", "-1e300"))
    extra = None
    if note.get("extras") != "uncounted":
        extra = sum(1 for j, p in enumerate(found)
                    if j not in used_found and p["apexTime"] >= start)
    return {
        "reference": len(reference),
        "found": len(used_ref),
        "extra": extra,
        "median": statistics.median(deviations) if deviations else None,
        "worst": max(deviations) if deviations else None,
    }


def pct(v):
    return "-" if v is None else f"{100 * v:.1f} %"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--defaults", action="store_true",
                    help="mark with the program's default parameters, not the proposal")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--notes")
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--slower", type=int, default=1,
                    help="mark CSV traces averaged over this many samples (a slower rate)")
    ap.add_argument("traces", nargs="+")
    a = ap.parse_args()
    notes = read_notes(a.notes)
    rows, failed = [], []
    with tempfile.TemporaryDirectory() as work:
        for trace in a.traces:
            name = os.path.basename(trace)
            name = name[:-4] if name.lower().endswith((".csv", ".cdf")) else name
            note = notes.get(name, {})
            ref = reference_aia(trace) if trace.lower().endswith(".cdf") else reference_csv(trace)
            source = slower(trace, a.slower, work) if a.slower > 1 else trace
            marked, info = mark(a.cli, source, a.defaults, work)
            dt = info.get("dt", 0)
            e = evaluate(ref, marked, dt, note)
            e["name"] = name
            e["rate"] = 1 / (dt * 60) if dt else 0
            e["proposal"] = marked.get("proposal")
            goal = tuple(float(x) for x in note["goal"].split(",")) if "goal" in note else GOAL
            recall = e["found"] / e["reference"] if e["reference"] else 1
            ok = recall >= goal[0] - 1e-9
            if e["extra"] is not None:
                ok &= e["extra"] <= goal[1] * e["reference"] + 1e-9
            if e["median"] is not None:
                ok &= e["median"] <= goal[2] + 1e-9
            e["ok"] = ok
            if not ok:
                failed.append(name)
            rows.append(e)
    if a.json:
        print(json.dumps(rows, indent=1))
    else:
        sep = "|" if a.markdown else " "
        head = ["trace", "rate, Hz", "reference", "found", "extra", "median dev", "worst dev",
                "proposal"]
        if a.markdown:
            print("| " + " | ".join(head) + " |")
            print("|" + "---|" * len(head))
        for e in rows:
            p = e["proposal"]
            prop = "-" if not p else (
                f"W {p['Width']:.3g} D {p['WidthDoublingTime']:.3g} H {p['MinHeight']:.3g} "
                f"A {p['MinArea']:.3g} MW {p['MaxWidth']:.3g}"
                + (f" CB {p['MaxCommonBaselineDistance']:.3g}"
                   if "MaxCommonBaselineDistance" in p else ""))
            cells = [e["name"], f"{e['rate']:.3g}", str(e["reference"]), str(e["found"]),
                     "-" if e["extra"] is None else str(e["extra"]), pct(e["median"]),
                     pct(e["worst"]), prop]
            if a.markdown:
                print("| " + " | ".join(cells) + " |")
            else:
                print(f"{cells[0]:34} {cells[1]:>6} {cells[2]:>4} {cells[3]:>4} {cells[4]:>4} "
                      f"{cells[5]:>8} {cells[6]:>8}  {cells[7]}"
                      + ("" if e["ok"] else "  (below its goal)"))
    if a.check and failed:
        print("below the goal: " + ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
