/* What every program for the module's RAM has: its parameters, which the
 * tool writes into the image before the upload (they are the image's first
 * words, at 0x40100000: whole words, as instruction RAM wants), and its main
 * routine, which the start routine calls. A program ends by waiting for
 * ever: the module stays there until the device resets it. */
#ifndef PELORUS_MODULE_PROGRAM_H
#define PELORUS_MODULE_PROGRAM_H

#define PROGRAM_PARAMETERS __attribute__((section(".parameters"), used))

void program_main(void);

/* Waits for ever: a jump to itself. */
__attribute__((noreturn)) void hang(void);

#endif
