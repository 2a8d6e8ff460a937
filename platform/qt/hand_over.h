// One copy of the program runs at a time. A second start does not open a window: it hands the
// photo it was given (if any) to the running copy over a local socket in the user's runtime
// folder, asks it to come to the front, and ends.
#pragma once
#include <functional>
#include <QByteArray>
#include <QObject>

class QLocalServer;

// The socket's path; only the copy that holds the instance lock listens there.
QString handOverSocketPath();

// The second start's end: hands `photo` (a file name as the system gives it, may be empty) to
// the running copy. True when a running copy took it; false when none listens (not running, or a
// socket file left behind by a copy that ended without removing it).
bool handToRunningCopy(const QByteArray& photo);

// The running copy's end: `onHandOver` gets each photo handed over (empty: only come to the front).
class HandOverListener : public QObject {
public:
    explicit HandOverListener(std::function<void(const QByteArray& photo)> onHandOver);
    // Starts listening, replacing a socket file left behind. False when the socket cannot be made.
    bool listen();
    bool isListening() const;

private:
    QLocalServer* server_;
    std::function<void(const QByteArray&)> onHandOver_;
    void takeConnection();
};
