// PhoneDocuments.hpp
//
// The phone's documents that hold no secret: its address book and which hosts it used last,
// each one JSON file in the phone's folder beside the secret store. A file is replaced whole
// (written aside, then renamed over), so a reader never sees half of one; a missing file is an
// empty document.
#pragma once

#include "StreamCore/Connection/AddressBook.hpp"
#include "StreamCore/Connection/HostUsage.hpp"

#include <filesystem>

namespace skarvo {

class PhoneDocuments {
public:
    explicit PhoneDocuments(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // Throw PhoneError (Store) for a file that cannot be read or written, or holds no such document.
    AddressBook addressBook() const;
    void saveAddressBook(const AddressBook& book) const;
    HostUsage usage() const;
    void saveUsage(const HostUsage& usage) const;

    std::filesystem::path addressBookPath() const { return directory_ / "address-book.json"; }
    std::filesystem::path usagePath() const { return directory_ / "host-usage.json"; }

private:
    // Where earlier versions kept the usage; read once and moved to usagePath().
    std::filesystem::path earlierUsagePath() const { return directory_ / "mac-usage.json"; }

    std::filesystem::path directory_;
};

} // namespace skarvo
