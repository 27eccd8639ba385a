#pragma once

#include "ConversionFacade.hpp"
#include "KSEvent.hpp"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class HEICFile;
class MainWindowController;

// One batch of a window, from the moment its destination was accepted: shows the batch's progress in
// the window, sends its usage events and ends it with the outcome sheet.
class WindowBatch {
public:
    // `format` names the image format in the events.
    WindowBatch(MainWindowController* window, QString destination, QString format);

    // The facade's callbacks, each holding the batch until the batch has ended.
    static ConversionFacade::Callbacks callbacks(std::shared_ptr<WindowBatch> const& batch);

    KSEvent::Properties properties() const;

private:
    void progressed(double fraction, QString const& message);
    void cancelled();
    void failed(QString const& message);
    void ended(bool success);
    void showSuccess();

    QPointer<MainWindowController> window;
    QString destination;
    QString format;
    QList<QPointer<HEICFile>> files;
    double lastMessageTime = 0.0;
    QString error;
};
