// zelmora-cli status: where the program keeps its files and its main options.

#include <cstdio>

#include "app/paths.h"
#include "app/program_settings.h"
#include "app/settings_store.h"
#include "app/stale_temporary_files.h"
#include "app/work_log.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "database/location.h"

namespace zelmora::cli {
namespace {

int run(Args& args) {
    if (!args.parse({"--json", "--clean"}, {}))
        return kExitUsage;
    if (!args.positional().empty())
        return args.usageError("лишние аргументы");
    const ProgramOptions o = programOptions();
    // Temporary files of writes that were killed half way.
    std::vector<StaleTemporaryFile> stale = findStaleTemporaryFiles(programWriteFolders());
    const bool clean = args.flag("--clean");
    if (clean) {
        const std::size_t found = stale.size();
        stale = removeStaleTemporaryFiles(stale);
        if (stale.size() != found)
            std::fprintf(stderr, "zelmora-cli status: не удалено временных файлов: %zu\n",
                         found - stale.size());
    }
    std::uintmax_t staleBytes = 0;
    for (const StaleTemporaryFile& f : stale)
        staleBytes += f.bytes;
    const std::string logFile = (o.logFolder() / CWorkLog::kFileName).string();
    // Which database the program works with: a file, or a server (never
    // with a password: a connection that holds one is refused).
    const Result<db::Location> location = db::parseLocation(o.databaseLocation());
    const std::string databaseEngine =
        location ? db::engineName(location->engine) : std::string("ошибка");
    const std::string databaseText = location ? location->describe() : location.message();
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject()
            .field("version", versionText())
            .field("programFolder", paths::programFolder().string())
            .field("userSettings", userSettings().file().string())
            .field("machineSettings", machineSettings().file().string())
            .field("workLog", logFile)
            .field("databaseEngine", databaseEngine)
            .field("database", databaseText)
            .field("databaseFile", location && location->engine == db::Engine::SQLite
                                       ? o.databaseFile().string()
                                       : std::string())
            .field("methodFolder", o.methodFolder().string())
            .field("chromatogramFolder", o.chromatogramFolder().string())
            .field("copiesFolder", o.copiesFolder().string())
            .field("accessLevel", o.accessLevel)
            .field("accessLevelName", accessLevelName(o.accessLevel))
            .field("autoSave", o.autoSave)
            .field("saveToDatabase", o.checkSaveDb)
            .key(clean ? "removedTemporaryFiles" : "staleTemporaryFiles")
            .beginArray();
        for (const StaleTemporaryFile& f : stale)
            j.beginObject()
                .field("file", f.path.string())
                .field("bytes", static_cast<long long>(f.bytes))
                .endObject();
        j.endArray().endObject();
        std::fputs(j.str().c_str(), stdout);
        return kExitOk;
    }
    std::printf("Zelmora, %s\n", versionText().c_str());
    std::printf("Папка программы:        %s\n", paths::programFolder().c_str());
    std::printf("Настройки пользователя: %s\n", userSettings().file().c_str());
    std::printf("Общие настройки:        %s\n", machineSettings().file().c_str());
    std::printf("Журнал работы:          %s\n", logFile.c_str());
    std::printf("База данных:            %s\n", location ? location->describeWithEngine().c_str()
                                                         : ("ошибка: " + databaseText).c_str());
    std::printf("Методы:                 %s\n", o.methodFolder().c_str());
    std::printf("Хроматограммы:          %s\n", o.chromatogramFolder().c_str());
    std::printf("Копии хроматограмм:     %s\n", o.copiesFolder().c_str());
    std::printf("Уровень доступа:        %d (%s)\n", o.accessLevel, accessLevelName(o.accessLevel));
    if (!stale.empty()) {
        std::printf("%s %zu, %.1f МБ%s\n",
                    clean ? "Удалены временные файлы прерванных записей:"
                          : "Временные файлы прерванных записей:",
                    stale.size(), static_cast<double>(staleBytes) / (1024.0 * 1024.0),
                    clean ? "" : " (удалить: zelmora-cli status --clean)");
        for (const StaleTemporaryFile& f : stale)
            std::printf("  %s\n", f.path.c_str());
    }
    return kExitOk;
}

}  // namespace

extern const CliCommand kCommand_status = {
    "status", "папки программы, файлы настроек и основные опции",
    "Использование: zelmora-cli status [--clean] [--json]\n"
    "Показывает папку программы, файлы настроек, журнал работы, базу данных (файл\n"
    "SQLite или сервер PostgreSQL), папки методов, хроматограмм и копий, уровень\n"
    "доступа и временные файлы, оставшиеся от записей, прерванных сбоем или снятием\n"
    "программы.\n"
    "  --clean  удалить эти временные файлы\n"
    "  --json   вывод в формате JSON\n",
    run};

}  // namespace zelmora::cli
