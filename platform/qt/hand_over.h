// One copy of the program runs at a time. A second start does not open a window: it hands the
// photo it was given (if any) to the running copy over a local socket in the user's runtime
// folder, asks it to come to the front, and ends.
//
// The message is the photo's name: its length in 4 bytes (most significant first), then its
// bytes; the running copy answers one byte once it has taken it. A name longer than
// HAND_OVER_NAME_LIMIT is refused, and a connection that has not brought its whole message
// within the listener's time limit is closed.
#pragma once
#include <functional>
#include <QByteArray>
#include <QObject>

class QLocalServer;
class QLocalSocket;

// The longest name handed over: the system's own limit for a path.
constexpr int HAND_OVER_NAME_LIMIT = 4096;
// How long a connection may take to bring its message.
constexpr int HAND_OVER_TIME_LIMIT_MS = 3000;

// The socket's path; only the copy that holds the instance lock listens there.
QString handOverSocketPath();

enum class HandOver {
    NobodyListens,  // no copy running, or a socket file left behind by one that ended
    Taken,          // the running copy answered: it has the photo
    Unanswered,     // sent, but the running copy (busy) has not answered yet; it reads it later
};

// The second start's end: hands `photo` (a file name as the system gives it, may be empty) to
// the running copy. A name too long to hand over is not sent; the running copy is only asked
// to come to the front.
HandOver handToRunningCopy(const QByteArray& photo);

// The start of the desktop program: hands `photo` to the running copy, or takes the instance
// lock of `className` when no copy runs. A copy that holds the lock but does not listen yet (it
// is starting) is waited for, up to `waitMs`. True when this process is now the running copy.
bool becomeRunningCopy(const QByteArray& photo, const std::wstring& className, int waitMs = 10000);

// The running copy's end: `onHandOver` gets each photo handed over (empty: only come to the front).
class HandOverListener : public QObject {
public:
    explicit HandOverListener(std::function<void(const QByteArray& photo)> onHandOver,
                              int timeLimitMs = HAND_OVER_TIME_LIMIT_MS);
    // Starts listening, replacing a socket file left behind. False when the socket cannot be made.
    bool listen();
    bool isListening() const;

private:
    QLocalServer* server_;
    std::function<void(const QByteArray&)> onHandOver_;
    int timeLimitMs_;
    void takeConnection();
    void readMessage(QLocalSocket* socket, QByteArray& message);
};
