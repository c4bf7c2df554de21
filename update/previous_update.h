// Back to the last release: the image a device ran before the one its
// module holds now, found and written back the fast way.
//
// choose_previous_image asks the module which image it holds (its sector
// digests against the kept images, module_identity.h); the record of
// updates gives this device's (by serial number) last successful update of
// that image, then the last successful .bin update before it of another
// image (by MD5); the kept images give that image back. Each refusal is
// told through the front end's message in words: no serial number, a
// module that holds nothing the record knows (or two different kept images,
// one a copy), no earlier update, an image no longer kept; a module that did not answer, as identifying tells it.
//
// run_previous_update writes the chosen image as any fast update does
// (fast_update.h: a difference from the image the module holds where it
// can), from a copy under its own name, so that the update, its record row
// and the kept image carry that name. Plain C++: the window runs both on
// its worker thread, the command line on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kept/image_store.h"
#include "kept/record_reading.h"
#include "loader/raw_update.h"

inline constexpr const char* kPreviousNoSerial =
    "Прежнюю прошивку не вернуть: устройство не сообщает серийного номера, а учёт прошивок находит прежнюю по нему";
inline constexpr const char* kPreviousHeldUnknown =
    "Прежнюю прошивку не вернуть: модуль хранит прошивку, которой нет в учёте прошивок этого устройства";
inline constexpr const char* kPreviousCopiesDiffer =
    "Прежнюю прошивку не вернуть: две копии в модуле хранят разные образы, и неясно, от какого возвращаться; "
    "прошейте нужный образ";
inline constexpr const char* kPreviousNoEarlier =
    "Прежнюю прошивку не вернуть: в учёте прошивок нет более ранней успешной прошивки этого устройства";
// "Прежнюю прошивку не вернуть: образа wifi-1.4.bin (MD5 …) больше нет среди образов, сохранённых программой"
std::string previous_not_kept_message(const std::string& name, const std::string& md5);

enum class PreviousFound { Found, HeldUnknown, NoEarlier };

// The row of the update to go back to among `rows` (in the order written),
// for the device `serial` whose module holds the image of `held_md5`.
PreviousFound previous_release(const std::vector<ReadRow>& rows, const std::string& serial,
                               const std::string& held_md5, ReadRow& previous);

struct PreviousImage {
    std::string name;  // the file's name as it was updated
    std::string md5;
    std::string path;  // the kept image, UTF-8
};

std::optional<PreviousImage> choose_previous_image(const std::string& port, const std::string& serial,
                                                   const std::string& record_path, UpdateFrontEnd& front_end,
                                                   const std::string& store_folder = image_store_folder());

RawUpdateResult run_previous_update(const std::string& port, const PreviousImage& image, UpdateFrontEnd& front_end);
