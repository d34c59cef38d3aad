// SingleInstance.hpp
//
// One copy of the application per user session. What guarantees it is a lock file in the user's
// runtime folder, which every start takes whether or not it sees a session bus: two starts that
// see the bus differently (one from a terminal with DBUS_SESSION_BUS_ADDRESS, one from a login
// item without) still meet at the same file. The first copy listens on a socket beside the lock
// and, where there is a session bus, also owns the name org.skarvo.Skarvo there; both only carry
// "show the panel". A later copy finds the lock taken, asks the first to show its panel (on the
// bus where it can, else on the socket) and ends before it builds anything (no listener, no
// advertisement, no file written). Anything in the way of that lock (a runtime folder another user
// could write to, a link, a folder or a pipe at the lock's path, a lock that fails) leaves it
// unknown whether another copy runs, and such a start ends rather than run unguarded. Lives on the
// GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QLocalServer;

namespace skarvo {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.skarvo.Skarvo")
public:
    // `undecided`: the lock could not be taken nor found held, so another copy may be running.
    enum class Role { first, second, undecided };

    static constexpr const char* kBusName = "org.skarvo.Skarvo";
    static constexpr const char* kObjectPath = "/org/skarvo/Skarvo";

    // Claims the session for this copy; call after the QCoreApplication exists. A first copy
    // serves "show the panel" requests from then on.
    static std::unique_ptr<SingleInstance> claim();
    ~SingleInstance() override;

    Role role() const { return role_; }
    // Why the role is `undecided`, in one line naming the path; empty otherwise.
    const std::string& problem() const { return problem_; }

    // A second copy: asks the first to show its panel; false when it did not answer.
    bool askFirstToShowPanel();

signals:
    // A later copy asked this one to show its panel.
    void showPanelRequested();

public slots:
    // The bus method a later copy calls.
    Q_SCRIPTABLE void ShowPanel();

private:
    explicit SingleInstance(Role role);
    // The bus name as a way in only: the lock already decided that this copy is the first.
    void serveOnBus();
    void claimLockFile();
    void giveUp(std::string problem);
    void listenBesideLock();
    bool askOnBus();
    bool askOnSocket();

    Role role_;
    std::string problem_;
    QString socketPath_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
    bool servesBus_ = false;
};

} // namespace skarvo
