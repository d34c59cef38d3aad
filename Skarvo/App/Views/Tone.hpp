// Tone.hpp
//
// The few colours the views speak in; the widgets map them to the palette.
#pragma once

namespace skarvo {

enum class Tone { primary, secondary, green, orange, red, accent };

} // namespace skarvo
