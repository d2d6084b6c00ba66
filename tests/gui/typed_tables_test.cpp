// The tables of the method editor typed into with the keyboard, as an
// analyst fills them: a new component's name and time on the page "Расчёт",
// a calibration level's values in "Калибровка", Tab from cell to cell and
// Enter at the end. What is typed lands in the cell it was typed into and
// nowhere else; a fit the dialog cannot make says why in the dialog.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "gui/method/calibration_dlg.h"
#include "gui/method/mtd_components.h"
#include "gui_test_support.h"
#include "processing/calibration.h"
#include "processing/quantitation.h"

using namespace zelmora;
using namespace zelmora::gui;

namespace {

// Types `text` key by key into whatever has the keyboard focus, as a person
// does: the first key opens the cell's editor, the others go into it.
void type(const QString& text) {
    for (const QChar ch : text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        QTest::keyClick(focus, ch.toLatin1(), Qt::NoModifier);
    }
}

// The same for characters outside Latin-1 (Cyrillic names).
void typeText(const QString& text) {
    for (const QChar ch : text) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(focus, &press);
        QApplication::sendEvent(focus, &release);
    }
}

void key(Qt::Key k) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, k);
    // Enter ends an edit through the event loop.
    QCoreApplication::processEvents();
}

void showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

CalculationSettings threeComponents() {
    CalculationSettings s;
    s.kind = 4;
    for (auto [name, time] : {std::pair{"Метан", 2.0}, {"Этан", 3.2}, {"Пропан", 4.6}}) {
        MethodComponent c;
        c.name = name;
        c.retentionTime = time;
        c.window = 5;
        s.components.push_back(c);
    }
    return s;
}

}  // namespace

class TypedTablesTest : public QObject {
    Q_OBJECT
  private slots:
    // "&Добавить", then "Пентан", Tab, "7.5", Enter: the new component is
    // Pentane at 7.5 min; Propane keeps its name and time.
    void componentTypedIntoTheNewRow() {
        CalculationSettings s = threeComponents();
        const std::string methodName = "Газ";
        CMtdComponents page(s, methodName);
        page.askName = [](const QString&) -> std::optional<QString> {
            QTest::qFail("the name list must not open for typing", __FILE__, __LINE__);
            return std::nullopt;
        };
        page.resize(800, 500);
        showActive(page);
        page.activated();
        QTest::mouseClick(page.addButton(), Qt::LeftButton);
        QCOMPARE(page.table()->currentRow(), 3);
        QCOMPARE(page.table()->currentColumn(), int(CMtdComponents::kName));
        typeText(QStringLiteral("Пентан"));
        key(Qt::Key_Tab);
        type(QStringLiteral("7.5"));
        key(Qt::Key_Return);

        QCOMPARE(s.components.size(), std::size_t(4));
        QCOMPARE(s.components[2].name, std::string("Пропан"));
        QCOMPARE(s.components[2].retentionTime, 4.6);
        QCOMPARE(s.components[3].name, std::string("Пентан"));
        QCOMPARE(s.components[3].retentionTime, 7.5);
        QCOMPARE(page.table()->item(3, CMtdComponents::kName)->text(), QStringLiteral("Пентан"));
        QCOMPARE(page.table()->item(3, CMtdComponents::kTime)->text(), QStringLiteral("7.5"));

        // Letters typed on the reference mark of a row change nothing: no
        // jump to a row starting with them.
        page.table()->setCurrentCell(0, CMtdComponents::kReference);
        typeText(QStringLiteral("Пр"));
        key(Qt::Key_Tab);
        type(QStringLiteral("9"));
        key(Qt::Key_Return);
        QCOMPARE(s.components[2].retentionTime, 4.6);
        QCOMPARE(s.components[0].name, std::string("Метан"));
        QCOMPARE(s.components[0].retentionIndex, 9.0);  // the cell after the mark

        // A name another component has (in any letter case) is refused.
        page.table()->setCurrentCell(1, CMtdComponents::kName);
        typeText(QStringLiteral("метан"));
        key(Qt::Key_Return);
        QCOMPARE(s.components[1].name, std::string("Этан"));
        QCOMPARE(page.table()->item(1, CMtdComponents::kName)->text(), QStringLiteral("Этан"));
    }

    // A level typed cell by cell: time, Tab, height, Tab, area, Tab past the
    // coefficient, amount, Enter. Each number is in its own column.
    void levelTypedWithTabAndEnter() {
        CalculationSettings s;
        s.kind = kAbsoluteClassic;
        s.response = 1;
        MethodComponent c;
        c.name = "Метан";
        c.points.resize(2);
        c.points[0].area = 5;
        c.points[0].amount = 10;
        s.components = {c};
        CCalibrationDlg dlg(s, 0);
        showActive(dlg);
        // "+" and the new level's cells at once.
        QTest::mouseClick(dlg.addButton(), Qt::LeftButton);
        QCOMPARE(s.components[0].points.size(), std::size_t(3));
        QCOMPARE(dlg.levels()->currentRow(), 2);
        QVERIFY(dlg.levels()->hasFocus());
        QVERIFY(dlg.deleteSelectedLevel());
        dlg.levels()->setCurrentCell(1, CCalibrationDlg::kTime);
        type(QStringLiteral("2.5"));
        key(Qt::Key_Tab);
        type(QStringLiteral("12"));
        key(Qt::Key_Tab);
        type(QStringLiteral("10"));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        type(QStringLiteral("30"));
        key(Qt::Key_Return);

        const CalibrationPoint& p = s.components[0].points[1];
        QCOMPARE(p.retentionTime, 2.5);
        QCOMPARE(p.height, 12.0);
        QCOMPARE(p.area, 10.0);
        QCOMPARE(p.amount, 30.0);
        // Coefficients 2 and 3: k1 is their mean.
        QCOMPARE(s.components[0].k1, 2.5);
        QCOMPARE(dlg.levels()->currentRow(), 1);
        QCOMPARE(dlg.levels()->currentColumn(), int(CCalibrationDlg::kAmount));
        QVERIFY(dlg.noticeText().isEmpty());
    }

    // "Внешний стандарт" without a standard fits nothing: the dialog and the
    // page say so. A singular least-squares system keeps the old
    // coefficients and says that too.
    void fitsThatCannotBeMadeAreSaid() {
        CalculationSettings s = threeComponents();
        s.kind = kExternalStandard;
        s.response = 1;
        AddLevel(s, 1000);
        for (MethodComponent& c : s.components) {
            c.points[0].area = 4;
            c.points[0].amount = 8;
        }
        {
            CCalibrationDlg dlg(s, 0);
            QCOMPARE(s.components[0].k1, 0.0);
            QVERIFY(dlg.noticeText().contains(QStringLiteral("Не выбран стандарт")));
            QVERIFY(dlg.noticeText().contains(QStringLiteral("Внешний стандарт")));
        }
        {
            const std::string name = "Газ";
            CMtdComponents page(s, name);
            QVERIFY(page.noticeText().isEmpty());
            page.refit();
            QVERIFY(page.noticeText().contains(QStringLiteral("Не выбран стандарт")));
        }
        s.standard = "Этан";
        {
            CCalibrationDlg dlg(s, 0);
            QVERIFY(dlg.noticeText().isEmpty());
            QCOMPARE(s.components[0].k1, 1.0);  // relative to the standard's factor
        }

        // Two levels of the same area, a straight line with a constant term.
        CalculationSettings ls;
        ls.kind = kAbsoluteLeastSquares;
        ls.response = 1;
        MethodComponent m;
        m.name = "Метан";
        m.curveType = 1;
        m.k1 = 7;
        m.points.resize(2);
        for (CalibrationPoint& p : m.points) {
            p.area = 3;
            p.amount = 6;
        }
        ls.components = {m};
        CCalibrationDlg dlg(ls, 0);
        QCOMPARE(ls.components[0].k1, 7.0);
        QVERIFY(dlg.noticeText().contains(QStringLiteral("вырожденная система")));
    }
};

QTEST_MAIN(TypedTablesTest)
#include "typed_tables_test.moc"
