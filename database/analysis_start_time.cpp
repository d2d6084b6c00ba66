#include "database/analysis_start_time.h"

#include <algorithm>

#include "app/text.h"
#include "app/work_log.h"
#include "database/connection.h"
#include "database/db_time.h"

namespace zelmora {

AnalysisStartTime::AnalysisStartTime(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })),
      last_(clock_()) {}

std::time_t AnalysisStartTime::next() {
    const std::time_t now = clock_();
    std::lock_guard lock(mutex_);
    std::time_t result = now;
    if (last_ >= now && last_ < now + kCorrectionWindowSeconds) {
        result = last_ + 1;
        CWorkLog::instance().write(
            text::format("  Коррекция времени начала записи. Сейчас %s, скорректировано на %s.",
                         db::displayTime(now).c_str(), db::displayTime(result).c_str()));
    }
    if (claim_) {
        // Another workstation may hold this second already: take the next free one.
        if (const std::optional<std::time_t> claimed = claim_(result);
            claimed && *claimed > result) {
            CWorkLog::instance().write(text::format(
                "  Коррекция времени начала записи. Время %s занято другим рабочим местом, "
                "скорректировано на %s.",
                db::displayTime(result).c_str(), db::displayTime(*claimed).c_str()));
            result = *claimed;
        }
    }
    last_ = result;
    return result;
}

void AnalysisStartTime::setLaboratoryClaim(LaboratoryClaim claim) {
    std::lock_guard lock(mutex_);
    claim_ = std::move(claim);
}

namespace db {

Result<std::time_t> claimStartTime(Connection& db, std::time_t wanted,
                                   std::string_view workstation) {
    Statement claim = db.prepare(
        "INSERT INTO StartTimes (StartTime, Workstation) VALUES (?, ?) ON CONFLICT (StartTime) "
        "DO NOTHING RETURNING StartTime");
    // The first second after `wanted` that is not taken: the end of the run
    // of taken seconds that `wanted` is in.
    Statement firstFree = db.prepare(
        "SELECT min(t.StartTime) + 1 FROM StartTimes t WHERE t.StartTime >= ? AND NOT EXISTS "
        "(SELECT 1 FROM StartTimes u WHERE u.StartTime = t.StartTime + 1)");
    std::time_t at = wanted;
    // Each miss means another workstation claimed at the same moment; a
    // bounded number of them is more than a laboratory makes.
    for (int attempt = 0; attempt < 64; ++attempt) {
        claim.reset();
        claim.bind(1, static_cast<long long>(at)).bind(2, workstation);
        if (claim.next()) {
            const std::time_t got = static_cast<std::time_t>(claim.int64(0));
            if (Status s = claim.run(); !s)
                return s;
            return got;
        }
        if (!claim.ok())
            return claim.status();
        firstFree.reset();
        firstFree.bind(1, static_cast<long long>(at));
        if (!firstFree.next())
            return firstFree.ok() ? Status::failure("нет ответа базы данных") : firstFree.status();
        const long long free = firstFree.isNull(0) ? at + 1 : firstFree.int64(0);
        firstFree.run();
        at = static_cast<std::time_t>(std::max<long long>(free, at + 1));
    }
    return Status::failure("время начала записи не занято: слишком много одновременных записей");
}

}  // namespace db

AnalysisStartTime& AnalysisStartTime::instance() {
    static AnalysisStartTime instance;
    return instance;
}

}  // namespace zelmora
