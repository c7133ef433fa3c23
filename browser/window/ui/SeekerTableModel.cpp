#include "SeekerTableModel.h"

#include "SeekerController.h"

#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <iterator>

// The columns: the name, what the analysis index knows of the sound, and the folder (last,
// so that it takes the room left).
namespace {
const char *const kColumns[] = {"filename", "bpm", "length", "loudness", "location"};
}

QString SeekerTableModel::columnIdentifier(int column) {
    return column >= 0 && column < int(std::size(kColumns)) ? QString::fromLatin1(kColumns[column]) : QString();
}

int SeekerTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : seeker_->numberOfRowsInTableView();
}

int SeekerTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(std::size(kColumns));
}

QVariant SeekerTableModel::data(const QModelIndex &index, int role) const {
    if (index.isValid() && role == Qt::TextAlignmentRole && index.column() >= 1 && index.column() <= 3)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (role == Qt::ToolTipRole)
        return seeker_->_seekerFilteredCacheContents.value(index.row());
    return seeker_->tableViewObjectValueForTableColumnRow(columnIdentifier(index.column()), index.row());
}

QVariant SeekerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return tr("Name");
    case 1: return tr("BPM");
    case 2: return tr("Length");
    case 3: return tr("Loudness");
    default: return tr("Location");
    }
}

Qt::ItemFlags SeekerTableModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList SeekerTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData *SeekerTableModel::mimeData(const QModelIndexList &indexes) const {
    // Dragging rows out hands their files to other programs.
    QSet<int> rows;
    QList<QUrl> urls;
    for (const QModelIndex &i : indexes)
        if (!rows.contains(i.row())) {
            rows.insert(i.row());
            urls.append(QUrl::fromLocalFile(seeker_->_seekerFilteredCacheContents.value(i.row())));
        }
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}
