// The binutils for the module's core (binutils-xtensa-lx106), for tests:
// the disassembler's text of a raw image and the assembler's bytes of a
// snippet, so the decoder and the interpreter can be checked against them.
#pragma once

#include "tool_side.h"

#include <cstdint>
#include <map>
#include <string>

bool haveBinutils();

// The disassembler's text ("mnemonic<TAB>operands") per address for a raw
// image loaded at 0x40100000, from `start` on.
std::map<uint32_t, std::string> objdump(const Bytes& image, uint32_t start);

// Assembles `source` (one instruction per line) and returns the raw bytes.
Bytes assemble(const std::string& source);
