// NameFileIcons: Qt's provider for anything but a regular file (a folder, a drive, a device or a
// FIFO, which Qt tells by stat alone), and the type by the name's extension for a regular file.
#include "window/look/file_icons.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

namespace vantrel {

namespace {

// A regular file's type by its name (a folder, a device or a FIFO Qt tells without reading it).
QMimeType type_by_name(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
}

}  // namespace

NameFileIcons* NameFileIcons::shared() {
    static auto* const provider = new NameFileIcons;
    return provider;
}

QIcon NameFileIcons::icon(const QFileInfo& info) const {
    if (!info.isFile())
        return QFileIconProvider::icon(info);
    const QMimeType mime = type_by_name(info);
    const QIcon fallback = QFileIconProvider::icon(QAbstractFileIconProvider::File);
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
}

QString NameFileIcons::type(const QFileInfo& info) const {
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = type_by_name(info);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace vantrel
