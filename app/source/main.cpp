#include "ApplicationDelegate.hpp"
#include "HEICFile.hpp"
#include "InstanceChannel.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QThreadPool>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("heic-converter");
    QApplication::setApplicationName("heic-converter");
    QApplication::setApplicationDisplayName(QApplication::tr("HEIC Converter"));
    QApplication::setApplicationVersion(HEIC_VERSION);
    QApplication::setDesktopFileName("heic-converter");
    QApplication::setWindowIcon(QIcon(":/heic-converter.png"));

    QStringList files;
    for (auto const& argument : QApplication::arguments().mid(1)) {
        if (!argument.isEmpty()) {
            files << QFileInfo(argument).absoluteFilePath();
        }
    }
    InstanceChannel channel;
    if (channel.handOver(files)) {
        return 0;
    }
    channel.listen();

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
    HEICFile::cancelConverters();
    HEICFile::waitForBatches();
    HEICFile::thumbnailQueue().waitForDone();
    return result;
}
