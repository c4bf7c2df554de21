// Fixed values of the device's side of the serial line: ROM-loader command
// codes, response values and error codes, the module's memory map and the
// controller's texts. Shared by the simulator's parts and its tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// ROM-loader command codes.
inline constexpr uint8_t FLASH_DOWNLOAD_BEGIN = 0x02;
inline constexpr uint8_t FLASH_DOWNLOAD_DATA = 0x03;
inline constexpr uint8_t FLASH_DOWNLOAD_FINISH = 0x04;
inline constexpr uint8_t RAM_DOWNLOAD_BEGIN = 0x05;
inline constexpr uint8_t RAM_DOWNLOAD_FINISH = 0x06;
inline constexpr uint8_t RAM_DOWNLOAD_DATA = 0x07;
inline constexpr uint8_t LOADER_SYNC = 0x08;
inline constexpr uint8_t SET_FLASH_PARAMS = 0x0B;

// Response `value`: the sync answer, and the one fixed value of every other
// response (success or not). It holds a 0xC0 byte on purpose, so every
// response header goes out with an escape in it.
inline constexpr uint32_t kSyncValue = 0x20120707;
inline constexpr uint32_t kResponseValue = 0x00C0FFEE;

// Error codes in byte 1 of a response data part whose byte 0 (status) is 1.
inline constexpr uint8_t kErrorBadRequest = 0x05;   // malformed or unknown request, wrong order
inline constexpr uint8_t kErrorBadAddress = 0x06;   // outside the flash or the RAM
inline constexpr uint8_t kErrorChecksum = 0x07;     // data checksum does not match
inline constexpr uint8_t kErrorFlashWrite = 0x08;   // injected by Faults::error_on_block

inline constexpr uint8_t kChecksumSeed = 0xEF;

// The module's memory.
inline constexpr uint32_t kFlashSize = 4u * 1024 * 1024;
inline constexpr uint32_t kSectorSize = 4096;      // the unit of an erase
inline constexpr uint32_t kSectorsPerBlock = 16;   // a 64 KiB erase block
inline constexpr uint32_t kSettingsSector = 0x3F9000;
inline constexpr uint32_t kSettingsSectorSize = 1024;
inline constexpr uint32_t kIramBase = 0x40100000;
inline constexpr uint32_t kIramSize = 0x8000;
// Data RAM: the programs' own from 0x3FFE8000 (80 KiB), then the ROM's data
// with its stack at the top, growing down. A program starts on that stack
// and may use it down to kRomStackLimit; below lies what the ROM keeps.
inline constexpr uint32_t kDramBase = 0x3FFE8000;
inline constexpr uint32_t kDramSize = 0x18000;
inline constexpr uint32_t kUserDramSize = 0x14000;
inline constexpr uint32_t kRomDataBase = 0x3FFFC000;
inline constexpr uint32_t kRomStackLimit = 0x3FFFEB34;
inline constexpr uint32_t kStackAtEntry = 0x3FFFFF00;  // where the ROM loader's own frames leave it
// The peripherals' registers, and those of the first UART that a program may
// read: its receive FIFO (a read takes the oldest byte) and its status, with
// the count of bytes waiting in bits 0-7. The FIFO holds kUartFifoSize bytes.
inline constexpr uint32_t kPeripheralBase = 0x60000000;
inline constexpr uint32_t kPeripheralSize = 0x1000;
inline constexpr uint32_t kUart0Fifo = 0x60000000;
inline constexpr uint32_t kUart0Status = 0x6000001C;
inline constexpr uint32_t kUartFifoSize = 128;
// Where a program that returns from its entry goes back to: the ROM's
// loader, which no program here may rely on.
inline constexpr uint32_t kRomReturnAddress = 0x40001000;

// ROM routines that programs in RAM may call (call0 convention, a2.. arguments),
// at the addresses of the ESP8266 ROM's published symbol table.
inline constexpr uint32_t kRomReadFlash = 0x40004B1C;  // a2 flash address, a3 RAM address, a4 length
inline constexpr uint32_t kRomWriteFlash = 0x40004A4C;   // a2 flash address, a3 RAM address, a4 length
inline constexpr uint32_t kRomEraseSector = 0x40004A00;  // a2 sector number
inline constexpr uint32_t kRomUnlockFlash = 0x40004878;  // no arguments
inline constexpr uint32_t kRomSendFrame = 0x40003C80;  // a2 buffer, a3 length: one SLIP frame
inline constexpr uint32_t kRomMd5Init = 0x40009818;    // a2 context
inline constexpr uint32_t kRomMd5Update = 0x40009834;  // a2 context, a3 data, a4 length
inline constexpr uint32_t kRomMd5Final = 0x40009900;   // a2 digest (16 bytes), a3 context

// The controller's texts.
inline constexpr std::string_view kAck = "ASK106\r\n";
inline constexpr std::string_view kTestAnswer = "TST OK\r\n";
inline constexpr int kSplitGapMs = 30;

}  // namespace sim
