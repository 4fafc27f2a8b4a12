#include "ServiceKit.h"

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
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    if (secret.empty())
        unsetenv("FLIPNOOK_SERVICE_SECRET");
    else
        setenv("FLIPNOOK_SERVICE_SECRET", secret.c_str(), 1);
    unsetenv("FLIPNOOK_SERVICE_POSTGRES");
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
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
        std::snprintf(h, sizeof h, "%02x", digest[i]);
        out += h;
    }
    return out;
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& flags, const std::string& secret, int uid,
                               const std::string& portFileName) {
    const std::string portFile = portFileName.empty() ? dir_.path() + "port" : portFileName;
    std::vector<std::string> args;
    if (uid >= 0 && geteuid() == 0) {
        if (chown(dir_.path().c_str(), uid_t(uid), gid_t(uid)) != 0) throw std::runtime_error("chown failed");
        const std::string id = std::to_string(uid);
        args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    }
    args.insert(args.end(),
                {FLIPNOOK_SERVICE_BINARY, "--port", "0", "--port-file", portFile, "--threads", "8"});
    args.insert(args.end(), flags.begin(), flags.end());
    pid_ = spawn(args, secret, dir_.path() + "log");
    // Bounded wait for the port: the program writes it once it listens.
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
        std::ifstream in(portFile);
        int p = 0;
        if (in >> p && p > 0) {
            port_ = p;
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServiceProcess::~ServiceProcess() {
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
    int status = 0;
    waitpid(pid, &status, 0);
    output = readFile(dir.path() + "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace servicetest
