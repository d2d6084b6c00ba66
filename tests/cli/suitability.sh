#!/usr/bin/env bash
# System suitability from the command line: exponentially modified Gaussian
# peaks written by numpy, imported and marked, whose figures (widths, plates,
# symmetry, b/a, resolution, base width) equal a direct numerical computation
# on the same samples within 1 %; limits written into a method, the method
# still read by a reader that knows only the instrument blocks; the
# statistics of two injections passing and failing exactly the component
# that breaks a limit (exit code 1), and the report's new section.
set -euo pipefail
source "$(dirname "$0")/lib/home.bash"
# "! command" does not stop a script under set -e: what must not be found
# goes through absent.
absent() {  # absent PATTERN FILE
    if grep -q "$1" "$2"; then
        echo "found \"$1\" in $2, which must not hold it" >&2
        exit 1
    fi
}

# Two tailing peaks (sigma 0.02 min, tau 0.015 and 0.03 min) on a sloping
# baseline, 0.002 min a sample, no noise.
/usr/bin/python3 - "$home/emg.csv" <<'PY'
import math, sys
import numpy as np
t = np.arange(0, 6.0 + 1e-9, 0.002)
def emg(t, mu, sigma, tau, area):
    z = (sigma / tau - (t - mu) / sigma) / math.sqrt(2)
    erfc = np.array([math.erfc(v) for v in z])
    return area / (2 * tau) * np.exp(sigma**2 / (2 * tau**2) - (t - mu) / tau) * erfc
y = 1.0 + 0.1 * t + emg(t, 2.5, 0.02, 0.015, 2.0) + emg(t, 2.8, 0.02, 0.03, 1.5)
with open(sys.argv[1], "w") as f:
    f.write("Время, мин;Сигнал, мВ\n")
    for a, b in zip(t, y):
        f.write("%.4f;%.6f\n" % (a, b))
PY
expect_rc 0 "$cli" import "$home/emg.csv" --out "$home"
expect_rc 0 "$cli" mark "$home/emg.stg" --auto --save --json
cp "$home/out.txt" "$home/mark.json"
/usr/bin/python3 - "$home/emg.csv" "$home/mark.json" <<'PY'
import json, sys
import numpy as np
rows = np.loadtxt(sys.argv[1], delimiter=";", skiprows=1)
y = rows[:, 1].astype(np.float32).astype(np.float64)
t0, dt = rows[0, 0], (rows[-1, 0] - rows[0, 0]) / (len(rows) - 1)
t = t0 + dt * np.arange(len(y))
peaks = json.load(open(sys.argv[2]))["peaks"]
assert len(peaks) == 2, peaks

def figures(p):
    a, b = p["startTime"], p["endTime"]
    base = p["baselineAtStart"] + (t - a) * (p["baselineAtEnd"] - p["baselineAtStart"]) / (b - a)
    s = y - base
    inside = np.where((t >= a) & (t <= b))[0]
    top = inside[np.argmax(s[inside])]
    h = s[top - 1:top + 2]
    d = 0.5 * (h[0] - h[2]) / (h[0] - 2 * h[1] + h[2])
    H = h[1] - 0.25 * (h[0] - h[2]) * d
    tR = t[top] + d * dt
    def cross(level, side):
        i = top
        while s[i + side] > level:
            i += side
        j = i + side
        return t[i] + side * (s[i] - level) / (s[i] - s[j]) * dt
    w = {f: cross(f * H, 1) - cross(f * H, -1) for f in (0.5, 0.1, 0.05)}
    g = np.gradient(s, dt)
    lo, hi = cross(0.05 * H, -1), cross(0.05 * H, 1)
    rise = [i for i in range(len(s)) if lo <= t[i] <= tR]
    fall = [i for i in range(len(s)) if tR <= t[i] <= hi]
    il = max(rise, key=lambda i: g[i]); ir = min(fall, key=lambda i: g[i])
    wb = (t[ir] - s[ir] / g[ir]) - (t[il] - s[il] / g[il])
    return {"tR": tR, "widthHalf": w[0.5], "width10": w[0.1], "width5": w[0.05],
            "plates": 5.54 * (tR / w[0.5]) ** 2,
            "symmetryFactor": w[0.05] / (2 * (tR - cross(0.05 * H, -1))),
            "asymmetry10": (cross(0.1 * H, 1) - tR) / (tR - cross(0.1 * H, -1)),
            "widthBase": wb}

ref = [figures(p) for p in peaks]
ref[1]["resolution"] = 1.18 * (ref[1]["tR"] - ref[0]["tR"]) / (ref[0]["widthHalf"] + ref[1]["widthHalf"])
for p, r in zip(peaks, ref):
    f = p["figures"]
    for key, want in r.items():
        if key == "tR":
            continue
        got = f[key]
        assert got is not None, (key, f)
        assert abs(got - want) <= 0.01 * abs(want), (key, got, want)
    assert f["symmetryFactor"] > 1.1, f  # they do tail
    # No dead time, no column length, no noise: those are absent, not invented.
    for key in ("retentionFactor", "selectivity", "platesPerMetre", "signalToNoise"):
        assert f[key] is None, (key, f)
assert peaks[0]["figures"]["resolution"] is None
PY
# The same figures on the saved file, and the table for the terminal.
expect_rc 0 "$cli" info "$home/emg.stg" --json
/usr/bin/python3 -c '
import json, sys
a = json.load(open(sys.argv[1]))["peaks"]; b = json.load(open(sys.argv[2]))["peaks"]
assert [x["figures"]["plates"] for x in a] == [x["figures"]["plates"] for x in b]' \
    "$home/out.txt" "$home/mark.json"
expect_rc 0 "$cli" info "$home/emg.stg"
grep -q "Пригодность системы" "$home/out.txt"
grep -q "Wосн" "$home/out.txt"

# Limits in the demo method: two equal injections meet them.
expect_rc 0 "$cli" demo --folder "$home/a"
expect_rc 0 "$cli" demo --folder "$home/b"
expect_rc 0 "$cli" method limits "Демо" "Метан" --plates 100 --symmetry 2 --rsd-area 1 \
    --rsd-time 1
expect_rc 0 "$cli" method limits "Демо" "Этан" --resolution 1 --signal-to-noise 3
grep -q "симметрия As" "$home/out.txt"
expect_rc 2 "$cli" method limits "Демо" "Этан" --plates много
expect_rc 0 "$cli" method show "$home/Methods/Демо.mtd" --json
/usr/bin/python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))["suitability"]["limits"]
assert [l["component"] for l in s] == ["Метан", "Этан"], s
assert s[0]["plates"] == 100 and "resolution" not in s[0], s' "$home/out.txt"
expect_rc 0 "$cli" stats "$home/a/demo.stg" "$home/b/demo.stg" --json
/usr/bin/python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))["suitability"]
assert s["method"] == "Демо" and s["pass"], s
assert len(s["lines"]) == 6 and all(l["pass"] for l in s["lines"]), s' "$home/out.txt"

# A limit that ethane cannot meet fails ethane alone, and the exit code says so.
expect_rc 0 "$cli" method limits "Демо" "Этан" --plates 1e9
expect_rc 1 "$cli" stats "$home/a/demo.stg" "$home/b/demo.stg"
grep -q "пригодность системы не подтверждена: 1 из 7" "$home/err.txt"
grep -q "! Этан: число тарелок N ≥ 1000000000" "$home/out.txt"
absent "! Метан" "$home/out.txt"
grep -q "Система НЕ пригодна" "$home/out.txt"

# The chromatogram report holds the section, every marker filled (the
# report reads the chromatogram's method, as the desktop program does). A
# build without the desktop program (the sanitizer build) draws no report
# and says so.
reports=1
if ! "$cli" report "$home/a/demo.stg" --out "$home/r.rtf" >/dev/null 2>"$home/err.txt"; then
    grep -q "только сборка с окнами" "$home/err.txt"
    reports=0
fi
[[ $reports == 0 ]] || {
absent "__" "$home/r.rtf"
/usr/bin/python3 - "$home/r.rtf" <<'PY'
import re, sys
raw = open(sys.argv[1], encoding="latin-1").read()
text = re.sub(r"\\u(\d+)\\'[0-9a-f]{2}", lambda m: chr(int(m.group(1))), raw)
assert "Пригодность системы" in text, "no suitability section"
assert "Метод расчёта" in text, "the chromatogram's method was not read"
assert "не соответствует: N, тарелок" in text, "ethane's failing plates not shown"
assert text.count("соответствует") >= 2, text.count("соответствует")
PY
}

# Without limits the section is gone and stats behaves as before.
expect_rc 0 "$cli" method limits "Демо" "Метан" --remove
expect_rc 0 "$cli" method limits "Демо" "Этан" --remove
expect_rc 0 "$cli" stats "$home/a/demo.stg" "$home/b/demo.stg"
absent "Пригодность системы" "$home/out.txt"
[[ $reports == 0 ]] || {
expect_rc 0 "$cli" report "$home/a/demo.stg" --out "$home/r2.rtf"
/usr/bin/python3 - "$home/r2.rtf" <<'PY'
import re, sys
raw = open(sys.argv[1], encoding="latin-1").read()
text = re.sub(r"\\u(\d+)\\'[0-9a-f]{2}", lambda m: chr(int(m.group(1))), raw)
assert "Пригодность системы" not in text and "Метод расчёта" in text
PY
}
expect_rc 0 "$cli" method limits "Демо"
grep -q "пределов пригодности нет" "$home/out.txt"
