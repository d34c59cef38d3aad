// JsonCoding.cpp
#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {

DecodingError notValidJson() {
    return DecodingError(DecodingError::Category::DataCorrupted, {}, "The given data was not valid JSON.");
}

// Building the tree costs far more than reading the text: a frame of nothing but "[" would make
// the parser nest a million arrays (about 80 MB and most of a second) before any decoder looks at
// it. One pass over the bytes, strings skipped, refuses text nested deeper or holding more
// values than any document of ours comes near, before a single node is made.
void checkShape(std::string_view text) {
    std::size_t depth = 0;
    std::size_t values = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > kMaxJsonDepth || ++values > kMaxJsonValues)
                throw notValidJson();
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        case ',':
            if (++values > kMaxJsonValues)
                throw notValidJson();
            break;
        default:
            break;
        }
    }
}

} // namespace

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parseJson(std::string_view text) {
    checkShape(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // Only the position: the text may hold clipboard contents or typed text.
        throw DecodingError(DecodingError::Category::DataCorrupted, {},
                            "The given data was not valid JSON (at byte " + std::to_string(error.byte) + ").");
    } catch (const Json::exception&) {
        // A number beyond the range of a double (1e309) is refused by the parser with an
        // out-of-range error rather than a parse error; to a reader it is the same bad text.
        throw notValidJson();
    }
}

Json parseJson(ByteView bytes) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace skarvo
