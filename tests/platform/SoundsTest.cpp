#include "Sounds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// The test machine may have no sound device at all: playing must then stay quiet, quick and harmless. (With a
// device, the two theme sounds simply play.)
TEST(CanberraSounds, PlayingWithoutASoundDeviceNeitherCrashesNorWaits)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Sounds> sounds = makeSystemSounds();
    ASSERT_TRUE(sounds);
    sounds->play(QStringLiteral("Tink"), 1.0f);
    sounds->play(QStringLiteral("Pop"), 0.5f);
    sounds->play(QStringLiteral("Pop"), 0.0f);
    sounds->play(QStringLiteral("Tink"), -1.0f);
    sounds->play(QStringLiteral("Tink"), 7.0f);
    sounds->play(QStringLiteral("Tink"), std::nanf(""));
    sounds->play(QStringLiteral("No Such Sound"), 1.0f);
    sounds->play(QString(), 1.0f);
    for (int i = 0; i < 20; ++i)
        sounds->play(i % 2 ? QStringLiteral("Tink") : QStringLiteral("Pop"), 0.8f);
    sounds.reset();
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(CanberraSounds, SeveralPlayersCanLiveSideBySide)
{
    auto a = makeSystemSounds();
    auto b = makeSystemSounds();
    a->play(QStringLiteral("Tink"), 1.0f);
    b->play(QStringLiteral("Pop"), 1.0f);
    SUCCEED();
}

// Proves the event ids exist in the freedesktop theme and that a play reaches ALSA: in a process of its own, with
// a HOME whose .asoundrc sends the default device into a WAV file (no sound hardware needed).
TEST(CanberraSounds, TheThemeSoundsReachTheSoundDevice)
{
    for (const char *name : {"Tink", "Pop"}) {
        SCOPED_TRACE(name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString wav = home.filePath(QStringLiteral("out.wav"));
        QFile asoundrc(home.filePath(QStringLiteral(".asoundrc")));
        ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"wav\" }\n")
                           .arg(wav)
                           .toUtf8());
        asoundrc.close();
        QDir(home.path()).mkdir(QStringLiteral("runtime"));

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime"))); // no PulseAudio
        env.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("alsa"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VORMELIC_SOUND_PROBE), {QString::fromLatin1(name), QStringLiteral("0.5"), wav});
        ASSERT_TRUE(probe.waitForFinished(15000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << "no samples written to " << wav.toStdString()
                                       << " (is sound-theme-freedesktop installed?)\n"
                                       << probe.readAllStandardError().toStdString();
        EXPECT_GT(QFileInfo(wav).size(), 1000);
    }
}

TEST(RecordingSounds, RemembersWhatWasAskedFor)
{
    RecordingSounds sounds;
    sounds.play(QStringLiteral("Pop"), 0.25f);
    ASSERT_EQ(sounds.played.size(), 1);
    EXPECT_EQ(sounds.played[0].name, QStringLiteral("Pop"));
    EXPECT_EQ(sounds.played[0].volume, 0.25f);
}
