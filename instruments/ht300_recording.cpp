#include "instruments/ht300_recording.h"

#include "app/text.h"
#include "app/work_log.h"
#include "document/zelmora_doc.h"
#include "instruments/channel.h"
#include "instruments/device_manager.h"

namespace zelmora {
namespace {

long keyOf(int device, unsigned bits) {
    return static_cast<long>(device) * 256 + static_cast<long>(bits & 0xFF);
}

bool deviceReady(const CDevice& d) {
    const int rs = d.runState();
    return d.isRunning() && (rs == kRunStateReady || (rs == 6 && d.isReadyToRecord()));
}

}  // namespace

Ht300DeviceListTarget::Ht300DeviceListTarget(CDeviceManager& devices, Post post)
    : devices_(devices), post_(std::move(post)) {}

Ht300DeviceListTarget::~Ht300DeviceListTarget() {
    state_->alive.store(false);
}

bool Ht300DeviceListTarget::channelsReady(CDeviceManager& devices, int deviceIndex,
                                          unsigned channelBits) {
    if (deviceIndex < 0 || deviceIndex >= devices.count())
        return false;
    CDevice& d = devices.device(deviceIndex);
    if (!deviceReady(d))
        return false;
    int usable = 0;
    for (int c = 0; c < d.channelCount(); ++c) {
        if ((channelBits & (1u << c)) == 0)
            continue;
        const AcquisitionChannel& ch = d.channel(c);
        if (!ch.inUse() || !ch.active() || ch.isRecording())
            return false;
        if (const auto* cc = dynamic_cast<const CChannel*>(&ch);
            cc && (cc->isFinishing() ||
                   (!cc->isWaitingForStart() && text::trim(cc->methodName()).empty())))
            return false;
        ++usable;
    }
    return usable > 0;
}

std::optional<std::string> Ht300DeviceListTarget::whyNotRecording(CDeviceManager& devices,
                                                                  int deviceIndex,
                                                                  unsigned channelBits) {
    if (deviceIndex < 0 || deviceIndex >= devices.count())
        return text::format(
            "Прибор %d для записи проб нет в списке приборов.\nВыберите прибор в установках "
            "дозатора.",
            deviceIndex + 1);
    CDevice& d = devices.device(deviceIndex);
    const std::string who =
        text::format("прибор %d (%s)", deviceIndex + 1, d.displayName().c_str());
    if (!d.isRunning())
        return "Не подключён " + who + ", на котором записываются пробы.\nПодключите его.";
    int channels = 0;
    for (int c = 0; c < d.channelCount(); ++c) {
        if ((channelBits & (1u << c)) == 0)
            continue;
        ++channels;
        const AcquisitionChannel& ch = d.channel(c);
        if (!ch.inUse())
            return text::format("Канал %d: ", c + 1) + who + " - не используется.";
        // An armed channel has its method and document already.
        if (!ch.isWaitingForStart() && !ch.isRecording() && text::trim(ch.methodName()).empty() &&
            dynamic_cast<const CChannel*>(&ch) != nullptr)
            return text::format("На канале %d: ", c + 1) + who +
                   " - не выбран метод, записать пробы нечем.\nВыберите метод канала "
                   "(\"Запустить метод\") и пустите серию снова.";
    }
    if (channels == 0)
        return "У " + who + " нет каналов для записи проб.\nВыберите каналы в установках дозатора.";
    return std::nullopt;
}

std::optional<std::string> Ht300DeviceListTarget::cannotRecord(int deviceIndex,
                                                               unsigned channelBits) {
    return whyNotRecording(devices_, deviceIndex, channelBits);
}

int Ht300DeviceListTarget::start(CDeviceManager& devices, const Ht300Injection& inj,
                                 std::string* failed) {
    if (inj.deviceIndex < 0 || inj.deviceIndex >= devices.count()) {
        const std::string why =
            text::format("прибор %d для запуска записи не подключён", inj.deviceIndex + 1);
        CWorkLog::instance().write("! HT300: " + why);
        if (failed)
            *failed = why;
        return 0;
    }
    CDevice& d = devices.device(inj.deviceIndex);
    int started = 0;
    for (int c = 0; c < d.channelCount(); ++c) {
        if ((inj.channelBits & (1u << c)) == 0)
            continue;
        AcquisitionChannel& ch = d.channel(c);
        if (auto* cc = dynamic_cast<CChannel*>(&ch)) {
            if (cc->isWaitingForStart()) {
                // The armed recording's document takes the sample at once.
                if (CZelmoraDoc* doc = cc->document()) {
                    doc->passport.sample = inj.sampleName;
                    doc->passport.vial = inj.vial;
                    doc->passport.sample2 = text::format("Инжекция %d", inj.injection);
                }
                // Started here and now (this is the interface thread), not
                // posted once more: a look at the channels queued meanwhile
                // must find it recording, not armed and ready for the next
                // injection.
                cc->StartFromWaiting(true);
                ++started;
                continue;
            }
            if (cc->isRecording())
                continue;
            cc->setSamplePassport(inj.vial, inj.injection, inj.sampleName);
            if (Status s = cc->RecordNow(); !s.ok()) {
                const std::string why =
                    text::format("запись на канале %d прибора %d не запущена: %s", c + 1,
                                 inj.deviceIndex + 1, s.message().c_str());
                CWorkLog::instance().write("! HT300: " + why);
                if (failed && failed->empty())
                    *failed = why;
                continue;
            }
            ++started;
        } else if (auto* sc = dynamic_cast<SampleChannel*>(&ch)) {
            if (sc->isWaitingForStart())
                sc->triggerStart();
            else if (!sc->isRecording())
                sc->recordNow(true);
            ++started;
        }
    }
    return started;
}

bool Ht300DeviceListTarget::readyToRecord(int deviceIndex, unsigned channelBits) {
    const long key = keyOf(deviceIndex, channelBits);
    if (!state_->refreshPosted.exchange(true)) {
        auto st = state_;
        CDeviceManager* devices = &devices_;
        post_([st, devices, deviceIndex, channelBits, key] {
            if (!st->alive.load())
                return;
            st->ready.store(channelsReady(*devices, deviceIndex, channelBits));
            st->readyKey.store(key);
            st->refreshPosted.store(false);
        });
    }
    return state_->startsPending.load() == 0 && state_->readyKey.load() == key &&
           state_->ready.load();
}

void Ht300DeviceListTarget::startRecording(const Ht300Injection& injection) {
    auto st = state_;
    ++st->startsPending;
    // The last look is stale now: the channels are about to record.
    st->ready.store(false);
    CDeviceManager* devices = &devices_;
    post_([this, st, devices, injection] {
        if (st->alive.load()) {
            std::string failed;
            const int started = start(*devices, injection, &failed);
            st->ready.store(false);
            st->readyKey.store(-1);
            // The sample was injected but not (wholly) recorded: no further
            // vial goes the same way.
            if (started == 0 || !failed.empty())
                abortSeries(text::format("виала %d не записана (", injection.vial) +
                            (failed.empty() ? std::string("нет каналов для записи") : failed) +
                            ")");
        }
        --st->startsPending;
    });
}

}  // namespace zelmora
