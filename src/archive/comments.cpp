/*
 * Reads a sub-block's data area and the archive comment through the archive's packed stream.
 * readSubBlockData first checks the sub-block header just read: its header CRC, a method from 0x30
 * to 0x35 and an unpack version up to 36. It then sets up an LzDecoder and, if needed, decryption,
 * and moveSubBlockData sends the bytes into a GrowableArray or a DiskFile. The stream's running
 * CRC is compared with the header's fileCrc at the end. readComment moves to the comment, finds
 * the "CMT" sub-block, reads it into memory and converts UTF-16 text to ANSI when attribute bit 0
 * is set, and a PositionGuard returns the archive to its earlier position.
 */
#include "archive/comments.h"

#include "archive/archive_reader.h"
#include "archive/error_reporter.h"
#include "extract/extract_driver.h"
#include "text/code_pages.h"
#include "text/memory.h"
#include "text/comparisons.h"
#include "text/string_routines.h"
#include "ui/messages.h"
#include "unpack/lz_decoder.h"

namespace {

// Decodes or copies the sub-block's data through the archive's stream.
void moveSubBlockData(ArchiveReader* archive, LzDecoder* decoder, GrowableArray<uint8_t>* array, DiskFile* file) {
  FileHeader* h = &archive->subBlockHeader;
  PackedStream* stream = &archive->packedStream;
  if (array) {
    // The array is sized to unpSize before the stream writes into its data. A memory write larger
    // than the room left is not copied at all.
    array->setLength(h->unpSize);
    stream->setMemoryOutput(array->data, h->unpSize);
  }
  stream->packedLeft = h->packSize;  // sub-block sizes use only the low 32 bits
  stream->showProgress = false;
  stream->setArchiveAndOutput(archive, file);
  stream->splitContinues = (h->flags & FileSplitAfter) != 0;
  stream->header = h;
  decoder->destinationSize = h->unpSize;
  // Method 0x30 takes the plain copy path through copyStored; the other accepted methods, 0x31 to
  // 0x35, go through the LZ decoder with the header's unpack version.
  if (h->method == 0x30) {
    stream->copyStored(h->unpSize);
  } else {
    decoder->decode(h->unpVersion, false);
  }
}

}  // namespace

bool readSubBlockData(ArchiveReader* archive, GrowableArray<uint8_t>* array, DiskFile* file) {
  FileHeader* h = &archive->subBlockHeader;
  // computedHeaderCrc is compared with the CRC stored in the header; a mismatch is recorded as
  // damaged data, exit code 3.
  if (archive->computedHeaderCrc != h->headCrc) {
    reportError(archive->name, loadText(MsgSubBlockHeaderDamaged));
    recordExitCode(ExitDamagedData);
    return false;
  }
  if (h->method < 0x30 || h->method > 0x35 || h->unpVersion > 36) {
    reportError(archive->name, loadText(MsgSubBlockUnknownMethod));
    return false;
  }
  // A sub-block with no packed bytes that does not continue in the next volume counts as read; the
  // array is left as it was.
  if (h->packSize == 0 && !(h->flags & FileSplitAfter)) return true;
  PackedStream* stream = &archive->packedStream;
  // Clears the settings and CRC registers left from the stream's last use before this sub-block's
  // settings are applied.
  stream->resetStream();
  LzDecoder* decoder = createObjectOrFail<LzDecoder>(stream);
  decoder->prepareWindow(nullptr);
  bool ok = true;
  if (h->flags & FileEncrypted) {
    const char* password = archive->settings->password;
    // An encrypted sub-block with an empty password is not read: the result is false and no
    // message is shown.
    if (!password[0]) ok = false;
    else stream->setDecryption(h->unpVersion, password, (h->flags & FileSalt) ? h->salt : nullptr, h->unpVersion >= 36);
  }
  if (ok) {
    moveSubBlockData(archive, decoder, array, file);
    // unpackedCrc is a CRC-32 register that starts at 0xFFFFFFFF, so its bitwise inverse is the
    // final CRC that the header stores in fileCrc.
    if (~stream->unpackedCrc != h->fileCrc) {
      reportError(archive->name, loadText(MsgSubBlockCrcError), h->name);
      recordExitCode(ExitDamagedData);
      // On a CRC mismatch the array is cleared, so the caller never gets the mismatched data.
      if (array) array->clear();
      ok = false;
    }
  }
  destroyObject(decoder);
  return ok;
}

// UTF-16 little-endian comment text to the ANSI code page, up to its first
// zero character.
static void convertWideComment(GrowableArray<uint8_t>* text) {
  // An odd trailing byte is dropped: 7 bytes give 3 wide characters.
  size_t count = text->length / 2;
  GrowableArray<WideChar> wide(count + 1);
  bytesLEToWide(text->data, wide.data, count);
  wide.data[count] = 0;
  // Room for 4 bytes per wide character plus a terminator: 3 characters give 13 bytes.
  size_t capacity = count * 4 + 1;
  GrowableArray<uint8_t> ansi(capacity);
  // If the conversion fails, the comment becomes empty.
  if (!wideToAnsi(wide.data, reinterpret_cast<char*>(ansi.data), static_cast<int>(capacity))) ansi.data[0] = 0;
  size_t length = stringLength(reinterpret_cast<char*>(ansi.data));
  text->setLength(length);
  copyBytes(text->data, ansi.data, length);
}

bool readComment(ArchiveReader* archive, GrowableArray<uint8_t>* text) {
  if (!archive->hasComment || !archive->isOpen()) return false;
  PositionGuard guard(archive);
  bool result = false;
  if (archive->mainHeader.flags & MainOldComment) {
    // An old-style comment header sits at a fixed 20 bytes past sfxOffset. Text is left unchanged
    // here and the result stays false.
    archive->moveTo(archive->sfxOffset + 20, plat::SeekStart);
    archive->readHeader();  // an old-style comment is not decoded
  } else {
    archive->moveTo(archive->sfxOffset + kMarkerSize + archive->mainHeader.headSize, plat::SeekStart);
    if (archive->findSubBlock("CMT") && readSubBlockData(archive, text, nullptr)) {
      if (archive->subBlockHeader.attributes & 0x01) convertWideComment(text);
      result = text->length > 0;
    }
  }
  // Moves back only if the archive was not closed in between, for example by a volume switch.
  guard.restore();
  return result;
}
