#include "platform/qt/hand_over.h"
#include <cstdio>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include "platform/host.h"

namespace {

constexpr char TAKEN = 1;
constexpr int LENGTH_BYTES = 4;
// The running copy answers from its event loop; a long effect can keep it busy for a while.
constexpr int ANSWER_WAIT_MS = 5000;
// How often a start looks again for the socket of a copy that is starting.
constexpr int RETRY_MS = 20;

QByteArray lengthBytes(quint32 length) {
    QByteArray bytes(LENGTH_BYTES, 0);
    for (int i = 0; i < LENGTH_BYTES; ++i) bytes[i] = char(length >> (8 * (LENGTH_BYTES - 1 - i)));
    return bytes;
}

quint32 lengthOf(const QByteArray& bytes) {
    quint32 length = 0;
    for (int i = 0; i < LENGTH_BYTES; ++i) length = (length << 8) | quint8(bytes[i]);
    return length;
}

// The name the running copy gets: a relative name made whole here, since the running copy may
// work in another folder; one too long to hand over becomes no name.
QByteArray nameToHandOver(const QByteArray& photo) {
    if (photo.isEmpty()) return photo;
    QByteArray name = QFile::encodeName(QFileInfo(QFile::decodeName(photo)).absoluteFilePath());
    if (name.size() <= HAND_OVER_NAME_LIMIT) return name;
    std::fprintf(stderr, "zenvari: %s: File name too long\n", photo.constData());
    return {};
}

}  // namespace

QString handOverSocketPath() { return QString::fromStdString(platformRuntimePath("zenvari.socket")); }

HandOver handToRunningCopy(const QByteArray& photo) {
    QString path = handOverSocketPath();
    if (path.isEmpty()) return HandOver::NobodyListens;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ANSWER_WAIT_MS)) return HandOver::NobodyListens;
    QByteArray name = nameToHandOver(photo);
    socket.write(lengthBytes(quint32(name.size())) + name);
    if (!socket.waitForBytesWritten(ANSWER_WAIT_MS)) return HandOver::Unanswered;
    bool taken = socket.waitForReadyRead(ANSWER_WAIT_MS) && socket.read(1) == QByteArray(1, TAKEN);
    return taken ? HandOver::Taken : HandOver::Unanswered;
}

bool becomeRunningCopy(const QByteArray& photo, const std::wstring& className, int waitMs) {
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (handToRunningCopy(photo) != HandOver::NobodyListens) return false;
        if (platformTakeInstanceLock(className)) return true;
        // Another copy holds the lock but does not listen yet: it is starting.
        if (deadline.hasExpired()) return false;
        QThread::msleep(RETRY_MS);
    }
}

HandOverListener::HandOverListener(std::function<void(const QByteArray&)> onHandOver, int timeLimitMs)
    : server_(new QLocalServer(this)), onHandOver_(std::move(onHandOver)), timeLimitMs_(timeLimitMs) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_, &QLocalServer::newConnection, this, [this] { takeConnection(); });
}

bool HandOverListener::listen() {
    if (server_->isListening()) return true;
    QString path = handOverSocketPath();
    if (path.isEmpty()) return false;
    if (server_->listen(path)) return true;
    // Only the copy holding the instance lock comes here: a socket file found is one left behind.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

bool HandOverListener::isListening() const { return server_->isListening(); }

void HandOverListener::takeConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that does not bring its whole message in time is dropped.
        QTimer::singleShot(timeLimitMs_, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // What has arrived so far; read once, never again.
        auto* message = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [message] { delete message; });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, message] { readMessage(socket, *message); });
        if (socket->bytesAvailable() > 0) readMessage(socket, *message);
    }
}

void HandOverListener::readMessage(QLocalSocket* socket, QByteArray& message) {
    qint64 wanted = LENGTH_BYTES - message.size();
    if (wanted > 0) {
        message += socket->read(wanted);
        if (message.size() < LENGTH_BYTES) return;
    }
    quint32 length = lengthOf(message);
    if (length > quint32(HAND_OVER_NAME_LIMIT)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    message += socket->read(LENGTH_BYTES + qint64(length) - message.size());
    if (message.size() < LENGTH_BYTES + qint64(length)) return;
    QByteArray photo = message.mid(LENGTH_BYTES);
    message.clear();
    QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
    socket->write(QByteArray(1, TAKEN));
    socket->flush();
    socket->disconnectFromServer();
    onHandOver_(photo);
}
