// JsonCodingTests.cpp
//
// The coding layer's rules on a small record and enumeration of the test's own.
#include "StreamCore/Json/JsonCoding.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

namespace skarvo {
namespace {

// One member for each kind of value the coding layer treats in its own way: narrow and full-width
// integers, text, an optional, bytes sent as Base64, and an array. The default equality is what
// lets a round trip be checked in one comparison.
struct Sample {
    std::uint32_t id = 0;
    std::uint64_t nanos = 0;
    std::string name;
    std::optional<double> ratio;
    Bytes blob;
    std::vector<std::int32_t> numbers;
    bool operator==(const Sample&) const = default;
};

// The member names here must stay the same as in fromJson below, or the round trip fails with a
// missing key.
void toJson(JsonOut& out, const Sample& v) {
    out.encode("id", v.id);
    out.encode("nanos", v.nanos);
    out.encode("name", v.name);
    out.encodeIfPresent("ratio", v.ratio);
    out.encode("blob", v.blob);
    out.encode("numbers", v.numbers);
}

// decode throws when the member is missing or null, while decodeIfPresent gives an empty optional
// for both. Members of the object that are not asked for are ignored.
void fromJson(const JsonIn& in, Sample& v) {
    v.id = in.decode<std::uint32_t>("id");
    v.nanos = in.decode<std::uint64_t>("nanos");
    v.name = in.decode<std::string>("name");
    v.ratio = in.decodeIfPresent<double>("ratio");
    v.blob = in.decode<Bytes>("blob");
    v.numbers = in.decode<std::vector<std::int32_t>>("numbers");
}

// An enumeration with payloads: a case with labels, one with an unlabelled value, one with none.
struct ShapeCircle { double radius = 0; bool operator==(const ShapeCircle&) const = default; };
struct ShapeNamed { Sample value; bool operator==(const ShapeNamed&) const = default; };
struct ShapeEmpty { bool operator==(const ShapeEmpty&) const = default; };
struct Shape {
    using Circle = ShapeCircle;
    using Named = ShapeNamed;
    using Empty = ShapeEmpty;
    // A default Shape holds a Circle of radius 0, the first alternative, which gives decoding a
    // value to overwrite.
    std::variant<Circle, Named, Empty> value;
    bool operator==(const Shape&) const = default;
};

// The position of a name is the index that fromJson gets from oneCase, so reordering this list
// means changing the switch there too. The names must also equal those toJson writes.
constexpr std::array<std::string_view, 3> kShapeCases{"circle", "named", "empty"};

void toJson(JsonOut& out, const Shape& v) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // The branch has to be chosen at compile time, because the visitor is instantiated for
            // every alternative and only Circle has a radius. An unlabelled payload goes under
            // "_0". A case without payload writes no members, which leaves an empty object as its
            // body.
            if constexpr (std::is_same_v<C, Shape::Circle>)
                out.enumCase("circle").encode("radius", c.radius);
            else if constexpr (std::is_same_v<C, Shape::Named>)
                out.enumCase("named").encode("_0", c.value);
            else
                out.enumCase("empty");
        },
        v.value);
}

void fromJson(const JsonIn& in, Shape& v) {
    // oneCase throws unless exactly one known case name is present, so the callback runs with a
    // valid index and the default branch stands for "empty", index 2.
    in.oneCase(kShapeCases, [&](std::size_t index, const JsonIn& body) {
        switch (index) {
        case 0: v.value = Shape::Circle{body.decode<double>("radius")}; break;
        case 1: v.value = Shape::Named{body.decode<Sample>("_0")}; break;
        default: v.value = Shape::Empty{}; break;
        }
    });
}

enum class Tint { red, deepBlue };
// Kept in the order of the enumerators, as the name is chosen by the enumerator's value.
constexpr std::array<std::string_view, 2> kTintNames{"red", "deepBlue"};
void toJson(JsonOut& out, Tint v) { encodeRawString(out, v, kTintNames); }
void fromJson(const JsonIn& in, Tint& v) { v = decodeRawString<Tint>(in, kTintNames, "Tint"); }

Sample sample() {
    // The values are picked to break careless coding. The largest 64-bit integer would lose digits
    // if it passed through a double, the name is not plain ASCII, and the bytes FB FF 00 10 encode
    // to "+/8AEA==", which has both special characters of the Base64 alphabet and two padding
    // signs.
    return Sample{7, std::numeric_limits<std::uint64_t>::max(), "Zoë", 0.5, Bytes{0xFB, 0xFF, 0x00, 0x10}, {-1, 2}};
}

TEST(JsonCoding, RecordRoundTripsWithExactIntegersAndPaddedBase64) {
    const std::string text = encodeJsonText(sample());
    EXPECT_NE(text.find("\"nanos\":18446744073709551615"), std::string::npos) << text;
    EXPECT_NE(text.find("\"blob\":\"+/8AEA==\""), std::string::npos) << text;
    // None of the sample's strings contains a space, so one found here could only come from
    // formatting between the tokens.
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact output: " << text;
    EXPECT_EQ(decodeJsonText<Sample>(text), sample());
}

TEST(JsonCoding, OptionalIsLeftOutAndReadAsAbsentWhenMissingOrNull) {
    Sample s = sample();
    s.ratio.reset();
    EXPECT_EQ(encodeJsonText(s).find("ratio"), std::string::npos);
    // The null ratio must read the same as a missing one, and the unknown member "extra" must be
    // skipped along with the object inside it.
    const char* withNull = R"({"id":1,"nanos":2,"name":"a","ratio":null,"blob":"","numbers":[],"extra":{"x":1}})";
    const Sample decoded = decodeJsonText<Sample>(withNull);
    EXPECT_FALSE(decoded.ratio.has_value());
    EXPECT_TRUE(decoded.blob.empty());
}

TEST(JsonCoding, EnumerationCasesUseOneMemberWithUnderscoreZeroOrEmptyObject) {
    EXPECT_EQ(encodeJsonText(Shape{Shape::Circle{2}}), R"({"circle":{"radius":2.0}})");
    EXPECT_EQ(encodeJsonText(Shape{Shape::Empty{}}), R"({"empty":{}})");
    const Shape named{Shape::Named{sample()}};
    const std::string text = encodeJsonText(named);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(text.rfind(R"({"named":{"_0":{)", 0), 0u) << text;
    EXPECT_EQ(decodeJsonText<Shape>(text), named);
    // An unknown member beside a known case does not count towards the one allowed, and neither
    // does an unexpected member in the body of "empty" matter.
    EXPECT_EQ(decodeJsonText<Shape>(R"({"unknown":1,"empty":{"x":2}})"), Shape{Shape::Empty{}});
    EXPECT_EQ(encodeJsonText(Tint::deepBlue), "\"deepBlue\"");
    EXPECT_EQ(decodeJsonText<Tint>("\"red\""), Tint::red);
}

TEST(JsonCoding, FailuresCarryTheirCategoryPathAndDescription) {
    using C = DecodingError::Category;
    // Supplies the other members of a Sample, so that the id placed before it is the sole fault in
    // the text. The "}}}" added after it closes the sample, the "named" body and the outer object.
    const std::string good = R"("nanos":1,"name":"a","blob":"","numbers":[1,2])";
    struct Case {
        const char* name;
        std::string text;
        C category;
        std::string path;
        std::string description; // empty: not checked
    };
    // A value of the wrong JSON type is a type mismatch, so true for an integer is one; a number
    // that does not fit is corrupted data, such as 4294967296, one more than a UInt32 holds, or
    // 1.5. The path names the members down to the fault, with array elements as "Index 1", counted
    // from 0. It stays empty when the outer object itself is at fault, or when the text cannot be
    // parsed, as with 1e309.
    const Case cases[] = {
        {"no member", R"({})", C::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"two members", R"({"circle":{"radius":1},"empty":{}})", C::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"unknown member only", R"({"square":{}})", C::TypeMismatch, "", DecodingError::kInvalidNumberOfKeys},
        {"case body null", R"({"empty":null})", C::ValueNotFound, "empty", ""},
        {"case body array", R"({"empty":[]})", C::TypeMismatch, "empty", ""},
        {"top level not an object", R"([1])", C::TypeMismatch, "", ""},
        {"missing key", R"({"circle":{}})", C::KeyNotFound, "circle.radius", "No value associated with key \"radius\"."},
        {"null value", R"({"circle":{"radius":null}})", C::ValueNotFound, "circle.radius", ""},
        {"wrong type", R"({"circle":{"radius":"1"}})", C::TypeMismatch, "circle.radius", ""},
        {"uint32 too large", R"({"named":{"_0":{"id":4294967296,)" + good + "}}}", C::DataCorrupted, "named._0.id",
         "Parsed JSON number <4294967296> does not fit in UInt32."},
        {"negative unsigned", R"({"named":{"_0":{"id":-1,)" + good + "}}}", C::DataCorrupted, "named._0.id", ""},
        {"fractional integer", R"({"named":{"_0":{"id":1.5,)" + good + "}}}", C::DataCorrupted, "named._0.id", ""},
        {"bool for integer", R"({"named":{"_0":{"id":true,)" + good + "}}}", C::TypeMismatch, "named._0.id", ""},
        {"array element", R"({"named":{"_0":{"id":1,"nanos":1,"name":"a","blob":"","numbers":[1,"x"]}}})",
         C::TypeMismatch, "named._0.numbers.Index 1", ""},
        {"int32 overflow in array", R"({"named":{"_0":{"id":1,"nanos":1,"name":"a","blob":"","numbers":[2147483648]}}})",
         C::DataCorrupted, "named._0.numbers.Index 0", ""},
        {"bad base64", R"({"named":{"_0":{"id":1,"nanos":1,"name":"a","blob":"abc","numbers":[]}}})",
         C::DataCorrupted, "named._0.blob", ""},
        {"not json", "{", C::DataCorrupted, "", ""},
        {"number beyond a double", R"({"circle":{"radius":1e309}})", C::DataCorrupted, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<Shape>(c.text, {c.category, c.path, c.description});
    }
    testing::expectDecodingFailure<Tint>("\"green\"", {C::DataCorrupted, std::nullopt});
}

TEST(JsonCoding, TextTooDeepOrTooLargeIsRefusedBeforeItIsParsed) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Gives an array of exactly the given number of zeros: the first is written up front and the
    // loop adds the rest, so 3 yields "[0,0,0]".
    const auto list = [](std::size_t values) {
        std::string text = "[0";
        for (std::size_t i = 1; i < values; ++i)
            text += ",0";
        return text + "]";
    };
    struct Case {
        const char* name;
        std::string text;
        bool refusedAsCorrupted;
    };
    // Both limits are inclusive, and the array itself does not use up one of the allowed values.
    // Brackets inside a string must not count as nesting. In the escaped-quote row, a scan that
    // took \" for the end of the string would count the 1000 braces after it.
    const Case cases[] = {
        {"a megabyte of open brackets", std::string(1 << 20, '['), true},
        {"nested to the limit", nested(kMaxJsonDepth), false},
        {"one level deeper", nested(kMaxJsonDepth + 1), true},
        {"brackets inside a string", "[\"" + std::string(1000, '[') + "\"]", false},
        {"an escaped quote does not end the string", "[\"\\\"" + std::string(1000, '{') + "\"]", false},
        {"values up to the limit", list(kMaxJsonValues), false},
        {"one value more", list(kMaxJsonValues + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refusedAsCorrupted) {
            EXPECT_NO_THROW(parseJson(c.text));
            continue;
        }
        try {
            parseJson(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.category(), DecodingError::Category::DataCorrupted);
            // The text is the general one for invalid JSON, so a caller cannot tell from it that a
            // limit was the cause.
            EXPECT_EQ(error.description(), "The given data was not valid JSON.");
        }
    }
}

TEST(JsonCoding, IntegralFloatsAndLimitsAreAccepted) {
    // Both ends of the integer ranges are accepted, and a number written with an exponent is fine
    // for an integer as long as its value is whole: 1e3 reads as 1000, whereas 1.5 is refused.
    const Sample s = decodeJsonText<Sample>(R"({"id":4294967295,"nanos":1e3,"name":"","blob":"AA==","numbers":[-2147483648]})");
    EXPECT_EQ(s.id, 4294967295u);
    EXPECT_EQ(s.nanos, 1000u);
    EXPECT_EQ(s.blob, Bytes{0});
    EXPECT_EQ(s.numbers, std::vector<std::int32_t>{-2147483648});
}

TEST(JsonCoding, NonFiniteDoublesFailToEncodeWithTheirPath) {
    // JSON has no notation for NaN or the infinities, so encoding must throw instead of writing
    // text that no parser would read back.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Sample s = sample();
        s.ratio = bad;
        try {
            encodeJsonText(Shape{Shape::Named{s}});
            ADD_FAILURE() << "encoded " << bad;
        } catch (const EncodingError& error) {
            // The bad value sits inside a record inside a case, which shows that the encoder
            // tracks its path through both levels.
            EXPECT_EQ(joinCodingPath(error.codingPath()), "named._0.ratio");
        }
    }
}

TEST(JsonCoding, DatesAreSecondsSinceTwoThousandOne) {
    // 978307200 is the Unix time of the start of 2001 in UTC. The stored number counts from there,
    // so this moment is written as 1.5.
    const Date date = Date::fromUnixSeconds(978307200.0 + 1.5);
    EXPECT_EQ(encodeJsonText(date), "1.5");
    EXPECT_EQ(decodeJsonText<Date>("1.5"), date);
    EXPECT_EQ(decodeJsonText<Date>("2"), Date{2});
}

TEST(Base64, StrictDecodingRefusesNonCanonicalForms) {
    // Padding is required and must complete a group of four, and may stand only at the end. Spaces
    // and the URL alphabet's "-" and "_" are refused. Empty text is valid and means no bytes,
    // which differs from the nullopt of a failure.
    const struct { const char* text; bool ok; } cases[] = {
        {"", true}, {"AA==", true}, {"AAA=", true}, {"AAAA", true}, {"+/8=", true},
        {"AA", false}, {"AA=", false}, {"A===", false}, {"AA A", false}, {"-_8=", false}, {"=AAA", false}, {"AA=A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text).has_value(), c.ok) << c.text;
    }
    // Bytes 1, 2, 3 fill the group "AQID"; the single byte 4 left over becomes "BA" and two
    // padding signs.
    EXPECT_EQ(base64Encode(Bytes{1, 2, 3, 4}), "AQIDBA==");
}

} // namespace
} // namespace skarvo
