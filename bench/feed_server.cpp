// The loopback feed server the refresh benchmark reads: N RSS 2.0 feeds of M items each, made in
// memory from a fixed seed when it starts and served on 127.0.0.1 with the validators and the
// latency of a real server. It prints "listening on http://127.0.0.1:PORT" once it answers.
//
//   feed_server [--port 0] [--feeds 200] [--items 50] [--delay 0.1] [--seed 1] [--log FILE]
//
//   /feeds/feed-NNN.xml   the feeds; every item's description is 2-5 KB of HTML (paragraphs with
//                         links and emphasis, pictures, lists, quotes, headings, code); every 10th
//                         feed is a podcast whose items carry an audio enclosure
//   /feeds.opml           every feed, in folders of 20
//   /img/pNN.png, /audio/episode.mp3, /favicon.ico
//                         what the bodies, the enclosures and a site icon look-up ask for; there
//                         is no page at "/" or under /site/
//   /__stats              JSON counters since the last reset: requests, answers by status,
//                         requests by kind (the first folder of the path, or the path itself when
//                         it has no folder), conditional requests, 304 answers, and the most
//                         requests in flight at once
//   /__reset              sets the counters to zero
//
// Every file is sent with an ETag and a Last-Modified (a day before the start); a request whose
// If-None-Match names the ETag, or, without one, whose If-Modified-Since is not older than the
// Last-Modified, is answered 304. --delay waits that many seconds before every answer but the
// two counters, as a distant server would. --log appends one JSON line per request.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace {

// splitmix64: the same corpus for the same seed on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // The state only ever moves by the fixed addition; the mixing is done on a copy. The sequence
    // therefore depends on the seed and the number of draws so far, and one extra draw anywhere
    // shifts every value after it.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A whole number from lo to hi, both included.
    int between(int lo, int hi) {
        // The remainder spans hi - lo + 1 values: between(3, 6) takes next() % 4, which is 0 to 3,
        // and adds 3. hi must not be below lo, since hi == lo - 1 would make the divisor zero.
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

    // The top 53 bits, as many as a double holds exactly, are scaled by 2^-53 into [0, 1). So a p
    // of 0 is never true and a p of 1 always is.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        // The list must not be empty, because its size is the divisor. The result refers into the
        // list, so the list has to outlive it.
        return from[next() % from.size()];
    }

private:
    std::uint64_t state_;
};

// Words are picked by position, so adding, removing or reordering one changes the generated text
// for a given seed.
const std::vector<std::string_view> kWords = {
    "a",       "about",    "after",   "again",   "and",     "archive",   "article",  "as",
    "at",      "audio",    "author",  "because", "before",  "benchmark", "between",  "browser",
    "build",   "by",       "cache",   "city",    "climate", "code",      "column",   "compiler",
    "data",    "design",   "draft",   "during",  "editor",  "energy",    "episode",  "every",
    "feed",    "field",    "file",    "folder",  "for",     "from",      "garden",   "graph",
    "history", "in",       "index",   "is",      "it",      "kernel",    "language", "later",
    "layout",  "library",  "light",   "link",    "market",  "memory",    "music",    "network",
    "new",     "note",     "of",      "on",      "open",    "or",        "package",  "page",
    "parser",  "patch",    "picture", "podcast", "policy",  "query",     "reader",   "release",
    "report",  "research", "review",  "river",   "server",  "signal",    "small",    "storage",
    "story",   "the",      "this",    "thread",  "to",      "token",     "travel",   "under",
    "update",  "version",  "was",     "weather", "widget",  "window",    "with",     "word",
    "year",    "zone"};

// Draws the count first and then one value per word. A lo of at least 1 keeps the result from
// being empty, which capitalised() relies on.
std::string words(Random& random, int lo, int hi) {
    std::string out;
    const int count = random.between(lo, hi);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += random.pick(kWords);
    }
    return out;
}

std::string capitalised(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string sentence(Random& random, int lo, int hi) {
    // Four of the six entries are full stops, so about two sentences in three end in one. Each
    // stop is a single character, and paragraph() counts on that when it inserts text before it.
    static const std::vector<std::string_view> stops = {".", ".", ".", ".", "?", "!"};
    return capitalised(words(random, lo, hi)) + std::string(random.pick(stops));
}

// The corpus holds only plain words, but titles go through here so that a change of the words
// cannot make the markup ill-formed.
std::string escaped(std::string_view text) {
    // The double quote is escaped too, so the result fits a double-quoted attribute, as the OPML
    // outlines need, as well as element text.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Serves both the Last-Modified header and the dates inside the feeds. The day and month names
// follow the C locale, which stays at its English default unless something calls setlocale.
std::string http_date(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// Gives -1 for text in any other format. not_modified() then sees a time older than every file and
// sends the full body. timegm reads the fields as UTC, where mktime would apply the local zone.
std::time_t parse_http_date(const std::string& text) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return end == nullptr ? -1 : timegm(&parts);
}

std::string png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, which must therefore outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Shared by make_files(), which creates p00 to p23, and picture_url(), which draws from the same
// range, so every picture address in a body has a file behind it.
constexpr int kPictures = 24;

// The settings of one run and the generators that turn them into markup. Every field must be set
// before make_files() runs: base goes into the addresses, now into the dates, and the size of
// episode into each enclosure's length.
struct Corpus {
    std::string base;  // http://127.0.0.1:PORT
    int feeds = 0;
    int items = 0;
    std::time_t now = 0;
    std::string episode;  // the enclosure's bytes

    std::string picture_url(Random& random) const {
        char name[32];
        std::snprintf(name, sizeof name, "/img/p%02d.png", random.between(0, kPictures - 1));
        return base + name;
    }

    std::string paragraph(Random& random) const {
        std::string out = "<p>";
        const int sentences = random.between(3, 6);
        for (int s = 0; s < sentences; ++s) {
            std::string text = sentence(random, 6, 18);
            // The second chance is drawn only when the first fails: 35% of sentences get a link,
            // 0.65 * 0.2 = 13% get emphasis and 52% stay plain.
            if (random.chance(0.35)) {
                const std::string link = "<a href=\"" + base + "/site/" +
                                         std::to_string(random.between(0, 999'999)) + "\">" +
                                         words(random, 1, 3) + "</a>";
                // size() - 1 is the position of the closing stop, so the link lands inside the
                // sentence: "Open the archive." becomes "Open the archive <a ...>city guide</a>."
                text.insert(text.size() - 1, " " + link);
            } else if (random.chance(0.2)) {
                text.insert(text.size() - 1, " <em>" + words(random, 1, 3) + "</em>");
            }
            out += s > 0 ? " " + text : text;
        }
        return out + "</p>";
    }

    std::string list(Random& random) const {
        std::string out = "<ul>";
        // The count is drawn once, in the initialiser, and then counted down; a draw in the
        // condition would be repeated on every pass.
        for (int i = random.between(2, 5); i > 0; --i)
            out += "<li>" + sentence(random, 3, 8) + "</li>";
        return out + "</ul>";
    }

    std::string picture(Random& random) const {
        return "<p><img src=\"" + picture_url(random) + "\" alt=\"" + words(random, 2, 5) +
               "\" width=\"320\" height=\"180\"></p>";
    }

    // 2-5 KB of HTML with at least one picture and at most three.
    std::string body(Random& random) const {
        // The loop stops once the target has been reached, so a body can exceed it by part of its
        // last block, by the newlines added on joining and by a picture inserted afterwards.
        const std::size_t target = static_cast<std::size_t>(random.between(2048, 5120));
        std::vector<std::string> blocks;
        std::size_t size = 0;
        int pictures = 0;
        while (size < target) {
            const int kind = random.between(0, 99);
            std::string block;
            // Out of 100 draws about 60 give a paragraph, 12 a picture, 8 a list, 8 a quote, 6 a
            // heading and 6 code. Once three pictures are in, a kind of 60 to 71 falls through to
            // the next test and becomes a list.
            if (kind < 60) {
                block = paragraph(random);
            } else if (kind < 72 && pictures < 3) {
                block = picture(random);
                ++pictures;
            } else if (kind < 80) {
                block = list(random);
            } else if (kind < 88) {
                block = "<blockquote><p>" + sentence(random, 10, 25) + "</p></blockquote>";
            } else if (kind < 94) {
                block = "<h3>" + capitalised(words(random, 3, 6)) + "</h3>";
            } else {
                block =
                    "<pre><code>for (std::size_t i = 0; i &lt; n; ++i)\n    sum += v[i];"
                    "</code></pre>";
            }
            size += block.size();
            blocks.push_back(std::move(block));
        }
        // The target is at least 2048, so there is always a block here. The picture goes second,
        // after the opening block, or first when that block is the only one.
        if (pictures == 0)
            blocks.insert(blocks.begin() + (blocks.size() > 1 ? 1 : 0), picture(random));
        std::string out;
        for (const std::string& block : blocks)
            out += block + "\n";
        return out;
    }

    // The path is both the key in the file map and, after base, the address in the OPML. The
    // number is padded to at least three digits: 7 gives feed-007.xml and 1000 gives
    // feed-1000.xml.
    std::string feed_name(int feed) const {
        char name[32];
        std::snprintf(name, sizeof name, "/feeds/feed-%03d.xml", feed);
        return name;
    }

    // Ends in a slash because feed() appends the name of an item's page directly to it.
    std::string site(int feed) const {
        char name[32];
        std::snprintf(name, sizeof name, "/site/%03d/", feed);
        return base + name;
    }

    // The title is passed unescaped and escaped here; make_files() escapes its own copy for the
    // OPML.
    std::string feed(Random& random, int feed, const std::string& title) const {
        const bool podcast = feed % 10 == 0;
        std::string out =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<channel>\n<title>" +
            escaped(title) + "</title><link>" + site(feed) + "</link><description>Feed " +
            std::to_string(feed) +
            " of the refresh benchmark</description><language>en</language>"
            "<lastBuildDate>" +
            http_date(now) + "</lastBuildDate>\n";
        std::time_t published = now;
        for (int item = 0; item < items; ++item) {
            // Each item is half an hour to six hours older than the one before, so a feed runs
            // newest first with no two dates alike. With 50 items the last is between 25 hours and
            // 12.5 days old.
            published -= random.between(1800, 6 * 3600);
            // Feed and item number together are unique over the whole corpus, as in "3-7" for item
            // 7 of feed 3. In the enclosure's query the id gives each episode its own address,
            // although all of them are answered with the same file.
            const std::string id = std::to_string(feed) + "-" + std::to_string(item);
            out += "<item><title>" + escaped(capitalised(words(random, 4, 10))) + "</title><link>" +
                   site(feed) + "post-" + std::to_string(item) +
                   ".html</link><guid isPermaLink=\"false\">" + "urn:refresh-bench:" + id +
                   "</guid><pubDate>" + http_date(published) + "</pubDate><dc:creator>Writer " +
                   std::to_string(random.between(1, 40)) + "</dc:creator><category>" +
                   std::string(random.pick(kWords)) + "</category>";
            if (podcast) {
                out += "<enclosure url=\"" + base + "/audio/episode.mp3?item=" + id +
                       "\" length=\"" + std::to_string(episode.size()) + "\" type=\"audio/mpeg\"/>";
            }
            // CDATA lets the HTML stand unescaped, which holds only while no block contains "]]>".
            // A new kind of block in body() has to keep to that.
            out += "<description><![CDATA[" + body(random) + "]]></description></item>\n";
        }
        return out + "</channel>\n</rss>\n";
    }
};

struct File {
    std::string body;
    std::string type;
    std::string etag;
};

// FNV-1a: an ETag that changes with the bytes.
std::string etag_of(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended and flip the upper bits of
        // the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    char text[24];
    // The quotes are part of the stored value, because not_modified() compares it with the
    // header's entry as sent. Two quotes, 16 digits and the terminator take 19 of the 24 bytes.
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

std::map<std::string, File> make_files(const Corpus& corpus, std::uint64_t seed) {
    // One generator runs through the pictures and then the feeds in order. With the rest
    // unchanged, more feeds leave the earlier ones' draws alone, while another item count shifts
    // every feed after the first.
    Random random(seed);
    std::map<std::string, File> files;
    const auto add = [&](const std::string& path, std::string body, std::string type) {
        // The hash has to be taken before the next line moves the body away.
        std::string etag = etag_of(body);
        files[path] = File{std::move(body), std::move(type), std::move(etag)};
    };
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/img/p%02d.png", i);
        add(name,
            png(64, 36,
                QColor(random.between(0, 255), random.between(0, 255), random.between(0, 255))),
            "image/png");
    }
    add("/favicon.ico", png(16, 16, QColor(30, 110, 200)), "image/vnd.microsoft.icon");
    add("/audio/episode.mp3", corpus.episode, "audio/mpeg");

    std::string opml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n"
        "<head><title>Refresh benchmark</title></head>\n<body>\n";
    for (int feed = 0; feed < corpus.feeds; ++feed) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "Feed %03d: ", feed);
        const std::string title = prefix + capitalised(words(random, 2, 2));
        add(corpus.feed_name(feed), corpus.feed(random, feed, title),
            "application/rss+xml; charset=utf-8");
        // Feeds 0, 20, 40 and so on open a folder, each but the first closing the previous one.
        // Feed 20 gives 20 / 20 + 1, "Folder 2".
        if (feed % 20 == 0) {
            if (feed > 0)
                opml += "</outline>\n";
            const std::string folder = "Folder " + std::to_string(feed / 20 + 1);
            opml += "<outline text=\"" + folder + "\" title=\"" + folder + "\">\n";
        }
        opml += "  <outline type=\"rss\" text=\"" + escaped(title) + "\" title=\"" +
                escaped(title) + "\" xmlUrl=\"" + corpus.base + corpus.feed_name(feed) +
                "\" htmlUrl=\"" + corpus.site(feed) + "\"/>\n";
    }
    // Closes the last folder; without feeds none was opened.
    if (corpus.feeds > 0)
        opml += "</outline>\n";
    add("/feeds.opml", opml + "</body>\n</opml>\n", "text/x-opml; charset=utf-8");
    return files;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_counts(const std::map<std::string, long>& counts) {
    std::string out = "{";
    for (const auto& [key, count] : counts) {
        // Anything longer than the opening brace means an entry has already been written, so a
        // comma is due.
        if (out.size() > 1)
            out += ", ";
        out += json_string(key) + ": " + std::to_string(count);
    }
    return out + "}";
}

// Request counts shared by the server's worker threads, with one mutex over all fields. Each
// begin() must be matched by one end(), or the number in flight stays too high.
class Counters {
public:
    // A request starts: counted, and how many are in flight with it returned.
    int begin(const std::string& path, bool conditional) {
        const std::lock_guard lock(mutex_);
        ++requests_;
        ++kinds_[kind(path)];
        if (conditional)
            ++conditional_;
        ++in_flight_;
        most_in_flight_ = std::max(most_in_flight_, in_flight_);
        return in_flight_;
    }

    void end(int status) {
        const std::lock_guard lock(mutex_);
        --in_flight_;
        ++statuses_[std::to_string(status)];
        if (status == 304)
            ++not_modified_;
    }

    void reset() {
        const std::lock_guard lock(mutex_);
        requests_ = conditional_ = not_modified_ = 0;
        // Requests under way will still call end(), so in_flight_ is kept; zeroing it would take
        // it below zero. The peak restarts from the current number, for example 3 if three
        // requests are waiting.
        most_in_flight_ = in_flight_;
        kinds_.clear();
        statuses_.clear();
    }

    std::string json() const {
        // One lock over the whole text makes the figures a snapshot of a single moment.
        const std::lock_guard lock(mutex_);
        return "{\"requests\": " + std::to_string(requests_) +
               ", \"conditional\": " + std::to_string(conditional_) +
               ", \"not_modified\": " + std::to_string(not_modified_) +
               ", \"in_flight\": " + std::to_string(in_flight_) +
               ", \"max_in_flight\": " + std::to_string(most_in_flight_) +
               ", \"status\": " + json_counts(statuses_) + ", \"kinds\": " + json_counts(kinds_) +
               "}\n";
    }

private:
    // "/feeds/feed-001.xml" is of kind "feeds"; "/favicon.ico" and "/" are their own kinds.
    static std::string kind(const std::string& path) {
        // The search starts at 1 to skip the leading slash. For "/img/p01.png" it finds 4, and
        // substr(1, 3) gives "img".
        const std::size_t slash = path.find('/', 1);
        return slash == std::string::npos ? path : path.substr(1, slash - 1);
    }

    // Mutable so that json(), which is const, can lock it.
    mutable std::mutex mutex_;
    long requests_ = 0;
    long conditional_ = 0;
    long not_modified_ = 0;
    int in_flight_ = 0;
    int most_in_flight_ = 0;
    std::map<std::string, long> kinds_;
    std::map<std::string, long> statuses_;
};

bool not_modified(const httplib::Request& request, const File& file, std::time_t modified) {
    // When this header is present it decides alone: if no tag matches, the date is not consulted.
    if (request.has_header("If-None-Match")) {
        std::stringstream tags(request.get_header_value("If-None-Match"));
        for (std::string tag; std::getline(tags, tag, ',');) {
            // For a blank entry find_first_not_of gives npos and the whole entry is erased. The
            // empty rest matches nothing, since every stored tag has its quotes.
            tag.erase(0, tag.find_first_not_of(" \t"));
            tag.erase(tag.find_last_not_of(" \t") + 1);
            // The weak mark is dropped, so W/"x" and "x" count as the same tag.
            if (tag.rfind("W/", 0) == 0)
                tag.erase(0, 2);
            if (tag == "*" || tag == file.etag)
                return true;
        }
        return false;
    }
    if (request.has_header("If-Modified-Since")) {
        const std::time_t since = parse_http_date(request.get_header_value("If-Modified-Since"));
        // An unreadable date arrives as -1 and compares as older, which leads to a full answer.
        return since >= modified;
    }
    return false;
}

// Also ends the program when the port or the log file cannot be opened. It exits rather than
// throws, so a call from inside the parsing try block does not reach the catch.
[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "feed_server: %s\nusage: feed_server [--port N] [--feeds N] [--items N] "
                 "[--delay SECONDS] [--seed N] [--log FILE]\n",
                 problem.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int feeds = 200;
    int items = 50;
    double delay = 0;
    std::uint64_t seed = 1;
    std::string log_path;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Every flag takes a value, so a flag in last place is an error, and the ++i below
        // consumes the value along with it.
        if (i + 1 >= argc)
            usage("no value after " + flag);
        const std::string value = argv[++i];
        try {
            if (flag == "--port")
                port = std::stoi(value);
            else if (flag == "--feeds")
                feeds = std::stoi(value);
            else if (flag == "--items")
                items = std::stoi(value);
            else if (flag == "--delay")
                delay = std::stod(value);
            else if (flag == "--seed")
                seed = std::stoull(value);
            else if (flag == "--log")
                log_path = value;
            else
                usage("unknown flag " + flag);
        } catch (const std::exception&) {
            usage("not a number after " + flag + ": " + value);
        }
    }
    if (feeds < 0 || items < 0 || delay < 0)
        usage("counts and the delay cannot be negative");

    httplib::Server server;
    // Enough workers that every connection a reader keeps open has one, even while each waits
    // out the delay.
    server.new_task_queue = [] {
        // The server takes ownership of the pool.
        return new httplib::ThreadPool(64);
    };
    // A high limit lets a client fetch many feeds over one connection instead of reconnecting
    // during the run.
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(30);
    // The port must be known before the corpus is built, because the feeds and the OPML carry it
    // in their addresses. With port 0 the system chooses one; a failure on either path ends up as
    // a value not above zero.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        usage("cannot listen on 127.0.0.1 port " + std::to_string(port));

    Corpus corpus;
    corpus.base = "http://127.0.0.1:" + std::to_string(bound);
    corpus.feeds = feeds;
    corpus.items = items;
    corpus.now = std::time(nullptr);
    // The six zero bytes are built by count because a literal converted to a string would end at
    // the first of them. With the 16,000 bytes of noise below, the episode is 16,010 bytes long.
    corpus.episode = "ID3\x03" + std::string(6, '\0');
    // A generator of its own keeps these draws from shifting those of make_files().
    Random noise(seed + 1);
    for (int i = 0; i < 16'000; ++i)
        corpus.episode += static_cast<char>(noise.next() & 0xFF);
    // Built once and const from here on, so the worker threads can read it without a lock.
    const std::map<std::string, File> files = make_files(corpus, seed);
    const std::time_t modified = corpus.now - 86'400;
    const std::string last_modified = http_date(modified);

    // The handlers hold references to these locals. That works because main stays in
    // listen_after_bind() for as long as requests are served.
    Counters counters;
    std::mutex log_mutex;
    std::ofstream log;
    if (!log_path.empty()) {
        // Appending keeps the lines of earlier runs.
        log.open(log_path, std::ios::app);
        if (!log)
            usage("cannot write " + log_path);
    }

    // Handlers are tried in the order they were registered, so the two counter paths must come
    // before the catch-all pattern. Otherwise they would be delayed, counted and answered 404.
    server.Get("/__stats", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(counters.json(), "application/json");
    });
    server.Get("/__reset", [&](const httplib::Request&, httplib::Response& response) {
        counters.reset();
        response.set_content("{\"ok\": true}\n", "application/json");
    });
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        const auto started = std::chrono::system_clock::now();
        const bool conditional =
            request.has_header("If-None-Match") || request.has_header("If-Modified-Since");
        // Counted before the delay, so a request that is waiting is already in flight, and the
        // figure returned includes this one.
        const int in_flight = counters.begin(request.path, conditional);
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        std::size_t bytes = 0;
        if (const auto found = files.find(request.path); found == files.end()) {
            response.status = 404;
            response.set_content("not found\n", "text/plain");
        } else {
            const File& file = found->second;
            // Set before the check, so that a 304 carries the same validators as a full answer.
            // The max-age of 0 makes a cache ask again each time.
            response.set_header("ETag", file.etag);
            response.set_header("Last-Modified", last_modified);
            response.set_header("Cache-Control", "max-age=0");
            if (not_modified(request, file, modified)) {
                response.status = 304;
            } else {
                response.status = 200;
                response.set_content(file.body, file.type.c_str());
                bytes = file.body.size();
            }
        }
        // Called once the status is final and before the handler returns, so the time spent
        // sending the body is not part of the in-flight figure.
        counters.end(response.status);
        if (log.is_open()) {
            const auto seconds = [](std::chrono::system_clock::time_point when) {
                // to_string prints six decimals, so the times are Unix seconds down to the
                // microsecond.
                return std::to_string(
                    std::chrono::duration<double>(when.time_since_epoch()).count());
            };
            // The line is put together before the lock is taken, which keeps the locked part to
            // the write. A header the client did not send is logged as an empty string.
            const std::string line =
                "{\"start\": " + seconds(started) +
                ", \"end\": " + seconds(std::chrono::system_clock::now()) +
                ", \"method\": " + json_string(request.method) +
                ", \"path\": " + json_string(request.path) +
                ", \"status\": " + std::to_string(response.status) +
                ", \"bytes\": " + std::to_string(bytes) +
                ", \"in_flight\": " + std::to_string(in_flight) +
                ", \"if_none_match\": " + json_string(request.get_header_value("If-None-Match")) +
                ", \"if_modified_since\": " +
                json_string(request.get_header_value("If-Modified-Since")) +
                ", \"user_agent\": " + json_string(request.get_header_value("User-Agent")) + "}\n";
            const std::lock_guard lock(log_mutex);
            // The lock keeps lines from different threads whole, and the flush makes each one
            // readable while the server still runs.
            log << line << std::flush;
        }
    });

    std::printf("listening on %s (%d feeds of %d items, delay %.3f s)\n", corpus.base.c_str(),
                feeds, items, delay);
    // Output to a pipe is buffered in full, so without the flush a script waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);
    // Blocks while the server runs; a failure to listen gives exit code 1, apart from the 2 of
    // usage().
    return server.listen_after_bind() ? 0 : 1;
}
