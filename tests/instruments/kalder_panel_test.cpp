// The chromatograph's front panel: start buttons that act only in the run
// states that allow them, by their functions, never on the autosampler's
// channel; the next analysis of a series as soon as the instrument is
// ready; and the method chosen on the panel, given to channel 1 or 2 by the
// button pressed after the choice.

#include <gtest/gtest.h>

#include "app/text.h"
#include "instruments/kalder_panel.h"

namespace zelmora {
namespace {

using Action = PanelChannelAction;

struct Panel {
    CKalderPanel panel;
    CKalderPanel::Input in;
    std::vector<std::string> methods{"Бензин", "Газ", "Масло"};
    int listed = 0;

    Panel() {
        for (int c = 0; c < 8; ++c)
            in.channels[static_cast<std::size_t>(c)].exists = true;
        in.runState = 5;
        step();  // the first packet only shows the buttons' state
    }
    KalderPanelStep step() {
        return panel.step(in, [this] {
            ++listed;
            return methods;
        });
    }
    KalderPanelStep press(int button) {
        in.buttons ^= static_cast<std::uint8_t>(1u << (button - 1));
        return step();
    }
};

TEST(KalderPanel, ButtonFunctionsMarkTheirChannels) {
    EXPECT_EQ(CKalderPanel::channelsOfFunction(0), 0);
    EXPECT_EQ(CKalderPanel::channelsOfFunction(1), 0x1);   // "Канал 1"
    EXPECT_EQ(CKalderPanel::channelsOfFunction(3), 0x3);   // "Каналы 1 и 2"
    EXPECT_EQ(CKalderPanel::channelsOfFunction(15), 0xF);  // "Каналы 1,2,3,4"
    EXPECT_EQ(CKalderPanel::channelsOfFunction(16), 0xF);  // "Все каналы"
    EXPECT_EQ(CKalderPanel::channelsOfFunction(17), 0xF0);
    EXPECT_EQ(CKalderPanel::channelsOfFunction(18), 0);

    Panel p;
    p.in.functions = {3, 0};  // button 1: channels 1 and 2; button 2 unused
    // Ready: both channels record.
    KalderPanelStep s = p.press(1);
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0], std::make_pair(0, Action::Record));
    EXPECT_EQ(s.channels[1], std::make_pair(1, Action::Record));
    EXPECT_TRUE(p.press(2).channels.empty());
    // A held button (no change) is no new press; releasing it is one (the
    // instrument turns the bit over at each press).
    EXPECT_TRUE(p.step().channels.empty());
    // Not ready (preparing, ignition, cooling, error): nothing at all, and
    // the press is not kept for later.
    for (int state : {1, 2, 3, 4, 17, 19}) {
        p.in.runState = state;
        EXPECT_TRUE(p.press(1).channels.empty()) << state;
    }
    p.in.runState = 5;
    EXPECT_TRUE(p.step().channels.empty());
    // During the analysis: a channel armed is started, one recording for
    // more than 0.1 min is stopped, one just started is left alone.
    p.in.runState = 7;
    p.in.channels[0].waiting = true;
    p.in.channels[1].recording = true;
    p.in.channels[1].recordedMinutes = 0.05;
    s = p.press(1);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0], std::make_pair(0, Action::Trigger));
    p.in.channels[1].recordedMinutes = 0.5;
    s = p.press(1);
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[1], std::make_pair(1, Action::Stop));
    // Waiting for the autosampler: its channel is its injections', a press
    // starts the autosampler's series again.
    p.in.runState = 20;
    p.in.channels = {};
    for (auto& c : p.in.channels)
        c.exists = true;
    p.in.autosamplerChannel = 1;
    s = p.press(1);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0].first, 0);
    EXPECT_TRUE(s.resetAutosampler);
    // Channels not in use are not started.
    p.in.autosamplerChannel = -1;
    p.in.channels[1].exists = false;
    EXPECT_EQ(p.press(1).channels.size(), 1u);
}

TEST(KalderPanel, ReadyInstrumentStartsTheNextAnalysisOfASeries) {
    Panel p;
    p.in.channels[2].waiting = true;
    p.in.channels[2].seriesUnderWay = true;
    p.in.channels[3].waiting = true;  // armed for a single analysis: waits for its start
    p.in.runState = 4;
    EXPECT_TRUE(p.step().channels.empty());
    p.in.runState = 5;
    const KalderPanelStep s = p.step();
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0], std::make_pair(2, Action::Trigger));
}

TEST(KalderPanel, MethodChosenOnThePanelGoesToTheChannelOfTheButton) {
    Panel p;
    p.in.functions = {1, 2};
    // A press before the choice is discarded.
    p.in.runState = 2;
    p.in.buttons ^= 1;
    p.in.panelMethod = 2;
    KalderPanelStep s = p.step();
    EXPECT_EQ(*s.text, "Газ");
    EXPECT_EQ(s.methodCount, 3);
    EXPECT_TRUE(s.channels.empty());
    const auto words = CKalderPanel::textWords("Газ");
    const std::string cp = text::toCp1251("Газ");
    EXPECT_EQ(words[0], static_cast<std::uint32_t>(static_cast<unsigned char>(cp[0])) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(cp[1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(cp[2])) << 16 |
                            std::uint32_t{' '} << 24);
    EXPECT_EQ(words[14], 0x20202020u);
    // Another number: another name; one past the list says so.
    p.in.panelMethod = 4;
    EXPECT_EQ(*p.step().text, "Нет методики с номером 4");
    p.in.panelMethod = 3;
    EXPECT_EQ(*p.step().text, "Масло");
    EXPECT_FALSE(p.step().text);  // unchanged: nothing rewritten
    // The choice ends; the button pressed now takes the method: button 2,
    // channel 2, whatever the run state.
    p.in.panelMethod = CKalderPanel::kNoChoice;
    EXPECT_FALSE(p.step().panelStart);
    s = p.press(2);
    ASSERT_TRUE(s.panelStart);
    EXPECT_EQ(s.panelStart->channel, 1);
    EXPECT_EQ(s.panelStart->method, "Масло");
    EXPECT_EQ(s.panelStart->number, 3);
    EXPECT_TRUE(s.channels.empty());
    // Later presses are start buttons again.
    p.in.runState = 5;
    s = p.press(2);
    EXPECT_FALSE(s.panelStart);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0], std::make_pair(1, Action::Record));

    // While channel 1 records the panel warns instead, and the end of the
    // choice gives nothing.
    p.in.channels[0].recording = true;
    p.in.panelMethod = 1;
    EXPECT_EQ(*p.step().text, CKalderPanel::kRecordingWarning);
    p.in.panelMethod = CKalderPanel::kNoChoice;
    p.step();
    EXPECT_FALSE(p.press(2).panelStart);
    EXPECT_EQ(p.listed, 4);
}

}  // namespace
}  // namespace zelmora
