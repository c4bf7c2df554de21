// pelorus-wifi flash --port PORT [--verify | --fast [--base OLD.bin]] FILE.bin|FILE.rom
// pelorus-wifi flash --previous --port PORT
#include <CLI/App.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/device_batch_run.h"
#include "cli/image_argument.h"
#include "cli/stop_on_interrupt.h"
#include "cli/terminal_front_end.h"
#include "cli/update_recording.h"
#include "devices/device_report_lines.h"
#include "update/fast_update.h"
#include "update/image_kind.h"
#include "kept/image_store.h"
#include "update/native_packaged_link.h"
#include "update/packaged_upload.h"
#include "update/previous_update.h"
#include "kept/recorded_update.h"
#include "kept/update_record.h"
#include "link/utf8_path.h"
#include "loader/raw_update.h"

namespace {

// Filled by CLI11 through references to these fields, after declareFlash has returned; the run
// functions take it as const.
struct FlashOptions {
    DeviceChoice devices;
    std::string file;
    bool verify = false;
    bool fast = false;
    std::string base;  // --base: the image the module holds, for the difference update
    bool previous = false;  // --previous: back to the device's last release
    RecordChoice record;
};

// The stage line's kind of update and, for a raw image, its size.
UpdateKind stageKind(const FlashOptions& options) {
    // Comes before the look at the file's name, because --fast decides the way by itself. A name
    // that is neither kind also gives Raw here; the run functions refuse it before any update
    // starts.
    if (options.fast) return UpdateKind::Fast;
    return image_kind(options.file) == ImageKind::Packaged ? UpdateKind::Packaged : UpdateKind::Raw;
}

// Gives 0 when the file cannot be looked at, leaving the complaint to the file checks. The size is
// capped, not cut to 32 bits: a file of 5 GiB gives 4294967295, where a plain cast would give
// 1073741824.
uint32_t imageBytes(const std::string& path) {
    FileFacts facts;
    if (!utf8_file_facts(path, facts)) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(facts.size, UINT32_MAX));
}

// Several devices: the same checks of the file first, once, then a process
// per device runs this command on its port.
int runFlashBatch(const FlashOptions& options, const CommandContext& context) {
    // Wrong usage is told before the file is looked at, so a bad choice of ports is not hidden
    // behind a message about the image.
    check_device_choice(options.devices, context);
    // Fills the port's place in the file checks, which run once for all devices. front() needs at
    // least one --port, so this function is only for a choice that batch() has accepted.
    const std::string port = options.devices.watch ? "--watch"
                             : options.devices.all ? "--all"
                                                   : options.devices.ports.front();
    // These tests match the ones in runFlash, which each child makes again for itself. A rule
    // changed in one place must be changed in the other, or the batch starts processes that all
    // refuse the file.
    if (options.fast || options.verify) {
        if (!raw_image_given(port, options.file, options.fast ? "--fast записывает" : "--verify проверяет"))
            return kExitFailure;
    } else {
        if (!image_file_given(port, options.file)) return kExitFailure;
        if (image_kind(options.file) == ImageKind::Other) throw UsageError(not_an_image_message(options.file));
    }
    // run_device_batch works with a reference to this job, which lives here until the whole batch
    // has ended.
    BatchJob job{"flash", {}, std::nullopt, options.file};
    // Opened after the checks, so a refused file never touches the record. The record options are
    // not put into `rest`: the parent alone writes the rows, and a child reports its outcome to
    // it.
    job.record = open_update_record(options.record);
    if (options.fast) job.rest.push_back("--fast");
    if (!options.base.empty()) job.rest.insert(job.rest.end(), {"--base", options.base});
    if (options.verify) job.rest.push_back("--verify");
    // The "--" ends the options, so a file whose name begins with a dash is still read as FILE.
    // With --fast and --base old.bin the list becomes --fast, --base, old.bin, --, new.bin.
    job.rest.insert(job.rest.end(), {"--", options.file});
    return run_device_batch(job, options.devices, context);
}


// A package whose "PROG" was answered had blocks go to the device.
bool packageSentBlocks(int code, const PackagedReach& reach) {
    // A stop counts only if the device took a block: stopped with `taken` at 0 is recorded as
    // nothing written, with 1 or more as a package. A missing block answer counts even for the
    // first block, as that block had already gone out.
    return code == kPackagedSent || code == kPackagedNoBlockAck || (code == kPackagedStopped && reach.taken > 0);
}

// Every code other than sent and stopped is a failure, so a new code falls there until it is given
// a case.
UpdateOutcome packageOutcome(int code) {
    if (code == kPackagedSent) return UpdateOutcome::Success;
    return code == kPackagedStopped ? UpdateOutcome::Stopped : UpdateOutcome::Failed;
}

// The update itself, once the file has been checked; its outcome.
UpdateOutcome flashOne(const FlashOptions& options, const std::string& port, RecordedUpdate& front_end) {
    // Takes for granted that the caller has checked the file. This condition must stay the same as
    // `package` in runFlash, which chooses when the row is made.
    if (image_kind(options.file) == ImageKind::Packaged && !options.fast && !options.verify) {
        // Its messages come first; the row is made when it ends.
        NativePackagedLink link(port);
        PackagedReach reach;
        const int code = UploadPackagedImage(link, front_end, options.file, &reach);
        const UpdateOutcome outcome = packageOutcome(code);
        // The way is given outright because it depends on how far the package got, which the
        // callback handed to RecordedUpdate cannot tell: for a package that one answers Normal.
        front_end.known(outcome, packageSentBlocks(code, reach) ? UpdateWay::Package : UpdateWay::Nothing);
        front_end.showMessage(PackagedOutcomeText(code, link.deviceLostText(), reach));
        return outcome;
    }
    // run_fast_update has no parameter for the base, so it must be set before the call. It is set
    // on every fast run, with "" when --base was not given.
    if (options.fast) fast_update_set_base(options.base);
    // The fast update checks both copies on the module whatever is asked.
    const RawUpdateResult result =
        options.fast ? run_fast_update(port, options.file, front_end)
                     : run_raw_update_kept(port, options.file, front_end,
                                      options.verify ? RawUpdateVerify::On : RawUpdateVerify::Off);
    return update_outcome(result);
}

// --previous: the image comes from the record and the kept images, to one
// device; it goes the fast way, with its row like any update.
int runPrevious(const FlashOptions& options, const CommandContext& context) {
    // batch() is refused first, as the steps below work with one port and one serial. --fast is
    // not refused beside --previous: this is the fast way already.
    if (options.devices.batch()) throw UsageError("--previous возвращает прежнюю прошивку одного устройства: укажите один --port");
    if (!options.file.empty())
        throw UsageError("--previous берёт образ из учёта прошивок и сохранённых образов: файл не указывается");
    // A base can only get here together with --fast, since the parser refuses --base alone.
    if (options.verify || !options.base.empty())
        throw UsageError("--previous идёт быстрой прошивкой с проверкой обеих копий: --verify и --base не нужны");
    const std::string port = options.devices.ports.empty() ? "" : options.devices.ports.front();
    if (port.empty()) throw UsageError("не указан порт (--port ПОРТ)");
    std::optional<UpdateRecord> record;
    // A process that reports to a parent leaves `record` empty, and the callback below then writes
    // nothing.
    if (!context.report_progress) record = open_update_record(options.record);
    // Worked out apart from `record`, because the history must be read to find the earlier image
    // even when this process writes no row.
    const std::string record_path = options.record.file.empty() ? default_record_path() : options.record.file;
    // The history is searched by serial number, so it has to be looked up before the image is
    // chosen.
    const std::string serial = listed_serial(options.devices.sysfs_root, port, options.devices.device_folder);
    // Ctrl-C stops it at its next safe point, as any update.
    std::optional<StopOnInterrupt> interrupts;
    if (!context.report_progress && context.stop) interrupts.emplace(*context.stop);
    // Made before the image is known, because choosing it already needs the front end; hence the
    // size of 0.
    TerminalFrontEnd front_end(context.progress_bar, UpdateKind::Fast, 0, context.report_progress);
    const std::optional<PreviousImage> previous = choose_previous_image(port, serial, record_path, front_end);
    // Leaves before RecordedUpdate exists, so a refusal makes no row in the record.
    if (!previous) return kExitFailure;
    UpdateRecordRow start;
    start.when = std::time(nullptr);
    start.port = port;
    start.serial = serial;
    start.image = previous->name;
    std::string notice;
    // The way is passed as a function, not a value, so it is asked for when the row is made and
    // not before the update has run. `notice` and `record` are captured by reference and are
    // declared earlier, so they outlive `kept`.
    RecordedUpdate kept(front_end, start, [] { return fast_update_way(); }, [&](const UpdateRecordRow& row) {
        if (record) notice = write_record_row(*record, row);
    });
    const UpdateOutcome outcome = update_outcome(run_previous_update(port, *previous, kept));
    // Must come before `notice` is looked at: the row may be written only in this call, and the
    // notice is what the writing returned.
    kept.finish(outcome);
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
    return outcome == UpdateOutcome::Success ? kExitSuccess : kExitFailure;
}

// --previous is tested ahead of the batch, so that together with --all, --watch or several ports
// it reaches runPrevious and is refused there, instead of starting a batch without a file.
int runFlash(const FlashOptions& options, const CommandContext& context) {
    if (options.previous) return runPrevious(options, context);
    if (options.devices.batch()) return runFlashBatch(options, context);
    // A missing port becomes "" and is not refused at this point; it goes on to the file checks,
    // which are given the port along with the file.
    const std::string port = options.devices.ports.empty() ? "" : options.devices.ports.front();
    // Ctrl-C stops the update at its next safe point; a device of a batch
    // hears its parent's "stop" line instead.
    std::optional<StopOnInterrupt> interrupts;
    if (!context.report_progress && context.stop) interrupts.emplace(*context.stop);
    // Built before the file is checked, so stageKind and imageBytes must both cope with a missing
    // file or a wrong name.
    TerminalFrontEnd front_end(context.progress_bar, stageKind(options), imageBytes(options.file),
                               context.report_progress);
    if (options.fast || options.verify) {
        if (!raw_image_given(port, options.file, options.fast ? "--fast записывает" : "--verify проверяет"))
            return kExitFailure;
    } else {
        if (!image_file_given(port, options.file)) return kExitFailure;
        // The same tests of the name's end as the flash button's.
        if (image_kind(options.file) == ImageKind::Other) throw UsageError(not_an_image_message(options.file));
    }
    // A device of a batch: its parent keeps the record, told how it went.
    std::optional<UpdateRecord> record;
    // Opened only once the file has passed, so wrong usage leaves the record alone.
    if (!context.report_progress) record = open_update_record(options.record);
    UpdateRecordRow start;
    start.when = std::time(nullptr);
    start.port = port;
    start.image = options.file;
    // Reading the port list is worth it only for a row written here. A child leaves the serial
    // empty; its parent knows it from its own list.
    if (record) start.serial = listed_serial(options.devices.sysfs_root, port, options.devices.device_folder);
    // The row is written when the outcome is known; what it tells comes
    // after the update's own message.
    std::string notice;
    // Repeats the condition of the package branch in flashOne. That branch reports its outcome
    // through known() and has its row made at the finish, while the other updates have theirs made
    // at the outcome; if the two conditions drift apart, the row is made at the wrong moment.
    const bool package = image_kind(options.file) == ImageKind::Packaged && !options.fast && !options.verify;
    // The callbacks hold references to `options`, `record` and `notice`, all of which live longer
    // than `kept`. For a fast update the way is asked for late, as it depends on how the update
    // went.
    RecordedUpdate kept(
        front_end, start, [&options] { return options.fast ? fast_update_way() : UpdateWay::Normal; },
        [&](const UpdateRecordRow& row) {
            if (record) notice = write_record_row(*record, row);
        },
        package ? RecordedUpdate::When::AtFinish : RecordedUpdate::When::AtOutcome);
    const UpdateOutcome outcome = flashOne(options, port, kept);
    // Completes the row, so both the line for the parent and the notice have to wait for it.
    const UpdateRecordRow& row = kept.finish(outcome);
    // Standard error is the pipe to the parent here. The line carries the size and MD5 of the
    // image this process read, which the parent does not work out for itself.
    if (context.report_progress)
        std::fprintf(stderr, "%s\n", record_line(row.way, row.outcome, row.image_size, row.image_md5).c_str());
    // Empty in a child of a batch, which has no record to write to.
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
    return outcome == UpdateOutcome::Success ? kExitSuccess : kExitFailure;
}

// The options are shared because they are needed after this function returns: CLI11 writes into
// them while parsing, and the returned runner reads them later. The runner's copy of the pointer
// keeps them alive.
CommandRunner declareFlash(CLI::App& command) {
    auto options = std::make_shared<FlashOptions>();
    command.description(
        "Записывает образ флеш-памяти FILE.bin в модуль Wi-Fi дважды, по адресам\n"
        "0x001000 и 0x101000, через загрузчик модуля на 9600 бод, затем\n"
        "перезапускает модуль в его прошивку.\n"
        "Пакет FILE.rom отправляет собственному загрузчику устройства: \"PROG\",\n"
        "затем область блоков в конце файла (её длина — последние четыре байта\n"
        "файла, младший байт первым) блоками по 262 байта, каждый подтверждается\n"
        "ответом \"ASK106\" в течение 2 секунд.");
    // Not marked as required, because --previous goes without a file; a missing one is left to the
    // checks of the other ways. The empty type name keeps CLI11's own type word out of the help.
    command.add_option("FILE", options->file, "образ: FILE.bin (для модуля) или FILE.rom (пакет)")->type_name("");
    add_device_options(command, options->devices);
    add_watch_options(command, options->devices);
    add_record_options(command, options->record);
    // May be given together with --fast: the fast way is then taken, and its messages name --fast.
    command.add_flag("--verify", options->verify,
                     "после обеих копий образа .bin проверить их на модуле:\n"
                     "небольшая программа в его ОЗУ считает MD5 каждой копии и\n"
                     "присылает суммы. Меньше секунды; чтение обеих копий по линии\n"
                     "заняло бы около 36 минут на МиБ образа");
    command.add_flag("--fast", options->fast,
                     "быстрая прошивка образа .bin: модуль сообщает MD5 каждого\n"
                     "своего сектора 4 КиБ, по линии идут только отличающиеся сектора\n"
                     "первой копии, вторую копию модуль пишет сам из первой, затем\n"
                     "обе копии проверяются на модуле. Около половины времени обычной\n"
                     "прошивки для нового образа, секунды для уже записанного.\n"
                     "Опирается на функции флеш-памяти и MD5 в ПЗУ ESP8266; по\n"
                     "умолчанию остаётся обычная прошивка. Если вторая копия\n"
                     "целиком хранит один из образов .bin из папки нового (или\n"
                     "--base, или записанных раньше этой программой), по линии идёт\n"
                     "только разность от него");
    // needs() makes the parser refuse --base without --fast, so the code after it has no such case
    // to handle.
    command.add_option("--base", options->base,
                       "с --fast: образ OLD.bin, который, вероятно, хранит модуль;\n"
                       "если модуль его не хранит, прошивка идёт без него")
        ->type_name("OLD.bin")
        ->needs("--fast");
    command.add_flag("--previous", options->previous,
                     "вернуть прежнюю прошивку устройства вместо FILE: модуль\n"
                     "сообщает MD5 своих секторов, по ним находится образ, который он\n"
                     "хранит; учёт прошивок (по серийному номеру устройства) даёт\n"
                     "успешную прошивку .bin перед ним, образ берётся из сохранённых\n"
                     "программой и идёт быстрой прошивкой (по линии — разность, где\n"
                     "можно). Отказ с причиной, если у устройства нет серийного номера,\n"
                     "в учёте нет прошивки раньше или её образ больше не сохранён");
    command.footer(
        "Имя должно оканчиваться на \".bin\" или \".rom\" (в любом регистре).\n"
        "Образ .bin содержит от 1 до 1048576 байт; итог: \"Прошивка завершена\n"
        "успешно\", \"Ошибка при прошивке 0\" или \"Ошибка при прошивке 1\"\n"
        "(0 — первая копия, 1 — вторая; с --verify или --fast также \"Проверка\n"
        "прошивки не прошла: вторая копия не совпадает\" и подобное); под\n"
        "ошибкой вторая строка говорит почему и что проверить.\n"
        "Пакет .rom завершается \"Прошивка завершена успешно \" или \"Ошибка\n"
        "прошивки...\" и ERROR=КОД: 1 порт не открывается, 2 файл не читается,\n"
        "3 поле длины не оставляет целого блока, указывает до начала файла или\n"
        "объявляет больше 4 МиБ (ничего не отправляется), 10 нет ответа на\n"
        "\"PROG\", 13 блок не\n"
        "подтверждён.\n"
        "Если программа в ОЗУ модуля не ответила, модуль возвращается в свою\n"
        "прошивку, сообщение говорит, что записано и что не проверено, код 1.\n"
        "Ctrl-C останавливает прошивку, как только модуль допишет текущий\n"
        "блок (стирание или запись не обрываются): модуль возвращается в свою\n"
        "прошивку, порт освобождается, сообщение говорит, что теперь в каждой\n"
        "копии, код 1. Повторное Ctrl-C только напоминает, что прошивка\n"
        "останавливается.\n"
        "Сообщения и, в терминале, полоса хода работы со стадией и оставшимся\n"
        "временем идут в поток ошибок; в стандартный вывод ничего. Полосы нет,\n"
        "если журнал обмена тоже пишется на экран (--log -).");
    // Captures the pointer by value; a reference to the local `options` would dangle as soon as
    // declareFlash returned.
    return [options](const CommandContext& context) { return runFlash(*options, context); };
}

}  // namespace

// Holds declareFlash itself, not its result: the options are made when it is called with a
// CLI::App, and each call makes a set of its own.
const CliCommand kFlashCommand = {
    "flash",
    "flash --port PORT FILE.bin|FILE.rom",
    "записать образ .bin в модуль или пакет .rom в устройство",
    declareFlash,
};
