// SystemPlaces.cpp
#include "Skarvo/Model/SystemPlaces.hpp"

namespace skarvo {

// Both functions have empty bodies, so calling them changes nothing.
void openSecuritySettings(std::string_view) {}

void revealAppInFinder() {}

} // namespace skarvo
