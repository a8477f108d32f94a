#pragma once

#include "ShotResult.h"
#include "WindowOwners.h"
#include "WorkflowMenus.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class Line;
class QLabel;
class QWidget;

// The owner of the preview, comparison and Recent windows and of the export's save dialog. Reports activity:
// true when it creates a window and when the save dialog is about to open; nothing when it only brings a
// visible window forward; after a close, whether another of its windows (or the save dialog) is still
// visible; when the save dialog ends, whether any of its windows is visible. Main thread only.
class WorkflowWindows final : public QObject, public WorkflowWindowOwner {
    Q_OBJECT
public:
    static constexpr QSize previewSize{1000, 720};
    static constexpr QSize compareSize{880, 570};
    static constexpr QSize recentSize{660, 470};
    static constexpr QSize minimumWindowSize{480, 340};
    static constexpr int recentColumnMinimum = 175;
    static constexpr int recentColumnSpacing = 16;

    static const QString previewKey;
    static const QString compareKey;
    static const QString recentKey;

    // What the save dialog of an export proposes and allows.
    struct SaveRequest {
        QString title;        // the export form's title
        QString proposedName; // "Screenshots.png" or "Screenshots.pdf"
        QString suffix;       // "png" or "pdf": the only type allowed
        QString nameFilter;   // "PNG image (*.png)" or "PDF document (*.pdf)"
    };
    // Asks the user where to write an export; done gets the chosen path, or nothing when cancelled. done may
    // run later (the dialog is not modal).
    using ChooseDestination =
        std::function<void(const SaveRequest &request, std::function<void(std::optional<QString>)> done)>;
    // Decodes a full-size image on the calling thread.
    using ImageLoader = std::function<ShotResult<QImage>(const QString &path)>;

    explicit WorkflowWindows(Line &line, QObject *parent = nullptr);
    ~WorkflowWindows() override;

    void preview(const QList<Pegged> &cards) override;
    void showComparison(const QList<Pegged> &cards) override;
    void exportShots(const QList<Pegged> &cards, ExportKind kind) override;
    void showRecent() override;
    void showNotice(const QString &text, double seconds) override;

    // The window that shows results in the request that is being handled: the active one of these windows.
    QWidget *activeWindow() const;
    // The result line of a window (created on its first result), or nullptr.
    QLabel *noticeLabel(const QWidget *window) const;

    // The last window created for the key, if it still exists.
    QWidget *window(const QString &key) const { return m_windows.value(key); }
    // The content of that window.
    QWidget *content(const QString &key) const;
    bool hasVisibleWindows() const;
    bool saveDialogOpen() const { return m_openSaveDialogs > 0; }

    // Replaces the save dialog (tests, the smoke test); the default is a non-modal QFileDialog.
    void setChooseDestination(ChooseDestination choose) { m_chooseDestination = std::move(choose); }
    // Replaces the comparison's decoder; the default is ShotExport::loadImage. It runs on a worker thread.
    void setImageLoader(ImageLoader loader) { m_loadImage = std::move(loader); }
    // The menu of a screenshot in the preview's More button and the Recent window's cards (the application
    // sets it to the screenshot action menu); without it a smaller menu of shelf operations is used.
    void setShotMenuBuilder(ShotMenuBuilder builder) { m_menuBuilder = std::move(builder); }

    static SaveRequest saveRequest(ExportKind kind);
    // The chosen path with the export's extension added when it has another one (only that type is allowed).
    static QString destinationWithSuffix(const QString &chosen, ExportKind kind);
    // Where the save dialog opens: the desktop folder, else the pictures folder, else home; never the
    // program's working folder, which is where a dialog given a missing folder would open.
    static QString exportFolder();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *show(const QString &key, const QString &title, QSize size,
                  const std::function<QWidget *()> &makeContent, bool replaceWhenVisible);
    void report(bool active);
    static void addCloseKeys(QWidget *window, const QString &key);
    void startExport(const QList<Pegged> &cards, ExportKind kind, const QString &destination,
                     const QPointer<QWidget> &asker);
    // Shows a result in the window when it is still on screen, else on the shelf with a brief reveal.
    void showNoticeIn(const QPointer<QWidget> &window, const QString &text, double seconds);
    static void chooseWithDialog(const SaveRequest &request,
                                 std::function<void(std::optional<QString>)> done);

    Line &m_line;
    QHash<QString, QPointer<QWidget>> m_windows;
    ChooseDestination m_chooseDestination;
    ImageLoader m_loadImage;
    ShotMenuBuilder m_menuBuilder;
    int m_openSaveDialogs = 0;
    int m_noticeGeneration = 0;         // a notice hides only itself, never a newer one
    quint64 m_comparisonGeneration = 0; // only the latest comparison asked for opens
};
