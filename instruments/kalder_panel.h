#pragma once
// The chromatograph's front panel as the program follows it: the two start
// buttons and the choice of a method on the panel.
//
// Start buttons. A press is a change of bit 0 (button 1) or bit 1 (button 2)
// of the status packets' button byte. Presses count only while the
// chromatograph is ready, analysing or waiting for the autosampler (run
// states 5-14 and 20) and no method is being chosen on the panel; each
// press marks the channels of its button's function ("StartButton%02dFunc":
// 0 none, 1-15 a mask of detector channels 1-4 with bit c-1 for channel c,
// 16 all four, 17 the auxiliary channels 5-8). While the chromatograph is
// ready (5), an armed channel between the analyses of its series is marked
// too: the series goes on as soon as the instrument is ready again. With
// the autosampler in use its channel is never marked by a button (its
// injection starts it); a press resets the autosampler instead. A marked
// channel that records for more than 0.1 min is stopped, an armed one is
// started, and any other is told to record.
//
// Method choice. The packets carry the number the operator chooses on the
// panel (0xFF while no choice is in progress). While the number changes the
// panel shows (parameters 300-314 of the control unit, four characters
// each, 60 in all) the name of that method, counted from 1 in the list of
// the methods folder, or, while detector channel 1 or 2 records, the warning
// that choosing ends the analysis; parameter 201 holds how many methods
// there are. When the choice ends with no recording on channels 1 and 2,
// the next press of button 1 (2) gives the chosen method to channel 1 (2)
// and starts it there (the panel start command; parameter 200 = the number).
// Presses made before a choice began are discarded.
//
// Pure logic on the chromatograph's reader thread; no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

// What the panel needs to know of a channel of the chromatograph.
struct KalderChannelView {
    bool exists = false;
    bool recording = false;
    bool waiting = false;  // armed, waiting for its start signal
    bool seriesUnderWay = false;
    double recordedMinutes = 0;
};

enum class PanelChannelAction { Stop, Trigger, Record };

// What one status packet asks the driver to do.
struct KalderPanelStep {
    std::vector<std::pair<int, PanelChannelAction>> channels;  // channel index 0-7
    bool resetAutosampler = false;
    // The text for the panel (parameters 300-314) and the number of methods
    // (201), when a choice changed.
    std::optional<std::string> text;
    int methodCount = -1;
    struct Start {
        int channel = 0;
        std::string method;
        int number = 0;
    };
    std::optional<Start> panelStart;
};

class CKalderPanel {
  public:
    static constexpr double kMinRecordedMinutes = 0.1;
    static constexpr std::uint8_t kNoChoice = 0xFF;
    static constexpr int kTextParams = 15;
    static constexpr std::uint16_t kParamText = 300;
    static constexpr std::uint16_t kParamMethodNumber = 200;
    static constexpr std::uint16_t kParamMethodCount = 201;

    // The channels (bits 0-7) a button function marks.
    static std::uint8_t channelsOfFunction(int function);
    // The panel's text as the 15 words of parameters 300-314: code page
    // 1251, cut or padded with spaces to 60 characters, the first character
    // in the low byte of each word.
    static std::array<std::uint32_t, kTextParams> textWords(const std::string& text);
    static const char* const kRecordingWarning;

    struct Input {
        int runState = 0;
        std::uint8_t buttons = 0;
        std::uint8_t panelMethod = kNoChoice;
        std::array<int, 2> functions{};
        std::array<KalderChannelView, 8> channels{};
        // The autosampler's channel when one is in use, else -1.
        int autosamplerChannel = -1;
    };
    // `methods` lists the methods folder; asked only when a choice needs it.
    KalderPanelStep step(const Input& in, const std::function<std::vector<std::string>()>& methods);
    // The presses so far are forgotten (the run states entering 5 or 6).
    void clearPresses() { pressed_ = {}; }
    // A new link: nothing seen yet.
    void reset();

  private:
    bool haveButtons_ = false;
    std::uint8_t lastButtons_ = 0;
    std::array<bool, 2> pressed_{};
    std::uint8_t lastPanel_ = kNoChoice;
    bool choosing_ = false;
    int chosen_ = 0;  // the number chosen, 0 for none
    std::string chosenMethod_;
    bool awaitingButton_ = false;  // a choice ended: the next press assigns it
};

}  // namespace zelmora
