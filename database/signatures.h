#pragma once
// Electronic signatures of analyses and chromatograms ("Подписать..."): a
// person with an account enters the password again and chooses what the
// signature means ("Выполнил", "Проверил", "Утвердил"). The signature is an
// entry of the audit trail (action "Подпись"): the signer as its person, the
// time, and as its new value the meaning, the signer's full name and the
// SHA-256 of the content signed:
//
//   Значение подписи: Проверил
//   Подписант: Иванова А. П.
//   SHA-256 содержимого: 3f0c...
//
// The content of an analysis is its row (station, point, dates, operator,
// file, comment, sample, method) and every result with its value, in a
// fixed order (analysisContentHash); the content of a chromatogram is the
// bytes of its file. A signature is valid while the content still has the
// hash it was signed with, its entry is intact (its own hash and its link to
// the entry before it) and the signer is a known account. Any change of the
// analysis or the chromatogram afterwards, any edit of the entry, a
// signature slipped into the trail without its link, or one in the name of
// a person who has no account shows as not valid, with the reason.
//
// Signing needs a password: without accounts there is nothing to sign with.
// A wrong password counts toward the lock-out like a failed login.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/accounts.h"
#include "database/connection.h"

namespace zelmora::db {

inline constexpr const char* kMeaningPerformed = "Выполнил";
inline constexpr const char* kMeaningReviewed = "Проверил";
inline constexpr const char* kMeaningApproved = "Утвердил";
// The three meanings, in the order of the work.
const std::vector<std::string>& signatureMeanings();

struct Signature {
    long long entry = 0;  // its entry of the audit trail
    std::string at;       // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string person;   // the account
    std::string fullName;
    std::string meaning;
    std::string contentHash;  // of what was signed
    bool valid = false;
    std::string problem;  // why it is not valid, in words
    // "Проверил: Иванова А. П. (ivanova), 2026-12-14 10:00:00 UTC" and, when
    // it is not valid, "— ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА: <why>".
    std::string text() const;
};

// The SHA-256 of an analysis's content as described above; a missing
// analysis is a failure.
Result<std::string> analysisContentHash(Connection& db, int keyAnalys);
// The SHA-256 of a file's bytes.
Result<std::string> fileContentHash(const std::filesystem::path& file);

// What a person signs with.
struct SignRequest {
    std::string name;  // the account
    std::string password;
    std::string meaning;  // one of signatureMeanings()
    std::time_t now = 0;
    LoginPolicy policy;
};

// Signs analysis `keyAnalys`: checks the password, then writes the
// signature's entry with the analysis's content hash. The signature as
// written.
Result<Signature> signAnalysis(Connection& db, int keyAnalys, const SignRequest& request);
// Signs the chromatogram file `file` (its path as the trail names it).
Result<Signature> signChromatogram(Connection& db, const std::filesystem::path& file,
                                   const SignRequest& request);

// The signatures of an analysis, or of a chromatogram file, oldest first,
// each checked against the content as it is now.
Result<std::vector<Signature>> analysisSignatures(Connection& db, int keyAnalys);
Result<std::vector<Signature>> chromatogramSignatures(Connection& db,
                                                      const std::filesystem::path& file);

// The texts of the signatures of a chromatogram file and of its analysis
// (0: none) for a report, the file's first; a failure to read them is one
// text saying so, so that a report never shows a chromatogram as unsigned
// only because the database could not be read.
std::vector<std::string> signatureTexts(Connection& db, const std::filesystem::path& file,
                                        int analysis);

}  // namespace zelmora::db
