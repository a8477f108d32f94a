#include "Sounds.h"

#include "Log.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <canberra.h>

#include <cmath>

namespace {

// The two sounds of the shelf as event ids of the freedesktop sound theme (sound-theme-freedesktop). Both are
// light and short: "audio-volume-change" is a brief tick (0.1 s), "message-new-instant" a soft pop.
const char *eventIdFor(const QString &name)
{
    if (name == QLatin1String("Tink"))
        return "audio-volume-change";
    if (name == QLatin1String("Pop"))
        return "message-new-instant";
    return nullptr;
}

// libcanberra with one context for the life of the program. Every failure is silent: without a sound device
// ca_context_play returns an error at once (and ALSA prints a few lines), so after a failure the next plays are
// skipped for a few seconds instead of being retried.
class CanberraSounds final : public Sounds {
public:
    CanberraSounds()
    {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            qCInfo(lcLine) << "sounds: libcanberra context unavailable; sounds are off";
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Vormelic", CA_PROP_APPLICATION_ID,
                                "app.vormelic.Vormelic", nullptr);
    }
    ~CanberraSounds() override
    {
        if (m_context)
            ca_context_destroy(m_context);
    }
    CanberraSounds(const CanberraSounds &) = delete;
    CanberraSounds &operator=(const CanberraSounds &) = delete;

    void play(const QString &name, float volume) override
    {
        if (!m_context)
            return;
        const char *eventId = eventIdFor(name);
        if (!eventId || !(volume > 0.0f)) // unknown, silent, or NaN
            return;
        if (m_lastFailure.isValid() && m_lastFailure.elapsed() < quietAfterFailureMs)
            return;
        const double linear = std::min(1.0, double(volume));
        const QByteArray decibels = QByteArray::number(20.0 * std::log10(linear), 'f', 2);
        const int rc = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId, CA_PROP_EVENT_DESCRIPTION,
                                       name.toUtf8().constData(), CA_PROP_CANBERRA_VOLUME, decibels.constData(),
                                       nullptr);
        if (rc == CA_SUCCESS) {
            m_lastFailure.invalidate();
            return;
        }
        if (!m_reported) { // once: a machine without sound would say it on every play
            m_reported = true;
            qCInfo(lcLine) << "sounds: cannot play" << eventId << "-" << ca_strerror(rc);
        }
        m_lastFailure.start();
    }

private:
    static constexpr qint64 quietAfterFailureMs = 5000;
    ca_context *m_context = nullptr;
    QElapsedTimer m_lastFailure;
    bool m_reported = false;
};

} // namespace

std::unique_ptr<Sounds> makeSystemSounds()
{
    return std::make_unique<CanberraSounds>();
}
