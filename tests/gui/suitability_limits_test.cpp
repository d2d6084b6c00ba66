// The suitability limits of a method as an operator edits them: in their
// dialog (a row per component, a bad cell refused and pointed at, empty
// cells no limit), from "Статистическая обработка" on the method's file
// under each access level, and from the method editor's "Пригодность...",
// kept only when the method is saved.

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/program_settings.h"
#include "gui/method/method_sheet_dlg.h"
#include "gui/method/modal_runner.h"
#include "gui/method/suitability_limits_dlg.h"
#include "gui_test_support.h"
#include "processing/chromatogram_processing.h"

using namespace zelmora;
using namespace zelmora::gui;
using zelmora::guitest::MessageLog;
namespace fs = std::filesystem;

namespace {

void setAccessLevel(int level) {
    CProgramSettings::instance().update([&](ProgramOptions& o) { o.accessLevel = level; });
}

Method readBack(const std::string& name) {
    Method m;
    std::string error;
    if (!readMethodByName(name, m, error))
        qWarning("%s", error.c_str());
    return m;
}

int rowOf(QTableWidget* t, const QString& component) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == component)
            return r;
    return -1;
}

void type(QTableWidget* t, const QString& component, int criterion, const QString& value) {
    const int r = rowOf(t, component);
    QVERIFY(r >= 0);
    t->item(r, 1 + criterion)->setText(value);
}

// Column of each criterion after "Компонент", in the dialog's order.
constexpr int kPlates = 0, kSymmetry = 1, kResolution = 2, kRsdArea = 4;

}  // namespace

class SuitabilityLimitsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(guitest::startWithDemoMethod());
        setAccessLevel(2);
    }

    void dialogReadsAndChecksEveryCell() {
        Method m = demoMethod();
        SuitabilityLimits gone;  // limits of a component no longer in the method
        gone.component = "Гелий";
        gone.maxSymmetry = 1.5;
        SuitabilityLimits methane;
        methane.component = "метан";  // names compared without regard to case
        methane.minPlates = 2000;
        SuitabilityLimits propane;  // every typed digit is shown, so OK keeps it
        propane.component = "Пропан";
        propane.minPlates = 1234567;
        m.suitability.limits = {methane, gone, propane};
        m.suitability.blankChromatogram = "blank.stg";

        CSuitabilityLimitsDlg dlg(m, QStringLiteral("Демо"));
        QTableWidget* t = dlg.table();
        QCOMPARE(t->rowCount(), static_cast<int>(m.calculation.components.size()) + 1);
        QCOMPARE(t->item(t->rowCount() - 1, 0)->text(), QStringLiteral("Гелий"));
        QCOMPARE(t->item(rowOf(t, QStringLiteral("Метан")), 1 + kPlates)->text(),
                 QStringLiteral("2000"));
        QCOMPARE(t->item(rowOf(t, QStringLiteral("Гелий")), 1 + kSymmetry)->text(),
                 QStringLiteral("1.5"));
        QCOMPARE(t->item(rowOf(t, QStringLiteral("Пропан")), 1 + kPlates)->text(),
                 QStringLiteral("1234567"));
        QCOMPARE(dlg.blankBox()->text(), QStringLiteral("blank.stg"));
        // The component names are not for editing.
        QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));

        // Words and negative numbers are refused, the cell pointed at, nothing taken.
        {
            MessageLog log;
            type(t, QStringLiteral("Этан"), kResolution, QStringLiteral("полтора"));
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QVERIFY(log.saw(QStringLiteral("Этан, Rs, не менее: нужно число")));
            QCOMPARE(t->currentRow(), rowOf(t, QStringLiteral("Этан")));
            QCOMPARE(t->currentColumn(), 1 + kResolution);
            QCOMPARE(dlg.limits(), m.suitability);
            type(t, QStringLiteral("Этан"), kResolution, QStringLiteral("-1"));
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QCOMPARE(log.texts.size(), 2);
        }

        // A decimal comma is a number; emptied cells and rows are no limit.
        type(t, QStringLiteral("Этан"), kResolution, QStringLiteral("1,5"));
        type(t, QStringLiteral("Этан"), kRsdArea, QStringLiteral(" 2 "));
        type(t, QStringLiteral("Гелий"), kSymmetry, QString());
        dlg.blankBox()->clear();
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const SuitabilitySettings& got = dlg.limits();
        QVERIFY(got.blankChromatogram.empty());
        QCOMPARE(got.limits.size(), std::size_t{3});
        QCOMPARE(got.limits[0].component, std::string("Метан"));
        QCOMPARE(got.limits[0].minPlates, std::optional<double>(2000));
        QCOMPARE(got.limits[1].component, std::string("Этан"));
        QCOMPARE(got.limits[1].minResolution, std::optional<double>(1.5));
        QCOMPARE(got.limits[1].maxRsdArea, std::optional<double>(2));
        QVERIFY(!got.limits[1].minPlates && !got.limits[1].maxSymmetry);
        QCOMPARE(got.of("Пропан")->minPlates, std::optional<double>(1234567));
        QVERIFY(got.of("Гелий") == nullptr);
    }

    void limitsOfAMethodFileFollowTheAccessLevel() {
        QVERIFY(guitest::writeDemoMethod("Пределы"));
        const Method before = readBack("Пределы");
        int opened = 0;
        ScopedModalRunner runner([&](QDialog& d) {
            ++opened;
            auto& dlg = static_cast<CSuitabilityLimitsDlg&>(d);
            type(dlg.table(), QStringLiteral("Метан"), kPlates, QStringLiteral("1500"));
            dlg.accept();
            return dlg.result();
        });

        // "Начинающий": told at once, the dialog never opens, the file stays.
        setAccessLevel(0);
        {
            MessageLog log;
            QVERIFY(!EditMethodSuitabilityLimits("Пределы", 0, nullptr));
            QVERIFY(log.saw(QStringLiteral("не позволяет вам сохранять метод")));
        }
        QCOMPARE(opened, 0);
        QVERIFY(readBack("Пределы").suitability.empty());

        // "Опытный" is asked; "no" keeps the file as it was.
        {
            MessageLog log;
            log.answers = {QMessageBox::No};
            QVERIFY(!EditMethodSuitabilityLimits("Пределы", 1, nullptr));
            QVERIFY(log.saw(QStringLiteral("Сохранить метод?")));
        }
        QCOMPARE(opened, 1);
        QVERIFY(readBack("Пределы").suitability.empty());
        {
            MessageLog log;
            log.answers = {QMessageBox::Yes};
            QVERIFY(EditMethodSuitabilityLimits("Пределы", 1, nullptr));
        }
        Method after = readBack("Пределы");
        QCOMPARE(after.suitability.limits.size(), std::size_t{1});
        QCOMPARE(after.suitability.limits[0].minPlates, std::optional<double>(1500));
        // Nothing else of the method changed.
        after.suitability = before.suitability;
        QVERIFY(after == before);

        // A method that is not there is said so.
        MessageLog log;
        QVERIFY(!EditMethodSuitabilityLimits("Нет такого", 2, nullptr));
        QCOMPARE(opened, 2);
        QCOMPARE(log.texts.size(), 1);
        setAccessLevel(2);
    }

    void methodEditorKeepsTheLimitsOnlyWhenSaved() {
        QVERIFY(guitest::writeDemoMethod("Редактор"));
        ScopedModalRunner runner([&](QDialog& d) {
            auto* dlg = qobject_cast<CSuitabilityLimitsDlg*>(&d);
            if (dlg == nullptr)
                return int(QDialog::Rejected);
            // The dialog lists the components as the sheet holds them.
            if (rowOf(dlg->table(), QStringLiteral("Метан")) < 0)
                return int(QDialog::Rejected);
            type(dlg->table(), QStringLiteral("Метан"), kSymmetry, QStringLiteral("1.8"));
            dlg->accept();
            return dlg->result();
        });
        {
            CMethodSheet sheet;
            QVERIFY(sheet.ReadMethod("Редактор"));
            CMethodSheetDlg dlg(sheet, 2);
            QVERIFY(dlg.limitsButton()->isEnabled());
            QVERIFY(dlg.editSuitabilityLimits());
            QCOMPARE(sheet.method().suitability.limits.size(), std::size_t{1});
            dlg.pressCancel();
        }
        QVERIFY(readBack("Редактор").suitability.empty());
        {
            CMethodSheet sheet;
            QVERIFY(sheet.ReadMethod("Редактор"));
            CMethodSheetDlg dlg(sheet, 2);
            dlg.limitsButton()->click();
            dlg.pressOk();
            QCOMPARE(dlg.result(), int(MethodSheetResult::Ok));
        }
        const Method saved = readBack("Редактор");
        QCOMPARE(saved.suitability.limits.size(), std::size_t{1});
        QCOMPARE(saved.suitability.limits[0].maxSymmetry, std::optional<double>(1.8));
    }
};

QTEST_MAIN(SuitabilityLimitsTest)
#include "suitability_limits_test.moc"
