#pragma once

#include <QAbstractListModel>
#include <QList>

class HEICFile;

// The window's list of files: name, thumbnail and path of each HEICFile, in list order. The model owns
// the files it holds.
class HEICFileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit HEICFileListModel(QObject* parent = nullptr);

    QList<HEICFile*> files() const { return list; }

    void addObjects(QList<HEICFile*> const& files);
    // Removes those of the given files that are in the list, and destroys them.
    void removeObjects(QList<HEICFile*> const& files);

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;

signals:
    void filesChanged();

private:
    void iconChanged();

    QList<HEICFile*> list;
};
