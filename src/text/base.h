// Basic types and compiler helpers shared by every part of the system.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Wide (UTF-16) text. On Windows this is the layout of wchar_t; on POSIX
// wchar_t is 32 bits wide, so the core uses its own 16-bit type everywhere.
typedef char16_t WideChar;

// Buffers for paths and names hold this many elements, terminator included.
constexpr int kNameCapacity = 1024;
// Passwords: 127 characters plus terminator.
constexpr int kPasswordCapacity = 128;

#define JOX_LIKELY(x) __builtin_expect(!!(x), 1)
#define JOX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define JOX_NOINLINE __attribute__((noinline))
#define JOX_FORCEINLINE inline __attribute__((always_inline))
#define JOX_NORETURN [[noreturn]]

template <typename T>
constexpr T minOf(T a, T b) { return a < b ? a : b; }
template <typename T>
constexpr T maxOf(T a, T b) { return a > b ? a : b; }

// Little-endian loads and stores of unaligned archive and machine data.
inline uint16_t loadLE16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t loadLE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline void storeLE16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
