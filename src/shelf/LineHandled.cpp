#include "Line.h"

#include "Defaults.h"
#include "Log.h"
#include "MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

namespace {
const QString handledFoldersKey = QStringLiteral("watchedHandled");
const QString passedOverInboxKey = QStringLiteral("inboxPassedOver");

QString folderKey(const QString &folder) {
    return QDir::cleanPath(folder);
}

// The newest `limit` of the paths, by modification time; ties keep their order.
QStringList newest(QList<std::pair<QString, qint64>> files, int limit) {
    std::stable_sort(files.begin(), files.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList result;
    for (const auto &[path, modified] : std::as_const(files)) {
        if (result.size() >= limit)
            break;
        result << path;
    }
    return result;
}

QString nameOf(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}
} // namespace

void Line::readHandledFolders() {
    const QVariant stored = m_defaults.value(handledFoldersKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m_handledFolders.insert(folderKey(it.key()), HandledNames(it.value().toStringList()));
}

void Line::writeHandledFolders() {
    QVariantMap map;
    for (auto it = m_handledFolders.cbegin(); it != m_handledFolders.cend(); ++it)
        map.insert(it.key(), it.value().list());
    m_defaults.set(handledFoldersKey, map);
}

void Line::markHandled(const QUrl &url) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!url.isLocalFile())
        return;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (insideInbox(path)) {
        if (const std::optional<QString> name = inboxName(url); name && m_handledInbox.insert(*name))
            m_defaults.set(QStringLiteral("inboxHandled"), m_handledInbox.list());
        return;
    }
    const QString folder = SlowFolders::folderOf(path);
    if (m_handledFolders[folder].insert(nameOf(path)))
        writeHandledFolders();
}

namespace {
// Of the unhandled files, the newest `limit` (returned); the names of the others go to `passedOver`.
QStringList takeNewest(QList<std::pair<QString, qint64>> unhandled, int limit, QStringList &passedOver) {
    QStringList taken = newest(unhandled, limit);
    if (taken.size() < unhandled.size()) {
        const QSet<QString> chosen(taken.cbegin(), taken.cend());
        for (const auto &[path, modified] : std::as_const(unhandled))
            if (!chosen.contains(path))
                passedOver << nameOf(path);
    }
    return taken;
}

void logPassedOver(const QString &folder, qsizetype taken, qsizetype passedOver) {
    if (passedOver > 0)
        qCInfo(lcLine).noquote() << "Start:" << taken + passedOver << "files arrived in" << folder
                                 << "while the program was not running; the newest" << taken
                                 << "are taken, the other" << passedOver << "passed over for good";
}
} // namespace

QStringList Line::arrivedWhileAway(const QString &folder, const QList<std::pair<QString, qint64>> &present,
                                   int limit) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString key = folderKey(folder);
    QStringList names;
    names.reserve(present.size());
    for (const auto &[path, modified] : present)
        names << nameOf(path);
    const auto known = m_handledFolders.find(key);
    if (known == m_handledFolders.end()) {
        // Watched for the first time: what is there now was there before, not sent to the shelf.
        m_handledFolders.insert(key, HandledNames(names));
        writeHandledFolders();
        return {};
    }
    // Names of files that have gone are forgotten: a new file of that name is a new arrival.
    const QSet<QString> here(names.cbegin(), names.cend());
    QSet<QString> gone;
    for (const QString &name : known->list())
        if (!here.contains(name))
            gone.insert(name);
    bool changed = known->removeAll(gone);

    QList<std::pair<QString, qint64>> unhandled;
    for (const auto &file : present)
        if (!known->contains(nameOf(file.first)))
            unhandled << file;
    // More than a start may bring: the older ones are never offered, now or at a later start.
    QStringList passedOver;
    const QStringList taken = takeNewest(std::move(unhandled), limit, passedOver);
    if (!passedOver.isEmpty()) {
        QStringList handled = known->list();
        handled << passedOver;
        *known = HandledNames(std::move(handled));
        changed = true;
        logPassedOver(folder, taken.size(), passedOver.size());
    }
    if (changed)
        writeHandledFolders();
    return taken;
}

QStringList Line::inboxArrivedWhileAway(const QList<std::pair<QString, qint64>> &present, int limit) {
    VORMELIC_MAIN_THREAD_ONLY();
    // Inbox files passed over at an earlier start stay so while they are there. They do not count as handled:
    // the weekly cleanup only ever trashes files that were on the shelf or in Recent.
    QSet<QString> here;
    here.reserve(present.size());
    for (const auto &[path, modified] : present)
        here.insert(nameOf(path));
    QSet<QString> gone;
    for (const QString &name : m_passedOverInbox.list())
        if (!here.contains(name))
            gone.insert(name);
    bool changed = m_passedOverInbox.removeAll(gone);

    // A user's inbox may hold thousands of files. One listed straight in the inbox whose name no card, entry,
    // record or undo entry carries is answered from the sets of names alone; the others (and every file once
    // the system wrote files of its own) take the full check, which resolves symbolic links.
    const QString inbox = QDir::cleanPath(m_inboxFolder.toLocalFile());
    const QSet<QString> heldNames = namesOfHeldFiles();
    const auto handledFolder = m_handledFolders.constFind(inbox);
    const HandledNames *handledHere = handledFolder != m_handledFolders.cend() ? &*handledFolder : nullptr;
    const bool namesSuffice = !inbox.isEmpty() && m_ownWrites.isEmpty();
    const auto handled = [&](const QString &path, const QString &name) {
        const bool plainInboxFile = namesSuffice && name != u"." && name != u".." &&
                                    path.size() == inbox.size() + 1 + name.size() && path.startsWith(inbox) &&
                                    path.at(inbox.size()) == u'/' && !heldNames.contains(name);
        if (!plainInboxFile)
            return hasHandled(QUrl::fromLocalFile(path));
        return m_handledInbox.contains(name) || (handledHere && handledHere->contains(name));
    };
    QList<std::pair<QString, qint64>> unhandled;
    for (const auto &file : present) {
        const QString name = nameOf(file.first);
        if (!m_passedOverInbox.contains(name) && !handled(file.first, name))
            unhandled << file;
    }
    QStringList passedOver;
    const QStringList taken = takeNewest(std::move(unhandled), limit, passedOver);
    if (!passedOver.isEmpty()) {
        logPassedOver(m_inboxFolder.toLocalFile(), taken.size(), passedOver.size());
        passedOver << m_passedOverInbox.list();
        m_passedOverInbox = HandledNames(std::move(passedOver));
        changed = true;
    }
    if (changed)
        m_defaults.set(passedOverInboxKey, m_passedOverInbox.list());
    return taken;
}

QSet<QString> Line::namesOfHeldFiles() const {
    QSet<QString> names;
    const auto add = [&](const QUrl &url) {
        if (!url.isLocalFile())
            return;
        const QString path = url.toLocalFile();
        names.insert(QFileInfo(path).fileName());
        names.insert(nameOf(QDir::cleanPath(path)));
    };
    for (const Pegged &card : m_items)
        add(card.url);
    for (const auto &[card, quietly] : m_pendingHangs)
        add(card.url);
    for (const Pegged &entry : m_recent)
        add(entry.url);
    for (const QList<StoredShot> *list : {&m_deferredHanging, &m_deferredRecent})
        for (const StoredShot &shot : *list)
            add(shot.url);
    for (const UndoEntry &entry : m_undoEntries)
        add(entry.shot.url);
    for (const UndoJournal &journal : m_previousRemovalUndos)
        for (const UndoEntry &entry : journal.entries)
            add(entry.shot.url);
    return names;
}

void Line::readPassedOverInbox() {
    m_passedOverInbox = HandledNames(m_defaults.stringListValue(passedOverInboxKey).value_or(QStringList{}));
}
