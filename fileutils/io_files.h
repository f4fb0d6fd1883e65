// File utilities: file record lists and tree scans, file operations with confirmation
// prompts, directory synchronisation, drive information and the CRC-32 checksum.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trel {

// ---- CRC-32 (reflected polynomial $EDB88320) ----

// The buffer type CRC32 accepts: up to 32768 bytes, of which `count` are used.
using TCRCBuffer = std::array<uint8_t, 32768>;

// Byte-wise table of the checksum; filled once by MakeCRCTable.
extern uint32_t crc_table[256];
extern bool crc32tablecreated;

// Fills crc_table on the first call; later calls do nothing.
void MakeCRCTable();
// Feeds count bytes of the buffer to the running value, without an initial value or a
// final inversion. A count outside 0..32768 is clipped to that range.
uint32_t CRC32(uint32_t crc, const TCRCBuffer& buffer, int32_t count);
// The same for any block of memory (count < 0 feeds nothing).
uint32_t CRC32(uint32_t crc, const void* buffer, int64_t count);
// Standard CRC-32 of a whole file; 0 when no such file exists. A file that exists but
// cannot be opened raises EFOpenError, a failing read EReadError.
uint32_t CRC32File(const std::string& fileName);

}  // namespace trel
