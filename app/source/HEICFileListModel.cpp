#include "HEICFileListModel.hpp"

#include "HEICFile.hpp"

HEICFileListModel::HEICFileListModel(QObject* parent) : QAbstractListModel(parent) {}

void HEICFileListModel::addObjects(QList<HEICFile*> const& files) {
    if (files.isEmpty()) {
        return;
    }
    beginInsertRows(QModelIndex(), list.size(), list.size() + files.size() - 1);
    for (auto* file : files) {
        file->setParent(this);
        connect(file, &HEICFile::iconChanged, this, &HEICFileListModel::iconChanged);
        list << file;
    }
    endInsertRows();
    emit filesChanged();
}

void HEICFileListModel::removeObjects(QList<HEICFile*> const& files) {
    bool removed = false;
    for (auto* file : files) {
        auto const row = list.indexOf(file);
        if (row < 0) {
            continue;
        }
        beginRemoveRows(QModelIndex(), row, row);
        list.removeAt(row);
        endRemoveRows();
        file->disconnect(this);
        file->deleteLater();
        removed = true;
    }
    if (removed) {
        emit filesChanged();
    }
}

int HEICFileListModel::rowCount(QModelIndex const& parent) const {
    return parent.isValid() ? 0 : list.size();
}

QVariant HEICFileListModel::data(QModelIndex const& index, int role) const {
    if (!index.isValid() || index.row() >= list.size()) {
        return {};
    }
    auto* file = list.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return file->name();
    case Qt::DecorationRole:
        return file->icon();
    case Qt::ToolTipRole:
        return file->path();
    default:
        return {};
    }
}

void HEICFileListModel::iconChanged() {
    auto const row = list.indexOf(qobject_cast<HEICFile*>(sender()));
    if (row >= 0) {
        emit dataChanged(index(row), index(row), {Qt::DecorationRole});
    }
}
