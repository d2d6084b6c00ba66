#include "gui/app/login_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "app/program_settings.h"
#include "app/work_log.h"
#include "database/accounts.h"
#include "database/analyses_database.h"
#include "database/audit_trail.h"
#include "gui/message_box.h"

namespace zelmora::gui {
namespace {

db::LabPolicy currentPolicy;  // user-interface thread only

}  // namespace

const db::LabPolicy& labPolicy() {
    return currentPolicy;
}

void setLabPolicy(const db::LabPolicy& policy) {
    currentPolicy = policy;
}

QLineEdit* passwordField(QWidget* parent, const char* objectName) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

QLabel* refusalLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("error"));
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    return label;
}

CLoginDialog::CLoginDialog(db::Connection& db, const QString& caption, QWidget* parent)
    : QDialog(parent), db_(db) {
    setWindowTitle(caption);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    password_ = passwordField(this);
    error_ = refusalLabel(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя пользователя:"), name_);
    form->addRow(QStringLiteral("Пароль:"), password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Войти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CLoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CLoginDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void CLoginDialog::accept() {
    const std::string typed = name_->text().trimmed().toStdString();
    const db::Result<db::Account> account =
        db::logIn(db_, typed, password_->text().toStdString(), std::time(nullptr));
    password_->clear();
    if (!account) {
        error_->setText(QString::fromStdString(account.message()));
        CWorkLog::instance().write("? Вход не выполнен: " + typed + ": " + account.message());
        password_->setFocus();
        return;
    }
    person_ = account->name;
    level_ = account->accessLevel;
    QDialog::accept();
}

bool logInByName(db::CAnalysesDatabase& database, QWidget* parent, bool atStart) {
    if (!database.ensureConnected() || !database.isOpen()) {
        MessageRequest r;
        r.parent = parent;
        r.icon = QMessageBox::Warning;
        r.text = QStringLiteral(
            "База данных недоступна: войти по имени пользователя нельзя, пока связь с ней не "
            "восстановится.");
        showMessage(r);
        return !atStart;
    }
    const db::Result<bool> any = db::hasAccounts(database.connection());
    if (any && !*any) {
        MessageRequest r;
        r.parent = parent;
        r.icon = QMessageBox::Information;
        r.text = QStringLiteral(
            "Вход по именам пользователей включён, но учётных записей ещё нет. Заведите "
            "учётную запись администратора (уровень доступа 5) командой\n"
            "zelmora-cli user add ИМЯ --level 5");
        showMessage(r);
        return true;
    }
    CLoginDialog dlg(database.connection(),
                     atStart ? QStringLiteral("Вход") : QStringLiteral("Сменить пользователя"),
                     parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    db::setDatabaseActor(database, dlg.person());
    database.setCatalogueRights(dlg.accessLevel() >= kCatalogueAccessLevel);
    const int level = dlg.accessLevel();
    CProgramSettings::instance().update([level](ProgramOptions& o) { o.accessLevel = level; });
    CWorkLog::instance().write(". Вход пользователя " + dlg.person() + ", уровень доступа " +
                               std::to_string(level) + " (" + accessLevelName(level) + ")");
    return true;
}

std::optional<std::string> askChangeReason(QWidget* parent) {
    if (!labPolicy().askChangeReason)
        return std::string();
    for (;;) {
        bool ok = false;
        const QString typed = QInputDialog::getText(
            parent, QStringLiteral("Причина изменения"),
            QStringLiteral("Причина изменения (запишется в журнал изменений):"), QLineEdit::Normal,
            {}, &ok);
        if (!ok)
            return std::nullopt;
        if (!typed.trimmed().isEmpty())
            return typed.trimmed().toStdString();
    }
}

ChangeReason::ChangeReason(db::Connection& db, std::string reason)
    : db_(db), before_(db.actor().reason) {
    db_.actor().reason = std::move(reason);
}

ChangeReason::~ChangeReason() {
    db_.actor().reason = before_;
}

}  // namespace zelmora::gui
