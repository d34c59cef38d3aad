// SingleInstance.hpp
//
// One copy of the application per user session, as desktop programs on Linux do: the first copy
// owns the name org.skarvo.Skarvo on the session bus, or, where there is no session bus, holds a
// lock file in the user's runtime folder and listens on a socket beside it. A later copy finds
// the name or the lock taken, asks the first to show its panel and ends before it builds anything
// (no listener, no advertisement, no file written). Lives on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace skarvo {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.skarvo.Skarvo")
public:
    enum class Role { first, second };
    // How the copies of this session find each other; `none` when neither the bus nor the lock
    // file could be used, and this copy runs unguarded.
    enum class Channel { sessionBus, lockFile, none };

    static constexpr const char* kBusName = "org.skarvo.Skarvo";
    static constexpr const char* kObjectPath = "/org/skarvo/Skarvo";

    // Claims the session for this copy; call after the QCoreApplication exists. A first copy
    // serves "show the panel" requests from then on. Never fails: without bus and lock file it
    // says why in the log and runs as the first.
    static std::unique_ptr<SingleInstance> claim();
    ~SingleInstance() override;

    Role role() const { return role_; }
    Channel channel() const { return channel_; }

    // A second copy: asks the first to show its panel; false when it did not answer.
    bool askFirstToShowPanel();

signals:
    // A later copy asked this one to show its panel.
    void showPanelRequested();

public slots:
    // The bus method a later copy calls.
    Q_SCRIPTABLE void ShowPanel();

private:
    SingleInstance(Role role, Channel channel);
    void claimBus();
    void claimLockFile();
    void listenBesideLock();

    Role role_;
    Channel channel_;
    QString socketPath_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace skarvo
