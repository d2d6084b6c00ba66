#pragma once
// Logging in by name (the laboratory's rule "Вход по именам
// пользователей", kept in the analyses database): the dialog
// "Вход" asks for a name and a password until an account opens or the
// person cancels; the account's access level then becomes the program's,
// and its name is the person of every entry of the audit trail. Also the
// question for the reason of a change (rule "Запрашивать причину
// изменения").

#include <QDialog>
#include <optional>
#include <string>

#include "database/accounts.h"

class QLabel;
class QLineEdit;

namespace zelmora::db {
class CAnalysesDatabase;
class Connection;
}  // namespace zelmora::db

namespace zelmora::gui {

// A password field without echo, and the red line under a form that says
// why it was refused, as the dialogs of people ("Вход", "Подписать...",
// "Учётные записи") have them.
QLineEdit* passwordField(QWidget* parent, const char* objectName = "password");
QLabel* refusalLabel(QWidget* parent);

class CLoginDialog : public QDialog {
    Q_OBJECT
  public:
    CLoginDialog(db::Connection& db, const QString& caption, QWidget* parent = nullptr);

    // The account's name once one opened.
    const std::string& person() const { return person_; }
    int accessLevel() const { return level_; }

    QLineEdit* name() const { return name_; }
    QLineEdit* password() const { return password_; }
    QLabel* error() const { return error_; }

    void accept() override;

  private:
    db::Connection& db_;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
    std::string person_;
    int level_ = 0;
};

// The laboratory's rules as read from the database at start (all off until
// then); used on the user-interface thread only.
const db::LabPolicy& labPolicy();
void setLabPolicy(const db::LabPolicy& policy);

// Logs a person in on the database (at start and for "Сменить пользователя"):
// true when an account opened (its level set as the program's, its name as
// the person of the trail), false when the person cancelled. Without any
// account yet the administrator is told how to make the first one and the
// program goes on as before (true).
bool logInByName(db::CAnalysesDatabase& database, QWidget* parent, bool atStart);

// The reason for a change when the option asks for one: "" without the
// option, nullopt when the person cancelled (the change is then not made).
std::optional<std::string> askChangeReason(QWidget* parent);

// Gives the connection's changes a reason for as long as it lives.
class ChangeReason {
  public:
    ChangeReason(db::Connection& db, std::string reason);
    ~ChangeReason();
    ChangeReason(const ChangeReason&) = delete;
    ChangeReason& operator=(const ChangeReason&) = delete;

  private:
    db::Connection& db_;
    std::string before_;
};

}  // namespace zelmora::gui
