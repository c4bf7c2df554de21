// The flash button's menu entries that ask the module itself, the same in
// both windows:
//
// "Что записано в модуле…": the command gate claimed, the selected port
// checked, then on the worker the module asked what each copy holds
// (update/module_identity.h) against the kept images and the folder of the
// last image chosen for an update; the answer in a message, a failure as
// one. The bar and the stage line show the digests coming in.
//
// "Вернуть прежнюю прошивку": the same start, then the device's earlier
// release found by the module's digests, the record (by the serial number
// the port list gives) and the kept images, and written back the fast way
// (update/previous_update.h), its row in the record like any update's;
// every refusal said in words.
#pragma once

#include "window/flash_button.h"

class CommandGate;
class FlashRecord;
class WindowSide;

inline constexpr const char* kIdentifyModuleChoice = "Что записано в модуле…";
inline constexpr const char* kPreviousFirmwareChoice = "Вернуть прежнюю прошивку";

void run_identify_command(WindowSide& window, FlashButtonSide& side, CommandGate& gate);
// Without a record, the default record is read and no row written.
void run_previous_command(WindowSide& window, FlashButtonSide& side, CommandGate& gate, FlashRecord* record = nullptr);
