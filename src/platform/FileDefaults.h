#pragma once

#include "Defaults.h"
#include "Result.h"

#include <QString>

#include <memory>

// The user's defaults kept in one JSON file per suite in $XDG_CONFIG_HOME/vormelic/: "standard.json" for the
// standard store, "<suite>.json" for a named suite (e.g. "app.vormelic.smoke.json"). The whole suite is
// written atomically (writeFileAtomically) after every change. Types survive a restart exactly:
//   bool -> true/false; integer -> a JSON integer; double -> a JSON number, or {"$double": n} when it is
//   integral (2.0) or not finite (n is then "nan", "inf" or "-inf"); string -> a string; string list -> an
//   array of strings; bytes -> {"$data": base64}; map -> an object ({"$map": {...}} when one of its keys
//   starts with "$"); list -> an array ({"$list": [...]} when every element is a string, so it does not come
//   back as a string list).
// A file that cannot be read or is not JSON at all is never overwritten: it is renamed aside to
// "<name>.json.corrupt-<yyyyMMdd-HHmmss>" and the store starts empty (both logged). If even that rename
// fails, the store keeps its values in memory only and writes nothing. A file that is JSON but holds values
// that cannot be read loses only those values (each logged; inside a map only the bad entry goes): a copy of
// it is kept under the same kind of name and the rest is written back at once.
//
// A store may write in the background (setWritesInBackground): a change then only hands the values over to a
// writer thread, which encodes them and commits the file, so that the main thread never waits for the disk.
// Changes made while a write runs are written together, once, when it ends (the newest values only). Every
// write holds the whole suite as it stood after one change, so keys changed together (one Batch) are always
// written together. flush() and the destructor wait until the file holds the newest values.
class FileDefaults final : public Defaults {
    Q_OBJECT
public:
    // A store backed by the given file (loaded now; the folder is created on the first write).
    explicit FileDefaults(const QString &filePath, QObject *parent = nullptr);
    ~FileDefaults() override; // flushes

    // Whether later changes are written by the writer thread (off by default: written before set() returns).
    void setWritesInBackground(bool background);
    bool writesInBackground() const { return m_writer != nullptr; }
    // Waits until every change so far is written (at once when nothing is pending); when the last write
    // failed, writes the values once more. Returns lastWriteStatus().
    Status flush() override;

    static std::unique_ptr<FileDefaults> standard();
    // Null when the name cannot be a file name: empty, "standard", starting with '.', or containing '/'.
    static std::unique_ptr<FileDefaults> suite(const QString &name);
    // Deletes a suite's file; a suite without a file is fine. A live store of that suite writes it again on
    // its next change.
    static Status removeSuite(const QString &name);

    // $XDG_CONFIG_HOME/vormelic (QStandardPaths::GenericConfigLocation + "/vormelic").
    static QString folder();
    static QString suiteFilePath(const QString &name);
    static bool isValidSuiteName(const QString &name);

    QString filePath() const { return m_path; }
    // The outcome of the last write (ok before any write); in the background, of the last one that has ended.
    // A failure names the step: "create folder", or the step of writeFileAtomically() ("flush" for a full
    // disk); the file then keeps its earlier values.
    Status lastWriteStatus() const;
    // Where a corrupt file found at load was put aside; empty when none was.
    QString corruptCopyPath() const { return m_corruptCopy; }
    // False when a corrupt file could not be put aside: nothing is written then, so it is not lost.
    bool isWritable() const { return m_writable; }

    // The JSON form of a suite, and back. decode() fails on anything encode() would not have written.
    static QByteArray encode(const QVariantMap &values);
    static Result<QVariantMap> decode(const QByteArray &json);
    // As decode(), but a value that cannot be read is left out and named in `dropped` ("key", "map/key").
    static Result<QVariantMap> salvage(const QByteArray &json, QStringList &dropped);

Q_SIGNALS:
    // Writing began to fail (true: a write failed after one that succeeded, or the first one failed) or works
    // again (false). Delivered on the store's thread, also for writes in the background.
    void writingFailedChanged(bool failing);

protected:
    void persist(const QVariantMap &values) override;

private:
    class Writer;
    // Encodes the values and commits them to the file; safe on any thread.
    static Status write(const QString &path, const QVariantMap &values);

    void load();
    void noteOutcome(bool ok);
    void putAside(const QString &reason);
    QString asideName() const;

    QString m_path;
    QString m_corruptCopy;
    Status m_lastWrite;
    bool m_writable = true;
    bool m_failing = false;
    std::unique_ptr<Writer> m_writer; // only while writing in the background
};
