/*
 * Tests the archive reader against archives built in memory by the test builder and written to a
 * temporary file. The tests cover where the start marker may sit and how far the reader searches
 * for it, and how main, file and sub-block headers decode: high sizes, extended times, UTF-8 names
 * and path separators. They also cover how damage and truncation are reported through the shared
 * exit code, and how comments are read and converted. Every test goes through the fixture's open
 * helper, which writes the bytes, opens the file and reads the archive start before any readHeader
 * call. The fixture clears the process-wide run state and error record first, so the exit code a
 * test checks comes only from that test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "archive/error_reporter.h"
#include "archive_builder.h"
#include "frontend/run_state.h"

using namespace testarchive;

namespace {

// Fixture that gives each test one temporary archive path and deletes that file afterwards;
// CommentTest reuses it unchanged.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run state and the error record are global; without this reset an exit code raised by an
    // earlier test would still be visible to currentExitCode here.
    resetRunState();
    resetErrors();
    // The process id in the name keeps separate test processes sharing TempDir from writing the
    // same file.
    path = std::string(::testing::TempDir()) + "jox-reader-" + std::to_string(getpid()) + ".jox";
  }
  // Runs even when a test never wrote the file; a failing unlink is ignored.
  void TearDown() override { unlink(path.c_str()); }

  // Opens `bytes` as an archive file and reads its start.
  bool open(ArchiveReader& r, const Bytes& bytes, bool acceptDamaged = false) {
    // EXPECT rather than ASSERT: a failed write is recorded and the helper goes on, so
    // openExisting then fails and open returns false.
    EXPECT_TRUE(writeBytes(path, bytes));
    // If the file cannot be opened, false comes back before any marker search, so readArchiveStart
    // is never reached.
    if (!r.openExisting(path.c_str(), nullptr, false, false)) return false;
    // acceptDamaged is forwarded untouched; only the two-marker test sets it, because its first
    // marker is not followed by a valid header.
    return r.readArchiveStart(acceptDamaged);
  }

  std::string path;
};

// A marker at byte 0 gives sfxOffset 0, and the first header after the start is the file block
// whose unpacked size is the 3 bytes of "abc".
TEST_F(ArchiveReaderTest, ArchiveAtFileStartHasNoOffset) {
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(storedFile("a.txt", "abc"))})));
  EXPECT_EQ(r.sfxOffset, 0);
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.currentBlockType, BlockFile);
  EXPECT_STREQ(r.fileHeader.name, "a.txt");
  EXPECT_EQ(r.fileHeader.fullUnpSize, 3);
}

// The 5000 bytes of 'M' in front form a stub; sfxOffset reports where the marker begins, so it
// equals the stub length.
TEST_F(ArchiveReaderTest, StubBeforeArchiveGivesItsLengthAsOffset) {
  Bytes bytes(5000, 'M');
  Bytes a = archive({fileBlock(storedFile("a.txt", "abc"))});
  bytes.insert(bytes.end(), a.begin(), a.end());
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, bytes));
  EXPECT_EQ(r.sfxOffset, 5000);
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.fileHeader.name, "a.txt");
}

TEST_F(ArchiveReaderTest, MarkerBeyondTheSearchWindowIsNotFound) {
  // 524272 is the last offset at which the marker is still found; one byte later the search gives
  // up and open fails.
  for (size_t offset : {size_t(524272), size_t(524273)}) {
    Bytes bytes(offset, 0);
    Bytes a = archive({});
    bytes.insert(bytes.end(), a.begin(), a.end());
    ArchiveReader r(nullptr);
    // Streaming the offset names which of the two cases failed.
    EXPECT_EQ(open(r, bytes), offset == 524272) << offset;
  }
}

// The stray marker at 100 is followed by filler, not a main header, so open's result is ignored.
// The test only checks that the search stops at the first marker and never reaches the real
// archive.
TEST_F(ArchiveReaderTest, EarlierOfTwoMarkersWins) {
  Bytes bytes(100, 'x');
  Bytes m = marker();
  bytes.insert(bytes.end(), m.begin(), m.end());  // a stray marker without an archive
  bytes.insert(bytes.end(), 50, 'y');
  size_t second = bytes.size();
  Bytes a = archive({fileBlock(storedFile("a.txt", "abc"))});
  bytes.insert(bytes.end(), a.begin(), a.end());
  ArchiveReader r(nullptr);
  open(r, bytes, true);
  EXPECT_EQ(r.sfxOffset, 100);
  EXPECT_NE(static_cast<size_t>(r.sfxOffset), second);
}

TEST_F(ArchiveReaderTest, NewerEncryptionVersionIsRefusedWithCode1) {
  Bytes bytes = marker();
  // The main header declares encryption version 37. The reader refuses it, and records the
  // non-fatal code rather than the damaged-data code.
  Bytes m = mainHeader(0, 37);
  bytes.insert(bytes.end(), m.begin(), m.end());
  ArchiveReader r(nullptr);
  EXPECT_FALSE(open(r, bytes));
  EXPECT_EQ(currentExitCode(), ExitNonFatal);
}

// A CMT sub-block counts as the archive comment only when it is the first block after the main
// header. Placed after a file header, it leaves hasComment false.
TEST_F(ArchiveReaderTest, CommentBlockAfterAFileHeaderIsNotTheComment) {
  FileEntry cmt = storedFile("CMT", "Title=x");
  cmt.type = 0x7A;
  {
    ArchiveReader r(nullptr);
    ASSERT_TRUE(open(r, archive({fileBlock(cmt), fileBlock(storedFile("a", "1"))})));
    EXPECT_TRUE(r.hasComment);
  }
  {
    ArchiveReader r(nullptr);
    ASSERT_TRUE(open(r, archive({fileBlock(storedFile("a", "1")), fileBlock(cmt)})));
    EXPECT_FALSE(r.hasComment);
  }
}

// The flag 0x0100 and a high pack size of 1 make the packed size 2^32. The header is 40 fixed
// bytes plus the 3-byte name "big", so the next block lies 2^32 + 43 bytes after this one.
TEST_F(ArchiveReaderTest, HighPackSizeMovesTheNextBlockFourGigabytesOn) {
  FileEntry e = storedFile("big", "");
  e.flags |= 0x0100;
  e.highPackSize = 1;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(e)})));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.nextBlockPos - r.currentBlockPos, (int64_t(1) << 32) + 40 + 3);
}

// 0xFFFFFFFF as the low unpacked size with no high half means "size unknown", which the reader
// turns into 0x7FFFFFFF00000000.
TEST_F(ArchiveReaderTest, UnknownUnpackedSizeIsVeryLarge) {
  FileEntry e = storedFile("x", "");
  e.unpSize = 0xFFFFFFFFu;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(e)})));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.fileHeader.fullUnpSize, int64_t(0x7FFFFFFF00000000));
}

// A bad header checksum on a file block does not stop reading: the header is still returned with
// its name, isDamaged is set, and the exit code becomes the non-fatal one.
TEST_F(ArchiveReaderTest, DamagedFileHeaderRecordsCode1AndIsStillReturned) {
  FileEntry e = storedFile("a.txt", "abc");
  e.breakCrc = true;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(e)})));
  EXPECT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.fileHeader.name, "a.txt");
  EXPECT_TRUE(r.isDamaged);
  EXPECT_EQ(currentExitCode(), ExitNonFatal);
}

// A damaged CMT sub-block has its name rewritten, so a later search by name no longer finds it.
TEST_F(ArchiveReaderTest, DamagedCommentSubBlockIsNoLongerFoundByName) {
  FileEntry cmt = storedFile("CMT", "Title=x");
  cmt.type = 0x7A;
  cmt.breakCrc = true;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(cmt)})));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_STREQ(r.subBlockHeader.name, "CMT- ???");
  // sfxOffset + 20 skips the 7-byte marker and the 13-byte main header, landing on the first
  // block.
  r.moveTo(r.sfxOffset + 20, plat::SeekStart);
  EXPECT_EQ(r.findSubBlock("CMT"), 0);
}

TEST_F(ArchiveReaderTest, HeaderSizeBelowSevenIsDamage) {
  // Bytes: checksum 0, type 0x74, flags 0x8000, then a size of 5 in little-endian. A size below
  // the 7-byte minimum makes readHeader return 0, mark the archive damaged and record the
  // damaged-data code.
  Bytes bad = {0, 0, 0x74, 0, 0x80, 5, 0};
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({bad}, 0, false)));
  EXPECT_EQ(r.readHeader(), 0);
  EXPECT_TRUE(r.isDamaged);
  EXPECT_EQ(currentExitCode(), ExitDamagedData);
}

TEST_F(ArchiveReaderTest, ExtendedTimeAddsTheOddSecondAndTheFraction) {
  FileEntry e = storedFile("t", "");
  e.flags |= 0x1000;
  // DOS time fields from the top: years since 1980 (46, giving 2026), month 5, day 17, 12:34, and
  // seconds stored halved (29).
  e.fileTime = (46u << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (34u << 5) | (58u / 2);
  // The mode word's top nibble 0xF marks the modification time as present, adds one second and
  // carries three fraction bytes. So 29*2+1 gives 59 seconds and 0xFFFFFF gives a fraction of
  // 16777215.
  e.extra = {0x00, 0xF0, 0xFF, 0xFF, 0xFF};  // mode word 0xF000, then three fraction bytes
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(e)})));
  ASSERT_GT(r.readHeader(), 0);
  const TimeRecord& t = r.fileHeader.modificationTime;
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.fraction, 16777215);
  // The other nibbles of 0xF000 are zero, so creation time is left unset.
  EXPECT_FALSE(isTimeSet(&r.fileHeader.creationTime));
}

TEST_F(ArchiveReaderTest, FileEndingAtABlockBoundaryEndsQuietly) {
  ArchiveReader r(nullptr);
  // The archive built here ends right after the file's data. Reading past it gives 0 with the exit
  // code still ExitOk.
  ASSERT_TRUE(open(r, archive({fileBlock(storedFile("a", "1"))}, 0, false)));
  ASSERT_GT(r.readHeader(), 0);
  r.seekToNextBlock();
  EXPECT_EQ(r.readHeader(), 0);
  EXPECT_EQ(currentExitCode(), ExitOk);
}

TEST_F(ArchiveReaderTest, TruncatedDataAreaIsAnUnexpectedEnd) {
  Bytes a = archive({fileBlock(storedFile("a", std::string(1000, 'z')))}, 0, false);
  // Cutting 500 of the 1000 data bytes leaves the next header read short of the file end it
  // expects, which is reported as non-fatal.
  a.resize(a.size() - 500);
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, a));
  ASSERT_GT(r.readHeader(), 0);
  r.seekToNextBlock();
  EXPECT_EQ(r.readHeader(), 0);
  EXPECT_EQ(currentExitCode(), ExitNonFatal);
}

TEST_F(ArchiveReaderTest, Utf8NameFieldGivesWideAndNarrowNames) {
  FileEntry e = storedFile("\xD0\xB0\xD0\xB1.txt", "x");  // "аб.txt" in UTF-8, no zero byte
  // Flag 0x0200 marks the name field as UTF-8. The wide name gets the code points U+0430 and
  // U+0431, and the narrow name is converted to the OEM code page.
  e.flags |= 0x0200;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(e)})));
  ASSERT_GT(r.readHeader(), 0);
  EXPECT_EQ(r.fileHeader.wideName[0], 0x0430);
  EXPECT_EQ(r.fileHeader.wideName[1], 0x0431);
  // The narrow name is in the OEM code page: 866 has а at 0xA0, б at 0xA1.
  EXPECT_EQ(static_cast<uint8_t>(r.fileHeader.name[0]), 0xA0);
  EXPECT_EQ(static_cast<uint8_t>(r.fileHeader.name[1]), 0xA1);
}

TEST_F(ArchiveReaderTest, SlashesBecomeBackslashes) {
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(storedFile("dir/sub/a.txt", "x"))})));
  ASSERT_GT(r.readHeader(), 0);
  // Forward slashes in stored names are turned into backslashes in the narrow name.
  EXPECT_STREQ(r.fileHeader.name, "dir\\sub\\a.txt");
}

// A separate suite name for comment tests on the same fixture.
class CommentTest : public ArchiveReaderTest {};

TEST_F(CommentTest, WideCommentBecomesAnsiText) {
  FileEntry cmt;
  cmt.type = 0x7A;
  cmt.name = "CMT";
  cmt.data = {'a', 0, 'b', 0};
  cmt.unpSize = 4;
  cmt.fileCrc = crc32Of(cmt.data);
  // With attribute 0x01 the 4 data bytes are read as two 16-bit characters and converted, giving 2
  // bytes of text.
  cmt.attributes = 0x01;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(cmt)})));
  GrowableArray<uint8_t> text;
  ASSERT_TRUE(readComment(&r, &text));
  ASSERT_EQ(text.length, 2u);
  EXPECT_EQ(text.data[0], 'a');
  EXPECT_EQ(text.data[1], 'b');
}

TEST_F(CommentTest, CommentFailingItsChecksumIsEmptyAndRecords3) {
  FileEntry cmt = storedFile("CMT", "Silent=1");
  cmt.type = 0x7A;
  // Flipping one bit of the data checksum makes readComment return false with empty text, and
  // record the damaged-data code.
  cmt.fileCrc ^= 1;
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, archive({fileBlock(cmt)})));
  GrowableArray<uint8_t> text;
  EXPECT_FALSE(readComment(&r, &text));
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(currentExitCode(), ExitDamagedData);
}

// Builds a main header by hand with flag 0x0002 and 3 trailing bytes. The reader then reports
// hasComment, yet readComment finds no comment it can return.
TEST_F(CommentTest, OldStyleCommentAloneIsNoComment) {
  Bytes bytes = marker();
  Bytes m = {0, 0, 0x73};
  put16(m, 0x0002);
  put16(m, 0);
  put16(m, 0);
  put32(m, 0);
  m.insert(m.end(), {'o', 'l', 'd'});
  sealHeader(m, 13);
  bytes.insert(bytes.end(), m.begin(), m.end());
  ArchiveReader r(nullptr);
  ASSERT_TRUE(open(r, bytes));
  EXPECT_TRUE(r.hasComment);
  GrowableArray<uint8_t> text;
  EXPECT_FALSE(readComment(&r, &text));
}

// Growth rule: capacity becomes the old capacity + a quarter + 32. Empty gives 0+0+32 = 32, and
// 100 gives 100+25+32 = 157. setLength never shrinks capacity, and a request above the grown size
// is met exactly: 1000, not 157+39+32 = 228.
TEST(GrowableArray, GrowsByAQuarterPlus32) {
  GrowableArray<uint8_t> a;
  a.addElements(1);
  EXPECT_EQ(a.capacity, 32u);
  GrowableArray<uint8_t> b(100);
  b.addElements(1);
  EXPECT_EQ(b.capacity, 157u);
  b.setLength(10);
  EXPECT_EQ(b.capacity, 157u);
  b.setLength(1000);
  EXPECT_EQ(b.capacity, 1000u);
}

}  // namespace
