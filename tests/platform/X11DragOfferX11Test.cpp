#include "ManualTime.h"
#include "X11DragOffer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "X11Display.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

// The drag offer on the private X server: the program's side is this test's Qt connection, which owns
// XdndSelection as Qt's drag source does during a drag; the drop target is a second X client that reads the
// selection the way GTK 4 does, without a timestamp.

namespace {

constexpr int answerWaitMs = 10'000; // generous for a loaded machine; an answer takes milliseconds

template <typename T> struct Freed {
    T *p;
    ~Freed() { std::free(p); }
};

xcb_atom_t intern(xcb_connection_t *c, const QByteArray &name) {
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr)};
    return reply.p ? reply.p->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray atomName(xcb_connection_t *c, xcb_atom_t atom) {
    Freed<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)};
    return reply.p ? QByteArray(xcb_get_atom_name_name(reply.p), xcb_get_atom_name_name_length(reply.p))
                   : QByteArray();
}

// What a read of the selection brought: refused, or a property's type, format and value.
struct Answer {
    bool given = false;
    QByteArray property; // where the owner says it wrote the value
    QByteArray type;
    int format = 0;
    QByteArray bytes;
};

// A drop target: an X client of its own with a window, reading XdndSelection as a GTK 4 program does.
class DropTarget {
public:
    DropTarget()
        : m_c(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_selection = intern(m_c, "XdndSelection");
        xcb_flush(m_c);
    }
    ~DropTarget() { xcb_disconnect(m_c); }
    bool connected() const { return !xcb_connection_has_error(m_c); }

    // Asks the selection's owner for the type, on the property "READ_HERE" or, with namedProperty false, on
    // none (an old requestor); keeps the test's event loop running until the owner answers.
    std::optional<Answer> read(const QByteArray &type, xcb_timestamp_t time = XCB_CURRENT_TIME,
                               bool namedProperty = true) {
        const xcb_atom_t target = intern(m_c, type);
        const xcb_atom_t property = namedProperty ? intern(m_c, "READ_HERE") : xcb_atom_t(XCB_ATOM_NONE);
        xcb_convert_selection(m_c, m_window, m_selection, target, property, time);
        xcb_flush(m_c);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < answerWaitMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                const auto found = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
                std::free(event);
                // The toolkit's own refusals name no type: the requestor and the selection tell them.
                if (notify && found.requestor == m_window && found.selection == m_selection)
                    return collect(found);
            }
            QTest::qWait(5);
        }
        return std::nullopt;
    }

    // Says to the drag's source window that the drop is done, as a target does once it has the files.
    void finish(xcb_window_t source) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = source;
        message.type = intern(m_c, "XdndFinished");
        message.data.data32[0] = m_window;
        message.data.data32[1] = 1; // accepted
        message.data.data32[2] = intern(m_c, "XdndActionCopy");
        xcb_send_event(m_c, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_c);
    }

    // Becomes the owner of XdndSelection, as another program's drag does.
    void takeSelection() {
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

    QList<QByteArray> atomNames(const QByteArray &atoms) {
        QList<QByteArray> names;
        for (qsizetype i = 0; i + 4 <= atoms.size(); i += 4) {
            xcb_atom_t atom;
            std::memcpy(&atom, atoms.constData() + i, 4);
            names << atomName(m_c, atom);
        }
        return names;
    }

private:
    Answer collect(const xcb_selection_notify_event_t &notify) {
        Answer answer;
        if (notify.property == XCB_ATOM_NONE)
            return answer;
        answer.given = true;
        answer.property = atomName(m_c, notify.property);
        Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr)};
        if (!reply.p)
            return answer;
        answer.type = atomName(m_c, reply.p->type);
        answer.format = reply.p->format;
        answer.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.p)),
                                  xcb_get_property_value_length(reply.p)); // in bytes
        return answer;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0;
};

const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/shots/a b.png")),
                        QUrl::fromLocalFile(QStringLiteral("/tmp/shots/c.png"))};
const QByteArray uriList("file:///tmp/shots/a%20b.png\r\nfile:///tmp/shots/c.png\r\n");
// When the drag started, in the X server's milliseconds.
constexpr xcb_timestamp_t startedAt = 7'000'000;

class X11DragOfferTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no DISPLAY: the drag offer tests need an X server (scripts/test starts Xvfb)";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform (QT_QPA_PLATFORM=xcb is needed)";
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11 && x11->connection());
        m_qt = x11->connection();
        ASSERT_TRUE(target.connected());
        offer.emplace(m_qt, time);
        ownSelection();
    }

    // The program's window owns XdndSelection, as Qt's drag source makes it while a drag runs.
    // Waits until the server has made the change: the two clients' requests are not ordered otherwise.
    void ownSelection() {
        const xcb_atom_t selection = intern(m_qt, "XdndSelection");
        xcb_set_selection_owner(m_qt, xcb_window_t(source.winId()), selection, XCB_CURRENT_TIME);
        Freed<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(m_qt, xcb_get_selection_owner(m_qt, selection), nullptr)};
        ASSERT_TRUE(owner.p && owner.p->owner == xcb_window_t(source.winId()));
    }
    bool answersUriList() {
        const std::optional<Answer> answer = target.read("text/uri-list");
        return answer && answer->given && answer->bytes == uriList;
    }
    bool refuses(const QByteArray &type) {
        const std::optional<Answer> answer = target.read(type);
        return answer && !answer->given;
    }

    xcb_connection_t *m_qt = nullptr;
    QWidget source;
    ManualTime time;
    std::optional<X11DragOffer> offer;
    DropTarget target;
};
} // namespace

TEST_F(X11DragOfferTest, DuringADragAReadWithoutATimestampGetsTheFilesInEachOfferedType) {
    offer->dragStarted(files, startedAt);
    const QString mozUrl = QStringLiteral("file:///tmp/shots/a%20b.png\n");
    struct Case {
        QByteArray type;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"text/uri-list", uriList},
        {"text/x-moz-url", QByteArray(reinterpret_cast<const char *>(mozUrl.utf16()), mozUrl.size() * 2)},
        {"text/plain", "file:///tmp/shots/a b.png\nfile:///tmp/shots/c.png"},
    };
    for (const Case &c : cases) {
        const std::optional<Answer> answer = target.read(c.type);
        ASSERT_TRUE(answer) << c.type.constData() << ": no SelectionNotify came";
        EXPECT_TRUE(answer->given) << c.type.constData();
        EXPECT_EQ(answer->property, "READ_HERE") << c.type.constData();
        EXPECT_EQ(answer->type, c.type);
        EXPECT_EQ(answer->format, 8) << c.type.constData();
        EXPECT_EQ(answer->bytes, c.bytes) << c.type.constData();
    }

    const std::optional<Answer> targets = target.read("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->type, "ATOM");
    EXPECT_EQ(targets->format, 32);
    EXPECT_EQ(target.atomNames(targets->bytes),
              (QList<QByteArray>{"TARGETS", "text/uri-list", "text/x-moz-url", "text/plain"}));
}

TEST_F(X11DragOfferTest, ATypeTheDragDoesNotOfferIsRefused) {
    offer->dragStarted(files, startedAt);
    for (const QByteArray type : {"image/png", "MULTIPLE", "TIMESTAMP", "UTF8_STRING"})
        EXPECT_TRUE(refuses(type)) << type.constData();
    EXPECT_TRUE(answersUriList()) << "a refusal ends nothing";
}

TEST_F(X11DragOfferTest, ARequestorThatNamesNoPropertyGetsTheValueOnThePropertyNamedAfterTheType) {
    offer->dragStarted(files, startedAt);
    const std::optional<Answer> answer = target.read("text/uri-list", XCB_CURRENT_TIME, false);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->given);
    EXPECT_EQ(answer->property, "text/uri-list");
    EXPECT_EQ(answer->bytes, uriList);
}

TEST_F(X11DragOfferTest, OutsideADragNothingIsGiven) {
    EXPECT_TRUE(refuses("text/uri-list")) << "before any drag";
    offer->dragStarted(files, startedAt);
    EXPECT_TRUE(answersUriList());
    offer->dragEnded(false);
    EXPECT_FALSE(offer->offering());
    EXPECT_TRUE(refuses("text/uri-list")) << "after a drag that ended without a drop";
    EXPECT_TRUE(refuses("TARGETS")) << "after a drag that ended without a drop";
}

TEST_F(X11DragOfferTest, AReadStampedFromTheDragsStartOnGetsTheFilesAndAnEarlierOneIsLeftToTheToolkit) {
    // mutter reads for Wayland programs with the time the selection was taken; a read stamped before the drag
    // started is an earlier drop's, which the toolkit's drag source keeps, and it refuses here, where none
    // ran.
    struct Case {
        const char *name;
        xcb_timestamp_t startedAt;
        xcb_timestamp_t readAt;
        bool given;
    };
    const Case cases[] = {
        {"at the start", startedAt, startedAt, true},
        {"later", startedAt, startedAt + 60'000, true},
        {"just before the start", startedAt, startedAt - 1, false},
        {"long before the start", startedAt, 1, false},
        {"after the server's clock wrapped", 0xffffff00u, 0x10, true},
        {"before the start, the start after a wrap", 0x10, 0xffffff00u, false},
    };
    for (const Case &c : cases) {
        offer->dragStarted(files, c.startedAt);
        const std::optional<Answer> answer = target.read("text/uri-list", c.readAt);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->given, c.given) << c.name;
        if (c.given)
            EXPECT_EQ(answer->bytes, uriList) << c.name;
    }
}

TEST_F(X11DragOfferTest, ANewDragOffersItsOwnFiles) {
    offer->dragStarted(files, startedAt);
    offer->dragEnded(true);
    offer->dragStarted({QUrl::fromLocalFile(QStringLiteral("/tmp/shots/d.png"))}, startedAt + 5000);
    const std::optional<Answer> answer = target.read("text/uri-list");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, "file:///tmp/shots/d.png\r\n");
}

TEST_F(X11DragOfferTest, AfterADropTheFilesAreGivenUntilTheTargetHasFinished) {
    offer->dragStarted(files, startedAt);
    offer->dragEnded(true);
    EXPECT_TRUE(answersUriList()) << "a target reads the files after the drop";
    target.finish(xcb_window_t(source.winId()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offer->offering(); }, answerWaitMs));
    EXPECT_TRUE(refuses("text/uri-list"));
}

TEST_F(X11DragOfferTest, ATargetThatFinishesBeforeTheDragReturnsEndsTheOfferAtTheEnd) {
    // The toolkit handles a batch of events before its drag returns: the finish may come first.
    offer->dragStarted(files, startedAt);
    target.finish(xcb_window_t(source.winId()));
    EXPECT_TRUE(answersUriList()) << "the drag still runs";
    offer->dragEnded(true);
    EXPECT_FALSE(offer->offering());
    EXPECT_TRUE(refuses("text/uri-list"));
}

TEST_F(X11DragOfferTest, AfterADropThatIsNeverFinishedTheFilesAreGivenForAWhile) {
    offer->dragStarted(files, startedAt);
    offer->dragEnded(true);
    time.advance(X11DragOffer::answersAfterDrop - 1);
    EXPECT_TRUE(answersUriList());
    time.advance(2);
    EXPECT_FALSE(offer->offering());
    EXPECT_TRUE(refuses("text/uri-list"));
}

TEST_F(X11DragOfferTest, AnotherProgramTakingTheSelectionEndsTheOffer) {
    offer->dragStarted(files, startedAt);
    offer->dragEnded(true);
    target.takeSelection();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offer->offering(); }, answerWaitMs));
    ownSelection(); // the program's next drag takes it back, but offers nothing before it starts
    EXPECT_TRUE(refuses("text/uri-list"));
}
