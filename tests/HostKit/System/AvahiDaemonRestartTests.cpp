// AvahiDaemonRestartTests.cpp
//
// The advertiser against an avahi-daemon of the test's own, so the daemon can be stopped and
// started again without disturbing the shared one: a private message bus stands in for the
// system bus, and the daemon runs in a network namespace with only lo and a mount namespace
// with its own /run/avahi-daemon. libdbus and libavahi-client fix the system bus address at
// their first use in a process, so each scenario runs in a fresh process (a death test in the
// "threadsafe" style re-executes the test program) that sets the address before anything
// touches a bus.
#include "HostKit/System/AvahiServiceAdvertiser.hpp"

#include "Support/PlatformTestSupport.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace skarvo {
namespace {

constexpr const char* kType = "_skarvo._tcp";

bool canRunPrivateDaemons() {
    return ::geteuid() == 0 && ::access("/usr/sbin/avahi-daemon", X_OK) == 0 &&
           ::access("/run/avahi-daemon", F_OK) == 0 && test::succeeds({"sh", "-c", "command -v dbus-daemon unshare ip"});
}

struct StatusLog {
    std::vector<AdvertisementStatus> statuses;
    bool lastIs(AdvertisementStatus::Kind kind) const { return !statuses.empty() && statuses.back().kind() == kind; }
    std::string lastText() const {
        if (statuses.empty())
            return "(nothing)";
        const AdvertisementStatus& last = statuses.back();
        return last.isAdvertised() ? "announced " + std::get<AdvertisedService>(last.value).name
                                  : "failed: " + std::get<AdvertisingFailure>(last.value).reason;
    }
};

// Each scenario answers 0 on success; failures are written to stderr for the death test to show.
int fail(const std::string& what) {
    std::cerr << what << std::endl;
    return 1;
}

class PrivateAvahi {
public:
    explicit PrivateAvahi(std::string busAddress)
        : busAddress_(std::move(busAddress)), namespace_("skarvo-avahi-" + std::to_string(::getpid())) {
        char directory[] = "/tmp/skarvo-avahi-XXXXXX";
        directory_ = ::mkdtemp(directory) != nullptr ? directory : "";
        std::ofstream(directory_ + "/avahi.conf") << "[server]\nhost-name=skarvo-private\nuse-ipv4=yes\nuse-ipv6=no\n"
                                                     "allow-interfaces=lo\n[wide-area]\nenable-wide-area=no\n"
                                                     "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        test::succeeds({"ip", "netns", "add", namespace_});
        test::succeeds({"ip", "-n", namespace_, "link", "set", "lo", "up"});
    }
    ~PrivateAvahi() {
        stop();
        test::succeeds({"ip", "netns", "del", namespace_});
        std::remove((directory_ + "/avahi.conf").c_str());
        ::rmdir(directory_.c_str());
    }

    // Starts the daemon and waits until it has its host name.
    bool start() {
        // unshare execs sh, which execs ip, which execs the daemon: the pid is the daemon's.
        daemon_ = test::ChildProcess::start(
            {"unshare", "-m", "sh", "-c",
             "mount -t tmpfs tmpfs /run/avahi-daemon && exec ip netns exec " + namespace_ + " avahi-daemon -f " +
                 directory_ + "/avahi.conf --no-drop-root --no-chroot --no-rlimits"});
        for (int attempt = 0; daemon_ && attempt < 100; ++attempt) {
            const std::string reply = test::outputOf({"dbus-send", "--bus=" + busAddress_, "--print-reply",
                                                      "--dest=org.freedesktop.Avahi", "/",
                                                      "org.freedesktop.Avahi.Server.GetState"},
                                                     std::chrono::seconds(2));
            if (reply.find("int32 2") != std::string::npos)
                return true;
            ::usleep(100000);
        }
        return false;
    }

    void stop() {
        if (daemon_)
            daemon_->stop();
        daemon_.reset();
    }

private:
    std::string busAddress_;
    std::string namespace_;
    std::string directory_;
    std::optional<test::ChildProcess> daemon_;
};

int announcementSurvivesADaemonRestart() {
    std::optional<test::ChildProcess> bus = test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::optional<std::string> address = bus ? bus->readLine(std::chrono::seconds(5)) : std::nullopt;
    if (!address)
        return fail("the private message bus did not start");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);

    PrivateAvahi avahi(*address);
    asio::io_context io;
    StatusLog log;
    AvahiServiceAdvertiser advertiser(posterFor(io.get_executor()));
    const std::string name = "skarvo-restart";
    advertiser.publish({name, kType, 42001, {{"id", "restart"}}},
                       [&](const AdvertisementStatus& status) { log.statuses.push_back(status); });

    // Published before the daemon runs: reported as failed, then announced once it is there.
    if (!test::runUntil(io, [&] { return log.lastIs(AdvertisementStatus::Kind::Failed); }, std::chrono::seconds(5)))
        return fail("no failure while the daemon was absent; last: " + log.lastText());
    if (!avahi.start())
        return fail("the private avahi-daemon did not start");
    if (!test::runUntil(io, [&] { return log.lastIs(AdvertisementStatus::Kind::Advertised); }))
        return fail("not announced once the daemon ran; last: " + log.lastText());

    avahi.stop();
    if (!test::runUntil(io, [&] { return log.lastIs(AdvertisementStatus::Kind::Failed); }))
        return fail("the daemon's end was not reported; last: " + log.lastText());
    if (log.lastText().find("not running") == std::string::npos)
        return fail("unexpected reason: " + log.lastText());

    if (!avahi.start())
        return fail("the private avahi-daemon did not start again");
    if (!test::runUntil(io, [&] { return log.lastIs(AdvertisementStatus::Kind::Advertised); }))
        return fail("not announced again after the restart; last: " + log.lastText());
    if (log.lastText() != "announced " + name)
        return fail("announced under another name: " + log.lastText());
    return 0;
}

int missingBusIsReportedAsAFailure() {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/skarvo-bus", 1);
    asio::io_context io;
    StatusLog log;
    AvahiServiceAdvertiser advertiser(posterFor(io.get_executor()));
    advertiser.publish({"skarvo-nobus", kType, 42002, {{"id", "x"}}},
                       [&](const AdvertisementStatus& status) { log.statuses.push_back(status); });
    if (!test::runUntil(io, [&] { return log.lastIs(AdvertisementStatus::Kind::Failed); }, std::chrono::seconds(5)))
        return fail("no failure reported without a bus; last: " + log.lastText());
    // It keeps retrying quietly: the same failure is not reported again and again.
    const std::size_t reports = log.statuses.size();
    test::runFor(io, std::chrono::milliseconds(2500));
    if (log.statuses.size() != reports)
        return fail("the same failure was reported again");
    return 0;
}

TEST(AvahiDaemonRestart, AnnouncementFollowsTheDaemonAwayAndBack) {
    if (!canRunPrivateDaemons())
        GTEST_SKIP() << "needs root, avahi-daemon, dbus-daemon, unshare and ip to run a private daemon";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(announcementSurvivesADaemonRestart()), ::testing::ExitedWithCode(0), "");
}

TEST(AvahiDaemonRestart, NoBusIsReportedOnceAsAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(missingBusIsReportedAsAFailure()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace skarvo
