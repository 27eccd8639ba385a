/*
 * Writes a small text file when the process dies from one of the listed signals. Setup composes
 * the file's path and header into static buffers and then installs the handler, which opens the
 * file, writes the header and the signal's number, and raises the signal again. The application's
 * name and version must be set before setup, because the header is composed only once.
 */
#include "KSSentryIntegration.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything the signal handler needs is prepared beforehand: it may only call async-signal-safe
// functions, so no allocation, no Qt, no formatting library.
char reportPath[4096];
char reportHeader[1024];
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeText(int fd, char const* text) {
    auto const length = std::strlen(text);
    if (write(fd, text, length) < 0) {
        return;
    }
}

void writeReport(int signalNumber) {
    // If the file cannot be opened the report is dropped, and the handler still goes on to end the
    // process.
    int const fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return;
    }
    char number[16];
    int length = 0;
    char digits[16];
    // Digits come out lowest first and are reversed below: 10 is collected as '0', '1' and written
    // as "10". The length test gives zero one digit.
    for (int n = signalNumber; n > 0 || length == 0; n /= 10) {
        digits[length++] = static_cast<char>('0' + n % 10);
    }
    for (int i = 0; i < length; ++i) {
        number[i] = digits[length - 1 - i];
    }
    number[length] = '\0';
    writeText(fd, reportHeader);
    writeText(fd, "signal: ");
    writeText(fd, number);
    writeText(fd, "\n");
    close(fd);
}

void onFatalSignal(int signalNumber) {
    writeReport(signalNumber);
    // Hand the signal back to the default action so the process still ends (and dumps core) as usual.
    std::signal(signalNumber, SIG_DFL);
    // Works only after the reset above: with this handler still installed the signal would come
    // back here.
    std::raise(signalNumber);
}

// Cuts text that does not fit and always terminates it, so a 5000-byte path leaves 4095 bytes in
// reportPath. The size must be at least 1.
void copyText(char* target, size_t size, QByteArray const& text) {
    auto const length = std::min(size - 1, static_cast<size_t>(text.size()));
    std::memcpy(target, text.constData(), length);
    target[length] = '\0';
}

} // namespace

KSSentryIntegration& KSSentryIntegration::shared() {
    static KSSentryIntegration instance;
    return instance;
}

void KSSentryIntegration::setupWithDsn(QString const& dsn) {
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/crash-reports";
    // The folder is made now because the handler only opens a file in it.
    QDir().mkpath(folder);
    auto const started = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    auto const path =
        QString("%1/crash-%2-%3.txt").arg(folder, started).arg(QCoreApplication::applicationPid());
    copyText(reportPath, sizeof reportPath, QFile::encodeName(path));
    auto const header = QString("application: %1 %2\nproject: %3\n")
                            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                                 dsn.isEmpty() ? QString("(none)") : dsn);
    copyText(reportHeader, sizeof reportHeader, header.toUtf8());
    // Installed last, once both buffers are filled, so the handler cannot run on half-prepared
    // text.
    for (int signalNumber : fatalSignals) {
        std::signal(signalNumber, onFatalSignal);
    }
}

QString KSSentryIntegration::reportFolder() const {
    return folder;
}
