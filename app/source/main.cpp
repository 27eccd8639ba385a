/*
 * Starts the application, runs its event loop and shuts it down in order. File arguments are first
 * offered to an instance that is already running, and if it takes them this process ends at once.
 * Otherwise this process listens for later launches, opens its own files through the delegate and
 * runs until it quits. Termination signals reach the event loop through a socket pair.
 */
#include "ApplicationDelegate.hpp"
#include "ConversionFacade.hpp"
#include "HEICFile.hpp"
#include "InstanceChannel.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QThreadPool>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes to end 0, and the notifier reads from end 1.
int terminationPipe[2];

void onTermination(int) {
    char const byte = 1;
    // A signal handler may call only async-signal-safe functions. write() is one; Qt's functions
    // are not, so the closing itself happens in the notifier's slot.
    if (write(terminationPipe[0], &byte, 1) < 0) {
        return;
    }
}

// SIGTERM (logging out) and SIGINT end the application as closing its windows does, so the thumbnail
// folder is removed and running batches are cancelled.
void quitOnTermination(QApplication& application) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        // Reading takes the byte out of the socket; left there, it would trigger the notifier
        // again.
        if (read(terminationPipe[1], &byte, 1) >= 0) {
            QApplication::closeAllWindows();
            QApplication::quit();
        }
    });
    // Installed last, so that the handler never runs before the sockets exist. If creating them
    // failed, the signals keep their previous effect.
    std::signal(SIGTERM, onTermination);
    std::signal(SIGINT, onTermination);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // QSettings objects created without arguments use these names, so they are set before any
    // window is placed.
    QApplication::setOrganizationName("heic-converter");
    QApplication::setApplicationName("heic-converter");
    QApplication::setApplicationDisplayName(QApplication::tr("HEIC Converter"));
    QApplication::setApplicationVersion(HEIC_VERSION);
    QApplication::setDesktopFileName("heic-converter");
    QApplication::setWindowIcon(QIcon(":/heic-converter.png"));

    QStringList files;
    for (auto const& argument : QApplication::arguments().mid(1)) {
        if (!argument.isEmpty()) {
            // Made absolute here because a running instance may have another working directory.
            files << QFileInfo(argument).absoluteFilePath();
        }
    }
    InstanceChannel channel;
    // An empty list is handed over too; the receiver answers it with a new document.
    if (channel.handOver(files)) {
        return 0;
    }
    channel.listen();
    quitOnTermination(application);

    ApplicationDelegate delegate;
    QObject::connect(&channel, &InstanceChannel::filesReceived, &delegate,
                     [&delegate](QStringList const& received) {
                         if (received.isEmpty()) {
                             delegate.newDocument();
                         } else {
                             delegate.openFiles(received);
                         }
                     });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &ApplicationDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    if (!files.isEmpty()) {
        delegate.openFiles(files);
    }
    auto const result = QApplication::exec();

    // Running batches report to this thread: let them finish (cancelled) before the application goes.
    ConversionFacade::cancelConverters();
    // Cancelling comes first, or this wait would last until the running conversions had finished
    // by themselves.
    ConversionFacade::waitForBatches();
    HEICFile::thumbnailQueue().waitForDone();
    return result;
}
