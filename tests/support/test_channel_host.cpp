#include "tests/support/test_channel_host.h"

namespace zelmora::test {

TestChannelHost::TestChannelHost(const std::filesystem::path& home, std::time_t firstStartTime)
    : nextTime(firstStartTime), home_(home) {
    opts.autoSave = true;
    opts.openPath = (home / "chrom").string();
}

void TestChannelHost::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

int TestChannelHost::drain() {
    int n = 0;
    for (;;) {
        std::function<void()> w;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return n;
            w = std::move(queue_.front());
            queue_.pop_front();
        }
        w();
        ++n;
    }
}

std::size_t TestChannelHost::pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void TestChannelHost::editPassport(CZelmoraDoc& doc) {
    if (onEditPassport)
        onEditPassport(doc);
}

void TestChannelHost::chromatogramReady(CChannel&, std::unique_ptr<CZelmoraDoc> doc,
                                        const Result<FinishedRecording>& finished) {
    results.push_back(finished);
    docs.push_back(std::move(doc));
}

}  // namespace zelmora::test
