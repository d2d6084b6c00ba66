#pragma once
// The chromatograph's front-panel lamps repeated on its instrument band:
// "Подготовка", "Готов", "Авария", "Анализ1", "Анализ2", lit as the lamp
// word the program sends to the instrument says (bits 0-4), blinking where
// it asks for blinking (bits 8-12), and next to them the readiness: the run
// state's text with the reasons the instrument is not yet ready in its
// tooltip.

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;

namespace zelmora::gui {

class CLampStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLamps = 5;
    static constexpr int kStatusWidth = 420;  // pixels of the readiness text at most
    static constexpr int kLeastStatusWidth = 80;
    // The readiness text's width while the tool bar has room for it.
    static constexpr int kUsualStatusWidth = 260;
    explicit CLampStrip(QWidget* parent = nullptr);

    // The lamp word and the instrument's status text ("state\r\nreason..."
    // lines); blinkPhase alternates with each refresh.
    void display(std::uint32_t lampWord, const QString& status, bool blinkPhase);
    void clear();
    // The readiness text's width on the band (kLeastStatusWidth to
    // kStatusWidth pixels): what the tool bar row leaves it beside the
    // other instruments' bands. The text is cut to it; the tooltip keeps
    // all of it.
    void setTextWidth(int pixels);
    int textWidth() const { return textWidth_; }
    // The pixels the readiness text takes on the band now.
    int readinessWidth() const;

    bool lit(int lamp) const { return lit_[static_cast<std::size_t>(lamp)]; }
    bool blinking(int lamp) const { return blink_[static_cast<std::size_t>(lamp)]; }
    QString stateText() const;
    QString reasons() const;
    static QString lampName(int lamp);

  private:
    std::array<QLabel*, kLamps> lamps_{};
    std::array<bool, kLamps> lit_{};
    std::array<bool, kLamps> blink_{};
    QLabel* status_ = nullptr;
    QString full_;  // the readiness text before it is cut to the band
    int textWidth_ = kStatusWidth;
};

}  // namespace zelmora::gui
