#pragma once
// Every window and dialog of the desktop program as the help pages show
// them: a name (the picture's file, "pictures/<name>.png"), the page that
// describes it, and how to make it with the demo data of a fresh program
// (a demo chromatogram and method, one instrument of each kind, not
// connected). The pictures of the manual are made from this list
// (zelmora-help-pictures), and the help tests open each window from it and
// press F1; a new window gets its line here and its page in share/Html.
//
// The catalogue runs the program itself (CZelmoraApp) in the folder that
// ZELMORA_HOME names: never in a user's real folders.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>

class QApplication;

namespace zelmora::gui {

class CZelmoraApp;
class CMainFrame;

// The program with its demo data, made once for the whole catalogue.
class CatalogueContext {
  public:
    explicit CatalogueContext(QApplication& qt);
    ~CatalogueContext();
    CatalogueContext(const CatalogueContext&) = delete;
    CatalogueContext& operator=(const CatalogueContext&) = delete;

    CZelmoraApp& app() { return *app_; }
    CMainFrame& frame();
    // The demo chromatogram file, processed with the demo method "Демо".
    const QString& demoChromatogram() const { return demo_; }
    // Index in the device list of the first instrument of `type`.
    int device(int type) const;

  private:
    std::unique_ptr<CZelmoraApp> app_;
    QString demo_;
};

struct CatalogueWindow {
    const char* name;   // "Method": the picture "pictures/Method.png"
    const char* topic;  // "Html/Method.html"
    // What a person calls the window; the title of its page names it, and
    // so does the window's own title when `captionInTitle`.
    const char* caption;
    bool captionInTitle;
    // Makes the window and shows it (modeless, even when the program runs
    // it modally); returns the widget whose title and F1 are checked. The
    // window belongs to the program's windows or to `keep`, which the caller
    // drops when done with it.
    std::function<QWidget*(CatalogueContext&, std::unique_ptr<QWidget>& keep)> make;
};

std::span<const CatalogueWindow> windowCatalogue();

// Makes every window of the catalogue in turn and writes its picture
// "<folder>/<name>.png" (a window inside the main window is pictured with
// it). The names of the windows that could not be made go to `failed`;
// returns the pictures written.
QStringList makeHelpPictures(CatalogueContext& context, const QString& folder, QStringList& failed);

}  // namespace zelmora::gui
