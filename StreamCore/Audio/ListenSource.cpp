// ListenSource.cpp
#include "StreamCore/Audio/ListenSource.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <array>

namespace skarvo {
namespace {

// Compares listening sources and carries them through JSON as one member named after the case. The
// order of these names matters, because fromJson picks the source by index: 0 is app, the other is
// wholeMac.
constexpr std::array<std::string_view, 2> kCaseNames{"app", "wholeMac"};

} // namespace

bool ListenSourceApp::operator==(const ListenSourceApp& other) const {
    return UnicodeText::isCanonicallyEquivalent(name, other.name);
}

const std::string* ListenSource::appName() const {
    if (const App* app = std::get_if<App>(&value))
        return &app->name;
    return nullptr;
}

void toJson(JsonOut& out, const ListenSource& source) {
    switch (source.kind()) {
    case ListenSource::Kind::app:
        out.enumCase("app").encode("name", std::get<ListenSource::App>(source.value).name);
        return;
    case ListenSource::Kind::wholeMac:
        out.enumCase("wholeMac");
        return;
    }
}

void fromJson(const JsonIn& in, ListenSource& source) {
    in.oneCase(kCaseNames, [&](std::size_t index, const JsonIn& body) {
        // Only app reads its body; wholeMac is built without looking at what came with it.
        if (index == 0)
            source = ListenSource::app(body.decode<std::string>("name"));
        else
            source = ListenSource::wholeMac();
    });
}

} // namespace skarvo
