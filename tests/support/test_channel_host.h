#pragma once
// The interface thread of a recording test: the channels post their work
// here, and the test runs it with drain() where the program's message loop
// would. The finished chromatograms are kept for the test to look at, the windows that would open
// and close are counted, and the sounds asked for are listed.

#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/program_settings.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "instruments/channel.h"

namespace zelmora::test {

class TestChannelHost : public ChannelHost {
  public:
    // Recordings save into `home`/chrom (automatic saving on) and keep their
    // journals in `home`/Recovery; their analysis times count on by a second
    // from `firstStartTime`. Every finished recording is kept in `results`
    // and its chromatogram (null when none was made) in `docs`.
    explicit TestChannelHost(const std::filesystem::path& home,
                             std::time_t firstStartTime = 1'765'000'000);

    void post(std::function<void()> work) override;
    // Runs the posted work as the interface thread's message loop would;
    // the number of pieces run.
    int drain();
    std::size_t pending();

    MessageSink& messages() override { return sink; }
    ProgramOptions options() const override { return opts; }
    std::time_t startTime() override { return nextTime++; }
    std::filesystem::path journalFolder() const override { return home_ / "Recovery"; }
    void playSound(const std::string& name) override { sounds.push_back(name); }
    void showWaiting(CChannel&) override { ++waitingShown; }
    void closeWaiting(CChannel&) override { ++waitingClosed; }
    void recordingStarted(CChannel&) override { ++windowsOpened; }
    void recordingEnded(CChannel&) override { ++windowsClosed; }
    void editPassport(CZelmoraDoc& doc) override;
    void chromatogramReady(CChannel& channel, std::unique_ptr<CZelmoraDoc> doc,
                           const Result<FinishedRecording>& finished) override;

    ProgramOptions opts;
    RecordingMessageSink sink;
    std::time_t nextTime;
    std::function<void(CZelmoraDoc&)> onEditPassport;
    std::vector<std::string> sounds;
    int waitingShown = 0, waitingClosed = 0, windowsOpened = 0, windowsClosed = 0;
    std::vector<Result<FinishedRecording>> results;
    std::vector<std::unique_ptr<CZelmoraDoc>> docs;

  private:
    std::filesystem::path home_;
    std::mutex mutex_;  // guards queue_
    std::deque<std::function<void()>> queue_;
};

}  // namespace zelmora::test
