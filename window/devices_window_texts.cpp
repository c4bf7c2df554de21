/*
 * Composes the window's Russian sentences from counts and reasons. Both count texts go through
 * russian_count with one set of genitive forms, so the noun follows the number, while the watch
 * texts insert the caller's reason unchanged. No state is kept between calls.
 */
#include "window/devices_window_texts.h"

#include "texts/russian_plural.h"

namespace {

// "из 1 устройства", "из 2 устройств", "прошивка 5 устройств": the
// genitive, whose forms follow the number as well.
constexpr RussianNounForms kDevicesGenitive{"устройства", "устройств", "устройств"};

}  // namespace

std::string devices_summary_text(size_t succeeded, size_t ended) {
    std::string text = "Успешно " + std::to_string(succeeded) + " из " + russian_count(ended, kDevicesGenitive) + ".";
    // With 5 of 7 succeeded this adds "Не прошито 2"; the test also keeps the unsigned subtraction
    // from wrapping.
    if (succeeded < ended)
        text += " Не прошито " + std::to_string(ended - succeeded) + " — «Повторить» обновит снова только не прошитые.";
    return text;
}

std::string devices_close_refusal(size_t running) {
    return "Идёт прошивка " + russian_count(running, kDevicesGenitive) +
           ": дождитесь её окончания или остановите кнопкой «Стоп» в строке устройства.";
}

std::string watch_unseen_note(const std::string& reason) {
    return "Подключение устройств здесь не видно: " + reason +
           ". Подключённые сейчас обновит «Начать», остальные — порт, добавленный в поле «Порт:».";
}

std::string watch_broken_text(const std::string& error) {
    return "«Прошивать подключаемые устройства» выключено: подключение устройств больше не видно (" + error + ").";
}
