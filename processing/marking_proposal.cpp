#include "processing/marking_proposal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "processing/peak_detector.h"

namespace zelmora {

namespace {

// The constants of the rule (the header says why each has its value).
constexpr double kWidthPerFwhm = 1.0;          // Width = this × narrow FWHM
constexpr double kSignalToNoise = 10.0;        // MinHeight = this × noise
constexpr double kSurveySignalToNoise = 20.0;  // a clear peak's prominence
constexpr double kCommonBaselineWidths = 2.5;  // MaxCommonBaselineDistance in FWHM
constexpr double kNarrowQuantile = 0.25;       // the narrow peaks among the clear ones
constexpr double kMaxWidthWidths = 20.0;       // MaxWidth in FWHM of the widest peak
constexpr double kBaselineQuantile = 0.75;     // the typical noise between the peaks
constexpr double kGrowthRankCorrelation = 0.5;
constexpr std::size_t kGrowthPeaks = 8;
constexpr std::size_t kSurveySamples = 500'000;
constexpr std::size_t kSurveyBlocks = 20;
constexpr double kSmoothingWidths = 0.25;  // the running mean advised, in narrow FWHM

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// RMS about the straight line of least squares through y[0..len).
double stretchRms(const float* y, std::size_t len) {
    const double m = static_cast<double>(len);
    const double sx = m * (m - 1) / 2, sxx = (m - 1) * m * (2 * m - 1) / 6;
    const double den = m * sxx - sx * sx;
    double sy = 0, sxy = 0, syy = 0;
    const double y0 = y[0];
    for (std::size_t i = 0; i < len; ++i) {
        const double v = y[i] - y0;
        sy += v;
        sxy += static_cast<double>(i) * v;
        syy += v * v;
    }
    const double b = den != 0 ? (m * sxy - sx * sy) / den : 0;
    const double a = (sy - b * sx) / m;
    // Residual sum of squares of the fitted line.
    return std::sqrt(std::max(0.0, syy - a * sy - b * sxy) / m);
}

// Stretches whose RMS a long trace needs for its quantiles: 20000 evenly
// chosen ones tell them as well as all.
constexpr std::size_t kStretchesLooked = 20000;

// The same for the stretches of `len` samples of y, every one or, on a long
// trace, evenly chosen ones.
std::vector<double> stretchNoise(const std::vector<float>& y, std::size_t len) {
    const std::size_t count = y.size() / len;
    const std::size_t every = std::max<std::size_t>(1, count / kStretchesLooked);
    std::vector<double> rms;
    rms.reserve(count / every + 1);
    for (std::size_t k = 0; k < count; k += every)
        rms.push_back(stretchRms(y.data() + k * len, len));
    return rms;
}

// The expected ratio of the q-quantile of stretch RMS values to σ for white
// noise: the RMS of `len` samples about their fitted line is
// σ·sqrt(χ²(len - 2) / len); the χ² quantile by Wilson and Hilferty.
double rmsQuantileOfWhiteNoise(std::size_t len, double z) {
    const double k = std::max(1.0, static_cast<double>(len) - 2);
    const double c = 1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k));
    return std::sqrt(k * c * c * c / static_cast<double>(len));
}

// The baseline noise σ: the lower decile of the stretch RMS values, scaled
// by what that decile is for white noise, so that it estimates σ itself as
// long as a tenth of the trace is baseline.
double baselineNoise(const std::vector<float>& y, double dt, double stretch = 0.2) {
    const std::size_t n = y.size();
    std::size_t len = std::max<std::size_t>(16, static_cast<std::size_t>(stretch / dt));
    if (n / len < 8)
        len = std::max<std::size_t>(8, n / 8);
    const std::vector<double> rms = stretchNoise(y, len);
    constexpr double kLowerDecile = 0.10, kZ = -1.2816;
    return quantile(rms, kLowerDecile) / rmsQuantileOfWhiteNoise(len, kZ);
}

// The noise of the baseline between the peaks as the marking meets it: the
// upper quartile of the RMS of the stretches of `len` samples that keep
// clear of the tops in `busy` (tails, dips and kinks next to the peaks
// count), scaled as for white noise, so that it is σ again where the
// baseline is nothing but white noise. Where the quietest stretches are
// flat (a converter's step, a baseline the recording program held) and the
// disturbances lie beside the peaks, this is what keeps them from being
// marked; 0 when fewer than eight stretches are free of tops.
double baselineNoiseBetweenPeaks(const Signal& s,
                                 const std::vector<std::pair<double, double>>& busy,
                                 std::size_t len, std::size_t k = 1) {
    const std::vector<float>& y = s.samples;
    std::vector<double> rms;
    std::size_t next = 0;  // the first busy range that may touch the stretch
    std::vector<float> part(len);
    // A stretch of the trace averaged over k samples needs len + k - 1 of them.
    const std::size_t every = std::max<std::size_t>(1, y.size() / len / kStretchesLooked);
    for (std::size_t from = 0; from + len + k - 1 <= y.size(); from += len * every) {
        // The averaged point i stands for the samples from + i .. from + i + k - 1.
        const double a = s.timeAt(static_cast<double>(from));
        const double b = s.timeAt(static_cast<double>(from + len + k - 2));
        while (next < busy.size() && busy[next].second < a)
            ++next;
        bool free = true;
        for (std::size_t j = next; j < busy.size() && busy[j].first <= b; ++j)
            if (busy[j].second >= a) {
                free = false;
                break;
            }
        if (!free)
            continue;
        const float* p = y.data() + from;
        if (k == 1) {
            rms.push_back(stretchRms(p, len));
            continue;
        }
        double sum = 0;
        for (std::size_t i = 0; i + 1 < k; ++i)
            sum += p[i];
        for (std::size_t i = 0; i < len; ++i) {
            sum += p[i + k - 1];
            part[i] = static_cast<float>(sum / static_cast<double>(k));
            sum -= p[i];
        }
        rms.push_back(stretchRms(part.data(), len));
    }
    if (rms.size() < 8)
        return 0;
    // The upper quartile of χ: z = 0.6745.
    return quantile(rms, kBaselineQuantile) / rmsQuantileOfWhiteNoise(len, 0.6745);
}

// The step of the converter: the smallest difference between two samples
// that are not equal, when most differences are whole multiples of it (a
// trace of whole counts, or of µV written as mV); 0 otherwise.
double quantum(const std::vector<float>& y) {
    double step = HUGE_VAL;
    for (std::size_t i = 0; i + 1 < y.size(); ++i) {
        const double d = std::fabs(static_cast<double>(y[i + 1]) - y[i]);
        if (d > 0 && d < step)
            step = d;
    }
    if (!std::isfinite(step))
        return 0;
    std::size_t multiples = 0, counted = 0;
    for (std::size_t i = 0; i + 1 < y.size() && counted < 100000; ++i) {
        const double d = std::fabs(static_cast<double>(y[i + 1]) - y[i]) / step;
        if (d > 1e6)
            continue;
        ++counted;
        multiples += std::fabs(d - std::round(d)) < 0.01;
    }
    return counted > 0 && multiples > counted * 9 / 10 ? step : 0;
}

// The median of y[from, to), of at most 100000 evenly chosen samples.
double median(const std::vector<float>& y, std::size_t from, std::size_t to) {
    const std::size_t stride = std::max<std::size_t>(1, (to - from) / 100000);
    std::vector<double> v;
    v.reserve((to - from) / stride + 1);
    for (std::size_t i = from; i < to; i += stride)
        v.push_back(y[i]);
    return quantile(v, 0.5);
}

struct ClearPeak {
    double time;     // min
    double fwhm;     // min
    bool standsOut;  // rises at least half its height out of its deeper valley
};

// Local maxima of more than `threshold` prominence with their widths at half
// prominence. The walk to either side is bounded so that the survey stays
// linear on long records.
std::vector<ClearPeak> clearPeaks(const Signal& s, double threshold) {
    const std::vector<float>& y = s.samples;
    const std::size_t n = y.size();
    const std::size_t reach =
        std::clamp<std::size_t>(static_cast<std::size_t>(5.0 / s.dt), 50, 20000);
    std::vector<ClearPeak> out;
    for (std::size_t next = 1; next + 1 < n;) {
        const std::size_t i = next++;
        // A local maximum rises above the sample before it; a plateau counts
        // once, at its middle.
        if (!(y[i] > y[i - 1]))
            continue;
        std::size_t j = i;
        while (j + 1 < n && y[j + 1] == y[i])
            ++j;
        next = j + 1;
        if (j + 1 >= n || !(y[j + 1] < y[i]))
            continue;
        const std::size_t top = (i + j) / 2;
        const float h = y[i];
        // The lowest points before a higher one on either side, walked one
        // step a side in turn: the prominence exceeds the threshold only if
        // both sides fall by more than it, so a side that ends first without
        // doing so ends the walk. A wiggle on a flank ends on its uphill side
        // within a few samples instead of walking the whole flank down.
        float leftMin = h, rightMin = h;
        std::size_t l = i, r = j;
        bool leftEnded = false, rightEnded = false, low = false;
        while (!(leftEnded && rightEnded)) {
            if (!leftEnded) {
                if (l > 0 && i - l < reach && y[l - 1] <= h)
                    leftMin = std::min(leftMin, y[--l]);
                else
                    leftEnded = true;
            }
            if (!rightEnded) {
                if (r + 1 < n && r - j < reach && y[r + 1] <= h)
                    rightMin = std::min(rightMin, y[++r]);
                else
                    rightEnded = true;
            }
            if ((leftEnded && !(h - leftMin > threshold)) ||
                (rightEnded && !(h - rightMin > threshold))) {
                low = true;
                break;
            }
        }
        const double prominence = h - std::max(leftMin, rightMin);
        if (!low && prominence > threshold) {
            const double level = h - prominence / 2;
            std::size_t a = i;
            while (a > l && y[a - 1] > level)
                --a;
            std::size_t b = j;
            while (b < r && y[b + 1] > level)
                ++b;
            // Interpolated crossings of the half level.
            double left = static_cast<double>(a);
            if (a > 0 && y[a] != y[a - 1])
                left -= (y[a] - level) / (y[a] - y[a - 1]);
            double right = static_cast<double>(b);
            if (b + 1 < n && y[b] != y[b + 1])
                right += (y[b] - level) / (y[b] - y[b + 1]);
            // A wiggle on a hump, a plateau or the flank of a larger peak
            // has a small prominence against its height above the lowest
            // point within ten of its widths; its width at half prominence
            // says nothing of the widths of the peaks.
            const auto span = static_cast<std::size_t>(
                std::min<double>(static_cast<double>(reach), std::ceil(10 * (right - left)) + 2));
            const std::size_t from = top > span ? top - span : 0;
            const std::size_t to = std::min(n - 1, top + span);
            const float floor = *std::min_element(y.begin() + static_cast<long>(from),
                                                  y.begin() + static_cast<long>(to) + 1);
            out.push_back({s.timeAt(static_cast<double>(top)), (right - left) * s.dt,
                           prominence >= 0.5 * (h - floor)});
        }
    }
    return out;
}

// The noise at the time scale of the peaks: the trace averaged over half the
// narrow width (what the detection window sees of white noise), measured
// between the tops of the peaks as the noise between the peaks is. Slow
// wander of the baseline that looks like low humps counts here; white noise
// counts √k times less than in the sample-to-sample noise.
double peakScaleNoise(const Signal& s, const std::vector<std::pair<double, double>>& busy,
                      std::size_t len, double width) {
    const auto k = std::max<std::size_t>(1, static_cast<std::size_t>(width / s.dt / 2));
    if (k <= 1 || s.size() < 8 * k)
        return 0;
    return baselineNoiseBetweenPeaks(s, busy, len, k);
}

// The median of the slopes between all pairs (Theil and Sen): a straight
// line that a few merged or tailing peaks do not tilt. At most 300 points
// (evenly chosen) keep it quick.
struct Line {
    double a = 0, b = 0;  // y = a + b x
    double tau = 0;       // Kendall's rank correlation of y with x
};
Line theilSen(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<std::size_t> pick;
    const std::size_t n = x.size(), m = std::min<std::size_t>(n, 300);
    for (std::size_t k = 0; k < m; ++k)
        pick.push_back(k * n / m);
    std::vector<double> slopes;
    for (std::size_t i = 0; i < pick.size(); ++i)
        for (std::size_t j = i + 1; j < pick.size(); ++j) {
            const double dx = x[pick[j]] - x[pick[i]];
            if (dx > 0)
                slopes.push_back((y[pick[j]] - y[pick[i]]) / dx);
        }
    Line l;
    std::size_t rising = 0, falling = 0;
    for (double b : slopes) {
        rising += b > 0;
        falling += b < 0;
    }
    l.tau = slopes.empty() ? 0
                           : (static_cast<double>(rising) - static_cast<double>(falling)) /
                                 static_cast<double>(slopes.size());
    l.b = quantile(slopes, 0.5);
    std::vector<double> a;
    for (std::size_t k : pick)
        a.push_back(y[k] - l.b * x[k]);
    l.a = quantile(a, 0.5);
    return l;
}

// A reason for the operator: `fmt` with up to three numbers, whole however
// long the text.
std::string line(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    const int need = std::snprintf(nullptr, 0, fmt, a, b, c, d);
    std::string out(static_cast<std::size_t>(std::max(need, 0)) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, a, b, c, d);
    out.pop_back();
    return out;
}

}  // namespace

Result<MarkingProposal> ProposeMarking(const Signal& signal, const MarkingParameters& base) {
    const std::size_t n = signal.size();
    if (n < 20)
        return Status::failure("слишком короткая запись для подбора параметров (меньше 20 точек)");
    if (!(signal.dt > 0) || !std::isfinite(signal.dt))
        return Status::failure("неверный шаг отсчётов");
    for (float v : signal.samples)
        if (!std::isfinite(v))
            return Status::failure("в сигнале есть нечисловые отсчёты");
    MarkingProposal p;
    p.parameters = base;
    TraceCharacter& c = p.trace;
    const double dt = signal.dt;
    const double span = static_cast<double>(n - 1) * dt;
    c.noise = baselineNoise(signal.samples, dt);
    c.quantum = quantum(signal.samples);
    const std::size_t tenth = std::max<std::size_t>(1, n / 10);
    c.drift = (median(signal.samples, n - tenth, n) - median(signal.samples, 0, tenth)) /
              (static_cast<double>(n - tenth) * dt);
    // A converter's step is noise even where the trace stands still between
    // two steps; a trace without any noise (a synthetic or a clipped one)
    // still needs a threshold: a millionth of its range.
    const auto [lo, hi] = std::minmax_element(signal.samples.begin(), signal.samples.end());
    const double floorNoise = std::max(c.quantum / 2, 1e-6 * (*hi - *lo));
    double noise = std::max(c.noise, floorNoise);
    p.reasons.push_back(
        line("шум базовой линии %.4g мВ (по самым спокойным участкам), дрейф "
             "%.4g мВ/мин",
             c.noise, c.drift));
    if (c.quantum > 0 && c.quantum / 2 > c.noise)
        p.reasons.push_back(line(
            "сигнал идёт ступенями по %.4g мВ: шум принят не меньше половины ступени", c.quantum));

    // The survey of the clear peaks and their widths at half height.
    // Peaks are surveyed on the trace with its drift taken off: on a steep
    // drift a small peak is no local maximum. A drift smaller over the whole
    // run than the prominence asked of a clear peak changes nothing there.
    // A long record (hours at a fast rate) is surveyed in 20 stretches
    // spread evenly over it, 500 000 samples in all: they hold hundreds of
    // clear peaks, as many as the widths need, and the survey then costs
    // less than one marking of the record.
    const bool detrend = std::fabs(c.drift) * span > kSurveySignalToNoise * noise;
    const std::size_t blocks = n > kSurveySamples ? kSurveyBlocks : 1;
    const std::size_t blockLength = blocks > 1 ? kSurveySamples / blocks : n;
    std::vector<ClearPeak> all;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = blocks > 1 ? b * (n - blockLength) / (blocks - 1) : 0;
        Signal part;
        part.t0 = signal.timeAt(static_cast<double>(from));
        part.dt = dt;
        part.samples.resize(blockLength);
        for (std::size_t i = 0; i < blockLength; ++i)
            part.samples[i] =
                static_cast<float>(signal.samples[from + i] -
                                   (detrend ? c.drift * static_cast<double>(from + i) * dt : 0.0));
        const std::vector<ClearPeak> found = clearPeaks(part, kSurveySignalToNoise * noise);
        all.insert(all.end(), found.begin(), found.end());
    }
    std::vector<ClearPeak> peaks;
    for (const ClearPeak& k : all)
        if (k.fwhm > 1.05 * dt && k.standsOut)  // a spike of one sample is no peak
            peaks.push_back(k);
    c.clearPeaks = static_cast<int>(peaks.size());
    if (peaks.empty()) {
        p.reasons.push_back(
            "ни один пик не выделяется над шумом больше чем в 20 раз: "
            "ширина оставлена из метода");
    } else {
        std::vector<double> widths;
        for (const ClearPeak& k : peaks)
            widths.push_back(k.fwhm);
        const double typical = quantile(widths, 0.5);
        c.widestWidth = *std::max_element(widths.begin(), widths.end());
        // Width against time over the peaks that are not merged humps.
        std::vector<double> x, w;
        for (const ClearPeak& k : peaks)
            if (k.fwhm <= 5 * typical) {
                x.push_back(k.time - signal.t0);
                w.push_back(k.fwhm);
            }
        Line model{typical, 0};
        if (x.size() >= kGrowthPeaks) {
            const Line fit = theilSen(x, w);
            const double first = fit.a + fit.b * x.front(), last = fit.a + fit.b * x.back();
            if (fit.b > 0 && first > 0 && last >= 2 * first && fit.tau >= kGrowthRankCorrelation)
                model = fit;
        }
        // The model's width at the start must stay positive: a line through
        // zero before the first peak is held at a quarter of the first
        // peak's width.
        if (model.b > 0) {
            const double first = model.a + model.b * x.front();
            model.a = std::max(model.a, first / 4);
        }
        // The narrow peaks: a lower quantile of the widths relative to the
        // model.
        std::vector<double> ratio;
        for (std::size_t k = 0; k < x.size(); ++k)
            ratio.push_back(w[k] / (model.a + model.b * x[k]));
        const double narrow = ratio.empty() ? 1.0 : quantile(ratio, kNarrowQuantile);
        c.narrowWidth = model.a * narrow;
        c.doublingTime = model.b > 0 ? model.a / model.b : 0;
        const double lastTime = x.empty() ? 0 : x.back();
        c.widthAtEnd = model.a + model.b * lastTime;

        p.parameters.Width = static_cast<float>(std::min(kWidthPerFwhm * c.narrowWidth, span / 4));
        p.parameters.WidthDoublingTime = static_cast<float>(c.doublingTime);
        p.parameters.MaxWidth = static_cast<float>(
            std::min(std::max(kMaxWidthWidths * c.widestWidth, 5.0 * p.parameters.Width), span));
        p.parameters.MaxCommonBaselineDistance =
            static_cast<float>(kCommonBaselineWidths * c.widthAtEnd);
        p.reasons.push_back(
            line("чётких пиков %.0f; ширина узких пиков на половине высоты %.4g "
                 "мин (%.3g точки)",
                 static_cast<double>(c.clearPeaks), c.narrowWidth, c.narrowWidth / dt));
        if (c.doublingTime > 0)
            p.reasons.push_back(
                line("ширина пиков растёт со временем (изотермический режим): "
                     "вдвое за %.4g мин, к концу %.4g мин",
                     c.doublingTime, c.widthAtEnd));
        else
            p.reasons.push_back(
                "ширина пиков не растёт со временем (программирование температуры): "
                "увеличение ширины вдвое 0");
        p.reasons.push_back(
            line("Ширина = ширина узких пиков на половине высоты = %.4g мин: "
                 "пики, разделённые хотя бы этим, различаются",
                 p.parameters.Width));
        if (const std::int64_t f = RefinementFactor(signal, p.parameters.Width); f > 1)
            p.reasons.push_back(
                line("пик занимает лишь %.2g точки: разметка пойдёт по сигналу, "
                     "интерполированному в %.0f раз",
                     p.parameters.Width / dt, static_cast<double>(f)));
        p.reasons.push_back(
            line("Максимальная ширина = %.4g мин (в %.0f раз шире самого широкого "
                 "пика на половине высоты)",
                 p.parameters.MaxWidth, kMaxWidthWidths));
        p.reasons.push_back(
            line("Макс. расстояние между пиками с общей базовой линией = %.4g "
                 "мин (%.3g ширины пика на половине высоты, на таком расстоянии основания пиков "
                 "перекрываются): неразделённые пики делятся "
                 "перпендикуляром, а не теряют площадь под своими базовыми "
                 "линиями; так же делятся и более далёкие пики, если их "
                 "диапазоны смыкаются, сигнал между ними не возвращается к "
                 "базовой линии, а высоты различаются не более чем в %.0f раза",
                 p.parameters.MaxCommonBaselineDistance, kCommonBaselineWidths, kFusedHeightRatio));
    }
    std::vector<std::pair<double, double>> merged;
    std::size_t len = 0;
    if (!peaks.empty()) {
        // The tops of the clear peaks (apex ± their width at half height)
        // are no baseline; their tails and everything else are.
        std::vector<std::pair<double, double>> busy;
        for (const ClearPeak& k : all)
            busy.emplace_back(k.time - std::max(k.fwhm, dt), k.time + std::max(k.fwhm, dt));
        // What was not surveyed is not known to be baseline either.
        for (std::size_t b = 0; b + 1 < blocks; ++b) {
            const std::size_t end = b * (n - blockLength) / (blocks - 1) + blockLength;
            const std::size_t next = (b + 1) * (n - blockLength) / (blocks - 1);
            if (next > end)
                busy.emplace_back(signal.timeAt(static_cast<double>(end)),
                                  signal.timeAt(static_cast<double>(next)));
        }
        std::sort(busy.begin(), busy.end());
        // Overlapping ranges merged, so that the walk above stays ordered.
        for (const auto& r : busy)
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        len = std::max<std::size_t>(16, static_cast<std::size_t>(2 * c.widthAtEnd / dt));
        c.typicalNoise = baselineNoiseBetweenPeaks(signal, merged, len);
        if (c.typicalNoise > noise) {
            noise = c.typicalNoise;
            p.reasons.push_back(
                line("шум базовой линии между пиками, вместе с её возмущениями у "
                     "хвостов пиков (верхняя четверть участков) %.4g мВ",
                     noise));
        }
    }
    if (c.narrowWidth > 0 && len > 0) {
        c.peakNoise = peakScaleNoise(signal, merged, len, c.narrowWidth);
        if (c.peakNoise > noise) {
            noise = c.peakNoise;
            p.reasons.push_back(
                line("шум в масштабе ширины пиков (медленные колебания базовой "
                     "линии) %.4g мВ",
                     c.peakNoise));
        }
    }
    c.thresholdNoise = noise;
    p.parameters.MinHeight = static_cast<float>(kSignalToNoise * noise);
    const double width = c.narrowWidth > 0 ? c.narrowWidth : p.parameters.Width / 2.0;
    p.parameters.MinArea = static_cast<float>(0.5 * p.parameters.MinHeight * width);
    p.reasons.push_back(
        line("Минимальная высота = %.0f × шум = %.4g мВ (предел количественного "
             "определения: сигнал/шум %.0f)",
             kSignalToNoise, p.parameters.MinHeight, kSignalToNoise));
    p.reasons.push_back(
        line("Минимальная площадь = половина площади пика минимальной высоты и "
             "узкой ширины = %.4g мВ·мин",
             p.parameters.MinArea));
    // Smoothing advised where the peaks span many samples (see the header).
    const double smoothing = kSmoothingWidths * c.narrowWidth / dt;  // samples
    if (const int half = static_cast<int>(std::floor((smoothing - 1) / 2)); half >= 1) {
        const double samples = 2.0 * half + 1;
        c.smoothingWindow = samples * dt * 60;
        const double trials = std::max(2.0, std::floor(p.parameters.Width / (2 * dt)));
        p.reasons.push_back(
            line("на ширину узких пиков на половине высоты приходится %.0f точек: "
                 "разметка ставит границы пиков в самые низкие точки шума, и площадь "
                 "пика в 100 раз выше шума выходит больше примерно на %.0f %%; "
                 "сглаживание \"Гауссовский\" с окном %.3g с (четверть этой ширины) "
                 "снижает шум точек в %.1f раза, почти не расширяя пики: "
                 "\"Фильтрация\" метода для новых записей (сглаживаются до разметки); "
                 "для этой хроматограммы команда \"Фильтрация...\", затем разметка заново "
                 "(фильтрация оставляет прежние границы пиков)",
                 c.narrowWidth / dt, 2.4 * std::sqrt(2 * std::log(trials)), c.smoothingWindow,
                 std::sqrt(samples)));
    }
    return p;
}

}  // namespace zelmora
