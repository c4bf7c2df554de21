/*
 * Help text for the port option, with Linux-style device names as examples.
 */
#include "cli/image_argument.h"

const char* const kPortOptionHelp =
    "последовательный порт устройства: имя, как в списке портов\n"
    "(ttyACM0, то есть /dev/ttyACM0), или путь (/dev/pts/3)";
