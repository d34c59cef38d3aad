// UsageError.hpp
#pragma once

#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {

// The text of the usage error the command line gives; records a failure when it parses instead.
inline std::string usageErrorOf(const std::vector<std::string>& arguments) {
    try {
        PhoneArguments::parse(arguments);
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::Usage);
        return error.what();
    }
    ADD_FAILURE() << "no usage error";
    return {};
}

} // namespace skarvo
