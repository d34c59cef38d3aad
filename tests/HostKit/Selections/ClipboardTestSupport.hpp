// ClipboardTestSupport.hpp
//
// What the clipboard tests on the desktop share: text as bytes, and what a command (xclip -o)
// prints, as bytes.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <cstdio>
#include <string>

namespace skarvo::test {

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes commandOutput(const std::string& command) {
    Bytes bytes;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe))
            bytes.insert(bytes.end(), chunk, chunk + count);
        ::pclose(pipe);
    }
    return bytes;
}

} // namespace skarvo::test
