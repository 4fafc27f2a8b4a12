#pragma once
// What the service's tests share: temporary folders, a storage of either kind (SQLite in
// a temporary file; PostgreSQL in a schema of its own on the server named by
// FLIPNOOK_TEST_POSTGRES, which scripts/test starts; StorageKit.cpp), an independent
// SHA-1 for passes, and the service program started as a child process (ServiceKit.cpp
// alone, for tests elsewhere that talk to the program only).
#include "Storage.h"

#include <memory>
#include <string>
#include <vector>

namespace servicetest {

inline constexpr const char* kSecret = "Svc-secret_0123456789ABCD";

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; } // ends in "/"

private:
    std::string path_;
};

// A fresh, empty storage; dropped (PostgreSQL schema) with the object.
class TestStorage {
public:
    explicit TestStorage(const std::string& kind); // "sqlite" or "postgres"
    ~TestStorage();
    flipnook::service::Storage& get() { return *storage_; }
    // Another connection to the same data (a second service instance).
    std::unique_ptr<flipnook::service::Storage> reopen() const;
    // The service program's flags that name the same data.
    std::vector<std::string> serviceFlags() const;
    // PostgreSQL: the connection string of its schema.
    const std::string& conninfo() const { return conninfo_; }
    static bool postgresAvailable();
    static std::vector<std::string> kinds(); // "sqlite", and "postgres" when available

private:
    std::string kind_;
    TempDir dir_;
    std::string conninfo_, schema_;
    std::unique_ptr<flipnook::service::Storage> storage_;
};

std::string opensslSha1(const std::string& text);

// The service program as a child process on a free loopback port.
class ServiceProcess {
public:
    // `uid` >= 0 (and we are root): the program runs as that user, its folder theirs.
    // `portFile`: where it writes its port (default: in its own folder).
    ServiceProcess(const std::vector<std::string>& flags, const std::string& secret = kSecret, int uid = -1,
                   const std::string& portFile = "");
    ~ServiceProcess();
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    void kill(int signal);
    int wait(); // exit status
    std::string log() const;

private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = 0;
};

// Runs the program to its end; its exit status and what it printed (both streams).
int runProgram(const std::vector<std::string>& args, std::string& output, const std::string& secret = "");

} // namespace servicetest
