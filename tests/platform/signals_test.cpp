// The signals that end a run: what they remove, when they wait, and that
// the fatal stop removes nothing. Each case runs in a child process, which
// the signal ends.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/fatal.h"
#include "support/harness.h"

using namespace yol;

namespace {

// Runs `body` in a child with the handlers installed; its exit status, or
// 128 + the signal that killed it.
int in_child(const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        signals_install();
        body();
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

} // namespace

TEST(Cleanup, SignalRemovesWhatIsRegisteredAndEndsWithItsNumber) {
    yoltest::ScratchDir dir;
    for (const char* name : {"BY_PATH", "IN_DIR", "FORGOTTEN", "UNKNOWN"}) dir.write(name, "x");
    int status = in_child([&] {
        cleanup_add(CLEANUP_CWD, dir.at("BY_PATH"));
        int d = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        cleanup_add(d, "IN_DIR");
        cleanup_forget(cleanup_add(CLEANUP_CWD, dir.at("FORGOTTEN")));
        ::raise(SIGTERM);
        ::_exit(0);
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(yoltest::list_dir(dir.path), (std::vector<std::string>{"FORGOTTEN", "UNKNOWN"}));
}

// A signal in a held step, on the step's own thread or on another, ends the
// run only once the step is done.
TEST(Cleanup, HeldStepEndsBeforeTheSignalTakesEffect) {
    for (bool other_thread : {false, true}) {
        yoltest::ScratchDir dir;
        dir.write("TEMP", "x");
        int status = in_child([&] {
            cleanup_add(CLEANUP_CWD, dir.at("TEMP"));
            {
                ExitHold hold;
                if (other_thread) std::thread([] { ::raise(SIGHUP); }).join();
                else ::raise(SIGHUP);
                // Still running: the step finishes.
                yoltest::write_file(dir.at("STEP.DONE"), "");
            }
            ::_exit(0);
        });
        EXPECT_EQ(status, 128 + SIGHUP) << other_thread;
        EXPECT_EQ(yoltest::list_dir(dir.path), std::vector<std::string>{"STEP.DONE"}) << other_thread;
    }
}

TEST(Cleanup, FatalStopRemovesNothing) {
    yoltest::ScratchDir dir;
    dir.write("TEMP", "x");
    int status = in_child([&] {
        cleanup_add(CLEANUP_CWD, dir.at("TEMP"));
        fatal_stop("stop\n");
    });
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(dir.exists("TEMP"));
}
