// An OPML import whose window closed before it ended, carried on by the application, which
// outlives its windows.
//
// The closing Reader hands over its database connection and the walk. The walk is first made
// durable in the pending file beside the database (opml_import.h); then the rest is filed from
// the event loop in batches as the window filed them, each holding the main thread only a
// moment, and waiting while another program holds the database's write lock. At its end the
// pending file keeps only the counts, so that the next window on the database says how the
// import ended ("Finished importing {path}: Imported …").
//
// States: filing (batch() on a timer: at once after a batch, a little later after a busy one);
// loading, while the file (or the pending file) is still to be read (load() on the carrier's
// pool, then loaded()); stopped, its connection closed, about to go. Transitions: the end of the
// walk (finish()), a new window on the database taking the walk back (take()), quitting
// (stop(): the pending file is rewritten to hold exactly what is left, and the next start goes
// on with it), a file that cannot be read (stopped too: the pending file stays, and the next
// window reads it and says why).
//
// Main thread only; one carried import per database file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QThreadPool>

#include "store/db.h"
#include "vantrel/base/result.h"
#include "window/reader/opml_import.h"

class QTimer;

namespace vantrel {

class ImportCarrier : public QObject {
    Q_OBJECT

public:
    // Carries on the import of a Reader that closes, filing through its connection `db` (on a
    // database file). `walk` is none while the Reader was reading the pending file, which is
    // then read again here; otherwise it is written to the pending file first. Without an
    // application, only the pending file is written.
    static void carry(Db db, std::optional<ImportWalk> walk);

    // The walk carried on for the database file, taken back by a new window on it, which goes
    // on with it (the pending file, rewritten now, stays until the import ends). The walk may be
    // one whose file is still to be read. None when no import is carried for the file, or when
    // the carrier was still reading the pending file, which the window then reads itself.
    static std::optional<ImportWalk> take(const std::string& database);

    // The import carried on for the database file; none when there is none.
    static ImportCarrier* find(const std::string& database);

    // Stops for good, at once (quitting): the pending file is rewritten when something was filed
    // since it was written, the connection closes, and the carrier is deleted later.
    void stop();

    // The last batch found the database busy: it is tried again a little later.
    bool waiting() const { return waiting_; }

private:
    ImportCarrier(Db db, std::optional<ImportWalk> walk, QObject* parent);
    ~ImportCarrier() override;

    void load();
    void loaded(Result<ImportWalk> walk);
    void batch();
    // The walk has ended: its counts stay in the pending file for the next window.
    void finish();
    // Rewrites the pending file when it is out of date, and closes the connection.
    void halt();

    std::string database_;
    std::string pending_;
    std::optional<Db> db_;
    std::optional<ImportWalk> walk_;
    bool written_ = true;  // the pending file holds what is left
    bool waiting_ = false;
    bool stopped_ = false;
    QTimer* timer_ = nullptr;

    // Declared last: destroyed first, waiting for a read under way.
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace vantrel
