// A platform player for tests: it does what it is told, records every call, and reports the
// position, duration, state and failure a test sets.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/platform_player.h"

namespace vantrel::testing {

struct FakeEngine {
    std::vector<std::string> calls;  // "load URL", "unload", "play", "pause", "seek 12.5"
    bool has_item = false;
    std::optional<std::string> failure;
    double position = 0;
    double duration = NAN;
    audio::TimeControl control = audio::TimeControl::Paused;
};

class FakePlatformPlayer final : public audio::PlatformPlayer {
public:
    explicit FakePlatformPlayer(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}

    void load(const QUrl& url) override {
        engine_->calls.push_back("load " + url.toString(QUrl::FullyEncoded).toStdString());
        engine_->has_item = true;
        engine_->failure.reset();
        engine_->position = 0;
        engine_->duration = NAN;
        engine_->control = audio::TimeControl::Waiting;
    }

    void unload() override {
        engine_->calls.push_back("unload");
        engine_->has_item = false;
    }

    void play() override {
        engine_->calls.push_back("play");
        if (engine_->control == audio::TimeControl::Paused)
            engine_->control = audio::TimeControl::Playing;
    }

    void pause() override {
        engine_->calls.push_back("pause");
        engine_->control = audio::TimeControl::Paused;
    }

    void seek(double seconds) override {
        engine_->calls.push_back("seek " + format(seconds));
        engine_->position = seconds;
    }

    bool has_item() const override { return engine_->has_item; }

    std::optional<std::string> failure() const override { return engine_->failure; }

    double position() const override { return engine_->position; }

    double duration() const override { return engine_->duration; }

    audio::TimeControl time_control() const override { return engine_->control; }

    // "12.5", "0", "100": the shortest text that reads back as the same number.
    static std::string format(double seconds) {
        std::string text = std::to_string(seconds);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
        return text;
    }

private:
    std::shared_ptr<FakeEngine> engine_;
};

// A factory for `Player` whose players all drive `engine`, counting how many it made.
struct FakeFactory {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<int> made = std::make_shared<int>(0);

    audio::PlatformFactory factory() const {
        return [engine = engine, made = made] {
            ++*made;
            return std::make_unique<FakePlatformPlayer>(engine);
        };
    }
};

}  // namespace vantrel::testing
