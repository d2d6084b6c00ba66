#include "instruments/device_manager.h"

#include "app/settings_store.h"
#include "app/text.h"
#include "app/work_log.h"
#include "instruments/demo_adc.h"
#include "instruments/detector_adc.h"
#include "instruments/device_types.h"
#include "instruments/ehd_detector.h"
#include "instruments/fluorat_adc.h"
#include "instruments/ht300_sampler.h"
#include "instruments/kalder_instrument.h"
#include "instruments/ostrel_adc.h"
#include "instruments/placeholder_device.h"
#include "instruments/varsel_adc.h"

namespace zelmora {
namespace {

const std::string kPortsKey = std::string(kRootKey) + "\\Ports";

}  // namespace

CDeviceManager::CDeviceManager(SettingsStore& store) : store_(store) {
    for (int code = 0; code < kDeviceTypeCount; ++code)
        factories_[code] = [code] { return std::make_unique<CPlaceholderDevice>(code); };
    for (int code : {0, 1}) {
        factories_[code] = [this, code] {
            auto d = std::make_unique<CKalderInstrument>(code);
            d->setStorehouseStore(&store_);
            return d;
        };
    }
    factories_[2] = [] { return std::make_unique<COstrelAdc>(); };
    factories_[3] = [] { return std::make_unique<CDetectorAdc>(); };
    factories_[4] = [] { return std::make_unique<CHt300Sampler>(); };
    factories_[5] = [] { return std::make_unique<CDemoAdc>(); };
    factories_[6] = [] { return std::make_unique<CEhdDetector>(); };
    factories_[7] = [] { return std::make_unique<CFluoratAdc>(); };
    factories_[8] = [] { return std::make_unique<CVarselAdc>(); };
}

CDeviceManager::~CDeviceManager() {
    for (auto& d : devices_)
        d->close();
}

void CDeviceManager::registerType(int code, DeviceFactory factory) {
    if (isValidDeviceType(code) && factory)
        factories_[code] = std::move(factory);
}

void CDeviceManager::setCommandSink(std::function<void(int)> sink) {
    commandSink_ = std::move(sink);
    for (auto& d : devices_)
        d->setCommandSink(commandSink_);
}

std::string CDeviceManager::deviceKey(int i) {
    return text::format("%s\\ADC_%d", kRootKey, i);
}

std::unique_ptr<CDevice> CDeviceManager::create(int type, int index) {
    if (!isValidDeviceType(type))
        return nullptr;
    const auto it = factories_.find(type);
    if (it == factories_.end())
        return nullptr;
    auto d = it->second();
    if (!d || !d->init(index, channelFactory_))
        return nullptr;
    d->setCommandSink(commandSink_);
    return d;
}

void CDeviceManager::load() {
    removeAll();
    wasConnected_.clear();
    const int n = store_.readInt(kRootKey, "ADCCount", 0);
    for (int i = 0; i < n && i < kMaxDevices; ++i) {
        const std::string key = deviceKey(i);
        CDevice* d = add(store_.readInt(key, "ID", 0));
        if (d == nullptr)
            continue;
        d->loadSettings(store_, key);
        if (store_.readInt(key, "Connected", 0) != 0)
            wasConnected_.push_back(count() - 1);
        // A list of the times when device files belonged to port numbers.
        if (d->ownPortPath().empty())
            d->setPortPath(store_.readString(kPortsKey, text::format("COM%d", d->portIndex() + 1)));
    }
}

Status CDeviceManager::save() {
    const int n = count();
    store_.setInt(kRootKey, "ADCCount", n);
    for (int i = 0; i < n; ++i) {
        const std::string key = deviceKey(i);
        if (devices_[static_cast<std::size_t>(i)]->rewriteSettingsKey())
            store_.deleteKey(key);
        store_.createKey(key);
        store_.setInt(key, "ID", devices_[static_cast<std::size_t>(i)]->type());
        devices_[static_cast<std::size_t>(i)]->saveSettings(store_, key);
        store_.setInt(key, "Connected", devices_[static_cast<std::size_t>(i)]->isRunning() ? 1 : 0);
    }
    // Keys of devices that left the list would otherwise come back when the
    // list grows again.
    for (int i = n; i < kMaxDevices; ++i)
        if (store_.hasKey(deviceKey(i)))
            store_.deleteKey(deviceKey(i));
    return store_.flush();
}

CDevice* CDeviceManager::add(int type) {
    if (count() >= kMaxDevices)
        return nullptr;
    auto d = create(type, count());
    if (!d)
        return nullptr;
    d->loadCommonSettings(store_);
    if (deviceHasPort(type))
        d->setPortIndex(freePortIndex());
    devices_.push_back(std::move(d));
    return devices_.back().get();
}

bool CDeviceManager::remove(int i) {
    if (i < 0 || i >= count() || device(i).anyChannelRecording())
        return false;
    device(i).close();
    devices_.erase(devices_.begin() + i);
    renumber();
    return true;
}

bool CDeviceManager::removeAll() {
    if (anyChannelRecording())
        return false;
    for (auto& d : devices_)
        d->close();
    devices_.clear();
    return true;
}

bool CDeviceManager::moveUp(int i) {
    if (i <= 0 || i >= count())
        return false;
    std::swap(devices_[static_cast<std::size_t>(i)], devices_[static_cast<std::size_t>(i - 1)]);
    renumber();
    return true;
}

bool CDeviceManager::moveDown(int i) {
    if (i < 0 || i + 1 >= count())
        return false;
    return moveUp(i + 1);
}

CDevice* CDeviceManager::replace(int i, int type) {
    if (i < 0 || i >= count() || device(i).anyChannelRecording())
        return nullptr;
    auto d = create(type, i);
    if (!d)
        return nullptr;
    d->loadCommonSettings(store_);
    d->setPortIndex(device(i).portIndex());
    d->setPortPath(device(i).ownPortPath());
    device(i).close();
    devices_[static_cast<std::size_t>(i)] = std::move(d);
    return devices_[static_cast<std::size_t>(i)].get();
}

void CDeviceManager::renumber() {
    for (int i = 0; i < count(); ++i)
        device(i).setDeviceIndex(i);
}

bool CDeviceManager::anyChannelRecording() const {
    for (const auto& d : devices_)
        if (d->anyChannelRecording())
            return true;
    return false;
}

bool CDeviceManager::allInUseChannelsIdle() const {
    for (const auto& d : devices_)
        for (int c = 0; c < d->channelCount(); ++c)
            if (d->channel(c).inUse() &&
                (d->channel(c).isRecording() || d->channel(c).isWaitingForStart()))
                return false;
    return true;
}

bool CDeviceManager::anyDeviceRunning() const {
    for (const auto& d : devices_)
        if (d->isRunning())
            return true;
    return false;
}

int CDeviceManager::freePortIndex() const {
    auto used = [&](int port) { return !lineConflict(-1, port, {}).empty(); };
    for (int p = kDefaultPortIndex; p < 256; ++p)
        if (!used(p))
            return p;
    for (int p = 0; p < kDefaultPortIndex; ++p)
        if (!used(p))
            return p;
    return kDefaultPortIndex;
}

std::string CDeviceManager::lineConflict(int i, int portIndex, const std::string& path) const {
    const std::string file = path.empty() ? defaultPortPath(portIndex) : path;
    for (int j = 0; j < count(); ++j) {
        if (j == i)
            continue;
        const CDevice& other = device(j);
        const std::string who = text::format("прибор %d (%s)", j + 1, other.displayName().c_str());
        std::vector<CDevice::Line> lines;
        if (deviceHasPort(other.type()))
            lines.push_back({other.portIndex(), other.portPath()});
        if (const auto aux = other.auxiliaryLine())
            lines.push_back(*aux);
        for (const CDevice::Line& l : lines) {
            if (l.port == portIndex)
                return text::format("Порт COM%d уже занят: ", portIndex + 1) + who + ".";
            if (l.path == file)
                return "Файл устройства " + file + " уже занят: " + who + ".";
        }
    }
    return {};
}

Status CDeviceManager::setLine(int i, int portIndex, const std::string& path) {
    if (i < 0 || i >= count())
        return Status::failure(text::format("нет прибора %d", i + 1));
    if (portIndex < 0 || portIndex > 255)
        return Status::failure(text::format("Неверный номер порта COM%d.", portIndex + 1));
    if (const std::string why = lineConflict(i, portIndex, path); !why.empty())
        return Status::failure(why);
    CDevice& d = device(i);
    d.setPortIndex(portIndex);
    d.setPortPath(path == defaultPortPath(portIndex) ? std::string() : path);
    return {};
}

Status CDeviceManager::connect(int i) {
    if (i < 0 || i >= count())
        return Status::failure(text::format("нет прибора %d", i + 1));
    CDevice& d = device(i);
    if (d.isRunning())
        return {};
    std::string line = text::format(". Подключение прибора %d (%s) на COM%d каналы:", i + 1,
                                    d.displayName().c_str(), d.portIndex() + 1);
    for (int c = 0; c < d.channelCount(); ++c)
        line += d.channel(c).inUse() ? text::format("%d", c + 1) : std::string("-");
    CWorkLog::instance().write(line);
    Status opened = d.open();
    if (!opened)
        CWorkLog::instance().write(text::format("! Ошибка подключения прибора %d (%s) на COM%d",
                                                i + 1, d.displayName().c_str(), d.portIndex() + 1));
    else if (remember_)
        rememberNow();
    return opened;
}

void CDeviceManager::rememberNow() {
    if (const Status s = save(); !s)
        CWorkLog::instance().write("! Список приборов не сохранён: " + s.message());
}

void CDeviceManager::disconnect(int i) {
    if (i < 0 || i >= count() || !device(i).isRunning())
        return;
    CDevice& d = device(i);
    CWorkLog::instance().write(text::format(". Отключение прибора %d (%s) от COM%d", i + 1,
                                            d.displayName().c_str(), d.portIndex() + 1));
    d.close();
    if (remember_)
        rememberNow();
}

}  // namespace zelmora
