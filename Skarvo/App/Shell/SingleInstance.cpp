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
#include <utility>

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

SingleInstance::SingleInstance(Role role) : role_(role) {}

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
    std::unique_ptr<SingleInstance> instance(new SingleInstance(Role::first));
    instance->claimLockFile();
    if (instance->role_ == Role::first && sessionHasBus() && QDBusConnection::sessionBus().isConnected()) {
        instance->serveOnBus();
    }
    return instance;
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

void SingleInstance::giveUp(std::string problem) {
    role_ = Role::undecided;
    problem_ = std::move(problem);
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
        lockDescriptor_ = -1;
    }
}

void SingleInstance::claimLockFile() {
    // Every start must meet at the same file, so the folder is the session's own and never a
    // stand-in: Qt would quietly pick another one for a runtime folder it finds unusable, where a
    // copy started with the right folder would not see this one's lock.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (folder.isEmpty()) {
        giveUp("no runtime folder ($XDG_RUNTIME_DIR) to hold the lock");
        return;
    }
    const std::string folderPath = folder.toStdString();
    struct stat folderStatus {};
    if (::stat(folderPath.c_str(), &folderStatus) != 0) {
        giveUp("the runtime folder " + folderPath + " cannot be used: " + std::strerror(errno));
        return;
    }
    // Another user who can write there could hold or replace the lock.
    if (!S_ISDIR(folderStatus.st_mode) || folderStatus.st_uid != ::geteuid() || (folderStatus.st_mode & 022) != 0) {
        giveUp("the runtime folder " + folderPath + " is not a folder of this user's alone");
        return;
    }
    const std::string lockPath = folderPath + "/" + kBusName + ".lock";
    socketPath_ = folder + QStringLiteral("/") + QLatin1String(kBusName) + QStringLiteral(".socket");
    // O_NONBLOCK: a pipe put at the path must not hold the start in open().
    lockDescriptor_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lockDescriptor_ < 0) {
        const int error = errno;
        struct stat pathStatus {};
        const bool isLink = ::lstat(lockPath.c_str(), &pathStatus) == 0 && S_ISLNK(pathStatus.st_mode);
        giveUp("cannot open the lock file " + lockPath + ": " + (isLink ? std::string("it is a symbolic link") : std::strerror(error)));
        return;
    }
    struct stat lockStatus {};
    if (::fstat(lockDescriptor_, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode) || lockStatus.st_uid != ::geteuid()) {
        giveUp("the lock file " + lockPath + " is not a regular file of this user's");
        return;
    }
    if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            role_ = Role::second;
            return;
        }
        giveUp("cannot lock " + lockPath + ": " + std::strerror(error));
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
    return askOnSocket();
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
