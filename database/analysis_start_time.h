#pragma once
// Hands out the start times of recordings, in whole seconds, strictly
// increasing while the clock runs normally: channels started within the same
// few seconds get analysis times one second apart, so every analysis keeps a
// distinct time (the database key check and the file names rely on it). A
// clock set back by more than 10 s is followed, not corrected.
//
// When the workstations of a laboratory share a database server, the time is
// also claimed in its table StartTimes (claimStartTime): two workstations
// starting in the same second get distinct times too. A claim that fails
// (the server is unreachable) leaves the local time: a recording never waits
// for the database.

#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/result.h"

namespace zelmora {

namespace db {
class Connection;
// Takes the first second at or after `wanted` that no workstation has taken
// in the database's StartTimes, for `workstation`; atomic on both engines
// (the row's primary key decides between workstations claiming at once).
Result<std::time_t> claimStartTime(Connection& db, std::time_t wanted,
                                   std::string_view workstation);
}  // namespace db

class AnalysisStartTime {
  public:
    using Clock = std::function<std::time_t()>;
    // Claims a time laboratory-wide (see above); nullopt when it could not.
    using LaboratoryClaim = std::function<std::optional<std::time_t>(std::time_t wanted)>;
    static constexpr std::time_t kCorrectionWindowSeconds = 10;

    // `last` starts as the time the program started.
    explicit AnalysisStartTime(Clock clock = nullptr);

    // The start time for a recording that begins now. A correction writes
    // "  Коррекция времени начала записи. Сейчас %s, скорректировано на %s."
    // to the work log.
    std::time_t next();

    // Set while a shared database is open, cleared (empty) when it closes.
    void setLaboratoryClaim(LaboratoryClaim claim);

    // The program's one instance, living with the application.
    static AnalysisStartTime& instance();

  private:
    Clock clock_;
    mutable std::mutex
        mutex_;  // guards last_ and claim_ (channels may start from more than one thread)
    std::time_t last_;
    LaboratoryClaim claim_;
};

}  // namespace zelmora
