#pragma once
// "Подписать...": the person signs an analysis or a chromatogram with the
// password again and the meaning of the signature ("Выполнил", "Проверил",
// "Утвердил"). The name is that of the account logged in, when there is
// one; a wrong password keeps the dialog open with the reason and counts
// toward the lock-out. Also the list of signatures as the analysis dialog
// and the chromatogram show them, the ones no longer valid in red.

#include <QDialog>
#include <functional>

#include "database/signatures.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace zelmora {
class CZelmoraDoc;
namespace db {
class CAnalysesDatabase;
}
}  // namespace zelmora

namespace zelmora::gui {

class CSignDialog : public QDialog {
    Q_OBJECT
  public:
    using Sign = std::function<db::Result<db::Signature>(const db::SignRequest&)>;
    // `what` names the object signed in the caption ("анализ 12").
    CSignDialog(const QString& what, const std::string& person, Sign sign,
                QWidget* parent = nullptr);

    const std::optional<db::Signature>& signature() const { return signature_; }

    QLineEdit* name() const { return name_; }
    QLineEdit* password() const { return password_; }
    QComboBox* meaning() const { return meaning_; }
    QLabel* error() const { return error_; }

    void accept() override;

  private:
    Sign sign_;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QComboBox* meaning_ = nullptr;
    QLabel* error_ = nullptr;
    std::optional<db::Signature> signature_;
};

// "Подписать..." of a chromatogram: its file as saved is signed, so a
// chromatogram with changes not yet saved is refused with the way to go on;
// true when it was signed.
bool signChromatogramDocument(QWidget* near, db::CAnalysesDatabase& database, CZelmoraDoc& doc);

// Fills `list` with the signatures' texts, those no longer valid in red;
// "Подписей нет" when there are none.
void showSignatures(QListWidget* list, const std::vector<db::Signature>& signatures);

}  // namespace zelmora::gui
