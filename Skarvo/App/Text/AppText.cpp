// AppText.cpp

#include "Skarvo/App/Text/AppText.hpp"

#include <QCoreApplication>

namespace skarvo {

// Asks Qt's installed translators; a key without a translation comes back unchanged.
QString appText(const char* key) {
    return QCoreApplication::translate(kAppTextContext, key);
}

} // namespace skarvo
