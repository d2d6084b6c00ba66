#include "gui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace zelmora::gui {
namespace {

// Replaced by the tests only, on the interface thread.
FileChooser& chooser() {
    static FileChooser c;
    return c;
}

QString runDialog(const FileRequest& r) {
    const std::unique_ptr<QFileDialog> dlg = makeFileDialog(r);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().front();
}

// Where a dialog opening files starts: the folder asked for, or, while it
// is not made yet (a fresh program folder), the nearest folder above it that
// is; never the missing folder's name offered as a file to open.
QString startFolder(const FileRequest& r) {
    if (r.save || r.start.isEmpty() || QFileInfo::exists(r.start))
        return r.start;
    QString folder = QDir::cleanPath(QDir(r.start).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            return {};
        folder = up;
    }
    return folder;
}

}  // namespace

std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& r) {
    auto dlg = std::make_unique<QFileDialog>(r.parent, r.caption, startFolder(r), r.filter);
    dlg->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg->setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.defaultSuffix.isEmpty())
        dlg->setDefaultSuffix(r.defaultSuffix);
    return dlg;
}

QString chooseFile(const FileRequest& request) {
    if (chooser())
        return chooser()(request);
    return runDialog(request);
}

ScopedFileChooser::ScopedFileChooser(FileChooser c) : previous_(std::move(chooser())) {
    chooser() = std::move(c);
}

ScopedFileChooser::~ScopedFileChooser() {
    chooser() = std::move(previous_);
}

}  // namespace zelmora::gui
