/*
 * Holds the listed files in one list whose positions are the row numbers, and turns each file's
 * state into the texts and icons a view asks for. Adding and removing change the list between the
 * begin and end calls that views depend on, then a pass over the names settles which rows need a
 * longer one. A file's own signals come back as dataChanged for its row, which is looked up at
 * that moment because rows shift as files are removed.
 */
#include "HEICFileListModel.hpp"

#include "DistinctNames.hpp"
#include "HEICFile.hpp"

#include <HEIC/InputFiles.hpp>

#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace {

// The duplicate test of the library's input walk, so that a file reached by a second path is listed once.
QString canonicalPathOf(HEICFile const* file) {
    return QString::fromStdString(HEIC::InputFiles::Identity(file->path().toStdString()));
}

QIcon statusIcon(HEICFileStatus const& status) {
    auto* style = QApplication::style();
    switch (status.state) {
    case HEICFileState::Waiting:
        return {};
    case HEICFileState::Converting:
        return style->standardIcon(QStyle::SP_MediaPlay);
    case HEICFileState::Converted:
        // A file whose output left something out says so at a glance.
        return style->standardIcon(status.notes.isEmpty() ? QStyle::SP_DialogApplyButton
                                                          : QStyle::SP_MessageBoxInformation);
    case HEICFileState::Failed:
    case HEICFileState::Unsupported:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case HEICFileState::Cancelled:
        return style->standardIcon(QStyle::SP_BrowserStop);
    case HEICFileState::Skipped:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
    // The switch has no default label, so a compiler can warn when a new state is not handled
    // above.
    return {};
}

// The names of the files written, all of them for a file of several pictures.
QString outputNames(HEICFileStatus const& status) {
    // Without a list of paths, the single name in the status stands in for it.
    if (status.outputs.isEmpty()) {
        return status.outputName;
    }
    QStringList names;
    for (auto const& output : status.outputs) {
        names << QFileInfo(output).fileName();
    }
    return names.join(", ");
}

// The file's path, then the files written for it, why it failed and what its conversion left out, a line
// each.
QString tooltip(QString const& path, HEICFileStatus const& status) {
    QStringList lines{path};
    if (status.state == HEICFileState::Converted) {
        lines << status.outputs;
    }
    if (!status.reason.isEmpty()) {
        lines << status.reason;
    }
    lines << status.notes;
    return lines.join('\n');
}

} // namespace

HEICFileListModel::HEICFileListModel(QObject* parent) : QAbstractListModel(parent) {}

// A view may hand over its indexes in any order and with repeats: rows 4, 1, 4 become 1, 4.
// Invalid indexes and rows past the end are dropped.
QList<HEICFile*> HEICFileListModel::filesAt(QModelIndexList const& rows) const {
    QList<int> numbers;
    for (auto const& row : rows) {
        if (row.isValid() && row.row() < list.size()) {
            numbers << row.row();
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QList<HEICFile*> found;
    for (auto const number : numbers) {
        found << list.at(number);
    }
    return found;
}

bool HEICFileListModel::isListed(QString const& canonicalPath) const {
    return std::any_of(list.cbegin(), list.cend(),
                       [&canonicalPath](HEICFile* file) { return canonicalPathOf(file) == canonicalPath; });
}

// Takes over the given files, which must be new objects, each passed once. A duplicate is deleted
// on the spot, so the caller must not use its pointers afterwards without checking that they are
// listed.
qsizetype HEICFileListModel::addObjects(QList<HEICFile*> const& files) {
    QList<HEICFile*> added;
    QStringList addedPaths;
    for (auto* file : files) {
        auto const canonical = canonicalPathOf(file);
        // The second test catches two files of the same batch that lead to one path, as neither is
        // in the list yet.
        if (isListed(canonical) || addedPaths.contains(canonical)) {
            delete file;
            continue;
        }
        added << file;
        addedPaths << canonical;
    }
    if (added.isEmpty()) {
        return 0;
    }
    // The last row is inclusive: two files added to a list of three take rows 3 to 4. An empty
    // batch would give a last row before the first, so it has returned above.
    beginInsertRows(QModelIndex(), list.size(), list.size() + added.size() - 1);
    for (auto* file : added) {
        file->setParent(this);
        connect(file, &HEICFile::iconChanged, this, [this, file] { fileChanged(file, Qt::DecorationRole); });
        connect(file, &HEICFile::statusChanged, this, [this, file] { fileChanged(file, StatusRole); });
        list << file;
    }
    endInsertRows();
    nameRows();
    // Asked only once the rows exist and the signals are connected, so that a finished thumbnail
    // job finds a row to refresh.
    for (auto* file : added) {
        file->examine();
    }
    emit filesChanged();
    return added.size();
}

// Goes row by row, since the files need not be neighbours. Pointers are only compared until one is
// found in the list, so one given twice is skipped the second time.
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
        // The file lives on until the event loop gets to delete it; cut off here, its signals no
        // longer reach the model in the meantime.
        file->disconnect(this);
        file->deleteLater();
        removed = true;
    }
    if (removed) {
        nameRows();
        emit filesChanged();
    }
}

// Only files that share their name are told apart, so a list of thousands of distinct names costs one
// pass.
void HEICFileListModel::nameRows() {
    // Grouping first tells which names are shared: with a/x.heic, b/x.heic and a/y.heic listed,
    // both x.heic files get an entry in the names and y.heic gets none.
    QHash<QString, QStringList> pathsByName;
    for (auto const* file : list) {
        pathsByName[file->name()] << file->path();
    }
    QHash<HEICFile const*, QString> names;
    for (auto const* file : list) {
        auto const& namesakes = pathsByName[file->name()];
        if (namesakes.size() > 1) {
            names.insert(file, DistinctNames::of(file->path(), namesakes));
        }
    }
    // The new names are in place before any signal goes out, because a view may read the row back
    // at once. A row without an entry before and after compares equal and is left alone, while one
    // that has just lost its last namesake is announced and falls back to its plain name.
    auto const shown = std::exchange(distinctNames, names);
    for (qsizetype row = 0; row < list.size(); ++row) {
        auto const* file = list.at(row);
        if (distinctNames.value(file) != shown.value(file)) {
            emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)), {Qt::DisplayRole});
        }
    }
}

// A flat list: rows have no children, so a valid parent must answer 0.
int HEICFileListModel::rowCount(QModelIndex const& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list.size());
}

QString HEICFileListModel::statusText(HEICFileStatus const& status) {
    switch (status.state) {
    case HEICFileState::Waiting:
        return tr("Waiting");
    // Rounded down, so 99.9 still reads 99% and 100% appears only at the full value.
    case HEICFileState::Converting:
        // A photo reports its progress only once it is done: until a file has some, it shows as busy.
        return status.percent < 1.0 ? tr("Converting…") : tr("Converting… %1%").arg(qFloor(status.percent));
    case HEICFileState::Converted:
        return status.notes.isEmpty()
                   ? tr("Converted to %1").arg(outputNames(status))
                   : tr("Converted to %1: %2").arg(outputNames(status), status.notes.join("; "));
    case HEICFileState::Failed:
        return tr("Failed: %1").arg(status.reason);
    case HEICFileState::Cancelled:
        return tr("Cancelled");
    case HEICFileState::Skipped:
        return tr("Skipped: not a photo or video the converter handles");
    case HEICFileState::Unsupported:
        return status.reason;
    }
    return {};
}

QVariant HEICFileListModel::data(QModelIndex const& index, int role) const {
    if (!index.isValid() || index.row() >= list.size()) {
        return {};
    }
    auto* file = list.at(index.row());
    auto const status = file->status();
    switch (role) {
    case Qt::DisplayRole:
        return distinctNames.value(file, file->name());
    case Qt::DecorationRole:
        // More than a plain read: it also queues a thumbnail job if none has finished or is under
        // way for this file.
        return file->icon();
    case Qt::ToolTipRole:
        return tooltip(file->path(), status);
    case StatusRole:
        return QVariant::fromValue(status);
    case StatusTextRole:
        return statusText(status);
    case StatusIconRole:
        return statusIcon(status);
    default:
        return {};
    }
}

void HEICFileListModel::fileChanged(HEICFile* file, int role) {
    auto const row = list.indexOf(file);
    if (row >= 0) {
        emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)), {role});
    }
}
