// JsonCoding.cpp
#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // Only the position: the text may hold clipboard contents or typed text.
        throw DecodingError(DecodingError::Category::DataCorrupted, {},
                            "The given data was not valid JSON (at byte " + std::to_string(error.byte) + ").");
    } catch (const Json::exception&) {
        // A number beyond the range of a double (1e309) is refused by the parser with an
        // out-of-range error rather than a parse error; to a reader it is the same bad text.
        throw DecodingError(DecodingError::Category::DataCorrupted, {}, "The given data was not valid JSON.");
    }
}

Json parseJson(ByteView bytes) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace skarvo
