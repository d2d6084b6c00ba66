#include "gui/app/accounts_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <ctime>

#include "app/program_settings.h"
#include "gui/app/login_dialog.h"
#include "gui/database/text_table_model.h"
#include "gui/message_box.h"

namespace zelmora::gui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString levelText(int level) {
    return QStringLiteral("%1 %2").arg(level).arg(QString::fromUtf8(accessLevelName(level)));
}

}  // namespace

CAccountFormDlg::CAccountFormDlg(db::Connection& db, const std::string& name, QWidget* parent)
    : QDialog(parent), db_(db), newAccount_(name.empty()) {
    setWindowTitle(newAccount_ ? QStringLiteral("Новая учётная запись")
                               : QStringLiteral("Новый пароль: ") + q(name));
    name_ = new QLineEdit(q(name), this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setMaxLength(static_cast<int>(db::kAccountNameMaxChars));
    name_->setReadOnly(!newAccount_);
    fullName_ = new QLineEdit(this);
    fullName_->setObjectName(QStringLiteral("fullName"));
    level_ = new QComboBox(this);
    level_->setObjectName(QStringLiteral("level"));
    for (int l = 0; l <= db::kAdministratorLevel; ++l)
        level_->addItem(levelText(l), l);
    level_->setCurrentIndex(1);
    password_ = passwordField(this);
    again_ = passwordField(this, "again");
    error_ = refusalLabel(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя пользователя:"), name_);
    if (newAccount_) {
        form->addRow(QStringLiteral("Ф. И. О.:"), fullName_);
        form->addRow(QStringLiteral("Уровень доступа:"), level_);
    } else {
        fullName_->hide();
        level_->hide();
    }
    form->addRow(QStringLiteral("Пароль:"), password_);
    form->addRow(QStringLiteral("Ещё раз:"), again_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CAccountFormDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAccountFormDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Пароль — не короче %1 символов; хранится только "
                                                "его медленный хеш.")
                                     .arg(db::kMinPasswordChars),
                                 this));
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    setMinimumWidth(400);
}

void CAccountFormDlg::accept() {
    const std::string password = password_->text().toStdString();
    const bool same = password_->text() == again_->text();
    password_->clear();
    again_->clear();
    if (!same) {
        error_->setText(QStringLiteral("Пароли не совпадают"));
        password_->setFocus();
        return;
    }
    db::Status written;
    if (newAccount_) {
        const db::Result<int> key = db::addAccount(db_, name_->text().trimmed().toStdString(),
                                                   fullName_->text().trimmed().toStdString(),
                                                   level_->currentData().toInt(), password);
        written = key ? db::Status() : key.status();
    } else {
        written = db::setAccountPassword(db_, name_->text().toStdString(), password);
    }
    if (!written) {
        error_->setText(q(written.message()));
        password_->setFocus();
        return;
    }
    QDialog::accept();
}

CAccountsDlg::CAccountsDlg(db::Connection& db, QWidget* parent) : QDialog(parent), db_(db) {
    setWindowTitle(QStringLiteral("Учётные записи"));
    model_ = new TextTableModel({QStringLiteral("Имя"), QStringLiteral("Ф. И. О."),
                                 QStringLiteral("Уровень доступа"), QStringLiteral("Состояние")},
                                this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("accounts"));
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* add = new QPushButton(QStringLiteral("Добавить..."), this);
    auto* password = new QPushButton(QStringLiteral("Сменить пароль..."), this);
    auto* level = new QPushButton(QStringLiteral("Уровень доступа..."), this);
    disable_ = new QPushButton(QStringLiteral("Отключить"), this);
    auto* unlock = new QPushButton(QStringLiteral("Разблокировать"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    for (QPushButton* b : {add, password, level, disable_, unlock, close})
        b->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { addAccount(); });
    connect(password, &QPushButton::clicked, this, [this] { changePassword(); });
    connect(level, &QPushButton::clicked, this, [this] { changeLevel(); });
    connect(disable_, &QPushButton::clicked, this, [this] { toggleDisabled(); });
    connect(unlock, &QPushButton::clicked, this, [this] { this->unlock(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {add, password, level, disable_, unlock})
        side->addWidget(b);
    side->addStretch();
    side->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addLayout(side);
    resize(760, 380);
    refill();
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        const std::optional<db::Account> a = current();
        disable_->setText(a && a->disabled ? QStringLiteral("Включить")
                                           : QStringLiteral("Отключить"));
    });
}

void CAccountsDlg::refill() {
    const int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
    const db::Result<std::vector<db::Account>> found = db::listAccounts(db_);
    if (!found) {
        showFailure(this, found.status());
        return;
    }
    accounts_ = *found;
    const std::time_t now = std::time(nullptr);
    std::vector<TextRow> rows;
    for (const db::Account& a : accounts_) {
        QString state = a.disabled ? QStringLiteral("отключена") : QStringLiteral("действует");
        if (a.lockedUntil && *a.lockedUntil > now)
            state += QStringLiteral(", заблокирована после неудачных попыток входа");
        TextRow r;
        r.key = a.key;
        r.cells = {q(a.name), q(a.fullName), levelText(a.accessLevel), state};
        rows.push_back(std::move(r));
    }
    model_->setRows(std::move(rows));
    grid_->resizeColumnsToContents();
    if (model_->rowCount() > 0)
        grid_->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0));
}

std::optional<db::Account> CAccountsDlg::current() const {
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid() || i.row() >= static_cast<int>(accounts_.size()))
        return std::nullopt;
    return accounts_[static_cast<std::size_t>(i.row())];
}

bool CAccountsDlg::done(const db::Status& s) {
    if (!s)
        showFailure(this, s, QStringLiteral("Учётная запись не изменена: %1"));
    refill();
    return s.ok();
}

void CAccountsDlg::addAccount() {
    CAccountFormDlg form(db_, {}, this);
    if (form.exec() == QDialog::Accepted)
        refill();
}

void CAccountsDlg::changePassword() {
    const std::optional<db::Account> a = current();
    if (!a)
        return;
    CAccountFormDlg form(db_, a->name, this);
    if (form.exec() == QDialog::Accepted)
        refill();
}

void CAccountsDlg::changeLevel() {
    const std::optional<db::Account> a = current();
    if (!a)
        return;
    QStringList levels;
    for (int l = 0; l <= db::kAdministratorLevel; ++l)
        levels << levelText(l);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("Уровень доступа"),
                                                 q(a->name), levels, a->accessLevel, false, &ok);
    if (!ok)
        return;
    done(db::setAccountLevel(db_, a->name, static_cast<int>(levels.indexOf(chosen))));
}

void CAccountsDlg::toggleDisabled() {
    const std::optional<db::Account> a = current();
    if (!a)
        return;
    done(db::setAccountDisabled(db_, a->name, !a->disabled));
}

void CAccountsDlg::unlock() {
    const std::optional<db::Account> a = current();
    if (!a)
        return;
    done(db::unlockAccount(db_, a->name));
}

}  // namespace zelmora::gui
