// SingleInstance.cpp

#include "Skarvo/App/Shell/SingleInstance.hpp"

#include "HostKit/Platform/HostLog.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace skarvo {

namespace {

constexpr const char* kInstanceLogCategory = "app";
// A first copy that is still starting, or busy, answers within this; a later copy waits no longer.
constexpr int kAnswerWaitMillis = 2000;

// Whether the session has a bus to ask. libdbus, given no address, would try to start one of its
// own for the X display (autolaunch), which a desktop without a session bus does not want; so the
// bus is used only where the session names one or the user's runtime folder holds it.
bool sessionHasBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat status {};
    return !runtime.isEmpty() && ::stat((runtime + QStringLiteral("/bus")).toLocal8Bit().constData(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

} // namespace

SingleInstance::SingleInstance(Role role, Channel channel) : role_(role), channel_(channel) {}

SingleInstance::~SingleInstance() {
    if (servesBus_) {
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
        QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(kBusName));
    }
    if (server_ != nullptr) {
        server_->close();
    }
    // The lock goes with the descriptor; the file stays for the next copy, which locks it again.
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
    }
}

std::unique_ptr<SingleInstance> SingleInstance::claim() {
    const bool bus = sessionHasBus() && QDBusConnection::sessionBus().isConnected();
    std::unique_ptr<SingleInstance> instance(new SingleInstance(Role::first, Channel::lockFile));
    instance->claimLockFile();
    if (instance->channel_ == Channel::none) {
        // Without a lock the bus name is the next best guard, for the starts that see the bus.
        if (bus) {
            instance->channel_ = Channel::sessionBus;
            instance->claimBus();
        }
        return instance;
    }
    if (instance->role_ == Role::first && bus) {
        instance->serveOnBus();
    }
    return instance;
}

void SingleInstance::claimBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(kBusName);
    // The object is there before the name, so a later copy that sees the name can call it.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "cannot export " + std::string(kObjectPath) + " on the session bus: " +
                           bus.lastError().message().toStdString());
    }
    QDBusConnectionInterface* names = bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        names->registerService(name, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        servesBus_ = true;
        return;
    }
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    if (reply.isValid()) {
        role_ = Role::second;
        return;
    }
    HostLog::write(LogLevel::error, kInstanceLogCategory,
                   "cannot own " + name.toStdString() + " on the session bus (" + reply.error().message().toStdString() +
                       "); another copy cannot be told apart");
    channel_ = Channel::none;
}

void SingleInstance::serveOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(kBusName);
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "cannot export " + std::string(kObjectPath) + " on the session bus: " +
                           bus.lastError().message().toStdString() + "; a later copy asks on the socket instead");
        return;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        servesBus_ = true;
        return;
    }
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    // This copy holds the lock, so it is the only host; whoever holds the name is not one.
    HostLog::write(LogLevel::error, kInstanceLogCategory,
                   "cannot own " + name.toStdString() + " on the session bus (" +
                       (reply.isValid() ? std::string("another program holds it") : reply.error().message().toStdString()) +
                       "); a later copy asks on the socket instead");
}

void SingleInstance::claimLockFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "no session bus and no runtime folder ($XDG_RUNTIME_DIR); another copy cannot be told apart");
        channel_ = Channel::none;
        return;
    }
    const std::string lockPath = (folder + QStringLiteral("/") + QLatin1String(kBusName) + QStringLiteral(".lock")).toStdString();
    socketPath_ = folder + QStringLiteral("/") + QLatin1String(kBusName) + QStringLiteral(".socket");
    lockDescriptor_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockDescriptor_ < 0) {
        const int error = errno;
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "cannot open the lock file " + lockPath + ": " + std::strerror(error) +
                           "; another copy cannot be told apart");
        channel_ = Channel::none;
        return;
    }
    if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            role_ = Role::second;
            return;
        }
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "cannot lock " + lockPath + ": " + std::strerror(error) + "; another copy cannot be told apart");
        channel_ = Channel::none;
        return;
    }
    listenBesideLock();
}

void SingleInstance::listenBesideLock() {
    // Holding the lock, this copy is the only one that may replace a socket an ended copy left.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        HostLog::write(LogLevel::error, kInstanceLogCategory,
                       "cannot listen on " + socketPath_.toStdString() + ": " + server_->errorString().toStdString() +
                           "; a later copy cannot ask for the panel");
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // The request is the connection itself; what it carries is not read.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit showPanelRequested();
        }
    });
}

bool SingleInstance::askFirstToShowPanel() {
    // The first copy may not see the bus this copy sees; then only the socket reaches it.
    if (askOnBus()) {
        return true;
    }
    return channel_ == Channel::lockFile && askOnSocket();
}

bool SingleInstance::askOnBus() {
    if (!sessionHasBus()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName));
    if (!owned.isValid() || !owned.value()) {
        return false;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath),
                                                             QString::fromLatin1(kBusName), QStringLiteral("ShowPanel"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerWaitMillis);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::askOnSocket() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kAnswerWaitMillis)) {
        return false;
    }
    socket.write("show\n");
    socket.waitForBytesWritten(kAnswerWaitMillis);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::ShowPanel() { emit showPanelRequested(); }

} // namespace skarvo
