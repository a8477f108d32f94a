#pragma once

#include <QList>
#include <QString>

#include <memory>

// Short event sounds by name ("Tink", "Pop"); volume from 0 to 1. A sound that cannot be played is skipped
// silently.
class Sounds {
public:
    virtual ~Sounds() = default;
    virtual void play(const QString &name, float volume) = 0;
};

// Test double: remembers what was asked for.
class RecordingSounds final : public Sounds {
public:
    struct Played {
        QString name;
        float volume;
    };
    void play(const QString &name, float volume) override { played.append({name, volume}); }
    QList<Played> played;
};

// The desktop's event sounds through libcanberra and the freedesktop sound theme, played on a thread of their
// own: play() returns at once.
std::unique_ptr<Sounds> makeSystemSounds();
