#pragma once

#include <QString>

// Crash reporting of the in-house framework. On a fatal signal a short report (signal number, project
// address, version) is written under the application's data folder; nothing is sent anywhere.
class KSSentryIntegration {
public:
    static KSSentryIntegration& shared();

    void setupWithDsn(QString const& dsn);

    // Folder the reports go to (known once `setupWithDsn` has run).
    QString reportFolder() const;

private:
    KSSentryIntegration() = default;

    QString folder;
};
