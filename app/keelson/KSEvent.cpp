#include "KSEvent.hpp"

#include <QLoggingCategory>
#include <QStringList>

// Off unless asked for (QT_LOGGING_RULES="keelson.event.info=true"): usage events are no business of a
// terminal the application was started from.
Q_LOGGING_CATEGORY(keelsonEvent, "keelson.event", QtWarningMsg)

KSEvent& KSEvent::shared() {
    static KSEvent instance;
    return instance;
}

void KSEvent::track(QString const& name) {
    track(name, {});
}

void KSEvent::track(QString const& name, Properties const& properties) {
    QStringList pairs;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        pairs << it.key() + "=" + it.value();
    }
    qCInfo(keelsonEvent).noquote() << name << pairs.join(", ");
    emit tracked(name, properties);
}
