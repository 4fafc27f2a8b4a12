#pragma once
// Starting a child process from a test binary that may run other threads (a JVM, HTTP
// workers, a server loop). A thread may hold the allocator's or the environment's lock at
// the moment of fork, so the child must do nothing that takes a lock: everything is built
// here, before the spawn, and posix_spawn only opens, duplicates and executes.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace testkit {

struct SpawnSpec {
    std::vector<std::string> argv;                        // argv[0] is the program's path
    std::vector<std::string> unset;                       // variables taken out of this process's environment
    std::vector<std::pair<std::string, std::string>> set; // variables added or replaced
    std::string output;                                   // stdout and stderr go here when not empty
    // Descriptors without close-on-exec (a pipe()'s ends) stay open in the child.
};

// The environment the child gets: this process's, less `unset`, with `set` applied.
inline std::vector<std::string> childEnvironment(const SpawnSpec& spec) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : spec.unset)
            drop = drop || u == name;
        for (const auto& s : spec.set)
            drop = drop || s.first == name;
        if (!drop) env.push_back(entry);
    }
    for (const auto& s : spec.set)
        env.push_back(s.first + "=" + s.second);
    return env;
}

// Returns the child's pid, or -1 (errno set) when it could not be started.
inline pid_t spawnChild(const SpawnSpec& spec) {
    std::vector<std::string> env = childEnvironment(spec);
    std::vector<char*> argv, envp;
    for (const std::string& a : spec.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spec.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, spec.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// The path of the running test binary, for children that run one of its own tests.
inline std::string selfExecutable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

} // namespace testkit
