#include "app/batch/batch_run.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "platform/text.h"
#include "shell/facetoy.h"
#include "shell/stylus.h"

namespace {

// The system's word for an error, in brackets after a reason; nothing when there is none.
std::string systemReason(int systemError) {
    return systemError != 0 ? std::string(" (") + std::strerror(systemError) + ")" : "";
}

// The reason a file failed, with the system's word for it when it has one.
std::string reasonWithSystemError(int systemError) { return fileFailureReason() + systemReason(systemError); }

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

bool saveOutput(const std::string& output, std::string& error) {
    std::wstring name = fromUtf8(output);
    errno = 0;
    SaveResult result = savePictureFile(name.c_str());
    if (result == SAVE_DONE) return true;
    error = output + ": " + reasonWithSystemError(result == SAVE_NOT_CREATED ? errno : 0);
    return false;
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

// Refuses, before any work, a run in which an output (or the temporary it is written through)
// would land on an input.
bool outputsMissInputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    std::vector<struct stat> inputFiles(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        // An input that is not there (or standard input) is left with no links: it matches nothing.
        if (inputs[k] == STANDARD_STREAM || stat(inputs[k].c_str(), &inputFiles[k]) != 0) inputFiles[k] = {};
    }
    for (const std::string& output : outputs) {
        if (output == STANDARD_STREAM) continue;
        const std::string* input = inputAt(output, inputs, inputFiles);
        std::string written = output;
        if (input == nullptr) {
            written = output + toUtf8(SAVE_TEMPORARY_SUFFIX);
            input = inputAt(written, inputs, inputFiles);
        }
        if (input != nullptr) {
            std::fprintf(stderr, "zenvari-batch: %s: writing it would overwrite the input %s; nothing was done\n",
                         written.c_str(), input->c_str());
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

// The output folder, made with its parents when missing.
bool makeOutputFolder(const std::string& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    int systemError = failure ? failure.value() : stat(folder.c_str(), &info) == 0 ? ENOTDIR : errno;
    std::fprintf(stderr, "zenvari-batch: %s: the output folder cannot be made (%s)\n", folder.c_str(),
                 std::strerror(systemError));
    return false;
}

// One worker's report on file k: "k 0" or "k 1 reason", a line of its own. Short lines written
// in one call arrive whole, however many workers share the pipe.
void sendReport(int pipe, size_t k, bool converted, std::string error) {
    for (char& c : error) {
        if (c == '\n') c = '?';
    }
    std::string line = std::to_string(k) + (converted ? " 0\n" : " 1 " + error + "\n");
    if (line.size() > 4000) line = line.substr(0, 3999) + "\n";
    ssize_t written = write(pipe, line.data(), line.size());
    (void)written;
}

// Worker `worker` of `workers` converts every workers-th file, starting at its own number.
[[noreturn]] void runWorker(const BatchOptions& options, const std::vector<std::string>& outputs, size_t worker,
                            size_t workers, int pipe) {
    for (size_t k = worker; k < outputs.size(); k += workers) {
        std::string error;
        bool converted = convertPicture(options, options.inputs[k], outputs[k], error);
        sendReport(pipe, k, converted, error);
    }
    _exit(0);
}

// Reads the workers' reports as they come, for the progress line and the errors, and marks the
// files reported.
void collectReports(int pipe, const std::vector<std::string>& inputs, std::vector<bool>& reported, Progress& progress) {
    std::string pending;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipe, buffer, sizeof buffer)) != 0) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(buffer, size_t(count));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            size_t k = std::strtoul(line.c_str(), nullptr, 10);
            size_t space = line.find(' ');
            if (k >= inputs.size() || space == std::string::npos || reported[k]) continue;
            reported[k] = true;
            countFile(progress, line.compare(space + 1, 1, "0") == 0, line.substr(std::min(line.size(), space + 3)));
        }
    }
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

void convertWithWorkers(const BatchOptions& options, const std::vector<std::string>& outputs, size_t workers,
                        Progress& progress) {
    const std::vector<std::string>& inputs = options.inputs;
    std::vector<bool> reported(inputs.size(), false);
    // Why each worker's files were not converted, when they were not.
    std::vector<std::string> failure(workers, "its worker process ended before converting it");
    int ends[2];
    if (pipe(ends) != 0) {
        int systemError = errno;
        for (std::string& why : failure) why = "no worker process could be made" + systemReason(systemError);
    } else {
        std::fflush(nullptr);
        std::vector<pid_t> pids(workers, -1);
        for (size_t w = 0; w < workers; ++w) {
            pids[w] = fork();
            if (pids[w] == 0) {
                close(ends[0]);
                runWorker(options, outputs, w, workers, ends[1]);
            }
            if (pids[w] < 0) failure[w] = "its worker process could not be started" + systemReason(errno);
        }
        close(ends[1]);
        collectReports(ends[0], inputs, reported, progress);
        close(ends[0]);
        for (size_t w = 0; w < workers; ++w) {
            int status = 0;
            if (pids[w] > 0 && waitpid(pids[w], &status, 0) == pids[w]) failure[w] = "its worker process " + workerEnd(status);
        }
    }
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (reported[k]) continue;
        // A worker that died while saving leaves its temporary behind; the output itself is untouched.
        unlink((outputs[k] + toUtf8(SAVE_TEMPORARY_SUFFIX)).c_str());
        countFile(progress, false, inputs[k] + ": not converted: " + failure[k % workers]);
    }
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
    return output == STANDARD_STREAM ? saveToStandardOutput(options, error) : saveOutput(output, error);
}

int convertOne(const BatchOptions& options) {
    std::vector<std::string> outputs = {options.output};
    for (int frame = 0; !options.frames.empty() && frame < TWEENY_FRAMES; ++frame) {
        outputs.push_back(tweenyFrameName(options.frames, frame));
    }
    if (!outputsMissInputs(filesRead(options), outputs)) return 2;
    std::string error;
    if (convertPicture(options, options.inputs[0], options.output, error)) return 0;
    std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
    return 1;
}

int convertMany(const BatchOptions& options) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> outputs;
    if (!checkOutputs(options, outputs) || !outputsMissInputs(filesRead(options), outputs)) return 2;
    if (!makeOutputFolder(options.outDir)) return 1;
    Progress progress{isatty(STDERR_FILENO) == 1, 0, 0, outputs.size()};
    showProgress(progress);
    size_t workers = std::min(size_t(options.jobs), outputs.size());
    if (workers > 1) {
        convertWithWorkers(options, outputs, workers, progress);
    } else {
        for (size_t k = 0; k < outputs.size(); ++k) {
            std::string error;
            bool converted = convertPicture(options, options.inputs[k], outputs[k], error);
            countFile(progress, converted, error);
        }
    }
    // The progress line gives way to the summary.
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    if (progress.total > 1) {
        std::fprintf(stderr, "zenvari-batch: %zu done, %zu failed, %.1f seconds\n", progress.done, progress.failed,
                     secondsSince(start));
    }
    return progress.failed == 0 ? 0 : 1;
}
