#pragma once
// The recording's safety copy: while a channel records, every point it
// writes also goes into a small journal file in the "Recovery" folder of the
// user's data folder, so that a program killed or a machine switched off in
// the middle of an analysis loses at most the last second of it. The next
// start of the program (or `zelmora-cli recover`) finds the journal and
// turns it into a chromatogram marked as interrupted.
//
// The file is only ever appended to: a header "ZRJ2\n", then records
//   [mark "\xAAZRJ"][type u8][length u32 LE][header check u32 LE]
//   [payload][check u32 LE]
// The header check is FNV-1a of type and length, the check FNV-1a of type
// and payload. Records: the recording's description (text lines
// "key=value", written twice so that one damaged copy loses nothing), the
// passport (the chromatogram file's passport stream), a run of points (the
// number of its first point, u32, then 32-bit floats), a new run time, and
// the end of the recording.
//
// Every record carries its own length and checks, and every run of points
// its place in the recording: a reader skips a damaged record by looking
// for the next mark whose record checks, and keeps every whole record before
// and after it, each point at its own time. The points of a lost run are
// bridged by a straight line and named in the damage report; a journal of
// the first layout ("ZRJ1\n", records without mark) is still read, up to its
// first damaged record.
//
// Points are buffered and written with the description records at most a
// second apart (flushIfDue) and forced to the disk with fdatasync. A write
// that fails half way (a full disk) is cut off again, so that the retry does
// not leave a torn record in the middle of the file. The finished recording
// removes its journal only after its chromatogram file has been written.
//
// Threads: the channel's reader thread appends points, the interface thread
// writes the passport, flushes on its timer and removes the file; mutex_
// guards the descriptor and the buffer.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/result.h"
#include "document/passport.h"

namespace zelmora {

// What a journal says about its recording.
struct JournalInfo {
    int device = 0;   // 0-based device index
    int channel = 0;  // 0-based channel index
    std::string deviceName;
    std::string method;
    double t0 = 0;       // time of point 0, min
    double dt = 0;       // point step, min
    double runTime = 0;  // min
    std::time_t analysisTime = 0;
    int seriesTotal = 1;
    int seriesRemaining = 1;
};

// What a damaged journal lost. Empty for a journal read whole.
struct JournalDamage {
    bool header = false;            // the file's signature or a copy of the description
    bool passportLost = false;      // no copy of the passport could be read
    bool passportEditLost = false;  // the last passport did not check; an earlier one is used
    bool tornTail = false;          // the last record was cut short
    int damagedRecords = 0;         // records skipped because they did not check
    std::size_t skippedBytes = 0;
    // Points lost with their runs, [first, end): bridged by straight lines.
    std::vector<std::pair<std::size_t, std::size_t>> lostPoints;
    std::size_t tailPointsLost = 0;  // points of a torn last run, when its length was readable

    bool any() const {
        return header || passportLost || passportEditLost || tornTail || damagedRecords > 0 ||
               skippedBytes > 0 || !lostPoints.empty();
    }
    // What was lost, in the operator's words; `dt` is the point step in minutes.
    std::string describe(double dt) const;
};

struct JournalContents {
    JournalInfo info;
    Passport passport;
    bool hasPassport = false;
    std::vector<float> points;
    bool ended = false;       // the recording stopped before the program did
    bool interrupted = true;  // as the end record says; true without one
    JournalDamage damage;
};

class RecordingJournal {
  public:
    static constexpr std::int64_t kFlushPeriodMs = 1000;

    ~RecordingJournal();
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    // The folder of the journals below the data folder.
    static std::filesystem::path folderIn(const std::filesystem::path& dataFolder);
    // Creates the journal of a recording that starts now, with its
    // description and passport written and flushed.
    static Result<std::unique_ptr<RecordingJournal>> create(const std::filesystem::path& folder,
                                                            const JournalInfo& info,
                                                            const Passport& passport);

    const std::filesystem::path& path() const { return path_; }

    void appendPoints(const float* points, std::size_t count);
    void appendPassport(const Passport& passport);
    void appendRunTime(double minutes);
    void appendEnd(bool interrupted);
    // Writes the buffer when the last write is a second old (steady clock).
    void flushIfDue(std::int64_t nowMs);
    // Writes the buffer and forces it to the disk; a failure says why (the
    // journal then keeps trying at the next flush).
    Status flush();
    // Closes and deletes the file; after this nothing more is written.
    void remove();

    // The journals waiting in a folder, oldest first.
    static std::vector<std::filesystem::path> list(const std::filesystem::path& folder);
    // Reads a journal; a file that is not one is a failure saying why.
    static Result<JournalContents> read(const std::filesystem::path& path);
    // The same from the bytes of a journal; `name` names it in failures.
    static Result<JournalContents> parse(std::string_view bytes, const std::string& name);

    // Where a journal that could not be read whole is kept: "Damaged" beside
    // the journals, where the program no longer offers it.
    static std::filesystem::path damagedFolder(const std::filesystem::path& journal);
    // Moves a journal there (under a free name); the new path, or why not.
    static Result<std::filesystem::path> keepAside(const std::filesystem::path& journal);

  private:
    RecordingJournal(std::filesystem::path path, int fd);
    void appendRecord(std::uint8_t type, std::string_view payload);  // caller holds mutex_
    Status writeBuffered();                                          // caller holds mutex_

    const std::filesystem::path path_;
    std::mutex mutex_;  // guards everything below
    int fd_ = -1;
    std::string buffer_;
    std::vector<float> pendingPoints_;
    std::uint64_t pointsWritten_ = 0;  // points already in records (the next run's first)
    off_t writtenSize_ = 0;            // the file's size after the last whole write
    std::int64_t lastFlushMs_ = 0;
    bool failed_ = false;  // the last write failed; logged once
};

}  // namespace zelmora
