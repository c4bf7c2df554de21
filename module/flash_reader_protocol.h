/* The line protocol of the flash reader (flash_reader.c), shared by the
 * module program and the tool's side (loader/flash_reader_stream.h).
 *
 * The reader is loaded and started like the other programs; from then on it
 * owns the serial line. It reads one region of the flash and sends it as one
 * raw deflate stream, cut into frames.
 *
 * Module to tool, one SLIP frame each (through the ROM's send_packet):
 *     sequence  2 bytes, little-endian, from 0, counting modulo 65536
 *     length    2 bytes, little-endian: data bytes, 0..READER_FRAME_DATA
 *     data      `length` bytes of the deflate stream
 *     check     4 bytes, little-endian: CRC-32 (zlib's) of the bytes above
 * The first frame's data begins with the region's used length (4 bytes,
 * little-endian): its bytes up to the end of the last sector that is not
 * erased, which the module finds by reading from the end, so that neither
 * side spends the line on erased sectors. The deflate stream follows; it
 * unpacks to exactly that many bytes (none for a region all erased) and
 * ends in the frame where it ends (the tool knows by unpacking it). A frame
 * with no data says the flash could not be read: the stream stops there.
 *
 * Tool to module, one SLIP frame (0xC0 at both ends, 0xC0 inside as DB DC,
 * 0xDB as DB DD) for every frame it takes or wants again:
 *     sequence  2 bytes: the frame taken (READER_TAKEN), or the one the
 *               tool expects next (READER_RESEND)
 *     status    1 byte: enum reader_status
 *     zero      1 byte
 *     check     4 bytes: CRC-32 of the four bytes above
 *
 * The tool takes frames strictly in sequence, so READER_TAKEN answers for
 * every frame before it too, and READER_RESEND says every frame before the
 * one named was taken. The module keeps at most READER_WINDOW frames sent
 * and not answered; with as many out it waits for an answer before it packs
 * on. On READER_RESEND it sends the frame named and those after it again.
 * The timing is the tool's alone: when a frame does not come in time, or
 * comes broken or out of turn, the tool asks for it with READER_RESEND (and
 * asks again when that goes unanswered). An answer that does not check is
 * ignored. Once the stream is sent and answered, the module goes on taking
 * answers until the device resets it. */
#ifndef PELORUS_MODULE_FLASH_READER_PROTOCOL_H
#define PELORUS_MODULE_FLASH_READER_PROTOCOL_H

#define READER_FRAME_DATA 4096u
#define READER_FRAME_HEADER 4u
#define READER_FRAME_CHECK 4u
#define READER_ANSWER_SIZE 8u
#define READER_WINDOW 2u
#define READER_USED_SIZE 4u
#define READER_SECTOR 4096u
#define READER_UNREADABLE 0xFFFFFFFFu

enum reader_status {
    READER_TAKEN = 0,  /* the frame named and those before it are taken */
    READER_RESEND = 1, /* send the frame named and those after it again */
};

#endif
