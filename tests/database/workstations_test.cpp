// Several workstations saving into one database at the same moment: keys,
// start times and the catalogue stay correct.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "app/text.h"
#include "database/analysis_start_time.h"
#include "database/catalogue.h"
#include "database/results_saver.h"
#include "tests/database/db_fixture.h"
#include "tests/support/temp_dir.h"

namespace zelmora::db {
namespace {

using test::DbFixture;

class WorkstationsTest : public test::EngineTest {};

// Start times are claimed in the database: a second taken by one
// workstation is never handed to another, and a busy stretch is skipped in
// one step, not one second at a time.
TEST_P(WorkstationsTest, StartTimesAreClaimedOncePerLaboratory) {
    DbFixture f(engine());
    Connection& c = f.db();
    const std::time_t t0 = 1'700'000'000;
    EXPECT_EQ(claimStartTime(c, t0, "ws1").value(), t0);
    EXPECT_EQ(claimStartTime(c, t0, "ws2").value(), t0 + 1);
    EXPECT_EQ(claimStartTime(c, t0 + 5, "ws2").value(), t0 + 5);
    EXPECT_EQ(claimStartTime(c, t0, "ws3").value(), t0 + 2);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(claimStartTime(c, t0 + 10 + i, "ws1"));
    EXPECT_EQ(claimStartTime(c, t0 + 10, "ws2").value(), t0 + 210);
    EXPECT_EQ(f.count("SELECT count(*) FROM StartTimes WHERE Workstation = 'ws2'"), 3);

    // The program's start times follow the claim and say so in the work log.
    std::time_t now = t0 + 5;
    AnalysisStartTime times([&] { return now; });
    now += 1;
    times.setLaboratoryClaim([&](std::time_t wanted) -> std::optional<std::time_t> {
        Result<std::time_t> got = claimStartTime(c, wanted, "ws4");
        return got ? std::optional<std::time_t>(*got) : std::nullopt;
    });
    EXPECT_EQ(times.next(), t0 + 6);
    EXPECT_EQ(times.next(), t0 + 7);
    now = t0 + 10;
    EXPECT_EQ(times.next(), t0 + 211);
    // A claim that fails leaves the local time: recording never waits for it.
    times.setLaboratoryClaim([](std::time_t) { return std::nullopt; });
    now = t0 + 300;
    EXPECT_EQ(times.next(), t0 + 300);
}

ZELMORA_ON_BOTH_ENGINES(WorkstationsTest);

// Four workstations (processes, each with its own connection) save 500
// analyses each at the same time, taking start times and adding the same
// new stations, points and components as they go.
TEST_P(WorkstationsTest, FourWorkstationsSavingAtOnceLoseNothingAndTakeNothingTwice) {
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "one file on one workstation: the server's concurrency only";
    constexpr int kWorkstations = 4;
    constexpr int kAnalyses = 500;
    DbFixture f(engine());
    const Location location = f.database.location();
    const std::time_t t0 = 1'700'000'000;

    std::vector<pid_t> children;
    for (int w = 0; w < kWorkstations; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        // The child: a workstation of its own; its exit code says how it went.
        int failures = 0;
        {
            CAnalysesDatabase d(location);
            if (!d.open())
                ::_exit(90);
            Connection& c = d.connection();
            const std::string ws = "ws" + std::to_string(w);
            for (int i = 0; i < kAnalyses && failures == 0; ++i) {
                Result<EnsuredKey> station = ensureStationKey(c, text::format("Станция %d", i % 7));
                Result<EnsuredKey> place =
                    station ? ensurePlaceKey(c, station->key, text::format("Точка %d", i % 11))
                            : Result<EnsuredKey>(station.status());
                Result<EnsuredKey> parametr =
                    ensureParametrKey(c, text::format("Компонент %d", (i + w) % 13), "%", 0);
                Result<std::time_t> start = claimStartTime(c, t0 + i, ws);
                if (!station || !place || !parametr || !start) {
                    std::fprintf(stderr, "%s, analysis %d: catalogue or start time failed\n",
                                 ws.c_str(), i);
                    ++failures;
                    break;
                }
                Passport p;
                p.place = text::format("Станция %d", i % 7);
                p.point = text::format("Точка %d", i % 11);
                p.sample = ws;
                p.analysisTime = *start;
                p.samplingTime = *start;
                const std::vector<ResultValue> rows = {
                    {text::format("Компонент %d", (i + w) % 13), 1.0 * i},
                    {"Метан", 90.0},
                    {"Этан", 5.0 + w}};
                Result<SavedAnalysis> saved = saveAnalysis(
                    c, p, rows, ws + "/" + std::to_string(i) + ".stg", {},
                    [](const std::filesystem::path&, const Passport&) { return true; });
                if (!saved || !saved->created) {
                    std::fprintf(stderr, "%s, analysis %d: %s\n", ws.c_str(), i,
                                 saved ? "not new" : saved.message().c_str());
                    ++failures;
                }
            }
        }
        ::_exit(failures == 0 ? 0 : 91);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "workstation " << status;
    }
    const long long total = kWorkstations * kAnalyses;
    EXPECT_EQ(f.count("SELECT count(*) FROM Analyses"), total);
    EXPECT_EQ(f.count("SELECT count(DISTINCT KeyAnalys) FROM Analyses"), total);
    EXPECT_EQ(f.count("SELECT count(DISTINCT AnDate) FROM Analyses"), total);
    EXPECT_EQ(f.count("SELECT count(*) FROM StartTimes"), total);
    EXPECT_EQ(f.count("SELECT count(*) FROM Results"), 3 * total);
    // The fixture's two stations and the seven new ones, each once; likewise
    // points (three of the fixture) and components (three of the fixture).
    EXPECT_EQ(f.count("SELECT count(*) FROM Stations"), 2 + 7);
    EXPECT_EQ(f.count("SELECT count(*) FROM Places"), 3 + 7 * 11);
    EXPECT_EQ(f.count("SELECT count(*) FROM Parametres"), 3 + 13);
    for (int w = 0; w < kWorkstations; ++w)
        EXPECT_EQ(
            f.count(("SELECT count(*) FROM Analyses WHERE Sample = 'ws" + std::to_string(w) + "'")
                        .c_str()),
            kAnalyses);
}

}  // namespace
}  // namespace zelmora::db

namespace zelmora::db {
namespace {

// db init on a server: the tables belong to the owner role; a workstation's
// login with the operator role saves analyses (their new components join
// the catalogue) but cannot change stations, points or critical values, and
// the program at an access level below 3 acts with that role even when its
// login has more.
TEST_P(WorkstationsTest, OnTheServerOnlyTheCatalogueRoleChangesTheCatalogue) {
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "rights are the server's";
    test::ServerDatabase server;
    Location admin;
    admin.engine = Engine::PostgreSQL;
    admin.server = server.location();
    ServerRoles roles;
    {
        CAnalysesDatabase made(admin);
        ASSERT_TRUE(made.createWithRoles(roles));
    }
    EXPECT_EQ(roles.operatorRole, server.name() + "_operator");
    const std::string op = server.name() + "_op", lead = server.name() + "_lead";
    test::serverAdmin("CREATE ROLE " + op + " LOGIN; GRANT " + roles.operatorRole + " TO " + op +
                      "; CREATE ROLE " + lead + " LOGIN; GRANT " + roles.catalogue + " TO " + lead);
    struct DropLogins {
        std::string names;
        ~DropLogins() { test::serverAdmin("DROP ROLE IF EXISTS " + names); }
    } dropLogins{op + ", " + lead};

    auto login = [&](const std::string& user, bool catalogueRights) {
        Location l;
        l.engine = Engine::PostgreSQL;
        l.server = server.location(user);
        auto d = std::make_unique<CAnalysesDatabase>(l);
        d->setCatalogueRights(catalogueRights);
        EXPECT_TRUE(d->open());
        return d;
    };
    auto operatorDb = login(op, false);
    Connection& c = operatorDb->connection();
    Passport p;
    p.place = "ГРС";
    p.analysisTime = p.samplingTime = 1'700'000'000;
    Result<SavedAnalysis> saved =
        saveAnalysis(c, p, {{"Гелий", 0.01}}, "a.stg", {},
                     [](const std::filesystem::path&, const Passport&) { return true; });
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_TRUE(parametrKey(c, "Гелий").value().has_value());
    EXPECT_TRUE(claimStartTime(c, 1'700'000'000, "ws"));
    Result<int> refused = addStation(c, "Новая");
    ASSERT_FALSE(refused);
    EXPECT_EQ(c.lastErrorKind(), ErrorKind::Permission);
    EXPECT_NE(refused.message().find("нет прав"), std::string::npos) << refused.message();
    EXPECT_FALSE(c.exec("UPDATE Parametres SET Quant = '%'"));
    EXPECT_FALSE(c.exec("DROP TABLE Results"));

    // The catalogue login may change the catalogue, but not as a program
    // whose access level is below 3.
    auto leadBelow3 = login(lead, false);
    EXPECT_FALSE(addStation(leadBelow3->connection(), "Новая"));
    auto leadDb = login(lead, true);
    EXPECT_TRUE(addStation(leadDb->connection(), "Новая"));
    EXPECT_FALSE(leadDb->connection().exec("DROP TABLE Results"));
}

}  // namespace
}  // namespace zelmora::db

namespace zelmora::db {
namespace {

// "Сжатие БД" and "Реставрация БД" on a server: VACUUM ANALYZE by the
// tables' owner, and a check that mends what a client may (a key sequence
// behind the keys, a wrongly folded name) and says so; a sound database is
// reported sound.
TEST_P(WorkstationsTest, CompactAndRepairOnTheServerDoWhatAServerAllows) {
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "the file's own compact and repair are tested with the file";
    DbFixture f(engine());
    ASSERT_TRUE(f.database.compact());
    EXPECT_NE(f.database.compactDoneText().find("VACUUM"), std::string::npos);
    Result<RepairReport> sound = f.database.repair();
    ASSERT_TRUE(sound) << sound.message();
    EXPECT_TRUE(sound->onServer);
    EXPECT_FALSE(sound->wasDamaged) << sound->findings;
    EXPECT_TRUE(sound->mended.empty());

    AnalysisRow row;
    row.station = "ГРС-1";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CAnalysSet(f.db()).add(row));
    ASSERT_TRUE(
        f.db().exec("SELECT setval(pg_get_serial_sequence('analyses', 'keyanalys'), 1); "
                    "UPDATE Stations SET StationFold = 'ГРС-1' WHERE Station = 'ГРС-1'"));
    Result<RepairReport> mended = f.database.repair();
    ASSERT_TRUE(mended) << mended.message();
    EXPECT_EQ(mended->mended.size(), 2u);
    EXPECT_FALSE(mended->wasDamaged) << mended->findings;
    EXPECT_EQ(CAnalysSet(f.db()).add(row).value(), 4);
    EXPECT_EQ(f.count("SELECT count(*) FROM Stations WHERE StationFold = 'грс-1'"), 1);
}

// A server that stops answering in the middle of the work (a hung host, a
// stopped server process) is given up within the connection's time-out: the
// statement fails as a lost connection instead of waiting for ever, and a
// new connection is made once the server answers again.
TEST_P(WorkstationsTest, AServerThatStopsAnsweringIsGivenUpWithinTheTimeOut) {
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "a file does not stop answering";
    DbFixture f(engine());
    ServerLogin login{f.locationText(), {}, 1};
    Result<Connection> c = Connection::connect(login, Connection::Mode::ReadWrite);
    ASSERT_TRUE(c) << c.message();
    const long long backend = c->scalar("SELECT pg_backend_pid()").value();
    ASSERT_EQ(::kill(static_cast<pid_t>(backend), SIGSTOP), 0);
    Result<long long> stuck = c->scalar("SELECT count(*) FROM Stations");
    ::kill(static_cast<pid_t>(backend), SIGCONT);
    ASSERT_FALSE(stuck);
    EXPECT_NE(stuck.message().find("не ответил"), std::string::npos) << stuck.message();
    EXPECT_EQ(c->lastErrorKind(), ErrorKind::ConnectionLost);
    EXPECT_TRUE(c->lost());
    // Nothing more is sent on the lost connection; a new one works.
    EXPECT_FALSE(c->scalar("SELECT 1"));
    ASSERT_TRUE(c->reopen());
    EXPECT_FALSE(c->lost());
    EXPECT_EQ(c->scalar("SELECT count(*) FROM Stations").value(), 2);
}

// A server whose socket takes the connection but never answers it (a host
// that hangs while starting): the connection is given up within its
// time-out with a message saying the server cannot be reached.
TEST(Workstations, AServerThatNeverAnswersTheConnectionIsGivenUp) {
    test::TempDir dir;
    const std::string socketPath = (dir / ".s.PGSQL.5999").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ErrorKind kind = ErrorKind::None;
    Result<Connection> c =
        Connection::connect({"host=" + dir.path().string() + " port=5999 dbname=lab user=ws1", {}},
                            Connection::Mode::ReadWrite, &kind);
    ::close(fd);
    ASSERT_FALSE(c);
    EXPECT_EQ(kind, ErrorKind::ConnectionLost);
    EXPECT_NE(c.message().find("нет связи с сервером базы данных"), std::string::npos)
        << c.message();
}

}  // namespace
}  // namespace zelmora::db
