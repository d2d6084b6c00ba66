// zelmora-cli chromatograph: bring a connected chromatograph to readiness,
// show its run state and its faults; and a service engineer's tools: the
// composition, the live values, one parameter read or written, and
// plug-and-play.

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/settings_store.h"
#include "app/text.h"
#include "app/work_log.h"
#include "cli/cli.h"
#include "cli/interrupt_signals.h"
#include "cli/json.h"
#include "cli/recording_setup.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/kalder_instrument.h"
#include "instruments/kalder_modules.h"

namespace zelmora::cli {
namespace {

using Clock = std::chrono::steady_clock;

void writeAlarms(JsonWriter& j, const CKalderInstrument& d) {
    auto& alarms = const_cast<CKalderInstrument&>(d).alarms();
    j.key("stopReason");
    if (const auto r = alarms.stopReason())
        j.beginObject().field("code", r->code).field("text", r->text()).endObject();
    else
        j.null();
    j.key("alarms").beginArray();
    for (const AlarmRecord& a : alarms.recorded())
        j.beginObject().field("code", a.code).field("text", a.text()).endObject();
    j.endArray();
}

// The readiness reasons, one per line of the run state's text.
void writeReasons(JsonWriter& j, std::string r) {
    j.key("reasons").beginArray();
    for (std::size_t p = 0; (p = r.find("\r\n")) != std::string::npos; r.erase(0, p + 2))
        j.value(r.substr(0, p));
    j.endArray();
}

void printState(const CKalderInstrument& d, bool json) {
    const CKalderRunState::Snapshot now = d.runStates().snapshot();
    const int s = now.state;
    if (json) {
        JsonWriter j;
        j.beginObject()
            .field("state", s)
            .field("text", runStateText(s, std::max(0, now.ignitionAttempt - 1)))
            .field("ready", s == run_state::kReady)
            .field("lamps", static_cast<long long>(now.lamps));
        writeReasons(j, now.readiness);
        writeAlarms(j, d);
        j.endObject();
        std::puts(j.str().c_str());
        return;
    }
    std::string t = now.status;
    for (std::size_t p; (p = t.find("\r\n")) != std::string::npos;)
        t.replace(p, 2, "\n");
    std::printf("%d %s\n", s, t.c_str());
}

// "124", "0x7c": a module address; "16383", "0x3fff": a parameter number.
std::optional<long long> parseNumber(const std::string& t, long long max) {
    std::optional<long long> v;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        char* end = nullptr;
        const long long x = std::strtoll(t.c_str() + 2, &end, 16);
        if (end != nullptr && *end == '\0')
            v = x;
    } else {
        v = text::parseInt(t);
    }
    if (!v || *v < 0 || *v > max)
        return std::nullopt;
    return v;
}

// A value to write: "0x..." the 32 bits as they are, a number with a point
// or an exponent a float, otherwise a signed integer.
std::optional<std::uint32_t> parseValue(const std::string& t) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const auto v = parseNumber(t, 0xFFFFFFFFll);
        if (!v)
            return std::nullopt;
        return static_cast<std::uint32_t>(*v);
    }
    if (t.find_first_of(".eE") != std::string::npos) {
        const auto d = text::parseDouble(t);
        if (!d || !std::isfinite(*d))
            return std::nullopt;
        return std::bit_cast<std::uint32_t>(static_cast<float>(*d));
    }
    const auto i = text::parseInt(t);
    if (!i || *i < INT32_MIN || *i > INT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(*i));
}

void writeParam(JsonWriter& j, std::uint8_t a, std::uint16_t n, std::uint32_t v) {
    j.field("address", static_cast<int>(a))
        .field("param", static_cast<int>(n))
        .field("raw", text::format("%08x", v))
        .field("int", static_cast<long long>(static_cast<std::int32_t>(v)))
        .field("float", static_cast<double>(std::bit_cast<float>(v)))
        .field("text", kalder::describeParam(a, n, v));
}

// Waits until the parameter was exchanged (or given up); false at the
// deadline, an interrupt or a lost link.
bool waitExchanged(const CKalderInstrument& d, const ParamPtr& p, Clock::time_point deadline) {
    while (p->pending()) {
        if (Clock::now() >= deadline || InterruptSignals::caught() != 0 || !d.isRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The composition and the identification parameters, as far as they came
// before the deadline.
bool waitLoaded(const CKalderInstrument& d, Clock::time_point deadline) {
    while (Clock::now() < deadline && InterruptSignals::caught() == 0 && d.isRunning()) {
        if (d.compositionKnown() && d.remainingToLoad(0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return d.compositionKnown();
}

int printModules(CKalderInstrument& d, bool json) {
    auto paramOf = [&](std::uint8_t a, std::uint16_t n) -> std::optional<std::uint32_t> {
        const ParamPtr p = d.queue().find(a, n);
        if (!p || !p->hasValue())
            return std::nullopt;
        return p->raw();
    };
    std::vector<std::uint8_t> addresses{kalder::kControlUnitAddress};
    for (const KalderModule& m : d.modules())
        addresses.push_back(m.address);
    const std::vector<std::uint8_t> faulty = d.runStates().faultyModules();
    auto isFaulty = [&](std::uint8_t a) {
        return std::find(faulty.begin(), faulty.end(), a) != faulty.end();
    };
    if (json) {
        JsonWriter j;
        j.beginObject().field("composition", d.compositionText());
        j.key("modules").beginArray();
        for (std::uint8_t a : addresses) {
            j.beginObject()
                .field("address", static_cast<int>(a))
                .field("short", kalder::moduleShortName(a))
                .field("name", a == kalder::kControlUnitAddress ? std::string("Блок управления")
                                                                : kalder::moduleLongName(a));
            j.key("serial");
            if (const auto v = paramOf(a, kalder::kParamSerial))
                j.value(text::format("%06x", *v & 0xFFFFFF));
            else
                j.null();
            j.key("firmware");
            if (const auto v = paramOf(a, kalder::kParamFirmware))
                j.value(text::format("%x", *v));
            else
                j.null();
            j.field("answers", !d.moduleNotAnswering(a)).field("faulty", isFaulty(a)).endObject();
        }
        j.endArray().endObject();
        std::puts(j.str().c_str());
        return kExitOk;
    }
    std::printf("Состав прибора: %s\n", d.compositionText().c_str());
    std::printf("%-5s %-7s %-8s %-8s %s\n", "Адрес", "Модуль", "Номер", "Прошивка", "Название");
    for (std::uint8_t a : addresses) {
        const auto serial = paramOf(a, kalder::kParamSerial);
        const auto firmware = paramOf(a, kalder::kParamFirmware);
        std::printf("%-5d %-7s %-8s %-8s %s%s%s\n", a, kalder::moduleShortName(a).c_str(),
                    serial ? text::format("%06x", *serial & 0xFFFFFF).c_str() : "-",
                    firmware ? text::format("%x", *firmware).c_str() : "-",
                    a == kalder::kControlUnitAddress ? "Блок управления"
                                                     : kalder::moduleLongName(a).c_str(),
                    d.moduleNotAnswering(a) ? " (не отвечает)" : "",
                    isFaulty(a) ? " (неисправен)" : "");
    }
    return kExitOk;
}

int printStatus(CKalderInstrument& d, bool json) {
    const CKalderRunState::Snapshot now = d.runStates().snapshot();
    const KalderLiveValues live = d.live();
    const KalderRunSettings rs = d.runSettings();
    if (!json) {
        printState(d, false);
        std::printf("Текущие значения: %s\n", d.runStates().currentValuesText().c_str());
        return kExitOk;
    }
    JsonWriter j;
    j.beginObject()
        .field("state", now.state)
        .field("text", runStateText(now.state, std::max(0, now.ignitionAttempt - 1)))
        .field("lamps", static_cast<long long>(now.lamps))
        .field("composition", d.compositionText())
        .field("mains", live.mainsVolts)
        .field("flap", live.flapPercent)
        .field("alarmBits", static_cast<int>(live.alarmBits));
    j.key("zones").beginArray();
    for (int z = 0; z < wire::kKalderZones; ++z) {
        const auto i = static_cast<std::size_t>(z);
        j.beginObject()
            .field("zone", z)
            .field("name", d.runStates().zoneName(z))
            .field("set",
                   z == 0 ? static_cast<double>(live.programmeSetPoint) : rs.zones[i].setTemp)
            .field("measured", static_cast<double>(live.zoneTemp[i]))
            .field("power", static_cast<int>(live.heatingPower[i]))
            .endObject();
    }
    j.endArray();
    j.key("gases").beginArray();
    for (int g = 0; g < kGasChannels; ++g) {
        d.runStates().withGas(g, [&](CGasChannel* c) {
            if (c == nullptr)
                return 0;
            j.beginObject()
                .field("channel", g)
                .field("gas", c->gasName())
                .field("mode", c->gasMode())
                .field("set", c->gasValue())
                .field("current", c->currentValue())
                .field("flow", c->live().flow)
                .field("inlet", c->live().inletPressure)
                .field("outlet", c->live().outletPressure)
                .field("unreachable", c->velocityUnreachable())
                .endObject();
            return 0;
        });
    }
    j.endArray();
    writeReasons(j, now.readiness);
    writeAlarms(j, d);
    j.endObject();
    std::puts(j.str().c_str());
    return kExitOk;
}

// Waits for the instrument's answer to a read (or, `written`, its
// confirmation of a write) and prints the parameter's value.
int reportExchanged(CKalderInstrument& d, const ParamPtr& p, bool written, bool json,
                    Clock::time_point deadline) {
    const std::uint8_t a = p->address();
    const std::uint16_t n = p->number();
    if (!waitExchanged(d, p, deadline))
        return failure(written ? text::format("прибор не подтвердил запись параметра %d/%d", a, n)
                               : text::format("прибор не ответил на чтение параметра %d/%d", a, n));
    if (p->retries() >= kParamRetryLimit) {
        if (p->retries() == kParamNonExistent)
            return failure(text::format("в модуле %d нет параметра %d", a, n));
        return failure(written ? text::format("параметр %d/%d не записан", a, n)
                               : text::format("модуль %d не ответил на чтение параметра %d", a, n));
    }
    if (json) {
        JsonWriter j;
        j.beginObject();
        writeParam(j, a, n, p->raw());
        if (written)
            j.field("written", true);
        j.endObject();
        std::puts(j.str().c_str());
    } else {
        std::printf("%d/%d = %08x  %s%s\n", a, n, p->raw(),
                    kalder::describeParam(a, n, p->raw()).c_str(), written ? "  Записан ОК" : "");
    }
    return kExitOk;
}

// "get ADDR PARAM": the instrument's value of one parameter.
int getParam(CKalderInstrument& d, std::uint8_t a, std::uint16_t n, bool json,
             Clock::time_point deadline) {
    ParamPtr p = d.queue().find(a, n);
    if (!p)
        p = d.queue().registerParam(a, n, 90, param_kind::kMeasurement);
    else if (!p->requestLoad())
        return failure(text::format("параметр %d/%d - команда, его нельзя прочитать", a, n));
    return reportExchanged(d, p, false, json, deadline);
}

// "set ADDR PARAM VALUE": writes one parameter and waits for its echo.
int setParam(CKalderInstrument& d, std::uint8_t a, std::uint16_t n, std::uint32_t v, bool json,
             Clock::time_point deadline) {
    ParamPtr p = d.queue().find(a, n);
    if (!p)
        p = d.queue().registerParam(a, n, 90, param_kind::kWriteOnly, v);
    else if (p->kind() == param_kind::kMeasurement)
        return failure(text::format("параметр %d/%d только для чтения", a, n));
    else
        p->setRaw(v);
    return reportExchanged(d, p, true, json, deadline);
}

// "serial ADDR": a module without a serial number is given one.
int giveSerial(CKalderInstrument& d, std::uint8_t a, bool json, Clock::time_point deadline) {
    if (!waitLoaded(d, deadline))
        return failure("состав прибора не определён за отведённое время");
    // Its serial number as the module reports it.
    if (const ParamPtr read = d.queue().find(a, kalder::kParamSerial);
        read && !waitExchanged(d, read, deadline))
        return failure(text::format("модуль %d не ответил на чтение серийного номера", a));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    Result<ParamPtr> p = d.giveSerialNumber(a, now);
    if (!p)
        return failure(p.status());
    return reportExchanged(d, *p, true, json, deadline);
}

// "pnp": plug-and-play with the composition accepted as found.
int runPnp(CKalderInstrument& d, bool json, Clock::time_point deadline) {
    d.startPlugAndPlay(true);
    std::string last;
    while (d.plugAndPlay().active()) {
        if (Clock::now() >= deadline || InterruptSignals::caught() != 0 || !d.isRunning()) {
            d.plugAndPlay().cancel();
            // Only an interruption is the user's; a time-out or a lost link
            // is said as what it is.
            const std::string why = InterruptSignals::caught() != 0 ? ""
                                    : !d.isRunning() ? "связь с прибором потеряна"
                                                     : "время ожидания истекло";
            if (why.empty())
                CWorkLog::instance().write("# Прользователь оборвал процесс Plug-and-Play");
            else
                CWorkLog::instance().write("# Plug-and-Play не завершён: " + why);
            return failure("Plug-and-Play не завершён: " +
                           (why.empty() ? last : why + "; " + last));
        }
        std::string t = d.plugAndPlay().progressText();
        t = t.substr(0, t.find('\n'));
        if (t != last) {
            std::fprintf(stderr, "%s\n", t.c_str());
            last = t;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!d.plugAndPlay().completed())
        return failure("Plug-and-Play не завершён: " + last);
    const auto found = d.plugAndPlay().modules();
    if (json) {
        JsonWriter j;
        j.beginObject().field("composition", d.compositionText());
        j.key("modules").beginArray();
        for (const FoundModule& m : found)
            j.beginObject()
                .field("address", static_cast<int>(kalder::wordAddress(m.word)))
                .field("serial", text::format("%06x", kalder::wordSerial(m.word)))
                .field("name", kalder::moduleLongName(kalder::wordAddress(m.word)))
                .endObject();
        j.endArray().endObject();
        std::puts(j.str().c_str());
        return kExitOk;
    }
    std::printf("Найдено модулей: %zu\n", found.size());
    for (const FoundModule& m : found) {
        std::string line = kalder::moduleListingLine(m.word, m.tact);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    std::printf("Состав прибора: %s\n", d.compositionText().c_str());
    return kExitOk;
}

int run(Args& args) {
    if (!args.parse({"--json"}, {"--device", "--timeout", "--time-scale"}))
        return kExitUsage;
    if (args.positional().empty())
        return args.usageError(
            "укажите ready, state, alarms, modules, status, get, set, serial или pnp");
    const std::string what = args.positional()[0];
    const std::size_t wanted = what == "get" ? 3 : what == "set" ? 4 : what == "serial" ? 2 : 1;
    if (what != "ready" && what != "state" && what != "alarms" && what != "modules" &&
        what != "status" && what != "get" && what != "set" && what != "serial" && what != "pnp")
        return args.usageError("неизвестное действие: " + what);
    if (args.positional().size() != wanted)
        return args.usageError(what == "get"      ? "укажите get ADDR PARAM"
                               : what == "set"    ? "укажите set ADDR PARAM VALUE"
                               : what == "serial" ? "укажите serial ADDR"
                                                  : "лишние аргументы");
    std::uint8_t address = 0;
    std::uint16_t number = 0;
    std::uint32_t value = 0;
    if (what == "get" || what == "set" || what == "serial") {
        const auto a = parseNumber(args.positional()[1], 127);
        if (!a)
            return args.usageError("адрес модуля от 0 до 127: " + args.positional()[1]);
        address = static_cast<std::uint8_t>(*a);
    }
    if (what == "get" || what == "set") {
        const auto n = parseNumber(args.positional()[2], 16383);
        if (!n)
            return args.usageError("номер параметра от 0 до 16383: " + args.positional()[2]);
        number = static_cast<std::uint16_t>(*n);
        if (what == "set") {
            const auto v = parseValue(args.positional()[3]);
            if (!v)
                return args.usageError("значение: целое, дробное (1.5) или 0xHEX: " +
                                       args.positional()[3]);
            value = *v;
        }
    }
    const auto deviceText = args.option("--device");
    const auto deviceNo = deviceText ? text::parseInt(*deviceText) : std::nullopt;
    if (!deviceNo)
        return args.usageError("укажите --device N (номер прибора с 1)");
    double timeout = what == "ready"                       ? 1800
                     : what == "state" || what == "alarms" ? 3
                     : what == "pnp"                       ? 120
                                                           : 30;
    if (const auto t = args.option("--timeout")) {
        const auto v = text::parseDouble(*t);
        if (!v || *v <= 0 || *v > 24 * 3600)
            return args.usageError("время ожидания в секундах: " + *t);
        timeout = *v;
    }
    double scale = 1;
    if (const auto usage = readTimeScale(args, scale))
        return *usage;
    const bool json = args.flag("--json");

    const WorkLogSession session;
    CDeviceManager m(userSettings());
    m.load();
    if (*deviceNo < 1 || *deviceNo > m.count())
        return failure(text::format("нет прибора %lld (в списке %d)", *deviceNo, m.count()));
    const int di = static_cast<int>(*deviceNo) - 1;
    auto* d = dynamic_cast<CKalderInstrument*>(&m.device(di));
    if (d == nullptr)
        return failure(text::format("прибор %d не хроматограф", di + 1));
    // The run states' timers follow a simulator that runs faster.
    applyTimeScale(*d, scale);
    std::fprintf(stderr, "Подключение: прибор %d (%s), %s\n", di + 1, d->displayName().c_str(),
                 d->portPath().c_str());
    if (const Status connected = m.connect(di); !connected)
        return failure(connected, "Подключить прибор не удалось. ");

    const InterruptSignals interrupt;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
    int result = kExitOk;
    if (what == "ready") {
        int lastState = -1;
        std::string lastReasons;
        result = kExitFailure;
        while (Clock::now() < deadline && InterruptSignals::caught() == 0 && d->isRunning()) {
            const int s = d->runState();
            const std::string reasons = d->runStates().readinessText();
            if (s != lastState) {
                std::fprintf(
                    stderr, "Состояние %d: %s\n", s,
                    runStateText(s, std::max(0, d->runStates().ignitionAttempt() - 1)).c_str());
                lastState = s;
            }
            if (reasons != lastReasons) {
                std::string r = reasons;
                for (std::size_t p; (p = r.find("\r\n")) != std::string::npos;)
                    r.replace(p, 2, "; ");
                if (!r.empty())
                    std::fprintf(stderr, "  %s\n", r.c_str());
                lastReasons = reasons;
            }
            if (s == run_state::kReady) {
                result = kExitOk;
                break;
            }
            if (s == run_state::kError || s == run_state::kStopped) {
                std::string t = d->alarms().stopReasonText();
                for (std::size_t p; (p = t.find("\r\n")) != std::string::npos;)
                    t.replace(p, 2, "\n");
                std::fprintf(stderr, "%s", t.c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (result != kExitOk && d->runState() != run_state::kError &&
            InterruptSignals::caught() == 0)
            std::fprintf(stderr, "zelmora-cli: прибор не вышел на режим за %.0f с\n", timeout);
        printState(*d, json);
    } else if (what == "modules" || what == "status") {
        if (!waitLoaded(*d, deadline)) {
            result = failure("состав прибора не определён за отведённое время");
        } else {
            // One status packet more: the values of the loaded composition.
            const std::uint64_t seen = d->framesDecoded();
            while (d->framesDecoded() < seen + 2 && Clock::now() < deadline && d->isRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            result = what == "modules" ? printModules(*d, json) : printStatus(*d, json);
        }
    } else if (what == "get") {
        result = getParam(*d, address, number, json, deadline);
    } else if (what == "set") {
        result = setParam(*d, address, number, value, json, deadline);
    } else if (what == "serial") {
        result = giveSerial(*d, address, json, deadline);
    } else if (what == "pnp") {
        result = runPnp(*d, json, deadline);
    } else {
        // The first steps: composition, zone names and the faults they show.
        while (Clock::now() < deadline && InterruptSignals::caught() == 0 && d->isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (what == "state") {
            printState(*d, json);
        } else if (json) {
            JsonWriter j;
            j.beginObject();
            writeAlarms(j, *d);
            j.endObject();
            std::puts(j.str().c_str());
        } else if (!d->alarms().hasAlarms()) {
            std::printf("Ошибок нет.\n");
        } else {
            std::string t = d->alarms().stopReasonText();
            for (std::size_t p; (p = t.find("\r\n")) != std::string::npos;)
                t.replace(p, 2, "\n");
            std::printf("%s", t.c_str());
        }
    }
    m.disconnect(di);
    return result;
}

}  // namespace

extern const CliCommand kCommand_chromatograph = {
    "chromatograph", "хроматограф: выход на режим, состояние, ошибки",
    "Использование:\n"
    "  zelmora-cli chromatograph --device N ready [--timeout S] [--json]\n"
    "  zelmora-cli chromatograph --device N state [--timeout S] [--json]\n"
    "  zelmora-cli chromatograph --device N alarms [--timeout S] [--json]\n"
    "  zelmora-cli chromatograph --device N modules|status [--timeout S] [--json]\n"
    "  zelmora-cli chromatograph --device N get ADDR PARAM [--json]\n"
    "  zelmora-cli chromatograph --device N set ADDR PARAM VALUE [--json]\n"
    "  zelmora-cli chromatograph --device N serial ADDR [--json]\n"
    "  zelmora-cli chromatograph --device N pnp [--timeout S] [--json]\n"
    "ready   подключает хроматограф и выводит его на режим: каждое изменение\n"
    "        состояния и причины неготовности - в stderr; код 0 только когда\n"
    "        прибор готов к записи (по умолчанию ждёт 1800 с)\n"
    "state   состояние прибора через S секунд после подключения (по умолчанию 3)\n"
    "alarms  ошибки прибора через S секунд после подключения\n"
    "Инструменты наладчика:\n"
    "modules состав прибора: адреса модулей, серийные номера, версии прошивки\n"
    "status  состояние, температуры зон, газы, сеть и причины неготовности\n"
    "get     читает параметр PARAM модуля ADDR из прибора (ADDR 124 - блок управления;\n"
    "        числа десятичные или 0xHEX)\n"
    "set     записывает параметр и ждёт подтверждения прибора; VALUE целое, дробное\n"
    "        (150.0 - число с плавающей точкой) или 0xHEX (32 бита как есть)\n"
    "serial  модулю без серийного номера (0) даёт новый, по текущему времени\n"
    "pnp     Plug-and-Play: поиск модулей, назначение адресов, запись стека БУ;\n"
    "        ход процедуры в stderr, найденный состав - в stdout\n"
    "        (по умолчанию ждут 30 с, pnp - 120 с)\n"
    "  --time-scale X  часы состояний идут в X раз быстрее (для симулятора с --speed X)\n"
    "  --json          результат в формате JSON\n",
    run};

}  // namespace zelmora::cli
