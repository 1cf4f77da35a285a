#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dosfile.h"

using namespace yol;

TEST(DosFile, WritesReadsSeeksAndPushesBack) {
    char tmpl[] = "/tmp/yol_dosfile_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    std::string path = tmpl;
    DosFile f;
    ASSERT_EQ(dos_create(f, path), 0);
    for (int i = 0; i < 200000; ++i) ASSERT_TRUE(dos_putc(f, i & 0xFF));
    EXPECT_EQ(dos_tell(f), 200000);
    ASSERT_TRUE(dos_seek(f, 10, 0));
    EXPECT_EQ(dos_getc(f), 10);
    ASSERT_TRUE(dos_putc(f, 0xAA));  // overwrite byte 11
    ASSERT_TRUE(dos_seek(f, 11, 0));
    EXPECT_EQ(dos_getc(f), 0xAA);
    EXPECT_EQ(dos_getc(f), 12);
    dos_ungetc(f, 0x1A);
    EXPECT_EQ(dos_getc(f), 0x1A);
    EXPECT_EQ(dos_getc(f), 13);
    EXPECT_EQ(dos_length(f), 200000);
    ASSERT_TRUE(dos_seek(f, 0, 2));
    EXPECT_EQ(dos_getc(f), -1);
    EXPECT_TRUE(dos_eof(f));
    ASSERT_TRUE(dos_seek(f, -1, 1));
    EXPECT_FALSE(dos_eof(f));
    EXPECT_EQ(dos_getc(f), 199999 & 0xFF);
    EXPECT_TRUE(dos_close(f));
    std::remove(path.c_str());
}
