#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Usage events of the in-house framework. Nothing leaves the machine: every event is written to the
// "keelson.event" logging category (off by default) and announced through `tracked`, which is what the
// tests observe.
class KSEvent : public QObject {
    Q_OBJECT

public:
    using Properties = QMap<QString, QString>;

    static KSEvent& shared();

    void track(QString const& name);
    void track(QString const& name, Properties const& properties);

signals:
    void tracked(QString const& name, KSEvent::Properties const& properties);

private:
    KSEvent() = default;
};
