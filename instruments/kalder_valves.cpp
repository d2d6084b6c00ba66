#include "instruments/kalder_valves.h"

#include <cmath>

#include "app/text.h"
#include "instruments/kalder_modules.h"

namespace zelmora {

CValveBlock::CValveBlock(std::uint8_t address, CParamQueue* queue,
                         std::function<void(std::string_view)> log)
    : address_(address), log_(std::move(log)) {
    const int count = kalder::moduleClass(address) == kalder::kClassValves4 ? 4 : 2;
    valves_.resize(static_cast<std::size_t>(count));
    auto reg = [&](std::uint16_t n, std::uint8_t priority, std::uint8_t kind) {
        if (queue)
            return queue->registerParam(address_, n, priority, kind);
        return std::make_shared<CInstrumentParam>(address_, n, priority, kind);
    };
    availabilityParam_ = reg(kParamAvailability, 5, param_kind::kMeasurement);
    positionParam_ = reg(kParamPosition, 55, param_kind::kSetting);
    for (int v = 0; v < count; ++v) {
        const auto sel = static_cast<std::uint16_t>(v << 12);
        types_.push_back(
            reg(static_cast<std::uint16_t>(kParamValveType | sel), 5, param_kind::kMeasurement));
        errors_.push_back(
            reg(static_cast<std::uint16_t>(kParamErrors | sel), 4, param_kind::kMeasurement));
        zoneTemps_.push_back(
            reg(static_cast<std::uint16_t>(kParamZoneTemp | sel), 2, param_kind::kMeasurement));
        zonePowers_.push_back(
            reg(static_cast<std::uint16_t>(kParamZonePower | sel), 2, param_kind::kMeasurement));
    }
}

void CValveBlock::registerZones(CParamQueue* queue, bool given) {
    zoneSets_.clear();
    zoneMaxes_.clear();
    zonesGiven_ = given;
    // Not given: the block's own values are read first and never written
    // unless someone gives another.
    const std::uint8_t kind =
        given ? param_kind::kSetting : param_kind::kSetting | param_kind::kLoadFirst;
    for (int v = 0; v < valveCount(); ++v) {
        const auto sel = static_cast<std::uint16_t>(v << 12);
        auto reg = [&](std::uint16_t n) {
            const auto num = static_cast<std::uint16_t>(n | sel);
            if (queue)
                return queue->registerParam(address_, num, 30, kind);
            return std::make_shared<CInstrumentParam>(address_, num, 30, kind);
        };
        zoneSets_.push_back(reg(kParamZoneSet));
        zoneMaxes_.push_back(reg(kParamZoneMax));
    }
    zones_.resize(valves_.size());
}

void CValveBlock::configureZones(const std::vector<ValveZoneConfig>& zones) {
    zones_.assign(valves_.size(), ValveZoneConfig{});
    for (std::size_t v = 0; v < zones_.size() && v < zones.size(); ++v)
        zones_[v] = zones[v];
    if (!zonesGiven_)
        return;
    for (std::size_t v = 0; v < zones_.size() && v < zoneSets_.size(); ++v) {
        zoneSets_[v]->setFloat(static_cast<float>(zones_[v].setTemp));
        zoneMaxes_[v]->setFloat(static_cast<float>(zones_[v].maxTemp));
    }
}

namespace {

// A set point as the block told it; none while it is still to be read.
std::optional<double> told(const ParamPtr& p) {
    if (!p || !p->hasValue() || p->loadFirst())
        return std::nullopt;
    const float v = p->asFloat();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// The block answered that it has no such parameter.
bool absent(const ParamPtr& p) {
    return p && p->retries() == kParamNonExistent;
}

}  // namespace

std::optional<ValveZoneConfig> CValveBlock::instrumentZone(int v,
                                                           const ValveZoneConfig& keep) const {
    if (v < 0 || static_cast<std::size_t>(v) >= zoneSets_.size())
        return std::nullopt;
    const auto set = told(zoneSets_[static_cast<std::size_t>(v)]);
    const auto max = told(zoneMaxes_[static_cast<std::size_t>(v)]);
    if (!set || !max)
        return std::nullopt;
    ValveZoneConfig z = keep;
    z.setTemp = *set;
    z.maxTemp = *max;
    return z;
}

bool CValveBlock::zonesWithin() const {
    for (std::size_t v = 0; v < zones_.size(); ++v) {
        if (!available(static_cast<int>(v)))
            continue;
        const ValveZoneConfig& z = zones_[v];
        double set = z.setTemp;
        if (!zonesGiven_ && v < zoneSets_.size()) {
            // Nobody gave this zone a set point: the block's own counts, and
            // until the block has told it a hot valve oven cannot be judged
            // and a cold one must not count as reached.
            if (absent(zoneSets_[v]))
                continue;
            const auto own = told(zoneSets_[v]);
            if (!own)
                return false;
            set = *own;
        }
        if (!(set > 0))
            continue;
        const std::optional<double> t = v < zoneReadings_.size() ? zoneReadings_[v] : std::nullopt;
        if (!t || !(std::fabs(*t - set) < z.tolerance))
            return false;
    }
    return true;
}

int CValveBlock::firstValveNumber() const {
    const int index = kalder::moduleIndex(address_);
    return kalder::moduleClass(address_) == kalder::kClassValves4 ? 4 * index + 1 : 2 * index + 1;
}

void CValveBlock::configure(const std::vector<ValveConfig>& valves, std::uint32_t availability) {
    for (std::size_t v = 0; v < valves_.size() && v < valves.size(); ++v)
        valves_[v] = valves[v];
    availability_ = availability;
    for (int v = 0; v < valveCount(); ++v)
        setPosition(v, valves_[static_cast<std::size_t>(v)].initialState != 0);
}

void CValveBlock::setValveMode(int v, int mode) {
    if (v < 0 || v >= valveCount())
        return;
    ValveConfig& c = valves_[static_cast<std::size_t>(v)];
    c.mode = mode;
    setPosition(v, mode == 0 ? false : c.initialState != 0);
}

int CValveBlock::valveType(int v) const {
    if (v < 0 || v >= valveCount())
        return -1;
    const ParamPtr& t = types_[static_cast<std::size_t>(v)];
    return t->hasValue() ? t->asInt() : -1;
}

bool CValveBlock::available(int v) const {
    if (v < 0 || v >= valveCount())
        return false;
    const std::uint32_t word =
        availabilityParam_->hasValue() ? availabilityParam_->raw() : availability_;
    const ParamPtr& type = types_[static_cast<std::size_t>(v)];
    return ((word >> v) & 1u) != 0 && type->hasValue() && type->asInt() != 0;
}

void CValveBlock::setPosition(int v, bool second) {
    const std::uint32_t bit = 1u << v;
    const std::uint32_t next = second ? (word_ | bit) : (word_ & ~bit);
    if (next == word_)
        return;
    word_ = next;
    positionParam_->setRaw(word_);
    if (log_)
        log_(text::format(". Попытка изменить положения кранов кран=%d новое положение кранов=%02x",
                          firstValveNumber() + v, word_));
}

void CValveBlock::onRecordingStarted(int channel) {
    for (int v = 0; v < valveCount(); ++v) {
        const ValveConfig& c = valves_[static_cast<std::size_t>(v)];
        if (c.mode == 0 && c.syncChannel == channel && available(v))
            setPosition(v, true);
    }
}

void CValveBlock::onRecordingStopped(int channel) {
    for (int v = 0; v < valveCount(); ++v) {
        const ValveConfig& c = valves_[static_cast<std::size_t>(v)];
        if (c.mode == 0 && c.syncChannel == channel && available(v))
            setPosition(v, false);
    }
}

void CValveBlock::step(const std::function<bool(int)>& recording,
                       const std::function<double(int)>& minutes) {
    zoneReadings_.resize(zoneTemps_.size());
    for (std::size_t v = 0; v < zoneTemps_.size(); ++v)
        if (zoneTemps_[v]->hasValue() && std::isfinite(zoneTemps_[v]->asFloat()))
            zoneReadings_[v] = zoneTemps_[v]->asFloat();
    for (int v = 0; v < valveCount(); ++v) {
        const ValveConfig& c = valves_[static_cast<std::size_t>(v)];
        if (c.mode != 1 || !available(v))
            continue;
        bool flipped = false;
        if (recording(c.syncChannel)) {
            const double x = minutes(c.syncChannel);
            flipped = c.time1 <= x && x <= c.time2;
        }
        setPosition(v, flipped ? c.initialState == 0 : c.initialState != 0);
    }
}

std::vector<ValveFault> CValveBlock::faults() const {
    std::vector<ValveFault> out;
    const std::string block = kalder::moduleShortName(address_);
    for (int v = 0; v < valveCount(); ++v) {
        const ParamPtr& e = errors_[static_cast<std::size_t>(v)];
        if (!e->hasValue())
            continue;
        const std::uint32_t w = e->raw();
        if (w == 0)
            continue;
        const int number = firstValveNumber() + v;
        static const int kValveCodes[3] = {40, 41, 42};
        for (int b = 0; b < 3; ++b)
            if (w & (1u << b))
                out.push_back(
                    {kValveCodes[b], text::format(" Не переключается кран %d в блоке кранов %d",
                                                  number, address_)});
        static const char* const kZoneTexts[3] = {",перегрев ", ",обрыв ТСП ", ",КЗ ТСП "};
        static const int kZoneCodes[3] = {72, 77, 82};
        for (int b = 0; b < 3; ++b)
            if (w & (1u << (8 + b)))
                out.push_back({kZoneCodes[b] + v, " Ошибка в дополнительной зоне нагрева " +
                                                      text::format("Кран-%d", number) +
                                                      kZoneTexts[b] + block});
    }
    return out;
}

void CValveBlock::requestReadings() {
    for (std::size_t v = 0; v < valves_.size(); ++v) {
        errors_[v]->requestRead();
        if (available(static_cast<int>(v))) {
            zoneTemps_[v]->requestRead();
            zonePowers_[v]->requestRead();
        }
    }
}

}  // namespace zelmora
