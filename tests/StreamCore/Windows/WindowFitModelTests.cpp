// WindowFitModelTests.cpp
//
// The fit request and report as the phone and the Host exchange them, and the plausibility
// check the host applies before acting on an area.
#include "StreamCore/Windows/FitArea.hpp"
#include "StreamCore/Windows/WindowFitRequest.hpp"
#include "StreamCore/Windows/WindowFitState.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skarvo {
namespace {

using Category = DecodingError::Category;
constexpr double kFitNaN = std::numeric_limits<double>::quiet_NaN();

// Width and height may lie from 100 to 4000 and the pixel scale from 1 to 4, limits included.
// Every one of the three must be in range on its own; the shape they make together is not judged,
// so 4000 by 100 passes.
TEST(FitArea, PlausibilityBoundsAreInclusiveAndRefuseNaN) {
    struct Case {
        const char* name;
        FitArea area;
        bool plausible;
    };
    // The refused cases spoil one number and leave the others plausible, so a missing comparison
    // cannot hide behind another. NaN has to fail too, which a check written as refusing what is
    // too small or too large would miss, as both comparisons are false for it.
    const Case cases[] = {
        {"typical phone", {390, 844, 3, FitDevice::phone}, true},
        {"all lower bounds", {100, 100, 1, FitDevice::phone}, true},
        {"all upper bounds", {4000, 4000, 4, FitDevice::pad}, true},
        {"wide and low", {4000, 100, 1, FitDevice::phone}, true},
        {"too wide", {4000.5, 100, 1, FitDevice::phone}, false},
        {"too narrow", {99.9, 500, 2, FitDevice::phone}, false},
        {"too tall", {500, 4001, 2, FitDevice::phone}, false},
        {"pixel scale too small", {390, 844, 0.5, FitDevice::phone}, false},
        {"pixel scale too large", {390, 844, 4.01, FitDevice::phone}, false},
        {"NaN width", {kFitNaN, 844, 3, FitDevice::phone}, false},
        {"NaN scale", {390, 844, kFitNaN, FitDevice::phone}, false},
        {"infinite height", {390, std::numeric_limits<double>::infinity(), 3, FitDevice::phone}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.area.isPlausible(), c.plausible);
    }
    // Aspect is width over height, about 0.462 here, so an upright phone gives less than 1.
    EXPECT_DOUBLE_EQ((FitArea{390, 844, 3, FitDevice::phone}.aspect()), 390.0 / 844.0);
}

TEST(WindowFitRequest, GoldenJsonRoundTrips) {
    const FitArea phone{390, 844, 3, FitDevice::phone};
    struct Case {
        const char* name;
        WindowFitRequest request;
        const char* golden;
    };
    // A request is an object whose single known key names the case. The body of fit holds the area
    // under _0, and off has an empty object as its body. The second text lists its members in
    // reverse, so decoding must go by name.
    const Case cases[] = {
        {"fit", WindowFitRequest::fit(phone),
         R"({"fit":{"_0":{"width":390,"height":844,"pixelScale":3,"device":"phone"}}})"},
        {"fit pad with fractions", WindowFitRequest::fit({1024.5, 1366, 2, FitDevice::pad}),
         R"({"fit":{"_0":{"device":"pad","pixelScale":2,"height":1366,"width":1024.5}}})"},
        {"off", WindowFitRequest::off(), R"({"off":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as JSON values, because the order of members in the golden text is not part of
        // the form; the same text then has to decode to the request again.
        EXPECT_EQ(encodeJsonValue(c.request), parseJson(c.golden));
        EXPECT_EQ(decodeJsonText<WindowFitRequest>(c.golden), c.request);
    }
    // Unknown members are ignored, around the case and inside the area.
    EXPECT_EQ(decodeJsonText<WindowFitRequest>(R"({"off":{},"later":{}})"), WindowFitRequest::off());
    EXPECT_EQ(decodeJsonText<WindowFitRequest>(
                  R"({"x":1,"fit":{"_0":{"device":"phone","zoom":2,"width":390,"height":844,"pixelScale":3}}})"),
              WindowFitRequest::fit(phone));
    // The pixel scale alone makes two requests different. An equality that looked only at the size
    // would treat a sharper screen as no change.
    EXPECT_NE(WindowFitRequest::fit(phone), WindowFitRequest::fit({390, 844, 2, FitDevice::phone}));
}

TEST(WindowFitRequest, MalformedRequestsFailWithPaths) {
    struct Case {
        const char* name;
        const char* text;
        Category category;
        const char* path;
        // Set for the failures where path and category alone would not tell what went wrong,
        // namely those about the number of cases.
        const char* description; // empty: not checked
    };
    // Only known case names are counted, and there must be exactly one. Two known ones fail, and
    // so does stop, which counts as none, while off beside an unknown key was accepted above.
    // Failures inside the area give the whole path from the root, such as fit._0.device. The body
    // of off holds nothing, yet it must still be an object.
    const Case cases[] = {
        {"both cases", R"({"fit":{"_0":{"width":390,"height":844,"pixelScale":3,"device":"phone"}},"off":{}})",
         Category::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"no case", R"({"stop":{}})", Category::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"empty object", R"({})", Category::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"fit without area", R"({"fit":{}})", Category::KeyNotFound, "fit._0", ""},
        {"area without device", R"({"fit":{"_0":{"width":390,"height":844,"pixelScale":3}}})", Category::KeyNotFound,
         "fit._0.device", ""},
        {"area without pixel scale", R"({"fit":{"_0":{"width":390,"height":844,"device":"pad"}}})",
         Category::KeyNotFound, "fit._0.pixelScale", ""},
        {"unknown device", R"({"fit":{"_0":{"width":390,"height":844,"pixelScale":3,"device":"watch"}}})",
         Category::DataCorrupted, "fit._0.device", ""},
        {"width as text", R"({"fit":{"_0":{"width":"390","height":844,"pixelScale":3,"device":"phone"}}})",
         Category::TypeMismatch, "fit._0.width", ""},
        {"off body not an object", R"({"off":true})", Category::TypeMismatch, "off", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<WindowFitRequest>(c.text, {c.category, c.path, c.description});
    }
}

// Sizes are measured as doubles but reported as whole numbers, so the rounding happens when the
// state is built and the JSON carries only integers.
TEST(WindowFitState, SizeIsRoundedHalfAwayFromZeroAndLeftOutWhenAbsent) {
    using Outcome = WindowFitState::Outcome;
    struct Case {
        const char* name;
        WindowFitState state;
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        const char* golden;
    };
    // Half away from zero takes 404.5 to 405 and -2.5 to -3, where rounding half up would give -2;
    // 379.49 is below the half and goes to 379. In the last case the height of 10 is a usable
    // number, but it is dropped together with the NaN width, so a report does not carry half a
    // size.
    const Case cases[] = {
        {"halves round up", WindowFitState(Outcome::fitted, PlaneSize{404.5, 874.5}), 405, 875,
         R"({"outcome":"fitted","width":405,"height":875})"},
        {"below a half rounds down", WindowFitState(Outcome::closest, PlaneSize{379.49, 820.2}), 379, 820,
         R"({"outcome":"closest","width":379,"height":820})"},
        {"negative halves away from zero", WindowFitState(Outcome::closest, PlaneSize{-2.5, 0.5}), -3, 1,
         R"({"outcome":"closest","width":-3,"height":1})"},
        {"no size", WindowFitState(Outcome::restored), std::nullopt, std::nullopt, R"({"outcome":"restored"})"},
        {"non-finite size gives no numbers", WindowFitState(Outcome::fitted, PlaneSize{kFitNaN, 10}), std::nullopt,
         std::nullopt, R"({"outcome":"fitted"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.width, c.width);
        EXPECT_EQ(c.state.height, c.height);
        // Absent sizes are left out of the object altogether; writing them as null would change
        // the form that the golden texts fix.
        EXPECT_EQ(encodeJsonText(c.state).find("null"), std::string::npos);
        EXPECT_EQ(encodeJsonValue(c.state), parseJson(c.golden));
        // The state is rebuilt from the rounded numbers and must equal the one made from the exact
        // size, so equality cannot depend on the fractions.
        EXPECT_EQ(decodeJsonText<WindowFitState>(c.golden), c.state);
    }
}

TEST(WindowFitState, EveryOutcomeRoundTripsAndBadReportsFail) {
    // Listed in the order of the enum's values, since the loop turns each index into an outcome
    // with a cast. An outcome inserted in the middle of the enum must be inserted at the same
    // place here.
    const std::vector<std::string> names{"fitted",       "closest",      "fullScreen", "tiled",  "notResizable",
                                         "notPermitted", "changedOnMac", "restored",   "failed"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto outcome = static_cast<WindowFitState::Outcome>(i);
        EXPECT_EQ(rawValue(outcome), names[i]);
        EXPECT_EQ(windowFitOutcomeFromRawValue(names[i]), outcome);
        const WindowFitState state(outcome);
        EXPECT_EQ(decodeJsonText<WindowFitState>(encodeJsonText(state)), state);
    }
    // Width and height are read independently: a report with only a height is accepted, although a
    // state built from a size has both or neither.
    EXPECT_EQ(decodeJsonText<WindowFitState>(R"({"height":3,"extra":"x","outcome":"tiled"})").height, 3);

    struct Case {
        const char* name;
        const char* text;
        Category category;
        const char* path;
    };
    // A width of 1.5 is a number but no integer and counts as corrupted data, while the text "1"
    // is of the wrong type. The decoder neither rounds nor converts; rounding belongs to the side
    // that builds the state.
    const Case cases[] = {
        {"no outcome", R"({"width":1,"height":2})", Category::KeyNotFound, "outcome"},
        {"unknown outcome", R"({"outcome":"shrunk"})", Category::DataCorrupted, "outcome"},
        {"fractional width", R"({"outcome":"fitted","width":1.5,"height":2})", Category::DataCorrupted, "width"},
        {"width as text", R"({"outcome":"fitted","width":"1"})", Category::TypeMismatch, "width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<WindowFitState>(c.text, {c.category, c.path});
    }
}

} // namespace
} // namespace skarvo
