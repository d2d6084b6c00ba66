#pragma once
// "Учётные записи": the administrator's (access level 5) list of the people
// who log in by name — name, full name, access level, disabled or locked —
// with "Добавить...", "Сменить пароль..." (also lifts a lock), "Уровень
// доступа...", "Отключить"/"Включить" (accounts are never deleted, so the
// names in the audit trail keep meaning someone) and "Разблокировать".
// Every change goes through the accounts of the analyses database and is an
// entry of the audit trail; a refusal (a short password, a name taken)
// keeps the form open with the reason.

#include <QDialog>

#include "database/accounts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zelmora::gui {

class TextTableModel;

// The form of a new account, or of a new password for one (`name` given).
class CAccountFormDlg : public QDialog {
    Q_OBJECT
  public:
    CAccountFormDlg(db::Connection& db, const std::string& name, QWidget* parent = nullptr);

    QLineEdit* name() const { return name_; }
    QLineEdit* fullName() const { return fullName_; }
    QComboBox* level() const { return level_; }
    QLineEdit* password() const { return password_; }
    QLineEdit* again() const { return again_; }
    QLabel* error() const { return error_; }

    void accept() override;

  private:
    db::Connection& db_;
    bool newAccount_;
    QLineEdit* name_ = nullptr;
    QLineEdit* fullName_ = nullptr;
    QComboBox* level_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* again_ = nullptr;
    QLabel* error_ = nullptr;
};

class CAccountsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAccountsDlg(db::Connection& db, QWidget* parent = nullptr);

    void refill();
    // The account of the current row, if any.
    std::optional<db::Account> current() const;
    void addAccount();
    void changePassword();
    void changeLevel();
    void toggleDisabled();
    void unlock();

    QTableView* grid() const { return grid_; }
    TextTableModel* model() const { return model_; }
    QPushButton* disableButton() const { return disable_; }

  private:
    // Shows a failed change; true when it succeeded.
    bool done(const db::Status& s);

    db::Connection& db_;
    std::vector<db::Account> accounts_;
    QTableView* grid_ = nullptr;
    TextTableModel* model_ = nullptr;
    QPushButton* disable_ = nullptr;
};

}  // namespace zelmora::gui
