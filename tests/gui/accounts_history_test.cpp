// Logging in by name and the history of an analysis: the dialog "Вход"
// refuses a wrong password and opens with the right one, the account's
// level becoming the program's; with "Запрашивать причину изменения" a
// value corrected in "Анализ" asks why, and "История изменений" shows who
// changed what from what to what, and why; "Подписать..." signs with the
// password again and a value changed afterwards shows the signature as no
// longer valid; "Учётные записи" lets the administrator add, disable and
// reset, but not disable the last administrator.

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/program_settings.h"
#include "database/accounts.h"
#include "database/analyses_database.h"
#include "database/audit_trail.h"
#include "database/catalogue.h"
#include "database/recordsets.h"
#include "gui/app/accounts_dlg.h"
#include "gui/app/login_dialog.h"
#include "gui/database/analysis_dlg.h"
#include "gui/database/audit_history_dlg.h"
#include "gui/database/sign_dialog.h"
#include "gui/database/text_table_model.h"
#include "gui_test_support.h"

using namespace zelmora;
using namespace zelmora::gui;
using zelmora::guitest::MessageLog;

namespace {

// Answers the next modal text question with `text` as soon as it shows.
void answerNextQuestion(const QString& text) {
    QTimer::singleShot(0, [text] {
        for (int i = 0; i < 200; ++i) {
            if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                d->setTextValue(text);
                d->accept();
                return;
            }
            QTest::qWait(10);
        }
    });
}

void setOptions(bool loginByName, bool askReason, int level) {
    setLabPolicy({loginByName, askReason});
    CProgramSettings::instance().update([&](ProgramOptions& o) { o.accessLevel = level; });
}

}  // namespace

class AccountsHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void wrongPasswordIsRefusedAndTheAccountsLevelBecomesTheProgramsOne() {
        QTemporaryDir dir;
        db::CAnalysesDatabase database(std::filesystem::path(dir.path().toStdString()) /
                                       "Zelmora.db");
        QVERIFY(database.create());
        MessageLog messages;
        setOptions(true, false, 1);
        // No accounts yet: the administrator is told how to make the first.
        QVERIFY(logInByName(database, nullptr, true));
        QVERIFY(messages.saw(QStringLiteral("zelmora-cli user add")));
        QVERIFY(db::addAccount(database.connection(), "admin", "", 5, "админ-пароль-1"));
        QVERIFY(db::addAccount(database.connection(), "petrova", "", 4, "petrova-pass-1"));

        CLoginDialog dlg(database.connection(), QStringLiteral("Вход"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClicks(dlg.name(), QStringLiteral("petrova"));
        QTest::keyClicks(dlg.password(), QStringLiteral("wrong-one"));
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.error()->text(), QString::fromUtf8(db::kWrongLoginText));
        QVERIFY(dlg.password()->text().isEmpty());
        QTest::keyClicks(dlg.password(), QStringLiteral("petrova-pass-1"));
        dlg.grab().save(QStringLiteral("login-dialog.png"));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.person(), std::string("petrova"));
        QCOMPARE(dlg.accessLevel(), 4);

        // "Сменить пользователя" through the same way: the level follows the account.
        QTimer::singleShot(0, [] {
            for (int i = 0; i < 200; ++i) {
                if (auto* d = qobject_cast<CLoginDialog*>(QApplication::activeModalWidget())) {
                    d->name()->setText(QStringLiteral("admin"));
                    d->password()->setText(QStringLiteral("админ-пароль-1"));
                    d->accept();
                    return;
                }
                QTest::qWait(10);
            }
        });
        QVERIFY(logInByName(database, nullptr, false));
        QCOMPARE(programOptions().accessLevel, 5);
        QCOMPARE(database.actor().person, std::string("admin"));
        setOptions(false, false, 1);
    }

    void aCorrectedValueAsksWhyAndTheHistoryShowsIt() {
        QTemporaryDir dir;
        db::CAnalysesDatabase database(std::filesystem::path(dir.path().toStdString()) /
                                       "Zelmora.db");
        QVERIFY(database.create());
        db::Connection& c = database.connection();
        db::setDatabaseActor(database, "petrova");
        db::AnalysisRow row;
        row.station = "ГРС-1";
        row.place = "Выход";
        row.method = "Газ";
        const int key = *db::CAnalysSet(c).add(row);
        QVERIFY(db::CResultSet(c).put(key, "Метан", 91.0));
        setOptions(false, true, 2);
        MessageLog messages;
        {
            CAnalysisDlg dlg(c, key, false);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            // Without logging in by name there is nothing to sign with.
            QVERIFY(!dlg.signatures()->isVisible());
            QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("signButton"))->isVisible());
            answerNextQuestion(QStringLiteral("опечатка при вводе"));
            QVERIFY(dlg.resultsModel()->setData(dlg.resultsModel()->index(0, 2),
                                                QStringLiteral("92,5")));
            // Closed with nothing else changed: nothing more is written
            // (without the question, so that a fault cannot hang the test).
            setOptions(false, false, 1);
            dlg.accept();
        }
        db::AuditFilter filter;
        filter.analys = key;
        CAuditHistoryDlg history(c, filter, QStringLiteral("анализ"));
        history.show();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        history.grab().save(QStringLiteral("history-dialog.png"));
        TextTableModel* m = history.model();
        QCOMPARE(m->rowCount(), 3);  // the analysis made, its value, the correction
        const int last = m->rowCount() - 1;
        auto cellAt = [&](int column) { return m->index(last, column).data().toString(); };
        QCOMPARE(cellAt(2), QStringLiteral("petrova"));
        QCOMPARE(cellAt(3), QStringLiteral("Изменение"));
        QCOMPARE(cellAt(5), QStringLiteral("91"));
        QCOMPARE(cellAt(6), QStringLiteral("92.5"));
        QCOMPARE(cellAt(7), QStringLiteral("опечатка при вводе"));
        QCOMPARE(m->index(0, 7).data().toString(), QString());

        // "Отчёт...": the same entries as the audit report in a report window.
        history.findChild<QPushButton*>(QStringLiteral("reportButton"))->click();
        QVERIFY(history.report() != nullptr);
        QVERIFY(history.report()->windowTitle().contains(QStringLiteral("История изменений")));
        QCOMPARE(history.result(), int(QDialog::Accepted));
        history.report()->deleteLater();
    }

    void aSignedAnalysisChangedAfterwardsShowsItsSignatureAsNotValid() {
        QTemporaryDir dir;
        db::CAnalysesDatabase database(std::filesystem::path(dir.path().toStdString()) /
                                       "Zelmora.db");
        QVERIFY(database.create());
        db::Connection& c = database.connection();
        QVERIFY(db::addAccount(c, "admin", "", 5, "админ-пароль-1"));
        QVERIFY(db::addAccount(c, "ivanova", "Иванова А. П.", 3, "ivanova-pass-1"));
        db::setDatabaseActor(database, "ivanova");
        setOptions(true, false, 3);
        db::AnalysisRow row;
        row.station = "ГРС-1";
        row.place = "Выход";
        const int key = *db::CAnalysSet(c).add(row);
        QVERIFY(db::CResultSet(c).put(key, "Метан", 91.0));
        MessageLog messages;
        CAnalysisDlg dlg(c, key, false);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.signatures()->item(0)->text(), QStringLiteral("Подписей нет"));
        QVERIFY(dlg.signatures()->isVisible());

        // The sign dialog as the person fills it: the name is the one logged
        // in; a wrong password keeps it open, the right one signs.
        bool wrongSeen = false;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 300; ++i) {
                if (auto* d = qobject_cast<CSignDialog*>(QApplication::activeModalWidget())) {
                    QCOMPARE(d->name()->text(), QStringLiteral("ivanova"));
                    d->password()->setText(QStringLiteral("не тот"));
                    d->accept();
                    wrongSeen = d->isVisible() &&
                                d->error()->text() == QString::fromUtf8(db::kWrongLoginText);
                    d->meaning()->setCurrentText(QStringLiteral("Утвердил"));
                    d->password()->setText(QStringLiteral("ivanova-pass-1"));
                    d->grab().save(QStringLiteral("sign-dialog.png"));
                    d->accept();
                    return;
                }
                QTest::qWait(10);
            }
        });
        dlg.findChild<QPushButton*>(QStringLiteral("signButton"))->click();
        QVERIFY(wrongSeen);
        QCOMPARE(dlg.signatures()->count(), 1);
        const QString signedText = dlg.signatures()->item(0)->text();
        QVERIFY2(signedText.startsWith(QStringLiteral("Утвердил: Иванова А. П. (ivanova), ")),
                 qPrintable(signedText));

        // A value corrected after signing: the signature shows it at once.
        QVERIFY(
            dlg.resultsModel()->setData(dlg.resultsModel()->index(0, 2), QStringLiteral("92,5")));
        QTRY_VERIFY(dlg.signatures()->item(0)->text().contains(
            QStringLiteral("ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА: анализ изменён после подписи")));
        QCOMPARE(dlg.signatures()->item(0)->foreground().color(), QColor(0xb0, 0, 0));
        dlg.grab().save(QStringLiteral("analysis-signed-then-changed.png"));
        setOptions(false, false, 1);
        dlg.accept();
    }

    void theAdministratorKeepsTheAccountsButNotAwayTheLastAdministrator() {
        QTemporaryDir dir;
        db::CAnalysesDatabase database(std::filesystem::path(dir.path().toStdString()) /
                                       "Zelmora.db");
        QVERIFY(database.create());
        db::Connection& c = database.connection();
        QVERIFY(db::addAccount(c, "admin", "Сидоров С.", 5, "админ-пароль-1"));
        MessageLog messages;
        CAccountsDlg dlg(c);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.model()->rowCount(), 1);

        // A new account: passwords that differ, then one too short, keep
        // the form open with the reason; a good one adds the row.
        int tries = 0;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 300; ++i) {
                if (auto* f = qobject_cast<CAccountFormDlg*>(QApplication::activeModalWidget())) {
                    f->name()->setText(QStringLiteral("petrova"));
                    f->fullName()->setText(QStringLiteral("Петрова А. В."));
                    f->level()->setCurrentIndex(2);
                    f->password()->setText(QStringLiteral("один-пароль"));
                    f->again()->setText(QStringLiteral("другой-пароль"));
                    f->accept();
                    tries += f->error()->text() == QStringLiteral("Пароли не совпадают");
                    f->password()->setText(QStringLiteral("корот"));
                    f->again()->setText(QStringLiteral("корот"));
                    f->accept();
                    tries +=
                        f->isVisible() && f->error()->text().contains(QStringLiteral("короче"));
                    f->password()->setText(QStringLiteral("petrova-pass-1"));
                    f->again()->setText(QStringLiteral("petrova-pass-1"));
                    f->grab().save(QStringLiteral("account-form.png"));
                    f->accept();
                    return;
                }
                QTest::qWait(10);
            }
        });
        dlg.addAccount();
        QCOMPARE(tries, 2);
        QCOMPARE(dlg.model()->rowCount(), 2);
        QVERIFY(db::logIn(c, "petrova", "petrova-pass-1", std::time(nullptr)));
        QCOMPARE(db::findAccount(c, "petrova").value()->accessLevel, 2);

        // The last administrator cannot be disabled; petrova can.
        dlg.grid()->setCurrentIndex(dlg.model()->index(0, 0));  // admin
        QCOMPARE(dlg.current()->name, std::string("admin"));
        dlg.toggleDisabled();
        QVERIFY(
            messages.saw(QStringLiteral("последняя действующая учётная запись администратора")));
        QVERIFY(!db::findAccount(c, "admin").value()->disabled);
        dlg.grid()->setCurrentIndex(dlg.model()->index(1, 0));
        dlg.toggleDisabled();
        QVERIFY(db::findAccount(c, "petrova").value()->disabled);
        QVERIFY(dlg.model()->index(1, 3).data().toString().contains(QStringLiteral("отключена")));
        QCOMPARE(dlg.disableButton()->text(), QStringLiteral("Включить"));
        dlg.grab().save(QStringLiteral("accounts-dialog.png"));
    }
};

QTEST_MAIN(AccountsHistoryTest)
#include "accounts_history_test.moc"
