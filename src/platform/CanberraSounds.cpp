#include "Sounds.h"

#include "Log.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThreadPool>

#include <canberra.h>

#include <atomic>
#include <cmath>

namespace {

// The two sounds of the shelf as event ids of the freedesktop sound theme (sound-theme-freedesktop). Both are
// light and short: "audio-volume-change" is a brief tick (0.1 s), "message-new-instant" a soft pop.
const char *eventIdFor(const QString &name) {
    if (name == QLatin1String("Tink"))
        return "audio-volume-change";
    if (name == QLatin1String("Pop"))
        return "message-new-instant";
    return nullptr;
}

// libcanberra with one context for the life of the program. A play runs on a thread of its own: the first one
// of each sound opens, decodes and uploads the theme's file, which would hold up the caller (the main thread,
// as a screenshot arrives). Plays keep their order; a few at most wait, the rest of a burst is dropped. Every
// failure is silent: without a sound device ca_context_play returns an error at once (and ALSA prints a few
// lines), so after a failure the next plays are skipped for a few seconds instead of being retried.
class CanberraSounds final : public Sounds {
public:
    CanberraSounds() {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            qCInfo(lcDesktop) << "sounds: libcanberra context unavailable; sounds are off";
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Vormelic", CA_PROP_APPLICATION_ID,
                                "app.vormelic.Vormelic", nullptr);
        m_player.setMaxThreadCount(1);
        m_player.setObjectName(QStringLiteral("sounds"));
    }
    ~CanberraSounds() override {
        m_player.waitForDone();
        if (m_context)
            ca_context_destroy(m_context);
    }
    CanberraSounds(const CanberraSounds &) = delete;
    CanberraSounds &operator=(const CanberraSounds &) = delete;

    void play(const QString &name, float volume) override {
        if (!m_context)
            return;
        const char *eventId = eventIdFor(name);
        if (!eventId || !(volume > 0.0f)) // unknown, silent, or NaN
            return;
        if (m_pending.load() >= maxPending)
            return;
        ++m_pending;
        const double linear = std::min(1.0, double(volume));
        const QByteArray decibels = QByteArray::number(20.0 * std::log10(linear), 'f', 2);
        m_player.start([this, eventId, description = name.toUtf8(), decibels] {
            playNow(eventId, description, decibels);
            --m_pending;
        });
    }

private:
    static constexpr qint64 quietAfterFailureMs = 5000;
    static constexpr int maxPending = 4; // plays waiting for the player thread

    // On the player thread only.
    void playNow(const char *eventId, const QByteArray &description, const QByteArray &decibels) {
        if (m_lastFailure.isValid() && m_lastFailure.elapsed() < quietAfterFailureMs)
            return;
        const int rc =
            ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId, CA_PROP_EVENT_DESCRIPTION,
                            description.constData(), CA_PROP_CANBERRA_VOLUME, decibels.constData(), nullptr);
        if (rc == CA_SUCCESS) {
            m_lastFailure.invalidate();
            return;
        }
        if (!m_reported) { // once: a machine without sound would say it on every play
            m_reported = true;
            qCInfo(lcDesktop) << "sounds: cannot play" << eventId << "-" << ca_strerror(rc);
        }
        m_lastFailure.start();
    }

    ca_context *m_context = nullptr;
    QThreadPool m_player;
    std::atomic<int> m_pending = 0;
    QElapsedTimer m_lastFailure; // player thread only
    bool m_reported = false;     // player thread only
};

} // namespace

std::unique_ptr<Sounds> makeSystemSounds() {
    return std::make_unique<CanberraSounds>();
}
