// AppText.hpp
//
// Every text the application shows is looked up by its English wording, in one translation
// context, so a translator (or the shipped Linux wording) can replace any of them. Values that
// come from outside (names, titles, addresses, error texts) never go through here.
#pragma once

#include <QString>

namespace skarvo {

// The context all of the application's texts are looked up in.
inline constexpr const char* kAppTextContext = "Skarvo";

// The text for an English key, as the installed translators give it.
QString appText(const char* key);

} // namespace skarvo
