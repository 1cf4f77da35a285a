#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/selfpath.h"
#include "support/harness.h"

using namespace yol;

namespace {

std::string real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
}

} // namespace

// Where the system cannot say where the program lies, its name as started
// tells it: the real directory, links resolved; a bare name from the PATH,
// passing over what could not have been started.
TEST(ProgramDirectory, FromTheNameItWasStartedBy) {
    yoltest::ScratchDir dir;
    const std::string root = real(dir.path);
    for (const char* d : {"bin", "links", "plain", "dirs", "dirs/yol"}) ASSERT_EQ(::mkdir(dir.at(d).c_str(), 0755), 0);
    dir.write("bin/yol", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.at("bin/yol").c_str(), 0755), 0);
    dir.write("plain/yol", "not a program\n");
    ASSERT_EQ(::symlink(dir.at("bin/yol").c_str(), dir.at("links/yol").c_str()), 0);

    struct Case {
        std::string argv0, search_path, wanted;
    } cases[] = {
        {dir.at("bin/yol"), "", root + "/bin/"},
        {dir.at("links/yol"), "", root + "/bin/"},
        {dir.at("links/../bin/yol"), "", root + "/bin/"},
        {"yol", dir.at("plain") + ":" + dir.at("dirs") + ":" + dir.at("links"), root + "/bin/"},
        {"yol", "/nonexistent:" + dir.at("bin"), root + "/bin/"},
        {"yol", dir.at("plain") + ":" + dir.at("dirs"), ""},
        {dir.at("plain/yol"), "", ""},
        {dir.at("none/yol"), dir.at("bin"), ""},
        {"", dir.at("bin"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directory_of_program_named(c.argv0, c.search_path), c.wanted)
            << c.argv0 << " on " << c.search_path;
}

// The data directory of an install lies beside its directory of binaries,
// named without "." or ".." however the binaries' directory is reached.
TEST(ProgramDirectory, DataDirectoryOfAnInstall) {
    const std::string data = installed_data_directory("/opt/tools/bin/");
    EXPECT_EQ(data.front(), '/');
    EXPECT_EQ(data.back(), '/');
    EXPECT_EQ(data.find("/./"), std::string::npos) << data;
    EXPECT_EQ(data.find("/../"), std::string::npos) << data;
    EXPECT_EQ(installed_data_directory("/opt/tools/bin"), data);
    EXPECT_EQ(installed_data_directory(""), "");
    // The running program's own directory, as the system tells it.
    EXPECT_EQ(program_directory(""), real(YOL_BUILD_DIR) + "/") << "the tests run from the build tree";
}
