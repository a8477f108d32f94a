#pragma once

#include "Clock.h"
#include "Defaults.h"
#include "HandledNames.h"
#include "Pegged.h"
#include "Result.h"
#include "ShotTypes.h"
#include "SlowFolders.h"
#include "StoredRecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;
class MarkupEditing;
class ThumbnailCache;
class Pasteboard;
class Sounds;
class TextRecognizer;
class Workspace;

// The first free file name for `name` in a folder: "Shot.png", then "Shot 2.png", "Shot 3.png", ...
QUrl uniqueURL(const QUrl &folder, const QString &name);

// What the shelf model needs from its surroundings, injected so that tests run it without a display.
struct LineServices {
    Clock *clock = nullptr;                   // default: the system clock
    Scheduler *scheduler = nullptr;           // default: QTimer-based
    Sounds *sounds = nullptr;                 // default: none (silent)
    Workspace *workspace = nullptr;           // default: none (open and reveal do nothing)
    TextRecognizer *textRecognizer = nullptr; // default: none (text recognition reports a failure)
    MarkupEditing *markup = nullptr;          // default: none (markup does nothing)
    // Moves a file to the Trash and returns where it went. Default: the freedesktop Trash.
    std::function<Result<QUrl>(const QUrl &)> trashFile;
    // Whether the system may read a file. Default: always.
    std::function<bool(const QUrl &)> canReadFile;
    // Reports a file whose reading was denied. Default: nothing.
    std::function<void(const QUrl &)> onReadDenied;
    // The inbox is a folder the user named (smoke test): its cleanup only touches files this system wrote
    // itself ("Clipboard-<UUID>.png").
    bool onlyOwnInboxFiles = false;
    // Where a file moved to the Trash by someone else went. Default: the home trash.
    std::function<std::optional<QUrl>(const QUrl &)> findTrashed;
    // Stored cards and reloads get their thumbnails from worker threads; until one arrives the card shows
    // its placeholder, and a card whose file no longer reads as an image then leaves quietly. Default: made
    // at once on the calling thread.
    bool thumbnailsInBackground = false;
    // Where card thumbnails are kept between runs (with their file's keys), so that a start decodes only
    // pictures it has not seen; an entry leaves when no card, Recent entry or stored record shows its file.
    // Default: none, every thumbnail is decoded from its file.
    std::shared_ptr<ThumbnailCache> thumbnailCache;
    // The inbox cleanup lists, examines and trashes its files on a worker thread; its outcome is applied
    // when it comes back (inboxCleanupFinished). Default: all at once on the calling thread.
    bool inboxCleanupInBackground = false;
    // How the restore and the prune examine a file: on a thread per folder, waited for at most
    // fileDeadline seconds (files outside the inbox may lie on a share that stops answering). Default: stat.
    SlowFolders::Examine examineFile;
    double fileDeadline = SlowFolders::deadline;
    // Told when a folder of the shelf's files stops or starts answering. Default: nothing.
    std::function<void(const QString &folder, bool answering)> onFolderAnswering;
};

// The shelf model: the cards on the line, Recent, selection, hover, notices and capacity. Main thread only.
// Every published property announces its changes through its own signal.
class Line : public QObject {
    Q_OBJECT
public:
    // Delays owned by the shelf model.
    static constexpr double fallDuration = 0.6;
    static constexpr double hoverExitDelay = 0.2;
    static constexpr double hoverSlop = 4;
    static constexpr double keyboardHintDuration = 6;
    static constexpr double noticeDuration = 3;
    static constexpr double removalNoticeDuration = 10;
    static constexpr double progressNoticeDuration = 30;
    static constexpr int recentLimit = 50;
    static constexpr int thumbnailPixels = 480;
    static constexpr double inboxRetentionSeconds = 604800; // 7 days
    static constexpr float hangVolume = 0.35f;
    static constexpr float fallVolume = 0.25f;
    static constexpr double thumbnailTeardownWait = 0.5; // then thumbnails still being read are left behind

    Line(Defaults &defaults, QUrl inboxFolder, Pasteboard &pasteboard, LineServices services = {},
         QObject *parent = nullptr);
    ~Line() override;

    // Published state.
    const QList<Pegged> &items() const { return m_items; }
    const QList<Pegged> &recent() const { return m_recent; }
    // The picture a live card or Recent entry shows for this file; empty when none has one yet.
    QImage thumbnailOf(const QUrl &url) const;
    const QSet<QUuid> &selection() const { return m_selection; }
    const QList<QUuid> &selectionOrder() const { return m_selectionOrder; }
    bool multiSelectionMode() const { return m_multiSelectionMode; }
    const QList<QUuid> &draggedIDs() const { return m_draggedIDs; }
    const std::optional<QList<QUuid>> &reorderPreview() const { return m_reorderPreview; }
    std::optional<double> insertionMarkerX() const { return m_insertionMarkerX; }
    std::optional<QUuid> dragSessionID() const { return m_dragSessionID; }
    std::optional<QUuid> focusedID() const { return m_focusedID; }
    bool canUndo() const { return m_canUndo; }
    std::optional<QString> message() const { return m_message; }
    const QSet<QUuid> &recognizing() const { return m_recognizing; }
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    std::optional<QUuid> draggingID() const { return m_draggingID; }
    std::optional<QUuid> pressedID() const { return m_pressedID; }
    bool revealed() const { return m_revealed; }
    const std::optional<WindWeatherSnapshot> &windWeather() const { return m_windWeather; }
    int pendingIncomingCount() const { return m_pendingIncomingCount; }
    const QHash<QUuid, QRectF> &hitRects() const { return m_hitRects; }
    std::optional<QUuid> hoveredID() const { return m_hoveredID; }
    bool showsKeyboardHint() const { return m_showsKeyboardHint; }
    QRectF actionRect() const { return m_actionRect; }
    QRectF settingsRect() const { return m_settingsRect; }
    QRectF multiSelectRect() const { return m_multiSelectRect; }
    int maxItems() const { return m_maxItems; }

    // Written by the views and the application shell.
    void setMultiSelectionMode(bool on);
    void setDraggingID(std::optional<QUuid> id);
    void setPressedID(std::optional<QUuid> id);
    void setRevealed(bool revealed);
    void setWindWeather(std::optional<WindWeatherSnapshot> snapshot);
    void setPendingIncomingCount(int count);
    void setHitRects(const QHash<QUuid, QRectF> &rects);
    void setActionRect(const QRectF &rect) { m_actionRect = rect; }
    void setSettingsRect(const QRectF &rect) { m_settingsRect = rect; }
    void setMultiSelectRect(const QRectF &rect) { m_multiSelectRect = rect; }
    void setMaxItems(int maxItems) { m_maxItems = maxItems; }

    // Cards.
    QList<Pegged> liveItems() const;
    // Hangs the image as a new card. A thumbnail made elsewhere (the intake makes one while decoding) is
    // used as it is; without one the file is read here.
    std::optional<QUuid> hang(const QUrl &url, bool quietly, bool flying, QImage thumb = {});
    void land(const QUuid &id);
    // Shows the file's new pixels on its card and Recent entry; a given thumbnail spares reading the file.
    void reloadThumbnail(const QUrl &url, QImage thumb = {});
    void archive(const QUuid &id, bool quietly);
    void clear();
    void removeFromLine(const QUuid &id, bool quietly);
    void notify(const QString &text, double duration);
    void enforceCapacity();

    // Drag reordering.
    static constexpr int reorderUndoLimit = 20;
    QList<Pegged> beginShelfDrag(const QUuid &id);
    bool previewShelfDrop(const QPointF &point, double scrollDelta);
    bool commitShelfDrop();
    void endShelfDrag(bool cancelled);
    void clearDropPreview();
    QList<Pegged> layoutItems() const;
    void moveItems(const QList<QUuid> &ids, int delta);

    // Removal with undo.
    static constexpr double undoWindow = 10;
    void removeWithUndo(const QUuid &id, bool deletingFile, bool fromRecent);
    // Cards whose files something else moved to the Trash (a drop on the Trash) leave the shelf as removals
    // that undo can bring back.
    void removeTrashedWithUndo();
    void discardMany(const QList<QUuid> &ids);
    void undo();
    bool isInInbox(const QUuid &id) const;

    // Card actions and copying.
    static constexpr double copiedBadgeDuration = 1.2;
    void copy(const QUuid &id);
    // Whether a copy reached the pasteboard; called on the main thread once the copy has ended.
    using CopyDone = std::function<void(bool copied)>;
    // Writes the cards to the pasteboard (the shelf's own when none is given). The files are read, and
    // anything but PNG encoded as PNG, on the copy thread; the pasteboard is written, the badge and "Copied"
    // shown and `done` called back on the main thread when that is finished. Copies end in the order they
    // were asked for. When no card could be read the pasteboard is left alone and the user is told.
    void copyItems(const QList<Pegged> &cards, Pasteboard *pasteboard = nullptr, CopyDone done = {});
    // Copies the newest screenshot whose file exists; `done` as for copyItems (at once when there is none).
    void copyLatestScreenshot(CopyDone done = {});
    // Whether a copy is still being read or encoded.
    bool isCopying() const { return m_copiesInFlight > 0; }
    void copyText(const QList<Pegged> &cards);
    void togglePin(const QList<QUuid> &ids);
    void preview(const QUuid &id);
    void open(const QUuid &id);
    void markup(const QUuid &id);
    void reveal(const QUuid &id);
    void saveToDesktop(const QUuid &id);
    bool restoreRecent(const QUuid &id);

    // Files the system itself holds or wrote. A file shown by a card, a queued card, a Recent entry or a
    // deferred record, or one the system wrote itself (noteOwnWrite), is never a new arrival: when it changes
    // or comes back, its cards show its pixels and keep their identity and place.
    bool holdsFile(const QUrl &url) const;
    // Rebuilds the thumbnails of the cards that show this file, under whatever path they hold it.
    void reloadHeldThumbnail(const QUrl &url);
    // holdsFile, or a file named by an undo entry, or an inbox file that was on the shelf or in Recent
    // before: at start such a file is not a new arrival. Inbox files that were never handled are never
    // trashed.
    bool hasHandled(const QUrl &url) const;
    // A file the system writes itself beside the shelf's files (an export, a move to the Desktop).
    void noteOwnWrite(const QUrl &url);
    // A file that another program (a file manager, trash-restore) put back from the Trash where a card or
    // Recent entry had it before the system trashed it: that card or entry returns as it was (its id, pin
    // and place; it counts as collected now), with no arrival. True when the file was recognised so.
    bool recognisePutBack(const QUrl &url);
    // A file a source delivered is handled from now on, whatever became of it (a card, a duplicate that was
    // refused): a later start never offers it again. Names are kept per folder, in the store.
    void markHandled(const QUrl &url);
    // The files of a watched folder (not the inbox) that arrived while nobody watched it: of `present`
    // (paths in the folder with their modification times), those never handled, newest first, at most
    // `limit`. A folder seen for the first time counts all of its files as handled and offers none; names
    // of files no longer present are forgotten.
    QStringList arrivedWhileAway(const QString &folder, const QList<std::pair<QString, qint64>> &present,
                                 int limit);
    // The inbox's files that arrived while the system was not running: the same, for the inbox. In both, the
    // unhandled files beyond the newest `limit` are passed over for good (one log line for all of them): a
    // later start does not offer them either.
    QStringList inboxArrivedWhileAway(const QList<std::pair<QString, qint64>> &present, int limit);
    // How many cards a start may bring: what the shelf and Recent can hold together.
    int arrivalsAtStartLimit() const { return m_maxItems + recentLimit; }

    // Persistence and housekeeping.
    void restoreDeferredFiles();
    void prune();
    void cleanupInbox(const QDateTime &now);
    bool isCleaningInbox() const { return m_cleanupsInFlight > 0; }

    // Selection, focus, hover and the keyboard hint.
    void select(const QUuid &id, bool toggle, bool range);
    void selectAll();
    void clearSelection();
    void moveFocus(int delta, bool extending);
    QList<Pegged> selectedItems() const;
    QList<Pegged> actionItems() const;
    std::optional<Pegged> contextualItem() const;
    void updateHover(std::optional<QPointF> point, bool keepingInteraction);
    void showKeyboardHintBriefly();
    void dismissKeyboardHint();

    // Callbacks set by the application shell.
    std::function<void(const Pegged &)> onFall;
    std::function<void()> onShowRecent;
    std::function<void(const QList<Pegged> &)> onCompare;
    std::function<void(const QList<Pegged> &, ExportKind)> onExport;
    std::function<void(const QList<Pegged> &)> onPreview;
    std::function<void(const QUrl &)> onMarkup;
    std::function<void(const QUrl &)> onOpenExternally;
    std::function<void()> onKeyboardFocus;
    std::function<void()> onSettings;
    std::function<void()> onTroubleshoot;
    std::function<void(bool)> onToolbarInteraction;

Q_SIGNALS:
    void itemsChanged();
    void recentChanged();
    void selectionChanged();
    void selectionOrderChanged();
    void multiSelectionModeChanged();
    void draggedIDsChanged();
    void reorderPreviewChanged();
    void insertionMarkerXChanged();
    void focusedIDChanged();
    void canUndoChanged();
    void messageChanged();
    void recognizingChanged();
    void copiedIDChanged();
    void draggingIDChanged();
    void pressedIDChanged();
    void revealedChanged();
    void windWeatherChanged();
    void pendingIncomingCountChanged();
    void hitRectsChanged();
    void hoveredIDChanged();
    void showsKeyboardHintChanged();
    // A cleanup of the inbox has finished and its outcome is applied.
    void inboxCleanupFinished();

private:
    // Collects the saves and store writes of one change into a single write at its end.
    class SaveBatch {
    public:
        explicit SaveBatch(Line &line);
        ~SaveBatch();
        SaveBatch(const SaveBatch &) = delete;
        SaveBatch &operator=(const SaveBatch &) = delete;

    private:
        Line &m_line;
        Defaults::Batch m_writes;
    };

    // Cards (LineCards.cpp).
    std::optional<QUuid> hangPrepared(Pegged card, bool quietly);
    // archive and removeFromLine for many cards at once, each change announced once.
    void archiveMany(const QList<QUuid> &ids, bool quietly);
    void removeManyFromLine(const QList<QUuid> &ids, bool quietly);
    void play(const QString &name, float volume);
    void setItems(QList<Pegged> items);
    void setRecent(QList<Pegged> recent);
    void setMessage(std::optional<QString> message);
    QDateTime now() const;
    const Pegged *liveCard(const QUuid &id) const;

    // Thumbnails made off the main thread (LineThumbnails.cpp).
    QThreadPool &thumbnailPool();
    QThreadPool &cacheWrites();
    // A card's thumbnail from the cache where there is one, else from its file. Any thread.
    static QImage cardThumbnail(const std::shared_ptr<ThumbnailCache> &cache, const QUrl &url);
    QImage cardThumbnail(const QUrl &url) const { return cardThumbnail(m_thumbnailCache, url); }
    // Keeps a thumbnail made from received pixels for the next start (off the main thread).
    void keepThumbnail(const QUrl &url, const QImage &thumb);
    // After every save: the cache drops the entries of files the shelf no longer holds (at the first save,
    // every entry but the held files').
    void tidyThumbnailCache(const QList<StoredShot> &hanging, const QList<StoredShot> &recent);
    void loadThumbnail(const QUuid &id, const QUrl &url);
    void thumbnailLoaded(const QUuid &id, const QUrl &url, const QImage &thumb);
    // The picture of a card kept while its folder did not answer, now that it does.
    void reloadUnexamined(const QUuid &id, const QUrl &url);

    // Cards whose files the system moved to the Trash, kept after their undo is over (LinePutBack.cpp).
    struct TrashedCard {
        UndoEntry entry;
        qint64 size = -1;       // of the file when it was trashed; a put-back file keeps it
        qint64 modifiedMs = -1; // its modification time, which a move keeps too
    };
    void rememberTrashed(const Pegged &card, int index, bool fromRecent, const QUrl &trashedURL);
    // At start: what was put back while the system was not running returns; records whose file left the
    // Trash for good are forgotten.
    void recognisePutBackFiles();
    void storeTrashedCards();
    QList<TrashedCard> m_trashedCards;

    // Persistence (LineStorage.cpp).
    void restore();
    void save();
    void writeLibrary();
    void seedHandledInbox(const QDateTime &through);
    std::optional<QString> inboxName(const QUrl &url) const;
    // The file names of every card, queued card, Recent entry, deferred record and undo entry: a file whose
    // name is not among them is held by none of them, whatever links their paths go through.
    QSet<QString> namesOfHeldFiles() const;
    // `loadNewestFirst`: pictures made in the background are asked for from the end of the list (the shelf's
    // newest cards) to its start.
    std::pair<QList<Pegged>, QList<StoredShot>> restoreShots(const QList<StoredShot> &shots,
                                                             bool loadNewestFirst = false);
    // Examines the files without waiting on a folder that does not answer; one answer per file.
    QList<SlowFolders::FileState> examineFiles(const QList<QUrl> &urls);
    // Whether each file is known to be gone: only an answer that it is absent counts; a folder that does not
    // answer in time says nothing about its files.
    QList<bool> knownAbsent(const QList<QUrl> &urls);
    bool insideInbox(const QString &path) const;
    // Symbolic links resolved where the file exists and its folder answers in time.
    QString resolvedPath(const QString &path) const;
    bool samePath(const QString &a, const QString &b) const;
    static StoredShot storedShot(const Pegged &card);
    void scheduleUndoExpiry();
    void pruneExpiredUndo();
    void setCanUndo(bool canUndo);
    Result<QUrl> trashWithDefault(const QUrl &url);

    // Reordering and undo (LineDrag.cpp, LineRemoval.cpp).
    bool reorder(const QList<QUuid> &ids, bool allowDuringDrag);
    void applyOrder(const QList<QUuid> &ids);
    bool isInsideInbox(const QUrl &url) const;
    Status putBack(const UndoEntry &entry);
    void recordRemoval(const Pegged &card, int index, bool fromRecent, const std::optional<QUrl> &trashedURL);

    // Card actions (LineActions.cpp).
    std::optional<Pegged> findCard(const QUuid &id) const; // live cards, then Recent
    void setCopiedID(std::optional<QUuid> id);
    void setRecognizing(QSet<QUuid> ids);

    // Selection (LineSelection.cpp).
    void setSelection(const QList<QUuid> &ids);
    void setFocusedID(std::optional<QUuid> id);
    void setHoveredID(std::optional<QUuid> id);
    void cancelHoverExit();

    QList<Pegged> m_items;
    QList<Pegged> m_recent;
    QSet<QUuid> m_selection;
    QList<QUuid> m_selectionOrder;
    bool m_multiSelectionMode = false;
    QList<QUuid> m_draggedIDs;
    std::optional<QList<QUuid>> m_reorderPreview;
    std::optional<double> m_insertionMarkerX;
    std::optional<QUuid> m_dragSessionID;
    QList<QUuid> m_dragSelectionBefore;
    QList<QUuid> m_dragOriginalOrder;
    QHash<QUuid, QRectF> m_dragRects;
    QList<std::pair<Pegged, bool>> m_pendingHangs;
    struct ReorderUndo {
        QList<QUuid> ids;
        QDateTime date;
    };
    QList<ReorderUndo> m_reorderUndos;
    std::optional<QUuid> m_focusedID;
    bool m_canUndo = false;
    std::optional<QString> m_message;
    QSet<QUuid> m_recognizing;
    std::optional<QUuid> m_copiedID;
    std::optional<QUuid> m_draggingID;
    std::optional<QUuid> m_pressedID;
    bool m_revealed = false;
    std::optional<WindWeatherSnapshot> m_windWeather;
    int m_pendingIncomingCount = 0;
    QHash<QUuid, QRectF> m_hitRects;
    std::optional<QUuid> m_hoveredID;
    bool m_showsKeyboardHint = false;
    QRectF m_actionRect;
    QRectF m_settingsRect;
    QRectF m_multiSelectRect;
    int m_maxItems = 8;

    Defaults &m_defaults;
    QUrl m_inboxFolder;
    Pasteboard &m_outputPasteboard;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Sounds *m_sounds;
    Workspace *m_workspace;
    TextRecognizer *m_textRecognizer;
    MarkupEditing *m_markup;
    std::function<Result<QUrl>(const QUrl &)> m_trashFile;
    std::function<bool(const QUrl &)> m_canReadFile;
    std::function<void(const QUrl &)> m_onReadDenied;
    bool m_onlyOwnInboxFiles = false;
    std::function<std::optional<QUrl>(const QUrl &)> m_findTrashed;
    SlowFolders::Examine m_examineFile;
    double m_fileDeadline = SlowFolders::deadline;
    std::function<void(const QString &, bool)> m_onFolderAnswering;
    QSet<QString> m_unansweringFolders; // folders of the shelf's files that did not answer their last look
    QSet<QUuid> m_unexaminedThumbnails; // cards kept without a picture while their folder did not answer

    int m_saveBatchDepth = 0;
    bool m_saveDeferred = false;
    HandledNames m_handledInbox;                   // names of inbox files that were on the shelf or in Recent
    QHash<QString, HandledNames> m_handledFolders; // per watched folder: names of the files delivered
    void readHandledFolders();
    void writeHandledFolders();
    HandledNames m_passedOverInbox; // inbox files a start did not take (never handled, so never trashed)
    void readPassedOverInbox();
    QSet<QString> m_ownWrites; // standardised paths of files the system wrote itself

    QList<StoredShot> m_deferredHanging;
    QList<StoredShot> m_deferredRecent;
    QHash<QUuid, int> m_restorationOrder;
    QList<UndoEntry> m_undoEntries;
    QList<UndoJournal> m_previousRemovalUndos;
    QDateTime m_undoExpiry;
    ScheduledTask m_undoTask;
    QUuid m_feedbackToken;
    std::optional<QUuid> m_anchorID;
    ScheduledTask m_hoverExitTask;
    ScheduledTask m_hintTask;

    bool m_thumbnailsInBackground = false;
    std::unique_ptr<QThreadPool> m_thumbnailPool; // made on first use; waited for at destruction
    std::shared_ptr<ThumbnailCache> m_thumbnailCache;
    std::unique_ptr<QThreadPool> m_cacheWrites; // one thread; what is queued at destruction is left undone
    std::optional<QSet<QUrl>> m_cachedFiles; // the files whose thumbnails the cache may keep, as last saved
    std::unique_ptr<QThreadPool> m_copyPool; // one thread, so copies end in order; waited for too
    int m_copiesInFlight = 0;
    bool m_inboxCleanupInBackground = false;
    std::unique_ptr<QThreadPool> m_cleanupPool; // one thread; waited for at destruction
    int m_cleanupsInFlight = 0;
    void finishInboxCleanup(const QStringList &goneNames);
    void copyRead(const QList<Pegged> &cards, const QList<std::optional<QByteArray>> &pngs,
                  const QPointer<Pasteboard> &pasteboard, const CopyDone &done);
};
