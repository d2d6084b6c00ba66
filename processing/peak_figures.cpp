#include "processing/peak_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app/text.h"
#include "processing/signal_helpers.h"

namespace zelmora {

namespace {

using F = PeakFigure;

constexpr PeakFigureInfo kInfos[kPeakFigureCount] = {
    {F::Plates, "plates", "N, тарелок", "__Plates", "%.0f"},
    {F::PlatesPerMetre, "platesPerMetre", "N на метр", "__PlatesPerMetre", "%.0f"},
    {F::SymmetryFactor, "symmetryFactor", "Симметрия As", "__Symmetry", "%.2f"},
    {F::Asymmetry10, "asymmetry10", "Асимметрия b/a", "__Asymmetry10", "%.2f"},
    {F::Resolution, "resolution", "Разрешение Rs", "__Resolution", "%.2f"},
    {F::RetentionFactor, "retentionFactor", "Коэфф. удерживания k", "__RetentionFactor", "%.3f"},
    {F::Selectivity, "selectivity", "Селективность α", "__Selectivity", "%.3f"},
    {F::SignalToNoise, "signalToNoise", "Сигнал/шум", "__SignalToNoise", "%.1f"},
    {F::WidthHalf, "widthHalf", "Ширина 50 %, мин", "__WidthHalf", "%.4f"},
    {F::Width10, "width10", "Ширина 10 %, мин", "__Width10", "%.4f"},
    {F::Width5, "width5", "Ширина 5 %, мин", "__Width5", "%.4f"},
    {F::WidthBase, "widthBase", "Ширина у основания, мин", "__WidthBase", "%.4f"},
};

// Where one flank of a peak crosses the levels, walking outwards from the top.
struct Flank {
    std::optional<double> at50, at10, at5;  // crossing times
    std::int64_t steepest = -1;             // sample of the steepest fall, -1 for none
};

// The trace above one peak's baseline, positive for a peak of either sign.
class PeakShape {
  public:
    PeakShape(const Signal& s, const Peak& p) : signal_(s), peak_(p), dt_(s.dt) {
        const double slope = p.endTime > p.startTime
                                 ? (p.baselineAtEnd - p.baselineAtStart) / (p.endTime - p.startTime)
                                 : 0.0;
        // The baseline at sample i is base0_ + i * perSample_.
        perSample_ = slope * dt_;
        base0_ = p.baselineAtStart + (s.t0 - p.startTime) * slope;
    }
    void setSign(double sign) { sign_ = sign; }
    double time(std::int64_t i) const { return signal_.t0 + static_cast<double>(i) * dt_; }
    double above(std::int64_t i) const {
        const double b = base0_ + static_cast<double>(i) * perSample_;
        return sign_ * (static_cast<double>(signal_.samples[static_cast<std::size_t>(i)]) - b);
    }
    // At the peak's start (left) or end, from the interpolated trace.
    double aboveAtBound(bool left) const {
        const double t = left ? peak_.startTime : peak_.endTime;
        const double b = left ? peak_.baselineAtStart : peak_.baselineAtEnd;
        return sign_ * (SignalValueAt(signal_, t) - b);
    }
    double dt() const { return dt_; }

  private:
    const Signal& signal_;
    const Peak& peak_;
    double dt_ = 1, sign_ = 1, base0_ = 0, perSample_ = 0;
};

// The slope (mV/min, of s) and value of a least-squares line over samples
// c-k..c+k, kept within [lo, hi].
std::pair<double, double> localLine(const PeakShape& s, std::int64_t c, std::int64_t k,
                                    std::int64_t lo, std::int64_t hi) {
    const std::int64_t a = std::max(lo, c - k), b = std::min(hi, c + k);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(b - a + 1);
    for (std::int64_t i = a; i <= b; ++i) {
        const double x = static_cast<double>(i - c);
        const double y = s.above(i);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    if (d <= 0)
        return {0.0, sy / n};
    const double m = (n * sxy - sx * sy) / d;  // per sample
    return {m / s.dt(), (sy - m * sx) / n};
}

// Walks one flank from the top sample (dir -1 left, +1 right) down to 5 % of
// the height, over the samples up to `last` and then to the peak's bound at
// `tBound`.
Flank walkFlank(const PeakShape& s, std::int64_t top, int dir, std::int64_t last, double tBound,
                double height) {
    Flank f;
    const double levels[3] = {0.5 * height, 0.1 * height, 0.05 * height};
    std::optional<double>* out[3] = {&f.at50, &f.at10, &f.at5};
    int next = 0;
    double prevValue = s.above(top), beforePrevValue = prevValue;
    std::int64_t prev = top;
    double steepest = 0;
    std::int64_t steepAt = -1;
    for (std::int64_t i = top + dir; dir < 0 ? i >= last : i <= last; i += dir) {
        const double v = s.above(i);
        // The central difference at the sample before this one.
        if (prev != top && beforePrevValue - v > steepest) {
            steepest = beforePrevValue - v;
            steepAt = prev;
        }
        while (next < 3 && v <= levels[next]) {
            const double frac = (prevValue - levels[next]) / (prevValue - v);
            *out[next] = s.time(prev) + dir * frac * s.dt();
            ++next;
        }
        beforePrevValue = prevValue;
        prevValue = v;
        prev = i;
        if (next == 3)
            break;
    }
    if (next < 3) {
        // Between the last sample and the peak's bound.
        const double v = s.aboveAtBound(dir < 0);
        const double tPrev = s.time(prev);
        while (next < 3 && v <= levels[next] && prevValue > v) {
            const double frac = (prevValue - levels[next]) / (prevValue - v);
            *out[next] = tPrev + frac * (tBound - tPrev);
            ++next;
        }
    }
    // A steepest point at the end of the walk is the bound's, not a flank's
    // inflection.
    if (steepAt >= 0 && steepAt != prev - dir && f.at50)
        f.steepest = steepAt;
    return f;
}

// The range of y[a..b] about its least-squares straight line: the noise
// without the drift.
double detrendedRange(const float* y, std::int64_t a, std::int64_t b) {
    const double n = static_cast<double>(b - a + 1);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::int64_t i = a; i <= b; ++i) {
        const double x = static_cast<double>(i - a);
        sx += x;
        sy += y[i];
        sxx += x * x;
        sxy += x * y[i];
    }
    const double d = n * sxx - sx * sx;
    const double slope = d > 0 ? (n * sxy - sx * sy) / d : 0.0;
    double lo = INFINITY, hi = -INFINITY;
    for (std::int64_t i = a; i <= b; ++i) {
        const double r = y[i] - slope * static_cast<double>(i - a);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return hi - lo;
}

// The stretches of the trace outside every peak, and in them the quietest
// window of a given length: up to 64 candidate windows, spread evenly over
// all the places a window fits (every half window along each stretch), each
// weighed by its range about its own straight line. No pass over the whole
// trace is needed: the stretches follow from the peaks' ranges.
class BaselineNoise {
  public:
    struct Window {
        NoiseSource source = NoiseSource::None;
        double range = 0;
        double level = 0;           // the largest |y| in the window, mV
        double start = 0, end = 0;  // min
    };

    BaselineNoise(const Signal& s, const PeakTable& table) : signal_(s) {
        const std::int64_t n = static_cast<std::int64_t>(s.size());
        std::vector<std::pair<std::int64_t, std::int64_t>> taken;
        taken.reserve(table.size());
        for (const Peak& p : table.peaks)
            taken.emplace_back(ClampIndex(std::floor((p.startTime - s.t0) / s.dt), 0, n - 1),
                               ClampIndex(std::ceil((p.endTime - s.t0) / s.dt), 0, n - 1));
        // Peaks come in apex order; their ranges nearly so.
        if (!std::is_sorted(taken.begin(), taken.end()))
            std::sort(taken.begin(), taken.end());
        std::int64_t next = 0;  // the first sample not yet covered
        for (const auto& [a, e] : taken) {
            if (a > next)
                runs_.emplace_back(next, a - 1);
            next = std::max(next, e + 1);
        }
        if (next < n)
            runs_.emplace_back(next, n - 1);
    }

    // The quietest window of at least `samples` samples (20 W0.5); failing
    // that the longest peak-free stretch of at least a quarter of it. Window
    // lengths are rounded up to one of 16 steps per doubling, so that peaks
    // of nearly equal width share one search.
    const Window& quietest(double samples) {
        std::int64_t k = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::ceil(samples)));
        const std::int64_t step = std::max<std::int64_t>(1, k / 16);
        k = (k + step - 1) / step * step;
        auto it = cache_.find(k);
        if (it != cache_.end())
            return it->second;
        return cache_.emplace(k, search(k)).first->second;
    }

  private:
    Window window(NoiseSource src, std::int64_t a, std::int64_t e) const {
        Window w;
        w.source = src;
        w.range = detrendedRange(signal_.samples.data(), a, e);
        for (std::int64_t i = a; i <= e; ++i)
            w.level = std::max(
                w.level,
                std::fabs(static_cast<double>(signal_.samples[static_cast<std::size_t>(i)])));
        w.start = signal_.timeAt(static_cast<double>(a));
        w.end = signal_.timeAt(static_cast<double>(e));
        return w;
    }

    Window search(std::int64_t k) const {
        constexpr std::int64_t kCandidates = 64;
        const std::int64_t stride = std::max<std::int64_t>(1, k / 2);
        // How many windows fit, to spread the candidates over them.
        std::int64_t fitting = 0;
        std::size_t longest = runs_.size();
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const std::int64_t length = runs_[r].second - runs_[r].first + 1;
            if (length >= k)
                fitting += (length - k) / stride + 1;
            if (longest == runs_.size() ||
                length > runs_[longest].second - runs_[longest].first + 1)
                longest = r;
        }
        if (fitting > 0) {
            const std::int64_t every = std::max<std::int64_t>(1, fitting / kCandidates);
            double best = INFINITY;
            std::int64_t bestAt = -1, index = 0;
            for (const auto& [a, e] : runs_) {
                for (std::int64_t from = a; from + k - 1 <= e; from += stride, ++index) {
                    if (index % every != 0)
                        continue;
                    const double r = detrendedRange(signal_.samples.data(), from, from + k - 1);
                    if (r < best) {
                        best = r;
                        bestAt = from;
                    }
                }
            }
            return window(NoiseSource::Baseline, bestAt, bestAt + k - 1);
        }
        if (longest < runs_.size()) {
            const auto [a, e] = runs_[longest];
            if ((e - a + 1) * 4 >= k && e > a)
                return window(NoiseSource::ShortBaseline, a, e);
        }
        return {};
    }

    const Signal& signal_;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs_;  // first, last sample
    std::map<std::int64_t, Window> cache_;
};

// The noise of the blank over `samples` samples centred on t, about its
// straight line; nullopt when less than a quarter of that lies on the blank.
std::optional<BaselineNoise::Window> blankWindow(const Signal& blank, double t, double samples) {
    const std::int64_t n = static_cast<std::int64_t>(blank.size());
    if (n < 2 || !HasTimeBase(blank))
        return std::nullopt;
    const double centre = (t - blank.t0) / blank.dt;
    const std::int64_t a = ClampIndex(std::floor(centre - samples / 2), 0, n - 1);
    const std::int64_t e = ClampIndex(std::ceil(centre + samples / 2), 0, n - 1);
    if (static_cast<double>(e - a + 1) * 4 < samples || e <= a)
        return std::nullopt;
    BaselineNoise::Window w;
    w.source = NoiseSource::Blank;
    w.range = detrendedRange(blank.samples.data(), a, e);
    for (std::int64_t i = a; i <= e; ++i)
        w.level = std::max(
            w.level, std::fabs(static_cast<double>(blank.samples[static_cast<std::size_t>(i)])));
    w.start = blank.timeAt(static_cast<double>(a));
    w.end = blank.timeAt(static_cast<double>(e));
    return w;
}

// Asks the processor for the samples of a peak's range (up to 64 cache lines).
void prefetchRange(const Signal& s, const Peak& p) {
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    const std::int64_t a = ClampIndex((p.startTime - s.t0) / s.dt, 0, n - 1);
    const std::int64_t e = ClampIndex((p.endTime - s.t0) / s.dt, 0, n - 1);
    const std::int64_t lineSamples = 64 / static_cast<std::int64_t>(sizeof(float));
    const std::int64_t last = std::min(e, a + 64 * lineSamples);
    for (std::int64_t i = a; i <= last; i += lineSamples)
        __builtin_prefetch(s.samples.data() + i);
}

// Three or more equal samples at the top: the detector's range cut it.
bool flatTop(const Signal& s, std::int64_t top) {
    const std::int64_t n = static_cast<std::int64_t>(s.size());
    const float v = s.samples[static_cast<std::size_t>(top)];
    std::int64_t a = top, b = top;
    while (a > 0 && s.samples[static_cast<std::size_t>(a - 1)] == v)
        --a;
    while (b + 1 < n && s.samples[static_cast<std::size_t>(b + 1)] == v)
        ++b;
    return b - a >= 2;
}

// The shape figures of one peak: tR, H, widths, N, As, b/a. False when the
// peak's shape cannot be measured.
bool measureShape(const Signal& sig, const Peak& p, PeakFigures& f) {
    const std::int64_t n = static_cast<std::int64_t>(sig.size());
    const double dt = sig.dt;
    // Both bounds inside the trace, with a sample beyond each: a baseline
    // on both sides.
    if (!(p.startTime > sig.t0) || !(p.endTime < sig.timeAt(static_cast<double>(n - 1))))
        return false;
    const std::int64_t i0 = ClampIndex(std::ceil((p.startTime - sig.t0) / dt), 0, n - 1);
    const std::int64_t i1 = ClampIndex(std::floor((p.endTime - sig.t0) / dt), 0, n - 1);
    if (i1 - i0 + 1 < 3)
        return false;
    PeakShape s(sig, p);
    std::int64_t top = ClampIndex(std::round((p.apexTime - sig.t0) / dt), i0, i1);
    s.setSign(s.above(top) >= 0 ? 1.0 : -1.0);
    while (top > i0 && s.above(top - 1) > s.above(top))
        --top;
    while (top < i1 && s.above(top + 1) > s.above(top))
        ++top;
    if (top == i0 || top == i1 || flatTop(sig, top))
        return false;
    const double a = s.above(top - 1), b = s.above(top), c = s.above(top + 1);
    const double den = a - 2 * b + c;
    double delta = den < 0 ? 0.5 * (a - c) / den : 0.0;
    delta = std::clamp(delta, -0.5, 0.5);
    const double height = b - 0.25 * (a - c) * delta;
    const double tR = s.time(top) + delta * dt;
    if (!(height > 0))
        return false;
    f.retentionTime = tR;
    f.height = height;

    const Flank left = walkFlank(s, top, -1, i0, p.startTime, height);
    const Flank right = walkFlank(s, top, +1, i1, p.endTime, height);
    auto width = [&](const std::optional<double>& l, const std::optional<double>& r) {
        return l && r ? std::optional<double>(*r - *l) : std::nullopt;
    };
    f[F::WidthHalf] = width(left.at50, right.at50);
    f[F::Width10] = width(left.at10, right.at10);
    f[F::Width5] = width(left.at5, right.at5);
    if (const auto& w = f[F::WidthHalf]; w && *w > 0) {
        if (tR > 0)
            f[F::Plates] = 5.54 * (tR / *w) * (tR / *w);
        if (left.steepest >= 0 && right.steepest >= 0) {
            const std::int64_t k =
                std::max<std::int64_t>(1, static_cast<std::int64_t>(*w / dt / 10.0));
            const auto [ml, vl] = localLine(s, left.steepest, k, i0, i1);
            const auto [mr, vr] = localLine(s, right.steepest, k, i0, i1);
            if (ml > 0 && mr < 0) {
                const double footL = s.time(left.steepest) - vl / ml;
                const double footR = s.time(right.steepest) - vr / mr;
                if (footR > footL)
                    f[F::WidthBase] = footR - footL;
            }
        }
    }
    if (f[F::Width5] && left.at5 && tR > *left.at5)
        f[F::SymmetryFactor] = *f[F::Width5] / (2.0 * (tR - *left.at5));
    if (left.at10 && right.at10 && tR > *left.at10)
        f[F::Asymmetry10] = (*right.at10 - tR) / (tR - *left.at10);
    return true;
}

}  // namespace

std::vector<PeakFigures> ComputePeakFigures(const PeakTable& table,
                                            const PeakFiguresOptions& options) {
    std::vector<PeakFigures> out(table.size());
    const Signal* sig = table.signal();
    if (sig == nullptr || sig->size() < 3 || !HasTimeBase(*sig))
        return out;
    bool anyHalfWidth = false;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Peak& p = table.peaks[k];
        PeakFigures& f = out[k];
        // The trace under the next peak is fetched while this one is
        // measured: the walks wait on memory more than they compute.
        if (k + 1 < table.size())
            prefetchRange(*sig, table.peaks[k + 1]);
        f.retentionTime = p.apexTime;
        f.height = p.height;
        if (measureShape(*sig, p, f) && f[F::WidthHalf])
            anyHalfWidth = true;
        if (const auto& n = f[F::Plates]; n && options.columnLengthM > 0)
            f[F::PlatesPerMetre] = *n / options.columnLengthM;
        const double t0 = options.deadTime;
        if (t0 > 0 && f.retentionTime >= t0)
            f[F::RetentionFactor] = (f.retentionTime - t0) / t0;
        if (k > 0) {
            const PeakFigures& prev = out[k - 1];
            const auto& w1 = prev[F::WidthHalf];
            const auto& w2 = f[F::WidthHalf];
            if (w1 && w2 && *w1 + *w2 > 0)
                f[F::Resolution] = 1.18 * (f.retentionTime - prev.retentionTime) / (*w1 + *w2);
            const auto& k1 = prev[F::RetentionFactor];
            const auto& k2 = f[F::RetentionFactor];
            if (k1 && k2 && *k1 > 0)
                f[F::Selectivity] = *k2 / *k1;
        }
    }
    // A figure that overflowed on a degenerate trace is one that cannot be had.
    for (PeakFigures& f : out)
        for (std::optional<double>& v : f.values)
            if (v && !std::isfinite(*v))
                v.reset();
    if (!anyHalfWidth)
        return out;

    std::optional<BaselineNoise> baseline;
    for (PeakFigures& f : out) {
        const auto& w = f[F::WidthHalf];
        if (!w)
            continue;
        BaselineNoise::Window window;
        const double samples = 20.0 * *w / sig->dt;
        if (options.blank != nullptr) {
            const double blankSamples = 20.0 * *w / options.blank->dt;
            if (auto b = blankWindow(*options.blank, f.retentionTime, blankSamples))
                window = *b;
        } else {
            if (!baseline)
                baseline.emplace(*sig, table);
            window = baseline->quietest(samples);
        }
        f.noiseSource = window.source;
        f.noise = window.range;
        f.noiseStart = window.start;
        f.noiseEnd = window.end;
        // Samples are single precision: a range within a few of its steps
        // at this level is no noise but rounding, and gives no S/N.
        const double resolution = 16 * std::numeric_limits<float>::epsilon() * window.level;
        if (window.source != NoiseSource::None && window.range > resolution &&
            std::isfinite(2.0 * f.height / window.range))
            f[F::SignalToNoise] = 2.0 * f.height / window.range;
    }
    return out;
}

const PeakFigureInfo& peakFigureInfo(PeakFigure f) {
    return kInfos[static_cast<int>(f)];
}

const PeakFigureInfo* peakFigureInfos() {
    return kInfos;
}

std::optional<PeakFigure> peakFigureByKey(const std::string& key) {
    for (const PeakFigureInfo& i : kInfos)
        if (key == i.key)
            return i.figure;
    return std::nullopt;
}

std::string peakFigureText(PeakFigure f, const std::optional<double>& value) {
    if (!value || !std::isfinite(*value))
        return "—";
    return text::format(peakFigureInfo(f).format, *value);
}

std::string noiseSourceText(NoiseSource s) {
    switch (s) {
        case NoiseSource::Blank:
            return "холостая хроматограмма";
        case NoiseSource::Baseline:
            return "самый спокойный участок базовой линии";
        case NoiseSource::ShortBaseline:
            return "самый длинный участок базовой линии (короче 20 ширин пика)";
        case NoiseSource::None:
            break;
    }
    return "шум не определён";
}

const char* noiseSourceKey(NoiseSource s) {
    switch (s) {
        case NoiseSource::Blank:
            return "blank";
        case NoiseSource::Baseline:
            return "baseline";
        case NoiseSource::ShortBaseline:
            return "shortBaseline";
        case NoiseSource::None:
            break;
    }
    return "none";
}

}  // namespace zelmora
