/*
 * Keeps one file-local record of the latest failure and turns a given record into a Russian
 * sentence for the user. Noting a kind wipes the step, so the step and block numbers have to be
 * set after the kind, never before it. The wording works from its arguments alone, so a saved copy
 * can be put into words as well as the current record.
 */
#include "loader/loader_failure.h"

namespace {

LoaderFailure last;

}  // namespace

LoaderFailure loader_failure() { return last; }

void loader_failure_clear() { last = LoaderFailure{}; }

void loader_failure_restore(const LoaderFailure& failure) { last = failure; }

void loader_failure_note(LoaderFailureKind kind) {
    // Starting from an empty record keeps a block number of an earlier failure from appearing
    // beside the new kind.
    last = LoaderFailure{};
    last.kind = kind;
}

void loader_failure_at_step(LoaderFailureStep step, uint32_t block, uint32_t blocks) {
    last.step = step;
    last.block = block;
    last.blocks = blocks;
}

// Both phrasings are built first because "where" completes a sentence about silence or a damaged
// answer and "what" one about a refusal. ErrorFlag at block 3 of 8 with copy 1 gives "отказался
// записать блок 3 из 8 второй копии". Any copy other than 0 reads as the second.
std::string loader_failure_reason(const LoaderFailure& failure, int copy) {
    const std::string of_copy = copy == 0 ? "первой копии" : "второй копии";
    const std::string for_copy = copy == 0 ? "под первую копию" : "под вторую копию";
    std::string where;  // "на блоке 14 из 40 первой копии"
    std::string what;   // what the loader refused: "записать блок 14 из 40 первой копии"
    switch (failure.step) {
    case LoaderFailureStep::Erase:
        where = "при стирании флеш-памяти " + for_copy;
        what = "стереть флеш-память " + for_copy;
        break;
    case LoaderFailureStep::Block: {
        const std::string block = "блок " + std::to_string(failure.block) + " из " + std::to_string(failure.blocks);
        where = "на блоке " + std::to_string(failure.block) + " из " + std::to_string(failure.blocks) + " " + of_copy;
        what = "записать " + block + " " + of_copy;
        break;
    }
    case LoaderFailureStep::Other:
        where = "при обновлении " + of_copy;
        what = "выполнить команду при обновлении " + of_copy;
        break;
    }
    switch (failure.kind) {
    case LoaderFailureKind::None: return "";
    case LoaderFailureKind::NoSync:
        return "Модуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. Отключите устройство "
               "от USB, подключите снова и повторите; если не поможет, модуль не установлен или неисправен.";
    case LoaderFailureKind::NoAnswer:
        return "Модуль Wi-Fi перестал отвечать " + where +
               ". Проверьте кабель USB и питание устройства и повторите прошивку.";
    case LoaderFailureKind::ErrorFlag:
        return "Модуль Wi-Fi отказался " + what +
               ". Повторите прошивку; если отказ повторяется, флеш-память модуля неисправна.";
    case LoaderFailureKind::BadAnswer:
        return "Ответ модуля Wi-Fi искажён " + where + ": помехи на линии. Проверьте кабель USB и повторите.";
    }
    // Every named kind has returned by now; this serves a value outside the enumeration.
    return "";
}
