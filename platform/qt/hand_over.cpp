#include "platform/qt/hand_over.h"
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include "platform/host.h"

namespace {

// A hand-over is the photo's name as a byte array (Qt's stream format: length, then bytes); the
// running copy answers one byte once it has taken it.
constexpr char TAKEN = 1;
// The running copy answers from its event loop; a long effect can keep it busy for a while.
constexpr int ANSWER_WAIT_MS = 5000;

}  // namespace

QString handOverSocketPath() { return QString::fromStdString(platformRuntimePath("zenvari.socket")); }

bool handToRunningCopy(const QByteArray& photo) {
    QLocalSocket socket;
    socket.connectToServer(handOverSocketPath());
    if (!socket.waitForConnected(ANSWER_WAIT_MS)) return false;
    // The running copy may work in another folder: a relative name is made whole here.
    QByteArray name = photo.isEmpty() ? photo : QFile::encodeName(QFileInfo(QFile::decodeName(photo)).absoluteFilePath());
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << name;
    socket.write(message);
    if (!socket.waitForBytesWritten(ANSWER_WAIT_MS)) return false;
    return socket.waitForReadyRead(ANSWER_WAIT_MS) && socket.read(1) == QByteArray(1, TAKEN);
}

HandOverListener::HandOverListener(std::function<void(const QByteArray&)> onHandOver)
    : server_(new QLocalServer(this)), onHandOver_(std::move(onHandOver)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_, &QLocalServer::newConnection, this, [this] { takeConnection(); });
}

bool HandOverListener::listen() {
    if (server_->isListening()) return true;
    if (server_->listen(handOverSocketPath())) return true;
    // Only the copy holding the instance lock comes here: a socket file found is one left behind.
    QLocalServer::removeServer(handOverSocketPath());
    return server_->listen(handOverSocketPath());
}

bool HandOverListener::isListening() const { return server_->isListening(); }

void HandOverListener::takeConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QByteArray photo;
            stream >> photo;
            if (!stream.commitTransaction()) return;  // the rest is still on its way
            socket->write(QByteArray(1, TAKEN));
            socket->flush();
            socket->disconnectFromServer();
            onHandOver_(photo);
        });
    }
}
