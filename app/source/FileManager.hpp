#pragma once

#include <QStringList>

// The desktop's file manager, reached through its org.freedesktop.FileManager1 D-Bus service on the
// session bus, which file managers of every desktop offer.
class FileManager {
public:
    // Opens the file manager with the given files selected (their folders shown). Answers whether the
    // service took the request; false without a session bus or a file manager on it.
    static bool showItems(QStringList const& paths);
};
