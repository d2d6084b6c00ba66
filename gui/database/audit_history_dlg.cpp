#include "gui/database/audit_history_dlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "database/analyses_database.h"
#include "gui/database/text_table_model.h"
#include "gui/message_box.h"
#include "gui/reports/report_wnd.h"
#include "reports/audit_report.h"

namespace zelmora::gui {

bool showChromatogramHistory(QWidget* near, db::CAnalysesDatabase& database,
                             const std::filesystem::path& file) {
    if (const db::Status s = database.ensureConnected(); !s || !database.isOpen()) {
        showFailure(near, s ? db::Status::failure("база данных не открыта") : s,
                    QStringLiteral("История изменений не прочитана: %1"));
        return false;
    }
    db::AuditFilter filter;
    filter.chromatogram = file.string();
    CAuditHistoryDlg dlg(database.connection(), filter,
                         QString::fromStdString(file.filename().string()), near);
    dlg.exec();
    return true;
}

QString localEntryTime(const std::string& utc) {
    QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
    if (!t.isValid())
        return QString::fromStdString(utc);
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QWidget* CAuditHistoryDlg::reportOwner() const {
    // The report goes beside the first window that stays open: a modal
    // dialog between (the analysis dialog) would keep the report out of
    // reach until it closes, so it closes with this one.
    QWidget* w = parentWidget();
    while (w != nullptr && qobject_cast<QDialog*>(w) != nullptr && w->isModal() &&
           w->parentWidget() != nullptr)
        w = w->parentWidget();
    return w != nullptr ? w : const_cast<CAuditHistoryDlg*>(this);
}

CAuditHistoryDlg::CAuditHistoryDlg(db::Connection& db, db::AuditFilter filter, const QString& title,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("История изменений: ") + title);
    model_ = new TextTableModel(
        {QStringLiteral("Время"), QStringLiteral("Рабочее место"), QStringLiteral("Кто"),
         QStringLiteral("Действие"), QStringLiteral("Объект"), QStringLiteral("Было"),
         QStringLiteral("Стало"), QStringLiteral("Причина")},
        this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("history"));
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    grid_->setWordWrap(true);
    note_ = new QLabel(this);
    note_->setWordWrap(true);

    std::vector<TextRow> rows;
    const db::Result<std::vector<db::AuditEntry>> entries = db::readAudit(db, filter);
    if (!entries) {
        note_->setText(QStringLiteral("Журнал изменений не читается: ") +
                       QString::fromStdString(entries.message()));
    } else {
        for (const db::AuditEntry& e : *entries) {
            TextRow r;
            r.key = e.key;
            r.cells = {localEntryTime(e.at),
                       QString::fromStdString(e.workstation),
                       QString::fromStdString(e.person),
                       QString::fromStdString(e.change.action),
                       QString::fromStdString(e.change.object + " " + e.change.objectKey),
                       QString::fromStdString(e.change.oldValue),
                       QString::fromStdString(e.change.newValue),
                       QString::fromStdString(e.reason)};
            rows.push_back(std::move(r));
        }
        note_->setText(entries->empty() ? QStringLiteral("Изменений не записано.")
                                        : QStringLiteral("Записей: %1").arg(entries->size()));
    }
    model_->setRows(std::move(rows));
    grid_->resizeColumnsToContents();
    for (int c : {5, 6})
        grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 260));
    grid_->resizeRowsToContents();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->scrollToBottom();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // The same entries as a report (printed, or written as RTF, PDF or CSV
    // from the report window), headed by the verdict on the whole chain.
    auto* report = buttons->addButton(QStringLiteral("Отчёт..."), QDialogButtonBox::ActionRole);
    report->setObjectName(QStringLiteral("reportButton"));
    report->setAutoDefault(false);
    connect(report, &QPushButton::clicked, this, [this, &db, filter, title] {
        const Result<DbReport> made = auditReport(db, filter, title.toStdString());
        if (!made) {
            showFailure(this, made.status(), QStringLiteral("Отчёт не сделан: %1"));
            return;
        }
        report_ = showDatabaseReport(reportOwner(), dbReportToRtf(*made), windowTitle(),
                                     dbReportToCsv(*made));
        // The report window is where the person goes on: this dialog closes,
        // and so does a modal dialog that asked for it (see reportOwner).
        if (report_ != nullptr)
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    resize(1180, 480);
}

}  // namespace zelmora::gui
