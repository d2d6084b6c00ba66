#include "instruments/kalder_panel.h"

#include "app/text.h"

namespace zelmora {

const char* const CKalderPanel::kRecordingWarning =
    "Внимание!Идёт анализПри выборе методики  анализ завершится";

std::uint8_t CKalderPanel::channelsOfFunction(int function) {
    if (function >= 1 && function <= 15)
        return static_cast<std::uint8_t>(function);
    if (function == 16)
        return 0x0F;
    if (function == 17)
        return 0xF0;
    return 0;
}

std::array<std::uint32_t, CKalderPanel::kTextParams> CKalderPanel::textWords(
    const std::string& text) {
    std::string bytes = text::toCp1251(text);
    bytes.resize(4 * kTextParams, ' ');
    std::array<std::uint32_t, kTextParams> words{};
    for (int w = 0; w < kTextParams; ++w) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(4 * w + k)]);
        words[static_cast<std::size_t>(w)] = v;
    }
    return words;
}

void CKalderPanel::reset() {
    *this = CKalderPanel();
}

KalderPanelStep CKalderPanel::step(const Input& in,
                                   const std::function<std::vector<std::string>()>& methods) {
    KalderPanelStep out;
    if (haveButtons_) {
        const std::uint8_t changed = static_cast<std::uint8_t>(in.buttons ^ lastButtons_);
        for (int b = 0; b < 2; ++b)
            if (changed & (1u << b))
                pressed_[static_cast<std::size_t>(b)] = true;
    }
    lastButtons_ = in.buttons;
    haveButtons_ = true;
    const bool analysing12 = in.channels[0].recording || in.channels[1].recording;

    if (in.panelMethod != lastPanel_) {
        if (in.panelMethod != kNoChoice) {
            if (!choosing_) {
                // What was pressed before the choice is not its answer.
                pressed_ = {};
                awaitingButton_ = false;
            }
            choosing_ = true;
            const std::vector<std::string> list = methods ? methods() : std::vector<std::string>{};
            const int n = in.panelMethod;
            chosen_ = n >= 1 && n <= static_cast<int>(list.size()) ? n : 0;
            chosenMethod_ = chosen_ > 0 ? list[static_cast<std::size_t>(n - 1)] : std::string();
            if (analysing12)
                out.text = kRecordingWarning;
            else if (chosen_ > 0)
                out.text = chosenMethod_;
            else
                out.text = text::format("Нет методики с номером %d", n);
            out.methodCount = static_cast<int>(list.size());
        } else {
            choosing_ = false;
            awaitingButton_ = chosen_ > 0 && !analysing12;
        }
        lastPanel_ = in.panelMethod;
    }
    // During a choice the buttons answer it, later.
    if (choosing_)
        return out;
    if (awaitingButton_ && (pressed_[0] || pressed_[1])) {
        const int b = pressed_[0] ? 0 : 1;
        out.panelStart = KalderPanelStep::Start{b, chosenMethod_, chosen_};
        awaitingButton_ = false;
        pressed_ = {};
        return out;
    }

    const int s = in.runState;
    if (!((s >= 5 && s <= 14) || s == 20)) {
        pressed_ = {};
        return out;
    }
    std::uint8_t marked = 0;
    bool anyPress = false;
    for (int b = 0; b < 2; ++b) {
        if (!pressed_[static_cast<std::size_t>(b)])
            continue;
        anyPress = true;
        marked |= channelsOfFunction(in.functions[static_cast<std::size_t>(b)]);
    }
    pressed_ = {};
    if (in.autosamplerChannel >= 0 && in.autosamplerChannel < 8) {
        // The autosampler's injections start its channel; a press restarts
        // the autosampler.
        marked &= static_cast<std::uint8_t>(~(1u << in.autosamplerChannel));
        out.resetAutosampler = anyPress;
    }
    std::uint8_t series = 0;
    if (s == 5) {
        // The next analysis of a series: as soon as the instrument is ready.
        for (int c = 0; c < 4; ++c) {
            const KalderChannelView& v = in.channels[static_cast<std::size_t>(c)];
            if (v.waiting && v.seriesUnderWay)
                series |= static_cast<std::uint8_t>(1u << c);
        }
    }
    for (int c = 0; c < 8; ++c) {
        if (((marked | series) & (1u << c)) == 0)
            continue;
        const KalderChannelView& v = in.channels[static_cast<std::size_t>(c)];
        if (!v.exists)
            continue;
        if (v.recording) {
            if (v.recordedMinutes > kMinRecordedMinutes)
                out.channels.emplace_back(c, PanelChannelAction::Stop);
        } else if (v.waiting) {
            out.channels.emplace_back(c, PanelChannelAction::Trigger);
        } else {
            out.channels.emplace_back(c, PanelChannelAction::Record);
        }
    }
    return out;
}

}  // namespace zelmora
