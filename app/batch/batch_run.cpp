#include "app/batch/batch_run.h"
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include "core/effect_command.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/tweeny.h"
#include "files/file_failure.h"
#include "files/jpeg_reader.h"
#include "files/open_save.h"
#include "platform/file_handles.h"
#include "platform/replace_file.h"
#include "platform/text.h"
#include "shell/facetoy.h"
#include "shell/stylus.h"

namespace {

// The system's word for an error, in brackets after a reason; nothing when there is none.
std::string systemReason(int systemError) {
    return systemError != 0 ? std::string(" (") + std::strerror(systemError) + ")" : "";
}

// Why a file that exists could not be opened for reading: only regular files are pictures.
std::string whyNotOpened(const std::string& input, int systemError) {
    struct stat info {};
    if (stat(input.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        const char* kind = S_ISFIFO(info.st_mode) ? "a FIFO" : S_ISSOCK(info.st_mode) ? "a socket" : "a device";
        return std::string("cannot be opened (") + kind + ", not a regular file)";
    }
    return "cannot be opened" + systemReason(systemError);
}

// Standard input, read whole, goes the way of a file's bytes.
bool openStandardInput(std::string& error) {
    std::vector<BYTE> bytes;
    char buffer[65536];
    ssize_t count;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = "standard input: cannot be read" + systemReason(errno);
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (!readPictureBytes(std::move(bytes))) {
        error = std::string("standard input: ") + fileFailureReason();
        return false;
    }
    return true;
}

bool saveToStandardOutput(const BatchOptions& options, std::string& error) {
    errno = 0;
    HANDLE out = openStandardOutput();
    bool written = out != INVALID_HANDLE_VALUE && writePictureHandle(out, options.format == "jpeg");
    int systemError = errno;
    bool closed = out != INVALID_HANDLE_VALUE && CloseHandle(out);
    if (written && closed) return true;
    error = "standard output: cannot be written" + systemReason(systemError);
    return false;
}

}  // namespace

bool openInput(const std::string& input, std::string& error) {
    if (input == STANDARD_STREAM) {
        if (!openStandardInput(error)) return false;
    } else {
        std::wstring name = fromUtf8(input);
        PictureKind kind = NOT_A_PICTURE;
        errno = 0;
        if (!pictureKindOfFile(name.c_str(), kind)) {
            error = input + ": " + whyNotOpened(input, errno);
            return false;
        }
        if (!readPictureFile(name.c_str(), kind)) {
            error = input + ": " + fileFailureReason();
            return false;
        }
    }
    pictureLoaded = 1;
    return true;
}

bool saveOutput(const std::string& output, bool jpeg, std::string& error) {
    SaveResult result = savePictureFile(fromUtf8(output).c_str(), jpeg);
    if (result == SAVE_UNCONFIRMED) std::fprintf(stderr, "zenvari-batch: warning: %s: %s\n", output.c_str(), fileFailureReason());
    if (result == SAVE_DONE || result == SAVE_UNCONFIRMED) return true;
    error = output + ": " + fileFailureReason();
    return false;
}

bool makeOutputFolder(const std::string& folder, std::string& error) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string part = folder.substr(0, end);
        struct stat info {};
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && (errno != EEXIST || stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            int systemError = errno == EEXIST ? ENOTDIR : errno;
            error = folder + ": the folder cannot be made (" + (part == folder ? "" : part + ": ") + std::strerror(systemError) + ")";
            return false;
        }
        if (end == std::string::npos) return true;
    }
}

namespace {

// The picture work of the program's own command for the effect, through the same routine (the
// opened picture is already in all three buffers for "none"); then the quarter turns, which
// start from the result. Tweeny keeps its own result (the first picture) and leaves its last
// frame in shownPicture.
bool changePicture(const BatchOptions& options, std::string& error) {
    if (effectIs(options, EffectKind::Fade) && !playBatchTweeny(options, error)) return false;
    if (effectIs(options, EffectKind::Pattern)) runEffect(options.effect->effect);
    if (effectIs(options, EffectKind::Pinch)) pinchPicture(options.tapX, options.tapY);
    if (effectIs(options, EffectKind::MakeUp)) burnInSticker(options.sticker, options.stickerSize, options.tapX, options.tapY);
    turnState = unsigned(options.turn % 4);
    if (turnState != 0) turnPicture(turnState);
    return true;
}

// ---- No output on an input -----------------------------------------------------------------

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The input that writing `path` would overwrite, or null. Files are compared themselves (device
// and inode, following symbolic links), so another spelling of a path, a symbolic link and a hard
// link all count. A path that does not exist yet is no input.
const std::string* inputAt(const std::string& path, const std::vector<std::string>& inputs,
                           const std::vector<struct stat>& inputFiles) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return nullptr;
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (inputFiles[k].st_nlink != 0 && sameFile(info, inputFiles[k])) return &inputs[k];
    }
    return nullptr;
}

// Refuses, before any work, a run in which an output would land on an input.
bool outputsMissInputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    std::vector<struct stat> inputFiles(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        // An input that is not there (or standard input) is left with no links: it matches nothing.
        if (inputs[k] == STANDARD_STREAM || stat(inputs[k].c_str(), &inputFiles[k]) != 0) inputFiles[k] = {};
    }
    for (const std::string& output : outputs) {
        if (output == STANDARD_STREAM) continue;
        if (const std::string* input = inputAt(output, inputs, inputFiles)) {
            std::fprintf(stderr, "zenvari-batch: %s: writing it would overwrite the input %s; nothing was done\n",
                         output.c_str(), input->c_str());
            return false;
        }
    }
    return true;
}

// Every file the run reads: the inputs and Tweeny's second picture.
std::vector<std::string> filesRead(const BatchOptions& options) {
    std::vector<std::string> read = options.inputs;
    if (!options.second.empty()) read.push_back(options.second);
    return read;
}

// ---- Many files ----------------------------------------------------------------------------

// The progress line, kept on one line of the terminal; errors are printed above it.
struct Progress {
    bool shown;
    size_t done;
    size_t failed;
    size_t total;
};

void showProgress(const Progress& progress) {
    if (!progress.shown) return;
    std::fprintf(stderr, "\r\033[Kzenvari-batch: %zu of %zu pictures", progress.done + progress.failed, progress.total);
    std::fflush(stderr);
}

void reportError(const Progress& progress, const std::string& error) {
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
    showProgress(progress);
}

void countFile(Progress& progress, bool converted, const std::string& error) {
    if (converted) {
        ++progress.done;
        showProgress(progress);
    } else {
        ++progress.failed;
        reportError(progress, error);
    }
}

bool checkOutputs(const BatchOptions& options, std::vector<std::string>& outputs) {
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
        std::string output = options.outDir + "/" + ownName(input.c_str());
        if (!seen.insert(output).second) {
            std::fprintf(stderr, "zenvari-batch: two inputs would both be saved as %s\n", output.c_str());
            return false;
        }
        outputs.push_back(output);
    }
    return true;
}

// ---- Stopping on a signal ------------------------------------------------------------------

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Installs `handler` for the signals that stop a run; a signal ignored when the tool started
// (a run in the background of a shell without job control) stays ignored.
void catchStopSignals(void (*handler)(int)) {
    for (int signal : STOP_SIGNALS) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// Ends the process by `signal` itself, so that its parent (a shell: 128 + the number) sees why.
[[noreturn]] void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// A process that writes files itself: a signal removes the file being written and ends it.
void removeTemporaryAndEnd(int signal) {
    removeTemporaryInProgress();
    endBySignal(signal);
}

// The scheduler only notes the signal (and wakes its poll); it stops the run in its own time.
volatile sig_atomic_t stopSignal = 0;
int wakeUp[2] = {-1, -1};

void noteStopSignal(int signal) {
    int saved = errno;
    stopSignal = signal;
    if (wakeUp[1] >= 0) {
        ssize_t written = write(wakeUp[1], "s", 1);
        (void)written;
    }
    errno = saved;
}

// ---- Worker processes ----------------------------------------------------------------------
//
// The scheduler hands out files one at a time: each worker gets the number of a file ("k\n"),
// converts it and answers "D0" or "D1reason"; before that, "T..." for the temporary it writes,
// so that the scheduler can remove it should the worker end before the answer. Answers end with
// a zero byte, since names may hold any other byte.

// A test hook: a worker stops itself (SIGSTOP) once the temporary for this input exists, so that
// a test can end it at exactly that point.
const char* const STOP_AT_VARIABLE = "ZENVARI_BATCH_STOP_AT";

int workerSocket = -1;
bool stopAtThisFile = false;

bool sendAll(int socket, const std::string& record) {
    size_t sent = 0;
    while (sent < record.size()) {
        ssize_t count = send(socket, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += size_t(count);
    }
    return true;
}

// "Tdevice inode name": the file itself is named too, so that the scheduler can tell whether it
// became the output before the worker ended.
void reportTemporary(const char* name) {
    struct stat info {};
    stat(name, &info);
    sendAll(workerSocket, "T" + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + name + '\0');
    if (stopAtThisFile) raise(SIGSTOP);
}

// The next file number from the scheduler; false when it has no more (or is gone).
bool nextFileNumber(int socket, size_t& k) {
    std::string line;
    char c;
    for (;;) {
        ssize_t count = read(socket, &c, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        if (c == '\n') break;
        line += c;
    }
    k = std::strtoul(line.c_str(), nullptr, 10);
    return true;
}

[[noreturn]] void runWorker(const BatchOptions& options, const std::vector<std::string>& outputs, int socket) {
    workerSocket = socket;
    setTemporaryListener(reportTemporary);
    const char* stopAt = std::getenv(STOP_AT_VARIABLE);
    size_t k;
    while (nextFileNumber(socket, k) && k < outputs.size()) {
        stopAtThisFile = stopAt != nullptr && options.inputs[k] == stopAt;
        std::string error;
        bool converted = convertPicture(options, options.inputs[k], outputs[k], error);
        for (char& c : error) c = c == '\0' ? '?' : c;
        if (!sendAll(socket, converted ? std::string("D0") + '\0' : "D1" + error + '\0')) break;
    }
    _exit(0);
}

struct Worker {
    pid_t pid = -1;
    int socket = -1;
    long file = -1;          // the file it holds, -1 for none
    std::string temporary;   // the temporary it reported for that file
    dev_t device = 0;        // and that temporary's own identity
    ino_t inode = 0;
    std::string received;    // an answer not yet whole
};

bool isFile(const std::string& name, dev_t device, ino_t inode) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// After a worker has ended holding a file: whether its temporary had already become the output
// (the worker ended between the rename and its answer). If not, its temporary is removed: the
// very file it made, not whatever may have taken the name since.
bool heldFileFinished(const Worker& worker, const std::string& output) {
    if (worker.temporary.empty()) return false;
    if (isFile(output, worker.device, worker.inode)) return true;
    if (isFile(worker.temporary, worker.device, worker.inode)) unlink(worker.temporary.c_str());
    return false;
}

// How a worker process ended, in words.
std::string workerEnd(int status) {
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        return "was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// The many-file run: the workers, the files they hold and the next file to hand out.
struct ManyRun {
    const BatchOptions& options;
    const std::vector<std::string>& outputs;
    Progress& progress;
    std::vector<Worker> workers;
    size_t next = 0;
};

bool holdsFiles(const ManyRun& run) {
    return std::any_of(run.workers.begin(), run.workers.end(), [](const Worker& w) { return w.file >= 0; });
}

// Gives the worker the next file, if any is left and the run goes on.
void handOut(ManyRun& run, Worker& worker) {
    if (run.next >= run.outputs.size() || stopSignal) return;
    worker.file = long(run.next++);
    worker.temporary.clear();
    // A worker already gone does not take it: its end is seen by the next poll.
    sendAll(worker.socket, std::to_string(worker.file) + "\n");
}

// A worker that cannot be started (socketpair or fork failed) is simply one fewer.
void startWorker(ManyRun& run) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    std::fflush(nullptr);
    // A stop signal waits until the worker has its own handlers: it then ends the worker.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : STOP_SIGNALS) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &before);
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        for (const Worker& other : run.workers) close(other.socket);
        close(wakeUp[0]);
        close(wakeUp[1]);
        catchStopSignals(removeTemporaryAndEnd);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        runWorker(run.options, run.outputs, ends[1]);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return;
    }
    Worker worker;
    worker.pid = pid;
    worker.socket = ends[0];
    run.workers.push_back(worker);
    handOut(run, run.workers.back());
}

// False once the worker has gone (its socket reports the end).
bool readAnswers(ManyRun& run, Worker& worker) {
    char buffer[4096];
    ssize_t count = read(worker.socket, buffer, sizeof buffer);
    if (count < 0) return errno == EINTR || errno == EAGAIN;
    if (count == 0) return false;
    worker.received.append(buffer, size_t(count));
    size_t end;
    while ((end = worker.received.find('\0')) != std::string::npos) {
        std::string answer = worker.received.substr(0, end);
        worker.received.erase(0, end + 1);
        if (answer[0] == 'T') {
            char* end = nullptr;
            worker.device = dev_t(std::strtoull(answer.c_str() + 1, &end, 10));
            worker.inode = ino_t(std::strtoull(end, &end, 10));
            worker.temporary = *end == ' ' ? end + 1 : "";
        }
        if (answer[0] != 'D' || worker.file < 0) continue;
        countFile(run.progress, answer.compare(1, 1, "0") == 0, answer.substr(std::min<size_t>(2, answer.size())));
        worker.file = -1;
        handOut(run, worker);
    }
    return true;
}

// A worker has gone: the file it held fails with the reason, its temporary is removed, and a new
// worker takes its place while files are left.
void endWorker(ManyRun& run, size_t w) {
    Worker worker = run.workers[w];
    run.workers.erase(run.workers.begin() + long(w));
    close(worker.socket);
    int status = 0;
    bool reaped = waitpid(worker.pid, &status, 0) == worker.pid;
    if (worker.file < 0) return;
    if (heldFileFinished(worker, run.outputs[size_t(worker.file)])) {
        countFile(run.progress, true, "");
    } else if (!stopSignal) {
        std::string why = reaped ? workerEnd(status) : "ended";
        countFile(run.progress, false, run.options.inputs[size_t(worker.file)] + ": not converted: its worker process " + why);
    }
    if (!stopSignal && run.next < run.outputs.size()) startWorker(run);
}

void waitForAnswers(ManyRun& run) {
    std::vector<pollfd> watched = {{wakeUp[0], POLLIN, 0}};
    for (const Worker& worker : run.workers) watched.push_back({worker.socket, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) return;  // a signal: the caller looks at it
    if (watched[0].revents) {
        char drained[16];
        ssize_t count = read(wakeUp[0], drained, sizeof drained);
        (void)count;
    }
    // From the last, so that removing a worker leaves the others' places as they were.
    for (size_t w = run.workers.size(); w-- > 0;) {
        if (watched[w + 1].revents && !readAnswers(run, run.workers[w])) endWorker(run, w);
    }
}

// Converts a file in this process, for a run that has no worker.
void convertHere(ManyRun& run) {
    size_t k = run.next++;
    std::string error;
    bool converted = convertPicture(run.options, run.options.inputs[k], run.outputs[k], error);
    countFile(run.progress, converted, error);
}

// Every worker ends: one that holds nothing when it finds the run's end of its socket closed; on
// a stop signal at once, removing the temporary it writes (a stopped worker is continued to let
// it). The answers it sent before are still counted, and so is a file it finished unanswered.
void stopWorkers(ManyRun& run) {
    for (Worker& worker : run.workers) {
        shutdown(worker.socket, SHUT_WR);
        if (stopSignal) {
            kill(worker.pid, SIGTERM);
            kill(worker.pid, SIGCONT);
        }
    }
    for (Worker& worker : run.workers) {
        while (readAnswers(run, worker)) {
        }
        close(worker.socket);
        int status = 0;
        waitpid(worker.pid, &status, 0);
        if (worker.file >= 0 && heldFileFinished(worker, run.outputs[size_t(worker.file)])) {
            countFile(run.progress, true, "");
            worker.file = -1;
        }
    }
}

// Converts every file with up to `wanted` workers; returns how many files a stop signal left
// unconverted.
size_t convertWithWorkers(ManyRun& run, size_t wanted) {
    for (size_t w = 0; w < wanted; ++w) startWorker(run);
    while (!stopSignal && (run.next < run.outputs.size() || holdsFiles(run))) {
        // No worker could be started: the files are not lost for that.
        if (run.workers.empty()) convertHere(run);
        else waitForAnswers(run);
    }
    stopWorkers(run);
    size_t unconverted = run.outputs.size() - run.next;
    for (const Worker& worker : run.workers) unconverted += worker.file >= 0;
    run.workers.clear();
    return unconverted;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool convertPicture(const BatchOptions& options, const std::string& input, const std::string& output,
                    std::string& error) {
    honourExifOrientation = options.keepOrientation ? 0 : 1;
    if (!openInput(input, error)) return false;
    if (!changePicture(options, error)) return false;
    return output == STANDARD_STREAM ? saveToStandardOutput(options, error)
                                     : saveOutput(output, outputIsJpeg(options, output), error);
}

int convertOne(const BatchOptions& options) {
    std::vector<std::string> outputs = {options.output};
    for (int frame = 0; !options.frames.empty() && frame < TWEENY_FRAMES; ++frame) {
        outputs.push_back(tweenyFrameName(options.frames, frame));
    }
    if (!outputsMissInputs(filesRead(options), outputs)) return 2;
    std::string error;
    if (!options.frames.empty() && !makeOutputFolder(options.frames, error)) {
        std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
        return 1;
    }
    catchStopSignals(removeTemporaryAndEnd);
    if (convertPicture(options, options.inputs[0], options.output, error)) return 0;
    std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
    return 1;
}

int convertMany(const BatchOptions& options) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> outputs;
    if (!checkOutputs(options, outputs) || !outputsMissInputs(filesRead(options), outputs)) return 2;
    std::string error;
    if (!makeOutputFolder(options.outDir, error)) {
        std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
        return 1;
    }
    if (pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) wakeUp[0] = wakeUp[1] = -1;
    catchStopSignals(noteStopSignal);
    Progress progress{isatty(STDERR_FILENO) == 1, 0, 0, outputs.size()};
    showProgress(progress);
    ManyRun run{options, outputs, progress, {}, 0};
    size_t unconverted = convertWithWorkers(run, std::min(size_t(options.jobs), outputs.size()));
    // The progress line gives way to the summary.
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    if (stopSignal) {
        std::fprintf(stderr, "zenvari-batch: %zu done, %zu failed, %zu not converted (interrupted), %.1f seconds\n",
                     progress.done, progress.failed, unconverted, secondsSince(start));
        std::fflush(stderr);
        endBySignal(stopSignal);
    }
    if (progress.total > 1) {
        std::fprintf(stderr, "zenvari-batch: %zu done, %zu failed, %.1f seconds\n", progress.done, progress.failed,
                     secondsSince(start));
    }
    return progress.failed == 0 ? 0 : 1;
}
