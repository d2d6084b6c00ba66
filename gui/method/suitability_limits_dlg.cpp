#include "gui/method/suitability_limits_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/program_settings.h"
#include "app/text.h"
#include "gui/file_dialogs.h"
#include "gui/message_box.h"
#include "gui/method/modal_runner.h"
#include "method/method_editing.h"
#include "method/method_sheet.h"
#include "processing/chromatogram_processing.h"
#include "processing/suitability.h"

namespace zelmora::gui {

namespace {

constexpr SuitabilityCriterion kColumns[kSuitabilityCriteria] = {
    SuitabilityCriterion::Plates,     SuitabilityCriterion::Symmetry,
    SuitabilityCriterion::Resolution, SuitabilityCriterion::SignalToNoise,
    SuitabilityCriterion::RsdArea,    SuitabilityCriterion::RsdTime};
constexpr const char* kTitles[kSuitabilityCriteria] = {"N, не менее",
                                                       "As, не более",
                                                       "Rs, не менее",
                                                       "С/Ш, не менее",
                                                       "ОСКО площади,\n%, не более",
                                                       "ОСКО времени,\n%, не более"};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CSuitabilityLimitsDlg::CSuitabilityLimitsDlg(const Method& method, const QString& methodName,
                                             QWidget* parent)
    : QDialog(parent), limits_(method.suitability) {
    setWindowTitle(QStringLiteral("Пределы пригодности системы — метод %1").arg(methodName));
    // The method's components first, in its order, then those that only have limits.
    std::vector<std::string> names;
    for (const MethodComponent& c : method.calculation.components)
        if (!c.name.empty())
            names.push_back(c.name);
    for (const SuitabilityLimits& l : limits_.limits) {
        bool known = false;
        for (const std::string& n : names)
            known = known || text::equalsNoCase(n, l.component);
        if (!known)
            names.push_back(l.component);
    }
    table_ = new QTableWidget(static_cast<int>(names.size()), 1 + kSuitabilityCriteria, this);
    QStringList headers{QStringLiteral("Компонент")};
    for (const char* t : kTitles)
        headers << QString::fromUtf8(t);
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    for (int r = 0; r < table_->rowCount(); ++r) {
        const std::string& name = names[static_cast<std::size_t>(r)];
        auto* item = new QTableWidgetItem(qs(name));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table_->setItem(r, 0, item);
        const SuitabilityLimits* l = limits_.of(name);
        for (int c = 0; c < kSuitabilityCriteria; ++c) {
            QString cell;
            if (l != nullptr)
                if (const std::optional<double> v = suitabilityLimit(*l, kColumns[c]))
                    cell = qs(text::format("%.15g", *v));  // typed digits come back whole
            auto* value = new QTableWidgetItem(cell);
            value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(r, c + 1, value);
        }
    }
    table_->resizeColumnsToContents();
    table_->setColumnWidth(0, std::max(table_->columnWidth(0), 160));
    table_->horizontalHeader()->setStretchLastSection(true);

    blank_ = new QLineEdit(qs(limits_.blankChromatogram), this);
    blank_->setPlaceholderText(QStringLiteral("нет: шум по базовой линии самой хроматограммы"));
    auto* browse = new QPushButton(QStringLiteral(". . ."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        FileRequest r;
        r.parent = this;
        r.caption = QStringLiteral("Холостая хроматограмма");
        r.start = qs(programOptions().chromatogramFolder().string());
        r.filter = chromatogramFilter();
        const QString chosen = chooseFile(r);
        if (!chosen.isEmpty())
            blank_->setText(chosen);
    });
    auto* blankRow = new QHBoxLayout;
    blankRow->addWidget(new QLabel(QStringLiteral("Холостая хроматограмма (шум для С/Ш):"), this));
    blankRow->addWidget(blank_, 1);
    blankRow->addWidget(browse);

    auto* note = new QLabel(
        QStringLiteral("Пустая ячейка — предел не проверяется. N, As, Rs и С/Ш проверяются в "
                       "каждом вводе, ОСКО — по серии вводов (\"Статистическая обработка\")."),
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSuitabilityLimitsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(blankRow);
    layout->addWidget(note);
    layout->addWidget(buttons);
    resize(900, 420);
}

void CSuitabilityLimitsDlg::accept() {
    SuitabilitySettings read;
    read.blankChromatogram = blank_->text().trimmed().toStdString();
    for (int r = 0; r < table_->rowCount(); ++r) {
        SuitabilityLimits l;
        l.component = table_->item(r, 0)->text().toStdString();
        for (int c = 0; c < kSuitabilityCriteria; ++c) {
            QTableWidgetItem* item = table_->item(r, c + 1);
            const QString typed = item ? item->text().trimmed() : QString();
            if (typed.isEmpty())
                continue;
            const std::optional<double> v = text::parseDouble(typed.toStdString(), true);
            if (!v || !std::isfinite(*v) || *v < 0) {
                table_->setCurrentCell(r, c + 1);
                showMessage(
                    {this, QMessageBox::Warning, windowTitle(),
                     QStringLiteral("%1, %2: нужно число не меньше 0 или пустая ячейка.")
                         .arg(qs(l.component),
                              QString::fromUtf8(kTitles[c]).replace(QLatin1Char('\n'), ' '))});
                return;
            }
            suitabilityLimit(l, kColumns[c]) = *v;
        }
        if (l.anyLimit())
            read.limits.push_back(std::move(l));
    }
    limits_ = std::move(read);
    QDialog::accept();
}

bool EditMethodSuitabilityLimits(const std::string& name, int accessLevel, QWidget* parent) {
    const QString caption = QStringLiteral("Пределы пригодности системы");
    // A beginner is told before typing anything that could not be kept.
    const MethodSaveRule rule = methodSaveRule(accessLevel);
    if (rule == MethodSaveRule::Refused) {
        showMessage(
            {parent, QMessageBox::Warning, caption, QString::fromUtf8(kBeginnerMaySaveNot)});
        return false;
    }
    Method m;
    std::string error;
    if (!readMethodByName(name, m, error)) {
        showMessage({parent, QMessageBox::Warning, caption, qs(error)});
        return false;
    }
    CSuitabilityLimitsDlg dlg(m, qs(name), parent);
    if (runModal(dlg) != QDialog::Accepted)
        return false;
    if (rule == MethodSaveRule::Ask) {
        MessageRequest r{parent, QMessageBox::Question, caption, QString::fromUtf8(kAskSaveMethod)};
        r.buttons = QMessageBox::Yes | QMessageBox::No;
        r.defaultButton = QMessageBox::No;
        if (showMessage(r) != QMessageBox::Yes)
            return false;
    }
    // Written as the method editor writes it, so that the open chromatograms
    // of this method take the new limits at once.
    CMethodSheet sheet;
    sheet.method() = m;
    sheet.method().suitability = dlg.limits();
    if (const Status written = sheet.WriteMethod(name); !written) {
        showMessage({parent, QMessageBox::Warning, dlg.windowTitle(), qs(written.message())});
        return false;
    }
    return true;
}

}  // namespace zelmora::gui
