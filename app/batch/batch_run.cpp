#include "app/batch/batch_run.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>
#include "core/state.h"
#include "core/view.h"
#include "files/file_failure.h"
#include "files/jpeg_reader.h"
#include "files/open_save.h"
#include "platform/text.h"

namespace {

// The reason a file failed, with the system's word for it when it has one.
std::string reasonWithSystemError(int systemError) {
    std::string reason = fileFailureReason();
    if (systemError != 0) reason += std::string(" (") + std::strerror(systemError) + ")";
    return reason;
}

bool openInput(const std::string& input, std::string& error) {
    std::wstring name = fromUtf8(input);
    PictureKind kind = NOT_A_PICTURE;
    errno = 0;
    if (!pictureKindOfFile(name.c_str(), kind)) {
        int systemError = errno;
        fileFailure("cannot be opened");
        error = input + ": " + reasonWithSystemError(systemError);
        return false;
    }
    if (!readPictureFile(name.c_str(), kind)) {
        error = input + ": " + fileFailureReason();
        return false;
    }
    pictureLoaded = 1;
    return true;
}

// The effect command's picture work: the effect from sourcePicture into shownPicture, the
// result kept in resultPicture; then the quarter turns, which start from the result.
void changePicture(const BatchOptions& options) {
    if (options.effect->effect != nullptr) options.effect->effect(*sourcePicture, *shownPicture);
    if (options.effect->warp != nullptr) options.effect->warp(*sourcePicture, *shownPicture, options.tapX, options.tapY);
    std::memcpy(resultPicture->bytes, shownPicture->bytes, FRAME_BYTES);
    turnState = unsigned(options.turn % 4);
    if (turnState != 0) turnPicture(turnState);
}

bool saveOutput(const std::string& output, std::string& error) {
    std::wstring name = fromUtf8(output);
    errno = 0;
    SaveResult result = savePictureFile(name.c_str());
    if (result == SAVE_DONE) return true;
    error = output + ": " + reasonWithSystemError(result == SAVE_NOT_CREATED ? errno : 0);
    return false;
}

std::string ownName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The progress line, kept on one line of the terminal; errors are printed above it.
struct Progress {
    bool shown;
    size_t done;
    size_t total;
};

void showProgress(const Progress& progress) {
    if (!progress.shown) return;
    std::fprintf(stderr, "\r\033[Kzenvari-batch: %zu of %zu pictures", progress.done, progress.total);
    std::fflush(stderr);
}

void reportError(const Progress& progress, const std::string& error) {
    if (progress.shown) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
    showProgress(progress);
}

bool checkOutputs(const BatchOptions& options, std::vector<std::string>& outputs) {
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
        std::string output = options.outDir + "/" + ownName(input);
        if (!seen.insert(output).second) {
            std::fprintf(stderr, "zenvari-batch: two inputs would both be saved as %s\n", output.c_str());
            return false;
        }
        outputs.push_back(output);
    }
    return true;
}

// One worker's report on one file: "0" or "1 reason", a line of its own. Short lines written
// in one call arrive whole, however many workers share the pipe.
void sendReport(int pipe, bool converted, std::string error) {
    for (char& c : error) {
        if (c == '\n') c = '?';
    }
    std::string line = converted ? "0\n" : "1 " + error + "\n";
    if (line.size() > 4000) line = line.substr(0, 3999) + "\n";
    ssize_t written = write(pipe, line.data(), line.size());
    (void)written;
}

// Worker `worker` of `jobs` converts every jobs-th file, starting at its own number.
[[noreturn]] void runWorker(const BatchOptions& options, const std::vector<std::string>& outputs, int worker,
                            int pipe) {
    for (size_t k = size_t(worker); k < outputs.size(); k += size_t(options.jobs)) {
        std::string error;
        bool converted = convertPicture(options, options.inputs[k], outputs[k], error);
        sendReport(pipe, converted, error);
    }
    _exit(0);
}

// Reads the workers' reports as they come, for the progress line and the errors.
bool collectReports(int pipe, Progress& progress) {
    bool allConverted = true;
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
            ++progress.done;
            if (line[0] != '0') {
                allConverted = false;
                reportError(progress, line.substr(2));
            }
            showProgress(progress);
        }
    }
    return allConverted;
}

bool convertWithWorkers(const BatchOptions& options, const std::vector<std::string>& outputs, Progress& progress) {
    int ends[2];
    if (pipe(ends) != 0) {
        reportError(progress, std::string("cannot start workers: ") + std::strerror(errno));
        return false;
    }
    std::fflush(nullptr);
    std::vector<pid_t> workers;
    for (int w = 0; w < options.jobs; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            runWorker(options, outputs, w, ends[1]);
        }
        if (pid > 0) workers.push_back(pid);
    }
    close(ends[1]);
    bool allConverted = collectReports(ends[0], progress);
    close(ends[0]);
    for (pid_t pid : workers) waitpid(pid, nullptr, 0);
    if (progress.done < progress.total) {
        reportError(progress, "a worker process ended before finishing its pictures");
        allConverted = false;
    }
    return allConverted;
}

}  // namespace

bool convertPicture(const BatchOptions& options, const std::string& input, const std::string& output,
                    std::string& error) {
    honourExifOrientation = options.keepOrientation ? 0 : 1;
    if (!openInput(input, error)) return false;
    changePicture(options);
    return saveOutput(output, error);
}

int convertOne(const BatchOptions& options) {
    std::string error;
    if (convertPicture(options, options.inputs[0], options.output, error)) return 0;
    std::fprintf(stderr, "zenvari-batch: %s\n", error.c_str());
    return 1;
}

int convertMany(const BatchOptions& options) {
    std::vector<std::string> outputs;
    if (!checkOutputs(options, outputs)) return 2;
    struct stat folder;
    if (stat(options.outDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr, "zenvari-batch: %s: not a folder that can be written to\n", options.outDir.c_str());
        return 1;
    }
    Progress progress{isatty(STDERR_FILENO) == 1, 0, outputs.size()};
    showProgress(progress);
    bool allConverted = true;
    if (options.jobs > 1 && outputs.size() > 1) {
        allConverted = convertWithWorkers(options, outputs, progress);
    } else {
        for (size_t k = 0; k < outputs.size(); ++k) {
            std::string error;
            bool converted = convertPicture(options, options.inputs[k], outputs[k], error);
            ++progress.done;
            if (!converted) reportError(progress, error);
            allConverted = allConverted && converted;
            showProgress(progress);
        }
    }
    if (progress.shown) std::fprintf(stderr, "\n");
    return allConverted ? 0 : 1;
}
