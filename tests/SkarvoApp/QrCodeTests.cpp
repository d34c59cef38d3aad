// QrCodeTests.cpp

#include "Skarvo/App/Views/QrDrawGeometry.hpp"
#include "Skarvo/App/Views/QrMatrix.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace {

TEST(QrDrawGeometry, WholeModulesWithAQuietZoneCentredInTheCanvas) {
    struct Case {
        int modules;
        double width, height;
        QrDrawGeometry expected;
    };
    const Case cases[] = {
        // 320 / 33 = 9.7: modules of 9, a side of 297, 11.5 rounded away from zero.
        {25, 320, 320, {9, 297, 12, 12}},
        {21, 320, 320, {11, 319, 1, 1}},
        // The smaller edge decides; the square is centred in the longer one.
        {25, 400, 320, {9, 297, 52, 12}},
        // Too small for one pixel per module: one pixel anyway, overflowing evenly.
        {25, 20, 20, {1, 33, -7, -7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qrDrawGeometry(c.modules, c.width, c.height), c.expected) << c.modules << " in " << c.width;
    }
}

TEST(QrMatrix, EncodesAnInvitationAsASquareSymbolWithoutQuietZone) {
    const std::string url = "skarvo://pair?host=AbCdEf&secret=Zz09_-xyZ&port=51234";
    const auto matrix = QrMatrix::encode(url);
    ASSERT_TRUE(matrix.has_value());
    // Versions grow by 4 modules from 21.
    EXPECT_EQ((matrix->size - 21) % 4, 0);
    ASSERT_EQ(matrix->modules.size(), static_cast<std::size_t>(matrix->size * matrix->size));
    // The finder pattern in the top-left corner starts at the very first module: no margin.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(matrix->isDark(0, i));
        EXPECT_TRUE(matrix->isDark(i, 0));
        EXPECT_TRUE(matrix->isDark(6, i));
    }
    EXPECT_FALSE(matrix->isDark(1, 1));
    EXPECT_TRUE(matrix->isDark(3, 3));
    // Upper and lower case are both kept (8-bit mode): two texts differing in case differ.
    EXPECT_NE(QrMatrix::encode("skarvo://PAIR"), QrMatrix::encode("skarvo://pair"));
}

TEST(QrMatrix, NothingForAnEmptyOrOversizedText) {
    EXPECT_FALSE(QrMatrix::encode("").has_value());
    EXPECT_FALSE(QrMatrix::encode(std::string(4000, 'x')).has_value());
}

} // namespace
} // namespace skarvo
