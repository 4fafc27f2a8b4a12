// The storage half of the kit (libpq and the service's storage): only the service's own
// test program needs it.
#include "ServiceKit.h"

#include <libpq-fe.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

namespace servicetest {
namespace {

// Two lowercase hex digits for each byte, so randomHex(8) is 16 characters long. A byte of 5
// becomes "05", which keeps the length fixed.
std::string randomHex(int bytes) {
    std::vector<unsigned char> b(static_cast<std::size_t>(bytes));
    RAND_bytes(b.data(), bytes);
    std::string out;
    for (unsigned char c : b) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        out += h;
    }
    return out;
}

// Opens a connection for this one statement and closes it again. Only PGRES_COMMAND_OK counts as
// success, so use it for statements that return no rows. Error texts are copied into a string
// before PQclear or PQfinish frees them.
void adminSql(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("postgres: " + msg);
    }
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("postgres: " + msg);
}

} // namespace

bool TestStorage::postgresAvailable() {
    const char* c = std::getenv("FLIPNOOK_TEST_POSTGRES");
    return c && *c;
}

std::vector<std::string> TestStorage::kinds() {
    if (postgresAvailable()) return {"sqlite", "postgres"};
    return {"sqlite"};
}

TestStorage::TestStorage(const std::string& kind) : kind_(kind) {
    if (kind == "sqlite") {
        storage_ = flipnook::service::openSqlite(dir_.path() + "service.sqlite");
        return;
    }
    conninfo_ = std::getenv("FLIPNOOK_TEST_POSTGRES");
    schema_ = "t_" + randomHex(8);
    adminSql(conninfo_, "CREATE SCHEMA " + schema_);
    // With the search path inside the connection string, whatever connects with conninfo_, such as
    // reopen() or a service started with serviceFlags(), works in this test's own schema.
    conninfo_ += " options='-c search_path=" + schema_ + "'";
    storage_ = flipnook::service::openPostgres(conninfo_, 8);
}

TestStorage::~TestStorage() {
    // The storage is let go before the schema under it is dropped. A failed drop is swallowed,
    // because an exception leaving a destructor would end the program.
    storage_.reset();
    if (!schema_.empty()) {
        try {
            adminSql(std::getenv("FLIPNOOK_TEST_POSTGRES"), "DROP SCHEMA " + schema_ + " CASCADE");
        } catch (const std::exception&) {
        }
    }
}

std::unique_ptr<flipnook::service::Storage> TestStorage::reopen() const {
    if (kind_ == "sqlite") return flipnook::service::openSqlite(dir_.path() + "service.sqlite");
    return flipnook::service::openPostgres(conninfo_, 8);
}

std::vector<std::string> TestStorage::serviceFlags() const {
    if (kind_ == "sqlite") return {"--data-dir", dir_.path()};
    return {"--postgres", conninfo_};
}

} // namespace servicetest
