// Helper for SoundsTest: plays one sound through makeSystemSounds() in a process of its own, so that the test can
// give it a HOME whose ALSA configuration writes the sound into a WAV file instead of a device.
// Usage: platform_sound_probe <name> <volume> <wav file>; exit code 0 once the file holds sound, 1 if it never does.
#include "Sounds.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    auto sounds = makeSystemSounds();
    sounds->play(QString::fromUtf8(argv[1]), float(std::atof(argv[2])));
    const QString wav = QString::fromLocal8Bit(argv[3]);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 4000) {
        if (QFileInfo(wav).size() > 1000) // more than the 44-byte WAV header: samples arrived
            std::_Exit(0);                 // no teardown while libcanberra's player thread still writes
        QThread::msleep(20);
    }
    return 1;
}
