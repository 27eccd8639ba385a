#include "KSEvent.hpp"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(keelsonEvent, "keelson.event")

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
