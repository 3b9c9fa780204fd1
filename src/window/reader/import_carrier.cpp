// The import carried on after its window closed. See import_carrier.h.
#include "window/reader/import_carrier.h"

#include <chrono>
#include <utility>

#include <QCoreApplication>
#include <QTimer>

#include "window/reader/background.h"

namespace vantrel {

void ImportCarrier::carry(Db db, std::optional<ImportWalk> walk) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        if (walk)
            (void)write_pending_import(pending_import_file(db.file()), *walk);
        return;
    }
    // Owned by the application, which deletes it at the latest as the program ends.
    new ImportCarrier(std::move(db), std::move(walk), app);
}

std::optional<ImportWalk> ImportCarrier::take(const std::string& database) {
    ImportCarrier* carrier = find(database);
    if (carrier == nullptr)
        return std::nullopt;
    carrier->stop();
    return std::exchange(carrier->walk_, std::nullopt);
}

ImportCarrier* ImportCarrier::find(const std::string& database) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return nullptr;
    for (auto* carrier : app->findChildren<ImportCarrier*>(Qt::FindDirectChildrenOnly)) {
        if (!carrier->stopped_ && carrier->database_ == database)
            return carrier;
    }
    return nullptr;
}

ImportCarrier::ImportCarrier(Db db, std::optional<ImportWalk> walk, QObject* parent)
    : QObject(parent),
      database_(db.file()),
      pending_(pending_import_file(database_)),
      db_(std::move(db)),
      walk_(std::move(walk)),
      timer_(new QTimer(this)),
      pool_(make_pool(1)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ImportCarrier::batch);
    // Quitting stops it before the event loop ends.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &ImportCarrier::stop);
    // Durable before anything else: were the program to end now, the next start finds it. (When
    // the pending file cannot be written, the import still goes on while the program runs.)
    if (walk_)
        written_ = static_cast<bool>(write_pending_import(pending_, *walk_));
    if (walk_ && walk_->read)
        timer_->start(0);
    else
        load();
}

ImportCarrier::~ImportCarrier() {
    halt();
}

void ImportCarrier::load() {
    run_in_background<ImportWalk>(
        *pool_, this, [walk = walk_, pending = pending_] { return load_import(walk, pending); },
        [this](Result<ImportWalk> walk) { loaded(std::move(walk)); });
}

void ImportCarrier::loaded(Result<ImportWalk> walk) {
    if (stopped_)
        return;
    if (!walk) {
        // Nobody to tell: the pending file stays as it is, and the next window says why.
        stop();
        return;
    }
    walk_ = std::move(*walk);
    batch();
}

void ImportCarrier::batch() {
    if (stopped_ || !walk_ || !walk_->read)
        return;
    const std::size_t entry = walk_->entry;
    const std::size_t index = walk_->index;
    bool committed = false;
    const ImportBatch next = file_import_batch(
        *db_, *walk_, std::chrono::steady_clock::now() + kImportBatchTime, committed);
    if (walk_->entry != entry || walk_->index != index)
        written_ = false;
    waiting_ = next == ImportBatch::Busy;
    if (next == ImportBatch::Done) {
        finish();
        return;
    }
    timer_->start(next == ImportBatch::Busy ? kImportBusyRetry : std::chrono::milliseconds(0));
}

void ImportCarrier::finish() {
    written_ = false;
    stop();
}

void ImportCarrier::stop() {
    if (stopped_)
        return;
    halt();
    deleteLater();
}

void ImportCarrier::halt() {
    if (stopped_)
        return;
    stopped_ = true;
    timer_->stop();
    if (walk_ && !written_)
        written_ = static_cast<bool>(write_pending_import(pending_, *walk_));
    db_.reset();
}

}  // namespace vantrel
