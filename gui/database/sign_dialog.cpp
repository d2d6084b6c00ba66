#include "gui/database/sign_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "app/work_log.h"
#include "database/analyses_database.h"
#include "document/zelmora_doc.h"
#include "gui/app/login_dialog.h"
#include "gui/message_box.h"

namespace zelmora::gui {

CSignDialog::CSignDialog(const QString& what, const std::string& person, Sign sign, QWidget* parent)
    : QDialog(parent), sign_(std::move(sign)) {
    setWindowTitle(QStringLiteral("Подписать ") + what);
    name_ = new QLineEdit(QString::fromStdString(person), this);
    name_->setObjectName(QStringLiteral("name"));
    password_ = passwordField(this);
    meaning_ = new QComboBox(this);
    meaning_->setObjectName(QStringLiteral("meaning"));
    for (const std::string& m : db::signatureMeanings())
        meaning_->addItem(QString::fromStdString(m));
    error_ = refusalLabel(this);
    auto* note = new QLabel(QStringLiteral("Подпись связывается с содержимым: любое изменение "
                                           "после подписи сделает её недействительной."),
                            this);
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя пользователя:"), name_);
    form->addRow(QStringLiteral("Пароль:"), password_);
    form->addRow(QStringLiteral("Значение подписи:"), meaning_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Подписать"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSignDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSignDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    (person.empty() ? name_ : password_)->setFocus();
}

void CSignDialog::accept() {
    db::SignRequest request;
    request.name = name_->text().trimmed().toStdString();
    request.password = password_->text().toStdString();
    request.meaning = meaning_->currentText().toStdString();
    request.now = std::time(nullptr);
    password_->clear();
    db::Result<db::Signature> made = sign_(request);
    if (!made) {
        error_->setText(QString::fromStdString(made.message()));
        CWorkLog::instance().write("? Подпись не поставлена: " + request.name + ": " +
                                   made.message());
        password_->setFocus();
        return;
    }
    signature_ = *made;
    CWorkLog::instance().write(". " + windowTitle().toStdString() + ": " + made->text());
    QDialog::accept();
}

bool signChromatogramDocument(QWidget* near, db::CAnalysesDatabase& database, CZelmoraDoc& doc) {
    const std::filesystem::path file = doc.pathName();
    MessageRequest r;
    r.parent = near;
    r.icon = QMessageBox::Warning;
    if (file.empty() || doc.isModified()) {
        r.text =
            QStringLiteral("Подписывается файл хроматограммы: сначала сохраните её изменения.");
        showMessage(r);
        return false;
    }
    if (const db::Status s = database.ensureConnected(); !s || !database.isOpen()) {
        showFailure(near, s ? db::Status::failure("база данных не открыта") : s,
                    QStringLiteral("Подписать нельзя: %1"));
        return false;
    }
    db::Connection& c = database.connection();
    CSignDialog dlg(
        QString::fromStdString(file.filename().string()), c.actor().person,
        [&](const db::SignRequest& request) { return db::signChromatogram(c, file, request); },
        near);
    return dlg.exec() == QDialog::Accepted;
}

void showSignatures(QListWidget* list, const std::vector<db::Signature>& signatures) {
    list->clear();
    if (signatures.empty()) {
        list->addItem(QStringLiteral("Подписей нет"));
        list->item(0)->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
        return;
    }
    for (const db::Signature& s : signatures) {
        auto* item = new QListWidgetItem(QString::fromStdString(s.text()), list);
        item->setToolTip(QStringLiteral("Запись журнала изменений %1; SHA-256 подписанного "
                                        "содержимого %2")
                             .arg(s.entry)
                             .arg(QString::fromStdString(s.contentHash)));
        if (!s.valid)
            item->setForeground(QColor(0xb0, 0, 0));
    }
}

}  // namespace zelmora::gui
