// IconThemesTests.cpp
//
// Icon look-up and reading over temporary theme folders: themes read by their index.theme (its
// folders of any layout with their sizes, types and scales, its Inherits chain), hicolor last and
// the pixmap folders after it, an edited index and a folder's new names read again; only regular
// files read, within the cap; the theme the desktop names before the default one; a bitmap that
// declares a huge size refused before it is decoded; and the reader that gives up a job stuck
// past its deadline.
#include "HostKit/Xdg/IconReader.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/Xdg/IconSource.hpp"
#include "HostKit/Xdg/IconThemes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace skarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::writeFile;
using test::writePNG;

class XdgIconThemesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("skarvo-icon-themes-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path first() const { return root / "first" / "icons"; }
    fs::path second() const { return root / "second" / "icons"; }

    static std::vector<std::uint8_t> bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root;
};

TEST_F(XdgIconThemesTest, ThemesAreReadByTheirIndexAndInheritanceThenHicolorThenPixmaps) {
    // The user's theme, laid out as "<context>/<size>", inherits Middle (and a theme that is not
    // there); Middle inherits the user's theme back, which must not loop.
    writeFile(first() / "Layered" / "index.theme",
              "[Icon Theme]\nName=Layered\nInherits=Absent,Middle\n"
              "Directories=apps/48,apps/128,apps/100,apps/scalable,apps/small-scalable,apps/64,apps/256\n"
              "ScaledDirectories=apps/48@2\n\n"
              "[apps/48]\nSize=48\nType=Fixed\n\n"
              "[apps/128]\nSize=128\nType=Fixed\n\n"
              "[apps/100]\nSize=100\nThreshold=4\n\n" // Threshold is the type when none is given
              "[apps/scalable]\nSize=48\nType=Scalable\nMinSize=16\nMaxSize=256\n\n"
              "[apps/small-scalable]\nSize=48\nType=Scalable\nMinSize=16\nMaxSize=64\n\n"
              "[apps/64]\nSize=64\nType=Fixed\n\n"
              "[apps/256]\nSize=256\nType=Fixed\n\n"
              "[apps/48@2]\nSize=48\nScale=2\nType=Fixed\n");
    const fs::path layered = first() / "Layered" / "apps";
    writePNG(layered / "48" / "closest.png", 48);
    writePNG(layered / "256" / "closest.png", 256); // 160 away from 96, the 48 one 48
    writePNG(layered / "64" / "tie.png", 64);
    writePNG(layered / "128" / "tie.png", 128); // both 32 away: the larger is shrunk
    writePNG(layered / "128" / "threshold.png", 128);
    writePNG(layered / "100" / "threshold.png", 100); // 96 is within 100 ± 4
    writeFile(layered / "scalable" / "vector.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    writePNG(layered / "64" / "vector.png", 64);
    writeFile(layered / "small-scalable" / "small.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    writePNG(layered / "256" / "small.png", 256); // the scalable one reaches 64: 32 away, this 160
    writePNG(layered / "48@2" / "doubled.png", 96);
    writePNG(layered / "128" / "doubled.png", 128);
    writePNG(first() / "Layered" / "unlisted" / "stray.png", 96); // a folder the index does not name
    // Middle has an index in the first base and its files in the second, laid out as "<size>x<size>/apps".
    writeFile(first() / "Middle" / "index.theme",
              "[Icon Theme]\nName=Middle\nInherits=Layered,hicolor\nDirectories=96x96/apps,../escape\n\n"
              "[96x96/apps]\nSize=96\nType=Fixed\n\n[../escape]\nSize=96\n");
    writePNG(second() / "Middle" / "96x96" / "apps" / "inherited.png", 96);
    writePNG(second() / "hicolor" / "96x96" / "apps" / "inherited.png", 96);
    writePNG(first() / "escape" / "escaped.png", 96);
    // hicolor without an index: read by its folder names, in both bases.
    writePNG(first() / "hicolor" / "32x32" / "apps" / "base.png", 32);
    writePNG(second() / "hicolor" / "128x128" / "apps" / "base.png", 128);
    writePNG(second() / "hicolor" / "apps" / "48" / "nested.png", 48);
    writePNG(root / "pixmaps" / "fallback.png", 20);
    writeFile(root / "pixmaps" / "old.xpm", "/* XPM */\n");

    XdgIconThemes themes(XdgIconThemes::Settings{{first(), second()}, {"Layered", "hicolor"}, {root / "pixmaps"}});
    struct Case {
        const char* name;
        std::optional<fs::path> file;
    };
    const Case cases[] = {
        {"closest", layered / "48" / "closest.png"},
        {"closest.png", layered / "48" / "closest.png"},
        {"tie", layered / "128" / "tie.png"},
        {"threshold", layered / "100" / "threshold.png"},
        {"vector", layered / "scalable" / "vector.svg"},
        {"small", layered / "small-scalable" / "small.svg"},
        {"doubled", layered / "48@2" / "doubled.png"},
        {"stray", std::nullopt},
        {"inherited", second() / "Middle" / "96x96" / "apps" / "inherited.png"}, // before hicolor's
        {"escaped", std::nullopt},
        {"base", second() / "hicolor" / "128x128" / "apps" / "base.png"},
        {"nested", second() / "hicolor" / "apps" / "48" / "nested.png"},
        {"fallback", root / "pixmaps" / "fallback.png"},
        {"old", root / "pixmaps" / "old.xpm"},
        {"nowhere", std::nullopt},
        {"../pixmaps/fallback", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(themes.lookUp(c.name, 96), c.file);
    }

    // An edited index is read again: a folder made for 96 now holds the icon.
    writeFile(first() / "Layered" / "index.theme",
              "[Icon Theme]\nName=Layered\nDirectories=apps/48,apps/256,apps/96\n\n"
              "[apps/48]\nSize=48\nType=Fixed\n\n[apps/256]\nSize=256\nType=Fixed\n\n[apps/96]\nSize=96\nType=Fixed\n");
    writePNG(layered / "96" / "closest.png", 96);
    EXPECT_EQ(themes.lookUp("closest", 96), layered / "96" / "closest.png");
}

TEST_F(XdgIconThemesTest, TheDesktopsThemeAndItsParentsComeFirstThenTheDefaultThemeThenHicolor) {
    // The desktop's theme inherits Parent, which inherits it back; Default has the icons of
    // both and one of hicolor's, so each is found where it is first in that order.
    writeFile(first() / "Desktop" / "index.theme",
              "[Icon Theme]\nInherits=Parent\nDirectories=apps\n\n[apps]\nSize=96\n");
    writeFile(first() / "Parent" / "index.theme",
              "[Icon Theme]\nInherits=Desktop\nDirectories=apps\n\n[apps]\nSize=96\n");
    for (const char* icon : {"own", "inherited", "common"})
        writePNG(first() / "Default" / "96x96" / "apps" / (std::string(icon) + ".png"), 96);
    for (const char* icon : {"common", "base"})
        writePNG(first() / "hicolor" / "96x96" / "apps" / (std::string(icon) + ".png"), 96);
    writePNG(first() / "Desktop" / "apps" / "own.png", 96);
    writePNG(first() / "Parent" / "apps" / "inherited.png", 96);
    int asked = 0;
    XdgIconThemes::Settings settings{{first()}, {"Default", "hicolor"}, {}};
    settings.desktopTheme = [&asked]() -> std::optional<std::string> {
        ++asked;
        return "Desktop";
    };
    XdgIconThemes themes(settings);
    EXPECT_EQ(asked, 0) << "asked only when an icon is looked up";
    EXPECT_EQ(themes.lookUp("own", 96), first() / "Desktop" / "apps" / "own.png");
    EXPECT_EQ(themes.lookUp("inherited", 96), first() / "Parent" / "apps" / "inherited.png");
    EXPECT_EQ(themes.lookUp("common", 96), first() / "Default" / "96x96" / "apps" / "common.png");
    EXPECT_EQ(themes.lookUp("base", 96), first() / "hicolor" / "96x96" / "apps" / "base.png");
    EXPECT_EQ(asked, 1);

    // A name that would lead out of the icon folders is no theme.
    settings.desktopTheme = [] { return std::optional<std::string>("../Desktop"); };
    XdgIconThemes escaping(settings);
    EXPECT_EQ(escaping.lookUp("own", 96), first() / "Default" / "96x96" / "apps" / "own.png");
}

TEST_F(XdgIconThemesTest, AFoldersKeptNamesAreListedAgainWhenAnIconIsAddedOrRemoved) {
    const fs::path apps = first() / "hicolor" / "96x96" / "apps";
    writePNG(apps / "present.png", 96);
    // An hour old, so its listing is kept.
    fs::last_write_time(apps, fs::file_time_type::clock::now() - 1h);
    XdgIconThemes themes(XdgIconThemes::Settings{{first()}, {"hicolor"}, {}});
    EXPECT_EQ(themes.lookUp("present", 96), apps / "present.png");
    EXPECT_EQ(themes.lookUp("added", 96), std::nullopt);
    writePNG(apps / "added.png", 96);
    EXPECT_EQ(themes.lookUp("added", 96), apps / "added.png");
    fs::last_write_time(apps, fs::file_time_type::clock::now() - 1h);
    EXPECT_EQ(themes.lookUp("added", 96), apps / "added.png");
    fs::remove(apps / "present.png");
    EXPECT_EQ(themes.lookUp("present", 96), std::nullopt);
    // A named pipe in a theme's folder is no icon.
    ASSERT_EQ(::mkfifo((apps / "piped.png").c_str(), 0600), 0);
    EXPECT_EQ(themes.lookUp("piped", 96), std::nullopt);
}

TEST_F(XdgIconThemesTest, OnlyRegularFilesWithinTheCapAreReadAndHugePicturesAreRefused) {
    const fs::path good = root / "good.png";
    writePNG(good, 20);
    std::vector<std::uint8_t> png = bytesOf(good);
    ASSERT_TRUE(XdgIconSource::load(good));

    // A named pipe whose writer has already written a whole PNG: a reader that opened it as it
    // opens a file would read a good icon.
    const fs::path pipe = root / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    EXPECT_FALSE(XdgIconSource::load(pipe));
    ::close(writer);
    ::close(reader);

    // The good PNG with bytes after its end, which decoders skip: too large as a whole.
    const fs::path large = root / "large.png";
    fs::copy_file(good, large);
    fs::resize_file(large, XdgIconSource::kMaxFileBytes + 1);
    EXPECT_FALSE(XdgIconSource::load(large));
    fs::resize_file(large, XdgIconSource::kMaxFileBytes);
    EXPECT_TRUE(XdgIconSource::load(large)) << "at the cap, still read";

    // A PNG that declares 5000 × 5000 pixels: gdk-pixbuf would allocate them all.
    const fs::path huge = root / "huge.png";
    std::vector<std::uint8_t> declared = png;
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int byte = 0; byte < 4; ++byte)
            declared[at + byte] = static_cast<std::uint8_t>(value >> (24 - 8 * byte));
    };
    put(16, 5000);
    put(20, 5000);
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(declared.data()),
                                                static_cast<std::streamsize>(declared.size()));
    EXPECT_FALSE(XdgIconSource::load(huge));

    EXPECT_FALSE(XdgIconSource::load(root)) << "a folder";
    EXPECT_FALSE(XdgIconSource::load("/dev/zero")) << "a device";
    EXPECT_FALSE(XdgIconSource::load(root / "absent.png"));

    // An XPM, as old pixmap folders hold, decodes too.
    writeFile(root / "dot.xpm",
              "/* XPM */\nstatic char *dot[] = {\n\"2 1 2 1\",\n\". c #ff0000\",\n\"  c None\",\n\". \"};\n");
    const std::optional<IconPixels> xpm = XdgIconSource::load(root / "dot.xpm");
    ASSERT_TRUE(xpm);
    ASSERT_EQ(xpm->rgba.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(xpm->rgba.begin(), xpm->rgba.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(xpm->rgba[7], 0) << "None is transparent";
}

TEST_F(XdgIconThemesTest, AnIconsOriginChangesWhenItsFileIsReplaced) {
    const fs::path file = root / "replaced.png";
    writePNG(file, 20);
    const std::optional<IconPixels> before = XdgIconSource::load(file);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->origin.empty());
    writePNG(file, 24);
    const std::optional<IconPixels> after = XdgIconSource::load(file);
    ASSERT_TRUE(after);
    EXPECT_NE(after->origin, before->origin);
}

TEST(IconReaderTest, AJobStuckPastTheDeadlineIsGivenUpAndHoldsOnlyItsOwnThread) {
    IconReader reader(2s, 2);
    EXPECT_EQ(reader.run<int>([] { return 1; }), 1);

    // Two reads that hang until the test lets them go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    EXPECT_EQ(reader.run<int>([released] { released.wait(); return 2; }), std::nullopt);
    EXPECT_EQ(reader.run<int>([] { return 3; }), 3) << "a fresh thread answers";
    EXPECT_EQ(reader.run<int>([released] { released.wait(); return 4; }), std::nullopt);
    EXPECT_EQ(reader.heldThreads(), 2u);
    bool ran = false;
    EXPECT_EQ(reader.run<int>([&ran] { ran = true; return 5; }), std::nullopt) << "two threads held: refused";
    EXPECT_FALSE(ran);

    release.set_value();
    for (int wait = 0; wait < 1000 && reader.heldThreads() > 0; ++wait)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(reader.heldThreads(), 0u);
    EXPECT_EQ(reader.run<int>([] { return 6; }), 6);
}

} // namespace
} // namespace skarvo
