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
#include <deque>
#include <new>
#include <set>
#include <vector>
#include "core/effect_command.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/tweeny.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/full_size.h"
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

// Standard input is held whole, so it is bounded as the readers that take a file whole bound
// theirs (the others stream and take files of any size).
size_t largestStandardInput = std::max(LARGEST_WEBP_FILE, LARGEST_HEIF_FILE);

// What was read of standard input; false with `error` set when it cannot be read or is larger
// than any picture file a reader takes.
bool readStandardInput(std::vector<BYTE>& bytes, std::string& error) {
    char buffer[65536];
    ssize_t count;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = "standard input: cannot be read" + systemReason(errno);
            return false;
        }
        if (size_t(count) > largestStandardInput - bytes.size()) {
            error = "standard input: too large (more than " + std::to_string(largestStandardInput) + " bytes)";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return true;
}

// Standard input, read whole, goes the way of a file's bytes.
bool openStandardInput(std::string& error) {
    std::vector<BYTE> bytes;
    try {
        if (!readStandardInput(bytes, error)) return false;
    } catch (const std::bad_alloc&) {
        error = "standard input: too large to hold in memory";
        return false;
    }
    if (!readPictureBytes(std::move(bytes))) {
        error = std::string("standard input: ") + fileFailureReason();
        return false;
    }
    return true;
}

// The warnings about the pictures read for the file being converted: its input, and Tweeny's
// second picture.
std::vector<std::string> inputWarnings;

// How messages name an input.
std::string nameOf(const std::string& input) { return input == STANDARD_STREAM ? "standard input" : input; }

bool saveToStandardOutput(const BatchOptions& options, std::string& error) {
    errno = 0;
    HANDLE out = openStandardOutput();
    bool written = out != INVALID_HANDLE_VALUE && writePictureHandle(out, outputFormat(options, STANDARD_STREAM), options.quality);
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
        HANDLE file = openPictureForReading(name.c_str(), kind);
        if (file == INVALID_HANDLE_VALUE) {
            error = input + ": " + whyNotOpened(input, errno);
            return false;
        }
        if (!readPictureHandle(file, kind)) {
            error = input + ": " + fileFailureReason();
            return false;
        }
    }
    // The reader stopped early and kept what it had decoded: the output is made all the same.
    if (const char* rest = pictureEndedEarly())
        inputWarnings.push_back(nameOf(input) + ": the picture ends early; the rest is " + rest);
    pictureLoaded = 1;
    return true;
}

void limitStandardInput(size_t bytes) { largestStandardInput = bytes; }

bool saveOutput(const std::string& output, SaveFormat format, int quality, std::string& error) {
    SaveResult result = savePictureFile(fromUtf8(output).c_str(), format, quality);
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

// ---- Converting one file -------------------------------------------------------------------

// Runs `step`; a failed allocation in it fails the file with one line instead of ending the tool.
template <typename Step>
bool withinMemory(const std::string& input, std::string& error, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        error = nameOf(input) + ": not enough memory";
        return false;
    }
}

// ---- Other sizes than the frame (--output-size original or WxH) ----------------------------

// The picture of the file being converted at another size; null bytes between files.
PictureRef sizedPicture = {nullptr, 0, 0};

bool atOtherSize(const BatchOptions& options) { return options.outputSize.kind != OutputSizeKind::Frame; }

bool readSizedInput(const BatchOptions& options, const std::string& input, std::string& error) {
    bool read = false;
    if (input == STANDARD_STREAM) {
        std::vector<BYTE> bytes;
        if (!readStandardInput(bytes, error)) return false;
        read = readPictureBytesAt(std::move(bytes), options.outputSize, sizedPicture);
    } else {
        read = readPictureAt(fromUtf8(input).c_str(), options.outputSize, sizedPicture);
    }
    if (!read) {
        error = nameOf(input) + ": " + fileFailureReason();
        return false;
    }
    if (const char* rest = pictureEndedEarly())
        inputWarnings.push_back(nameOf(input) + ": the picture ends early; the rest is " + rest);
    return true;
}

// Tweeny's second picture, read at the same size option as the input (the effect fits it to the
// input's size when the two differ).
bool readSizedSecond(const BatchOptions& options, PictureRef& second, std::string& error) {
    if (!readPictureAt(fromUtf8(options.second).c_str(), options.outputSize, second)) {
        error = nameOf(options.second) + ": " + fileFailureReason();
        return false;
    }
    if (const char* rest = pictureEndedEarly())
        inputWarnings.push_back(nameOf(options.second) + ": the picture ends early; the rest is " + rest);
    return true;
}

// The effect at the picture's size, then the turns of the whole picture.
bool changeSizedPicture(const BatchOptions& options, const std::string& input, std::string& error) {
    EffectAtSize run;
    run.effect = options.effect;
    run.tapX = options.tapX;
    run.tapY = options.tapY;
    run.sticker = options.sticker;
    run.stickerSize = options.stickerSize;
    if (effectIs(options, EffectKind::Fade) && !readSizedSecond(options, run.second, error)) return false;
    bool changed = changePictureAt(run, options.turn % 4, sizedPicture);
    releasePicture(run.second);
    if (!changed) {
        error = nameOf(input) + ": " + fileFailureReason();
        return false;
    }
    return true;
}

// The batch tool's JPEG quality stays 50 at every size unless --quality says otherwise.
int sizedQuality(const BatchOptions& options, SaveFormat format) {
    return format == SAVE_AS_JPEG && options.quality == FORMAT_OWN_QUALITY ? JPEG_SAVE_QUALITY : options.quality;
}

bool saveSizedPicture(const BatchOptions& options, const std::string& output, std::string& error) {
    SaveFormat format = outputFormat(options, output);
    bool saved = false;
    if (output == STANDARD_STREAM) {
        errno = 0;
        HANDLE out = openStandardOutput();
        bool written = out != INVALID_HANDLE_VALUE &&
                       writePictureRefHandle(out, sizedPicture, format, sizedQuality(options, format));
        int systemError = errno;
        bool closed = out != INVALID_HANDLE_VALUE && CloseHandle(out);
        saved = written && closed;
        if (!saved) error = "standard output: cannot be written" + systemReason(systemError);
    } else {
        SaveResult result = savePictureFileOf(fromUtf8(output).c_str(), sizedPicture, format, sizedQuality(options, format));
        if (result == SAVE_UNCONFIRMED)
            std::fprintf(stderr, "zenvari-batch: warning: %s: %s\n", output.c_str(), fileFailureReason());
        saved = result == SAVE_DONE || result == SAVE_UNCONFIRMED;
        if (!saved) error = output + ": " + fileFailureReason();
    }
    releasePicture(sizedPicture);
    return saved;
}

// Opens `input` and changes the picture as the options ask; the warnings about what was read
// are in inputWarnings.
bool readAndChange(const BatchOptions& options, const std::string& input, std::string& error) {
    inputWarnings.clear();
    honourExifOrientation = options.keepOrientation ? 0 : 1;
    releasePicture(sizedPicture);
    if (atOtherSize(options))
        return readSizedInput(options, input, error) && changeSizedPicture(options, input, error);
    return openInput(input, error) && changePicture(options, error);
}

bool saveChanged(const BatchOptions& options, const std::string& output, std::string& error) {
    if (atOtherSize(options)) return saveSizedPicture(options, output, error);
    return output == STANDARD_STREAM ? saveToStandardOutput(options, error)
                                     : saveOutput(output, outputFormat(options, output), options.quality, error);
}

// ---- Many files ----------------------------------------------------------------------------

// The counts of a many-file run, and the progress line kept on one line of the terminal, with
// errors and warnings printed above it.
struct Progress {
    bool shown;
    size_t done;    // converted, those with warnings included
    size_t warned;  // converted with warnings
    size_t failed;
    size_t total;
};

void showProgress(const Progress& progress) {
    if (!progress.shown) return;
    std::fprintf(stderr, "\r\033[Kzenvari-batch: %zu of %zu pictures", progress.done + progress.failed, progress.total);
    std::fflush(stderr);
}

void reportLine(const Progress& progress, const std::string& line) {
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "zenvari-batch: %s\n", line.c_str());
    showProgress(progress);
}

// "N done" or "N done (W with warnings)".
std::string doneText(const Progress& progress) {
    std::string text = std::to_string(progress.done) + " done";
    if (progress.warned > 0) text += " (" + std::to_string(progress.warned) + " with warnings)";
    return text;
}

// What `input` holds, judged by its first bytes as the reader will judge it; NOT_A_PICTURE when
// it cannot be opened (its conversion then fails with the reason).
PictureKind judgedKind(const std::string& input) {
    PictureKind kind = NOT_A_PICTURE;
    HANDLE file = openPictureForReading(fromUtf8(input).c_str(), kind);
    if (file == INVALID_HANDLE_VALUE) return NOT_A_PICTURE;
    CloseHandle(file);
    return kind;
}

// The outputs of --out-dir, named by each input and its content; two inputs that would land on
// one name stop the run before anything is written.
bool checkOutputs(const BatchOptions& options, std::vector<std::string>& outputs) {
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
        PictureKind kind = options.format.empty() ? judgedKind(input) : NOT_A_PICTURE;
        std::string output = outDirOutputName(options, input, kind);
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
// The scheduler hands out files one at a time: each worker gets the number of a file ("k\n").
// It answers with records that end in a zero byte, since names may hold any other byte:
//   "B"                    it has taken the file (until then the file is still the run's);
//   "Tdevice inode name"   the temporary it writes, so that the scheduler can remove it should
//                          the worker end before its last answer;
//   "Wwarning"             a warning about the picture read, before the output is saved;
//   "D"                    the file is converted;
//   "Freason"              it is not.

// Test hooks: a worker stops itself (SIGSTOP) once the temporary for this input exists, so that
// a test can end it at exactly that point; a worker kills itself right after answering for this
// input, as a worker may die between two files.
const char* const STOP_AT_VARIABLE = "ZENVARI_BATCH_STOP_AT";
const char* const END_AFTER_VARIABLE = "ZENVARI_BATCH_END_AFTER";

bool isHookedInput(const char* variable, const std::string& input) {
    const char* hooked = std::getenv(variable);
    return hooked != nullptr && input == hooked;
}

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

// One record: its kind and its text, whose zero bytes (none in names, perhaps in a reason) become '?'.
bool sendRecord(char kind, std::string text = {}) {
    for (char& c : text) c = c == '\0' ? '?' : c;
    return sendAll(workerSocket, kind + text + '\0');
}

// The file itself is named too, so that the scheduler can tell whether it became the output
// before the worker ended. The record is sent while the stop signals are still held back, so it
// reaches the scheduler before a signal can end the worker.
void reportTemporary(const char* name) {
    struct stat info {};
    stat(name, &info);
    sendRecord('T', std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + name);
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

// Converts file `k` and answers for it; false once the scheduler is gone.
bool convertForScheduler(const BatchOptions& options, const std::vector<std::string>& outputs, size_t k) {
    const std::string& input = options.inputs[k];
    if (!sendRecord('B')) return false;
    stopAtThisFile = isHookedInput(STOP_AT_VARIABLE, input);
    std::string error;
    bool converted = withinMemory(input, error, [&] {
        if (!readAndChange(options, input, error)) return false;
        for (const std::string& warning : inputWarnings) sendRecord('W', warning);
        return saveChanged(options, outputs[k], error);
    });
    bool answered = converted ? sendRecord('D') : sendRecord('F', error);
    if (isHookedInput(END_AFTER_VARIABLE, input)) raise(SIGKILL);
    return answered;
}

[[noreturn]] void runWorker(const BatchOptions& options, const std::vector<std::string>& outputs, int socket) {
    workerSocket = socket;
    setTemporaryListener(reportTemporary);
    size_t k;
    try {
        while (nextFileNumber(socket, k) && k < outputs.size() && convertForScheduler(options, outputs, k)) {
        }
    } catch (const std::bad_alloc&) {
        // Out of memory between files: the scheduler counts the file this worker held as failed.
        _exit(1);
    }
    _exit(0);
}

struct Worker {
    pid_t pid = -1;
    int socket = -1;
    long file = -1;           // the file handed to it, -1 for none
    bool taken = false;       // it has taken that file ("B")
    bool tookAny = false;     // it has taken a file: one that ends is worth replacing
    std::vector<std::string> warnings;  // about the file it holds
    std::string temporary;    // the temporary it reported for that file
    dev_t device = 0;         // and that temporary's own identity
    ino_t inode = 0;
    std::string received;     // an answer not yet whole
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

// The many-file run: the workers, the files waiting for one, and what became of each file.
struct ManyRun {
    const BatchOptions& options;
    const std::vector<std::string>& outputs;
    Progress& progress;
    std::vector<Worker> workers;
    std::deque<size_t> waiting;   // files no worker has taken, in the order they are handed out
    std::vector<bool> settled;    // converted or failed; a file never settled is "not converted"
};

// The one place where a file is counted: converted (its warnings printed) or failed (its reason
// printed). A file is settled once; what is never settled is counted as not converted.
void settleFile(ManyRun& run, size_t k, bool converted, const std::string& error,
                const std::vector<std::string>& warnings) {
    if (run.settled[k]) return;
    run.settled[k] = true;
    if (!converted) {
        ++run.progress.failed;
        reportLine(run.progress, error);
        return;
    }
    ++run.progress.done;
    run.progress.warned += !warnings.empty();
    for (const std::string& warning : warnings) reportLine(run.progress, "warning: " + warning);
    showProgress(run.progress);
}

// What becomes of the file a worker held when it ended without answering for it: back to the
// waiting files when the worker had not taken it; converted when its temporary had become the
// output; otherwise its temporary is removed and it fails, or on a stop it is not converted.
void settleHeldFile(ManyRun& run, const Worker& worker, const std::string& howItEnded) {
    if (worker.file < 0) return;
    size_t k = size_t(worker.file);
    if (!worker.taken) run.waiting.push_front(k);
    else if (heldFileFinished(worker, run.outputs[k])) settleFile(run, k, true, "", worker.warnings);
    else if (!stopSignal) settleFile(run, k, false, run.options.inputs[k] + ": not converted: its worker process " + howItEnded, {});
}

bool holdsFiles(const ManyRun& run) {
    return std::any_of(run.workers.begin(), run.workers.end(), [](const Worker& w) { return w.file >= 0; });
}

// Gives the worker the next waiting file, if any and the run goes on. A worker that has ended
// meanwhile does not take it, and the file goes back when its end is seen.
void handOut(ManyRun& run, Worker& worker) {
    if (run.waiting.empty() || stopSignal) return;
    worker.file = long(run.waiting.front());
    run.waiting.pop_front();
    worker.taken = false;
    worker.warnings.clear();
    worker.temporary.clear();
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
}

void takeAnswer(ManyRun& run, Worker& worker, const std::string& answer) {
    if (answer.empty() || worker.file < 0) return;
    size_t k = size_t(worker.file);
    std::string text = answer.substr(1);
    if (answer[0] == 'B') {
        worker.taken = worker.tookAny = true;
    } else if (answer[0] == 'T') {
        char* end = nullptr;
        worker.device = dev_t(std::strtoull(text.c_str(), &end, 10));
        worker.inode = ino_t(std::strtoull(end, &end, 10));
        worker.temporary = *end == ' ' ? end + 1 : "";
    } else if (answer[0] == 'W') {
        worker.warnings.push_back(text);
    } else if (answer[0] == 'D' || answer[0] == 'F') {
        settleFile(run, k, answer[0] == 'D', text, worker.warnings);
        worker.file = -1;
    }
}

// Takes what the worker has sent; false once it has gone (its socket reports the end).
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
        takeAnswer(run, worker, answer);
    }
    return true;
}

// Closes the socket of a worker that has ended or is ending, waits for its end and settles the
// file it held.
void closeWorker(ManyRun& run, const Worker& worker) {
    close(worker.socket);
    int status = 0;
    bool reaped = waitpid(worker.pid, &status, 0) == worker.pid;
    settleHeldFile(run, worker, reaped ? workerEnd(status) : "ended");
}

// A worker has gone: another takes its place while files wait, unless it never took one (a
// worker that cannot get as far as that would only be replaced again and again).
void endWorker(ManyRun& run, size_t w) {
    Worker worker = run.workers[w];
    run.workers.erase(run.workers.begin() + long(w));
    closeWorker(run, worker);
    if (!stopSignal && !run.waiting.empty() && worker.tookAny) startWorker(run);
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
    // From the last, so that removing a worker (or adding one at the end) leaves the places of
    // those still to be looked at as they were.
    for (size_t w = watched.size() - 1; w-- > 0;) {
        short events = watched[w + 1].revents;
        if (events == 0) continue;
        bool gone = !readAnswers(run, run.workers[w]);
        // A worker already known to have ended is read to its end now, so it is handed nothing.
        while (!gone && (events & POLLHUP)) gone = !readAnswers(run, run.workers[w]);
        if (gone) endWorker(run, w);
    }
}

// Converts a file in this process, for a run that has no worker.
void convertHere(ManyRun& run) {
    size_t k = run.waiting.front();
    run.waiting.pop_front();
    std::string error;
    std::vector<std::string> warnings;
    bool converted = convertPicture(run.options, run.options.inputs[k], run.outputs[k], error, warnings);
    settleFile(run, k, converted, error, warnings);
}

// Every worker ends: one that holds nothing when it finds the run's end of its socket closed; on
// a stop signal at once, removing the temporary it writes (a stopped worker is continued to let
// it). The answers it sent before still count, and so does a file it finished unanswered.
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
        closeWorker(run, worker);
    }
    run.workers.clear();
}

// Converts every file with up to `wanted` workers, until they are all settled or a stop signal.
void convertWithWorkers(ManyRun& run, size_t wanted) {
    for (size_t w = 0; w < wanted; ++w) startWorker(run);
    while (!stopSignal && (!run.waiting.empty() || holdsFiles(run))) {
        // No worker could be started: the files are not lost for that.
        if (run.workers.empty()) {
            convertHere(run);
            continue;
        }
        for (Worker& worker : run.workers) {
            if (worker.file < 0) handOut(run, worker);
        }
        waitForAnswers(run);
    }
    stopWorkers(run);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool convertPicture(const BatchOptions& options, const std::string& input, const std::string& output,
                    std::string& error, std::vector<std::string>& warnings) {
    bool converted = withinMemory(input, error, [&] {
        return readAndChange(options, input, error) && saveChanged(options, output, error);
    });
    warnings = converted ? inputWarnings : std::vector<std::string>{};
    return converted;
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
    std::vector<std::string> warnings;
    if (!convertPicture(options, options.inputs[0], options.output, error, warnings)) {
        std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : warnings) std::fprintf(stderr, "zenvari-batch: warning: %s\n", warning.c_str());
    return warnings.empty() || !options.strict ? 0 : 1;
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
    Progress progress{isatty(STDERR_FILENO) == 1, 0, 0, 0, outputs.size()};
    showProgress(progress);
    ManyRun run{options, outputs, progress, {}, {}, std::vector<bool>(outputs.size(), false)};
    for (size_t k = 0; k < outputs.size(); ++k) run.waiting.push_back(k);
    convertWithWorkers(run, std::min(size_t(options.jobs), outputs.size()));
    size_t unconverted = size_t(std::count(run.settled.begin(), run.settled.end(), false));
    // The progress line gives way to the summary.
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    if (stopSignal) {
        std::fprintf(stderr, "zenvari-batch: %s, %zu failed, %zu not converted (interrupted), %.1f seconds\n",
                     doneText(progress).c_str(), progress.failed, unconverted, secondsSince(start));
        std::fflush(stderr);
        endBySignal(stopSignal);
    }
    if (progress.total > 1) {
        std::fprintf(stderr, "zenvari-batch: %s, %zu failed, %.1f seconds\n", doneText(progress).c_str(),
                     progress.failed, secondsSince(start));
    }
    if (progress.failed > 0) return 1;
    return progress.warned == 0 || !options.strict ? 0 : 1;
}
