#include "instruments/recording_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/paths.h"
#include "app/system_error.h"
#include "app/text.h"
#include "app/work_log.h"
#include "document/stg_file.h"

namespace zelmora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagicV1 = "ZRJ1\n";
constexpr std::string_view kMagic = "ZRJ2\n";
constexpr std::string_view kMark = "\xAAZRJ";
constexpr std::size_t kHeadSize = 4 + 1 + 4 + 4;  // mark, type, length, header check
constexpr std::size_t kRecordOverhead = kHeadSize + 4;
constexpr std::uint8_t kInfo = 1;
constexpr std::uint8_t kPassport = 2;
constexpr std::uint8_t kPoints = 3;
constexpr std::uint8_t kRunTime = 4;
constexpr std::uint8_t kEnd = 5;
// A record longer than this is damage, not data (an hour at 200 points/s
// flushed once a second is 800 bytes a record).
constexpr std::uint32_t kMaxRecord = 64u << 20;

std::uint32_t check(std::uint8_t type, std::string_view payload) {
    std::uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    mix(type);
    for (char c : payload)
        mix(static_cast<unsigned char>(c));
    return h;
}

std::string lengthBytes(std::uint32_t length) {
    std::string b;
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return b;
}

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

std::string encodeInfo(const JournalInfo& i) {
    std::string s;
    s += text::format("device=%d\nchannel=%d\n", i.device, i.channel);
    s += "deviceName=" + oneLine(i.deviceName) + "\n";
    s += "method=" + oneLine(i.method) + "\n";
    s += text::format("t0=%.17g\ndt=%.17g\nrunTime=%.17g\n", i.t0, i.dt, i.runTime);
    s += text::format("analysisTime=%lld\n", static_cast<long long>(i.analysisTime));
    s += text::format("seriesTotal=%d\nseriesRemaining=%d\n", i.seriesTotal, i.seriesRemaining);
    return s;
}

bool decodeInfo(std::string_view payload, JournalInfo& info) {
    std::map<std::string, std::string> v;
    std::istringstream in{std::string(payload)};
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto num = [&](const char* key, double& out) {
        const auto it = v.find(key);
        if (it == v.end())
            return false;
        const auto d = text::parseDouble(it->second);
        if (!d || !std::isfinite(*d))
            return false;
        out = *d;
        return true;
    };
    double device = 0, channel = 0, at = 0, total = 1, remaining = 1;
    if (!num("device", device) || !num("channel", channel) || !num("dt", info.dt) ||
        !num("t0", info.t0) || !num("runTime", info.runTime) || !num("analysisTime", at))
        return false;
    num("seriesTotal", total);
    num("seriesRemaining", remaining);
    if (device < 0 || device > 99 || channel < 0 || channel > 99 || !(info.dt > 0))
        return false;
    info.device = static_cast<int>(device);
    info.channel = static_cast<int>(channel);
    info.analysisTime = static_cast<std::time_t>(at);
    info.seriesTotal = static_cast<int>(total);
    info.seriesRemaining = static_cast<int>(remaining);
    info.deviceName = v["deviceName"];
    info.method = v["method"];
    return true;
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<float> decodeFloats(std::string_view bytes) {
    std::vector<float> out;
    out.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t bits = getU32(bytes.data() + i);
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        out.push_back(f);
    }
    return out;
}

// One record found whole in the file.
struct Record {
    std::uint8_t type = 0;
    std::string_view payload;
};

// What the records of a file say, gathered before the points are put in place.
struct Gathered {
    JournalContents c;
    bool haveInfo = false;
    bool infoDamaged = false;
    bool passportDamaged = false;  // a passport record did not check
    std::vector<std::pair<std::uint64_t, std::vector<float>>> runs;  // first point, points
};

void apply(Gathered& g, const Record& r) {
    JournalContents& c = g.c;
    switch (r.type) {
        case kInfo: {
            JournalInfo info = c.info;
            if (decodeInfo(r.payload, info)) {
                // The run time may have grown since: a later record says so.
                if (g.haveInfo)
                    info.runTime = c.info.runTime;
                c.info = info;
                g.haveInfo = true;
            } else {
                g.infoDamaged = true;
            }
            break;
        }
        case kPassport: {
            Passport p;
            if (stg::decodePassport(r.payload, p)) {
                c.passport = p;
                c.hasPassport = true;
            }
            break;
        }
        case kRunTime:
            if (const auto d = text::parseDouble(std::string(r.payload)); d && *d > 0)
                c.info.runTime = *d;
            break;
        case kEnd:
            c.ended = true;
            c.interrupted = r.payload != "completed";
            break;
        default:
            break;  // a record of a later version
    }
}

// The first layout: records follow each other without marks; the reading
// stops at the first one cut short or not checking.
void parseV1(std::string_view bytes, Gathered& g) {
    std::size_t pos = kMagicV1.size();
    std::uint64_t next = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 9) {
            g.c.damage.tornTail = true;
            break;
        }
        const auto type = static_cast<std::uint8_t>(bytes[pos]);
        const std::uint32_t length = getU32(bytes.data() + pos + 1);
        if (length > kMaxRecord || bytes.size() - pos - 9 < length) {
            g.c.damage.tornTail = true;
            break;
        }
        const std::string_view payload(bytes.data() + pos + 5, length);
        if (getU32(bytes.data() + pos + 5 + length) != check(type, payload)) {
            g.c.damage.tornTail = true;
            break;
        }
        pos += 9 + length;
        if (type == kPoints) {
            if (length % 4 == 0) {
                std::vector<float> run = decodeFloats(payload);
                const std::uint64_t first = next;
                next += run.size();
                g.runs.emplace_back(first, std::move(run));
            }
            continue;
        }
        apply(g, Record{type, payload});
    }
    g.c.damage.skippedBytes = bytes.size() - pos;
}

// The current layout: each record is found by its mark and accepted only when
// both its checks hold; anything between whole records is damage.
void parseV2(std::string_view bytes, Gathered& g) {
    JournalDamage& damage = g.c.damage;
    std::size_t pos = 0;
    if (bytes.substr(0, kMagic.size()) == kMagic)
        pos = kMagic.size();
    else
        damage.header = true;
    std::size_t goodEnd = pos;  // end of the last whole record
    // The first record in the current damaged stretch whose head still
    // checked: what kind of record was lost there.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> lost;
    auto noteLost = [&] {
        if (lost && lost->first == kInfo)
            g.infoDamaged = true;
        if (lost && lost->first == kPassport)
            g.passportDamaged = true;
    };
    while (pos < bytes.size()) {
        const std::size_t at = bytes.find(kMark, pos);
        if (at == std::string_view::npos || bytes.size() - at < kHeadSize)
            break;
        pos = at + 1;  // where to look next when this is no whole record
        const auto type = static_cast<std::uint8_t>(bytes[at + 4]);
        const std::uint32_t length = getU32(bytes.data() + at + 5);
        if (getU32(bytes.data() + at + 9) != check(type, lengthBytes(length)) ||
            length > kMaxRecord)
            continue;
        const bool fits = bytes.size() - at >= kRecordOverhead + std::size_t{length};
        const std::string_view payload =
            fits ? std::string_view(bytes.data() + at + kHeadSize, length) : std::string_view();
        if (!fits || getU32(bytes.data() + at + kHeadSize + length) != check(type, payload)) {
            if (!lost)
                lost.emplace(type, length);
            continue;
        }
        if (at > goodEnd) {
            ++damage.damagedRecords;
            damage.skippedBytes += at - goodEnd;
            noteLost();
        }
        lost.reset();
        pos = at + kRecordOverhead + length;
        goodEnd = pos;
        if (type == kPoints) {
            if (length >= 4 && length % 4 == 0) {
                const std::uint32_t first = getU32(payload.data());
                g.runs.emplace_back(first, decodeFloats(payload.substr(4)));
            }
            continue;
        }
        apply(g, Record{type, payload});
    }
    if (goodEnd < bytes.size()) {
        // What follows the last whole record: the record the program was
        // writing when it died.
        damage.tornTail = true;
        damage.skippedBytes += bytes.size() - goodEnd;
        if (lost && lost->first == kPoints && lost->second >= 4)
            damage.tailPointsLost = (lost->second - 4) / 4;
        noteLost();
    }
    if (g.infoDamaged)
        damage.header = true;
}

// Puts the runs of points in place: a point written twice (a write retried
// after a failure) is the same point; a run that was lost leaves a gap,
// bridged by a straight line between its neighbours and named.
void placePoints(Gathered& g) {
    std::vector<float>& points = g.c.points;
    std::uint64_t end = 0;
    for (const auto& [first, run] : g.runs)
        end = std::max<std::uint64_t>(end, first + run.size());
    // Only a run that checks gives its first point, but a file made up to
    // look like a journal must not make the reader allocate without bound:
    // gaps beyond a day at 200 points/s are not bridged.
    std::uint64_t held = 0;
    for (const auto& r : g.runs)
        held += r.second.size();
    constexpr std::uint64_t kLongestGap = 200ull * 60 * 60 * 24;
    if (end > held + kLongestGap)
        end = held + kLongestGap;
    points.assign(static_cast<std::size_t>(end), 0.0f);
    std::vector<bool> have(points.size(), false);
    for (const auto& [first, run] : g.runs) {
        for (std::size_t i = 0; i < run.size() && first + i < end; ++i) {
            points[static_cast<std::size_t>(first + i)] = run[i];
            have[static_cast<std::size_t>(first + i)] = true;
        }
    }
    for (std::size_t i = 0; i < points.size();) {
        if (have[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < points.size() && !have[j])
            ++j;
        g.c.damage.lostPoints.emplace_back(i, j);
        const bool left = i > 0, right = j < points.size();
        const float a = left ? points[i - 1] : (right ? points[j] : 0.0f);
        const float b = right ? points[j] : a;
        for (std::size_t k = i; k < j; ++k) {
            const double share = static_cast<double>(k - i + 1) / static_cast<double>(j - i + 1);
            points[k] = static_cast<float>(a + (b - a) * share);
        }
        i = j;
    }
}

}  // namespace

std::string JournalDamage::describe(double dt) const {
    std::vector<std::string> parts;
    if (header)
        parts.push_back("повреждён заголовок журнала");
    std::size_t lost = 0;
    std::string spans;
    for (const auto& [first, end] : lostPoints) {
        lost += end - first;
        if (!spans.empty())
            spans += ", ";
        spans += text::format("%.2f–%.2f мин", static_cast<double>(first) * dt,
                              static_cast<double>(end) * dt);
    }
    if (lost > 0)
        parts.push_back(text::format("потеряно %zu точек (%s), на их месте проведена прямая", lost,
                                     spans.c_str()));
    if (passportLost)
        parts.push_back(
            "паспорт хроматограммы не прочитан (метод и время анализа взяты из "
            "описания записи, проба и прочие поля пусты)");
    if (passportEditLost)
        parts.push_back("последняя правка паспорта не прочитана, взят прежний паспорт");
    if (tornTail)
        parts.push_back(tailPointsLost > 0
                            ? text::format("последняя запись журнала оборвана: потеряно %zu точек "
                                           "в конце",
                                           tailPointsLost)
                            : std::string("последняя запись журнала оборвана"));
    if (parts.empty() && (damagedRecords > 0 || skippedBytes > 0))
        parts.push_back(text::format("пропущено повреждённых участков: %d (%zu байт)",
                                     std::max(damagedRecords, 1), skippedBytes));
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

RecordingJournal::RecordingJournal(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}

RecordingJournal::~RecordingJournal() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        writeBuffered();
        ::close(fd_);
    }
}

fs::path RecordingJournal::folderIn(const fs::path& dataFolder) {
    return dataFolder / "Recovery";
}

Result<std::unique_ptr<RecordingJournal>> RecordingJournal::create(const fs::path& folder,
                                                                   const JournalInfo& info,
                                                                   const Passport& passport) {
    if (!paths::ensureFolder(folder))
        return Status::failure("не удалось создать папку " + folder.string());
    // The name tells device, channel and start; a name already taken (two
    // recordings of one channel in one second) gets a number.
    const std::string stem = text::format("rec-%d-%d-%lld", info.device + 1, info.channel + 1,
                                          static_cast<long long>(info.analysisTime));
    fs::path path;
    int fd = -1;
    for (int n = 0; n < 1000 && fd < 0; ++n) {
        path = folder / (n == 0 ? stem + ".zrj" : stem + text::format("-%d.zrj", n));
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return Status::failure(path.string() + ": " + systemErrorText(errno));
    }
    if (fd < 0)
        return Status::failure("не удалось создать журнал записи в " + folder.string());
    std::unique_ptr<RecordingJournal> j(new RecordingJournal(path, fd));
    {
        std::lock_guard lock(j->mutex_);
        j->buffer_ = std::string(kMagic);
        // Two copies of the description: one damaged byte loses neither.
        const std::string described = encodeInfo(info);
        j->appendRecord(kInfo, described);
        j->appendRecord(kInfo, described);
        j->appendRecord(kPassport, stg::encodePassport(passport));
    }
    if (Status s = j->flush(); !s) {
        j->remove();
        return s;
    }
    // The journal's name survives a power failure as its content does.
    paths::syncFolder(folder);
    return j;
}

void RecordingJournal::appendRecord(std::uint8_t type, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    buffer_.append(kMark);
    buffer_.push_back(static_cast<char>(type));
    putU32(buffer_, length);
    putU32(buffer_, check(type, lengthBytes(length)));
    buffer_.append(payload);
    putU32(buffer_, check(type, payload));
}

void RecordingJournal::appendPoints(const float* points, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        pendingPoints_.insert(pendingPoints_.end(), points, points + count);
}

void RecordingJournal::appendPassport(const Passport& passport) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        appendRecord(kPassport, stg::encodePassport(passport));
}

void RecordingJournal::appendRunTime(double minutes) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        appendRecord(kRunTime, text::format("%.17g", minutes));
}

void RecordingJournal::appendEnd(bool interrupted) {
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0)
            return;
        // The points before the end record.
        writeBuffered();
        appendRecord(kEnd, interrupted ? "interrupted" : "completed");
    }
    flush();
}

Status RecordingJournal::writeBuffered() {
    if (!pendingPoints_.empty()) {
        // The run's first point, then little-endian floats, as the
        // chromatogram file stores them.
        std::string payload;
        payload.reserve(4 + pendingPoints_.size() * sizeof(float));
        putU32(payload, static_cast<std::uint32_t>(pointsWritten_));
        for (float v : pendingPoints_) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            putU32(payload, bits);
        }
        pointsWritten_ += pendingPoints_.size();
        pendingPoints_.clear();
        appendRecord(kPoints, payload);
    }
    if (buffer_.empty() || fd_ < 0)
        return {};
    if (const int err = paths::writeAll(fd_, buffer_); err != 0) {
        // What was not written stays in the buffer for the next try. The part
        // that did reach the file is cut off again, so that the retry does
        // not leave a torn record before its whole copy; should that fail
        // too, the reader skips the torn record by its checks.
        ::ftruncate(fd_, writtenSize_);
        if (!failed_)
            CWorkLog::instance().write("! Журнал записи " + path_.string() + ": " +
                                       systemErrorText(err));
        failed_ = true;
        return Status::failure(path_.string() + ": " + systemErrorText(err));
    }
    writtenSize_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    if (failed_)
        CWorkLog::instance().write("  Журнал записи " + path_.string() + " снова пишется");
    failed_ = false;
    return {};
}

void RecordingJournal::flushIfDue(std::int64_t nowMs) {
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0 || nowMs - lastFlushMs_ < kFlushPeriodMs)
            return;
    }
    flush();
}

Status RecordingJournal::flush() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return {};
    lastFlushMs_ = steadyMs();
    if (Status s = writeBuffered(); !s)
        return s;
    if (::fdatasync(fd_) != 0)
        return Status::failure(path_.string() + ": " + systemErrorText(errno));
    return {};
}

void RecordingJournal::remove() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    pendingPoints_.clear();
    std::error_code ec;
    fs::remove(path_, ec);
}

std::vector<fs::path> RecordingJournal::list(const fs::path& folder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".zrj" && it->is_regular_file(ec))
            found.emplace_back(it->last_write_time(ec), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

fs::path RecordingJournal::damagedFolder(const fs::path& journal) {
    return journal.parent_path() / "Damaged";
}

Result<fs::path> RecordingJournal::keepAside(const fs::path& journal) {
    const fs::path folder = damagedFolder(journal);
    if (!paths::ensureFolder(folder))
        return Status::failure("не удалось создать папку " + folder.string());
    fs::path target = folder / journal.filename();
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n)
        target = folder /
                 (journal.stem().string() + text::format("-%d", n) + journal.extension().string());
    if (Status s = paths::renameDurably(journal, target); !s)
        return Status::failure("журнал " + journal.string() + " не перенесён в " + folder.string() +
                               ": " + s.message());
    return target;
}

Result<JournalContents> RecordingJournal::read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::failure("не удалось открыть " + path.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes, path.string());
}

Result<JournalContents> RecordingJournal::parse(std::string_view bytes, const std::string& name) {
    Gathered g;
    if (bytes.substr(0, kMagicV1.size()) == kMagicV1) {
        parseV1(bytes, g);
    } else {
        parseV2(bytes, g);
        if (g.c.damage.header && !g.haveInfo && g.runs.empty())
            return Status::failure(name + ": это не журнал записи");
    }
    if (!g.haveInfo)
        return Status::failure(name + ": журнал записи без описания записи");
    placePoints(g);
    g.c.damage.passportLost = !g.c.hasPassport;
    // A damaged passport record after a whole one: the operator's last edit.
    g.c.damage.passportEditLost = g.c.hasPassport && g.passportDamaged;
    return g.c;
}

}  // namespace zelmora
