#pragma once
// Moving a laboratory's analyses from one database to another, either
// engine to either (`zelmora-cli db copy --from A --to B`): a workstation's
// SQLite file onto the laboratory's server, or the server's data into a
// file for an archive or a site without the network.
//
// - The source is only read, in one read transaction (a consistent
//   snapshot) and in batches in key order, so a large database needs no
//   more memory than a batch and the keys of its analyses.
// - Everything is written in one transaction on the target: a copy that
//   fails, or whose counts do not add up at the end, leaves the target as
//   it was.
// - Into a target without analyses every row keeps its key (chromatogram
//   files hold the keys of their analyses) and results and critical values
//   keep their order. A target that already holds analyses is refused
//   unless `merge` is asked: then stations, points and components are
//   matched by name (without regard to case), critical values already at the
//   target are kept, an analysis already there (the same sampling and
//   analysis time, file and sample; one without those times by all its
//   texts) is not copied again, as many times as the target holds it, and
//   an analysis
//   whose key the target already uses gets a new key (counted: its file's
//   key check finds it again by its times and file when it is next saved).
// - The key counters of the target end beyond every key either database
//   ever handed out, so no key is handed out twice afterwards.
// - Stored queries the laboratory edited in the source are taken when they
//   run on the target; otherwise the target keeps its own and the report
//   names them.
// - The accounts (an account the target already knows by name keeps its
//   own), the laboratory's rules the target has not set, and the audit
//   trail: into an empty trail as it is, so that its chain and the hashes
//   written down for it hold at the target; after the target's own entries
//   with new numbers and links otherwise. The copy is itself an entry of
//   the target's trail, naming the source's newest entry and its hash.
// - Names are folded anew (text::foldCase) for the target, whatever the
//   source held in its "...Fold" columns.

#include <functional>
#include <string>
#include <vector>

#include "database/connection.h"

namespace zelmora::db {

struct CopyOptions {
    bool merge = false;
    // Called after every batch: the table, rows done, rows of the table in the source.
    std::function<void(const std::string& table, long long done, long long total)> progress;
};

struct CopyReport {
    struct Table {
        std::string name;
        long long source = 0;   // rows in the source
        long long copied = 0;   // rows written to the target
        long long matched = 0;  // rows found already in the target (merge)
    };
    std::vector<Table> tables;
    long long renumberedAnalyses = 0;
    // The audit trail went over as it was (numbers and hashes); false when
    // the target had entries of its own and the source's follow them.
    bool trailKeptAsIs = true;
    std::vector<std::string> editedQueriesTaken;
    std::vector<std::string> editedQueriesNotTaken;  // with the reason
};

Result<CopyReport> copyDatabase(Connection& from, Connection& to, const CopyOptions& options);

}  // namespace zelmora::db
