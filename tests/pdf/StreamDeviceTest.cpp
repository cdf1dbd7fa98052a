/*
 * Exercises a byte stream that works either on a buffer in memory, the state of a
 * default-constructed object, or on a file chosen with setFileName. The tests follow the position
 * and lastCount from call to call, because reads, writes and views share them. A last test checks
 * the text that debugLog hands to Qt's message handler.
 */
#include "pdf/StreamDevice.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(StreamDevice, NewMemoryStream)
{
    StreamDevice s;
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.pos(), 0);
    // Before the first transfer the count is -1; after a read at the end the test accepts either 0
    // or a negative count.
    EXPECT_EQ(s.lastCount(), -1);
    s.readByte();
    EXPECT_LE(s.lastCount(), 0);
}

TEST(StreamDevice, MemoryWriteThenReadNeedsRewind)
{
    StreamDevice s;
    EXPECT_EQ(s.write("hello", 5), 5);
    EXPECT_EQ(s.lastCount(), 5);
    char buf[8] = {};
    // The write left the position at 5, the end of the data, so nothing can be read until close()
    // rewinds; the buffer survives that close.
    EXPECT_EQ(s.read(buf, 5), 0);
    s.close();
    EXPECT_EQ(s.read(buf, 8), 5);
    EXPECT_EQ(QByteArray(buf, 5), "hello");
    // writeByte leaves the count of the last read alone.
    s.writeByte('!');
    EXPECT_EQ(s.lastCount(), 5);
    EXPECT_EQ(s.writeString("ab"), 2);
    // The read ended at 5, so '!' lands at 5 and "ab" at 6 and 7, which leaves the position at 8.
    EXPECT_EQ(s.buffer(), "hello!ab");
    // A negative seek leaves the position where it was.
    EXPECT_EQ(s.seek(-3), 8);
    EXPECT_EQ(s.seek(1), 1);
    EXPECT_EQ(s.readByte(), 'e');
}

TEST(StreamDevice, FileMode)
{
    const QString path = testsupport::tempDir() + "/three.bin";
    ASSERT_TRUE(testsupport::writeFile(path, "abc"));
    StreamDevice s;
    s.setFileName(path);
    ASSERT_TRUE(s.isFileMode());
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s.seek(2), 2);
    EXPECT_EQ(s.readByte(), 'c');
    EXPECT_EQ(s.lastCount(), 1);
    s.readByte();
    EXPECT_LE(s.lastCount(), 0);
    // The position is already at the end, yet readAll still returns the whole file.
    EXPECT_EQ(s.readAll(), "abc");
    s.close();
    EXPECT_FALSE(s.isFileMode());

    // A missing file leaves memory mode on: the stream reports size 0.
    StreamDevice missing;
    missing.setFileName(testsupport::tempDir() + "/no-such-file");
    EXPECT_FALSE(missing.isFileMode());
    EXPECT_EQ(missing.size(), 0);

    // Write mode goes through the file itself.
    const QString written = testsupport::tempDir() + "/written.bin";
    StreamDevice w;
    w.setFileName(written);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    EXPECT_EQ(w.writeString("xyz"), 3);
    w.close();
    EXPECT_EQ(testsupport::readFile(written), "xyz");
}

TEST(StreamDevice, ViewsOfAFileHeldInMemory)
{
    const QString path = testsupport::tempDir() + "/view.bin";
    ASSERT_TRUE(testsupport::writeFile(path, "0123456789"));
    StreamDevice file;
    file.setFileName(path);
    ASSERT_TRUE(file.isFileMode());
    file.seek(2);
    const char *view = file.viewBytes(5);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QByteArray(view, 5), "23456");
    EXPECT_EQ(file.pos(), 7);
    EXPECT_EQ(file.lastCount(), 5);
    // Past the end, nothing is given and nothing moves; the bytes read on stay the same.
    EXPECT_EQ(file.viewBytes(4), nullptr);
    // Four bytes from 7 would need 11 of the 10 present.
    EXPECT_EQ(file.pos(), 7);
    EXPECT_EQ(file.readBytes(3), "789");
    EXPECT_EQ(file.viewBytes(0), nullptr);
    // Memory mode has no file to refer to.
    StreamDevice memory(QByteArray("abc"));
    EXPECT_EQ(memory.viewBytes(2), nullptr);
    EXPECT_EQ(memory.pos(), 0);
}

TEST(StreamDevice, FilesOfTwoGigabytesAreRefused)
{
    const QString path = testsupport::tempDir() + "/huge.bin";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
    }
    // A sparse file: no disk space is used.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0x80000000LL), 0);
    StreamDevice s;
    s.setFileName(path);
    EXPECT_FALSE(s.isFileMode());
    EXPECT_EQ(s.size(), 0);
    EXPECT_FALSE(s.open(QIODevice::ReadOnly));

    // One byte less, 2147483647, is the largest size accepted.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0x7fffffffLL), 0);
    s.setFileName(path);
    EXPECT_TRUE(s.isFileMode());
    EXPECT_EQ(s.size(), 0x7fffffffLL);
    s.close();
    QFile::remove(path);
}

TEST(DebugLog, WritesTextUnchanged)
{
    // Static, because a lambda used as a plain function pointer cannot capture a local.
    static QString captured;
    captured.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &msg) { captured = msg; });
    debugLog("100% done %1 %s \"q\"");
    // Restored before the check, so a failure there cannot leave the capturing handler installed.
    qInstallMessageHandler(old);
    EXPECT_EQ(captured, "100% done %1 %s \"q\"");
}
