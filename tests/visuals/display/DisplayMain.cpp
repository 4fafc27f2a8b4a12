// Tests that open a real SDL2 window. Without a display they start a private X server
// (Xvfb) for the run, or fall back to SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives the display tests a screen to open windows on. The environment object registered in main
// runs before the first test: it keeps a display that is already set, else it starts Xvfb on a
// free number, else it selects the offscreen driver. The choice is passed on through environment
// variables, and the server is stopped after the last test.
extern char** environ;

namespace {

class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (getenv("DISPLAY") && *getenv("DISPLAY")) return;
        // The process id spreads the starting number over 140..339, so parallel runs seldom try
        // the same display; id 1234 starts at 174.
        for (int n = 140 + int(getpid() % 200); n < 400; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(lock.c_str(), &st) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb",         display.c_str(), "-screen", "0",
                                  "1280x1280x24", "-nolisten",     "tcp",     nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) break;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            // The socket's appearance shows that the server is listening. Waiting takes at most
            // about 5 seconds (100 x 50 ms).
            for (int i = 0; i < 100; ++i) {
                if (stat(socket.c_str(), &st) == 0) {
                    setenv("DISPLAY", display.c_str(), 1);
                    return;
                }
                int status;
                if (waitpid(pid_, &status, WNOHANG) == pid_) break; // it died (display taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
        std::fprintf(stderr, "no X server: using SDL's offscreen video driver\n");
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    void TearDown() override { stop(); }

private:
    void stop() {
        // The guard matters because kill with -1 would signal every process it may.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);
    return RUN_ALL_TESTS();
}
