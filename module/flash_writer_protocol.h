/* The line protocol of the flash writer (flash_writer.c), shared by the
 * module program and the tool's side (loader/flash_writer_link.h).
 *
 * The writer is loaded and started like the other programs; from then on it
 * owns the serial line. The tool sends one raw deflate stream, cut into
 * frames; unpacked, it is the listed sectors' new contents, one after the
 * other (4 KiB each, the last one possibly shorter).
 *
 * Tool to module, one SLIP frame each (0xC0 at both ends, 0xC0 inside as
 * DB DC, 0xDB as DB DD):
 *     sequence  2 bytes, little-endian, from 0, counting modulo 65536
 *     length    2 bytes, little-endian: data bytes, 1..WRITER_FRAME_DATA
 *     data      `length` bytes of the deflate stream
 *     check     4 bytes, little-endian: CRC-32 (zlib's) of the bytes above
 *
 * Module to tool, one SLIP frame (through the ROM's send_packet) when it
 * starts (WRITER_READY, sequence 0; WRITER_FLASH_FAILED when the flash
 * cannot be unlocked), and one for every frame it takes, sent only once that
 * frame's data has been unpacked and every sector it completed erased and
 * written:
 *     sequence  2 bytes: the frame answered (for WRITER_RESEND: the one the
 *               module expects next)
 *     status    1 byte: enum writer_status
 *     zero      1 byte
 *     unpacked  4 bytes, little-endian: stream bytes unpacked so far (with
 *               a base: image bytes rebuilt so far)
 *
 * The module takes the frames strictly in sequence. A frame that does not
 * check (CRC, length, escape, too long) or comes out of turn is not
 * written: the answer is WRITER_RESEND with the sequence expected. A frame
 * that repeats the last one taken (its answer was lost) is answered again
 * and not written twice. Once the stream has ended (done or refused), every
 * other frame is answered with that status and the sequence of the last
 * frame taken. As frames are taken in sequence, any answer that names a
 * later frame (or RESEND naming a later one) shows the earlier ones taken. The tool sends a frame's successor only after the
 * frame's answer, except for a lead of at most WRITER_LEAD bytes on the
 * line: nothing is received while a sector is erased, and the module's
 * receive FIFO holds 128 bytes, so that is all that may be on its way
 * meanwhile. */
#ifndef PELORUS_MODULE_FLASH_WRITER_PROTOCOL_H
#define PELORUS_MODULE_FLASH_WRITER_PROTOCOL_H

#define WRITER_FRAME_DATA 2048u
#define WRITER_FRAME_HEADER 4u
#define WRITER_FRAME_CHECK 4u
#define WRITER_ANSWER_SIZE 8u
#define WRITER_LEAD 112u

enum writer_status {
    WRITER_WRITTEN = 0,      /* unpacked and written; the stream goes on */
    WRITER_DONE = 1,         /* the stream ended and every listed sector is written */
    WRITER_RESEND = 2,       /* not taken: send the sequence given again */
    WRITER_REFUSED = 3,      /* the stream is corrupt, or unpacks to more or less than the sectors listed */
    WRITER_FLASH_FAILED = 4, /* an erase or write reported an error */
    WRITER_READY = 5,        /* started, waiting for frame 0 */
    WRITER_BASE_DIFFERS = 6, /* instead of WRITER_READY: the base is not the one the difference was made from;
                                nothing is written */
};

#endif
