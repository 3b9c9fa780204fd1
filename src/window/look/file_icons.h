// The icons and the "Type" column of the program's file dialogs, decided from a file's name alone.
//
// Qt's own provider sniffs a file's first bytes to tell its type. Opening and closing a file
// releases every POSIX advisory lock the process holds on it, and SQLite keeps its locks so: a
// file dialog that lists the database's folder would drop the open database's locks, and another
// process could then take itself for the last user and delete the write-ahead log under it. This
// provider never opens a file.
#pragma once

#include <QFileIconProvider>

namespace vantrel {

class NameFileIcons : public QFileIconProvider {
public:
    // The program's one provider; it is never deleted, so a dialog may outlive anything.
    static NameFileIcons* shared();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

}  // namespace vantrel
