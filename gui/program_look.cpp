#include "gui/program_look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTranslator>
#include <cmath>
#include <memory>

#include "app/work_log.h"

namespace zelmora::gui {

bool installRussianTranslations(QApplication& qt) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        CWorkLog::instance().write("? Переводы Qt на русский язык не найдены в " +
                                   folder.toStdString() +
                                   " (пакет qt6-translations-l10n): диалоги выбора файлов и "
                                   "стандартные кнопки будут на английском");
        return false;
    }
    // Lives as long as the application, which owns it.
    translator->setParent(&qt);
    qt.installTranslator(translator.release());
    return true;
}

namespace {

// Three peaks of a chromatogram, white on blue, drawn at `side` pixels.
QPixmap iconPicture(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x9c));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    QPainterPath trace;
    const double base = s * 0.82;
    trace.moveTo(s * 0.08, base);
    const struct {
        double at, height, width;
    } peaks[] = {{0.3, 0.62, 0.05}, {0.55, 0.38, 0.06}, {0.76, 0.22, 0.05}};
    for (int i = 1; i <= 64; ++i) {
        const double x = 0.08 + 0.84 * i / 64.0;
        double y = 0;
        for (const auto& k : peaks)
            y += k.height * std::exp(-(x - k.at) * (x - k.at) / (2 * k.width * k.width));
        trace.lineTo(s * x, base - s * y);
    }
    p.setPen(QPen(Qt::white, std::max(1.0, s / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    p.setPen(QPen(QColor(0xff, 0xc8, 0x3c), std::max(1.0, s / 24)));
    p.drawLine(QPointF(s * 0.08, base), QPointF(s * 0.92, base));
    return pixmap;
}

}  // namespace

QIcon programIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int side : {16, 24, 32, 48, 64, 128})
            i.addPixmap(iconPicture(side));
        return i;
    }();
    return icon;
}

}  // namespace zelmora::gui
