// The configuration file, the database path, the web UI port and openSQLite.
#include "db/config.h"
#include "db/sqlite_memory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "db/log_writes.h"
#include "support/json.h"

namespace morlac::db {

namespace fs = std::filesystem;
using support::Error;
using support::Result;

namespace {

constexpr support::json::ReadOptions kConfigReading{.skipBom = true};

// The operating system's per-user configuration folder (XDG rules); empty
// when there is none.
std::string userConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    auto home = homeFolder();
    return home.ok() ? (fs::path(*home) / ".config").string() : std::string();
}

std::string tempFolder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
    return "/tmp";
}

bool makeFolders(const fs::path& folder, std::string* error = nullptr) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder)) {
        if (error) *error = ec.message();
        return false;
    }
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return path;
    return p.lexically_normal().string();
}

// The writability probe: a file ".zelvo-w-<random>" made and removed.
bool dirGravavel(const std::string& folder) {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    std::string name = (fs::path(folder) / (".zelvo-w-" + std::to_string(gen()))).string();
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

std::string pastaDeDados() {
    std::string base = userConfigFolder();
    if (base.empty()) base = tempFolder();
    fs::path folder = fs::path(base) / "zelvo";
    if (makeFolders(folder)) return (folder / "zelvo.db").string();
    return (fs::path(tempFolder()) / "zelvo.db").string();
}

std::string bancoLocalOuPastaDeDados() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) {
        fs::path local = cwd / "zelvo.db";
        if (fs::exists(local, ec)) return local.string();
        if (dirGravavel(cwd.string())) return local.string();
    }
    return pastaDeDados();
}

}  // namespace

Result<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home);
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return std::string(pw->pw_dir);
    return Error("$HOME is not defined");
}

Result<std::string> getConfigPath() {
    auto home = homeFolder();
    if (!home.ok()) return Error("erro ao obter diretório home: " + home.error().message());
    fs::path folder = fs::path(*home) / ".zelvo";
    std::string why;
    if (!makeFolders(folder, &why)) return Error("erro ao criar diretório de configuração: " + why);
    return (folder / "zelvo_config.json").string();
}

std::string defaultDatabasePath() {
    auto home = homeFolder();
    if (!home.ok()) return "ZELVO.db";
    return (fs::path(*home) / ".zelvo" / "ZELVO.db").string();
}

Result<Config> loadConfig() {
    std::string path = MORLAC_TRY(getConfigPath());
    Config config;
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) {
        config.defaultDatabase = defaultDatabasePath();
        return config;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (!in || !(text << in.rdbuf())) {
        if (in && in.peek() == std::char_traits<char>::eof()) {
            text.str("");  // empty file: a decoding error below
        } else {
            return Error("erro ao ler arquivo de configuração: cannot read " + path);
        }
    }
    auto decoded = support::json::parse(text.str(), kConfigReading);
    if (!decoded.ok()) return Error("erro ao decodificar configuração: " + decoded.error().message());
    const support::json::Value& root = *decoded;
    if (!root.isObject()) return Error("erro ao decodificar configuração: the file holds no JSON object");
    // Keys match without regard to letter case, an exact match preferred.
    for (auto [key, field] : {std::pair{"default_database", &config.defaultDatabase},
                              std::pair{"webui_port", &config.webUIPort}}) {
        const support::json::Value* value = root.find(key);
        if (!value || value->isNull()) continue;
        if (!value->isString())
            return Error("erro ao decodificar configuração: \"" + std::string(key) + "\" is not a string");
        *field = value->asString();
    }
    if (config.defaultDatabase.empty()) config.defaultDatabase = defaultDatabasePath();
    return config;
}

std::string resolveWebUIPort(const std::string& option) {
    if (!option.empty()) return option;
    auto config = loadConfig();
    if (config.ok() && !config->webUIPort.empty()) return config->webUIPort;
    return "8080";
}

std::string resolveDatabasePath(const std::string& option) {
    std::string found = option;
    if (found.empty()) {
        if (const char* env = std::getenv("ZELVO_DB"); env && *env) found = env;
    }
    if (found.empty()) {
        auto path = getConfigPath();
        if (path.ok() && exists(*path)) {
            auto config = loadConfig();
            if (config.ok() && !config->defaultDatabase.empty()) {
                const std::string& db = config->defaultDatabase;
                if (fs::path(db).is_absolute() || exists(db)) found = db;
            }
        }
    }
    if (found.empty()) return bancoLocalOuPastaDeDados();
    return absolute(found);
}

Result<sqlite3*> openSQLite(const std::string& path) {
    if (!exists(path)) {
        fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) {
            std::string why;
            if (!makeFolders(parent, &why)) return Error("mkdir " + parent.string() + ": " + why);
        }
        // NOTE: database files are readable by their owner only; SQLite gives
        // the journal files beside them the same bits.
        int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
        ::close(fd);
    }
    // NOTE: SQLite keeps memory statistics under a lock of the process,
    // taken on every allocation and release, unless told otherwise before
    // its first use; nothing here reads them.
    static std::once_flag configured;
    std::call_once(configured, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        keepSqliteBlocks();
    });
    sqlite3* db = nullptr;
    // NOTE: the connection takes no lock of its own on each call: its owner
    // (the engine) serializes every use of it and of its statements, and a
    // lock per call would double the cost of reading a row.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             gatheringLogFiles());
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return Error(message);
    }
    sqlite3_busy_timeout(db, 5000);
    gatherCommits(db);
    // The settings every connection gets; the last statement doubles as the
    // ping that proves the file is a database.
    const char* settings =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; SELECT count(*) FROM sqlite_master;";
    char* message = nullptr;
    if (sqlite3_exec(db, settings, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close_v2(db);
        return Error(text);
    }
    // SQLite opens a file it may not write read-only and says nothing: every
    // write would then fail one by one. Such a database is refused here.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        return Error("attempt to write a readonly database");
    }
    return db;
}

}  // namespace morlac::db
