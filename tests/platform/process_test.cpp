// The process layer against small Python children that report on themselves
// (Python's os module as the oracle for what a child was given) and /proc for
// what is left of their process groups.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessStart.h"
#include "tests/support/process_group.h"

namespace {

using orvtest::groupMembers;
using orvelline::platform::ChildProcess;
using orvelline::platform::ProcessResult;
using orvelline::platform::ProcessSpec;
using orvelline::platform::runProcess;

const std::string python = ORVELLINE_PYTHON;

// A scratch folder of this test's own, removed with what it holds (one level).
struct Scratch {
    Scratch() {
        const char* tmp = ::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/orvelline-process-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        if (path.empty()) return;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ::unlink(file(e->d_name).c_str());
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

ProcessSpec pythonSpec(const std::string& code, std::vector<std::string> more = {}) {
    ProcessSpec spec;
    spec.argv = {python, "-c", code};
    spec.argv.insert(spec.argv.end(), more.begin(), more.end());
    return spec;
}

struct Run {
    ProcessResult result;
    std::string error;
    std::vector<std::string> lines;
};

Run run(const ProcessSpec& spec) {
    Run r;
    r.result = runProcess(spec, [&](std::string_view line) { r.lines.emplace_back(line); }, &r.error);
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

void waitForFile(const std::string& path, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Reports, one fact a line, what the child was given.
const char* const reportCode =
    "import json, os, sys\n"
    "print('argv', json.dumps(sys.argv[1:]))\n"
    "print('cwd', os.getcwd())\n"
    "print('stdin', os.readlink('/proc/self/fd/0'), os.read(0, 1) == b'')\n"
    "fds = []\n"
    "for fd in range(1024):\n"
    "    try:\n"
    "        os.fstat(fd); fds.append(fd)\n"
    "    except OSError:\n"
    "        pass\n"
    "print('fds', fds)\n"
    "print('output shared', os.fstat(1).st_ino == os.fstat(2).st_ino)\n"
    "print('own group', os.getpgrp() == os.getpid())\n"
    "print('env', json.dumps(dict(os.environ), sort_keys=True))\n";

}  // namespace

// Arguments reach the child as they are, empty and dashed ones included; stdin
// is /dev/null at its end; output and error share the pipe; nothing else is
// inherited (not even a descriptor of ours without close-on-exec); the child
// leads its own group in the given folder with the given environment.
TEST(ProcessLayer, ChildGetsExactlyWhatItWasGiven) {
    Scratch folder;
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(leaked, 0);
    auto spec = pythonSpec(reportCode, {"", "-x", "--help me", " -3 dB", "a \"b\" c\\", "", "\xe2\x82\xac"});
    spec.workingFolder = folder.path;
    spec.environment = std::vector<std::string>{"ORV_ONE=1", "ORV_TWO=two words", "LC_CTYPE=C.UTF-8"};
    const auto r = run(spec);
    ::close(leaked);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.result.exitCode, 0);
    const std::vector<std::string> expected{
        R"(argv ["", "-x", "--help me", " -3 dB", "a \"b\" c\\", "", "\u20ac"])",
        "cwd " + folder.path,
        "stdin /dev/null True",
        "fds [0, 1, 2]",
        "output shared True",
        "own group True",
        R"(env {"LC_CTYPE": "C.UTF-8", "ORV_ONE": "1", "ORV_TWO": "two words"})",
    };
    EXPECT_EQ(r.lines, expected);
}

// Without a folder or environment the child has ours; a bare name is looked up
// on PATH.
TEST(ProcessLayer, DefaultsAreOurs) {
    ::setenv("ORV_PROCESS_TEST", "ours", 1);
    ProcessSpec spec;
    spec.argv = {"env"};
    const auto r = run(spec);
    ASSERT_EQ(r.error, "");
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "ORV_PROCESS_TEST=ours"), r.lines.end());
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    spec.argv = {"pwd"};
    EXPECT_EQ(run(spec).lines, std::vector<std::string>{cwd});
}

// Lines come as the child writes them, not when a block fills or the child
// ends: the child waits for the test to see its first line before it goes on.
// Each line is what stood before its line feed; a last line without one comes
// at the end.
TEST(ProcessLayer, LinesArriveAsTheyAreWritten) {
    Scratch folder;
    const auto seen = folder.file("seen");
    auto spec = pythonSpec(
        "import os, sys, time\n"
        "sys.stdout.write('first\\r\\n\\n'); sys.stdout.flush()\n"
        "while not os.path.exists(sys.argv[1]): time.sleep(0.01)\n"
        "sys.stderr.write('from stderr\\n'); sys.stderr.flush()\n"
        "sys.stdout.write('x' * 200000 + '\\nlast without end'); sys.stdout.flush()\n",
        {seen});
    std::vector<std::string> lines;
    std::string error;
    const auto result = runProcess(spec,
                                   [&](std::string_view line) {
                                       lines.emplace_back(line);
                                       if (lines.size() == 1) std::ofstream(seen) << "yes";
                                   },
                                   &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "first\r");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "from stderr");
    EXPECT_EQ(lines[3], std::string(200000, 'x'));
    EXPECT_EQ(lines[4], "last without end");
}

// Exit codes: the child's own; 128 + n for a signal n from elsewhere; 0 when
// the time limit ends it.
TEST(ProcessLayer, ExitCodes) {
    struct Case {
        const char* code;
        int timeLimitMs;
        int exitCode;
        bool timedOut;
    } cases[] = {
        {"import sys; sys.exit(3)", 0, 3, false},
        {"pass", 0, 0, false},
        {"import os, signal; os.kill(os.getpid(), signal.SIGTERM)", 0, 128 + SIGTERM, false},
        {"import os, signal; os.kill(os.getpid(), signal.SIGKILL)", 0, 128 + SIGKILL, false},
        {"import time; print('waiting', flush=True); time.sleep(60)", 300, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto spec = pythonSpec(c.code);
        spec.timeLimitMs = c.timeLimitMs;
        const auto r = run(spec);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.result.exitCode, c.exitCode);
        EXPECT_EQ(r.result.timedOut, c.timedOut);
        EXPECT_FALSE(r.result.stopped);
    }
}

// A program that cannot run is refused at the start, with the reason, and
// leaves no child.
TEST(ProcessLayer, StartFailuresAreReportedAtTheStart) {
    Scratch folder;
    const auto plain = folder.file("plain");
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    ::chmod(plain.c_str(), 0644);
    const auto garbage = folder.file("garbage");
    std::ofstream(garbage) << "\x01\x02 not a program";
    ::chmod(garbage.c_str(), 0755);
    const auto badInterpreter = folder.file("bad-interpreter");
    std::ofstream(badInterpreter) << "#!" << folder.file("missing") << "\n";
    ::chmod(badInterpreter.c_str(), 0755);

    struct Case {
        std::vector<std::string> argv;
        std::string workingFolder;
    } cases[] = {
        {{folder.file("missing")}, ""},
        {{"orvelline-no-such-program-anywhere"}, ""},
        {{plain}, ""},
        {{garbage}, ""},
        {{badInterpreter}, ""},
        {{folder.path}, ""},
        {{python, "-c", "pass"}, folder.file("no-such-folder")},
        {{}, ""},
        {{""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv.front());
        ChildProcess child;
        ProcessSpec spec;
        spec.argv = c.argv;
        spec.workingFolder = c.workingFolder;
        EXPECT_NE(child.start(spec), "");
        EXPECT_FALSE(child.isStarted());
        EXPECT_EQ(child.readLines({}).exitCode, 0);
    }
}

// stop() from another thread ends the run at once, with code 0, although a
// grandchild in the group holds the pipe open for a minute; nothing of the
// group is left afterwards.
TEST(ProcessLayer, StopEndsTheWholeGroup) {
    Scratch folder;
    auto spec = pythonSpec(
        "import os, sys, time\n"
        "if os.fork() == 0:\n"
        "    open(os.path.join(sys.argv[1], 'grandchild-%d' % os.getpid()), 'w').close()\n"
        "    time.sleep(60); os._exit(0)\n"
        "time.sleep(0.2); print('both running', flush=True); time.sleep(60)\n",
        {folder.path});
    ChildProcess child;
    ASSERT_EQ(child.start(spec), "");
    const int group = child.processId();
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper;
    const auto result = child.readLines([&](std::string_view line) {
        if (line != "both running") return;
        stopper = std::thread([&] {
            stoppedAt = std::chrono::steady_clock::now();
            child.stop();
        });
    });
    const double took = secondsSince(stoppedAt);
    stopper.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.exitCode, 0);
    // Long before the grandchild would have let go of the pipe.
    EXPECT_LT(took, 30.0);
    EXPECT_EQ(groupMembers(group), std::vector<int>{});
    child.stop();  // after the reap: does nothing
}

// A child that ends by itself ends its run, even while a grandchild that left
// the group still holds the pipe; a grandchild left in the group is killed.
TEST(ProcessLayer, TheRunEndsWithTheChild) {
    for (const bool ownSession : {false, true}) {
        SCOPED_TRACE(ownSession ? "grandchild in a session of its own" : "grandchild in the group");
        Scratch folder;
        auto spec = pythonSpec(
            "import os, sys, time\n"
            "pid = os.fork()\n"
            "if pid == 0:\n"
            "    if sys.argv[2] == 'own': os.setsid()\n"
            "    time.sleep(60); os._exit(0)\n"
            "open(os.path.join(sys.argv[1], 'grandchild'), 'w').write(str(pid))\n"
            "print('bye', flush=True)\n",
            {folder.path, ownSession ? "own" : "group"});
        ChildProcess child;
        ASSERT_EQ(child.start(spec), "");
        const int group = child.processId();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        const auto result = child.readLines([&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_LT(secondsSince(start), 30.0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(lines, std::vector<std::string>{"bye"});
        const int grandchild = std::atoi(readFile(folder.file("grandchild")).c_str());
        ASSERT_GT(grandchild, 0);
        if (ownSession) {
            EXPECT_EQ(::kill(grandchild, 0), 0);  // not ours to end
            ::kill(grandchild, SIGKILL);
        } else {
            EXPECT_EQ(groupMembers(group), std::vector<int>{});
        }
    }
}

// stop() before the read, and the destructor of a child never read, both end
// the group.
TEST(ProcessLayer, StopBeforeTheReadAndDestructionWithoutOne) {
    {
        ChildProcess child;
        ASSERT_EQ(child.start(pythonSpec("import time; time.sleep(60)")), "");
        child.stop();
        const auto result = child.readLines({});
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.exitCode, 0);
    }
    int group = 0;
    {
        ChildProcess child;
        ASSERT_EQ(child.start(pythonSpec("import time; time.sleep(60)")), "");
        group = child.processId();
    }
    EXPECT_EQ(groupMembers(group), std::vector<int>{});
}
