// A raw flash image (.bin) as the raw update and the raw verification take
// it: read once, at most one byte beyond the limit, so the size check holds
// for the very bytes that are written and checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

class UpdateFrontEnd;
struct ImageRead;

struct RawImage {
    std::vector<unsigned char> bytes;
    unsigned long long file_size = 0;  // for the log when it is too large
};

// Nothing when the file cannot be read. Any file may be read so (a base
// for a difference, a stored image): only report_image_read names it the
// command's image.
std::optional<RawImage> read_raw_image(const std::string& image_path);

// The size and MD5 of what was read (ImageRead): the command's image as the
// log's header names it, and told to the front end.
ImageRead image_read_of(const RawImage& image);
void report_image_read(const std::string& image_path, const std::optional<RawImage>& image, UpdateFrontEnd& front_end);

// An empty image, or one larger than the room between the two copies, is
// refused: logged, the user told, true returned.
bool refuse_raw_image(const RawImage& image, const std::string& image_path, UpdateFrontEnd& front_end);
