// Changing commands on one help file at the same time take effect one after
// the other; a reader at the same time sees a whole help file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/harness.h"

using namespace yoltest;

TEST(Concurrency, ManyAddsAtOnceAllTakeEffect) {
    ScratchDir dir;
    constexpr int N = 12;
    for (int i = 0; i < N; ++i) dir.write("F" + std::to_string(i) + ".DAT", std::string(20000 + i * 777, 'a' + i));
    std::string yol = YOL_BINARY;
    std::string script;
    for (int i = 0; i < N; ++i) script += "'" + yol + "' OA SHARED F" + std::to_string(i) + ".DAT >/dev/null & ";
    // Readers run alongside: each must find a whole help file (or none yet).
    script += "for k in 1 2 3 4 5 6 7 8; do '" + yol + "' T SHARED > T$k.OUT; echo $? >> T$k.OUT; done & wait";
    RunResult r = run_yol({"-c", script}, dir.path, "", {}, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;

    RunResult list = run_yol({"OL", "SHARED"}, dir.path);
    for (int i = 0; i < N; ++i) EXPECT_NE(list.out.find("F" + std::to_string(i) + ".DAT "), std::string::npos) << i;
    EXPECT_NE(list.out.find("Total     12"), std::string::npos) << list.out;
    RunResult test = run_yol({"OT", "SHARED"}, dir.path);
    EXPECT_EQ(test.status, 0) << test.out;
    for (int k = 1; k <= 8; ++k) {
        std::string out = dir.read("T" + std::to_string(k) + ".OUT");
        bool whole = out.find("0 error(s)\n0\n") != std::string::npos ||
                     out.find("Cannot Read File: SHARED.HLP\n") != std::string::npos;
        EXPECT_TRUE(whole) << out;
    }
    EXPECT_FALSE(dir.exists("SHARED.$$$"));
}

// Runs started at once from one directory into help files of other
// directories share the packer's work file "$HLPTEMP.$$$" of the current
// directory: they take turns on it, and none sees another's.
TEST(Concurrency, RunsFromOneDirectoryTakeTurnsOnTheWorkFile) {
    ScratchDir dir;
    constexpr int N = 8;
    std::string text;
    while (text.size() < (1u << 20)) text += test_data("TEXT.in");
    std::string yol = YOL_BINARY, script;
    for (int i = 0; i < N; ++i) {
        std::string n = std::to_string(i);
        dir.write("F" + n + ".TXT", text.substr(i * 1000));
        ASSERT_EQ(::mkdir(dir.at("D" + n).c_str(), 0755), 0);
        script += "'" + yol + "' OA D" + n + "/G F" + n + ".TXT > OUT" + n + " & ";
    }
    RunResult r = run_yol({"-c", script + "wait"}, dir.path, "", {}, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < N; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(dir.read("OUT" + n).find("Cannot"), std::string::npos) << dir.read("OUT" + n);
        RunResult t = run_yol({"OT", "D" + n + "/G"}, dir.path);
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_NE(t.out.find("Testing: F" + n + ".TXT"), std::string::npos) << t.out;
    }
    EXPECT_FALSE(dir.exists("$HLPTEMP.$$$"));
}
