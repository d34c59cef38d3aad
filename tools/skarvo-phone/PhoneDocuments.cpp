// PhoneDocuments.cpp
#include "tools/skarvo-phone/PhoneDocuments.hpp"

#include "StreamCore/Json/JsonCoding.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace skarvo {
namespace {

// Loads and saves two JSON documents, each as a whole: loading goes through readFile() and the
// decoder, saving through the encoder and writeFile(). A missing file loads as a default-made
// document, and text that does not decode becomes a PhoneError of kind Store. Nothing is kept in
// memory between calls, so a change means load, alter and save, and the last save stands.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::error_code error;
        // A failed open does not say why, so a missing file is told apart here from one that is
        // there but cannot be opened.
        if (!std::filesystem::exists(path, error))
            return std::nullopt;
        throw PhoneError(PhoneError::Kind::Store, "cannot read " + path.string());
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // The name stays in the same folder, so the rename does not cross file systems, and the
    // process ID keeps two processes apart: process 412 writes "host-usage.json.new-412".
    const std::filesystem::path aside = path.string() + ".new-" + std::to_string(::getpid());
    {
        std::ofstream file(aside, std::ios::binary | std::ios::trunc);
        file << text;
        // Buffered text may fail only when it is written out, so the flush comes before the check.
        file.flush();
        if (!file)
            throw PhoneError(PhoneError::Kind::Store, "cannot write " + aside.string());
    }
    std::error_code error;
    std::filesystem::rename(aside, path, error);
    if (error) {
        std::filesystem::remove(aside, error);
        throw PhoneError(PhoneError::Kind::Store, "cannot replace " + path.string());
    }
}

template <class T> T readDocument(const std::filesystem::path& path) {
    const std::optional<std::string> text = readFile(path);
    if (!text)
        return T{};
    try {
        return decodeJsonText<T>(*text);
    } catch (const DecodingError& error) {
        throw PhoneError(PhoneError::Kind::Store, path.string() + " cannot be read: " + error.what());
    }
}

} // namespace

AddressBook PhoneDocuments::addressBook() const { return readDocument<AddressBook>(addressBookPath()); }

void PhoneDocuments::saveAddressBook(const AddressBook& book) const { writeFile(addressBookPath(), encodeJsonText(book)); }

HostUsage PhoneDocuments::usage() const {
    std::error_code error;
    if (!std::filesystem::exists(usagePath(), error) && std::filesystem::exists(earlierUsagePath(), error)) {
        // Moved under its new name as it was read, so nothing remembered is lost and the old
        // file is not read again.
        const HostUsage earlier = readDocument<HostUsage>(earlierUsagePath());
        // Saved before the old file goes: if saving throws, the old file is still there for the
        // next call.
        saveUsage(earlier);
        std::filesystem::remove(earlierUsagePath(), error);
        return earlier;
    }
    return readDocument<HostUsage>(usagePath());
}

void PhoneDocuments::saveUsage(const HostUsage& usage) const { writeFile(usagePath(), encodeJsonText(usage)); }

} // namespace skarvo
