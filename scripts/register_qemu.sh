#!/usr/bin/env bash
# Registers qemu-i386 in binfmt_misc so that the 32-bit Wine loader (and with
# it the real PE32 module) can run on a kernel without 32-bit support.
# Prints a clear message and succeeds when registration is impossible; the
# 32-bit smoke test then skips itself.
set -u
BINFMT=/proc/sys/fs/binfmt_misc
QEMU=$(command -v qemu-i386-static || true)
if [ -z "$QEMU" ]; then echo "register_qemu: qemu-i386-static not installed"; exit 0; fi
if [ ! -e "$BINFMT/register" ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || true
fi
if [ -e "$BINFMT/qemu-i386" ]; then exit 0; fi
if [ ! -w "$BINFMT/register" ]; then
  echo "register_qemu: cannot write $BINFMT/register; the 32-bit module smoke test will be skipped"
  exit 0
fi
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU"':F' \
  > "$BINFMT/register" 2>/dev/null || echo "register_qemu: registration refused; the 32-bit smoke test will be skipped"
exit 0
