#pragma once

#include "HEICFileStatus.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

class HEICFile;

// The window's list of files: name, thumbnail, path and state of each HEICFile, in list order. A file is
// listed once, however often it is added (the same canonical path). A row shows the file's name, with as
// many of its folders in front as tell it from the other listed files of that name. The model owns the
// files it holds.
class HEICFileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // HEICFileStatus.
        StatusRole = Qt::UserRole + 1,
        // The status as the row shows it under the name.
        StatusTextRole,
        // A small icon from the style for the state, none while waiting.
        StatusIconRole,
    };

    explicit HEICFileListModel(QObject* parent = nullptr);

    QList<HEICFile*> files() const { return list; }
    // The files of the given rows, in list order.
    QList<HEICFile*> filesAt(QModelIndexList const& rows) const;

    // Adds the files not listed yet and destroys the others. Answers how many were added.
    qsizetype addObjects(QList<HEICFile*> const& files);
    // Removes those of the given files that are in the list, and destroys them.
    void removeObjects(QList<HEICFile*> const& files);

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;

    static QString statusText(HEICFileStatus const& status);

signals:
    void filesChanged();

private:
    void fileChanged(HEICFile* file, int role);
    bool isListed(QString const& canonicalPath) const;
    void nameRows();

    QList<HEICFile*> list;
    // What the rows of files sharing a name show; other rows show the file's name.
    QHash<HEICFile const*, QString> distinctNames;
};
