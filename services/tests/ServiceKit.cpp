/*
 * Runs the service binary for the tests, either to its end or in the background, with its output
 * going to a file in a temporary folder that is read back on request. A background program reports
 * its port through a file, so started() has to be checked before port() is used. Once the child is
 * reaped its pid is set to -1, which keeps later signals from reaching an unrelated process.
 */
#include "ServiceKit.h"

#include "tests/kit/Spawn.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace servicetest {
namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& secret, const std::string& logPath) {
    testkit::SpawnSpec spec;
    spec.argv = args;
    // Both variables are dropped so that the tester's own environment cannot decide a result.
    spec.unset = {"FLIPNOOK_SERVICE_SECRET", "FLIPNOOK_SERVICE_POSTGRES"};
    if (!secret.empty()) spec.set = {{"FLIPNOOK_SERVICE_SECRET", secret}};
    spec.output = logPath;
    return testkit::spawnChild(spec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flipnook-service-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string opensslSha1(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        char h[3];
        // Two digits per byte keep leading zeros: 10 becomes "0a", and a SHA-1 is always 40
        // characters.
        std::snprintf(h, sizeof h, "%02x", digest[i]);
        out += h;
    }
    return out;
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& flags, const std::string& secret) {
    const std::string portFile = dir_.path() + "port";
    std::vector<std::string> args{
        FLIPNOOK_SERVICE_BINARY, "--port", "0", "--port-file", portFile, "--threads", "8"};
    args.insert(args.end(), flags.begin(), flags.end());
    pid_ = spawn(args, secret, dir_.path() + "log");
    // Bounded wait for the port: the program writes it once it listens.
    for (int i = 0; i < 3000 && port_ == 0 && pid_ > 0; ++i) {
        std::ifstream in(portFile);
        int p = 0;
        // A file that is missing or still empty fails the read and is tried again, for about 30
        // seconds in all.
        if (in >> p && p > 0) {
            port_ = p;
            break;
        }
        int status = 0;
        // A child that has already ended stops the wait early; port_ stays 0.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServiceProcess::~ServiceProcess() {
    // The child is gone before dir_, destroyed after this body, removes its folder.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void ServiceProcess::kill(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int ServiceProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by a signal is reported as a shell does: SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServiceProcess::log() const {
    return readFile(dir_.path() + "log");
}

int runProgram(const std::vector<std::string>& args, std::string& output, const std::string& secret) {
    TempDir dir;
    std::vector<std::string> full{FLIPNOOK_SERVICE_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = spawn(full, secret, dir.path() + "out");
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // The output must be read before dir is destroyed on return.
    output = readFile(dir.path() + "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace servicetest
