/*
 * Help text for the port option, with a Windows example.
 */
#include "cli/image_argument.h"

const char* const kPortOptionHelp =
    "последовательный порт устройства: имя, как в списке портов\n"
    "(COM3) или в «Диспетчере устройств»";
