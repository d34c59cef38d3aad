// LinuxWording.hpp
//
// The application's texts are keyed by wording written for another desktop: some send the user to
// places that do not exist here (a settings pane, a file browser by name, a store, a login
// password, a kind of hardware), name that desktop's computer, or name one make of phone. This
// translator ships the English that is true on an X11 desktop (this computer, your phone) for
// exactly those keys and leaves every other text to the next translator or to its key.
#pragma once

#include <QTranslator>

#include <string_view>
#include <utility>
#include <vector>

namespace skarvo {

class LinuxWording final : public QTranslator {
public:
    // The keys this translator replaces, each with its wording here.
    static const std::vector<std::pair<std::string_view, std::string_view>>& table();

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
};

} // namespace skarvo
