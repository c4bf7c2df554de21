#include "settings/settings_object.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace {

// Collects the members of the outermost object. Values nested deeper are
// skipped: they only count their depth so that the end of the member they
// belong to is found.
class RowCollector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RowCollector> {
public:
    std::vector<SettingsRow> rows;

    bool StartObject() {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return startNested();
    }
    bool StartArray() {
        // The outermost value must be an object.
        if (depth_ == 0)
            return false;
        return startNested();
    }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (depth_ == 1)
            key_.assign(text, length);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) { return value(std::string(text, length)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return value(std::string(text, length));
    }
    // true, false and null: the base handler routes them here.
    bool Default() { return value({}); }

private:
    bool startNested() {
        if (depth_ == 1)
            rows.push_back({key_, {}});
        ++depth_;
        return true;
    }
    bool end() {
        --depth_;
        return true;
    }
    bool value(std::string text) {
        if (depth_ == 0)
            return false;  // a scalar where the object should be
        if (depth_ == 1)
            rows.push_back({key_, std::move(text)});
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

}  // namespace

std::optional<std::vector<SettingsRow>> parse_settings_object(std::string_view text) {
    // The reader's string stream ends at the first zero byte.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Read in place, in a copy of our own: names, strings and numbers are
    // handed over from the copy. Copying them out instead goes through the
    // reader's own stack, whose first push does arithmetic on a null pointer
    // (undefined behaviour that the sanitizers of the fuzz build stop at).
    std::string buffer(text);
    rapidjson::InsituStringStream stream(buffer.data());
    RowCollector collector;
    rapidjson::Reader reader;
    if (reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, collector).IsError())
        return std::nullopt;
    return std::move(collector.rows);
}
