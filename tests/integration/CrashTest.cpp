// Fault injection: the real program, killed with SIGKILL again and again while screenshots arrive and the
// shelf saves. After every kill the stored library must still read as a whole, and once the program runs
// again every screenshot that reached the inbox must be a card (on the shelf or in Recent), its file still in
// place.
#include "FileDefaults.h"
#include "StoredRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {
constexpr int rounds = 8;
constexpr int maxArrivalsPerRound = 3; // 24 at most: all of them fit in Recent
constexpr int startTimeoutMs = 30000;
constexpr int settleTimeoutMs = 60000;

class Crash : public ::testing::Test {
protected:
    Crash() {
        for (const char *sub : {"home", "data", "config", "runtime"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(inbox());
    }

    QString inbox() const { return dir.filePath("data/Vormelic/Screenshots"); }
    QString store() const { return dir.filePath("config/vormelic/standard.json"); }

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("home/.cache"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("OMP_THREAD_LIMIT", "1");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Under a name of its own: a starting copy ends every other running "vormelic" of the user.
        const QString program = dir.filePath(QStringLiteral("vormelic-crash-test"));
        if (!QFileInfo::exists(program) &&
            ::link(VORMELIC_BINARY, QFile::encodeName(program).constData()) != 0)
            EXPECT_TRUE(QFile::copy(QStringLiteral(VORMELIC_BINARY), program));
        process->start(program, {});
        EXPECT_TRUE(process->waitForStarted(startTimeoutMs));
        return process;
    }

    // The stored library, read strictly: nothing nullopt, no record skipped.
    std::optional<Library> library(QString *problem) const {
        QFile file(store());
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = QStringLiteral("no store");
            return std::nullopt;
        }
        const Result<QVariantMap> values = FileDefaults::decode(file.readAll());
        if (!values) {
            *problem = QStringLiteral("the store does not parse: ") + values.failure().describe();
            return std::nullopt;
        }
        const QVariant data = values.value().value(QStringLiteral("libraryV2"));
        if (data.typeId() != QMetaType::QByteArray) {
            *problem = QStringLiteral("no library in the store");
            return std::nullopt;
        }
        QStringList problems;
        std::optional<Library> read = Library::decode(data.toByteArray(), &problems);
        if (!read || !problems.isEmpty()) {
            *problem = QStringLiteral("the library does not read: ") + problems.join(u';');
            return std::nullopt;
        }
        return read;
    }

    QStringList cardNames() const {
        QString problem;
        const std::optional<Library> read = library(&problem);
        QStringList names;
        if (!read)
            return names;
        for (const QList<StoredShot> *list : {&read->hanging, &read->recent})
            for (const StoredShot &shot : *list)
                names << shot.url.fileName();
        return names;
    }

    // A screenshot tool's way of saving: a temp file renamed into place.
    void arrive(const QString &name, QRgb color) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(color);
        QSaveFile file(inbox() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(image.save(&file, "PNG"));
        ASSERT_TRUE(file.commit());
    }

    QTemporaryDir dir;
};
} // namespace

TEST_F(Crash, KillNineDuringArrivalsLosesNothingAndLeavesAReadableLibrary) {
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QStringList arrived;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto program = start();
        // Running once it has written its store (the shelf saves as it starts).
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(store()); }, startTimeoutMs));
        QTest::qWait(int(random.bounded(400)));
        const int count = 1 + int(random.bounded(maxArrivalsPerRound));
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Screenshot %1-%2.png").arg(round).arg(i);
            arrive(name, 0xff000000u | random.generate());
            arrived << name;
            QTest::qWait(int(random.bounded(250)));
        }
        QTest::qWait(int(random.bounded(600)));
        ::kill(pid_t(program->processId()), SIGKILL);
        ASSERT_TRUE(program->waitForFinished(startTimeoutMs));

        QString problem;
        EXPECT_TRUE(library(&problem)) << problem.toStdString();
    }

    // One more start: everything that reached the inbox becomes a card, nothing twice.
    auto program = start();
    const bool settled = QTest::qWaitFor(
        [&] {
            const QStringList names = cardNames();
            return std::all_of(arrived.cbegin(), arrived.cend(),
                               [&](const QString &name) { return names.contains(name); });
        },
        settleTimeoutMs);
    const QStringList names = cardNames();
    ::kill(pid_t(program->processId()), SIGTERM);
    program->waitForFinished(startTimeoutMs);
    EXPECT_TRUE(settled) << "cards: " << names.join(", ").toStdString()
                         << "\narrived: " << arrived.join(", ").toStdString();
    for (const QString &name : std::as_const(arrived)) {
        EXPECT_TRUE(QFile::exists(inbox() + u'/' + name)) << name.toStdString();
        EXPECT_EQ(names.count(name), 1) << name.toStdString();
    }
}
