#pragma once
// The chromatogram picture of a report: the detector trace with its marked
// peaks (baselines and labels) on axes titled "Отклик детектора, мВ" (or the
// trace's own unit) and "Время, мин" in Arial, drawn by the chart drawer at
// the size chosen on the method's report page and embedded as a PNG of that
// size. The picture shows what the chromatogram window shows: the visible
// ranges of both axes when they are given, the whole trace otherwise.

#include <optional>
#include <string>

#include "document/peak_table.h"
#include "document/signal.h"
#include "method/method_records.h"
#include "reports/rtf_document.h"

namespace zelmora {

// The picture size of the report page's choice ("6 x 8 см", "9 x 12 см",
// "13.5 x 18 см"): width and height in hundredths of a millimetre.
struct PictureSizeMm100 {
    int width = 8000, height = 6000;
};
PictureSizeMm100 reportPictureSize(int chartSize);

// A stretch of an axis, from < to.
struct AxisRange {
    double from = 0, to = 0;
};

struct ChromatogramPictureOptions {
    int chartSize = 0;
    double dotsPerInch = 200;
    bool labelNumber = false, labelName = true, labelTime = false;  // peak labels
    std::string signalUnit = "мВ";  // of the vertical title; none: "Отклик детектора"
    // The part of the chromatogram the operator looks at (the visible ranges
    // of the chromatogram window); the whole trace when not given.
    std::optional<AxisRange> time;    // min
    std::optional<AxisRange> signal;  // in the signal's unit
};

// The axes the picture is drawn with: the given ranges, or the whole trace
// in time and the trace's lowest to highest value (with room for the peak
// labels) over the time shown.
struct PictureAxes {
    AxisRange time, signal;
};
PictureAxes chromatogramPictureAxes(const Signal& signal,
                                    const ChromatogramPictureOptions& options);

// The picture, or an empty one (no data) when the trace has fewer than two
// samples, the time shown holds none of them, or the image could not be made.
rtf::Picture chromatogramPicture(const Signal& signal, const PeakTable& peaks,
                                 const ChromatogramPictureOptions& options);

// The calibration picture of a report: the curve of every component ticked
// on the report page (amount against the detector's response, height or
// area as the method computes with), its calibration levels as points and
// its name beside it, on axes titled "Количество" (vertical) and "Отклик
// детектора" (horizontal), at the report page's picture size. Empty when
// no ticked component has a level with a response to draw.
rtf::Picture calibrationPicture(const Method& method, const ReportSettings& report,
                                double dotsPerInch);

}  // namespace zelmora
