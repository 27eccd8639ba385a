/*
 * Sends hand-made drag and drop events to a DropView and checks what it accepts, what reaches its
 * handlers and when its floating label shows. For each test init() builds a new view with one
 * label inside a layout and one outside it. The tests install handlers with setOnDrag and
 * setOnDrop, then deliver events through the two helpers, which return the event's accepted flag.
 * The last test stands apart: it samples two pixels of a PromoBackgroundView.
 */
#include "DropView.hpp"
#include "PromoBackgroundView.hpp"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

namespace {

std::unique_ptr<QMimeData> filesData(QList<QUrl> const& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// The event is delivered before sendEvent returns, so the handler has run and the flag is final.
// The event only borrows the mime data.
bool sendDragEnter(QWidget* view, QMimeData const* data) {
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
    return event.isAccepted();
}

bool sendDrop(QWidget* view, QMimeData const* data) {
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
    return event.isAccepted();
}

} // namespace

// The drop view with a laid-out content widget (the list) and one floating decoration.
class DropViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<DropView> view;
    // Both labels belong to the view and go with it when init() builds the next one.
    QLabel* content = nullptr;
    QLabel* decoration = nullptr;
    std::unique_ptr<QMimeData> localFiles =
        filesData({QUrl::fromLocalFile("/photos/a.heic"), QUrl::fromLocalFile("/photos/b.mov")});

private slots:
    void init() {
        view = std::make_unique<DropView>();
        auto* layout = new QVBoxLayout(view.get());
        content = new QLabel("list");
        layout->addWidget(content);
        // It has the view as parent but no place in the layout, which is what sets a decoration
        // apart from the content.
        decoration = new QLabel("Drop to add", view.get());
        view->resize(200, 100);
        view->show();
    }

    void decorationsStartHidden() {
        QVERIFY(!view->dragging());
        QVERIFY(decoration->isHidden());
        QVERIFY(content->isVisible());
    }

    void aRefusedDragLeavesTheViewAlone() {
        view->setOnDrag([](QDropEvent const&) { return Qt::IgnoreAction; });
        QVERIFY(!sendDragEnter(view.get(), localFiles.get()));
        QVERIFY(!view->dragging());
        QVERIFY(decoration->isHidden());
    }

    void withoutAHandlerNothingIsAccepted() { QVERIFY(!sendDragEnter(view.get(), localFiles.get())); }

    void anAcceptedDragShowsTheDecorations() {
        int asked = 0;
        view->setOnDrag([&asked](QDropEvent const&) {
            ++asked;
            return Qt::CopyAction;
        });
        QVERIFY(sendDragEnter(view.get(), localFiles.get()));
        QCOMPARE(asked, 1);
        QVERIFY(view->dragging());
        QVERIFY(decoration->isVisible());
        // No layout sizes this label, so matching the rectangle shows that the view itself
        // stretched it over the full 200 by 100.
        QCOMPARE(decoration->geometry(), view->rect());
        QVERIFY(content->isVisible());

        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(view.get(), &leave);
        QVERIFY(!view->dragging());
        QVERIFY(decoration->isHidden());
    }

    void onlyLocalFilesAreTaken() {
        view->setOnDrag([](QDropEvent const&) { return Qt::CopyAction; });
        auto const web = filesData({QUrl("https://example.org/a.heic")});
        QVERIFY(!sendDragEnter(view.get(), web.get()));
        // Text that reads like a path is not a list of addresses, so it is refused although the
        // handler would agree to copy.
        QMimeData text;
        text.setText("/photos/a.heic");
        QVERIFY(!sendDragEnter(view.get(), &text));
        QVERIFY(!view->dragging());
    }

    void theDropGoesToTheHandler() {
        QStringList received;
        view->setOnDrag([](QDropEvent const&) { return Qt::CopyAction; });
        view->setOnDrop([&received](QDropEvent const& drop) {
            received = DropView::localFiles(drop.mimeData());
            return true;
        });
        // The drag has to enter first, so that the drop has a dragging state and a visible label
        // to clear.
        QVERIFY(sendDragEnter(view.get(), localFiles.get()));
        QVERIFY(sendDrop(view.get(), localFiles.get()));
        QCOMPARE(received, (QStringList{"/photos/a.heic", "/photos/b.mov"}));
        QVERIFY(!view->dragging());
        QVERIFY(decoration->isHidden());
    }

    void aDropWithoutHandlerIsRefused() { QVERIFY(!sendDrop(view.get(), localFiles.get())); }

    void promoBackgroundIsFlatAndDark() {
        PromoBackgroundView promo;
        promo.resize(40, 20);
        auto const image = promo.grab().toImage();
        // The far corner comes from the image's own size, because on a scaled screen grab()
        // returns more than 40 by 20 pixels.
        QCOMPARE(image.pixelColor(0, 0), QColor(17, 22, 27));
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(17, 22, 27));
    }
};

QTEST_MAIN(DropViewTests)
#include "DropViewTests.moc"
