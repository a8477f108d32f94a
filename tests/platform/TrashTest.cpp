/*
 * Moves files and folders into the desktop trash and back, and checks the paths, contents and info
 * files on both sides. A test makes a file in its own temporary folder, trashes it, and uses the
 * path in the result to look into the trash or to put the file back. The trash location follows
 * XDG_DATA_HOME, which belongs to the whole process, as does the working directory; tests that
 * change either one save it first and restore it before they check results. The last test lets the
 * trash-cli programs list and restore the same entries, to show that others can read them.
 */
#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace {

// The ASSERT returns from this helper alone; the calling test goes on, with the failure recorded.
void writeAll(const QString &path, const QByteArray &data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

// A file that cannot be opened reads as empty, the same as an empty file. The tests therefore give
// their files some content, so that a comparison also proves the file exists.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Asked anew at each call, so it follows the current value of XDG_DATA_HOME.
QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The trash keeps its files and their descriptions in two sibling folders. For
// /d/Trash/files/shot.png the result is /d/Trash/info/shot.png.trashinfo: the suffix is added to
// the full file name and does not replace .png.
QString infoFor(const QString &trashed) {
    const QFileInfo entry(trashed);
    return QDir::cleanPath(entry.absolutePath() + QStringLiteral("/../info/") + entry.fileName() +
                           QStringLiteral(".trashinfo"));
}

// The test main points XDG_DATA_HOME at a temporary folder; the files trashed here live under another
// temporary folder on the same file system, so they go to that home trash.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Without the variable the tests would fill the real trash of whoever runs them. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
            << "the test main sets a temporary data home";
    }
    // Creates missing parent folders, so a test can ask for a nested path in one step, and returns
    // the full path.
    QString make(const QString &relative, const QByteArray &content) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, content);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(TrashTest, MovesIntoTheHomeTrashAndReturnsTheAbsolutePathThere) {
    const QString file = make(QStringLiteral("shot one.png"), "pixels");
    const Result<QString> trashed = moveToTrash(file);
    ASSERT_TRUE(trashed.ok()) << trashed.failure().describe().toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(trashed.value()));
    // The prefix shows that the home trash was used, and not a trash folder at the top of the file
    // system.
    EXPECT_TRUE(trashed.value().startsWith(dataHome() + QStringLiteral("/Trash/files/")))
        << trashed.value().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readAll(trashed.value()), QByteArray("pixels"));
    // Without its info file the entry would have no record of where it came from, and a desktop
    // could not restore it.
    EXPECT_TRUE(QFileInfo::exists(infoFor(trashed.value())));
}

TEST_F(TrashTest, SameNamesGetDistinctPlacesInTheTrash) {
    // Two folders are needed to have two files of the same name at the same time. In the trash
    // they meet in one folder, where the second must not replace the first.
    const QString a = make(QStringLiteral("a/shot.png"), "first");
    const QString b = make(QStringLiteral("b/shot.png"), "second");
    const Result<QString> ta = moveToTrash(a);
    const Result<QString> tb = moveToTrash(b);
    ASSERT_TRUE(ta.ok() && tb.ok());
    EXPECT_NE(ta.value(), tb.value());
    EXPECT_EQ(readAll(ta.value()), QByteArray("first"));
    EXPECT_EQ(readAll(tb.value()), QByteArray("second"));
    EXPECT_TRUE(QFileInfo::exists(infoFor(ta.value())));
    EXPECT_TRUE(QFileInfo::exists(infoFor(tb.value())));

    // Each goes back to its own place.
    EXPECT_TRUE(putBackFromTrash(tb.value(), b).ok());
    EXPECT_TRUE(putBackFromTrash(ta.value(), a).ok());
    EXPECT_EQ(readAll(a), QByteArray("first"));
    EXPECT_EQ(readAll(b), QByteArray("second"));
}

TEST_F(TrashTest, PutBackRestoresTheFileAndDeletesItsInfo) {
    const QString file = make(QStringLiteral("put-back.png"), "data");
    const Result<QString> trashed = moveToTrash(file);
    ASSERT_TRUE(trashed.ok());
    // Worked out and seen to exist before the file goes back; otherwise the check at the end would
    // also pass if there had never been an info file.
    const QString info = infoFor(trashed.value());
    ASSERT_TRUE(QFileInfo::exists(info));

    const Status status = putBackFromTrash(trashed.value(), file);
    ASSERT_TRUE(status.ok()) << status.failure().describe().toStdString();
    EXPECT_EQ(readAll(file), QByteArray("data"));
    EXPECT_FALSE(QFileInfo::exists(trashed.value()));
    EXPECT_FALSE(QFileInfo::exists(info));
}

TEST_F(TrashTest, PutBackFailsWhenTheOriginalPlaceIsTaken) {
    const QString file = make(QStringLiteral("taken.png"), "old");
    const Result<QString> trashed = moveToTrash(file);
    ASSERT_TRUE(trashed.ok());
    // A new file takes the old path while the first one is in the trash, as when a program saves
    // under the same name again.
    writeAll(file, "new");

    const Status status = putBackFromTrash(trashed.value(), file);
    ASSERT_FALSE(status.ok());
    // The caller gets the system's error number and can tell a taken place from other failures.
    EXPECT_EQ(status.failure().errorNumber, EEXIST);
    EXPECT_FALSE(status.failure().message.isEmpty());
    EXPECT_EQ(readAll(file), QByteArray("new")) << "nothing is overwritten";
    // A refused attempt leaves the entry and its info file as they were, so it can be repeated
    // once the place is free.
    EXPECT_EQ(readAll(trashed.value()), QByteArray("old"));
    EXPECT_TRUE(QFileInfo::exists(infoFor(trashed.value())));
}

TEST_F(TrashTest, PutBackFailsWhenTheTrashEntryIsGone) {
    const QString file = make(QStringLiteral("emptied.png"), "x");
    const Result<QString> trashed = moveToTrash(file);
    ASSERT_TRUE(trashed.ok());
    ASSERT_TRUE(QFile::remove(trashed.value())); // the user emptied the Trash

    const Status status = putBackFromTrash(trashed.value(), file);
    ASSERT_FALSE(status.ok());
    // The info file is still there, but the content is not. The result has to be a failure, and no
    // empty file may appear at the old path.
    EXPECT_EQ(status.failure().errorNumber, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(TrashTest, PutBackCreatesAMissingParentFolder) {
    const QString file = make(QStringLiteral("gone/folder/shot.png"), "z");
    const Result<QString> trashed = moveToTrash(file);
    ASSERT_TRUE(trashed.ok());
    // Removes both levels, gone and gone/folder, so putting the file back has to create more than
    // the direct parent.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("gone"))).removeRecursively());

    ASSERT_TRUE(putBackFromTrash(trashed.value(), file).ok());
    EXPECT_EQ(readAll(file), QByteArray("z"));
}

TEST_F(TrashTest, FoldersCanBeTrashedAndPutBack) {
    const QString inner = make(QStringLiteral("album/inner.png"), "in");
    const QString folder = dir.filePath(QStringLiteral("album"));
    // Goes through the SystemTrash object instead of the free functions. The folder moves as one
    // entry, and the file inside is back at its old path afterwards.
    SystemTrash trash;
    const Result<QString> trashed = trash.trash(folder);
    ASSERT_TRUE(trashed.ok()) << trashed.failure().describe().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(trash.putBack(trashed.value(), folder).ok());
    EXPECT_EQ(readAll(inner), QByteArray("in"));
}

TEST_F(TrashTest, AMissingFileIsAFailure) {
    const Result<QString> trashed = moveToTrash(dir.filePath(QStringLiteral("never-was.png")));
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.failure().errorNumber, ENOENT);
    // An empty path is refused too, and must not be taken for the working directory.
    EXPECT_FALSE(moveToTrash(QString()).ok());
}

// Qt 6.4.2 trashes into the working directory when the data folder does not exist yet, and still says yes.
TEST_F(TrashTest, AMissingDataFolderDoesNotSendTheFileIntoTheWorkingDirectory) {
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    const QString previousDir = QDir::currentPath();
    const QString newDataHome = dir.filePath(QStringLiteral("fresh/home/.local/share"));
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    // The missing folder is the condition under test, so it is checked before the variable points
    // there.
    ASSERT_FALSE(QFileInfo::exists(newDataHome));
    qputenv("XDG_DATA_HOME", QFile::encodeName(newDataHome));
    ASSERT_TRUE(QDir::setCurrent(work));

    // The path is absolute, so the change of working directory does not affect where the file is
    // made.
    const QString file = make(QStringLiteral("lost.png"), "keep");
    const Result<QString> trashed = moveToTrash(file);

    // Both are restored before the results are checked, because a failed ASSERT leaves the test at
    // once and later tests would run with this directory and data home.
    QDir::setCurrent(previousDir);
    qputenv("XDG_DATA_HOME", previousData);

    ASSERT_TRUE(trashed.ok()) << trashed.failure().describe().toStdString();
    EXPECT_TRUE(trashed.value().startsWith(newDataHome + QStringLiteral("/Trash/files/")))
        << trashed.value().toStdString();
    EXPECT_EQ(readAll(trashed.value()), QByteArray("keep"));
    // Hidden entries are included; a stray name starting with a dot would otherwise go unnoticed.
    EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "something landed in the working directory";
}

// Relative paths are taken against the working directory, as everywhere else.
TEST_F(TrashTest, RelativePathsAreResolvedAgainstTheWorkingDirectory) {
    const QString previousDir = QDir::currentPath();
    make(QStringLiteral("rel/here.png"), "r");
    ASSERT_TRUE(QDir::setCurrent(dir.filePath(QStringLiteral("rel"))));
    const Result<QString> trashed = moveToTrash(QStringLiteral("here.png"));
    // Put back while the working directory is still the file's folder, since the target is
    // relative as well. value() is read after ok() alone; if trashing failed, the default Status
    // fills the place, and the check on the trashed result below ends the test first.
    const Status back =
        trashed.ok() ? putBackFromTrash(trashed.value(), QStringLiteral("here.png")) : Status();
    QDir::setCurrent(previousDir);
    ASSERT_TRUE(trashed.ok());
    EXPECT_TRUE(QDir::isAbsolutePath(trashed.value()));
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("rel/here.png"))), QByteArray("r"));
}

TEST(TrashLookup, FindsWhereAFileMovedToTheTrashWent) {
    QTemporaryDir dir;
    const QString path = dir.filePath("found.png");
    for (int round = 0; round < 2; ++round) { // the same path trashed twice: the newest entry wins
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(round));
        file.close();
        // In the second round the trash holds two entries with the same original path, and the
        // lookup has to return the one just made.
        const Result<QString> trashed = moveToTrash(path);
        ASSERT_TRUE(trashed);
        const std::optional<QString> found = findTrashedFile(path);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, trashed.value());
    }
    // A path without an entry gives an empty optional.
    EXPECT_FALSE(findTrashedFile(dir.filePath("never-trashed.png")));
}

namespace {

// Runs another program's Trash command to its end with `input` on its standard input; its output.
QString runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                const QString &workingDirectory = {}) {
    // Returns an empty text if the program cannot be started. Error output and exit code are not
    // reported, so callers judge by the text or by the files.
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Closing the channel gives the program an end of input, so one that asks for more than it was
    // sent does not wait for it. The wait below is limited to 30 seconds.
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool toolMissing(const char *program) {
    return QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// Names that an unencoded Path= gets wrong: "%41" reads back as "A", and the rest must survive a round trip
// through percent-encoding (spaces, '#', '?', non-ASCII).
const QStringList awkwardNames = {QStringLiteral("report%41.png"), QStringLiteral("two  words .png"),
                                  QStringLiteral("Straße 截图 100%.png"), QStringLiteral("#1? [draft];.png")};

} // namespace

// trash-cli lists what we trashed under its original path and puts it back under the same name.
TEST_F(TrashTest, OtherProgramsListAndRestoreTrashedFilesUnderTheirOwnNames) {
    if (toolMissing("trash-list") || toolMissing("trash-restore"))
        GTEST_SKIP() << "trash-cli is not installed (scripts/setup installs it)";
    for (int i = 0; i < awkwardNames.size(); ++i) {
        const QString &name = awkwardNames[i];
        SCOPED_TRACE(name.toStdString());
        // A folder per name keeps the entries apart: with a single entry from that folder, the
        // answer 0 is sure to pick the right one.
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(i));
        // The name is joined on after arg(), since a part such as %41 would be taken for a place
        // marker. It also serves as content, so reading the file back shows which one returned.
        const QString file = make(QStringLiteral("case%1/").arg(i) + name, name.toUtf8());
        const Result<QString> trashed = moveToTrash(file);
        ASSERT_TRUE(trashed.ok()) << trashed.failure().describe().toStdString();

        const QStringList listed = runTool(QStringLiteral("trash-list"), {}).split(u'\n');
        EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(), [&](const QString &line) {
            // The line has to end in a space and the whole absolute path, so whatever the tool
            // prints before it does not matter, while an encoded or shortened name does not match.
            return line.endsWith(u' ' + file);
        })) << runTool(QStringLiteral("trash-list"), {}).toStdString();

        // The only entry from this folder is number 0.
        runTool(QStringLiteral("trash-restore"), {folder}, "0\n", folder);
        EXPECT_EQ(readAll(file), name.toUtf8()) << "not back under its own name";
        EXPECT_FALSE(QFileInfo::exists(trashed.value()));
        EXPECT_FALSE(QFileInfo::exists(infoFor(trashed.value())));
    }
}
