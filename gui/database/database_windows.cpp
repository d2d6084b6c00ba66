#include "gui/database/database_windows.h"

#include <QApplication>
#include <QProgressDialog>
#include <algorithm>

#include "app/work_log.h"
#include "database/analyses_database.h"
#include "database/catalogue.h"
#include "database/recordsets.h"
#include "document/zelmora_doc.h"
#include "gui/database/analysis_dlg.h"
#include "gui/database/analysis_search_dlg.h"
#include "gui/database/components_dlg.h"
#include "gui/database/found_analyses_wnd.h"
#include "gui/database/sampling_points_dlg.h"
#include "gui/document/child_frame.h"
#include "gui/main_frame.h"
#include "gui/message_box.h"

namespace zelmora::gui {

namespace {

void tell(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    MessageRequest r;
    r.parent = parent;
    r.icon = icon;
    r.text = text;
    showMessage(r);
}

// A modal "busy" window for a database command that holds the file.
class BusyWindow {
  public:
    BusyWindow(QWidget* parent, const QString& text) : dlg_(text, QString(), 0, 0, parent) {
        dlg_.setWindowTitle(QStringLiteral("База данных"));
        dlg_.setCancelButton(nullptr);
        dlg_.setMinimumDuration(0);
        dlg_.setWindowModality(Qt::WindowModal);
        dlg_.show();
        QApplication::processEvents();
    }

  private:
    QProgressDialog dlg_;
};

}  // namespace

CFoundAnalysesWnd* CDatabaseWindows::foundWindow() const {
    return static_cast<CFoundAnalysesWnd*>(found_.data());
}

bool CDatabaseWindows::isOpen() const {
    return database_ != nullptr && database_->isOpen();
}

bool CDatabaseWindows::available() const {
    return isOpen() || (database_ != nullptr && database_->engine() == db::Engine::PostgreSQL);
}

bool CDatabaseWindows::reach() {
    if (database_ == nullptr)
        return false;
    if (const db::Status s = database_->ensureConnected(); !s) {
        showFailure(&frame_, s,
                    QStringLiteral("База данных недоступна (%1): %2")
                        .arg(QString::fromStdString(database_->describe()), QStringLiteral("%1")),
                    QMessageBox::Warning);
        return false;
    }
    return isOpen();
}

void CDatabaseWindows::updateAllViews() {
    for (CChildFrame* c : frame_.chromatograms())
        c->document().redraw();
}

void CDatabaseWindows::analysisDialog(int key, bool createdEmpty, QWidget* parent) {
    if (runAnalysisDialog) {
        runAnalysisDialog(key, createdEmpty, parent);
        return;
    }
    gui::runAnalysisDialog(database_->connection(), key, createdEmpty, parent);
}

bool CDatabaseWindows::showAnalyses() {
    if (!reach())
        return false;
    if (found_ != nullptr) {
        found_->showNormal();
        found_->raise();
        found_->activateWindow();
        return true;
    }
    db::Connection& db = database_->connection();
    db::AnalysisSearch criteria;
    std::function<bool(db::AnalysisSearch&, QWidget*)> search = runSearchDialog;
    if (!search) {
        db::Connection* c = &db;
        search = [c](db::AnalysisSearch& criteria, QWidget* parent) {
            CAnalysisSearchDlg dlg(*c, criteria, parent);
            if (dlg.exec() != QDialog::Accepted)
                return false;
            criteria = dlg.criteria();
            return true;
        };
    }
    if (!search(criteria, &frame_))
        return false;
    auto* wnd = new CFoundAnalysesWnd(db, criteria, &frame_);
    found_ = wnd;
    wnd->runSearchDialog = search;
    wnd->runAnalysisDialog = [this](int key, bool createdEmpty, QWidget* parent) {
        analysisDialog(key, createdEmpty, parent);
    };
    wnd->openChromatogram = [this](const std::filesystem::path& file) {
        if (frame_.isMinimized())
            frame_.showNormal();
        return frame_.openDocument(file) != nullptr;
    };
    wnd->isOpenChromatogram = [this](const std::filesystem::path& file) {
        std::error_code ec;
        for (CChildFrame* c : frame_.chromatograms())
            if (std::filesystem::equivalent(c->document().pathName(), file, ec))
                return true;
        return false;
    };
    wnd->show();
    return true;
}

bool CDatabaseWindows::showSamplingPoints() {
    if (!reach())
        return false;
    CSamplingPointsDlg dlg(database_->connection(), {}, {}, &frame_);
    dlg.exec();
    updateAllViews();
    return true;
}

bool CDatabaseWindows::showComponents() {
    if (!reach())
        return false;
    CComponentsDlg dlg(database_->connection(), &frame_);
    dlg.exec();
    updateAllViews();
    return true;
}

bool CDatabaseWindows::newAnalysis() {
    if (!reach())
        return false;
    const db::Result<int> key = db::newEmptyAnalysis(database_->connection());
    if (!key) {
        showFailure(&frame_, key.status());
        return false;
    }
    analysisDialog(*key, true, &frame_);
    if (found_ != nullptr)
        foundWindow()->refill();
    return true;
}

bool CDatabaseWindows::findInDatabase(CChildFrame& window) {
    const int key = window.document().passport.databaseKey;
    if (key <= 0 || !reach())
        return false;
    db::CAnalysSet set(database_->connection());
    const auto found = set.find(key);
    if (!found) {
        showFailure(&frame_, found.status());
        return false;
    }
    if (!*found) {
        tell(&frame_, QStringLiteral("Анализ %1 не найден в базе данных.").arg(key),
             QMessageBox::Warning);
        return false;
    }
    analysisDialog(key, false, &frame_);
    if (found_ != nullptr)
        foundWindow()->refill();
    return true;
}

bool CDatabaseWindows::criticalValues(CChildFrame& window) {
    if (!reach())
        return false;
    const Passport& p = window.document().passport;
    CSamplingPointsDlg dlg(database_->connection(), QString::fromStdString(p.place),
                           QString::fromStdString(p.point), &frame_);
    dlg.exec();
    updateAllViews();
    return true;
}

bool CDatabaseWindows::compact() {
    if (!reach())
        return false;
    db::Status done;
    {
        BusyWindow busy(&frame_, QStringLiteral("Сжатие и оптимизация базы данных"));
        done = database_->compact();
    }
    if (!done) {
        showFailure(&frame_, done, {}, QMessageBox::Critical);
        return false;
    }
    tell(&frame_, QString::fromStdString(database_->compactDoneText()), QMessageBox::Information);
    updateAllViews();
    return true;
}

bool CDatabaseWindows::repair() {
    if (database_ == nullptr)
        return false;
    if (database_->engine() == db::Engine::PostgreSQL && !reach())
        return false;
    const db::Result<db::RepairReport> done = [this] {
        BusyWindow busy(&frame_, QStringLiteral("Устранение повреждений базы данных"));
        return database_->repair();
    }();
    if (!done) {
        showFailure(&frame_, done.status(), {}, QMessageBox::Critical);
        return false;
    }
    QString text = QString::fromStdString(database_->repairDoneText());
    if (done->onServer) {
        // The server's damage is its administrator's to mend: what the
        // check found and put right goes to the operator and the work log.
        const std::string found = done->summary();
        if (!found.empty()) {
            CWorkLog::instance().write((done->wasDamaged ? "! " : ". ") +
                                       std::string("Проверка базы данных ") +
                                       database_->describe() + ":");
            for (std::size_t at = 0; at < found.size();) {
                const std::size_t end = std::min(found.find('\n', at), found.size());
                CWorkLog::instance().write("  " + found.substr(at, end - at));
                at = end + 1;
            }
            text += QStringLiteral("\n\n") + QString::fromStdString(found);
        }
        tell(&frame_, text, done->wasDamaged ? QMessageBox::Warning : QMessageBox::Information);
        if (found_ != nullptr)
            foundWindow()->refill();
        updateAllViews();
        return true;
    }
    if (done->wasDamaged) {
        // Everything the repair lost is named in the work log; the box
        // names the first of it.
        for (const std::string& line : done->workLogLines(database_->file()))
            CWorkLog::instance().write(line);
        text += QStringLiteral("\n\n") + QString::fromStdString(done->summary(20));
    }
    tell(&frame_, text, QMessageBox::Information);
    if (found_ != nullptr)
        foundWindow()->refill();
    updateAllViews();
    return true;
}

}  // namespace zelmora::gui
