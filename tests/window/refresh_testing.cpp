/*
 * Makes RSS and PNG bodies, serves them from a loopback server the test steers while it runs, and
 * keeps Qt's event loop turning while the test waits. A single catch-all route answers each GET:
 * it logs the path, waits while that path is held, then looks up the answer. The handler and the
 * test's calls share the answers, held paths, log and counters under one mutex, and a condition
 * variable wakes held requests when a path is released.
 */
#include "refresh_testing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

namespace vantrel::testing {

std::string rss(const std::string& title, const std::string& site,
                const std::vector<std::string>& items) {
    std::string xml =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title>";
    if (!site.empty())
        xml += "<link>" + site + "</link>";
    // Strings go into the XML unescaped, so a title or link must not contain characters such as &
    // or <.
    for (const std::string& item : items) {
        xml += "<item><guid isPermaLink=\"false\">" + item + "</guid><title>" + item +
               "</title><description>" + item + "</description></item>";
    }
    return xml + "</channel></rss>";
}

std::string png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

FeedServer::FeedServer() {
    server_.server().Get(
        ".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.path;
            const bool feed = path.starts_with("/feed");
            std::unique_lock lock(mutex_);
            // Logged before the wait, so a test can see that a held request has arrived while it
            // is still unanswered.
            log_.push_back(path);
            // Counted before the wait too: with three feed paths held and requested together,
            // feeds_in_progress_ and most_feeds_ both reach 3; once they are released the first
            // falls to 0 and the second stays 3.
            if (feed)
                most_feeds_ = std::max(most_feeds_, ++feeds_in_progress_);
            // The wait gives up the mutex while it blocks, so other requests can be logged and the
            // test can call release. The predicate is tested again on each wake, since releasing
            // one path also wakes requests held on others.
            released_.wait(lock, [&] { return !held_.contains(path); });
            if (feed)
                --feeds_in_progress_;
            // Looked up only after the wait, so a serve or fail made while the request is held
            // decides its answer. The answer is copied, which lets the lock go before the response
            // is filled in.
            const auto found = answers_.find(path);
            const Answer answer = found == answers_.end() ? Answer{} : found->second;
            lock.unlock();
            response.status = answer.status;
            if (answer.status == 200)
                response.set_content(answer.body, answer.type);
        });
}

FeedServer::~FeedServer() {
    // This runs before the members are destroyed. server_ is declared last and so goes first,
    // while the mutex and condition variable its handler uses still exist.
    release_all();
}

void FeedServer::serve(const std::string& path, std::string body, std::string type) {
    std::lock_guard lock(mutex_);
    answers_[path] = Answer{200, std::move(body), std::move(type)};
}

void FeedServer::fail(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    answers_[path] = Answer{status, {}, {}};
}

// Affects requests that have not yet passed their wait; one already past it is answered as usual.
void FeedServer::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void FeedServer::release(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.erase(path);
    // Wakes all waiters, because they may be waiting for different paths and a single wake could
    // reach the wrong one.
    released_.notify_all();
}

void FeedServer::release_all() {
    std::lock_guard lock(mutex_);
    held_.clear();
    released_.notify_all();
}

std::vector<std::string> FeedServer::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

int FeedServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), path));
}

int FeedServer::feeds_in_progress() const {
    std::lock_guard lock(mutex_);
    return feeds_in_progress_;
}

int FeedServer::most_feeds_at_once() const {
    std::lock_guard lock(mutex_);
    return most_feeds_;
}

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Time is checked only after done() has failed, so a condition that already holds succeeds
        // even with ms at 0.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; without this pause the loop would
        // keep a core busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void run_events(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vantrel::testing
